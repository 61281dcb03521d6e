// Arbitrary bytes through the OBJ scanner: it must not crash, read out of bounds, or
// hand out an index to a position that does not exist.
#include <cstdlib>

#include "Scene/objScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ObjLists lists;
    scanObj(data, size, lists);
    if (lists.indices.size() % 3 != 0) std::abort();
    for (uint32_t index : lists.indices) {
        if (index >= lists.positions.size()) std::abort();
    }
    return 0;
}
