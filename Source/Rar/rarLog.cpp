// The reader's debug log: one file named by MEADOW_RAR_LOG, set up once per process,
// each entry stamped with the milliseconds since set-up and the source line that wrote it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Rar/rarInternal.h"

namespace rar::detail {
namespace {

struct DebugLog {
    bool on = false;
    std::string path;
    uint32_t start = 0;  // logClockMilliseconds() at set-up
};

// Set up by the first caller of the process, whichever thread it runs on.
DebugLog setUpLog() {
    DebugLog log;
    log.start = logClockMilliseconds();
    const char* path = std::getenv("MEADOW_RAR_LOG");
    if (!path || !*path) return log;
    FILE* file = std::fopen(path, "w");
    if (!file) return log;  // logging stays off for the rest of the process
    log.path = path;
    log.on = true;
    std::fputs("Debug log of Marten's VODOrezAze\n~^~~~~~~~~~~~~~~~~~~~~~~~~~~~~^~\n", file);
    std::fprintf(file, "(executable compiled on %s at %s)\n\n", __DATE__, __TIME__);
    std::fclose(file);
    return log;
}

const DebugLog& debugLog() {
    static const DebugLog log = setUpLog();
    return log;
}

const char* baseName(const char* path) {
    // Compilers name sources with either separator on Windows.
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
    return slash ? slash + 1 : path;
}

}  // namespace

void setUpLogOnce() { debugLog(); }

void logDebug(const char* message, const char* sourceFile, unsigned sourceLine) {
    const DebugLog& log = debugLog();
    if (!log.on) return;
    // Reopened per entry so that the log survives a crash right after the message.
    FILE* file = std::fopen(log.path.c_str(), "a");
    if (!file) return;
    const unsigned ms = logClockMilliseconds() - log.start;  // unsigned: right across a wrap
    std::fprintf(file, " %8u ms (line %u in %s):\n              - %s\n", ms, sourceLine, baseName(sourceFile), message);
    std::fclose(file);
}

void logDebugFormat(const char* sourceFile, unsigned sourceLine, const char* format, ...) {
    if (!debugLog().on) return;
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    logDebug(message, sourceFile, sourceLine);
}

}  // namespace rar::detail
