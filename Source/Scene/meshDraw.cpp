// The fixed pipeline's own drawing of a mesh (the web build has none).
#include "Render/fixedPipeline.h"
#include "Scene/Mesh.h"

void Mesh::draw() { fixedDrawMesh(geometry(), color, 1.0f); }
