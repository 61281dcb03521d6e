// The GL objects behind Renderer's offscreen targets and readback: a framebuffer object
// of any size, and a ring of pixel-buffer objects so that reading frame k back overlaps
// with drawing frame k + 1. Main thread only, with the show's context current from create
// to release (or the destructor); nothing here outlives the context.
#pragma once
#include <cstdint>
#include <vector>

#include "Render/Renderer.h"
#include "Shared/Types.h"

// A framebuffer object of width × height pixels: 8-bit RGBA colour and a depth buffer.
class RenderTarget final : public OffscreenTarget {
public:
    RenderTarget() = default;
    ~RenderTarget() override;  // release()
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // False (and nothing made) when the context has no framebuffer objects or refuses
    // this size. `depthBits` is 16, 24 or 32, to match the window's own depth buffer.
    bool create(int width, int height, int depthBits);
    void release();

    void bind() override;
    void bindForReading() override;
    void unbind() override;

    int width() const { return targetWidth; }
    int height() const { return targetHeight; }

private:
    uint32_t framebuffer = 0;
    uint32_t colorBuffer = 0;
    uint32_t depthBuffer = 0;
    int targetWidth = 0;
    int targetHeight = 0;
};

// With pixel-buffer objects the read of a frame starts at queue() and completes by
// mapOldest(); without them (an old context) queue() reads at once into memory of our own.
// No copy is made beyond the read itself.
class PixelBufferReadback final : public FrameReadback {
public:
    PixelBufferReadback() = default;
    ~PixelBufferReadback() override;  // release()
    PixelBufferReadback(const PixelBufferReadback&) = delete;
    PixelBufferReadback& operator=(const PixelBufferReadback&) = delete;

    void create(int width, int height, int slots);
    void release();

    void queue() override;
    int freeSlots() const override { return slotCount() - queuedCount - mappedCount; }
    int queued() const override { return queuedCount; }
    int mapped() const override { return mappedCount; }
    const uint8_t* mapOldest() override;
    void unmapOldest() override;
    PixelOrder order() const override { return pixelOrder; }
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
