// Where a capture draws and how its frames come back: an offscreen framebuffer of any
// size, and a ring of pixel-buffer objects so that reading frame k back overlaps with
// drawing frame k + 1. Main thread only, with the show's context current from create
// to release (or the destructor); nothing here outlives the context.
#pragma once
#include <cstdint>
#include <vector>

#include "Shared/Types.h"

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
    // Reads (FrameReadback::queue) from here from now on; drawing stays where it was.
    void bindForReading();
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
// Starts the drawing given so far without waiting for it: a deferred rasteriser (Mesa's
// software one) otherwise begins a frame only when something reads it or the target changes.
void flushDrawing();

// Frames read back in the order they were drawn, 8-bit RGBA or BGRA (whichever the
// context reads without converting), bottom row first (GL's order), width × height × 4
// bytes each. A frame goes through three states: queued (its read started), mapped
// (its bytes readable in place, by any thread, until it is unmapped) and free again.
// With pixel-buffer objects the read of a frame starts at queue() and completes by
// mapOldest(); without them (an old context) queue() reads at once into memory of our own.
// No copy is made beyond the read itself.
class FrameReadback {
public:
    FrameReadback() = default;
    ~FrameReadback();  // release(): every mapped frame becomes unreadable
    FrameReadback(const FrameReadback&) = delete;
    FrameReadback& operator=(const FrameReadback&) = delete;

    // `slots` frames may be queued or mapped at once.
    void create(int width, int height, int slots);
    void release();

    // Starts reading the current read buffer (the back buffer or a bound target) into
    // a free slot. Precondition: freeSlots() > 0.
    void queue();
    int freeSlots() const { return slotCount() - queuedCount - mappedCount; }
    int queued() const { return queuedCount; }
    int mapped() const { return mappedCount; }

    // The oldest queued frame's bytes, readable until its unmapOldest() (all zero when the
    // driver cannot map it). Precondition: queued() > 0.
    const uint8_t* mapOldest();
    // The oldest mapped frame's slot is free again; its bytes are gone. Precondition: mapped() > 0.
    void unmapOldest();

    // The order the bytes come in; known from the first queue() on.
    PixelOrder order() const { return pixelOrder; }
    bool usesPixelBuffers() const { return !pixelBuffers.empty(); }

private:
    int slotCount() const;

    std::vector<uint32_t> pixelBuffers;           // ring of GL buffer names
    std::vector<std::vector<uint8_t>> immediate;  // the ring without pixel buffers
    std::vector<bool> slotMapped;                 // a pixel buffer actually mapped (not blank)
    std::vector<uint8_t> blank;                   // what a frame that cannot be mapped reads as
    int frameWidth = 0;
    int frameHeight = 0;
    int oldestMapped = 0;  // the ring runs mapped, then queued, then free slots
    int mappedCount = 0;
    int queuedCount = 0;
    bool orderKnown = false;
    PixelOrder pixelOrder = PixelOrder::bgra;
};
