// Arbitrary bytes through the OBJ scanner: it must not crash, read out of bounds, hand
// out an index to a position that does not exist, or a coordinate that is not finite.
#include <cmath>
#include <cstdlib>

#include "Scene/objScanner.h"

namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ObjLists lists;
    scanObj(data, size, lists);
    if (lists.indices.size() % 3 != 0) std::abort();
    for (uint32_t index : lists.indices) {
        if (index >= lists.positions.size()) std::abort();
    }
    for (const Vec3& position : lists.positions) {
        if (!finite(position)) std::abort();
    }
    for (const Vec3& normal : lists.normals) {
        if (!finite(normal)) std::abort();
    }
    for (const Vec2& texCoord : lists.texCoords) {
        if (!std::isfinite(texCoord.x) || !std::isfinite(texCoord.y)) std::abort();
    }
    return 0;
}
