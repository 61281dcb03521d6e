// The Windows program's entry point. It is a GUI program (no console window of its own),
// so a capture or benchmark started from a console writes its lines into that console.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Demo/runDemo.h"
#include "Platform/CommandLine.h"

namespace {

bool haveHandle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Standard output and error that are not redirected go to the console the program was
// started from, if any; redirected ones stay as they are.
void reachParentConsole() {
    const bool haveOutput = haveHandle(STD_OUTPUT_HANDLE);
    const bool haveError = haveHandle(STD_ERROR_HANDLE);
    if ((haveOutput && haveError) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!haveOutput) std::freopen("CONOUT$", "w", stdout);
    if (!haveError) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    reachParentConsole();
    DemoOptions options;
    int exitCode = 0;
    if (!readCommandLine(__argc, __argv, options, exitCode)) return exitCode;
    // The raw command line decides fullscreen, as it reaches the program.
    options.fullscreen = wantsFullscreen(commandLine);
    return runDemo(options);
}
