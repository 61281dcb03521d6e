// The Windows program draws with the fixed pipeline only.
#include "Render/rendererBackends.h"

std::unique_ptr<Renderer> makeGles2Renderer() { return nullptr; }
