// A mesh with more edges than one 16-bit outline draw reaches: the shader renderer draws
// its silhouette a batch of edges at a time, and every shown edge must come out where it
// lies, whichever batch it falls in. The fixed renderer, which draws the whole mesh at
// once, is held to the same picture.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "Render/Renderer.h"
#include "Render/renderTarget.h"
#include "Tests/Scene/offscreenGl.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
const ColorRGBA kSky{0.15f, 0.15f, 0.65f, 1.0f};

// Triangles that share no vertex: triangle t owns edges 3t, 3t+1 and 3t+2. 17,000 of
// them make 51,000 edges, four batches of 16,384 quads.
constexpr uint32_t kTriangles = 17000;

// The triangles turned away from the eye (their three open edges show) and why each one.
// Every other triangle faces the eye, far outside the picture, and shows no edge.
struct Marker {
    uint32_t triangle;
    const char* where;
};
const Marker kMarkers[] = {
    {0, "the first edges of the first batch"},
    {5461, "edges 16383 | 16384, 16385: across the first batch boundary"},
    {8000, "inside the second batch"},
    {10922, "edges 32766, 32767 | 32768: across the second boundary"},
    {16390, "the last batch, whose first shown edge is not its first edge"},
    {kTriangles - 1, "the last edges of the mesh"},
};

// The camera at (0, 0, 1) looking down -z with a 90-degree field: the plane z = 0 shows
// x in [-4/3, 4/3] and y in [-1, 1].
Vec2 markerCentre(size_t m) {
    return {-0.8f + 0.8f * static_cast<float>(m % 3), m < 3 ? 0.45f : -0.45f};
}
// Clockwise seen from the eye, so turned away.
const Vec2 kMarkerCorners[3] = {{-0.3f, -0.25f}, {0.0f, 0.3f}, {0.3f, -0.25f}};

struct Pixel {
    int x, y;  // GL's order: row 0 at the bottom
};
Pixel pixelAt(Vec2 p) {
    return {static_cast<int>((p.x * 0.75f + 1.0f) * 0.5f * kWidth), static_cast<int>((p.y + 1.0f) * 0.5f * kHeight)};
}

struct MarkedMesh {
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
};

MarkedMesh markedMesh() {
    MarkedMesh mesh;
    for (uint32_t t = 0; t < kTriangles; ++t) {
        // Small, counter-clockwise and far to the right of the picture.
        Vec3 corners[3] = {{10.0f, 0.0f, 0.0f}, {10.1f, 0.0f, 0.0f}, {10.0f, 0.1f, 0.0f}};
        for (size_t m = 0; m < std::size(kMarkers); ++m)
            if (kMarkers[m].triangle == t)
                for (int k = 0; k < 3; ++k) {
                    const Vec2 centre = markerCentre(m);
                    corners[k] = {centre.x + kMarkerCorners[k].x, centre.y + kMarkerCorners[k].y, 0.0f};
                }
        for (const Vec3& corner : corners) {
            mesh.indices.push_back(static_cast<uint32_t>(mesh.positions.size()));
            mesh.positions.push_back(corner);
        }
    }
    return mesh;
}

bool dark(const uint8_t* rgba) { return rgba[0] < 40 && rgba[1] < 40 && rgba[2] < 40; }

}  // namespace

TEST(OutlineBatches, EveryShownEdgeIsDrawnWhateverItsBatch) {
    MEADOW_REQUIRE_GL();
    const MarkedMesh mesh = markedMesh();
    MeshGeometry geometry;
    geometry.positions = mesh.positions.data();
    geometry.positionCount = mesh.positions.size();
    geometry.indices = mesh.indices.data();
    geometry.indexCount = mesh.indices.size();
    for (const RendererKind kind : {RendererKind::fixed, RendererKind::gles2}) {
        const char* name = kind == RendererKind::fixed ? "fixed" : "gles2";
        RenderTarget target;
        ASSERT_TRUE(target.create(kWidth, kHeight, 24)) << "no framebuffer object here";
        target.bind();
        std::vector<uint8_t> picture(size_t{kWidth} * kHeight * 4);
        {
            const std::unique_ptr<Renderer> renderer = makeRenderer(kind);
            ASSERT_NE(renderer, nullptr) << name;
            renderer->beginFrame(kWidth, kHeight, kSky);
            renderer->setPerspective(90.0, 4.0 / 3.0, 0.1, 10.0);
            renderer->lookAt({0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f});
            renderer->setLight({0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
            renderer->drawMesh(renderer->createMesh(geometry), {0.9f, 0.9f, 0.9f, 1.0f});
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
        }
        target.unbind();
        const auto at = [&](Vec2 p) {
            const Pixel pixel = pixelAt(p);
            return picture.data() + (size_t(pixel.y) * kWidth + pixel.x) * 4;
        };
        for (size_t m = 0; m < std::size(kMarkers); ++m) {
            const Vec2 centre = markerCentre(m);
            const Marker& marker = kMarkers[m];
            for (int k = 0; k < 3; ++k) {
                const Vec2 from = kMarkerCorners[k];
                const Vec2 to = kMarkerCorners[(k + 1) % 3];
                const Vec2 middle{centre.x + (from.x + to.x) * 0.5f, centre.y + (from.y + to.y) * 0.5f};
                EXPECT_TRUE(dark(at(middle))) << name << ": edge " << 3 * marker.triangle + k << " missing ("
                                              << marker.where << ")";
            }
            // Turned away, the triangle itself is not filled.
            EXPECT_FALSE(dark(at(centre))) << name << ": triangle " << marker.triangle;
        }
    }
}
