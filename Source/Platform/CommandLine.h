// The command line as the show reads it: one string, searched for plain substrings.
#pragma once
#include <string>

// The arguments after the program name, joined by single spaces.
std::string joinArguments(int argc, const char* const* argv);

// True when `commandLine` holds "-fullscreen" anywhere (case-sensitive, also inside a word).
bool wantsFullscreen(const char* commandLine);
