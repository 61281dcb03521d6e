// Runs meadow-extract as a user would, in UTC and with no terminal on any stream (so
// dates and password prompts are predictable), and collects what it printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "Tests/Support/scratchFolder.h"

namespace extracttest {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `environment`: extra NAME=VALUE words for env.
inline ToolRun runExtractTool(const std::string& arguments, const std::string& environment = "") {
    const std::string errPath = testsupport::scratchPath("extract-stderr.txt");
    const std::string command = "env TZ=UTC " + environment + " " + shellQuoted(MEADOW_EXTRACT_TOOL) + " " + arguments +
        " </dev/null 2>" + shellQuoted(errPath);
    ToolRun r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int raw = ::pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = slurp(errPath);
    std::remove(errPath.c_str());
    return r;
}

}  // namespace extracttest
