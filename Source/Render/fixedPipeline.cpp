// The fixed-function drawing behind the fixed renderer: meshes with their outline pass,
// billboards, mipmapped textures and the glyphs' display lists.
#include "Render/fixedPipeline.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <vector>

namespace {

const float kOutlineBlack[3] = {0.0f, 0.0f, 0.0f};

}  // namespace

// Draws the mesh twice: once filled in `color` or its vertex colours, then once as black lines
// along the back faces' edges. The caller keeps the arrays behind `mesh` alive for the call, since
// only pointers are handed to GL.
void fixedDrawMesh(const MeshGeometry& mesh, const ColorRGBA& color, float lineScale) {
    const bool useNormals = mesh.normals != nullptr;
    const bool useVertexColors = mesh.vertexColors != nullptr;
    const auto indexCount = static_cast<GLsizei>(mesh.indexCount);

    // Both passes set the arrays the same way. The normal array is switched off when the mesh has
    // none, so an array left enabled by an earlier draw is never read.
    const auto setGeometryArrays = [&] {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, mesh.positions);
        if (useNormals) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, 0, mesh.normals);
        } else {
            glDisableClientState(GL_NORMAL_ARRAY);
        }
    };
    // Switches off all four client arrays after drawing, so later immediate-mode drawing
    // (billboards, glyph lists) reads none of this mesh's arrays.
    const auto drawTrianglesAndReleaseArrays = [&] {
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, mesh.indices);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    };

    // Filled pass.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    setGeometryArrays();
    // Vertex colours replace the single colour; `&color.r` is read as four consecutive floats r,
    // g, b, a.
    if (useVertexColors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, mesh.vertexColors);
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
    // Moves the lines' depth back a little, so the filled pass's own surface wins where a line
    // lies on it.
    glPolygonOffset(1.0f, 1.0f);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    // For example, a lineScale of 2 gives 10-pixel lines. The width stays set after the call.
    glLineWidth(5.0f * lineScale);
    // With back faces drawn as lines and front faces culled, only the edges of triangles turned
    // away from the eye are drawn.
    glPolygonMode(GL_BACK, GL_LINE);
    glCullFace(GL_FRONT);
    glDepthFunc(GL_LEQUAL);
    glColor3fv(kOutlineBlack);
    // The colour array is not re-enabled, so the outline stays black even on a vertex-coloured
    // mesh.
    setGeometryArrays();
    drawTrianglesAndReleaseArrays();

    // Puts back the state the enable-bit pop does not cover.
    glDepthFunc(GL_LESS);
    glCullFace(GL_BACK);
    glPolygonMode(GL_BACK, GL_FILL);
    glDisable(GL_BLEND);
    glPopAttrib();
}

void fixedModelview(float columnMajor[16]) { glGetFloatv(GL_MODELVIEW_MATRIX, columnMajor); }

// The modelview is replaced by the identity, so the eye positions are drawn as they are and every
// quad faces the screen squarely. Depth writes are off and blending adds source times alpha to
// what is already there, so overlapping particles brighten each other instead of hiding one
// another.
void fixedDrawBillboards(const BillboardBatch& batch) {
    glDisable(GL_LIGHTING);
    glDepthMask(GL_FALSE);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);

    const float hw = batch.halfSize.x;
    const float hh = batch.halfSize.y;
    // Positions and colours are read at the same byte stride from their own starting points. For
    // example, with a stride of 28 the third element (i = 2) starts 56 bytes past each start.
    const auto* eyeBytes = reinterpret_cast<const unsigned char*>(batch.firstEyePosition);
    const auto* colorBytes = reinterpret_cast<const unsigned char*>(batch.firstColor);
    glBegin(GL_QUADS);
    for (size_t i = 0; i < batch.count; ++i) {
        const Vec3 e = *reinterpret_cast<const Vec3*>(eyeBytes + i * batch.stride);
        glColor4fv(&reinterpret_cast<const ColorRGBA*>(colorBytes + i * batch.stride)->r);
        // t goes from 1 on the bottom edge to 0 on the top edge, so the texture's first row lands
        // at the top of the quad.
        glTexCoord2f(0.0f, 1.0f);
        glVertex3f(e.x - hw, e.y - hh, e.z);
        glTexCoord2f(1.0f, 1.0f);
        glVertex3f(e.x + hw, e.y - hh, e.z);
        glTexCoord2f(1.0f, 0.0f);
        glVertex3f(e.x + hw, e.y + hh, e.z);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(e.x - hw, e.y + hh, e.z);
    }
    glEnd();

    // Lighting is switched back on and blending off whatever they were before the call.
    glPopMatrix();
    glDepthMask(GL_TRUE);
    glEnable(GL_LIGHTING);
    glDisable(GL_BLEND);
}

// Takes a square image of `size` by `size`. The alignment of 1 makes GL read rows tightly packed:
// for example, 5-byte luminance rows are not taken as padded to 8.
uint32_t fixedCreateMipmapped(int internalFormat, int size, uint32_t format, uint32_t type, const void* texels) {
    glEnable(GL_TEXTURE_2D);
    GLuint created = 0;
    glGenTextures(1, &created);
    glBindTexture(GL_TEXTURE_2D, created);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, size, size, format, type, texels);
    glDisable(GL_TEXTURE_2D);
    return created;
}

uint32_t fixedCreateAlphaTexture(int size, const float* alpha) {
    return fixedCreateMipmapped(GL_ALPHA, size, GL_ALPHA, GL_FLOAT, alpha);
}

uint32_t fixedCreateLuminanceTexture(int size, const uint8_t* luminance) {
    // An internal format of 1 is the OpenGL 1.x one-component form.
    return fixedCreateMipmapped(1, size, GL_LUMINANCE, GL_UNSIGNED_BYTE, luminance);
}

// The filters and wrap modes are set again at every bind. The trilinear minifying filter relies on
// the mipmap chain that fixedCreateMipmapped builds. Modulate multiplies the texels by the current
// colour, so a billboard's colour tints its sprite.
void fixedBindTexture(uint32_t name) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void fixedDeleteTexture(uint32_t name) {
    const GLuint names[1] = {name};
    glDeleteTextures(1, names);
}

// glGenLists reserves outlineGlyphCount consecutive names or returns 0. On 0 every metric is
// zeroed, so callers see a zero advance.
uint32_t fixedCreateGlyphLists(const char* faceName, int32_t height, GlyphMetricsFloat* metrics) {
    const GLuint listBase = glGenLists(outlineGlyphCount);
    if (listBase == 0) {
        for (int i = 0; i < outlineGlyphCount; ++i) metrics[i] = GlyphMetricsFloat{};
        return 0;
    }
    std::vector<OutlineGlyphShape> shapes(outlineGlyphCount);
    tessellateOutlineGlyphs(faceName, height, shapes.data(), metrics);
    for (int i = 0; i < outlineGlyphCount; ++i) {
        // List `listBase + i` holds glyph i, the same index as metrics[i].
        glNewList(listBase + static_cast<GLuint>(i), GL_COMPILE);
        const OutlineGlyphShape& shape = shapes[static_cast<size_t>(i)];
        for (const OutlineGlyphRun& run : shape.runs) {
            glBegin(run.primitive);
            // Each vertex is three doubles, so vertex v starts at element 3·v of xyz.
            for (uint32_t v = run.first; v < run.first + run.count; ++v) glVertex3dv(&shape.xyz[size_t{v} * 3]);
            glEnd();
        }
        glEndList();
    }
    return listBase;
}

// A base of 0 means no lists exist, which makes both calls no-ops before creation or after a
// failure.
void fixedDeleteGlyphLists(uint32_t listBase) {
    if (listBase != 0) glDeleteLists(listBase, outlineGlyphCount);
}

void fixedCallGlyphList(uint32_t listBase, int index) {
    if (listBase != 0) glCallList(listBase + static_cast<GLuint>(index));
}
