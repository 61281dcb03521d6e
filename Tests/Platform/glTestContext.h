// A GL context for rendering tests: the show's own window, 800 × 600, on the offscreen
// driver when there is no display. Tests skip when no context can be had at all.
#pragma once
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Platform/GLWindow.h"

struct RgbPixel {
    int r = 0, g = 0, b = 0;
};

// Pixels of the back buffer, row 0 = the top row of the picture.
class FrameGrab {
public:
    FrameGrab() {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        bytes.resize(static_cast<size_t>(width) * height * 3);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bytes.data());
    }
    RgbPixel at(int x, int topRow) const {
        const size_t i = (static_cast<size_t>(height - 1 - topRow) * width + x) * 3;
        return {bytes[i], bytes[i + 1], bytes[i + 2]};
    }
    bool isBlack(int x, int topRow) const {
        const RgbPixel p = at(x, topRow);
        return p.r == 0 && p.g == 0 && p.b == 0;
    }
    static constexpr int width = 800;
    static constexpr int height = 600;

private:
    std::vector<uint8_t> bytes;
};

class GLTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.setColorBits(32);
        window.setDepthBits(32);
        if (!window.create()) GTEST_SKIP() << "no OpenGL context can be created here";
    }
    GLWindow window;
};
