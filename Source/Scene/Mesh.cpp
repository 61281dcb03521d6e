// The mesh's lists and the geometry a renderer reads from them, with the lists that do
// not fit the positions left out.
#include "Scene/Mesh.h"

#include <algorithm>
#include <cassert>

void Mesh::setVertices(const std::vector<Vec3>& vertices) {
    positions = vertices;
    checkIndices();
}
void Mesh::getVertices(std::vector<Vec3>& vertices) const { vertices = positions; }

void Mesh::setIndices(const std::vector<uint32_t>& newIndices) {
    indices = newIndices;
    checkIndices();
}
void Mesh::getIndices(std::vector<uint32_t>& out) const { out = indices; }

void Mesh::setTexCoords(const std::vector<Vec2>& newTexCoords) { texCoords = newTexCoords; }
void Mesh::getTexCoords(std::vector<Vec2>& out) const { out = texCoords; }

void Mesh::setNormals(const std::vector<Vec3>& newNormals) { normals = newNormals; }
void Mesh::getNormals(std::vector<Vec3>& out) const { out = normals; }

void Mesh::setVertexColor(uint32_t index, const ColorRGBA& newColor) {
    if (index < vertexColors.size()) vertexColors[index] = newColor;
}

ColorRGBA Mesh::getVertexColor(uint32_t index) const {
    assert(index < vertexColors.size());
    return index < vertexColors.size() ? vertexColors[index] : ColorRGBA{};
}

void Mesh::setColor(const ColorRGBA& newColor) { color = newColor; }
ColorRGBA Mesh::getColor() const { return color; }

Vec3 Mesh::getCenter() const {
    // The start values take part: a model lying wholly beyond 1000 keeps 1000 as a bound.
    Vec3 low{1000.0f, 1000.0f, 1000.0f};
    Vec3 high{-1000.0f, -1000.0f, -1000.0f};
    for (const Vec3& p : positions) {
        if (p.x < low.x) low.x = p.x;
        if (p.y < low.y) low.y = p.y;
        if (p.z < low.z) low.z = p.z;
        if (p.x > high.x) high.x = p.x;
        if (p.y > high.y) high.y = p.y;
        if (p.z > high.z) high.z = p.z;
    }
    return {low.x + (high.x - low.x) * 0.5f, low.y + (high.y - low.y) * 0.5f, low.z + (high.z - low.z) * 0.5f};
}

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

void Mesh::checkIndices() {
    const size_t count = positions.size();
    indicesInRange = std::all_of(indices.begin(), indices.end(), [count](uint32_t index) { return index < count; });
}
