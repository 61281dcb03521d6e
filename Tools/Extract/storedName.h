// Turning a member name stored in an archive into a path inside the folder being
// extracted to. Stored names are untrusted: whatever the bytes, the result is either
// refused or a relative path of plain components that cannot leave the folder.
//
// Pure functions; no file system access.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace extract {

struct SafeName {
    std::vector<std::string> components;  // empty when refused
    const char* refusal = nullptr;        // why the name was refused (one short phrase), or null
    bool changed = false;                 // the path differs from the stored name beyond its separators
};

// Both "/" and "\" separate components. A leading separator or drive ("C:", "\\server\")
// is dropped, as are empty and "." components; ":" and control characters become "_".
// Refused: a ".." component (or any other made only of dots and spaces, which Windows
// would shorten to one), and a name with no component left.
SafeName safeStoredName(std::string_view stored);

// The components joined with "/".
std::string joinedPath(const std::vector<std::string>& components);

// The key two paths collide under on a file system that ignores letter case.
std::string collisionKey(const std::vector<std::string>& components);

}  // namespace extract
