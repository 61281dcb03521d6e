// Where a capture draws and how its frames come back: an offscreen framebuffer of any
// size, and a ring of pixel-buffer objects so that reading frame k back overlaps with
// drawing frame k + 1. Main thread only, with the show's context current from create
// to release (or the destructor); nothing here outlives the context.
#pragma once
#include <cstdint>
#include <vector>

// A framebuffer object of width × height pixels: 8-bit RGBA colour and a depth buffer.
class RenderTarget {
public:
    RenderTarget() = default;
    ~RenderTarget();  // release()
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // False (and nothing made) when the context has no framebuffer objects or refuses
    // this size. `depthBits` is 16, 24 or 32, to match the window's own depth buffer.
    bool create(int width, int height, int depthBits);
    void release();

    // Draws and reads from here from now on, the viewport on the whole target.
    void bind();
    // Back to the window's own buffers.
    void unbind();

    int width() const { return targetWidth; }
    int height() const { return targetHeight; }

private:
    uint32_t framebuffer = 0;
    uint32_t colorBuffer = 0;
    uint32_t depthBuffer = 0;
    int targetWidth = 0;
    int targetHeight = 0;
};

// Waits until everything drawn so far is in the colour buffer (a benchmark's per-frame cost).
void finishDrawing();

// Frames read back in the order they were drawn, as BGRA bytes, bottom row first
// (GL's order), width × height × 4 bytes each. With pixel-buffer objects the read
// of a frame starts at queue() and its bytes are fetched at take(), `depth` frames
// later; without them (an old context) queue() reads at once.
class FrameReadback {
public:
    FrameReadback() = default;
    ~FrameReadback();  // release()
    FrameReadback(const FrameReadback&) = delete;
    FrameReadback& operator=(const FrameReadback&) = delete;

    void create(int width, int height, int depth);
    void release();

    // Starts reading the current read buffer (the back buffer or a bound target).
    void queue();
    // Frames queued and not taken yet.
    int pending() const { return queuedCount; }
    // The oldest queued frame's bytes into `bgra` (resized to fit). Precondition: pending() > 0.
    void take(std::vector<uint8_t>& bgra);

    bool usesPixelBuffers() const { return !pixelBuffers.empty(); }

private:
    std::vector<uint32_t> pixelBuffers;           // ring of GL buffer names
    std::vector<std::vector<uint8_t>> immediate;  // the ring without pixel buffers
    int frameWidth = 0;
    int frameHeight = 0;
    int nextSlot = 0;
    int queuedCount = 0;
};
