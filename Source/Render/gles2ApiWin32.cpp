// The shader renderer's calls beyond OpenGL 1.1 on Windows, from the driver of the
// current context.
#include "Render/gles2Api.h"

#include <cstdint>

Gles2Calls gles2Calls;

namespace {

template <typename Function>
bool load(Function& function, const char* name) {
    PROC address = wglGetProcAddress(name);
    // Some drivers answer a missing name with a small number or -1 rather than null.
    const auto value = reinterpret_cast<intptr_t>(address);
    if (value >= -1 && value <= 3) address = nullptr;
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(address));
    return function != nullptr;
}

}  // namespace

bool loadGles2Api() {
    bool all = true;
    Gles2Calls& calls = gles2Calls;
#define MEADOW_GLES2_LOAD(type, name) all = load(calls.name, "gl" #name) && all;
    MEADOW_GLES2_LOADED_CALLS(MEADOW_GLES2_LOAD)
#undef MEADOW_GLES2_LOAD
    return all;
}
