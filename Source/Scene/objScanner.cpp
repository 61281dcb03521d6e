#include "Scene/objScanner.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <limits>

namespace {

// Numbers are read the way the C runtime's sscanf reads "%f" and "%d", but over a
// zero-terminated copy so that no read can run past the file, and with the "C" locale
// whatever the process's locale says about the decimal point.
#if defined(_WIN32)
_locale_t cLocale() {
    static const _locale_t locale = _create_locale(LC_ALL, "C");
    return locale;
}

// The Windows runtime has no float flavour; through double the result can differ from a
// direct conversion only for decimals within a hair of a float rounding boundary.
float strtofInLocale(const char* text, char** end, _locale_t locale) {
    return static_cast<float>(_strtod_l(text, end, locale));
}
#else
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

float strtofInLocale(const char* text, char** end, locale_t locale) { return strtof_l(text, end, locale); }
#endif

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void skipSpace(const char*& cursor) {
    while (isSpace(*cursor)) ++cursor;
}

bool readFloat(const char*& cursor, float& value) {
    skipSpace(cursor);
    char* end = nullptr;
    const float parsed = strtofInLocale(cursor, &end, cLocale());
    if (end == cursor) return false;
    value = parsed;
    cursor = end;
    return true;
}

// Saturates instead of overflowing; callers only accept 1 .. INT32_MAX anyway.
bool readInt(const char*& cursor, int64_t& value) {
    skipSpace(cursor);
    const char* p = cursor;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = std::min<int64_t>(magnitude * 10 + (*p - '0'), int64_t{1} << 40);
    }
    value = negative ? -magnitude : magnitude;
    cursor = p;
    return true;
}

// "%f %f %f": stops at the first number that cannot be read, leaving the rest as given.
void readFloats(const char* cursor, float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!readFloat(cursor, values[i])) return;
    }
}

// One corner, " %d/%d/%d": all three numbers must be there; only the position is kept.
bool readCorner(const char*& cursor, int64_t& position) {
    const char* p = cursor;
    int64_t texture = 0;
    int64_t normal = 0;
    if (!readInt(p, position) || *p != '/') return false;
    ++p;
    if (!readInt(p, texture) || *p != '/') return false;
    ++p;
    if (!readInt(p, normal)) return false;
    cursor = p;
    return true;
}

void readFace(const char* cursor, std::vector<uint32_t>& corners, std::vector<uint32_t>& indices) {
    corners.clear();
    int64_t position = 0;
    while (readCorner(cursor, position)) {
        // Relative (negative) and zero numbers name no position of ours: the corner is skipped.
        if (position >= 1 && position <= std::numeric_limits<int32_t>::max()) {
            corners.push_back(static_cast<uint32_t>(position - 1));
        }
    }
    for (size_t k = 2; k < corners.size(); ++k) {
        indices.push_back(corners[0]);
        indices.push_back(corners[k - 1]);
        indices.push_back(corners[k]);
    }
}

void dropTrianglesBeyond(size_t positionCount, std::vector<uint32_t>& indices) {
    size_t kept = 0;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        if (indices[t] < positionCount && indices[t + 1] < positionCount && indices[t + 2] < positionCount) {
            indices[kept++] = indices[t];
            indices[kept++] = indices[t + 1];
            indices[kept++] = indices[t + 2];
        }
    }
    indices.resize(kept);
}

}  // namespace

void scanObj(const uint8_t* data, size_t size, ObjLists& lists) {
    if (size == 0) return;
    std::vector<char> text(data, data + size);
    text.push_back('\0');

    std::vector<uint32_t> corners;
    for (size_t i = 0; i < size; ++i) {
        const char byte = text[i];
        const char next = text[i + 1];
        // Only formed when next is a keyword byte, so never beyond the terminator.
        const char* after = text.data() + i + 2;
        if (byte == 'v' && next == ' ') {
            float xyz[3] = {0.0f, 0.0f, 0.0f};
            readFloats(after, xyz, 3);
            lists.positions.push_back({xyz[0], xyz[1], xyz[2]});
        } else if (byte == 'v' && next == 'n') {
            float xyz[3] = {0.0f, 0.0f, 0.0f};
            readFloats(after, xyz, 3);
            lists.normals.push_back({xyz[0], xyz[1], xyz[2]});
        } else if (byte == 'v' && next == 't') {
            float uv[2] = {0.0f, 0.0f};
            readFloats(after, uv, 2);
            lists.texCoords.push_back({uv[0], static_cast<float>(1.0 - uv[1])});
        } else if (byte == 'f') {
            readFace(&text[i + 1], corners, lists.indices);
        }
        // Every byte is visited: keywords inside names and comments count too.
    }

    // Faces may come before the positions they name, so the check waits for the end.
    dropTrianglesBeyond(lists.positions.size(), lists.indices);
}
