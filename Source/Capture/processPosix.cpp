// The capture's dealings with the system on POSIX: the shell and its pipe to the
// encoder, the terminal, CPU time, the temporary folder.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "Capture/Capture.h"

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

FILE* openEncoderPipe(const std::string& command) {
    std::signal(SIGPIPE, SIG_IGN);  // a failing encoder must not kill the capture
    return popen(command.c_str(), "w");
}

int closeEncoderPipe(FILE* pipe) { return pclose(pipe); }

bool isTerminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

CpuSeconds cpuSecondsNow() {
    const auto of = [](int who) {
        rusage usage{};
        getrusage(who, &usage);
        const auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
        return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    };
    return {of(RUSAGE_SELF), of(RUSAGE_CHILDREN)};
}

std::filesystem::path temporaryMusicPath() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = ".";
    return folder / ("meadow-music-" + std::to_string(static_cast<long long>(getpid())) + ".wav");
}
