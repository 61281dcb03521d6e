// Every object of the show and the script of one frame. The members are declared in
// the order the show builds them, so they are destroyed in the reverse order: the
// music first, the font before the renderer, the renderer while the GL context still
// exists, the window last.
#pragma once
#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <vector>

#include "Anim/KeyframeTrack.h"
#include "Files/Files.h"
#include "Show/dataMembers.h"
#include "Show/fallingLeaf.h"
#include "Show/frameRate.h"
#include "Show/showRules.h"
#include "Particles/ParticleSystem.h"
#include "Platform/GLWindow.h"
#include "Render/Renderer.h"
#include "Scene/Mesh.h"
#include "Scene/OutlineFont.h"
#include "Shared/Types.h"
#include "Sound/Sound.h"
#include "Textures/Textures.h"

// An asset of Data.rar that could not be read. The show goes on without it: an empty
// mesh, a black paint image, silence.
struct UnreadableAsset {
    const char* path;    // virtual path, "Data.rar://Scenes/stem.obj"
    const char* reason;  // the loader's description, static text
};
// The music, for the places that load it: the player in the show, the offline render of
// a capture.
inline constexpr UnreadableAsset kUnreadableMusic{kShowMusicPath, "the module could not be loaded"};

// The sky behind everything.
inline constexpr ColorRGBA kSkyColor{0.15f, 0.15f, 0.65f, 1.0f};

// Everything the frames change as the show runs: what startShow puts back and a
// checkpoint keeps. A plain value; a copy goes on exactly as the original would.
struct ShowRun {
    RandomSequence random;  // the particles' and the leaf's draws, in the show's order
    FallingLeaf fallingLeaf;
    ParticleSystem rain, embers;
    ColorRGBA stemColor, leavesColor;  // the tree as drawn now (greying once it burns)
};

// The run at a frame of a fixed step, before that frame is drawn.
struct ShowCheckpoint {
    int64_t frame = 0;
    ShowRun run;
};

struct Show {
    ArchivePlaces archives;  // where Data.rar is read from: set by the host before prepareShow
    GLWindow window;
    std::unique_ptr<Renderer> renderer;  // made by prepareGraphics
    OutlineFont font;
    KeyframeTrack eyePath, targetPath, cloudScale, treeScale, cornScale, ashesScale, leafScale;
    Mesh stemMesh, leavesMesh, groundMesh, cloudMesh, cornMesh, ashesMesh, leafMesh;
    ParticleSystem rain, embers;
    // What the renderer holds of them, made by prepareGraphics.
    MeshHandle stemShape = 0, leavesShape = 0, groundShape = 0, cloudShape = 0, cornShape = 0, ashesShape = 0,
               leafShape = 0;
    TextureHandle spotTexture = 0, paintTexture = 0;
    std::optional<MusicPlayer> music;  // only when the show plays to the sound device

    ShowRun run;      // set by startShow
    Vec3 leafAttach;  // where the falling leaf hangs on the stem

    // Seeking on a fixed step. `nextFrame` is the frame of `stepRate` the run is ready to
    // draw, or -1 when the run left the fixed step (a frame of any other length). The
    // checkpoints are of `stepRate`, in frame order, one for each 5 s of show time that a
    // run on that step has passed; a seek to another step drops them.
    int64_t nextFrame = -1;
    FrameRate stepRate;
    std::vector<ShowCheckpoint> checkpoints;

    std::array<uint8_t, kRawBytes> paintImage{};  // read by prepareShow, uploaded by prepareGraphics
    std::vector<UnreadableAsset> unreadable;      // what prepareShow could not read, in load order
};

// Set-up before the window exists: window settings, tracks, meshes from Data.rar and
// their colours, particle systems (rain on the cloud, embers on the stem), the paint
// image from Data.rar, then startShow. Every asset that cannot be read is listed in
// show.unreadable.
void prepareShow(Show& show, bool fullscreen);

// Starts the show over from demo time 0: a fresh random sequence, the leaf back on the
// tree, the tree's colours unburnt, rain and embers empty and unlit, as prepareShow left
// them. Keeps the checkpoints (a started show passes through the same states again) and
// everything the renderer holds. Main thread; no GL.
void startShow(Show& show);

// One frame on the screen or target bound now, `drawableWidth` × `drawableHeight`
// pixels: the renderer's frame start (the sky, the 4:3 picture between bars), then
// drawSceneFrame. What every host draws a frame with. Leaves the fixed step (see seekShow).
void drawShowFrame(Show& show, double demoTime, double frameTime, int drawableWidth, int drawableHeight);

// Brings a started show to frame `frame` of the fixed step `rate` (demo time
// frameTime(rate, frame)), ready to draw it: the simulation alone, no GL, stepped on
// `rate` from the nearest earlier checkpoint (or from where the run is, when it is on
// that step and not after the frame). Exact: the frame then drawn by drawShowStep is the
// one a run drawing every frame from 0 on that step draws. Checkpoints are taken on the
// way. `frame` >= 0.
void seekShow(Show& show, const FrameRate& rate, int64_t frame);

// The fixed step a seek on screen lands on: the frame drawn after it is that of a capture
// at 60 frames a second, so a link to a moment shows what the capture shows.
inline constexpr FrameRate kOnScreenSeekRate{60, 1};

// Brings a started show to `seconds` of show time (clamped to 0..kShowEnd) as a viewer's
// seek does: to the frame of kOnScreenSeekRate at or before it, which it returns; the
// host draws it next with drawShowStep and starts the music at its frameTime.
int64_t seekShowOnScreen(Show& show, double seconds);

// Draws frame `frame` of the fixed step `rate` (seeking first when the run is not ready
// to draw exactly that frame); frame 0 advances the simulation by 0 s, every later one
// by the step. Takes a checkpoint when the frame is the first past a 5-s mark.
void drawShowStep(Show& show, const FrameRate& rate, int64_t frame, int drawableWidth, int drawableHeight);

// The seconds of show time between checkpoints.
inline constexpr double kCheckpointSpacing = 5.0;

// The show's one line on standard error for an asset it could not read:
// "meadow: cannot read Scenes/stem.obj from Data.rar (<reason>); the show goes on without it".
// Says nothing when the archive itself is missing: runDemo has said that once already.
void reportUnreadable(const UnreadableAsset& asset);

// Set-up once the context is current: the renderer of that kind with its global state,
// the meshes, the font's glyphs, the two textures' images (the paint image as
// prepareShow read it). False when the renderer cannot run in this context.
bool prepareGraphics(Show& show, RendererKind kind = RendererKind::fixed);

// One frame of the script for demo time `demoTime` (seconds); `frameTime` is the
// length of the previous frame, by which the particles and the leaf advance. It is
// the three steps below in this order.
void drawSceneFrame(Show& show, double demoTime, double frameTime);

// What one frame draws with, from the tracks and the leaf at demo time t.
struct ScenePose {
    Vec3 eye, target;
    LeafPose leaf;
    Vec3 leafScale, ashesScale, cornScale, cloudScale, treeScale;
};

// The frame's simulation, no GL: tracks, the leaf (by frameTime), the rain rate for t,
// the rain and ember updates. Random numbers are drawn in the show's order: leaf, rain,
// embers.
ScenePose advanceScene(Show& show, double t, double frameTime);

// All of the frame's drawing: camera, leaf, ashes, corn, ground, cloud and rain, tree
// and embers, bands, the credit line.
void renderScene(Show& show, const ScenePose& pose, double t);

// Fire, smoke and burning for t; they show from the next frame on, as the systems and
// meshes of this frame are already updated and drawn.
void applyFireRules(Show& show, double t);
