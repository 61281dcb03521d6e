// The debug log's millisecond clock on Windows: the system's tick count.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "Rar/rarInternal.h"

namespace rar::detail {

// Milliseconds since the system started, wrapping after 49.7 days.
uint32_t logClockMilliseconds() { return GetTickCount(); }

}  // namespace rar::detail
