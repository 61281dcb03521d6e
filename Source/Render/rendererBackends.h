// The backends behind makeRenderer.
#pragma once
#include <memory>

#include "Render/Renderer.h"

std::unique_ptr<Renderer> makeFixedRenderer();  // null where there is no fixed-function pipeline (the web)
std::unique_ptr<Renderer> makeGles2Renderer();  // null where the ES 2.0 entry points are missing
