// The show's few ways of setting OpenGL state: projection and camera, object
// transforms, the per-object light, the projected paint texture and the 2D overlays
// (letterbox bands, animated captions). Stateless; main thread, context current.
// Angles are degrees; overlay coordinates are normalised device coordinates (y up).
#pragma once
#include "Shared/Types.h"

class OutlineFont;
class Texture;

void setPerspective();                       // 50° fov, 4:3, near 0.5, far 1000; modelview reset
void setCamera(const Vec3& eye, const Vec3& target);  // look-at with y up
void pushTransform(const Vec3& position, const Vec3& scale, const Vec3& rotation);
void popTransform();
void begin2D();                              // both matrices identity

// One directional light fixed relative to the camera, and the constant material.
void setLight(const Vec3& direction, const Vec3& ambient, int lightIndex);

// Projects `texture` along the object's y axis through generated texture coordinates.
void beginPaint(Texture& texture);
void endPaint();

// Opaque black bands over y >= edge and y <= -edge (edge <= 0 covers the screen).
void drawBands(double edge);

// One credit line at (x, y), `time` seconds into its window, written at `speed`
// characters per second.
void drawCaption(const OutlineFont& font, const char* text, double time, float x, float y, double speed);

// The per-character grow/rock/shrink animation of a text at phase p (characters).
void drawAnimatedText(const OutlineFont& font, const char* text, double phase);
