#include <GL/gl.h>

#include "Scene/Mesh.h"

namespace {

const float kOutlineBlack[3] = {0.0f, 0.0f, 0.0f};

}  // namespace

void Mesh::draw() {
    // Lists shorter than the positions would let OpenGL read past their end.
    const bool useNormals = !normals.empty() && normals.size() >= positions.size();
    const bool useVertexColors = !vertexColors.empty() && vertexColors.size() >= positions.size();
    const GLsizei indexCount = indicesInRange ? static_cast<GLsizei>(indices.size()) : 0;

    const auto setGeometryArrays = [&] {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, positions.data());
        if (useNormals) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, 0, normals.data());
        } else {
            glDisableClientState(GL_NORMAL_ARRAY);
        }
    };
    const auto drawTrianglesAndReleaseArrays = [&] {
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, indices.data());
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    };

    // Filled pass.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    setGeometryArrays();
    if (useVertexColors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, vertexColors.data());
    } else {
        glColor4fv(&color.r);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    drawTrianglesAndReleaseArrays();

    // Outline pass: the back faces' edges as thick smoothed lines just behind the
    // surface, so only the silhouette's contour shows.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POLYGON_OFFSET_LINE);
    glPolygonOffset(1.0f, 1.0f);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glLineWidth(5.0f);
    glPolygonMode(GL_BACK, GL_LINE);
    glCullFace(GL_FRONT);
    glDepthFunc(GL_LEQUAL);
    glColor3fv(kOutlineBlack);
    setGeometryArrays();
    drawTrianglesAndReleaseArrays();

    glDepthFunc(GL_LESS);
    glCullFace(GL_BACK);
    glPolygonMode(GL_BACK, GL_FILL);
    glDisable(GL_BLEND);
    glPopAttrib();
}
