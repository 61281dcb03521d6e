// The command line joined into the one string the show searches.
#include "Platform/CommandLine.h"

#include <cstring>

std::string joinArguments(int argc, const char* const* argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) joined += ' ';
        joined += argv[i];
    }
    return joined;
}

bool wantsFullscreen(const char* commandLine) {
    return commandLine != nullptr && std::strstr(commandLine, "-fullscreen") != nullptr;
}
