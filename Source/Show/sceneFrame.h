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
#include "Show/dataMembers.h"
#include "Show/fallingLeaf.h"
#include "Show/showRules.h"
#include "Particles/ParticleSystem.h"
#include "Platform/GLWindow.h"
#include "Render/Renderer.h"
#include "Scene/Mesh.h"
#include "Scene/OutlineFont.h"
#include "Shared/Types.h"
#include "Sound/Sound.h"
#include "Textures/Texture.h"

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

struct Show {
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
    FallingLeaf fallingLeaf;

    ColorRGBA stemColor;  // unburnt colours, the start of the burning fade
    ColorRGBA leavesColor;
    Vec3 leafAttach;  // where the falling leaf hangs on the stem

    std::array<uint8_t, kRawBytes> paintImage{};  // read by prepareShow, uploaded by prepareGraphics
    std::vector<UnreadableAsset> unreadable;      // what prepareShow could not read, in load order
};

// Set-up before the window exists: window settings, tracks, meshes from Data.rar and
// their colours, particle systems (rain on the cloud, embers on the stem), the paint
// image from Data.rar. Every asset that cannot be read is listed in show.unreadable.
void prepareShow(Show& show, bool fullscreen);

// The show's one line on standard error for an asset it could not read:
// "meadow: cannot read Scenes/stem.obj from Data.rar (<reason>); the show goes on without it".
// Says nothing when the archive itself is missing: runDemo has said that once already.
void reportUnreadable(const UnreadableAsset& asset);

// Set-up once the context is current: the renderer of that kind with its global state,
// the meshes, the font's glyphs, the two textures' images (the paint image as
// prepareShow read it). False when the renderer cannot run in this context.
bool prepareGraphics(Show& show, RendererKind kind = RendererKind::fixed);

// The leaf's motion and the point where it hangs (the origin when the meshes are too
// small to name the stem's vertex 712 and the leaf's vertex 10).
void prepareFallingLeaf(Show& show);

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
