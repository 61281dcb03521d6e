// Scene meshes: indexed triangle models with per-vertex lists and one colour, and the
// OBJ loader that fills them.
//
// Main thread only; plain data. The show draws meshes through its Renderer (createMesh
// with geometry(), drawMesh with the colour).
#pragma once

#include <cstdint>
#include <vector>

#include "Render/Renderer.h"
#include "Shared/Types.h"

class ArchivePlaces;

class Mesh {
public:
    Mesh() = default;
    ~Mesh() = default;

    // Whole-list copies: a set copies the caller's list in, a get replaces the caller's
    // list with a copy. The lists are independent; no set checks another list.
    void setVertices(const std::vector<Vec3>& vertices);
    void getVertices(std::vector<Vec3>& vertices) const;
    void setIndices(const std::vector<uint32_t>& indices);  // three per triangle, CCW front faces
    void getIndices(std::vector<uint32_t>& indices) const;
    void setTexCoords(const std::vector<Vec2>& texCoords);  // stored only, never drawn
    void getTexCoords(std::vector<Vec2>& texCoords) const;
    void setNormals(const std::vector<Vec3>& normals);  // entry k belongs to position k
    void getNormals(std::vector<Vec3>& normals) const;

    // The lists as a renderer reads them: normals and vertex colours that do not fit the
    // positions are left out, an index list naming a missing position gives no triangles.
    // Valid until the next set.
    MeshGeometry geometry() const;

    // Changes nothing when index is outside the (normally empty) per-vertex colours.
    void setVertexColor(uint32_t index, const ColorRGBA& color);
    // index must be below the per-vertex colour count; outside it yields (0, 0, 0, 0).
    ColorRGBA getVertexColor(uint32_t index) const;
    void setColor(const ColorRGBA& color);
    ColorRGBA getColor() const;
    // Centre of the positions' bounds, the bounds starting at min 1000 / max -1000 per axis.
    Vec3 getCenter() const;

private:
    void checkIndices();

    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<uint32_t> indices;
    std::vector<Vec2> texCoords;
    std::vector<ColorRGBA> vertexColors;
    ColorRGBA color;
    bool indicesInRange = true;  // every index names an existing position
};

// Why loadObj could not fill a mesh.
enum class ObjLoadFailure : uint8_t {
    none,
    notArchivePath,    // the path holds no ".rar://"; the mesh is left as it was
    memberUnreadable,  // the archive or the member is missing or damaged; the mesh is emptied
};

// Fills mesh from an OBJ member of an archive ("Data.rar://Scenes/stem.obj", the archive
// read where `places` puts it):
// positions, normals, texture coordinates (v flipped to 1 - v) and fan-triangulated faces
// whose corners carry all three numbers (see Scene/objScanner.h for damaged text). The
// mesh's colours are never touched. Returns none once the member has been read.
ObjLoadFailure loadObj(const char* path, const ArchivePlaces& places, Mesh& mesh);
const char* describeObjLoadFailure(ObjLoadFailure failure);  // one short English phrase
