/*
 * Sets up and draws the show's scene. prepareShow builds the camera paths and scale curves, loads
 * the meshes and paint image from the archive, and configures the rain and ember particles,
 * recording each unreadable asset instead of stopping. prepareGraphics then sets the OpenGL state
 * and uploads the textures, and prepareFallingLeaf places the leaf on the stem using the loaded
 * vertices. Each frame, drawSceneFrame advances the shared Show state to time t, draws it, and
 * only then applies the fire and smoke rules, so their changes to emission and colours show from
 * the next frame on.
 */
#include "Demo/sceneFrame.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Demo/paths.h"
#include "Demo/showRules.h"
#include "Demo/viewHelpers.h"

namespace {

const ColorRGBA brown{0.5625f, 0.43359375f, 0.015625f, 1.0f};   // (144, 111, 4) / 256
const ColorRGBA green{0.12890625f, 0.66796875f, 0.25f, 1.0f};   // (33, 171, 64) / 256

// The sprite texture is bound only for the particles: the enable bits come back after.
void drawParticles(ParticleSystem& particles, Texture& sprite)
{
    glPushAttrib(GL_ENABLE_BIT);
    sprite.bind();
    particles.draw();
    glPopAttrib();
}

}  // namespace

void prepareShow(Show& show, bool fullscreen)
{
    show.window.setClearColor({0.15f, 0.15f, 0.65f, 1.0f});
    show.window.setColorBits(32);
    show.window.setDepthBits(32);
    show.window.setFullscreen(fullscreen);

    // The paths and scale curves are built before any frame, since advanceScene evaluates every
    // one of them at the show time.
    buildEyePath(show.eyePath);
    buildTargetPath(show.targetPath);
    buildCloudScale(show.cloudScale);
    buildTreeScale(show.treeScale);
    buildCornScale(show.cornScale);
    buildAshesScale(show.ashesScale);
    buildLeafScale(show.leafScale);

    const std::pair<const char*, Mesh*> meshes[] = {
        {"Data.rar://Scenes/stem.obj", &show.stemMesh},   {"Data.rar://Scenes/leaves.obj", &show.leavesMesh},
        {"Data.rar://Scenes/ground.obj", &show.groundMesh}, {"Data.rar://Scenes/cloud.obj", &show.cloudMesh},
        {"Data.rar://Scenes/korn.obj", &show.cornMesh},   {"Data.rar://Scenes/ashes.obj", &show.ashesMesh},
        {"Data.rar://Scenes/leave.obj", &show.leafMesh},
    };
    // A mesh that fails to load is added to show.unreadable with its reason, and loading goes on
    // with the rest.
    for (const auto& [path, mesh] : meshes) {
        if (const ObjLoadFailure failure = loadObj(path, *mesh); failure != ObjLoadFailure::none)
            show.unreadable.push_back({path, describeObjLoadFailure(failure)});
    }

    show.groundMesh.setColor({0.25f, 0.25f, 0.25f, 0.25f});
    show.ashesMesh.setColor({0.5f, 0.5f, 0.5f, 1.0f});
    show.cloudMesh.setColor({0.9f, 0.9f, 0.9f, 1.0f});
    show.cornMesh.setColor(brown);
    show.stemMesh.setColor(brown);
    show.leavesMesh.setColor(green);
    show.leafMesh.setColor(green);
    // The unburnt colours are kept after setColor because burningColor in applyFireRules derives
    // each frame's colour from these saved values, not from the mesh's current, already changed
    // colour.
    show.stemColor = show.stemMesh.getColor();
    show.leavesColor = show.leavesMesh.getColor();

    ParticleSystem& rain = show.rain;
    rain.setLifetime(7.0f);
    // Rain starts with no emission; advanceScene sets its rate from rainEmissionRate(t) on every
    // frame.
    rain.setEmissionRate(0.0f);
    rain.setMaxParticles(-1);
    rain.setBillboardSize({0.1f, 0.25f});
    rain.emitter().color = {0.0f, 0.0f, 0.7f, 1.0f};
    rain.emitter().baseVelocity = {0.0f, -5.0f, 0.0f};
    rain.emitter().velocityJitter = {0.5f, 0.0f, 0.5f};
    // Rain is emitted from the cloud's vertices, so the cloud mesh has to be loaded before this
    // line.
    show.cloudMesh.getVertices(rain.emitter().points);

    ParticleSystem& embers = show.embers;
    embers.setLifetime(2.0f);
    embers.setEmissionRate(0.0f);
    embers.setMaxParticles(-1);
    embers.setBillboardSize({0.1f, 0.3f});
    embers.emitter().color = {0.75f, 0.35f, 0.0f, 1.0f};
    embers.emitter().baseVelocity = {0.0f, 0.8f, 0.0f};
    // Embers start with no emission and no active stem points; applyFireRules turns emission on
    // and adds kFireSpreadPerFrame points each frame while the fire spreads.
    embers.emitter().activePoints = 0;
    show.stemMesh.getVertices(embers.emitter().points);

    // Read now, with everything else from the archive; OpenGL takes it once it exists.
    const char* const paintPath = "Data.rar://Textures/paint.raw";
    // Cleared before the read, so the buffer holds defined texels whether or not the read
    // succeeds; prepareGraphics uploads it later.
    show.paintImage.fill(0);
    if (const RawLoadFailure failure = readRawTexels(paintPath, show.paintImage.data()); failure != RawLoadFailure::none)
        show.unreadable.push_back({paintPath, describeRawLoadFailure(failure)});
}

void reportUnreadable(const UnreadableAsset& asset)
{
    const std::string path = asset.path;
    const size_t split = path.find("://");
    if (split == std::string::npos) {
        std::fprintf(stderr, "meadow: cannot read %s (%s); the show goes on without it\n", asset.path, asset.reason);
        return;
    }
    const std::string archive = path.substr(0, split);
    std::error_code ignored;
    // Nothing is printed when no file with the archive's name exists relative to the working
    // folder.
    if (!std::filesystem::exists(archive, ignored))
        return;
    std::fprintf(stderr, "meadow: cannot read %s from %s (%s); the show goes on without it\n",
                 path.c_str() + split + 3, archive.c_str(), asset.reason);
}

void prepareGraphics(Show& show)
{
    glEnable(GL_COLOR_MATERIAL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    // Back faces are chosen for culling even though culling stays off here, so this setting
    // matters only to code that later enables GL_CULL_FACE.
    glCullFace(GL_BACK);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_1D);
    glEnable(GL_LIGHTING);
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    glLineWidth(2.0f);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glShadeModel(GL_SMOOTH);
    // Generated texture coordinates are the object-space vertex (x, y, z, 1), which the
    // paint projector (beginPaint) carries into the image.
    const GLenum coordinates[4] = {GL_S, GL_T, GL_R, GL_Q};
    // Plane i is row i of the identity matrix; with GL_OBJECT_LINEAR each coordinate is the
    // plane's dot product with the vertex. For example, plane (0, 1, 0, 0) gives t = y.
    for (int i = 0; i < 4; ++i) {
        GLfloat plane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        plane[i] = 1.0f;
        glTexGeni(coordinates[i], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGenfv(coordinates[i], GL_OBJECT_PLANE, plane);
    }

    // These calls create OpenGL objects, so they need a current context, and paintImage must
    // already have been filled by prepareShow.
    show.font.create("Arial", -24);
    show.spotTexture.createGaussianSpot();
    show.paintTexture.uploadLuminance128(show.paintImage.data());
}

void prepareFallingLeaf(Show& show)
{
    configureShowLeaf(show.fallingLeaf);
    std::vector<Vec3> stem;
    std::vector<Vec3> leaf;
    show.stemMesh.getVertices(stem);
    show.leafMesh.getVertices(leaf);
    // The attach point comes from the stem and leaf vertices, so both meshes must be loaded by
    // prepareShow first.
    show.leafAttach = leafAttachPoint(stem, leaf);
}

ScenePose advanceScene(Show& show, double t, double frameTime)
{
    const float dt = static_cast<float>(frameTime);
    ScenePose pose;
    // Paths and scales depend on t alone, so a seek lands on the right pose; the falling leaf and
    // the particles keep state and step by frameTime, so they also depend on the frames drawn
    // before.
    pose.eye = show.eyePath.evaluate(t);
    pose.target = show.targetPath.evaluate(t);
    pose.leaf = show.fallingLeaf.update(frameTime);
    pose.leafScale = show.leafScale.evaluate(t);
    pose.ashesScale = show.ashesScale.evaluate(t);
    pose.cornScale = show.cornScale.evaluate(t);
    pose.cloudScale = show.cloudScale.evaluate(t);
    pose.treeScale = show.treeScale.evaluate(t);
    // The rate for time t is set before the update, so this step's emission already uses it.
    show.rain.setEmissionRate(rainEmissionRate(t));
    show.rain.update(dt);
    show.embers.update(dt);
    return pose;
}

void renderScene(Show& show, const ScenePose& pose, double t)
{
    const Vec3 unit{1.0f, 1.0f, 1.0f};
    const Vec3 none{0.0f, 0.0f, 0.0f};

    setPerspective();
    setCamera(pose.eye, pose.target);

    // The falling leaf, hanging from the stem until it drops.
    pushTransform(show.leafAttach, unit, none);
    // Nested inside the attach transform, so the leaf's own offset, scale and rotation apply
    // around the point on the stem.
    pushTransform(pose.leaf.position, pose.leafScale, pose.leaf.rotation);
    setLight({-30.0f, -30.0f, 0.0f}, unit, 0);
    beginPaint(show.paintTexture);
    show.leafMesh.draw();
    endPaint();
    popTransform();
    popTransform();

    // Ashes.
    setLight({30.0f, 30.0f, 0.0f}, {0.25f, 0.25f, 0.25f}, 0);
    pushTransform({0.0f, 0.2f, 0.0f}, pose.ashesScale, none);
    beginPaint(show.paintTexture);
    show.ashesMesh.draw();
    endPaint();
    popTransform();

    // Corn.
    pushTransform({0.0f, 0.6f, 0.0f}, unit, none);
    pushTransform(none, pose.cornScale, none);
    setLight({30.0f, 30.0f, 0.0f}, {1.0f, 0.5f, 0.15f}, 0);
    beginPaint(show.paintTexture);
    show.cornMesh.draw();
    endPaint();
    popTransform();
    popTransform();

    // Ground.
    pushTransform(none, {2.0f, 2.0f, 2.0f}, none);
    setLight({-30.0f, 30.0f, 0.0f}, {1.0f, 0.7f, 0.35f}, 0);
    beginPaint(show.paintTexture);
    show.groundMesh.draw();
    endPaint();
    popTransform();

    // Cloud and its rain.
    pushTransform(none, pose.cloudScale, none);
    setLight({30.0f, 30.0f, 0.0f}, {0.25f, 0.25f, 0.25f}, 0);
    beginPaint(show.paintTexture);
    show.cloudMesh.draw();
    endPaint();
    drawParticles(show.rain, show.spotTexture);
    popTransform();

    // Tree and embers.
    pushTransform(none, unit, none);
    pushTransform(none, pose.treeScale, none);
    setLight({-30.0f, -30.0f, 0.0f}, unit, 0);
    beginPaint(show.paintTexture);
    show.stemMesh.draw();
    show.leavesMesh.draw();
    endPaint();
    drawParticles(show.embers, show.spotTexture);
    popTransform();
    popTransform();

    // Letterbox bands: open from 1.66 s to 4 s, close from 72 s to 75 s.
    if (const std::optional<double> edge = openingBandEdge(t))
        drawBands(*edge);
    if (const std::optional<double> edge = closingBandEdge(t))
        drawBands(*edge);

    // Caption time is measured from the credit's start, so drawCaption moves each caption the same
    // way wherever it appears in the show.
    if (const CreditWindow* credit = creditAt(t))
        drawCaption(show.font, credit->text, t - credit->start, credit->x, kCaptionY, kCaptionSpeed);
}

void applyFireRules(Show& show, double t)
{
    if (const FireRule fire = fireRule(t); fire.active) {
        show.embers.setEmissionRate(fire.emissionRate);
        // Per frame: how far the fire creeps along the stem follows the frame rate.
        if (fire.spread)
            show.embers.emitter().activePoints += kFireSpreadPerFrame;
    }
    // Smoke is applied after fire, so when both rules are active at t, the smoke's emission rate
    // takes over.
    if (const SmokeRule smoke = smokeRule(t); smoke.active) {
        show.embers.emitter().color = smoke.color;
        show.embers.setEmissionRate(smoke.emissionRate);
    }
    // burningColor yields a colour only when the rule applies at t; otherwise the mesh keeps the
    // last colour it was given.
    if (const std::optional<ColorRGBA> stem = burningColor(t, show.stemColor))
        show.stemMesh.setColor(*stem);
    if (const std::optional<ColorRGBA> leaves = burningColor(t, show.leavesColor))
        show.leavesMesh.setColor(*leaves);
}

void drawSceneFrame(Show& show, double t, double frameTime)
{
    const ScenePose pose = advanceScene(show, t, frameTime);
    renderScene(show, pose, t);
    applyFireRules(show, t);
}
