// Our own versions of the fixed pipeline's matrix calls, for the shader renderer.
#include "Render/matrix.h"

#include <algorithm>
#include <cmath>

namespace {

// Converts degrees to radians in rotation and perspective.
constexpr double kPi = 3.14159265358979323846;

// A zero vector comes back unchanged rather than dividing by zero.
Vec3 normalized(const Vec3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vec3{v.x / length, v.y / length, v.z / length} : v;
}

}  // namespace

// The matrices are column-major, m[column*4+row]. The product a*b applies b to a vector first.
Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 product;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[column * 4 + k];
            product.m[column * 4 + row] = sum;
        }
    return product;
}

Vec4 operator*(const Mat4& a, const Vec4& v) {
    const float in[4] = {v.x, v.y, v.z, v.w};
    float out[4] = {0, 0, 0, 0};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k) out[row] += a.m[k * 4 + row] * in[k];
    return {out[0], out[1], out[2], out[3]};
}

// The offset goes in the fourth column, m[12..14].
Mat4 translation(const Vec3& offset) {
    Mat4 t;
    t.m[12] = offset.x;
    t.m[13] = offset.y;
    t.m[14] = offset.z;
    return t;
}

Mat4 scaling(const Vec3& factors) {
    Mat4 s;
    s.m[0] = factors.x;
    s.m[5] = factors.y;
    s.m[10] = factors.z;
    return s;
}

// This is a rotation about the normalised axis, counter-clockwise for positive degrees when the
// axis points toward the viewer.
Mat4 rotation(float degrees, const Vec3& axis) {
    const Vec3 a = normalized(axis);
    const double radians = degrees * kPi / 180.0;
    const auto c = static_cast<float>(std::cos(radians));
    const auto s = static_cast<float>(std::sin(radians));
    const float t = 1.0f - c;
    Mat4 r;
    r.m[0] = t * a.x * a.x + c;
    r.m[1] = t * a.x * a.y + s * a.z;
    r.m[2] = t * a.x * a.z - s * a.y;
    r.m[4] = t * a.x * a.y - s * a.z;
    r.m[5] = t * a.y * a.y + c;
    r.m[6] = t * a.y * a.z + s * a.x;
    r.m[8] = t * a.x * a.z + s * a.y;
    r.m[9] = t * a.y * a.z - s * a.x;
    r.m[10] = t * a.z * a.z + c;
    return r;
}

// The same matrix as glFrustum: eye-space z from -zNear to -zFar maps to depths -1 to 1, and w
// becomes -z.
Mat4 frustum(double left, double right, double bottom, double top, double zNear, double zFar) {
    Mat4 f;
    f.m[0] = static_cast<float>(2.0 * zNear / (right - left));
    f.m[5] = static_cast<float>(2.0 * zNear / (top - bottom));
    f.m[8] = static_cast<float>((right + left) / (right - left));
    f.m[9] = static_cast<float>((top + bottom) / (top - bottom));
    f.m[10] = static_cast<float>(-(zFar + zNear) / (zFar - zNear));
    f.m[11] = -1.0f;
    f.m[14] = static_cast<float>(-2.0 * zFar * zNear / (zFar - zNear));
    f.m[15] = 0.0f;
    return f;
}

Mat4 perspective(double fovyDegrees, double aspect, double zNear, double zFar) {
    // Half the field of view in radians is fovyDegrees*pi/360. Example: 90 degrees with zNear 1
    // gives top 1.
    const double top = zNear * std::tan(fovyDegrees * kPi / 360.0);
    return frustum(-top * aspect, top * aspect, -top, top, zNear, zFar);
}

Mat4 lookAt(const Vec3& eye, const Vec3& target, const Vec3& up) {
    // The camera looks down -z. If up is parallel to forward, side is zero, and normalized leaves
    // it zero.
    const Vec3 forward = normalized(target - eye);
    const Vec3 side = normalized(cross(forward, up));
    const Vec3 newUp = cross(side, forward);
    Mat4 view;
    view.m[0] = side.x;
    view.m[4] = side.y;
    view.m[8] = side.z;
    view.m[1] = newUp.x;
    view.m[5] = newUp.y;
    view.m[9] = newUp.z;
    view.m[2] = -forward.x;
    view.m[6] = -forward.y;
    view.m[10] = -forward.z;
    return view * translation({-eye.x, -eye.y, -eye.z});
}

void normalMatrix(const Mat4& mv, float out[9]) {
    // Upper-left 3 x 3, a[row][column].
    const double a[3][3] = {{mv.m[0], mv.m[4], mv.m[8]}, {mv.m[1], mv.m[5], mv.m[9]}, {mv.m[2], mv.m[6], mv.m[10]}};
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
        a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // A singular or non-finite 3x3 falls back to identity, so normals pass through untransformed.
    if (det == 0.0 || !std::isfinite(det)) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::copy(identity, identity + 9, out);
        return;
    }
    // Inverse transpose = cofactor matrix / det; column-major out[column * 3 + row].
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            // The cyclic indices give the signed cofactor with no separate sign term. Example: row
            // 0, column 1 uses rows 1,2 and columns 2,0.
            const int r0 = (row + 1) % 3, r1 = (row + 2) % 3, c0 = (column + 1) % 3, c1 = (column + 2) % 3;
            const double cofactor = a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0];
            out[column * 3 + row] = static_cast<float>(cofactor / det);
        }
}

// When normalMatrix found an inverse, the transpose of N is the inverse of the modelview's 3x3. So
// facing comes out near identity, and offset is that inverse applied to the translation.
void facingTransform(const Mat4& mv, const float normals[9], float facing[9], float offset[3]) {
    // normals[column * 3 + row] is N; transpose(N)[row][k] = normals[row * 3 + k].
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += double{normals[row * 3 + k]} * mv.m[column * 4 + k];
            facing[column * 3 + row] = static_cast<float>(sum);
        }
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) sum += double{normals[row * 3 + k]} * mv.m[12 + k];
        offset[row] = static_cast<float>(sum);
    }
}

// Read right to left: raise points 10 in y, rotate so +y maps to -z, project through a narrow
// frustum, then map -1..1 to 0..1. A point at y = 0 has depth 10, so x within ±3.5 covers the
// image.
Mat4 paintProjector() {
    return translation({0.5f, 0.5f, 0.0f}) * scaling({0.5f, 0.5f, 1.0f}) *
        frustum(-0.035, 0.035, -0.035, 0.035, 0.1, 1.0) * rotation(-90.0f, {1.0f, 0.0f, 0.0f}) *
        translation({0.0f, 10.0f, 0.0f});
}

// This is the CPU version of the mesh shader's lighting. Unlike the shader, it normalises both the
// normal and the light direction itself.
ColorRGBA litColor(const Vec3& normal, const Vec3& lightDirection, const Vec3& ambient, const ColorRGBA& color) {
    const Vec3 n = normalized(normal);
    const Vec3 l = normalized(lightDirection);
    const float diffuse = 0.75f * std::max(0.0f, dot(n, l));
    const auto channel = [&](float light, float material) {
        return std::clamp(light * material + diffuse * material, 0.0f, 1.0f);
    };
    return {channel(ambient.x, color.r), channel(ambient.y, color.g), channel(ambient.z, color.b),
            std::clamp(color.a, 0.0f, 1.0f)};
}
