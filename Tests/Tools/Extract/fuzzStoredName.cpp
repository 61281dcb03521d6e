// libFuzzer target: a stored member name, as any archive could hold it. Property: the
// name is refused, or every component is a plain name, so that the joined path, read with
// either separator, stays inside the folder it is extracted to.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storedName.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t length) {
    const std::string_view stored(reinterpret_cast<const char*>(input), length);
    const extract::SafeName safe = extract::safeStoredName(stored);
    if (safe.refusal) {
        require(safe.components.empty());
        return 0;
    }
    require(!safe.components.empty());
    for (const std::string& c : safe.components) {
        require(!c.empty());
        bool onlyDotsAndSpaces = true;
        for (const char ch : c) {
            require(ch != '/' && ch != '\\' && ch != ':' && ch != '\0');
            require(static_cast<unsigned char>(ch) >= 0x20);
            onlyDotsAndSpaces = onlyDotsAndSpaces && (ch == '.' || ch == ' ');
        }
        require(!onlyDotsAndSpaces);
    }
    // Walking the joined path never climbs above its start, whatever separator a system reads.
    const std::string path = extract::joinedPath(safe.components);
    require(!path.empty() && path.front() != '/');
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
        const std::string_view component(path.data() + start, i - start);
        depth += component == ".." ? -1 : 1;
        require(depth > 0 && component != "." && !component.empty());
        start = i + 1;
    }
    require(extract::collisionKey(safe.components).size() == path.size());
    return 0;
}
