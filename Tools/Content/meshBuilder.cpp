// Mesh building: vertices and triangles, smooth normals, the shape primitives and the
// OBJ text the show's loader reads.
#include "meshBuilder.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <map>
#include <numeric>
#include <utility>

// The normal is normalised on the way in, and a zero-length normal becomes (0, 1, 0). The returned
// index is what addTriangle takes.
uint32_t MeshBuilder::addVertex(P3 position, P3 normal, double u, double v) {
    vertices.push_back({position, normalized(normal), u, v});
    return uint32_t(vertices.size() - 1);
}

// All three indices must already exist; the check runs only in builds where assert is active.
void MeshBuilder::addTriangle(uint32_t a, uint32_t b, uint32_t c) {
    assert(a < vertices.size() && b < vertices.size() && c < vertices.size());
    indices.insert(indices.end(), {a, b, c});
}

void MeshBuilder::append(const MeshBuilder& other) {
    // The other mesh's indices are shifted by this mesh's vertex count; with 10 vertices here, its
    // index 0 becomes 10.
    uint32_t base = uint32_t(vertices.size());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    for (uint32_t index : other.indices) indices.push_back(base + index);
}

// Every normal is overwritten. A vertex used by no triangle sums to zero and ends up (0, 1, 0).
// Trailing indices that do not form a full triangle are ignored.
void MeshBuilder::computeSmoothNormals() {
    std::vector<P3> sum(vertices.size());
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        P3 a = vertices[indices[t]].position, b = vertices[indices[t + 1]].position,
           c = vertices[indices[t + 2]].position;
        P3 faceNormal = cross(b - a, c - a);  // length = twice the area: area weighting for free
        for (int k = 0; k < 3; ++k) sum[indices[t + k]] = sum[indices[t + k]] + faceNormal;
    }
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i].normal = normalized(sum[i]);
}

// newOrder must be a permutation of every old index. The function builds the inverse map, moves
// the vertices into their new slots and rewrites the face indices through that map. The returned
// vector maps old index to new.
static std::vector<uint32_t> renumber(MeshBuilder& mesh, const std::vector<uint32_t>& newOrder) {
    // newOrder[k] = old index of the vertex that ends up at k.
    std::vector<uint32_t> newIndexOf(newOrder.size());
    std::vector<MeshVertex> reordered(newOrder.size());
    for (size_t k = 0; k < newOrder.size(); ++k) {
        newIndexOf[newOrder[k]] = uint32_t(k);
        reordered[k] = mesh.vertices[newOrder[k]];
    }
    mesh.vertices = std::move(reordered);
    for (uint32_t& index : mesh.indices) index = newIndexOf[index];
    return newIndexOf;
}

void MeshBuilder::moveVertex(uint32_t from, uint32_t to) {
    assert(from < vertices.size() && to < vertices.size());
    std::vector<uint32_t> order(vertices.size());
    std::iota(order.begin(), order.end(), 0u);
    // Take five vertices, moving 1 to 3. Erasing gives 0,2,3,4 and inserting gives 0,2,3,1,4, so
    // old vertex 1 lands at 3 while old vertices 2 and 3 shift down to 1 and 2.
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, from);
    renumber(*this, order);
}

std::vector<uint32_t> MeshBuilder::sortVertices(const std::vector<double>& key) {
    assert(key.size() == vertices.size());
    std::vector<uint32_t> order(vertices.size());
    std::iota(order.begin(), order.end(), 0u);
    // stable_sort keeps equal keys in their current order, so the result is repeatable. The
    // returned map lets callers update any vertex index they held, such as a tube's tip.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
    return renumber(*this, order);
}

static void appendNumber(std::string& out, double value) {
    char text[32];
    // Never print "-0.0000": the same model gives the same bytes on every platform.
    if (std::fabs(value) < 0.00005) value = 0.0;
    std::snprintf(text, sizeof text, "%.4f", value);
    out += text;
}

std::string MeshBuilder::toObj() const {
    std::string out;
    // The capacity is only an estimate of the text length.
    out.reserve(vertices.size() * 90 + indices.size() * 8);
    for (const MeshVertex& vertex : vertices) {
        out += "v ";
        appendNumber(out, vertex.position.x);
        out += ' ';
        appendNumber(out, vertex.position.y);
        out += ' ';
        appendNumber(out, vertex.position.z);
        out += '\n';
    }
    // The vt and vn lines repeat the vertex order, so line k of each list belongs to vertex k.
    for (const MeshVertex& vertex : vertices) {
        out += "vt ";
        appendNumber(out, vertex.u);
        out += ' ';
        appendNumber(out, vertex.v);
        out += '\n';
    }
    for (const MeshVertex& vertex : vertices) {
        out += "vn ";
        appendNumber(out, vertex.normal.x);
        out += ' ';
        appendNumber(out, vertex.normal.y);
        out += ' ';
        appendNumber(out, vertex.normal.z);
        out += '\n';
    }
    // OBJ numbers from 1. The same number serves as position, texture and normal, because the
    // three lists are parallel.
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        out += 'f';
        for (int k = 0; k < 3; ++k) {
            unsigned number = indices[t + k] + 1;
            char text[48];
            std::snprintf(text, sizeof text, " %u/%u/%u", number, number, number);
            out += text;
        }
        out += '\n';
    }
    return out;
}

MeshBuilder makeIcosphere(int levels) {
    // The twelve corners are the cyclic permutations of (±1, ±t, 0), with t the golden ratio;
    // normalising puts them on the unit sphere.
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<P3> points = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                              {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    for (P3& p : points) p = normalized(p);
    // These are twenty triangles, three indices each.
    std::vector<uint32_t> faces = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                                   4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                                   6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
    // Each level splits every triangle into four. Level L gives 20 × 4^L faces and 10 × 4^L + 2
    // vertices, for example 80 and 42 at level 1.
    for (int level = 0; level < levels; ++level) {
        // Midpoints are shared per edge, keyed by the sorted index pair, so both triangles on an
        // edge reuse one new vertex and the surface stays closed. The cache starts empty at each
        // level.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
        auto midpoint = [&](uint32_t a, uint32_t b) {
            auto key = std::minmax(a, b);
            auto found = midpoints.find(key);
            if (found != midpoints.end()) return found->second;
            // Each midpoint is pushed back out onto the unit sphere.
            points.push_back(normalized(0.5 * (points[a] + points[b])));
            uint32_t index = uint32_t(points.size() - 1);
            midpoints.emplace(key, index);
            return index;
        };
        std::vector<uint32_t> finer;
        for (size_t f = 0; f < faces.size(); f += 3) {
            uint32_t a = faces[f], b = faces[f + 1], c = faces[f + 2];
            uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            // There are three corner triangles plus the centre one, each keeping the parent's
            // winding.
            finer.insert(finer.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        faces = std::move(finer);
    }
    MeshBuilder mesh;
    for (const P3& p : points) {
        // Spherical mapping gives u from longitude and v from latitude. The clamp keeps asin
        // inside its domain when rounding pushes y just past ±1. On the unit sphere the position
        // doubles as the outward normal.
        double u = 0.5 + std::atan2(p.z, p.x) / (2 * M_PI);
        double v = 0.5 + std::asin(std::clamp(p.y, -1.0, 1.0)) / M_PI;
        mesh.addVertex(p, p, u, v);
    }
    for (size_t f = 0; f < faces.size(); f += 3) mesh.addTriangle(faces[f], faces[f + 1], faces[f + 2]);
    return mesh;
}

uint32_t addTube(MeshBuilder& mesh, const std::vector<TubePoint>& path, int sides, std::vector<double>* pathDistance,
                 double startDistance) {
    // The tube needs at least two path points and three sides.
    assert(path.size() >= 2 && sides >= 3);
    // Parallel-transported frame, so the rings do not twist along a bending branch.
    P3 tangent = normalized(path[1].position - path[0].position);
    // The tube starts with a side vector perpendicular to the first direction. The helper axis is
    // swapped when nearly parallel to the tangent, where the cross product would vanish.
    P3 helper = std::fabs(tangent.y) < 0.9 ? P3{0, 1, 0} : P3{1, 0, 0};
    P3 side = normalized(cross(helper, tangent));
    double distance = startDistance;
    std::vector<uint32_t> previousRing;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        P3 ahead = path[i + 1].position - path[i].position;
        P3 behind = i > 0 ? path[i].position - path[i - 1].position : ahead;
        // The ring plane at each point bisects the incoming and outgoing directions, and the first
        // point uses its outgoing direction for both.
        P3 newTangent = normalized(normalized(ahead) + normalized(behind));
        // Projecting the previous side onto the new ring plane carries the frame along with
        // minimal rotation.
        side = normalized(side - dot(side, newTangent) * newTangent);
        tangent = newTangent;
        P3 up = cross(tangent, side);
        // distance is the path length up to this point. v is half of it, and u runs from 0 to
        // (sides - 1) / sides around the ring.
        if (i > 0) distance += length(behind);
        std::vector<uint32_t> ring;
        for (int s = 0; s < sides; ++s) {
            double angle = 2 * M_PI * s / sides;
            P3 radial = std::cos(angle) * side + std::sin(angle) * up;
            ring.push_back(
                mesh.addVertex(path[i].position + path[i].radius * radial, radial, double(s) / sides, distance * 0.5));
            // pathDistance gets one entry per vertex this call adds, in the same order, tip
            // included.
            if (pathDistance) pathDistance->push_back(distance);
        }
        if (!previousRing.empty()) {
            for (int s = 0; s < sides; ++s) {
                int n = (s + 1) % sides;
                // The rings run counter-clockwise about the tangent, so this winding faces outward.
                mesh.addTriangle(previousRing[s], previousRing[n], ring[n]);
                mesh.addTriangle(previousRing[s], ring[n], ring[s]);
            }
        }
        previousRing = std::move(ring);
    }
    // The last point gets no ring and its radius is unused. The last ring closes in a cone to a
    // tip whose normal is the final tangent. For example, three points and six sides give 13
    // vertices and 18 triangles.
    const TubePoint& end = path.back();
    distance += length(end.position - path[path.size() - 2].position);
    uint32_t tip = mesh.addVertex(end.position, tangent, 0.5, distance * 0.5);
    if (pathDistance) pathDistance->push_back(distance);
    for (int s = 0; s < sides; ++s) mesh.addTriangle(previousRing[s], previousRing[(s + 1) % sides], tip);
    return tip;
}
