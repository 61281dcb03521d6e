// The show's set-up (assets, renderer, particle systems), its start and its seeks, and one
// frame of it: the scene advanced to a time, then drawn in the show's order.
#include "Show/sceneFrame.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Show/paths.h"
#include "Show/showRules.h"
#include "Show/viewHelpers.h"

namespace {

const ColorRGBA brown{0.5625f, 0.43359375f, 0.015625f, 1.0f};  // (144, 111, 4) / 256
const ColorRGBA green{0.12890625f, 0.66796875f, 0.25f, 1.0f};  // (33, 171, 64) / 256

// billboards takes the modelview in effect now, so this call has to sit inside the transforms of
// the object the particles belong to, as both calls in renderScene do.
void drawParticles(Renderer& renderer, ParticleSystem& particles, TextureHandle sprite) {
    float modelview[16];
    renderer.modelview(modelview);
    renderer.drawBillboards(particles.billboards(modelview), sprite);
}

// One mesh of the scene with the paint projected onto it.
void drawPainted(Show& show, MeshHandle shape, const Mesh& mesh) {
    // The mesh is painted in its own colour; the tree is drawn apart in renderScene because its
    // colours come from the run.
    show.renderer->beginPaint(show.paintTexture);
    show.renderer->drawMesh(shape, mesh.getColor());
    show.renderer->endPaint();
}

}  // namespace

// The steps run in dependency order: colours are set before startShow copies them into the run,
// and the meshes are loaded before their vertices feed the leaf attachment and the emitters.
void prepareShow(Show& show, bool fullscreen) {
    show.window.setClearColor(kSkyColor);
    show.window.setColorBits(32);
    show.window.setDepthBits(32);
    show.window.setFullscreen(fullscreen);

    buildEyePath(show.eyePath);
    buildTargetPath(show.targetPath);
    buildCloudScale(show.cloudScale);
    buildTreeScale(show.treeScale);
    buildCornScale(show.cornScale);
    buildAshesScale(show.ashesScale);
    buildLeafScale(show.leafScale);

    const std::pair<const char*, Mesh*> meshes[] = {
        {kStemModelPath, &show.stemMesh},   {kLeavesModelPath, &show.leavesMesh}, {kGroundModelPath, &show.groundMesh},
        {kCloudModelPath, &show.cloudMesh}, {kCornModelPath, &show.cornMesh},     {kAshesModelPath, &show.ashesMesh},
        {kLeafModelPath, &show.leafMesh},
    };
    // A mesh that fails to load is listed with its path and the loop goes on, so one unreadable
    // member does not stop the others.
    for (const auto& [path, mesh] : meshes) {
        if (const ObjLoadFailure failure = loadObj(path, show.archives, *mesh); failure != ObjLoadFailure::none)
            show.unreadable.push_back({path, describeObjLoadFailure(failure)});
    }

    show.groundMesh.setColor({0.25f, 0.25f, 0.25f, 0.25f});
    show.ashesMesh.setColor({0.5f, 0.5f, 0.5f, 1.0f});
    show.cloudMesh.setColor({0.9f, 0.9f, 0.9f, 1.0f});
    show.cornMesh.setColor(brown);
    show.stemMesh.setColor(brown);  // unburnt: the start of the burning fade
    show.leavesMesh.setColor(green);
    show.leafMesh.setColor(green);

    // Read now, with everything else from the archive; OpenGL takes it once it exists.
    const char* const paintPath = kPaintImagePath;
    // The image is zeroed, so it starts black before readRawTexels writes into it.
    show.paintImage.fill(0);
    if (const RawLoadFailure failure = readRawTexels(paintPath, show.archives, show.paintImage.data());
        failure != RawLoadFailure::none)
        show.unreadable.push_back({paintPath, describeRawLoadFailure(failure)});

    std::vector<Vec3> stem;
    std::vector<Vec3> leaf;
    show.stemMesh.getVertices(stem);
    show.leafMesh.getVertices(leaf);
    show.leafAttach = leafAttachPoint(stem, leaf);
    startShow(show);
}

// Rebuilds the run field by field from what prepareShow left. Both systems start with an emission
// rate of 0, so nothing falls or burns until rainEmissionRate and applyFireRules set rates. The
// checkpoints and stepRate are left alone.
void startShow(Show& show) {
    ShowRun& run = show.run;
    run.random = RandomSequence{};
    run.fallingLeaf = FallingLeaf{};
    configureShowLeaf(run.fallingLeaf);
    run.stemColor = show.stemMesh.getColor();
    run.leavesColor = show.leavesMesh.getColor();

    ParticleSystem& rain = run.rain;
    rain = ParticleSystem{};
    rain.setLifetime(7.0f);
    rain.setEmissionRate(0.0f);
    rain.setMaxParticles(-1);
    rain.setBillboardSize({0.1f, 0.25f});
    rain.emitter().color = {0.0f, 0.0f, 0.7f, 1.0f};
    rain.emitter().baseVelocity = {0.0f, -5.0f, 0.0f};
    rain.emitter().velocityJitter = {0.5f, 0.0f, 0.5f};
    // Rain starts at the cloud mesh's vertices, just as the embers below start at the stem's.
    show.cloudMesh.getVertices(rain.emitter().points);

    ParticleSystem& embers = run.embers;
    embers = ParticleSystem{};
    embers.setLifetime(2.0f);
    embers.setEmissionRate(0.0f);
    embers.setMaxParticles(-1);
    embers.setBillboardSize({0.1f, 0.3f});
    embers.emitter().color = {0.75f, 0.35f, 0.0f, 1.0f};
    embers.emitter().baseVelocity = {0.0f, 0.8f, 0.0f};
    // No stem point burns yet; applyFireRules raises this count frame by frame while the fire
    // spreads.
    embers.emitter().activePoints = 0;
    show.stemMesh.getVertices(embers.emitter().points);

    // With nextFrame at 0, the run counts as ready to draw frame 0 of whatever step comes next, so
    // a seek can go on from here instead of restarting.
    show.nextFrame = 0;  // frame 0 is the same on every step: time 0, no advance
}

void reportUnreadable(const UnreadableAsset& asset) {
    const std::string path = asset.path;
    const size_t split = path.find("://");
    if (split == std::string::npos) {
        std::fprintf(stderr, "meadow: cannot read %s (%s); the show goes on without it\n", asset.path, asset.reason);
        return;
    }
    const std::string archive = path.substr(0, split);
    std::error_code ignored;
    // The error_code overload reports a failed check as false instead of throwing, so in that case
    // nothing is printed either.
    if (!std::filesystem::exists(archive, ignored)) return;
    std::fprintf(stderr, "meadow: cannot read %s from %s (%s); the show goes on without it\n", path.c_str() + split + 3,
                 archive.c_str(), asset.reason);
}

bool prepareGraphics(Show& show, RendererKind kind) {
    show.renderer = makeRenderer(kind);
    if (!show.renderer) return false;
    Renderer& renderer = *show.renderer;
    const std::pair<MeshHandle*, const Mesh*> meshes[] = {
        {&show.stemShape, &show.stemMesh},     {&show.leavesShape, &show.leavesMesh},
        {&show.groundShape, &show.groundMesh}, {&show.cloudShape, &show.cloudMesh},
        {&show.cornShape, &show.cornMesh},     {&show.ashesShape, &show.ashesMesh},
        {&show.leafShape, &show.leafMesh},
    };
    for (const auto& [shape, mesh] : meshes) *shape = renderer.createMesh(mesh->geometry());
    show.font.create(renderer, "Arial", -24);
    show.spotTexture = renderer.createAlphaTexture(kSpotSize, gaussianSpotImage().data());
    // Uploads the image prepareShow read, so prepareShow has to run before this.
    show.paintTexture = renderer.createLuminanceTexture(kRawSize, show.paintImage.data());
    return true;
}

ScenePose advanceScene(Show& show, double t, double frameTime) {
    const float dt = static_cast<float>(frameTime);
    ScenePose pose;
    pose.eye = show.eyePath.evaluate(t);
    pose.target = show.targetPath.evaluate(t);
    // The leaf draws its numbers before rain and embers do. Moving any of these three calls
    // changes every later number each of them gets.
    pose.leaf = show.run.fallingLeaf.update(frameTime, show.run.random);
    pose.leafScale = show.leafScale.evaluate(t);
    pose.ashesScale = show.ashesScale.evaluate(t);
    pose.cornScale = show.cornScale.evaluate(t);
    pose.cloudScale = show.cloudScale.evaluate(t);
    pose.treeScale = show.treeScale.evaluate(t);
    // The rate for t is set before the update, so it applies to this frame.
    show.run.rain.setEmissionRate(rainEmissionRate(t));
    show.run.rain.update(dt, show.run.random);
    show.run.embers.update(dt, show.run.random);
    return pose;
}

void renderScene(Show& show, const ScenePose& pose, double t) {
    Renderer& renderer = *show.renderer;
    const Vec3 unit{1.0f, 1.0f, 1.0f};
    const Vec3 none{0.0f, 0.0f, 0.0f};

    setPerspective(renderer);
    setCamera(renderer, pose.eye, pose.target);

    // The falling leaf, hanging from the stem until it drops.
    pushTransform(renderer, show.leafAttach, unit, none);
    pushTransform(renderer, pose.leaf.position, pose.leafScale, pose.leaf.rotation);
    setLight(renderer, {-30.0f, -30.0f, 0.0f}, unit);
    drawPainted(show, show.leafShape, show.leafMesh);
    popTransform(renderer);
    popTransform(renderer);

    // Ashes.
    setLight(renderer, {30.0f, 30.0f, 0.0f}, {0.25f, 0.25f, 0.25f});
    pushTransform(renderer, {0.0f, 0.2f, 0.0f}, pose.ashesScale, none);
    drawPainted(show, show.ashesShape, show.ashesMesh);
    popTransform(renderer);

    // Corn.
    pushTransform(renderer, {0.0f, 0.6f, 0.0f}, unit, none);
    pushTransform(renderer, none, pose.cornScale, none);
    setLight(renderer, {30.0f, 30.0f, 0.0f}, {1.0f, 0.5f, 0.15f});
    drawPainted(show, show.cornShape, show.cornMesh);
    popTransform(renderer);
    popTransform(renderer);

    // Ground.
    pushTransform(renderer, none, {2.0f, 2.0f, 2.0f}, none);
    setLight(renderer, {-30.0f, 30.0f, 0.0f}, {1.0f, 0.7f, 0.35f});
    drawPainted(show, show.groundShape, show.groundMesh);
    popTransform(renderer);

    // Cloud and its rain.
    pushTransform(renderer, none, pose.cloudScale, none);
    setLight(renderer, {30.0f, 30.0f, 0.0f}, {0.25f, 0.25f, 0.25f});
    drawPainted(show, show.cloudShape, show.cloudMesh);
    // The rain is drawn inside the cloud's scale, so it grows and shrinks with the cloud.
    drawParticles(renderer, show.run.rain, show.spotTexture);
    popTransform(renderer);

    // Tree and embers.
    pushTransform(renderer, none, unit, none);
    pushTransform(renderer, none, pose.treeScale, none);
    setLight(renderer, {-30.0f, -30.0f, 0.0f}, unit);
    // The tree is painted with the run's colours, which applyFireRules greys, and not with the
    // meshes' own colours as drawPainted would use.
    renderer.beginPaint(show.paintTexture);
    renderer.drawMesh(show.stemShape, show.run.stemColor);
    renderer.drawMesh(show.leavesShape, show.run.leavesColor);
    renderer.endPaint();
    drawParticles(renderer, show.run.embers, show.spotTexture);
    popTransform(renderer);
    popTransform(renderer);

    // Letterbox bands: open from 1.66 s to 4 s, close from 72 s to 75 s.
    if (const std::optional<double> edge = openingBandEdge(t)) drawBands(renderer, *edge);
    if (const std::optional<double> edge = closingBandEdge(t)) drawBands(renderer, *edge);

    if (const CreditWindow* credit = creditAt(t))
        drawCaption(renderer, show.font, credit->text, t - credit->start, credit->x, kCaptionY, kCaptionSpeed);
}

// Smoke is applied after fire, so when both rules are active the smoke's emission rate wins. The
// burning colours are derived each time from the meshes' unburnt colours, not from the run's
// current ones, so the fade does not compound.
void applyFireRules(Show& show, double t) {
    ParticleSystem& embers = show.run.embers;
    if (const FireRule fire = fireRule(t); fire.active) {
        embers.setEmissionRate(fire.emissionRate);
        // Per frame: how far the fire creeps along the stem follows the frame rate.
        if (fire.spread) embers.emitter().activePoints += kFireSpreadPerFrame;
    }
    if (const SmokeRule smoke = smokeRule(t); smoke.active) {
        embers.emitter().color = smoke.color;
        embers.setEmissionRate(smoke.emissionRate);
    }
    if (const std::optional<ColorRGBA> stem = burningColor(t, show.stemMesh.getColor())) show.run.stemColor = *stem;
    if (const std::optional<ColorRGBA> leaves = burningColor(t, show.leavesMesh.getColor()))
        show.run.leavesColor = *leaves;
}

void drawSceneFrame(Show& show, double t, double frameTime) {
    const ScenePose pose = advanceScene(show, t, frameTime);
    renderScene(show, pose, t);
    applyFireRules(show, t);
}

void drawShowFrame(Show& show, double demoTime, double frameTime, int drawableWidth, int drawableHeight) {
    show.renderer->beginFrame(drawableWidth, drawableHeight, kSkyColor);
    drawSceneFrame(show, demoTime, frameTime);
    // Demo time and frame length are arbitrary here, so the run is marked as off the fixed step.
    // The next seek then restores a checkpoint or starts over.
    show.nextFrame = -1;
}

namespace {

// The mark (1 for 5 s, 2 for 10 s, ...) whose first frame at or past it is frame k of
// `rate`; 0 when frame k is the first past none.
int64_t checkpointMark(const FrameRate& rate, int64_t k) {
    // At 60000/1001, frame 300 shows 5.005 s and frame 299 shows 4.988 s. floor(5.005 / 5) = 1
    // exceeds floor(4.988 / 5) = 0, so frame 300 gets mark 1 and frame 301 gets 0. Frame 0 is
    // never a mark.
    if (k <= 0) return 0;
    const int64_t mark = static_cast<int64_t>(std::floor(frameTime(rate, k) / kCheckpointSpacing));
    return static_cast<int64_t>(std::floor(frameTime(rate, k - 1) / kCheckpointSpacing)) < mark ? mark : 0;
}

// Keeps the run at frame k when k is the first frame past a mark and no checkpoint holds it yet.
void keepCheckpoint(Show& show, int64_t k) {
    if (checkpointMark(show.stepRate, k) == 0) return;
    // The checkpoints stay sorted by frame: the insert goes at the lower bound, and a frame
    // already kept is skipped.
    const auto later = std::lower_bound(show.checkpoints.begin(), show.checkpoints.end(), k,
                                        [](const ShowCheckpoint& c, int64_t frame) { return c.frame < frame; });
    if (later != show.checkpoints.end() && later->frame == k) return;
    show.checkpoints.insert(later, ShowCheckpoint{k, show.run});
}

// Frame k's simulation without its drawing; the state after it is what drawing frame k
// leaves (drawing reorders the particles by depth, which no later frame depends on).
void stepSimulation(Show& show, int64_t k) {
    const double t = frameTime(show.stepRate, k);
    // Uses the same frame length as drawShowStep: 0 for frame 0, then the step.
    advanceScene(show, t, k == 0 ? 0.0 : frameStep(show.stepRate));
    applyFireRules(show, t);
}

}  // namespace

void seekShow(Show& show, const FrameRate& rate, int64_t frame) {
    assert(frame >= 0);
    // On a new step the old checkpoints belong to other frame times, so they go. A run at frame 0
    // stays usable because frame 0 is the same on every step; any other run is marked off the
    // step.
    if (!(show.stepRate == rate)) {
        show.checkpoints.clear();
        show.stepRate = rate;
        if (show.nextFrame != 0) show.nextFrame = -1;
    }
    // The latest checkpoint at or before the frame, unless the run itself is nearer.
    const auto after = std::upper_bound(show.checkpoints.begin(), show.checkpoints.end(), frame,
                                        [](int64_t f, const ShowCheckpoint& c) { return f < c.frame; });
    const int64_t checkpointFrame = after == show.checkpoints.begin() ? 0 : std::prev(after)->frame;
    // With checkpoints at 300 and 600 and the run at 450, a seek to 500 steps on from 450. A seek
    // to 400 restores checkpoint 300, since the run is already past 400.
    const bool runIsNearer = show.nextFrame >= 0 && show.nextFrame <= frame && show.nextFrame >= checkpointFrame;
    if (!runIsNearer) {
        if (after == show.checkpoints.begin()) {
            // There is no checkpoint at or before the frame, so the show starts over from frame 0.
            startShow(show);
        } else {
            show.run = std::prev(after)->run;
        }
        show.nextFrame = checkpointFrame;
    }
    // Each frame is kept before it is stepped, so a checkpoint holds the run before its frame is
    // simulated. The target frame is kept last, ready to draw.
    for (; show.nextFrame < frame; ++show.nextFrame) {
        keepCheckpoint(show, show.nextFrame);
        stepSimulation(show, show.nextFrame);
    }
    keepCheckpoint(show, frame);
}

int64_t seekShowOnScreen(Show& show, double seconds) {
    const FrameRate& rate = kOnScreenSeekRate;
    seconds = std::clamp(seconds, 0.0, kShowEnd);
    // For 12.34 s at 60 / 1 this gives floor(740.4) = 740, the frame shown at 12.333 s.
    const auto frame = static_cast<int64_t>(std::floor(seconds * static_cast<double>(rate.num) / rate.den));
    seekShow(show, rate, frame);
    return frame;
}

void drawShowStep(Show& show, const FrameRate& rate, int64_t frame, int drawableWidth, int drawableHeight) {
    // A call made right after the previous frame finds nextFrame equal to frame and skips the
    // seek.
    if (!(show.stepRate == rate) || show.nextFrame != frame) seekShow(show, rate, frame);
    keepCheckpoint(show, frame);
    show.renderer->beginFrame(drawableWidth, drawableHeight, kSkyColor);
    drawSceneFrame(show, frameTime(rate, frame), frame == 0 ? 0.0 : frameStep(rate));
    show.nextFrame = frame + 1;
}
