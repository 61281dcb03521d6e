// The encoder's command line: H.264 and AAC from raw frames and the music's WAV.
#include "Capture/Capture.h"

std::string encoderCommand(const VideoEncoding& encoding) {
    // The frames come converted (on the writer thread, from the bytes as read back): a
    // third of the bytes through the pipe, and no conversion inside the encoder's process.
    std::string command = "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " +
        std::to_string(encoding.width) + "x" + std::to_string(encoding.height) + " -framerate " +
        std::to_string(encoding.rateNum) + "/" + std::to_string(encoding.rateDen) + " -i -";
    if (!encoding.musicPath.empty())
        command += " -i " + shellQuoted(encoding.musicPath) + " -map 0:v -map 1:a -c:a aac -b:a 192k";
    // Quality high enough to upload as it is (constant quality 18), at x264's fastest
    // preset: over the whole show at 60 fps the encoder (AAC included) takes about a sixth
    // of the CPU time the drawing takes, and the file is larger for it (4.5 Mbit/s at
    // 800 x 600, 9.9 Mbit/s at 1920 x 1080), which upload sites take as it is.
    // The stream says which matrix made its colours, so that players do not take BT.709 for HD sizes.
    command += " -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p -colorspace smpte170m -color_range tv"
               " -movflags +faststart " +
        shellQuoted(encoding.outputFile);
    return command;
}
