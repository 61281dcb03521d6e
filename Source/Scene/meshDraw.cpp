#include "Render/fixedPipeline.h"
#include "Scene/Mesh.h"

MeshGeometry Mesh::geometry() const {
    // Lists shorter than the positions would let the renderer read past their end.
    MeshGeometry view;
    view.positions = positions.data();
    view.positionCount = positions.size();
    if (!normals.empty() && normals.size() >= positions.size()) view.normals = normals.data();
    if (!vertexColors.empty() && vertexColors.size() >= positions.size()) view.vertexColors = vertexColors.data();
    view.indices = indices.data();
    view.indexCount = indicesInRange ? indices.size() : 0;
    return view;
}

void Mesh::draw() { fixedDrawMesh(geometry(), color, 1.0f); }
