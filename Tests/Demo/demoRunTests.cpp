// The command line, and the executable run end to end in capture and benchmark mode.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Demo/runDemo.h"
#include "Files/Files.h"
#include "Platform/GLWindow.h"
#include "Show/sceneFrame.h"
#include "Sound/Sound.h"
#include "Xm/Xm.h"
#include "Tests/Support/processEnvironment.h"
#include "Tests/Support/scratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Puts "meadow" in front as argv[0] and resets the options, so nothing from an earlier parse
// stays. Only ParseOutcome::ok counts as success, and --help gives ok with the usage mode.
bool parse(std::vector<const char*> args, DemoOptions& options, std::string& error) {
    args.insert(args.begin(), "meadow");
    options = DemoOptions{};
    return parseDemoOptions(static_cast<int>(args.size()), args.data(), options, error) == ParseOutcome::ok;
}

// A file that cannot be opened gives an empty string, since the failed stream yields no
// characters.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the show's executable in `dir`; returns its exit status, stdout and stderr.
int runMeadow(const fs::path& dir, const std::string& arguments, std::string& out, std::string& err) {
    fs::create_directories(dir);
    const std::string command =
        "cd '" + dir.string() + "' && '" MEADOW_BINARY_DIR "/meadow' " + arguments + " >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    out = readFile(dir / "stdout.txt");
    err = readFile(dir / "stderr.txt");
    // A normal exit returns its code. A run ended by a signal returns -1, which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An empty folder `name` under the current one, holding a copy of the build's Data.rar
// when the build made one (the scene and the music; without it the show runs empty).
fs::path freshRunFolder(const char* name) {
    const fs::path dir = fs::current_path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::error_code noArchive;
    // The error_code overload does not throw when the build made no archive; the folder just stays
    // empty.
    fs::copy_file(MEADOW_BINARY_DIR "/Data.rar", dir / "Data.rar", noArchive);
    return dir;
}

// Whether the show said it had nothing to draw a capture with (no window, or no
// offscreen picture at the size asked for).
bool cannotDraw(const std::string& err) {
    // Either message means the environment cannot render. Callers skip the test instead of failing
    // it.
    return err.find("no OpenGL window") != std::string::npos || err.find("cannot draw offscreen") != std::string::npos;
}

}  // namespace

TEST(DemoOptions, CommandLinesChooseTheMode) {
    DemoOptions o;
    std::string error;
    ASSERT_TRUE(parse({}, o, error));
    EXPECT_EQ(o.mode, DemoOptions::Mode::show);
    EXPECT_FALSE(o.fullscreen);

    // This unusual spelling is still accepted as fullscreen. It does not switch modes or leave the
    // show mode.
    ASSERT_TRUE(parse({"x-fullscreeny"}, o, error));
    EXPECT_TRUE(o.fullscreen);
    EXPECT_FALSE(o.modeSwitch);
    EXPECT_EQ(o.mode, DemoOptions::Mode::show);

    ASSERT_TRUE(parse({"-fullscreen", "--mode-switch"}, o, error));
    EXPECT_TRUE(o.fullscreen);
    EXPECT_TRUE(o.modeSwitch);

    ASSERT_TRUE(parse({"--capture", "out", "--fps", "10", "--from", "1.5", "--to", "2", "--video", "a.mp4"}, o, error));
    EXPECT_EQ(o.mode, DemoOptions::Mode::capture);
    EXPECT_EQ(o.captureDir, "out");
    EXPECT_EQ(o.frameRate.num, 10);
    EXPECT_EQ(o.frameRate.den, 1);
    EXPECT_EQ(o.fromTime, 1.5);
    EXPECT_EQ(o.toTime, 2.0);
    EXPECT_EQ(o.videoFile, "a.mp4");

    ASSERT_TRUE(parse({"--benchmark", "--fps", "60000/1001"}, o, error));
    EXPECT_EQ(o.mode, DemoOptions::Mode::benchmark);
    EXPECT_EQ(o.frameRate.num, 60000);
    EXPECT_EQ(o.frameRate.den, 1001);

    // --video without --capture still selects capture mode, with an empty frame folder.
    ASSERT_TRUE(parse({"--video", "a.mp4", "--size", "1920x1080", "--quiet"}, o, error));
    EXPECT_EQ(o.mode, DemoOptions::Mode::capture);
    EXPECT_EQ(o.captureDir, "");
    EXPECT_EQ(o.frameWidth, 1920);
    EXPECT_EQ(o.frameHeight, 1080);
    EXPECT_TRUE(o.quiet);

    // The defaults left by that parse: the upload preset, music rate 0 and no renderer chosen.
    EXPECT_EQ(o.videoPreset, VideoPreset::upload);
    EXPECT_EQ(o.musicRate, 0);
    EXPECT_FALSE(o.rendererChosen);

    // A party's video is 1080 lines at 30 fps unless asked otherwise, within level 4.1.
    ASSERT_TRUE(parse({"--video", "a.mp4", "--video-preset", "party"}, o, error)) << error;
    EXPECT_EQ(o.videoPreset, VideoPreset::party);
    EXPECT_EQ(o.frameWidth, 1440);
    EXPECT_EQ(o.frameHeight, 1080);
    EXPECT_EQ(o.frameRate.num, 30);
    // An explicit --size or --fps overrides the party defaults, whether the preset comes before or
    // after --video.
    ASSERT_TRUE(parse({"--video-preset", "party", "--video", "a.mp4", "--size", "960x720", "--fps", "60"}, o, error));
    EXPECT_EQ(o.frameWidth, 960);
    EXPECT_EQ(o.frameRate.num, 60);
    // Accepted with --every 2, although the refused list below rejects the party preset with --fps
    // 60 alone.
    ASSERT_TRUE(parse({"--video-preset", "party", "--video", "a.mp4", "--fps", "60", "--every", "2"}, o, error));
    ASSERT_TRUE(
        parse({"--capture", "out", "--rate", "48000", "--video-preset", "fast", "--renderer", "fixed"}, o, error));
    EXPECT_EQ(o.musicRate, 48000);
    EXPECT_EQ(o.videoPreset, VideoPreset::fast);
    EXPECT_TRUE(o.rendererChosen);
    // The fast preset leaves the frame size at the 800 default; only party brings its own size.
    EXPECT_EQ(o.frameWidth, 800);  // the party's size comes only with a party video

    // --help after other options still ends in the usage mode.
    ASSERT_TRUE(parse({"--capture", "out", "--help"}, o, error));
    EXPECT_EQ(o.mode, DemoOptions::Mode::usage);
}

TEST(DemoOptions, TheShowOnScreenTakesAStartALoopNoSoundAndAWindowSize) {
    DemoOptions o;
    std::string error;
    ASSERT_TRUE(parse({}, o, error));
    EXPECT_EQ(o.startTime, 0.0);
    EXPECT_FALSE(o.loop);
    EXPECT_TRUE(o.sound);
    EXPECT_EQ(o.windowWidth, 800);
    EXPECT_EQ(o.windowHeight, 600);

    ASSERT_TRUE(parse({"--start", "38.5", "--loop", "--nosound", "--window", "1279x719"}, o, error)) << error;
    EXPECT_EQ(o.mode, DemoOptions::Mode::show);
    EXPECT_EQ(o.startTime, 38.5);
    EXPECT_TRUE(o.loop);
    EXPECT_FALSE(o.sound);
    EXPECT_EQ(o.windowWidth, 1279);  // a window may be odd, unlike a video's frame
    EXPECT_EQ(o.windowHeight, 719);

    // Each refused command line is paired with the option that its error message must name.
    const std::pair<std::vector<const char*>, const char*> refused[] = {
        {{"--start", "76"}, "--start"},      {{"--start", "-1"}, "--start"},    {{"--start", "soon"}, "--start"},
        {{"--window", "1x600"}, "--window"}, {{"--window", "800"}, "--window"}, {{"--window", "16386x600"}, "--window"},
    };
    // parse resets the options, so the same o can be reused for every case.
    for (const auto& [args, option] : refused) {
        EXPECT_FALSE(parse(args, o, error)) << args[0] << " " << args[1];
        EXPECT_NE(error.find(option), std::string::npos) << error;
    }
}

TEST(ShowControls, EachKeyHasItsAction) {
    // Escape shifted by 0x100, plain Enter (13) and -1 map to none. Only the listed keys, with
    // Alt-Enter beside 'F', have actions.
    const std::pair<int32_t, ShowControl> keys[] = {
        {GLWindow::keySpace, ShowControl::pause},
        {GLWindow::keyLeft, ShowControl::back},
        {GLWindow::keyRight, ShowControl::forward},
        {GLWindow::keyHome, ShowControl::restart},
        {'F', ShowControl::fullscreen},
        {GLWindow::keyAltEnter, ShowControl::fullscreen},
        {'M', ShowControl::mute},
        {GLWindow::keyEscape, ShowControl::end},
        {'Q', ShowControl::none},
        {GLWindow::keyEscape + 0x100, ShowControl::none},
        {13, ShowControl::none} /* Enter without Alt */,
        {-1, ShowControl::none},
    };
    for (const auto& [key, control] : keys) EXPECT_EQ(showControlForKey(key), control) << "key " << key;
}

TEST(DemoOptions, EveryUnknownArgumentIsNamed) {
    // These cover a misspelling, a short flag, the "=" form, a bare word and a lone dash. Each
    // must give unknownArgument.
    for (const char* unknown : {"--fulscreen", "-h", "--capture=out", "show", "-"}) {
        // A valid option comes first, so the unknown one is met after parsing has begun.
        std::vector<const char*> args = {"meadow", "--fps", "30", unknown};
        DemoOptions o;
        std::string error;
        EXPECT_EQ(parseDemoOptions(static_cast<int>(args.size()), args.data(), o, error), ParseOutcome::unknownArgument)
            << unknown;
        // The error must quote the argument exactly, inside double quotes.
        EXPECT_NE(error.find(std::string("\"") + unknown + "\""), std::string::npos) << error;
    }
}

TEST(DemoOptions, UsageListsEveryOptionOnALineOfItsOwn) {
    const std::string usage = demoUsage();
    for (const char* option : {"-fullscreen", "--mode-switch", "--capture DIR", "--video FILE", "--video-preset",
                               "--size WxH", "--fps", "--rate", "--from", "--to", "--every", "--quiet", "--start S",
                               "--loop", "--nosound", "--window WxH", "--benchmark", "--help"}) {
        // Each option must start a line with a newline and two spaces. The line then runs to the
        // next newline and must stay under 110 characters.
        const size_t at = usage.find(std::string("\n  ") + option);
        ASSERT_NE(at, std::string::npos) << option;
        EXPECT_LT(usage.find('\n', at + 1) - at, 110u) << option << ": a line too long to read";
    }
}

TEST(DemoOptions, UnusableValuesAreRefusedWithAReason) {
    // Each entry must fail with a non-empty error. The reason text itself is checked only for
    // --start and --window above.
    const std::vector<std::vector<const char*>> bad = {
        {"--capture"},
        {"--capture", "out", "--fps", "0"},
        {"--benchmark", "--fps", "2.5"},
        {"--fps", "ten"},
        {"--capture", "out", "--from", "5", "--to", "4"},
        {"--fps", "1001/60000"},
        {"--fps", "60000/0"},
        {"--fps", "/1001"},
        {"--fps", "60/"},
        {"--fps", "1001"},
        {"--fps", "-60"},
        {"--benchmark", "--video", "a.mp4"},
        {"--capture", "out", "--to"},
        {"--size", "801x600"},
        {"--size", "800x"},
        {"--size", "800*600"},
        {"--size", "0x600"},
        {"--size", "20000x600"},
        {"--video", "a.mp4", "--video-preset", "archive"},
        {"--video", "a.mp4", "--video-preset", "party", "--fps", "60"},  // 1080p60 is level 4.2
        {"--video", "a.mp4", "--video-preset", "party", "--size", "2560x1440", "--fps", "24"},
        {"--capture", "out", "--rate", "22050"},
        {"--capture", "out", "--rate", "48k"},
    };
    for (const auto& args : bad) {
        DemoOptions o;
        std::string error;
        EXPECT_FALSE(parse(args, o, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

// Uses a fixed folder without Data.rar, since none of these runs reach the show.
TEST(DemoRun, HelpAndUnknownOptionsExitWithoutAShow) {
    const fs::path dir = fs::current_path() / "commandLineRuns";
    std::string out, err;
    // --help prints exactly demoUsage() to stdout, nothing to stderr, and exits 0.
    ASSERT_EQ(runMeadow(dir, "--help", out, err), 0);
    EXPECT_EQ(out, demoUsage());
    EXPECT_EQ(err, "");

    ASSERT_EQ(runMeadow(dir, "--version", out, err), 0);
    EXPECT_EQ(out, "meadow " MEADOW_VERSION "\n");

    // An unknown option exits 2, prints the quoted name and the full usage to stderr, and leaves
    // stdout empty.
    ASSERT_EQ(runMeadow(dir, "--benchmark --bogus", out, err), 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "meadow: unknown option \"--bogus\"\n" + demoUsage());

    ASSERT_EQ(runMeadow(dir, "--fps 0", out, err), 2);
    // A bad value also exits 2, but its message is a single line: the only newline is the last
    // character.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "a bad value gets one line: " << err;
}

TEST(DemoRun, DataArchiveComesFromTheCurrentFolderFirstThenTheInstalledOne) {
    // Folders are rebuilt from scratch, so files from an earlier run cannot change the choice.
    const fs::path root = fs::current_path() / "dataFolders";
    fs::remove_all(root);
    const fs::path withArchive = root / "withArchive", installed = root / "installed", without = root / "without";
    for (const fs::path& folder : {withArchive, installed, without}) fs::create_directories(folder);
    std::ofstream(withArchive / "Data.rar") << "archive";
    std::ofstream(installed / "Data.rar") << "archive";
    // A directory named Data.rar does not count as an archive, so the "without" folder has none.
    fs::create_directories(without / "Data.rar");  // a folder of that name is no archive

    struct Case {
        fs::path current, installed, chosen;
    };
    // The current folder wins when it holds the file. Otherwise the installed folder is used when
    // it holds one. When the installed folder is missing, or the path is itself a file, the
    // current folder is chosen.
    const Case cases[] = {
        {withArchive, installed, withArchive},
        {without, installed, installed},
        {without, root / "notInstalled", without},
        {without, withArchive / "Data.rar", without},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseDataFolder(c.current, c.installed), c.chosen) << c.current << " " << c.installed;
}

// The packaged show started in a folder without Data.rar reads the installed one, and the
// capture and debug log named by relative paths land in the folder it was started in.
TEST(DemoRun, TheInstalledArchiveIsReadWhileRelativePathsStayInTheStartingFolder) {
    const fs::path built = MEADOW_BINARY_DIR "/Data.rar";
    // Needs the real archive, because the assets must be read from the installed copy.
    if (!fs::exists(built)) GTEST_SKIP() << "Data.rar is not built";
    const fs::path installed = testsupport::scratchFolder() / "installed",
                   start = testsupport::scratchFolder() / "start";
    fs::create_directories(installed);
    fs::create_directories(start);
    fs::copy_file(built, installed / "Data.rar");

    DemoOptions options;
    options.mode = DemoOptions::Mode::capture;
    options.captureDir = "frames";
    options.frameRate = {10, 1};
    // From and to are both 20 s at 10 fps, so exactly frame 200 is drawn.
    options.fromTime = options.toTime = 20.0;  // the tree stands, the fire is near: every asset is drawn
    options.frameWidth = 64;
    options.frameHeight = 48;
    options.quiet = true;
    // The working folder is restored before any assertion, so a failed check cannot leave later
    // tests in the start folder.
    const fs::path home = fs::current_path();
    fs::current_path(start);
    // The relative log name must resolve in the start folder, not in the installed one. It is
    // cleared after the run so later tests do not log.
    testsupport::setEnvironment("MEADOW_RAR_LOG", "rar.log");  // read once, at the first extraction
    // stderr is captured so the skip check and the archive check can read what runDemo printed.
    testing::internal::CaptureStderr();
    const int status = runDemo(options, installed);
    const std::string err = testing::internal::GetCapturedStderr();
    const fs::path folderAfter = fs::current_path();
    fs::current_path(home);
    testsupport::setEnvironment("MEADOW_RAR_LOG", "");
    if (err.find("no OpenGL window") != std::string::npos) GTEST_SKIP() << err;

    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(folderAfter, start) << "the show changed the working folder";
    // The show names Data.rar on stderr when an asset is missing, so silence means every asset
    // came from the installed archive.
    EXPECT_EQ(err.find("Data.rar"), std::string::npos) << "an asset was not read from the installed archive: " << err;
    EXPECT_TRUE(fs::exists(start / "frames" / "frame_00200.png"));
    EXPECT_TRUE(fs::exists(start / "frames" / "music.wav"));
    // The log, opened by relative name, lands in the start folder and records the extraction of a
    // scene mesh.
    EXPECT_NE(readFile(start / "rar.log").find("Extracting >Scenes/stem.obj<"), std::string::npos);
    std::vector<std::string> installedFiles;
    for (const fs::directory_entry& entry : fs::directory_iterator(installed))
        installedFiles.push_back(entry.path().filename().string());
    // The installed folder must still hold only the archive: no frames, log or music were written
    // there.
    EXPECT_EQ(installedFiles, std::vector<std::string>{"Data.rar"}) << "the show wrote into the installed data folder";
}

TEST(DemoRun, CapturesAreIdenticalFrameForFrameAndTopRowFirst) {
    const fs::path root = fs::current_path() / "captureRuns";
    fs::remove_all(root);
    std::string out, err;
    // No archive is copied into this folder, so the show runs without scene or music.
    const int status = runMeadow(root, "--capture first --fps 10 --from 0 --to 2", out, err);
    if (err.find("no OpenGL window") != std::string::npos) GTEST_SKIP() << err;
    ASSERT_EQ(status, 0) << err;
    // A run without the archive must still say so on stderr.
    EXPECT_NE(err.find("Data.rar"), std::string::npos) << "no word about the missing archive";
    ASSERT_EQ(runMeadow(root, "--capture second --fps 10 --from 0 --to 2", out, err), 0) << err;

    // From 0 s to 2 s at 10 fps gives frames 0 to 20. Each must match, byte for byte, between two
    // separate runs.
    for (int k = 0; k <= 20; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", k);
        const std::string first = readFile(root / "first" / name);
        ASSERT_FALSE(first.empty()) << name;
        EXPECT_EQ(first, readFile(root / "second" / name)) << name << " differs between two captures";
    }
    EXPECT_FALSE(fs::exists(root / "first" / "frame_00021.png"));
    EXPECT_FALSE(fs::exists(root / "first" / "music.wav"));  // no module to render

    // At 2 s the bands are still opening and the first character of the title stands
    // in the upper band: white pixels only near the top of the picture.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // The libpng simplified API: begin reads the header, the format is set to RGB, then finish
    // decodes top row first.
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (root / "first" / "frame_00020.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, 800u);
    ASSERT_EQ(image.height, 600u);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    int whiteTop = 0, whiteBottom = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        if (rgb[i] > 200 && rgb[i + 1] > 200 && rgb[i + 2] > 200) (i / 3 / 800 < 300 ? whiteTop : whiteBottom)++;
    EXPECT_GT(whiteTop, 20);
    EXPECT_EQ(whiteBottom, 0);
}

// ffprobe's answer for one entry of one stream ("v:0", "width"), or "" without ffprobe.
std::string probe(const fs::path& video, const char* stream, const char* entry) {
    // The answer goes to probe.txt beside the video. -count_frames makes nb_read_frames available.
    // A failing command gives "", and trailing line ends are trimmed.
    const fs::path answer = video.parent_path() / "probe.txt";
    const std::string command = std::string("ffprobe -v error -select_streams ") + stream + " -count_frames" +
        " -show_entries stream=" + entry + " -of default=noprint_wrappers=1:nokey=1 '" + video.string() + "' >'" +
        answer.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "";
    std::string text = readFile(answer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

TEST(DemoRun, AVideoAtAFractionalRateAndAnotherSizeHoldsExactlyTheCapturedSpan) {
    // Both tools are needed: ffmpeg to encode and ffprobe to read back the results.
    if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
        GTEST_SKIP() << "no ffmpeg here";
    const fs::path dir = freshRunFolder("videoRun");
    std::string out, err;
    // 0 to 1 s at 60000/1001: frames 0..59 (frame 60 is at 1.001 s), 1.001 s of video.
    const int status =
        runMeadow(dir, "--capture frames --video show.mp4 --fps 60000/1001 --to 1 --size 480x270", out, err);
    if (cannotDraw(err)) GTEST_SKIP() << err;
    ASSERT_EQ(status, 0) << err;

    EXPECT_EQ(probe(dir / "show.mp4", "v:0", "codec_name"), "h264");
    EXPECT_EQ(probe(dir / "show.mp4", "v:0", "pix_fmt"), "yuv420p");
    EXPECT_EQ(probe(dir / "show.mp4", "v:0", "width"), "480");
    EXPECT_EQ(probe(dir / "show.mp4", "v:0", "height"), "270");
    EXPECT_EQ(probe(dir / "show.mp4", "v:0", "r_frame_rate"), "60000/1001");
    // Frames 0 to 59 give 60 frames. At 1001/60000 s each, that is 1.001 s, which the duration
    // check expects.
    EXPECT_EQ(probe(dir / "show.mp4", "v:0", "nb_read_frames"), "60");
    EXPECT_EQ(probe(dir / "show.mp4", "v:0", "start_time"), "0.000000");
    EXPECT_NEAR(std::stod(probe(dir / "show.mp4", "v:0", "duration")), 1.001, 1e-6);
    EXPECT_TRUE(fs::exists(dir / "frames" / "frame_00059.png"));
    EXPECT_FALSE(fs::exists(dir / "frames" / "frame_00060.png"));

    // 480 x 270 holds the 4:3 picture as 360 x 270 between black bars 60 px wide.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "frames" / "frame_00000.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, 480u);
    ASSERT_EQ(image.height, 270u);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    int litInBars = 0, blackColumnsInPicture = 0;
    // For each column, counts the pixels that are not pure black. (480 − 360) / 2 = 60, so columns
    // below 60 and from 420 up are the bars.
    for (int x = 0; x < 480; ++x) {
        int lit = 0;
        for (int y = 0; y < 270; ++y) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * 480 + x) * 3];
            lit += p[0] + p[1] + p[2] != 0;
        }
        if (x < 60 || x >= 420)
            litInBars += lit;
        else if (lit == 0)
            ++blackColumnsInPicture;
    }
    // The bars must be fully black, and no column of the picture between them may be fully black.
    EXPECT_EQ(litInBars, 0);
    EXPECT_EQ(blackColumnsInPicture, 0);

    // Without the archive no music is rendered, so the audio checks stop here.
    if (!fs::exists(dir / "Data.rar")) return;  // no music to hear
    // The music under exactly those frames: 60 * 1001 / 60000 s at 44100 Hz is 44144 samples.
    const std::string wav = readFile(dir / "frames" / "music.wav");
    ASSERT_GT(wav.size(), 44u);
    // After the 44-byte header, each stereo sample takes 4 bytes. 1.001 s × 44100 is 44144.1, so
    // 44144 samples.
    EXPECT_EQ(wav.size() - 44, 44144u * 4) << "16-bit stereo samples";
    EXPECT_EQ(probe(dir / "show.mp4", "a:0", "codec_name"), "aac");
    EXPECT_GE(std::stoi(probe(dir / "show.mp4", "a:0", "bit_rate")), 150000);
    EXPECT_EQ(probe(dir / "show.mp4", "a:0", "start_time"), "0.000000") << "audio and video start together";
    EXPECT_NEAR(std::stod(probe(dir / "show.mp4", "a:0", "duration")), 44144.0 / 44100.0, 1e-4);
}

TEST(DemoRun, ALateStartGivesTheFramesOfAWholeRunAndTheVideoShowsThemTheRightWayUp) {
    const fs::path dir = freshRunFolder("lateStartRun");
    std::string out, err;
    // In the rain: the frames before 6 s are drawn at a few pixels, yet the rain, the
    // leaf and everything else that moves frame by frame stand as in a run from 0.
    const bool video = std::system("command -v ffmpeg >/dev/null") == 0;
    const int status = runMeadow(dir,
                                 std::string("--capture late --fps 10 --from 6 --to 6.5 --size 160x120") +
                                     (video ? " --video late.mp4" : ""),
                                 out, err);
    if (cannotDraw(err)) GTEST_SKIP() << err;
    ASSERT_EQ(status, 0) << err;
    // A second run from 0 s at the same size gives the frames that the late run must reproduce.
    ASSERT_EQ(runMeadow(dir, "--capture whole --fps 10 --to 6.5 --size 160x120", out, err), 0) << err;
    // At 10 fps, 6 s is frame 60, so a late start writes nothing before it.
    EXPECT_FALSE(fs::exists(dir / "late" / "frame_00059.png"));
    for (int k = 60; k <= 65; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", k);
        const std::string late = readFile(dir / "late" / name);
        ASSERT_FALSE(late.empty()) << name;
        EXPECT_EQ(late, readFile(dir / "whole" / name)) << name << " differs from the whole run's";
    }
    if (!video) return;

    // The video's last frame, decoded, is that frame: colours in their places (no red
    // for blue, no picture upside down), give or take what H.264 and 4:2:0 chroma lose.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "late" / "frame_00065.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ(rgb.size(), 160u * 120 * 3);
    const std::string decode = "ffmpeg -v error -i '" + (dir / "late.mp4").string() + "' -f rawvideo -pix_fmt rgb24 '" +
        (dir / "all.rgb").string() + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    const std::string all = readFile(dir / "all.rgb");
    // A raw rgb24 decode is exactly width × height × 3 bytes per frame, so frames 60 to 65 give
    // six times the PNG's size.
    ASSERT_EQ(all.size(), 6 * rgb.size()) << "frames 60 to 65";
    // The sixth decoded frame is the last one, frame 65.
    const std::string decoded = all.substr(5 * rgb.size());
    double difference[3] = {0, 0, 0}, flippedDifference = 0, swappedDifference = 0;
    constexpr double pixels = 160.0 * 120.0;
    for (size_t i = 0; i < rgb.size(); ++i) {
        const auto byte = [&](size_t at) { return static_cast<uint8_t>(decoded[at]); };
        // mirrored is the same column and channel in row 119 − row, the vertically flipped
        // picture. The index i − channel + 2 − channel reads blue for red, red for blue and green
        // for green.
        const size_t channel = i % 3, row = i / (160 * 3), mirrored = (119 - row) * 160 * 3 + i % (160 * 3);
        // Mean absolute difference per pixel, kept separately for each channel.
        difference[channel] += std::abs(byte(i) - rgb[i]) / pixels;
        // The flipped and swapped measures average over all three channels, so they are comparable
        // with the 20 threshold.
        flippedDifference += std::abs(byte(mirrored) - rgb[i]) / (3 * pixels);
        swappedDifference += std::abs(byte(i - channel + 2 - channel) - rgb[i]) / (3 * pixels);
    }
    // Blue loses most: the thin blue drops, their colour spread over 2 x 2 chroma blocks
    // (about 5 levels a pixel here, against 1.4 for red and green). The same measures of
    // the picture upside down or with red and blue swapped lie near 40.
    for (const double channel : difference) EXPECT_LT(channel, 8.0) << "mean difference per pixel";
    EXPECT_GT(flippedDifference, 20.0);
    EXPECT_GT(swappedDifference, 20.0);
}

// A PNG file's 8-bit RGB pixels, top row first; empty when it cannot be read.
std::vector<uint8_t> readPngRgb(const fs::path& path) {
    // Uses the same simplified libpng path as above, but returns empty on failure instead of
    // asserting, so the caller can check the size.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    return rgb;
}

TEST(DemoRun, AVideoAloneHoldsTheFramesOfThePngCaptureInTheirOrder) {
    if (std::system("command -v ffmpeg >/dev/null") != 0) GTEST_SKIP() << "no ffmpeg here";
    const fs::path dir = freshRunFolder("videoAloneRun");
    std::string out, err;
    // Drawn alone, a video's frames go through two targets by turns; in the rain at ten
    // frames a second each frame differs clearly from its neighbours.
    const int status = runMeadow(dir, "--capture png --fps 10 --from 6 --to 6.5 --size 160x120", out, err);
    if (cannotDraw(err)) GTEST_SKIP() << err;
    ASSERT_EQ(status, 0) << err;
    // The same span as a video only, with no PNG folder and the fixed renderer. Frames 60 to 65
    // must decode in the same order.
    ASSERT_EQ(runMeadow(dir, "--video alone.mp4 --renderer fixed --fps 10 --from 6 --to 6.5 --size 160x120", out, err),
              0)
        << err;
    const std::string decode = "ffmpeg -v error -i '" + (dir / "alone.mp4").string() +
        "' -f rawvideo -pix_fmt rgb24 '" + (dir / "alone.rgb").string() + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    const std::string decoded = readFile(dir / "alone.rgb");
    constexpr size_t frameBytes = 160 * 120 * 3;
    // Six frames of 160 × 120 × 3 bytes.
    ASSERT_EQ(decoded.size(), 6 * frameBytes) << "frames 60 to 65";
    std::vector<std::vector<uint8_t>> png;
    for (int k = 60; k <= 65; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", k);
        png.push_back(readPngRgb(dir / "png" / name));
        ASSERT_EQ(png.back().size(), frameBytes) << name;
    }
    // Mean absolute byte difference between one decoded video frame and one PNG frame.
    const auto difference = [&](size_t videoFrame, size_t pngFrame) {
        double sum = 0;
        for (size_t i = 0; i < frameBytes; ++i)
            sum += std::abs(static_cast<uint8_t>(decoded[videoFrame * frameBytes + i]) - png[pngFrame][i]);
        return sum / frameBytes;
    };
    // Each video frame must be closer to its own PNG than to either neighbour, so a frame swapped
    // or repeated between the two targets fails.
    for (size_t frame = 0; frame < 6; ++frame) {
        const double own = difference(frame, frame);
        EXPECT_LT(own, 4.0) << "frame " << frame;
        // About 2.8 against 6.5 and more for a neighbour.
        if (frame > 0) {
            EXPECT_LT(own, difference(frame, frame - 1)) << "frame " << frame << " looks like the one before";
        }
        if (frame < 5) {
            EXPECT_LT(own, difference(frame, frame + 1)) << "frame " << frame << " looks like the one after";
        }
    }
}

TEST(DemoRun, TheProgressLineIsRewrittenInPlaceOnATerminalAndQuietSaysNothing) {
    // script(1) gives the capture a terminal. Without it the progress line could not be seen
    // rewritten in place.
    if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1) to give the capture a terminal";
    const fs::path dir = fs::current_path() / "progressRun";
    std::string out, err;
    // script runs the capture on a terminal of its own and copies what it shows to stdout.
    ASSERT_EQ(runMeadow(dir, "--capture frames --to 0.2 --size 64x48 --quiet", out, err), 0) << err;
    EXPECT_EQ(err.find("frame"), std::string::npos) << err;
    const std::string command = "cd '" + dir.string() +
        "' && script -qec \"'" MEADOW_BINARY_DIR "/meadow' --capture frames --to 0.2 --size 64x48\" /dev/null >tty.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string shown = readFile(dir / "tty.txt");
    if (shown.find("no OpenGL window") != std::string::npos) GTEST_SKIP() << shown;
    // Frames 0..12 lie in [0, 0.2 s] at 60 per second.
    EXPECT_NE(shown.find("\rframe 13 of 13, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
}

TEST(DemoRun, BenchmarkPrintsOneLineOfFigures) {
    std::string out, err;
    // Benchmark mode at 2 fps over the whole show.
    const int status = runMeadow(fs::current_path() / "benchmarkRun", "--benchmark --fps 2", out, err);
    if (err.find("no OpenGL window") != std::string::npos) GTEST_SKIP() << err;
    ASSERT_EQ(status, 0) << err;
    // 76 s at 2 frames per second: frames 0..151 are shown, the one at 76 s is not.
    long long frames = 0;
    double seconds = 0, fps = 0, slowest = 0;
    char end = 0;
    // The trailing %c must read the newline right after "ms". All five conversions succeed only
    // when every figure is present.
    ASSERT_EQ(std::sscanf(out.c_str(), "frames %lld, seconds %lf, fps %lf, slowest frame %lf ms%c", &frames, &seconds,
                          &fps, &slowest, &end),
              5)
        << out;
    // 76 × 2 = 152 frames, 0 to 151; a frame at 76 s itself is not shown.
    EXPECT_EQ(frames, 152);
    EXPECT_EQ(end, '\n');
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "more than one line: " << out;
    EXPECT_GT(fps, 0.0);
    EXPECT_GT(slowest, 0.0);
}

// Each preset's file, as ffprobe reads it: a second of the opening title (frames 120..179 at
// 60 fps, 60..89 at 30), drawn by whichever renderer a video gets by default.
TEST(DemoRun, EachVideoPresetMakesTheFileItPromises) {
    if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
        GTEST_SKIP() << "no ffmpeg here";
    // Each case holds the expected stream properties; a profile, level or frame rate is compared
    // as ffprobe prints it.
    const struct {
        const char* preset;
        const char* arguments;
        const char* profile;
        const char* level;  // "": whatever x264 chooses
        const char* frameRate;
        int frames;
        int gop;  // frames from one key frame to the next; 0: not fixed
        const char* sampleRate;
        int minAudioRate;  // bit/s
        int minVideoRate;
    } cases[] = {
        {"fast", "--size 320x240", "Constrained Baseline", "", "60/1", 60, 0, "44100", 150000, 0},
        {"upload", "--size 320x240", "High", "", "60/1", 60, 30, "48000", 280000,
         0},  // 384k asked, 302k in this second
        {"party", "--size 960x720 --fps 30", "Main", "41", "30/1", 30, 15, "48000", 192000, 6000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        const fs::path dir = freshRunFolder((std::string("preset-") + c.preset).c_str());
        std::string out, err;
        // From 2 s to 2.999 s: at 60 fps that is frames 120 to 179 (60 frames), at 30 fps frames
        // 60 to 89 (30 frames), one second of video.
        const int status = runMeadow(
            dir, std::string("--video v.mp4 --from 2 --to 2.999 --video-preset ") + c.preset + " " + c.arguments, out,
            err);
        if (cannotDraw(err)) GTEST_SKIP() << err;
        ASSERT_EQ(status, 0) << err;
        const fs::path video = dir / "v.mp4";
        EXPECT_EQ(probe(video, "v:0", "profile"), c.profile);
        // An empty level means it is not checked.
        if (*c.level != '\0') {
            EXPECT_EQ(probe(video, "v:0", "level"), c.level);
        }
        EXPECT_EQ(probe(video, "v:0", "pix_fmt"), "yuv420p");
        EXPECT_EQ(probe(video, "v:0", "r_frame_rate"), c.frameRate);
        EXPECT_EQ(probe(video, "v:0", "nb_read_frames"), std::to_string(c.frames));
        EXPECT_GE(std::stoi(probe(video, "v:0", "bit_rate")), c.minVideoRate);
        EXPECT_EQ(probe(video, "v:0", "start_time"), "0.000000");
        const double videoSeconds = std::stod(probe(video, "v:0", "duration"));
        EXPECT_NEAR(videoSeconds, 1.0, 1e-6);

        // The key frames, in order: every gop-th frame and no other, each an I frame.
        const std::string command = "ffprobe -v error -select_streams v:0 -show_entries frame=key_frame,pict_type "
                                    "-of csv=p=0 '" +
            video.string() + "' >'" + (dir / "frames.txt").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::istringstream frames(readFile(dir / "frames.txt"));
        std::string line;
        int frame = 0, keyFrames = 0;
        while (std::getline(frames, line)) {
            // Empty lines are skipped, so they do not count as frames.
            if (line.empty()) continue;  // the first frame's side data
            // The first three characters hold the key flag, the comma and the picture type.
            line = line.substr(0, 3);    // key_frame,pict_type
            const bool key = line.rfind("1,", 0) == 0;
            keyFrames += key;
            if (c.gop != 0) {
                // With a fixed gop, frame n is a key frame exactly when n is a multiple of gop.
                // With 15 at 30 frames, that is frames 0 and 15.
                EXPECT_EQ(key, frame % c.gop == 0) << "frame " << frame << ": " << line;
            }
            if (key) {
                EXPECT_EQ(line, "1,I") << "frame " << frame;
            }
            ++frame;
        }
        EXPECT_EQ(frame, c.frames);
        EXPECT_GE(keyFrames, 1);

        // A folder without the archive has no music, so only the video is checked.
        if (!fs::exists(dir / "Data.rar")) continue;  // no music to hear
        EXPECT_EQ(probe(video, "a:0", "codec_name"), "aac");
        EXPECT_EQ(probe(video, "a:0", "profile"), "LC");
        EXPECT_EQ(probe(video, "a:0", "sample_rate"), c.sampleRate);
        EXPECT_GE(std::stoi(probe(video, "a:0", "bit_rate")), c.minAudioRate);
        EXPECT_EQ(probe(video, "a:0", "start_time"), "0.000000") << "audio and video start together";
        // The audio must end with the video within 0.1 ms, besides starting at 0.
        EXPECT_NEAR(std::stod(probe(video, "a:0", "duration")), videoSeconds, 1e-4) << "and end together";
    }
}

// The music of a capture at 48 kHz is our mixer's own at 48 kHz, sample for sample, from
// the first captured frame's sample to the one after the last's.
TEST(DemoRun, MusicAt48kHzIsTheOfflineRenderOfExactlyTheCapturedFrames) {
    const fs::path dir = freshRunFolder("music48Run");
    // The music must be rendered from the same archive the show read.
    if (!fs::exists(dir / "Data.rar")) GTEST_SKIP() << "Data.rar is not built";
    std::string out, err;
    // Frames 90..119 at 60000/1001 (89.91 and 119.88 frames in): samples 72072..96095.
    const int status =
        runMeadow(dir, "--capture frames --rate 48000 --fps 60000/1001 --from 1.5 --to 2 --size 64x48", out, err);
    if (cannotDraw(err)) GTEST_SKIP() << err;
    ASSERT_EQ(status, 0) << err;
    const std::string wav = readFile(dir / "frames" / "music.wav");
    ASSERT_GT(wav.size(), 44u);
    // Bytes 24 to 26, little-endian, are the low three bytes of the WAV header's sample rate
    // field.
    EXPECT_EQ(static_cast<uint8_t>(wav[24]) | static_cast<uint8_t>(wav[25]) << 8 | static_cast<uint8_t>(wav[26]) << 16,
              48000);

    ArchivePlaces places;
    // The archive name is mapped to the run folder's copy, so loadModule reads the same module the
    // show played.
    places.place("Data.rar", (dir / "Data.rar").string().c_str());
    Song* song = loadModule(places, kShowMusicPath);
    ASSERT_NE(song, nullptr);
    std::vector<int16_t> pcm;
    // Renders samples 72072 up to 96096, end exclusive: exactly the samples under frames 90 to
    // 119.
    const bool rendered = renderSong(song, 48000, 72072, 96096, pcm);
    freeSong(song);
    ASSERT_TRUE(rendered);
    // Everything after the 44-byte header must equal the offline render, both in size and byte for
    // byte.
    ASSERT_EQ(wav.size() - 44, pcm.size() * 2);
    EXPECT_EQ(std::memcmp(wav.data() + 44, pcm.data(), wav.size() - 44), 0);
}
