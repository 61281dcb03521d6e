// A stored member name made into a safe relative path, or refused.
#include "storedName.h"

#include <cctype>

namespace extract {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool onlyDotsAndSpaces(const std::string& component) {
    for (char c : component) {
        if (c != '.' && c != ' ') return false;
    }
    return true;
}

}  // namespace

SafeName safeStoredName(std::string_view stored) {
    SafeName result;
    // A NUL ends the name as the file system would see it.
    const size_t nul = stored.find('\0');
    if (nul != std::string_view::npos) {
        stored = stored.substr(0, nul);
        result.changed = true;
    }
    // A drive prefix such as "C:" is dropped, and the separator after it is then handled like any
    // leading one.
    if (stored.size() >= 2 && std::isalpha(static_cast<unsigned char>(stored[0])) && stored[1] == ':') {
        stored.remove_prefix(2);
        result.changed = true;
    }
    // endComponent drops the empty first component this leaves, so only the flag is set here.
    if (!stored.empty() && isSeparator(stored[0])) result.changed = true;

    std::vector<std::string> components;
    std::string current;
    // Ends the component gathered so far. Empty ones from doubled or trailing separators are
    // dropped, and so is ".", while "..", "..." or ". ." return false and refuse the whole name.
    const auto endComponent = [&]() -> bool {
        if (current.empty()) return true;
        if (current == ".") {
            result.changed = true;
        } else if (onlyDotsAndSpaces(current)) {
            return false;
        } else {
            components.push_back(current);
        }
        current.clear();
        return true;
    };
    // Runs to i == size so the last component is ended like the others.
    for (size_t i = 0; i <= stored.size(); ++i) {
        if (i == stored.size() || isSeparator(stored[i])) {
            if (i + 1 < stored.size() && isSeparator(stored[i + 1])) result.changed = true;
            if (!endComponent()) {
                result.refusal = "a \"..\" component would leave the folder";
                return result;
            }
            continue;
        }
        char c = stored[i];
        if (c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '_';
            result.changed = true;
        }
        current.push_back(c);
    }
    // A name such as "/" or "./." leaves no component and is refused.
    if (components.empty()) {
        result.refusal = "no file name left";
        return result;
    }
    result.components = std::move(components);
    return result;
}

std::string joinedPath(const std::vector<std::string>& components) {
    std::string path;
    for (const std::string& c : components) {
        if (!path.empty()) path += '/';
        path += c;
    }
    return path;
}

std::string collisionKey(const std::vector<std::string>& components) {
    std::string key = joinedPath(components);
    // tolower works byte by byte in the current locale, so in the default C locale only ASCII
    // letters fold.
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

}  // namespace extract
