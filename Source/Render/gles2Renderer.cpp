// The shader backend: OpenGL ES 2.0 calls only (this file sees nothing but the ES 2.0
// calls of Render/gles2Api.h) and GLSL ES 1.00, so it runs on WebGL 1 and in desktop contexts alike. It
// reproduces the fixed pipeline from the same formulas: per-vertex light, the paint
// projector, additive particles, and the outline as screen-space quads along the edges
// of back-facing triangles that can show: those on the silhouette (see Render/gles2Outline.h).
#include "Render/gles2Api.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Render/clearPicture.h"
#include "Render/gles2Outline.h"
#include "Render/matrix.h"
#include "Render/rendererBackends.h"

namespace {

// Desktop GLSL before 1.30 knows no precision qualifiers; ES needs them.
const char* const kVersionLines[] = {
    "#version 100\n",
    "#version 110\n#define highp\n#define mediump\n#define lowp\n",
};

// Each vertex gets the ambient light plus 0.75 times the clamped cosine between its eye-space
// normal and the light, both scaled by the vertex colour and clamped to 0..1. This is the formula
// litColor in matrix.cpp uses on the CPU. Example: a normal facing the light, ambient 0.25 and red
// 0.8 give 0.25*0.8 + 0.75*0.8 = 0.8. vPaint is the object-space position under uPaint, kept as a
// projective coordinate for the fragment shader.
const char* const kMeshVertex = R"(
attribute vec3 aPosition;
attribute vec3 aNormal;
attribute vec4 aColor;
uniform mat4 uModelview;
uniform mat4 uProjection;
uniform mat3 uNormalMatrix;
uniform vec3 uLightDirection;  // eye space, unit length
uniform vec3 uAmbient;
uniform mat4 uPaint;
varying vec4 vColor;
varying vec4 vPaint;
void main() {
    vec3 n = normalize(uNormalMatrix * aNormal);
    float diffuse = 0.75 * max(dot(n, uLightDirection), 0.0);
    vColor = vec4(clamp(uAmbient * aColor.rgb + diffuse * aColor.rgb, 0.0, 1.0), clamp(aColor.a, 0.0, 1.0));
    vPaint = uPaint * vec4(aPosition, 1.0);
    gl_Position = uProjection * (uModelview * vec4(aPosition, 1.0));
}
)";

// texture2DProj divides vPaint.xy by vPaint.w, so the paint image lands on the mesh as projected.
// Only the red channel scales the lit colour, and alpha passes through unchanged. With the white
// texel bound, paint is 1 and the colour is left as lit.
const char* const kMeshFragment = R"(
#ifdef GL_ES
precision mediump float;
#endif
uniform sampler2D uImage;
varying vec4 vColor;
varying vec4 vPaint;
void main() {
    float paint = texture2DProj(uImage, vPaint).r;  // unpainted: a white texel
    gl_FragColor = vec4(vColor.rgb * paint, vColor.a);
}
)";

// One corner of an edge's quad: the edge runs from aFrom to aTo; aCorner.x is 0 at
// aFrom's end and 1 at aTo's, aCorner.y the side (-1 or 1).
const char* const kOutlineVertex = R"(
attribute vec3 aFrom;
attribute vec3 aTo;
attribute vec2 aCorner;
uniform mat4 uModelviewProjection;
uniform vec2 uHalfViewport;         // pixels
uniform mediump float uHalfWidth;   // pixels, with the smoothing fringe; shared with the fragment shader
varying float vAcross;       // pixels from the edge's centre line
void main() {
    vec4 clipFrom = uModelviewProjection * vec4(aFrom, 1.0);
    vec4 clipTo = uModelviewProjection * vec4(aTo, 1.0);
    vec4 clip = aCorner.x < 0.5 ? clipFrom : clipTo;
    // Screen directions from the two ends (w kept positive by the near plane in front).
    vec2 screenFrom = clipFrom.xy / max(clipFrom.w, 1e-6) * uHalfViewport;
    vec2 screenTo = clipTo.xy / max(clipTo.w, 1e-6) * uHalfViewport;
    vec2 along = screenTo - screenFrom;
    float length = max(sqrt(dot(along, along)), 1e-6);
    along /= length;
    vec2 across = vec2(-along.y, along.x);
    float endSign = aCorner.x < 0.5 ? -1.0 : 1.0;
    vec2 offset = across * aCorner.y * uHalfWidth + along * endSign * (uHalfWidth - 0.5);
    clip.xy += offset / uHalfViewport * clip.w;
    vAcross = aCorner.y * uHalfWidth;
    gl_Position = clip;
}
)";

// Coverage is 1 within uHalfWidth - 1 pixels of the centre line and falls to 0 over the outer
// pixel. With uHalfWidth 3 and |vAcross| 2.5, coverage is 0.5. The colour is black, and the alpha
// blending set in drawMesh makes the soft edge.
const char* const kOutlineFragment = R"(
#ifdef GL_ES
precision mediump float;
#endif
uniform float uHalfWidth;
varying float vAcross;
void main() {
    float coverage = clamp(uHalfWidth - abs(vAcross), 0.0, 1.0);
    gl_FragColor = vec4(0.0, 0.0, 0.0, coverage);
}
)";

// Particles, bands and glyphs: a position under one matrix, a colour, a texture's alpha.
const char* const kFlatVertex = R"(
attribute vec3 aPosition;
attribute vec2 aTexCoord;
attribute vec4 aColor;
uniform mat4 uMatrix;
varying vec2 vTexCoord;
varying vec4 vColor;
void main() {
    vTexCoord = aTexCoord;
    vColor = aColor;
    gl_Position = uMatrix * vec4(aPosition, 1.0);
}
)";

// Only the texture's alpha is read, so a GL_ALPHA sprite shapes the vertex colour's alpha. The
// white texel, or a GL_LUMINANCE texture (whose alpha samples as 1), leaves the colour as given.
const char* const kFlatFragment = R"(
#ifdef GL_ES
precision mediump float;
#endif
uniform sampler2D uImage;
varying vec2 vTexCoord;
varying vec4 vColor;
void main() {
    float alpha = texture2D(uImage, vTexCoord).a;  // untextured: a white texel
    gl_FragColor = vec4(vColor.rgb, vColor.a * alpha);
}
)";

// The version line goes in as a separate first source string, so the same shader body compiles
// under either dialect. On failure the shader is deleted and 0 is returned without reading the
// info log.
GLuint compileShader(GLenum kind, const char* versionLine, const char* source) {
    const GLuint shader = glCreateShader(kind);
    const char* parts[2] = {versionLine, source};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) return shader;
    glDeleteShader(shader);
    return 0;
}

// A linked program with its uniforms' locations, looked up once: location(i) is that of
// the i-th name given to linkProgram.
struct Program {
    GLuint name = 0;
    std::vector<GLint> locations;
    // There is no bounds check: callers pass an enum value below the number of uniform names given
    // to linkProgram.
    GLint location(size_t uniform) const { return locations[uniform]; }
};

// The uniforms of each program, in the order their names are given to linkProgram.
enum MeshUniform : size_t {
    // The order must match the name list passed to linkProgram in the constructor, because the
    // value indexes Program::locations.
    meshModelview,
    meshProjection,
    meshNormalMatrix,
    meshLight,
    meshAmbient,
    meshPaint,
    meshImage
};
// These follow the order of the outline program's uniform names in the constructor.
enum OutlineUniform : size_t { outlineModelviewProjection, outlineHalfViewport, outlineHalfWidth };
// These follow the order of the flat program's uniform names in the constructor.
enum FlatUniform : size_t { flatMatrix, flatImage };

// Attribute locations are bound by position in `attributes`.
Program linkProgram(const char* vertex, const char* fragment, const std::vector<const char*>& attributes,
                    const std::vector<const char*>& uniforms) {
    // The "#version 100" dialect is tried first, for ES and WebGL. If either shader fails to
    // compile or the link fails, the desktop 110 line with empty precision macros is tried next.
    // If both fail, an empty Program with name 0 is returned, which ready() reports.
    for (const char* version : kVersionLines) {
        const GLuint v = compileShader(GL_VERTEX_SHADER, version, vertex);
        const GLuint f = compileShader(GL_FRAGMENT_SHADER, version, fragment);
        if (v == 0 || f == 0) {
            // glDeleteShader ignores the name 0, so both are deleted even when only one of them
            // failed to compile.
            glDeleteShader(v);
            glDeleteShader(f);
            continue;
        }
        const GLuint program = glCreateProgram();
        glAttachShader(program, v);
        glAttachShader(program, f);
        // The bindings must come before glLinkProgram to take effect. They make attribute i the
        // i-th name, which matches the indices 0..2 that every draw passes to
        // glVertexAttribPointer.
        for (size_t i = 0; i < attributes.size(); ++i)
            glBindAttribLocation(program, static_cast<GLuint>(i), attributes[i]);
        glLinkProgram(program);
        // After the link, deleting the shaders only flags them; they are freed once the program is
        // deleted.
        glDeleteShader(v);
        glDeleteShader(f);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked == GL_TRUE) {
            Program linkedProgram{program, {}};
            for (const char* uniform : uniforms)
                linkedProgram.locations.push_back(glGetUniformLocation(program, uniform));
            return linkedProgram;
        }
        glDeleteProgram(program);
    }
    return {};
}

struct GpuMesh {
    // Each vertex holds six floats (x, y, z, nx, ny, nz), a 24-byte stride read by drawMesh.
    GLuint fill = 0;     // position, normal per vertex (interleaved)
    GLuint indices = 0;  // 16-bit triangles, or none: `fill` then holds them unrolled
    GLsizei count = 0;   // indices, or unrolled vertices
    GLuint outline = 0;  // OutlineVertex per corner, a quad per edge
    // These stay on the CPU so that drawMesh can pick the silhouette edges anew for each
    // modelview.
    std::vector<OutlineEdge> outlineEdges;
    bool hasNormals = false;
    bool hasColors = false;
    // Four floats per vertex, tightly packed, in the same vertex order as `fill`.
    GLuint colors = 0;  // per vertex (or per unrolled vertex)
};

// Nine floats make 36 bytes; drawFlat reads the position at byte 0, the texture coordinate at 12
// and the colour at 20.
struct FlatVertex {
    float x, y, z;
    float s, t;
    float r, g, b, a;
};

class Gles2Renderer final : public Renderer {
public:
    // All three programs must have linked; makeGles2Renderer discards the renderer otherwise.
    bool ready() const { return mesh.name != 0 && outline.name != 0 && flat.name != 0; }

    Gles2Renderer() {
        mesh = linkProgram(
            kMeshVertex, kMeshFragment, {"aPosition", "aNormal", "aColor"},
            {"uModelview", "uProjection", "uNormalMatrix", "uLightDirection", "uAmbient", "uPaint", "uImage"});
        outline = linkProgram(kOutlineVertex, kOutlineFragment, {"aFrom", "aTo", "aCorner"},
                              {"uModelviewProjection", "uHalfViewport", "uHalfWidth"});
        flat = linkProgram(kFlatVertex, kFlatFragment, {"aPosition", "aTexCoord", "aColor"}, {"uMatrix", "uImage"});
        glGenBuffers(1, &streamBuffer);
        glGenBuffers(1, &outlineOrder);
        // Default state: depth test with LEQUAL and depth writes on, no blending, no culling.
        // drawMesh switches these for its own passes.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        // The paint projector is fixed, so it is computed once and later sent as uPaint.
        paint = paintProjector();
        // Sampled where nothing is painted or textured, so the shaders need no branch.
        const uint8_t opaqueWhite[2] = {255, 255};
        // Both bytes are 255, so .r and .a both sample as 1. This makes the paint factor and the
        // sprite alpha 1 when no image is bound.
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        // Alignment 1 lets rows whose byte length is not a multiple of 4 upload without padding,
        // such as this 2-byte texel.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, 1, 1, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, opaqueWhite);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    ~Gles2Renderer() override {
        // glDeleteBuffers skips the name 0, so a mesh with no index or colour buffer is handled by
        // the same call.
        for (const GpuMesh& m : meshes) {
            const GLuint buffers[4] = {m.fill, m.indices, m.outline, m.colors};
            glDeleteBuffers(4, buffers);
        }
        glDeleteBuffers(1, &streamBuffer);
        glDeleteBuffers(1, &glyphBuffer);
        glDeleteBuffers(1, &outlineOrder);
        glDeleteTextures(1, &white);
        if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
        glDeleteProgram(mesh.name);
        glDeleteProgram(outline.name);
        glDeleteProgram(flat.name);
    }

    void beginFrame(int drawableWidth, int drawableHeight, const ColorRGBA& sky) override {
        // The picture rectangle comes from the drawable size and is reused for the outline's pixel
        // widths.
        picture = pictureIn(drawableWidth, drawableHeight);
        clearPicture(picture, drawableWidth, drawableHeight, sky);
        // The stack is reset to one identity matrix, so pushes left unmatched in the previous
        // frame do not carry over.
        stack.assign(1, Mat4{});
    }

    void setPerspective(double fovyDegrees, double aspect, double zNear, double zFar) override {
        projection = perspective(fovyDegrees, aspect, zNear, zFar);
        // Choosing a projection also resets the current modelview to identity.
        stack.back() = Mat4{};
    }

    void setOverlay() override {
        // With an identity projection and modelview, positions are taken directly as clip
        // coordinates from -1 to 1, as drawBands uses.
        projection = Mat4{};
        stack.back() = Mat4{};
    }

    void lookAt(const Vec3& eye, const Vec3& target) override {
        // The up vector is always +y.
        stack.back() = ::lookAt(eye, target, {0.0f, 1.0f, 0.0f});
    }
    void pushMatrix() override { stack.push_back(stack.back()); }
    void popMatrix() override {
        // The last matrix is never popped, so stack.back() always has an element.
        if (stack.size() > 1) stack.pop_back();
    }
    // Right-multiplying applies the new transform to vertices before the ones already on the
    // stack.
    void translate(const Vec3& offset) override { stack.back() = stack.back() * translation(offset); }
    void scale(const Vec3& factors) override { stack.back() = stack.back() * scaling(factors); }
    void rotate(float degrees, const Vec3& axis) override { stack.back() = stack.back() * rotation(degrees, axis); }
    void modelview(float columnMajor[16]) const override {
        std::copy(stack.back().m, stack.back().m + 16, columnMajor);
    }

    void setLight(const Vec3& direction, const Vec3& ambient) override {
        // The direction is stored without transforming it, so the shader compares it, as given,
        // with eye-space normals. It is scaled to unit length; a zero vector is kept as zero.
        const float length =
            std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        lightDirection = length > 0.0f ? (1.0f / length) * direction : direction;
        lightAmbient = ambient;
    }

    TextureHandle createAlphaTexture(int size, const float* alpha) override {
        // The input is size*size floats. Each is clamped to 0..1 and rounded, so 0.5 gives
        // lround(127.5) = 128.
        std::vector<uint8_t> bytes(static_cast<size_t>(size) * size);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(std::lround(std::clamp(alpha[i], 0.0f, 1.0f) * 255.0f));
        return createTexture(GL_ALPHA, size, bytes.data());
    }

    TextureHandle createLuminanceTexture(int size, const uint8_t* luminance) override {
        return createTexture(GL_LUMINANCE, size, luminance);
    }

    // While an image is set, drawMesh samples it as projected paint. endPaint returns to the white
    // texel.
    void beginPaint(TextureHandle image) override { paintImage = image; }
    void endPaint() override { paintImage = 0; }

    MeshHandle createMesh(const MeshGeometry& geometry) override;
    void drawMesh(MeshHandle handle, const ColorRGBA& color) override;
    void drawBillboards(const BillboardBatch& batch, TextureHandle sprite) override;
    void drawBands(double edge) override;
    bool createGlyphs(const char* faceName, int32_t height, GlyphMetricsFloat* metrics) override;

    void beginText() override {
        // Glyphs then draw over everything, and leave no depth, until endText restores both
        // settings.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }

    void drawGlyph(int index, const ColorRGBA& color) override;

    void endText() override {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
    }

private:
    // The handle is the GL texture name. The texture is square, mipmapped and repeating, and under
    // ES 2.0 mipmaps and GL_REPEAT need a power-of-two size. The name is recorded so the
    // destructor deletes it.
    TextureHandle createTexture(GLenum format, int size, const uint8_t* texels) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), size, size, 0, format, GL_UNSIGNED_BYTE, texels);
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        textures.push_back(name);
        return name;
    }

    void useFlat(const Mat4& matrix, TextureHandle texture) {
        glUseProgram(flat.name);
        glUniformMatrix4fv(flat.location(flatMatrix), 1, GL_FALSE, matrix.m);
        glUniform1i(flat.location(flatImage), 0);
        glActiveTexture(GL_TEXTURE0);
        // A texture of 0 binds the white texel, so the shader's alpha factor is 1.
        glBindTexture(GL_TEXTURE_2D, texture != 0 ? texture : white);
    }

    // Every call re-uploads into the one shared stream buffer. An empty list returns before any GL
    // call.
    void drawFlat(const std::vector<FlatVertex>& vertices) {
        if (vertices.empty()) return;
        glBindBuffer(GL_ARRAY_BUFFER, streamBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(FlatVertex)), vertices.data(),
                     GL_STREAM_DRAW);
        const auto stride = static_cast<GLsizei>(sizeof(FlatVertex));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(5 * sizeof(float)));
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
        disableArrays(3);
    }

    // Only attributes 0 to count-1 are disabled. Both buffer bindings are then cleared, so later
    // code starts with no array or element buffer bound.
    static void disableArrays(GLuint count) {
        for (GLuint i = 0; i < count; ++i) glDisableVertexAttribArray(i);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    Program mesh, outline, flat;
    // The picture is 800 by 600 until the first beginFrame.
    PictureRect picture = pictureIn(800, 600);
    Mat4 projection;
    // The stack always holds at least one matrix; its top is the current modelview.
    std::vector<Mat4> stack = std::vector<Mat4>(1);
    Mat4 paint;
    Vec3 lightDirection{0.0f, 0.0f, 1.0f};
    Vec3 lightAmbient;
    TextureHandle paintImage = 0;
    GLuint white = 0;  // one texel, luminance and alpha 1
    // A mesh's handle is its index plus 1, so the handle 0 names no mesh.
    std::vector<GpuMesh> meshes;
    std::vector<GLuint> textures;
    GLuint streamBuffer = 0;
    // This is reused across billboard and band draws to keep its capacity.
    std::vector<FlatVertex> scratch;
    // 16-bit corner numbers (all WebGL 1 has without an extension) reach this many quads.
    static constexpr uint32_t kQuadsPerOutlineDraw = 65536 / kOutlineQuadCorners;
    GLuint outlineOrder = 0;  // the corners of the quads drawn, made each frame
    // These are filled by selectSilhouetteEdges for each drawMesh. The batching loop takes them in
    // the order given.
    std::vector<uint32_t> shownEdges;
    std::vector<uint16_t> shownCorners;

    GLuint glyphBuffer = 0;  // FlatVertex triangles of every glyph
    struct GlyphRange {
        // first is the glyph's first vertex in glyphBuffer and count its vertex count; a count of
        // 0 marks a glyph with no triangles.
        GLint first = 0;
        GLsizei count = 0;
    };
    std::vector<GlyphRange> glyphRanges;
};

MeshHandle Gles2Renderer::createMesh(const MeshGeometry& geometry) {
    GpuMesh gpu;
    gpu.hasNormals = geometry.normals != nullptr;
    gpu.hasColors = geometry.vertexColors != nullptr;
    // 16-bit indices where the positions allow (WebGL 1 has no 32-bit ones without an
    // extension); else the triangles unrolled.
    const bool indexed = geometry.positionCount <= 65536;
    std::vector<float> vertices;
    std::vector<float> colors;
    // A mesh without normals gets +z for every vertex, which the lighting then uses as given.
    const auto addVertex = [&](size_t i) {
        const Vec3 p = geometry.positions[i];
        const Vec3 n = gpu.hasNormals ? geometry.normals[i] : Vec3{0.0f, 0.0f, 1.0f};
        vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
        if (gpu.hasColors) {
            const ColorRGBA c = geometry.vertexColors[i];
            colors.insert(colors.end(), {c.r, c.g, c.b, c.a});
        }
    };
    if (indexed) {
        for (size_t i = 0; i < geometry.positionCount; ++i) addVertex(i);
        // The indices are narrowed to 16 bits; this relies on each index being below
        // positionCount.
        std::vector<uint16_t> indices(geometry.indices, geometry.indices + geometry.indexCount);
        glGenBuffers(1, &gpu.indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(),
                     GL_STATIC_DRAW);
        gpu.count = static_cast<GLsizei>(indices.size());
    } else {
        // Unrolled, each index becomes a full vertex, so count is indexCount vertices. gpu.indices
        // stays 0, which drawMesh tests to choose glDrawArrays.
        for (size_t k = 0; k < geometry.indexCount; ++k) addVertex(geometry.indices[k]);
        gpu.count = static_cast<GLsizei>(geometry.indexCount);
    }
    glGenBuffers(1, &gpu.fill);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.fill);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    if (gpu.hasColors) {
        glGenBuffers(1, &gpu.colors);
        glBindBuffer(GL_ARRAY_BUFFER, gpu.colors);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(colors.size() * sizeof(float)), colors.data(),
                     GL_STATIC_DRAW);
    }

    // The outline quads are built once. Their corners go to a static buffer, and their edges are
    // kept for choosing which ones to draw.
    OutlineQuads quads = buildOutlineQuads(geometry);
    glGenBuffers(1, &gpu.outline);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.outline);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads.corners.size() * sizeof(OutlineVertex)),
                 quads.corners.data(), GL_STATIC_DRAW);
    gpu.outlineEdges = std::move(quads.edges);
    // With a count of 0, no attribute is touched; only the array and element buffer bindings are
    // cleared.
    disableArrays(0);
    meshes.push_back(gpu);
    // The handle is the new size, so the first mesh gets 1.
    return static_cast<MeshHandle>(meshes.size());
}

void Gles2Renderer::drawMesh(MeshHandle handle, const ColorRGBA& color) {
    // Handles 0 and any beyond the meshes made are ignored.
    if (handle == 0 || handle > meshes.size()) return;
    const GpuMesh& gpu = meshes[handle - 1];
    const Mat4& modelviewMatrix = stack.back();
    float normals[9];
    // The inverse transpose of the modelview's 3x3 keeps normals perpendicular under non-uniform
    // scale.
    normalMatrix(modelviewMatrix, normals);

    // Filled pass: lit, painted, back faces culled.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    glUseProgram(mesh.name);
    glUniformMatrix4fv(mesh.location(meshModelview), 1, GL_FALSE, modelviewMatrix.m);
    glUniformMatrix4fv(mesh.location(meshProjection), 1, GL_FALSE, projection.m);
    glUniformMatrix3fv(mesh.location(meshNormalMatrix), 1, GL_FALSE, normals);
    glUniform3f(mesh.location(meshLight), lightDirection.x, lightDirection.y, lightDirection.z);
    glUniform3f(mesh.location(meshAmbient), lightAmbient.x, lightAmbient.y, lightAmbient.z);
    glUniformMatrix4fv(mesh.location(meshPaint), 1, GL_FALSE, paint.m);
    glUniform1i(mesh.location(meshImage), 0);
    glActiveTexture(GL_TEXTURE0);
    // Without a paint image, the white texel makes the paint factor 1.
    glBindTexture(GL_TEXTURE_2D, paintImage != 0 ? paintImage : white);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.fill);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<const void*>(0));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    if (gpu.hasColors) {
        glBindBuffer(GL_ARRAY_BUFFER, gpu.colors);
        glEnableVertexAttribArray(2);
        // The colour buffer is tightly packed, so a stride of 0 means 16 bytes per vertex.
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    } else {
        // With the array disabled, the constant value set on attribute 2 feeds every vertex,
        // giving the mesh one uniform colour.
        glDisableVertexAttribArray(2);
        glVertexAttrib4f(2, color.r, color.g, color.b, color.a);
    }
    if (gpu.indices != 0) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indices);
        glDrawElements(GL_TRIANGLES, gpu.count, GL_UNSIGNED_SHORT, nullptr);
    } else {
        glDrawArrays(GL_TRIANGLES, 0, gpu.count);
    }
    disableArrays(3);

    // Outline pass: black quads along the silhouette's edges, just behind the surface.
    FacingTransform facing;
    // The transposed normal matrix is combined with the modelview for selectSilhouetteEdges, which
    // keeps only the edges that can show.
    facingTransform(modelviewMatrix, normals, facing.matrix, facing.offset);
    selectSilhouetteEdges(gpu.outlineEdges, facing, shownEdges);
    // With no edge to show, the outline pass and its state changes are skipped.
    if (shownEdges.empty()) return;
    // At a pixel scale of 1 this gives 3.0: full black within 2 pixels of the centre line and
    // fading over the third.
    const float halfWidth = 2.5f * pixelScale(picture) + 0.5f;
    // Culling is off because the quads may wind either way. Polygon offset pushes them slightly
    // deeper, so where they overlap the filled surface, the surface stays in front.
    glDisable(GL_CULL_FACE);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    glUseProgram(outline.name);
    // The product is formed on the CPU, and the shader needs only clip positions of the two ends.
    const Mat4 modelviewProjection = projection * modelviewMatrix;
    glUniformMatrix4fv(outline.location(outlineModelviewProjection), 1, GL_FALSE, modelviewProjection.m);
    // Half the viewport in pixels converts between normalised device coordinates and pixels in the
    // shader.
    glUniform2f(outline.location(outlineHalfViewport), picture.width * 0.5f, picture.height * 0.5f);
    glUniform1f(outline.location(outlineHalfWidth), halfWidth);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.outline);
    // outlineOrder is bound as the element buffer and refilled for each batch.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, outlineOrder);
    const auto stride = static_cast<GLsizei>(sizeof(OutlineVertex));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    // The shown edges a batch at a time, each batch's corners numbered from its first quad.
    for (size_t next = 0; next < shownEdges.size();) {
        // The edge number is rounded down to a multiple of kQuadsPerOutlineDraw. Every later edge
        // inside that window shares the batch.
        const uint32_t batchStart = shownEdges[next] / kQuadsPerOutlineDraw * kQuadsPerOutlineDraw;
        shownCorners.clear();
        for (; next < shownEdges.size() && shownEdges[next] - batchStart < kQuadsPerOutlineDraw; ++next)
            for (const uint16_t corner : kOutlineQuadOrder)
                shownCorners.push_back(
                    static_cast<uint16_t>((shownEdges[next] - batchStart) * kOutlineQuadCorners + corner));
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(shownCorners.size() * sizeof(uint16_t)),
                     shownCorners.data(), GL_STREAM_DRAW);
        // The attribute pointers start at the batch's first corner, so corner 0 of the index list
        // is that quad's first corner.
        const size_t base = size_t{batchStart} * kOutlineQuadCorners * sizeof(OutlineVertex);
        const auto at = [base](size_t offset) { return reinterpret_cast<const void*>(base + offset); };
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(OutlineVertex, from)));
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(OutlineVertex, to)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(OutlineVertex, corner)));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(shownCorners.size()), GL_UNSIGNED_SHORT, nullptr);
    }
    // These calls return the culling, depth and blending state to that of the filled pass.
    disableArrays(3);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_BLEND);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
}

// The positions are already in eye space, so only the projection applies. Each quad lies in the
// eye's xy plane and so always faces the camera.
void Gles2Renderer::drawBillboards(const BillboardBatch& batch, TextureHandle sprite) {
    const float hw = batch.halfSize.x;
    const float hh = batch.halfSize.y;
    const auto* eyeBytes = reinterpret_cast<const unsigned char*>(batch.firstEyePosition);
    const auto* colorBytes = reinterpret_cast<const unsigned char*>(batch.firstColor);
    scratch.clear();
    for (size_t i = 0; i < batch.count; ++i) {
        // Position and colour are read from records that are `stride` bytes apart, each starting
        // from its own first field.
        const Vec3 e = *reinterpret_cast<const Vec3*>(eyeBytes + i * batch.stride);
        const ColorRGBA c = *reinterpret_cast<const ColorRGBA*>(colorBytes + i * batch.stride);
        const FlatVertex corners[4] = {
            {e.x - hw, e.y - hh, e.z, 0.0f, 1.0f, c.r, c.g, c.b, c.a},
            {e.x + hw, e.y - hh, e.z, 1.0f, 1.0f, c.r, c.g, c.b, c.a},
            {e.x + hw, e.y + hh, e.z, 1.0f, 0.0f, c.r, c.g, c.b, c.a},
            {e.x - hw, e.y + hh, e.z, 0.0f, 0.0f, c.r, c.g, c.b, c.a},
        };
        // Two triangles per quad, corners 0-1-2 and 0-2-3, with t = 1 at the bottom corners.
        for (int k : {0, 1, 2, 0, 2, 3}) scratch.push_back(corners[k]);
    }
    // Blending is additive and depth writes are off, so particles brighten each other without
    // hiding one another. The depth test still lets solid geometry hide them.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    useFlat(projection, sprite);
    drawFlat(scratch);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}

// Two black quads are drawn in clip space, from the bottom to -edge and from edge to the top. For
// example, edge 0.8 covers 10% of the height at each end. Blending is off, so the zero alpha in
// the vertices has no effect. setOverlay leaves the projection and the modelview at identity
// afterwards.
void Gles2Renderer::drawBands(double edge) {
    setOverlay();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    const auto x = static_cast<float>(edge);
    const auto corner = [](float px, float py) { return FlatVertex{px, py, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}; };
    // The two quads keep their winding, so culling drops them once edge passes 1.
    const FlatVertex quads[8] = {corner(-1, -1), corner(1, -1), corner(1, -x), corner(-1, -x),
                                 corner(-1, x),  corner(1, x),  corner(1, 1),  corner(-1, 1)};
    scratch.clear();
    for (int q = 0; q < 2; ++q)
        for (int k : {0, 1, 2, 0, 2, 3}) scratch.push_back(quads[q * 4 + k]);
    useFlat(Mat4{}, 0);
    drawFlat(scratch);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

bool Gles2Renderer::createGlyphs(const char* faceName, int32_t height, GlyphMetricsFloat* metrics) {
    std::vector<OutlineGlyphShape> shapes(outlineGlyphCount);
    // The buffer is rebuilt whether or not the face was found; the return value only passes on
    // tessellateOutlineGlyphs' result.
    const bool found = tessellateOutlineGlyphs(faceName, height, shapes.data(), metrics);
    std::vector<FlatVertex> vertices;
    glyphRanges.assign(outlineGlyphCount, {});
    for (int i = 0; i < outlineGlyphCount; ++i) {
        const OutlineGlyphShape& shape = shapes[static_cast<size_t>(i)];
        glyphRanges[static_cast<size_t>(i)].first = static_cast<GLint>(vertices.size());
        for (const uint32_t v : glyphTriangleOrder(shape)) {
            // xyz holds three doubles per vertex, narrowed to floats here.
            const double* p = &shape.xyz[size_t{v} * 3];
            vertices.push_back(
                {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), 0, 0, 0, 0, 0, 0});
        }
        glyphRanges[static_cast<size_t>(i)].count =
            static_cast<GLsizei>(vertices.size()) - glyphRanges[static_cast<size_t>(i)].first;
    }
    // The previous glyph buffer is replaced; on the first call its name is 0 and the delete does
    // nothing.
    glDeleteBuffers(1, &glyphBuffer);
    glGenBuffers(1, &glyphBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, glyphBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(FlatVertex)), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return found;
}

void Gles2Renderer::drawGlyph(int index, const ColorRGBA& color) {
    // Indices out of range and glyphs without triangles draw nothing.
    if (index < 0 || static_cast<size_t>(index) >= glyphRanges.size() ||
        glyphRanges[static_cast<size_t>(index)].count == 0)
        return;
    // Texture 0 binds the white texel, so the glyph's colour alpha comes through unchanged.
    useFlat(projection * stack.back(), 0);
    glBindBuffer(GL_ARRAY_BUFFER, glyphBuffer);
    const auto stride = static_cast<GLsizei>(sizeof(FlatVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glDisableVertexAttribArray(1);
    // Texture coordinate and colour are constant attribute values, so the shared buffer supplies
    // only positions.
    glVertexAttrib2f(1, 0.0f, 0.0f);
    glDisableVertexAttribArray(2);
    glVertexAttrib4f(2, color.r, color.g, color.b, color.a);
    glDrawArrays(GL_TRIANGLES, glyphRanges[static_cast<size_t>(index)].first,
                 glyphRanges[static_cast<size_t>(index)].count);
    // Only attribute 0 was enabled, so only it needs disabling.
    disableArrays(1);
}

}  // namespace

std::unique_ptr<Renderer> makeGles2Renderer() {
    // Returns null if the ES 2.0 entry points fail to load or any program fails to link. In the
    // second case, the destructor frees what the constructor created.
    if (!loadGles2Api()) return nullptr;
    auto renderer = std::make_unique<Gles2Renderer>();
    if (!renderer->ready()) return nullptr;
    return renderer;
}
