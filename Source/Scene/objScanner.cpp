// The OBJ text scanner: positions, normals, texture coordinates and faces, read the way
// the C runtime reads numbers but never past the file and in the "C" locale.
#include "Scene/objScanner.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
// direct conversion only for decimals within a hair of a float rounding boundary. Beyond
// the float range narrowing is undefined, so those come back as infinity.
float strtofInLocale(const char* text, _locale_t locale) {
    const double wide = _strtod_l(text, nullptr, locale);
    if (!(std::fabs(wide) <= std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    return static_cast<float>(wide);
}
#else
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

float strtofInLocale(const char* text, locale_t locale) { return strtof_l(text, nullptr, locale); }
#endif

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

template <typename Char>  // const or not, as the reader at hand needs
void skipSpace(Char*& cursor) {
    while (isSpace(*cursor)) ++cursor;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the decimal number at text: [sign] digits [. digits] or [sign] . digits, then
// an exponent [eE] [sign] digits when it has digits. 0 when there is none. This is the
// whole "%f" of the runtime the show was written for: no "inf", "nan" or hexadecimal
// floats, which the C99 conversion would take.
size_t decimalLength(const char* text) {
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (isDigit(*p)) ++p;
    bool anyDigit = p != digits;
    if (*p == '.') {
        const char* fraction = ++p;
        while (isDigit(*p)) ++p;
        anyDigit = anyDigit || p != fraction;
    }
    if (!anyDigit) return 0;
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-') ++exponent;
        if (isDigit(*exponent)) {
            p = exponent;
            while (isDigit(*p)) ++p;
        }
    }
    return static_cast<size_t>(p - text);
}

// Reads one decimal number. A number beyond the float range reads as 0, so that every
// value handed on is finite (emitters, bounds and the particles' depth order rely on it).
bool readFloat(char*& cursor, float& value) {
    skipSpace(cursor);
    const size_t length = decimalLength(cursor);
    if (length == 0) return false;
    // Converted with the number cut out in place: the conversion cannot run on into
    // text that is not part of it ("0x...").
    char* const end = cursor + length;
    const char saved = *end;
    *end = '\0';
    const float parsed = strtofInLocale(cursor, cLocale());
    *end = saved;
    value = std::isfinite(parsed) ? parsed : 0.0f;
    cursor = end;
    return true;
}

// Saturates instead of overflowing; callers only accept 1 .. INT32_MAX anyway.
bool readInt(const char*& cursor, int64_t& value) {
    skipSpace(cursor);
    const char* p = cursor;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!isDigit(*p)) return false;
    int64_t magnitude = 0;
    for (; isDigit(*p); ++p) {
        magnitude = std::min<int64_t>(magnitude * 10 + (*p - '0'), int64_t{1} << 40);
    }
    value = negative ? -magnitude : magnitude;
    cursor = p;
    return true;
}

// "%f %f %f": stops at the first number that cannot be read, leaving the rest as given.
void readFloats(char* cursor, float* values, int count) {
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

// A corner whose number names no position of ours.
constexpr uint32_t kNoPosition = std::numeric_limits<uint32_t>::max();

void readFace(const char* cursor, std::vector<uint32_t>& corners, std::vector<uint32_t>& indices) {
    corners.clear();
    int64_t position = 0;
    while (readCorner(cursor, position)) {
        // Relative (negative), zero and huge numbers keep their place in the fan, so that
        // only the triangles using them are lost, never joined into ones the file lacks.
        const bool named = position >= 1 && position <= std::numeric_limits<int32_t>::max();
        corners.push_back(named ? static_cast<uint32_t>(position - 1) : kNoPosition);
    }
    for (size_t k = 2; k < corners.size(); ++k) {
        if (corners[0] == kNoPosition || corners[k - 1] == kNoPosition || corners[k] == kNoPosition) continue;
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
    std::vector<char> text(size + 1, '\0');
    std::memcpy(text.data(), data, size);
    char* const begin = text.data();
    char* const end = begin + size;

    // Every byte is a possible keyword start, also inside names and comments, but only
    // "v" and "f" start one: the scan jumps from one of those to the next (memchr, not
    // a test of every byte).
    const auto nextOf = [end](char* from, char keyword) {
        void* found = std::memchr(from, keyword, static_cast<size_t>(end - from));
        return found != nullptr ? static_cast<char*>(found) : end;
    };
    char* nextV = nextOf(begin, 'v');
    char* nextF = nextOf(begin, 'f');
    std::vector<uint32_t> corners;
    while (nextV != end || nextF != end) {
        if (nextF < nextV) {
            readFace(nextF + 1, corners, lists.indices);
            nextF = nextOf(nextF + 1, 'f');
            continue;
        }
        // The byte after a keyword is at worst the terminator, and then matches nothing.
        const char next = nextV[1];
        char* after = nextV + 2;
        if (next == ' ') {
            float xyz[3] = {0.0f, 0.0f, 0.0f};
            readFloats(after, xyz, 3);
            lists.positions.push_back({xyz[0], xyz[1], xyz[2]});
        } else if (next == 'n') {
            float xyz[3] = {0.0f, 0.0f, 0.0f};
            readFloats(after, xyz, 3);
            lists.normals.push_back({xyz[0], xyz[1], xyz[2]});
        } else if (next == 't') {
            float uv[2] = {0.0f, 0.0f};
            readFloats(after, uv, 2);
            lists.texCoords.push_back({uv[0], static_cast<float>(1.0 - uv[1])});
        }
        nextV = nextOf(nextV + 1, 'v');
    }

    // Faces may come before the positions they name, so the check waits for the end.
    dropTrianglesBeyond(lists.positions.size(), lists.indices);
}
