// The capture's dealings with the system on Windows: cmd.exe and its pipe to the
// encoder, the console, the temporary folder. CPU time is not asked for here.
#include <io.h>
#include <process.h>

#include <cstdlib>

#include "Capture/Capture.h"

std::string shellQuoted(const std::string& text) {
    return '"' + text + '"';  // a Windows file name cannot hold a double quote
}

bool haveFfmpeg() { return std::system("ffmpeg -version >NUL 2>&1") == 0; }

FILE* openEncoderPipe(const std::string& command) {
    return _popen(command.c_str(), "wb");  // binary: the frames are raw bytes
}

int closeEncoderPipe(FILE* pipe) { return _pclose(pipe); }

bool isTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

CpuSeconds cpuSecondsNow() { return {}; }

std::filesystem::path temporaryMusicPath() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = ".";
    return folder / ("meadow-music-" + std::to_string(static_cast<long long>(_getpid())) + ".wav");
}
