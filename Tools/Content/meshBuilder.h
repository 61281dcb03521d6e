// Building blocks of the show's models: an indexed triangle list with one normal and one
// texture coordinate per vertex (the way the show's OBJ loader pairs them), a few shape
// primitives, and the OBJ text writer.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

struct P3 {
    double x = 0, y = 0, z = 0;
};
inline P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline P3 operator-(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline P3 operator*(double s, P3 v) { return {s * v.x, s * v.y, s * v.z}; }
inline double dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline P3 cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(P3 v) { return std::sqrt(dot(v, v)); }
inline P3 normalized(P3 v) {
    double l = length(v);
    return l > 1e-12 ? (1.0 / l) * v : P3{0, 1, 0};
}

// Our own generator (xorshift64*), so that the models never depend on a C library's rand().
class ContentRandom {
public:
    explicit ContentRandom(uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }

private:
    uint64_t state_;
};

struct MeshVertex {
    P3 position;
    P3 normal;
    double u = 0, v = 0;
};

class MeshBuilder {
public:
    uint32_t addVertex(P3 position, P3 normal, double u = 0, double v = 0);
    // Counter-clockwise seen from the side the surface faces.
    void addTriangle(uint32_t a, uint32_t b, uint32_t c);
    // Appends another mesh, offsetting its indices.
    void append(const MeshBuilder& other);
    // Area-weighted average of the face normals, for shapes without an analytic normal.
    void computeSmoothNormals();
    // Moves vertex `from` to index `to`, shifting the vertices in between by one and
    // renumbering the faces: the models' contracts pin a few vertices to fixed indices.
    void moveVertex(uint32_t from, uint32_t to);
    // Reorders all vertices by a key (stable), renumbering the faces; returns each old
    // vertex's new index.
    std::vector<uint32_t> sortVertices(const std::vector<double>& key);

    // Wavefront text in the subset the show reads: v, vt and vn lines in parallel order,
    // then faces with all three numbers per corner; "%.4f" numbers, nothing else.
    std::string toObj() const;

    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;  // three per triangle
};

// Unit icosphere (radius 1) subdivided `levels` times; normals point outward.
MeshBuilder makeIcosphere(int levels);

// A closed-ended tube along a path: one ring of `sides` vertices per path point, the last
// point becoming a single tip vertex (a cone to a point). Normals are radial.
// Returns the index of the tip vertex within the builder.
struct TubePoint {
    P3 position;
    double radius;
};
uint32_t addTube(MeshBuilder& mesh, const std::vector<TubePoint>& path, int sides,
                 std::vector<double>* pathDistance = nullptr, double startDistance = 0.0);
