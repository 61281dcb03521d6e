// The OBJ text scanner behind loadObj, apart from the mesh and the archive so that it
// can be fed arbitrary bytes (tests, fuzzing). Internal to Scene.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Shared/Types.h"

struct ObjLists {
    std::vector<Vec3> positions;    // file order; every coordinate finite
    std::vector<Vec3> normals;      // file order; entry k belongs to position k
    std::vector<Vec2> texCoords;    // file order, (u, 1 - v)
    std::vector<uint32_t> indices;  // three per triangle, 0-based, all below positions.size()
};

// Scans size bytes (any content; no terminator needed) and appends to the lists.
// Every byte is a possible keyword start: "v " position, "vn" normal, "vt" texture
// coordinate, "f" face. Each vertex keyword appends exactly one entry, zeros standing in
// for numbers that cannot be read. Numbers are decimals only ("inf", "nan" and hex floats
// are not numbers), and one beyond the float range reads as 0: every value is finite.
// Face corners are "pos/tex/norm" triples; a face of k corners adds the fan of k - 2
// triangles, less those using a corner numbered below 1, and less those naming a position
// the file does not have once the whole file is read.
void scanObj(const uint8_t* data, size_t size, ObjLists& lists);
