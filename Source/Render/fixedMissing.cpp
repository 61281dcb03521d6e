// The web page draws with the gles2 backend only: WebGL has no fixed-function pipeline.
#include "Render/rendererBackends.h"

std::unique_ptr<Renderer> makeFixedRenderer() { return nullptr; }
