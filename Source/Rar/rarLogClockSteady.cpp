// The debug log's millisecond clock over the C++ steady clock (everywhere but Windows).
#include <chrono>

#include "Rar/rarInternal.h"

namespace rar::detail {

uint32_t logClockMilliseconds() {
    const auto sinceOrigin = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceOrigin).count());
}

}  // namespace rar::detail
