// The show's one seam to the GPU. The frame code says what to draw (camera, lights,
// meshes with colour and outline, particle batches, the projected paint, bands, caption
// glyphs); a backend says how:
// - fixed: OpenGL's fixed-function pipeline (display lists, the light model, generated
//   texture coordinates, smoothed wide lines for the outline), the show's original code;
// - gles2: OpenGL ES 2.0 / WebGL 1 through GLSL ES 1.00 shaders and our own matrices,
//   the outline as screen-space quads. Runs in any context that has the ES 2.0 entry
//   points (an ES 2 context, or desktop GL 2.0 and later).
//
// Main thread only, with the context current from makeRenderer to the destructor, which
// frees everything the renderer made. Handles stay valid until the renderer goes.
// Units: angles in degrees; overlay coordinates are normalised device coordinates
// (y up); the picture is 4:3, and everything the show sizes in pixels (line widths) is
// given for a 600-pixel-high picture and scaled with the picture's height.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Platform/FontOutlines.h"
#include "Platform/GLContextNeeds.h"
#include "Render/picture.h"
#include "Shared/Types.h"

enum class RendererKind : uint8_t { fixed, gles2 };
// "fixed" or "gles2"; false for any other name.
bool parseRendererKind(const char* name, RendererKind& kind);

// The context a kind draws in, for the window to ask for before it is made
// (GLWindow::setContextNeeds): fixed, desktop OpenGL 1.1 with its fixed-function calls;
// gles2, the calls of OpenGL ES 2.0.
GLContextNeeds rendererContextNeeds(RendererKind kind);

using MeshHandle = uint32_t;     // 0: none
using TextureHandle = uint32_t;  // 0: none

// A triangle mesh as the caller keeps it; the renderer reads it during createMesh only
// (fixed: also at every draw, so the lists must outlive the handle and never change).
// normals and vertexColors are null when absent; indices name positions below
// positionCount (an out-of-range list is given as indexCount 0).
struct MeshGeometry {
    const Vec3* positions = nullptr;
    const Vec3* normals = nullptr;
    const ColorRGBA* vertexColors = nullptr;
    const uint32_t* indices = nullptr;
    size_t positionCount = 0;
    size_t indexCount = 0;  // three per triangle, counter-clockwise front faces
};

// Screen-parallel quads (particles) already in eye space, drawn in list order: the
// caller sorts them back to front. Positions and colours are read with a byte stride.
struct BillboardBatch {
    const Vec3* firstEyePosition = nullptr;
    const ColorRGBA* firstColor = nullptr;
    size_t stride = 0;  // bytes from one billboard's fields to the next's
    size_t count = 0;
    Vec2 halfSize;  // eye units
};

// An offscreen picture a renderer draws into (a capture at any size): 8-bit colour and a
// depth buffer. Made by Renderer::createTarget, used and freed with its renderer's context.
class OffscreenTarget {
public:
    virtual ~OffscreenTarget() = default;
    // Draws and reads from here from now on, the viewport on the whole target.
    virtual void bind() = 0;
    // Reads (FrameReadback::queue) from here from now on; drawing stays where it was.
    virtual void bindForReading() = 0;
    // Back to the window's own buffers for drawing and reading.
    virtual void unbind() = 0;
};

// Frames read back in the order they were drawn, 8-bit RGBA or BGRA (whichever the
// context reads without converting), bottom row first (GL's order), width × height × 4
// bytes each. A frame goes through three states: queued (its read started), mapped
// (its bytes readable in place, by any thread, until it is unmapped) and free again.
// Made by Renderer::createReadback; destroying it makes every mapped frame unreadable.
class FrameReadback {
public:
    virtual ~FrameReadback() = default;
    // Starts reading the current read buffer (the back buffer or a bound target) into
    // a free slot. Precondition: freeSlots() > 0.
    virtual void queue() = 0;
    virtual int freeSlots() const = 0;
    virtual int queued() const = 0;
    virtual int mapped() const = 0;
    // The oldest queued frame's bytes, readable until its unmapOldest() (all zero when the
    // driver cannot map it). Precondition: queued() > 0.
    virtual const uint8_t* mapOldest() = 0;
    // The oldest mapped frame's slot is free again; its bytes are gone. Precondition: mapped() > 0.
    virtual void unmapOldest() = 0;
    // The order the bytes come in; known from the first queue() on.
    virtual PixelOrder order() const = 0;
};

class Renderer {
public:
    virtual ~Renderer() = default;

    // Offscreen pictures and reading frames back, for captures. Every backend draws in a
    // desktop OpenGL context there, so these are one code for all; the web page, which
    // captures nothing, has none of them.
    // A target of width × height; null when the context has no framebuffer objects or
    // refuses the size. `depthBits` is 16, 24 or 32, to match the window's own depth buffer.
    std::unique_ptr<OffscreenTarget> createTarget(int width, int height, int depthBits);
    // `slots` frames of width × height may be queued or mapped at once.
    std::unique_ptr<FrameReadback> createReadback(int width, int height, int slots);
    // Starts the drawing given so far without waiting for it: a deferred rasteriser (Mesa's
    // software one) otherwise begins a frame only when something reads it or the target changes.
    void flushDrawing();
    // Waits until everything drawn so far is in the colour buffer (a benchmark's per-frame cost).
    void finishDrawing();

    // The frame: the whole drawable cleared black, the 4:3 picture centred in it cleared
    // to `sky`, depth cleared, the viewport on the picture.
    virtual void beginFrame(int drawableWidth, int drawableHeight, const ColorRGBA& sky) = 0;

    // Matrices, as a stack on the current (model-view) matrix.
    virtual void setPerspective(double fovyDegrees, double aspect, double zNear, double zFar) = 0;  // modelview reset
    virtual void setOverlay() = 0;                                 // projection and modelview identity
    virtual void lookAt(const Vec3& eye, const Vec3& target) = 0;  // y up; replaces the modelview
    virtual void pushMatrix() = 0;
    virtual void popMatrix() = 0;
    virtual void translate(const Vec3& offset) = 0;
    virtual void scale(const Vec3& factors) = 0;
    virtual void rotate(float degrees, const Vec3& axis) = 0;
    virtual void modelview(float columnMajor[16]) const = 0;

    // One directional light fixed relative to the camera (direction in eye space),
    // with the show's one material.
    virtual void setLight(const Vec3& direction, const Vec3& ambient) = 0;

    // Textures: a size x size image with a full mipmap chain, trilinear, repeating.
    virtual TextureHandle createAlphaTexture(int size, const float* alpha) = 0;
    virtual TextureHandle createLuminanceTexture(int size, const uint8_t* luminance) = 0;

    // The paint image projected along the object's y axis onto every mesh drawn until
    // endPaint.
    virtual void beginPaint(TextureHandle paint) = 0;
    virtual void endPaint() = 0;

    // Filled, lit triangles in `color` (or the vertex colours), then the black 5-px
    // outline from the back faces' edges.
    virtual MeshHandle createMesh(const MeshGeometry& geometry) = 0;
    virtual void drawMesh(MeshHandle mesh, const ColorRGBA& color) = 0;

    // Additive, depth-tested, no depth writes, textured with `sprite`.
    virtual void drawBillboards(const BillboardBatch& batch, TextureHandle sprite) = 0;

    // Opaque black bands over y >= edge and y <= -edge (edge <= 0 covers the picture).
    virtual void drawBands(double edge) = 0;

    // Caption glyphs of the bold `faceName` (see Platform/FontOutlines.h), character
    // 32 + i at index i; fills metrics[0..95]. False (empty glyphs, zero metrics) when no
    // face can be read. Drawn at the current matrix, unlit, in `color`, over everything
    // (no depth test or writes) between beginText and endText.
    virtual bool createGlyphs(const char* faceName, int32_t height, GlyphMetricsFloat* metrics) = 0;
    virtual void beginText() = 0;
    virtual void drawGlyph(int index, const ColorRGBA& color) = 0;
    virtual void endText() = 0;
};

// Null when this build or the current context has no such backend (no fixed-function
// pipeline on the web, no ES 2.0 entry points).
std::unique_ptr<Renderer> makeRenderer(RendererKind kind);
