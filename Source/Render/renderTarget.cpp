// Offscreen drawing and overlapped readback for captures: a framebuffer object, and a
// ring of pixel-buffer objects, with the entry points loaded where the system lacks them.
#include "Render/renderTarget.h"

// GL_GLEXT_PROTOTYPES makes glext.h declare the post-1.1 functions. The decltype members below
// need these declarations, and so do the direct address loads used off Windows.
#define GL_GLEXT_PROTOTYPES 1
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The entry points beyond OpenGL 1.1. Linux's libGL exports them all; Windows' opengl32
// stops at 1.1, so there they come from the driver through wglGetProcAddress. Null
// members mean the context lacks them.
struct BufferFunctions {
    // Each member's type comes from the declared prototype, so a pointer loaded by name has
    // exactly the signature of the call it stands in for.
    decltype(&glGenFramebuffers) genFramebuffers = nullptr;
    decltype(&glDeleteFramebuffers) deleteFramebuffers = nullptr;
    decltype(&glBindFramebuffer) bindFramebuffer = nullptr;
    decltype(&glCheckFramebufferStatus) checkFramebufferStatus = nullptr;
    decltype(&glGenRenderbuffers) genRenderbuffers = nullptr;
    decltype(&glDeleteRenderbuffers) deleteRenderbuffers = nullptr;
    decltype(&glBindRenderbuffer) bindRenderbuffer = nullptr;
    decltype(&glRenderbufferStorage) renderbufferStorage = nullptr;
    decltype(&glFramebufferRenderbuffer) framebufferRenderbuffer = nullptr;
    decltype(&glGenBuffers) genBuffers = nullptr;
    decltype(&glDeleteBuffers) deleteBuffers = nullptr;
    decltype(&glBindBuffer) bindBuffer = nullptr;
    decltype(&glBufferData) bufferData = nullptr;
    decltype(&glMapBuffer) mapBuffer = nullptr;
    decltype(&glUnmapBuffer) unmapBuffer = nullptr;
    bool framebuffers = false;  // every framebuffer entry point is there
    bool pixelBuffers = false;  // every buffer entry point is there
};

// "4.5 (Compatibility Profile) Mesa ..." → 45; 0 when unreadable.
int contextVersion() {
    // Only a single-digit major, a dot and one minor digit are read. "2.1 ..." gives 2 * 10 + 1 =
    // 21, which passes the pixel-buffer check but not the framebuffer one.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version == nullptr || version[0] < '1' || version[0] > '9' || version[1] != '.' || version[2] < '0' ||
        version[2] > '9')
        return 0;
    return (version[0] - '0') * 10 + (version[2] - '0');
}

#if defined(_WIN32)
// wglGetProcAddress answers for the context current at the time, and a name it lacks leaves the
// member null. The cast goes through void* to convert between unrelated function pointer types.
template <typename Function>
void load(Function& function, const char* name) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}
#define MEADOW_LOAD(member, name) load(functions.member, #name)
#else
// Here the linked library exports every name, so the member is simply the declared function's
// address.
#define MEADOW_LOAD(member, name) (functions.member = &name)
#endif

// Asked of the current context each time: captures make one target and one readback.
BufferFunctions bufferFunctions() {
    // All members start null and both flags false, so a context below 2.1, or one whose version
    // string is unreadable (0), gets neither facility.
    BufferFunctions functions;
    const int version = contextVersion();
    // Framebuffer and renderbuffer objects are core from OpenGL 3.0.
    if (version >= 30) {
        MEADOW_LOAD(genFramebuffers, glGenFramebuffers);
        MEADOW_LOAD(deleteFramebuffers, glDeleteFramebuffers);
        MEADOW_LOAD(bindFramebuffer, glBindFramebuffer);
        MEADOW_LOAD(checkFramebufferStatus, glCheckFramebufferStatus);
        MEADOW_LOAD(genRenderbuffers, glGenRenderbuffers);
        MEADOW_LOAD(deleteRenderbuffers, glDeleteRenderbuffers);
        MEADOW_LOAD(bindRenderbuffer, glBindRenderbuffer);
        MEADOW_LOAD(renderbufferStorage, glRenderbufferStorage);
        MEADOW_LOAD(framebufferRenderbuffer, glFramebufferRenderbuffer);
        // Callers test only this flag, never single members, so it requires every pointer to be
        // present.
        functions.framebuffers = functions.genFramebuffers && functions.deleteFramebuffers &&
            functions.bindFramebuffer && functions.checkFramebufferStatus && functions.genRenderbuffers &&
            functions.deleteRenderbuffers && functions.bindRenderbuffer && functions.renderbufferStorage &&
            functions.framebufferRenderbuffer;
    }
    // Buffer objects with the GL_PIXEL_PACK_BUFFER target are core from OpenGL 2.1.
    if (version >= 21) {
        MEADOW_LOAD(genBuffers, glGenBuffers);
        MEADOW_LOAD(deleteBuffers, glDeleteBuffers);
        MEADOW_LOAD(bindBuffer, glBindBuffer);
        MEADOW_LOAD(bufferData, glBufferData);
        MEADOW_LOAD(mapBuffer, glMapBuffer);
        MEADOW_LOAD(unmapBuffer, glUnmapBuffer);
        functions.pixelBuffers = functions.genBuffers && functions.deleteBuffers && functions.bindBuffer &&
            functions.bufferData && functions.mapBuffer && functions.unmapBuffer;
    }
    return functions;
}

#undef MEADOW_LOAD

// 24 gives GL_DEPTH_COMPONENT24. Any value below 24, including 0, falls to GL_DEPTH_COMPONENT16.
GLenum depthFormat(int depthBits) {
    return depthBits >= 32 ? GL_DEPTH_COMPONENT32 : depthBits >= 24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;
}

// Four bytes per pixel, multiplied in size_t rather than int.
size_t frameBytes(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height) * 4; }

}  // namespace

RenderTarget::~RenderTarget() { release(); }

bool RenderTarget::create(int width, int height, int depthBits) {
    // Releasing first means a second create does not leave the earlier objects behind.
    release();
    const BufferFunctions gl = bufferFunctions();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    // Everything is checked before any object is made, so a false return here has nothing to
    // release. If the size query left `largest` at 0, every size is refused.
    if (!gl.framebuffers || width <= 0 || height <= 0 || width > largest || height > largest) return false;
    gl.genFramebuffers(1, &framebuffer);
    gl.genRenderbuffers(1, &colorBuffer);
    gl.genRenderbuffers(1, &depthBuffer);
    gl.bindRenderbuffer(GL_RENDERBUFFER, colorBuffer);
    gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.bindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
    gl.renderbufferStorage(GL_RENDERBUFFER, depthFormat(depthBits), width, height);
    // The renderbuffer binding goes back to 0 once both storages are set.
    gl.bindRenderbuffer(GL_RENDERBUFFER, 0);
    gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer);
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
    // The status is read while the new framebuffer is still bound.
    const bool complete = gl.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The window's framebuffer is bound again whether or not the check passed.
    gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
    // On failure release() deletes the three names and leaves both sizes at 0.
    if (!complete) {
        release();
        return false;
    }
    // The sizes are recorded only on success; bind() sets the viewport from them.
    targetWidth = width;
    targetHeight = height;
    return true;
}

void RenderTarget::release() {
    // When nothing was made, this returns before asking the context anything. An unused target's
    // destructor therefore makes no GL call.
    if (framebuffer == 0 && colorBuffer == 0 && depthBuffer == 0) return;
    const BufferFunctions gl = bufferFunctions();
    // Without the entry points the names are only forgotten.
    if (gl.framebuffers) {
        gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.deleteFramebuffers(1, &framebuffer);
        gl.deleteRenderbuffers(1, &colorBuffer);
        gl.deleteRenderbuffers(1, &depthBuffer);
    }
    // Zeroed names make a second release() return at once.
    framebuffer = colorBuffer = depthBuffer = 0;
    targetWidth = targetHeight = 0;
}

void RenderTarget::bind() {
    assert(framebuffer != 0);
    bufferFunctions().bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The viewport is set to the whole target. unbind() does not restore the window's viewport.
    glViewport(0, 0, targetWidth, targetHeight);
}

void RenderTarget::bindForReading() {
    assert(framebuffer != 0);
    // Only the read binding changes, so drawing goes on wherever it was; later glReadPixels calls
    // read from this target.
    bufferFunctions().bindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
}

void RenderTarget::unbind() {
    // Does nothing for a target that was never created.
    if (framebuffer != 0) bufferFunctions().bindFramebuffer(GL_FRAMEBUFFER, 0);
}

// glFinish waits until every issued command has completed, while glFlush below only submits them.
void Renderer::finishDrawing() { glFinish(); }

void Renderer::flushDrawing() { glFlush(); }

std::unique_ptr<OffscreenTarget> Renderer::createTarget(int width, int height, int depthBits) {
    auto target = std::make_unique<RenderTarget>();
    // On failure the target's destructor runs release(), which returns early, and null is handed
    // back.
    if (!target->create(width, height, depthBits)) return nullptr;
    return target;
}

std::unique_ptr<FrameReadback> Renderer::createReadback(int width, int height, int slots) {
    auto readback = std::make_unique<PixelBufferReadback>();
    // This never fails: without pixel buffers, create() falls back to the immediate ring.
    readback->create(width, height, slots);
    return readback;
}

PixelBufferReadback::~PixelBufferReadback() { release(); }

int PixelBufferReadback::slotCount() const {
    // After create exactly one of the two rings is filled; after release both are empty and the
    // count is 0.
    return static_cast<int>(usesPixelBuffers() ? pixelBuffers.size() : immediate.size());
}

void PixelBufferReadback::create(int width, int height, int slots) {
    assert(width > 0 && height > 0 && slots > 0);
    release();
    frameWidth = width;
    frameHeight = height;
    const BufferFunctions gl = bufferFunctions();
    if (gl.pixelBuffers) {
        // One buffer per slot, each reserved for one frame with no initial data. GL_STREAM_READ
        // marks it as filled by GL and read once by the program.
        pixelBuffers.assign(static_cast<size_t>(slots), 0);
        gl.genBuffers(slots, pixelBuffers.data());
        for (const GLuint buffer : pixelBuffers) {
            gl.bindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
            gl.bufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(frameBytes(width, height)), nullptr,
                          GL_STREAM_READ);
        }
        gl.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    } else {
        // Each slot holds one zeroed frame of memory.
        immediate.assign(static_cast<size_t>(slots), std::vector<uint8_t>(frameBytes(width, height)));
    }
    // Flags exist in both modes, but only mapOldest in pixel-buffer mode sets them.
    slotMapped.assign(static_cast<size_t>(slots), false);
}

void PixelBufferReadback::release() {
    if (!pixelBuffers.empty()) {
        const BufferFunctions gl = bufferFunctions();
        if (gl.pixelBuffers) {
            // Deleting a mapped buffer unmaps it.
            gl.deleteBuffers(static_cast<GLsizei>(pixelBuffers.size()), pixelBuffers.data());
        }
    }
    pixelBuffers.clear();
    immediate.clear();
    slotMapped.clear();
    blank.clear();
    // The ring is empty again, and the pixel order is asked afresh at the next queue().
    oldestMapped = mappedCount = queuedCount = 0;
    orderKnown = false;
}

void PixelBufferReadback::queue() {
    assert(freeSlots() > 0);
    // New reads go after the mapped and queued slots. With 3 slots, oldestMapped 2, one mapped and
    // none queued, this gives (2 + 1 + 0) % 3 = 0, wrapping round to the front.
    const int slot = (oldestMapped + mappedCount + queuedCount) % slotCount();
    if (!orderKnown) {
        // Reading in the buffer's own order spares the driver a swizzle of every pixel
        // (Mesa's software renderer keeps RGBA); anything else is asked for as BGRA.
        GLint format = 0, type = 0;
        glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
        glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
        // The unknown enum raises an error; reading it here keeps it from surfacing at some
        // unrelated later check. A format of 0 leads to BGRA.
        if (format == 0) glGetError();  // a context before OpenGL 1.5 (ES 2 reads) does not know the query
        pixelOrder = format == GL_RGBA && type == GL_UNSIGNED_BYTE ? PixelOrder::rgba : PixelOrder::bgra;
        orderKnown = true;
    }
    const GLenum format = pixelOrder == PixelOrder::rgba ? GL_RGBA : GL_BGRA;
    // Rows of 4-byte pixels are always 4-aligned, so setting the alignment to 4 packs rows without
    // gaps whatever alignment was set before.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (usesPixelBuffers()) {
        const BufferFunctions gl = bufferFunctions();
        gl.bindBuffer(GL_PIXEL_PACK_BUFFER, pixelBuffers[static_cast<size_t>(slot)]);
        // With a pack buffer bound, the last argument is an offset into it, and the call may
        // return before the pixels have arrived.
        glReadPixels(0, 0, frameWidth, frameHeight, format, GL_UNSIGNED_BYTE, nullptr);
        // Unbinding keeps later client-memory reads from being taken as buffer offsets.
        gl.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    } else {
        // Without pixel buffers the read is complete when the call returns.
        glReadPixels(0, 0, frameWidth, frameHeight, format, GL_UNSIGNED_BYTE,
                     immediate[static_cast<size_t>(slot)].data());
    }
    ++queuedCount;
}

const uint8_t* PixelBufferReadback::mapOldest() {
    assert(queuedCount > 0);
    // The oldest queued slot comes right after the mapped ones. With 3 slots, oldestMapped 1 and
    // one mapped, it is slot 2.
    const int slot = (oldestMapped + mappedCount) % slotCount();
    --queuedCount;
    ++mappedCount;
    // The immediate ring already holds the pixels from queue().
    if (!usesPixelBuffers()) return immediate[static_cast<size_t>(slot)].data();
    const BufferFunctions gl = bufferFunctions();
    gl.bindBuffer(GL_PIXEL_PACK_BUFFER, pixelBuffers[static_cast<size_t>(slot)]);
    // Mapping waits for that buffer's read to finish. The pointer stays valid until unmapOldest()
    // unmaps this slot.
    const void* bytes = gl.mapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    // Unbinding the target does not unmap the buffer.
    gl.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // unmapOldest() unmaps only slots that were really mapped.
    slotMapped[static_cast<size_t>(slot)] = bytes != nullptr;
    if (bytes != nullptr) return static_cast<const uint8_t*>(bytes);
    // A failed map hands out one zeroed full-size frame, so the caller's loop needs no special
    // case.
    blank.assign(frameBytes(frameWidth, frameHeight), 0);
    return blank.data();
}

void PixelBufferReadback::unmapOldest() {
    assert(mappedCount > 0);
    // Frames are unmapped in the order mapOldest() handed them out, oldest first.
    const auto slot = static_cast<size_t>(oldestMapped);
    if (usesPixelBuffers() && slotMapped[slot]) {
        const BufferFunctions gl = bufferFunctions();
        gl.bindBuffer(GL_PIXEL_PACK_BUFFER, pixelBuffers[slot]);
        gl.unmapBuffer(GL_PIXEL_PACK_BUFFER);
        gl.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        slotMapped[slot] = false;
    }
    // Advancing the oldest mapped slot frees it for queue().
    oldestMapped = (oldestMapped + 1) % slotCount();
    --mappedCount;
}
