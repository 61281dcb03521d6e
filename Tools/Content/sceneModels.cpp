// The show's seven models, shaped in code: ground, the seed of corn, cloud,
// stem, leaves, the falling leaf and the ashes.
#include "sceneModels.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "Show/dataMembers.h"

namespace {

double smoothstep(double edge0, double edge1, double x) {
    double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A few incommensurate sines of a direction: cheap, smooth and deterministic lumpiness.
double lumps(P3 d, double phase, double frequency) {
    return std::sin(frequency * d.x + 1.3 + phase) * std::sin(frequency * 1.17 * d.y + 0.4 + 2 * phase) *
        std::sin(frequency * 0.93 * d.z + 2.1 + 3 * phase) +
        0.5 * std::sin(2.1 * frequency * (d.x + d.z) + phase) * std::cos(1.9 * frequency * d.y - phase);
}

// Where the hanging leaf lies once it has fallen, in world units: its fall carries it
// 3 units towards -x, 3.6 towards -z and 6 down from the hanging point.
constexpr double kLeafTipX = -1.25;
constexpr double kLeafTipZ = -1.5;
constexpr double kLeafStalkTipY = 0.32;  // leaf vertex 10, in the leaf's own units

double leafTipHeight() {
    double landX = kLeafTipX - 3.0, landZ = kLeafTipZ - 3.6;
    double groundWorld = 2.0 * groundHeight(landX / 2.0, landZ / 2.0);
    // The blade's middle sits at the leaf's origin; let it come to rest just above the grass.
    return groundWorld + 6.0 + kLeafStalkTipY + 0.06;
}

P3 bezier(P3 a, P3 b, P3 c, P3 d, double t) {
    double s = 1 - t;
    return (s * s * s) * a + (3 * s * s * t) * b + (3 * s * t * t) * c + (t * t * t) * d;
}

// A branch as a cubic curve from `start` to `end`, leaving along `startDirection` and
// bending up towards its tip.
std::vector<TubePoint> branchPath(P3 start, P3 startDirection, P3 end, double startRadius, double endRadius,
                                  double spacing) {
    double span = length(end - start);
    P3 control1 = start + (0.4 * span) * normalized(startDirection);
    P3 control2 = end + (-0.3 * span) * normalized(end - start + P3{0, -0.35 * span, 0});
    int segments = std::max(3, int(std::ceil(span / spacing)));
    std::vector<TubePoint> path;
    for (int i = 0; i <= segments; ++i) {
        double t = double(i) / segments;
        path.push_back({bezier(start, control1, control2, end, t), startRadius + (endRadius - startRadius) * t});
    }
    return path;
}

P3 pathPoint(const std::vector<TubePoint>& path, double fraction) {
    double at = fraction * double(path.size() - 1);
    size_t i = std::min(size_t(at), path.size() - 2);
    double t = at - double(i);
    return (1 - t) * path[i].position + t * path[i + 1].position;
}

double pathRadius(const std::vector<TubePoint>& path, double fraction) {
    double at = fraction * double(path.size() - 1);
    size_t i = std::min(size_t(at), path.size() - 2);
    double t = at - double(i);
    return (1 - t) * path[i].radius + t * path[i + 1].radius;
}

double pathLength(const std::vector<TubePoint>& path, double fraction) {
    double total = 0;
    double at = fraction * double(path.size() - 1);
    for (size_t i = 0; i + 1 < path.size() && double(i) < at; ++i) {
        double part = std::min(1.0, at - double(i));
        total += part * length(path[i + 1].position - path[i].position);
    }
    return total;
}

struct TreePlan {
    MeshBuilder mesh;
    std::vector<double> fireDistance;  // per vertex: distance from the trunk's foot along the wood
    uint32_t leafTip = 0;
    std::vector<std::pair<P3, double>> crownSpots;  // centre, size of a cluster of leaves
};

TreePlan planTree() {
    TreePlan tree;
    ContentRandom random(0x5EEDC0FFEEull);

    std::vector<TubePoint> trunk;
    const double trunkHeight = 7.0;
    for (int i = 0; i <= 30; ++i) {
        double t = double(i) / 30;
        double y = trunkHeight * t;
        double radius = 0.09 + 0.18 * std::pow(1 - t, 1.4) + 0.14 * std::exp(-y * 5.0);
        P3 sway{0.12 * std::sin(1.7 * t * M_PI), 0, 0.08 * std::sin(2.3 * t * M_PI + 0.5)};
        trunk.push_back({P3{0, y, 0} + sway, i == 30 ? 0.02 : radius});
    }
    addTube(tree.mesh, trunk, 8, &tree.fireDistance, 0.0);
    tree.crownSpots.push_back({trunk.back().position + P3{0, -0.2, 0}, 0.95});

    auto addBranch = [&](const std::vector<TubePoint>& path, int sides, double distanceAtStart) {
        return addTube(tree.mesh, path, sides, &tree.fireDistance, distanceAtStart);
    };

    // Main limbs: azimuths a golden angle apart, rising higher the later they start.
    const int limbCount = 6;
    const double golden = M_PI * (3 - std::sqrt(5.0));
    for (int limb = 0; limb < limbCount; ++limb) {
        bool leafLimb = limb == 1;
        double along = 0.45 + 0.06 * limb;  // fraction of the trunk where it leaves
        P3 start = pathPoint(trunk, along);
        double azimuth = 0.7 + golden * limb;
        double reach = 1.2 + 0.45 * random.unit();
        P3 end = start + P3{reach * std::cos(azimuth), 1.2 + 0.6 * random.unit(), reach * std::sin(azimuth)};
        if (leafLimb) {
            // The limb the single leaf hangs from: its tip is placed where the leaf must hang.
            end = P3{kLeafTipX, leafTipHeight(), kLeafTipZ};
            start = pathPoint(trunk, (end.y - 1.2) / trunkHeight);
            along = (end.y - 1.2) / trunkHeight;
        }
        P3 outward = normalized(P3{end.x - start.x, 0, end.z - start.z});
        std::vector<TubePoint> path =
            branchPath(start, outward + P3{0, 0.45, 0}, end, 0.55 * pathRadius(trunk, along), 0.015, 0.2);
        double limbStart = pathLength(trunk, along);
        uint32_t tip = addBranch(path, 6, limbStart);
        if (leafLimb) tree.leafTip = tip;
        if (!leafLimb) tree.crownSpots.push_back({end + P3{0, 0.15, 0}, 0.7 + 0.15 * random.unit()});

        for (int twig = 0; twig < 2; ++twig) {
            double twigAlong = 0.45 + 0.22 * twig + 0.05 * random.unit();
            P3 twigStart = pathPoint(path, twigAlong);
            double side = (twig == 0 ? 1.0 : -1.0);
            P3 across = normalized(cross(outward, P3{0, 1, 0}));
            double twigReach = 0.5 + 0.3 * random.unit();
            P3 twigEnd = twigStart +
                P3{twigReach * (0.5 * outward.x + side * across.x), 0.45 + 0.35 * random.unit(),
                   twigReach * (0.5 * outward.z + side * across.z)};
            std::vector<TubePoint> twigPath =
                branchPath(twigStart, twigEnd - twigStart, twigEnd, 0.7 * pathRadius(path, twigAlong), 0.01, 0.18);
            double twigDistance = limbStart + pathLength(path, twigAlong);
            addBranch(twigPath, 5, twigDistance);
            if (!leafLimb) tree.crownSpots.push_back({twigEnd + P3{0, 0.1, 0}, 0.5 + 0.1 * random.unit()});

            for (int sprig = 0; sprig < 2; ++sprig) {
                double sprigAlong = 0.5 + 0.25 * sprig;
                P3 sprigStart = pathPoint(twigPath, sprigAlong);
                double turn = azimuth + side * (0.9 + 0.8 * sprig) + 0.4 * random.unit();
                P3 sprigEnd = sprigStart + P3{0.45 * std::cos(turn), 0.35 + 0.3 * random.unit(), 0.45 * std::sin(turn)};
                std::vector<TubePoint> sprigPath = branchPath(sprigStart, sprigEnd - sprigStart, sprigEnd,
                                                              0.7 * pathRadius(twigPath, sprigAlong), 0.008, 0.16);
                addBranch(sprigPath, 4, twigDistance + pathLength(twigPath, sprigAlong));
            }
        }
    }
    return tree;
}

// A closed blob surface: an icosphere pushed out to the union of a few spheres, whose
// seams are rounded by a soft maximum.
MeshBuilder blobCluster(const std::vector<std::pair<P3, double>>& spheres, int levels, double softness) {
    MeshBuilder mesh = makeIcosphere(levels);
    for (MeshVertex& vertex : mesh.vertices) {
        P3 d = vertex.position;
        double sum = 0;
        for (const auto& [centre, radius] : spheres) {
            double along = dot(d, centre);
            double discriminant = along * along - dot(centre, centre) + radius * radius;
            if (discriminant <= 0) continue;
            double far = along + std::sqrt(discriminant);
            if (far > 0) sum += std::pow(far, softness);
        }
        vertex.position = std::pow(std::max(sum, 1e-6), 1.0 / softness) * d;
    }
    return mesh;
}

}  // namespace

double groundHeight(double x, double z) {
    double r = std::sqrt(x * x + z * z);
    double mound = 0.16 * std::exp(-(r / 1.6) * (r / 1.6));
    double rolling = 0.22 * std::sin(0.45 * x + 0.8) * std::cos(0.38 * z - 0.3) +
        0.12 * std::sin(0.9 * x - 0.7 * z + 2.0) + 0.05 * std::sin(2.3 * x + 1.7 * z);
    double azimuth = std::atan2(z, x);
    double hills =
        (0.9 + 0.45 * std::sin(3 * azimuth + 0.5) + 0.3 * std::sin(7 * azimuth + 1.1)) * smoothstep(8, 20, r);
    return mound + rolling * smoothstep(1.6, 5.0, r) + hills * smoothstep(8, 20, r) * 1.6;
}

MeshBuilder makeGround() {
    MeshBuilder mesh;
    const int segments = 64;
    const double outerRadius = 20.0;
    std::vector<double> radii = {0.0};
    // Rings closer together near the middle, where the camera comes close.
    for (int i = 1; i <= 26; ++i) {
        double t = double(i) / 26;
        radii.push_back(outerRadius * (0.25 * t + 0.75 * t * t));
    }
    auto vertexAt = [&](double x, double z) {
        const double e = 0.01;
        double dx = (groundHeight(x + e, z) - groundHeight(x - e, z)) / (2 * e);
        double dz = (groundHeight(x, z + e) - groundHeight(x, z - e)) / (2 * e);
        return mesh.addVertex({x, groundHeight(x, z), z}, {-dx, 1, -dz}, x * 0.25, z * 0.25);
    };
    uint32_t centre = vertexAt(0, 0);
    std::vector<uint32_t> previous;
    for (size_t ring = 1; ring < radii.size(); ++ring) {
        std::vector<uint32_t> current;
        for (int s = 0; s < segments; ++s) {
            double angle = 2 * M_PI * s / segments;
            current.push_back(vertexAt(radii[ring] * std::cos(angle), radii[ring] * std::sin(angle)));
        }
        for (int s = 0; s < segments; ++s) {
            int n = (s + 1) % segments;
            // Angles grow from +x towards +z: seen from above (+y) that is clockwise,
            // so these triangles list their corners the other way round.
            if (ring == 1) {
                mesh.addTriangle(centre, current[n], current[s]);
            } else {
                mesh.addTriangle(previous[s], current[n], current[s]);
                mesh.addTriangle(previous[s], previous[n], current[n]);
            }
        }
        previous = std::move(current);
    }
    return mesh;
}

MeshBuilder makeCorn() {
    MeshBuilder mesh = makeIcosphere(3);
    for (MeshVertex& vertex : mesh.vertices) {
        P3 p = vertex.position;
        double t = (p.x + 1) / 2;  // 0 at the round end, 1 at the germ's point
        double taper = 1.0 - 0.55 * t * t;
        double groove = 1.0 - 0.18 * std::exp(-(p.z * p.z) * 20) * std::max(0.0, p.y);  // crease along the top
        vertex.position = {0.3 * p.x, (0.12 * p.y * taper * groove) - 0.17, 0.17 * p.z * taper};
    }
    mesh.computeSmoothNormals();
    return mesh;
}

MeshBuilder makeCloud() {
    const P3 centre{0, 10.0, 0};
    // A cumulus: a broad base of small puffs and three domes rising from it.
    std::vector<std::pair<P3, double>> puffs = {
        {{-1.55, -0.1, 0.1}, 0.6}, {{-0.8, -0.05, -0.35}, 0.8}, {{0.0, 0.0, 0.35}, 0.85}, {{0.85, -0.05, -0.25}, 0.8},
        {{1.6, -0.1, 0.15}, 0.6},  {{-0.2, -0.05, -0.6}, 0.7},  {{0.4, 0.0, 0.7}, 0.6},   {{-0.75, 0.1, 0.55}, 0.6},
        {{-0.7, 0.55, 0.0}, 0.85}, {{0.3, 0.85, -0.05}, 1.0},   {{1.05, 0.45, 0.15}, 0.7}};
    MeshBuilder mesh = blobCluster(puffs, 3, 14.0);
    for (MeshVertex& vertex : mesh.vertices) {
        P3 p = vertex.position;
        // A cloud's underside is flat-ish: squash what hangs below its base.
        const double base = -0.35;
        if (p.y < base) p.y = base - 0.3 * (base - p.y);
        p = p + (0.04 * lumps(normalized(p), 0.3, 5.0)) * normalized(p);
        vertex.position = centre + p;
        vertex.u = 0.5 + p.x / 5;
        vertex.v = 0.5 + p.z / 5;
    }
    mesh.computeSmoothNormals();
    return mesh;
}

MeshBuilder makeStem() {
    TreePlan tree = planTree();
    MeshBuilder& mesh = tree.mesh;
    // Order the wood by how far fire has to creep to get there, the leaf's tip pinned.
    std::vector<uint32_t> newIndex = mesh.sortVertices(tree.fireDistance);
    mesh.moveVertex(newIndex[tree.leafTip], kStemLeafTipVertex);
    return mesh;
}

MeshBuilder makeLeaves() {
    TreePlan tree = planTree();
    MeshBuilder crown;
    ContentRandom random(0x1EAFull);
    int clusterIndex = 0;
    for (const auto& [spot, size] : tree.crownSpots) {
        // Leave room around the hanging leaf, so that it shows until it falls clear.
        if (std::hypot(spot.x - kLeafTipX, spot.z - kLeafTipZ) < 0.9 && spot.y < leafTipHeight() + 1.0) continue;
        std::vector<std::pair<P3, double>> parts = {{{0, 0, 0}, 1.0}};
        for (int k = 0; k < 4; ++k) {
            double a = random.range(0, 2 * M_PI);
            parts.push_back(
                {{0.55 * std::cos(a), random.range(-0.25, 0.35), 0.55 * std::sin(a)}, random.range(0.5, 0.7)});
        }
        // Small clusters need fewer triangles.
        MeshBuilder cluster = blobCluster(parts, size > 0.62 ? 2 : 1, 8.0);
        for (MeshVertex& vertex : cluster.vertices) {
            P3 d = normalized(vertex.position);
            // Leafy scallops over the round clusters.
            double bump = 0.07 * lumps(d, 0.7 * clusterIndex, 7.0) + 0.04 * lumps(d, 1.3 * clusterIndex, 13.0);
            P3 p = (1.0 + bump) * vertex.position;
            p.y *= 0.9;
            vertex.position = spot + size * p;
            vertex.u = d.x * 0.5 + 0.5;
            vertex.v = d.z * 0.5 + 0.5;
        }
        cluster.computeSmoothNormals();
        crown.append(cluster);
        ++clusterIndex;
    }
    return crown;
}

MeshBuilder makeLeaf() {
    // The blade hangs below the stalk, in the x-y plane, cupped a little; two skins so that
    // it shows from both sides while it tumbles.
    const int along = 9, across = 5;
    auto bladePoint = [&](int i, int j, double skin) {
        double u = double(i) / (along - 1);
        double v = -1.0 + 2.0 * j / (across - 1);
        double halfWidth = 0.004 + 0.016 * (1 - u) + 0.2 * std::pow(std::sin(M_PI * std::pow(u, 0.75)), 0.9);
        double y = 0.12 - 0.56 * u;
        double z = 0.05 * v * v * (halfWidth / 0.2) + 0.04 * std::sin(M_PI * u) + skin;
        return P3{halfWidth * v, y, z};
    };
    MeshBuilder leaf;
    for (int side = 0; side < 2; ++side) {
        MeshBuilder skin;
        double offset = side == 0 ? -0.006 : 0.006;
        for (int i = 0; i < along; ++i)
            for (int j = 0; j < across; ++j) {
                P3 p = bladePoint(i, j, offset);
                skin.addVertex(p, {0, 0, 1}, double(j) / (across - 1), double(i) / (along - 1));
            }
        for (int i = 0; i + 1 < along; ++i)
            for (int j = 0; j + 1 < across; ++j) {
                uint32_t a = i * across + j, b = a + 1, c = a + across, d = c + 1;
                if (side == 0) {  // faces -z
                    skin.addTriangle(a, b, d);
                    skin.addTriangle(a, d, c);
                } else {  // faces +z
                    skin.addTriangle(a, d, b);
                    skin.addTriangle(a, c, d);
                }
            }
        skin.computeSmoothNormals();
        leaf.append(skin);
    }
    std::vector<TubePoint> stalk = {
        {{0, 0.10, 0.02}, 0.014}, {{0, 0.17, 0.03}, 0.012}, {{0, 0.25, 0.025}, 0.01}, {{0, kLeafStalkTipY, 0}, 0.006}};
    uint32_t tip = addTube(leaf, stalk, 4);
    leaf.moveVertex(tip, kLeafStalkTipVertex);
    return leaf;
}

MeshBuilder makeAshes() {
    MeshBuilder heap;
    ContentRandom random(0xA5E5ull);
    const int rings = 12, segments = 40;
    const double radius = 0.6;
    auto heightAt = [](double r, double angle) {
        double t = std::clamp(r / 0.6, 0.0, 1.0);
        double body = 0.4 * std::pow(1 - t * t, 1.4);
        double ripple = 0.035 * std::sin(5 * angle + 6 * t) * std::sin(M_PI * t) + 0.02 * std::sin(11 * angle - 3 * t);
        return body + ripple - 0.08 * t * t * t;  // the rim sinks a little into the ground
    };
    auto vertexAt = [&](double r, double angle) {
        double x = r * std::cos(angle), z = r * std::sin(angle);
        return heap.addVertex({x, heightAt(r, angle), z}, {0, 1, 0}, x + 0.5, z + 0.5);
    };
    uint32_t top = vertexAt(0, 0);
    std::vector<uint32_t> previous;
    for (int ring = 1; ring <= rings; ++ring) {
        std::vector<uint32_t> current;
        double r = radius * double(ring) / rings;
        for (int s = 0; s < segments; ++s) current.push_back(vertexAt(r, 2 * M_PI * s / segments));
        for (int s = 0; s < segments; ++s) {
            int n = (s + 1) % segments;
            if (ring == 1) {
                heap.addTriangle(top, current[n], current[s]);
            } else {
                heap.addTriangle(previous[s], current[n], current[s]);
                heap.addTriangle(previous[s], previous[n], current[n]);
            }
        }
        previous = std::move(current);
    }
    heap.computeSmoothNormals();
    // Charred lumps half sunk into the heap.
    for (int lump = 0; lump < 5; ++lump) {
        MeshBuilder chunk = makeIcosphere(1);
        double angle = random.range(0, 2 * M_PI), r = random.range(0.05, 0.38);
        double size = random.range(0.06, 0.11);
        P3 at{r * std::cos(angle), heightAt(r, angle) - 0.3 * size, r * std::sin(angle)};
        for (MeshVertex& vertex : chunk.vertices) {
            P3 p = vertex.position;
            vertex.position = at + P3{size * 1.4 * p.x, size * 0.8 * p.y, size * p.z};
        }
        chunk.computeSmoothNormals();
        heap.append(chunk);
    }
    return heap;
}

const std::vector<SceneModel>& sceneModels() {
    static const std::vector<SceneModel> models = {
        {dataMemberName(kStemModelPath), makeStem},   {dataMemberName(kLeavesModelPath), makeLeaves},
        {dataMemberName(kGroundModelPath), makeGround}, {dataMemberName(kCloudModelPath), makeCloud},
        {dataMemberName(kCornModelPath), makeCorn},   {dataMemberName(kAshesModelPath), makeAshes},
        {dataMemberName(kLeafModelPath), makeLeaf}};
    return models;
}
