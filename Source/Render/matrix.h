// The small matrix maths of the shader renderer: what the fixed pipeline's matrix stack,
// gluPerspective, gluLookAt, glFrustum, the texture-generation projector and the light
// model compute, in our own code. Column-major 4 x 4 floats as OpenGL keeps them
// (element [column * 4 + row]); angles in degrees. Pure functions.
#pragma once
#include "Shared/Types.h"

struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct Vec4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

Mat4 operator*(const Mat4& a, const Mat4& b);
Vec4 operator*(const Mat4& a, const Vec4& v);

Mat4 translation(const Vec3& offset);
Mat4 scaling(const Vec3& factors);
Mat4 rotation(float degrees, const Vec3& axis);  // about a (normalised) axis, counter-clockwise
Mat4 frustum(double left, double right, double bottom, double top, double zNear, double zFar);
Mat4 perspective(double fovyDegrees, double aspect, double zNear, double zFar);
Mat4 lookAt(const Vec3& eye, const Vec3& target, const Vec3& up);

// The inverse transpose of the upper-left 3 x 3, column-major: carries object normals
// into eye space (the identity when that part cannot be inverted).
void normalMatrix(const Mat4& modelview, float out[9]);

// What decides whether a face turns away from the eye, moved into object space: with N
// the normal matrix above and M the modelview, facing * p + offset = transpose(N) * (M * p),
// so its dot product with an object-space normal equals the eye-space one, (N * n) . (M * p),
// which is positive on a face seen from behind (the test the outline's quads were drawn
// by in eye space). Column-major like the normal matrix.
void facingTransform(const Mat4& modelview, const float normals[9], float facing[9], float offset[3]);

// The paint projector: object coordinates (x, y, z, 1) to texture coordinates (s, t, r, q),
// the image's centre on the object's y axis seen from 10 units above.
Mat4 paintProjector();

// The fixed pipeline's colour for one vertex under the show's light: one directional
// light (eye-space direction, any length) with diffuse 0.75, ambient `ambient`, the
// material's ambient and diffuse following `color`, nothing else; clamped to 0..1,
// alpha from `color`. `normal` in eye space, any length.
ColorRGBA litColor(const Vec3& normal, const Vec3& lightDirection, const Vec3& ambient, const ColorRGBA& color);
