// Meshes and particles as the show draws them, checked on pixels: the cartoon outline
// around a mesh's silhouette, additive particles, and their nearest-first order.
#include "Show/viewHelpers.h"
#include "Particles/ParticleSystem.h"
#include "Scene/Mesh.h"
#include "Tests/Platform/glTestContext.h"
#include "Textures/Textures.h"

namespace {

const ColorRGBA sky{0.15f, 0.15f, 0.65f, 1.0f};

// A cube of half size 1 about the origin: four vertices per face with the face's
// normal, corners counter-clockwise seen from outside.
void buildCube(Mesh& mesh) {
    const Vec3 axes[6][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> indices;
    for (const auto& [n, u, v] : axes) {
        const auto base = static_cast<uint32_t>(positions.size());
        for (const auto& [su, sv] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
            positions.push_back(n + su * u + sv * v);
            normals.push_back(n);
        }
        for (uint32_t corner : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + corner);
    }
    mesh.setVertices(positions);
    mesh.setNormals(normals);
    mesh.setIndices(indices);
}

bool isSky(const RgbPixel& p) { return std::abs(p.r - 38) <= 8 && std::abs(p.g - 38) <= 8 && std::abs(p.b - 166) <= 8; }

bool isDark(const RgbPixel& p) { return p.r < 40 && p.g < 40 && p.b < 40; }

}  // namespace

class RenderObjectTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped()) return;
        window.setClearColor(sky);
        window.clear();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        renderer = makeRenderer(RendererKind::fixed);
        setPerspective(*renderer);
        setCamera(*renderer, {0.0f, 0.0f, 6.0f}, {0.0f, 0.0f, 0.0f});
    }
    std::unique_ptr<Renderer> renderer;
};

TEST_F(RenderObjectTest, AMeshHasABlackOutlineAroundItsSilhouette) {
    Mesh cube;
    buildCube(cube);
    cube.setColor({0.2f, 0.9f, 0.2f, 1.0f});
    pushTransform(*renderer, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {20.0f, 30.0f, 0.0f});
    setLight(*renderer, {-30.0f, 30.0f, 30.0f}, {1.0f, 1.0f, 1.0f});
    renderer->drawMesh(renderer->createMesh(cube.geometry()), cube.getColor());
    popTransform(*renderer);
    const FrameGrab frame;
    const RgbPixel centre = frame.at(400, 300);
    EXPECT_GT(centre.g, 100) << "the cube is not filled";
    EXPECT_GT(centre.g, centre.r);
    // Walking in from the sky along a few rows and columns, the first pixels that are
    // not sky hold a dark rim at least two pixels thick (smoothed lines blend their
    // edge), and the green fill follows right after it.
    auto checkRim = [&](int x, int y, int dx, int dy) {
        while (isSky(frame.at(x, y))) x += dx, y += dy;
        int dark = 0;
        for (int i = 0; i < 4; ++i, x += dx, y += dy) dark += isDark(frame.at(x, y)) ? 1 : 0;
        EXPECT_GE(dark, 2) << "no outline before " << x << "," << y;
        bool filled = false;
        for (int i = 0; i < 4 && !filled; ++i, x += dx, y += dy) filled = frame.at(x, y).g > 150;
        EXPECT_TRUE(filled) << "no fill inside the rim at " << x << "," << y;
    };
    for (int y : {260, 300, 340}) {
        checkRim(0, y, 1, 0);
        checkRim(799, y, -1, 0);
    }
    checkRim(400, 0, 0, 1);
    checkRim(400, 599, 0, -1);
}

TEST_F(RenderObjectTest, ParticlesAddLightAndAreSortedNearestFirst) {
    RandomSequence random;
    const TextureHandle spot = renderer->createAlphaTexture(kSpotSize, gaussianSpotImage().data());
    ParticleSystem system;
    system.setMaxParticles(-1);
    system.setLifetime(100.0f);
    system.setBillboardSize({0.1f, 0.3f});
    system.emitter().color = {0.75f, 0.35f, 0.0f, 1.0f};
    system.emitter().points = {{-1.5f, 0.0f, 2.0f}, {0.0f, 0.0f, 0.0f}, {1.5f, 0.0f, -2.0f}};
    system.setEmissionRate(30.0f);
    system.update(1.0f, random);
    ASSERT_EQ(system.particles().size(), 30u);

    float modelview[16];
    renderer->modelview(modelview);
    renderer->drawBillboards(system.billboards(modelview), spot);

    // The camera sits at z = 6 looking down -z: eye z = z - 6, the nearest first.
    float previous = 1.0f;
    for (const Particle& p : system.particles()) {
        EXPECT_FLOAT_EQ(p.eyePosition.z, p.position.z - 6.0f);
        EXPECT_LE(p.eyePosition.z, previous);
        previous = p.eyePosition.z;
    }
    // Additive: the middle particle brightens the sky's red and takes nothing away.
    const FrameGrab frame;
    const RgbPixel middle = frame.at(400, 300);
    EXPECT_GT(middle.r, 38 + 60);
    EXPECT_GE(middle.b, 165);
    EXPECT_TRUE(isSky(frame.at(400, 200)));
    EXPECT_TRUE(isSky(frame.at(10, 10)));
}
