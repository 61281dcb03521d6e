// The show's few ways of drawing: projection and camera, object transforms, the
// per-object light, the projected paint texture and the 2D overlays (letterbox bands,
// animated captions), all through the show's Renderer. Stateless; main thread.
// Angles are degrees; overlay coordinates are normalised device coordinates (y up).
#pragma once
#include "Render/Renderer.h"
#include "Shared/Types.h"

class OutlineFont;

void setPerspective(Renderer& renderer);  // 50° fov, 4:3, near 0.5, far 1000; modelview reset
void setCamera(Renderer& renderer, const Vec3& eye, const Vec3& target);  // look-at with y up
void pushTransform(Renderer& renderer, const Vec3& position, const Vec3& scale, const Vec3& rotation);
void popTransform(Renderer& renderer);

// One directional light fixed relative to the camera, and the constant material.
void setLight(Renderer& renderer, const Vec3& direction, const Vec3& ambient);

// Opaque black bands over y >= edge and y <= -edge (edge <= 0 covers the screen).
void drawBands(Renderer& renderer, double edge);

// One credit line at (x, y), `time` seconds into its window, written at `speed`
// characters per second. The font draws through `renderer`.
void drawCaption(Renderer& renderer, const OutlineFont& font, const char* text, double time, float x, float y,
                 double speed);

// The per-character grow/rock/shrink animation of a text at phase p (characters), at the
// renderer's current matrix.
void drawAnimatedText(Renderer& renderer, const OutlineFont& font, const char* text, double phase);
