// Placeholder until the shader backend lands.
#include "Render/rendererBackends.h"

std::unique_ptr<Renderer> makeGles2Renderer()
{
    return nullptr;
}
