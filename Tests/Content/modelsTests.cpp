// The generated models and paint image keep the promises the show's choreography makes
// about them: the loader's subset, outward faces, sizes and places, the pinned vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "Scene/objScanner.h"
#include "paintTexture.h"
#include "sceneModels.h"

namespace {

struct ParsedObj {
    std::vector<P3> positions, normals;
    std::vector<std::pair<double, double>> texCoords;
    std::vector<uint32_t> indices;
    std::string error;
};

// A strict reading of the subset: every line is one of the four statements, faces list
// three corners whose three numbers agree (the loader pairs the N-th normal and texture
// coordinate with the N-th position).
ParsedObj parseStrict(const std::string& text) {
    ParsedObj obj;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        double a, b, c;
        int consumed = 0;
        if (std::sscanf(line.c_str(), "v %lf %lf %lf%n", &a, &b, &c, &consumed) == 3 &&
            size_t(consumed) == line.size()) {
            obj.positions.push_back({a, b, c});
        } else if (std::sscanf(line.c_str(), "vn %lf %lf %lf%n", &a, &b, &c, &consumed) == 3 &&
                   size_t(consumed) == line.size()) {
            obj.normals.push_back({a, b, c});
        } else if (std::sscanf(line.c_str(), "vt %lf %lf%n", &a, &b, &consumed) == 2 &&
                   size_t(consumed) == line.size()) {
            obj.texCoords.push_back({a, b});
        } else {
            unsigned n[9];
            if (std::sscanf(line.c_str(), "f %u/%u/%u %u/%u/%u %u/%u/%u%n", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5],
                            &n[6], &n[7], &n[8], &consumed) != 9 ||
                size_t(consumed) != line.size()) {
                obj.error = "unexpected line: " + line;
                return obj;
            }
            for (int k = 0; k < 3; ++k) {
                if (n[3 * k] != n[3 * k + 1] || n[3 * k] != n[3 * k + 2] || n[3 * k] == 0) {
                    obj.error = "corner numbers differ or are 0: " + line;
                    return obj;
                }
                obj.indices.push_back(n[3 * k] - 1);
            }
        }
    }
    return obj;
}

struct Box {
    P3 lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
    P3 size() const { return hi - lo; }
};

Box boundsOf(const std::vector<P3>& points) {
    Box box;
    for (const P3& p : points) {
        box.lo = {std::min(box.lo.x, p.x), std::min(box.lo.y, p.y), std::min(box.lo.z, p.z)};
        box.hi = {std::max(box.hi.x, p.x), std::max(box.hi.y, p.y), std::max(box.hi.z, p.z)};
    }
    return box;
}

const std::map<std::string, std::string>& modelTexts() {
    static const std::map<std::string, std::string> texts = [] {
        std::map<std::string, std::string> all;
        for (const SceneModel& model : sceneModels()) all[model.member] = model.make().toObj();
        return all;
    }();
    return texts;
}

const std::map<std::string, ParsedObj>& models() {
    static const std::map<std::string, ParsedObj> parsed = [] {
        std::map<std::string, ParsedObj> all;
        for (const auto& [name, text] : modelTexts()) all[name] = parseStrict(text);
        return all;
    }();
    return parsed;
}

}  // namespace

TEST(ContentModels, EveryModelIsInTheLoadersSubsetWithOutwardFaces) {
    ASSERT_EQ(models().size(), 7u);
    for (const auto& [name, obj] : models()) {
        SCOPED_TRACE(name);
        ASSERT_EQ(obj.error, "");
        ASSERT_GE(obj.positions.size(), 11u);
        EXPECT_EQ(obj.normals.size(), obj.positions.size());
        EXPECT_EQ(obj.texCoords.size(), obj.positions.size());
        ASSERT_EQ(obj.indices.size() % 3, 0u);
        EXPECT_GT(obj.indices.size(), 0u);
        EXPECT_LE(obj.indices.size() / 3, 4000u) << "keep the models modest";
        for (uint32_t index : obj.indices) ASSERT_LT(index, obj.positions.size());
        for (const P3& n : obj.normals) EXPECT_NEAR(length(n), 1.0, 0.01);
        // Counter-clockwise seen from outside: the corners' order agrees with the normals.
        size_t inward = 0;
        for (size_t t = 0; t < obj.indices.size(); t += 3) {
            P3 a = obj.positions[obj.indices[t]], b = obj.positions[obj.indices[t + 1]],
               c = obj.positions[obj.indices[t + 2]];
            P3 n = obj.normals[obj.indices[t]] + obj.normals[obj.indices[t + 1]] + obj.normals[obj.indices[t + 2]];
            if (dot(cross(b - a, c - a), n) <= 0) ++inward;
        }
        EXPECT_LE(inward * 200, obj.indices.size() / 3) << inward << " faces wound against their normals";

        // The show's scanner sees keywords anywhere in the text: it must find exactly the
        // same lists, nothing more.
        const std::string& text = modelTexts().at(name);
        ObjLists scanned;
        scanObj(reinterpret_cast<const uint8_t*>(text.data()), text.size(), scanned);
        EXPECT_EQ(scanned.positions.size(), obj.positions.size());
        EXPECT_EQ(scanned.normals.size(), obj.normals.size());
        EXPECT_EQ(scanned.texCoords.size(), obj.texCoords.size());
        EXPECT_EQ(scanned.indices, obj.indices);
    }
}

TEST(ContentModels, SizesAndPlacesFitTheChoreography) {
    struct Expectation {
        const char* name;
        P3 minSize, maxSize;  // extent of the bounding box
        P3 centreLo, centreHi;
    };
    const Expectation table[] = {
        {"Scenes/ground.obj", {30, 0.2, 30}, {50, 4, 50}, {-1, -1, -1}, {1, 2, 1}},
        {"Scenes/korn.obj", {0.4, 0.1, 0.15}, {0.6, 0.35, 0.4}, {-0.1, -0.3, -0.1}, {0.1, 0.1, 0.1}},
        {"Scenes/cloud.obj", {3.5, 1.2, 2}, {5, 3, 4}, {-0.5, 9.5, -0.5}, {0.5, 11, 0.5}},
        {"Scenes/stem.obj", {2, 7, 2}, {6, 8.5, 6}, {-1.5, 3, -1.5}, {1.5, 5, 1.5}},
        {"Scenes/leaves.obj", {3, 2, 3}, {7, 5, 7}, {-1.5, 5, -1.5}, {1.5, 7.5, 1.5}},
        {"Scenes/leave.obj", {0.2, 0.4, 0.01}, {0.8, 1, 0.3}, {-0.2, -0.3, -0.2}, {0.2, 0.3, 0.2}},
        {"Scenes/ashes.obj", {0.8, 0.2, 0.8}, {1.3, 0.7, 1.3}, {-0.2, -0.1, -0.2}, {0.2, 0.4, 0.2}},
    };
    for (const Expectation& e : table) {
        SCOPED_TRACE(e.name);
        Box box = boundsOf(models().at(e.name).positions);
        P3 size = box.size(), centre = 0.5 * (box.lo + box.hi);
        EXPECT_TRUE(size.x >= e.minSize.x && size.y >= e.minSize.y && size.z >= e.minSize.z && size.x <= e.maxSize.x &&
                    size.y <= e.maxSize.y && size.z <= e.maxSize.z)
            << "size " << size.x << " " << size.y << " " << size.z;
        EXPECT_TRUE(centre.x >= e.centreLo.x && centre.y >= e.centreLo.y && centre.z >= e.centreLo.z &&
                    centre.x <= e.centreHi.x && centre.y <= e.centreHi.y && centre.z <= e.centreHi.z)
            << "centre " << centre.x << " " << centre.y << " " << centre.z;
    }
    // The stem stands on the ground; the cloud's rain starts from its underside too.
    EXPECT_NEAR(boundsOf(models().at("Scenes/stem.obj").positions).lo.y, 0.0, 0.1);
    const auto& cloud = models().at("Scenes/cloud.obj").positions;
    size_t underside = std::count_if(cloud.begin(), cloud.end(), [](const P3& p) { return p.y < 10.0; });
    EXPECT_GT(underside * 5, cloud.size());
}

TEST(ContentModels, TheLeafHangsFromStemVertex712AndLandsOnTheMeadow) {
    const ParsedObj& stem = models().at("Scenes/stem.obj");
    const ParsedObj& leaf = models().at("Scenes/leave.obj");
    ASSERT_GT(stem.positions.size(), kStemLeafTipVertex);
    ASSERT_GT(leaf.positions.size(), kLeafStalkTipVertex);

    // Stem vertex 712 ends a branch: every vertex it shares a face with lies behind it.
    P3 tip = stem.positions[kStemLeafTipVertex];
    EXPECT_GT(tip.y, 5.5);
    EXPECT_LT(tip.y, 7.0);
    EXPECT_GT(std::hypot(tip.x, tip.z), 0.8) << "out on a branch, not on the trunk";
    P3 outward = stem.normals[kStemLeafTipVertex];
    int faces = 0;
    for (size_t t = 0; t < stem.indices.size(); t += 3)
        for (int k = 0; k < 3; ++k)
            if (stem.indices[t + k] == kStemLeafTipVertex) {
                ++faces;
                for (int o = 1; o < 3; ++o)
                    EXPECT_LT(dot(stem.positions[stem.indices[t + (k + o) % 3]] - tip, outward), 0.0);
            }
    EXPECT_GE(faces, 3);

    // Leaf vertex 10 is the stalk's tip: the top of the leaf, the blade below it.
    P3 stalkTip = leaf.positions[kLeafStalkTipVertex];
    EXPECT_NEAR(stalkTip.y, boundsOf(leaf.positions).hi.y, 1e-9);

    // The show hangs the leaf at stem 712 - leaf 10, and its fall carries the leaf's origin
    // (-3, -6, -3.6) further: it must come to rest on the grass (drawn at scale 2), not in
    // the air nor deep underground.
    P3 rest = tip - stalkTip + P3{-3, -6, -3.6};
    double grass = 2.0 * groundHeight(rest.x / 2, rest.z / 2);
    EXPECT_NEAR(rest.y, grass, 0.25);
}

TEST(ContentModels, FireClimbsTheStemFromVertexZero) {
    const std::vector<P3>& stem = models().at("Scenes/stem.obj").positions;
    // Enough wood for a fast machine's fire (about 2 vertices a frame for 11.5 s at 60 fps).
    EXPECT_GE(stem.size(), 1300u);
    EXPECT_LT(stem[0].y, 0.3);
    // However far the fire gets, what it has reached lies lower than what it has not.
    for (size_t reached : {92, 400, 690, 1000, 1380}) {
        double highestBurning = 0, meanRest = 0;
        for (size_t i = 0; i < reached / 4; ++i) highestBurning = std::max(highestBurning, stem[i].y);
        for (size_t i = reached; i < stem.size(); ++i) meanRest += stem[i].y;
        meanRest /= double(stem.size() - reached);
        EXPECT_LT(highestBurning, meanRest) << reached;
    }
}

TEST(ContentPaint, LightTileableBrushStrokes) {
    std::vector<uint8_t> paint = makePaintTexture();
    ASSERT_EQ(paint.size(), size_t(kPaintSize * kPaintSize));
    size_t light = std::count_if(paint.begin(), paint.end(), [](uint8_t v) { return v >= 170; });
    EXPECT_GE(light * 100, paint.size() * 95) << "the paint must not darken the models";
    double mean = 0, variance = 0;
    for (uint8_t v : paint) mean += v;
    mean /= paint.size();
    for (uint8_t v : paint) variance += (v - mean) * (v - mean);
    EXPECT_GT(mean, 200);
    EXPECT_GT(std::sqrt(variance / paint.size()), 5.0) << "strokes must show";
    // Seamless: across the wrap the image changes no more than between neighbours inside.
    auto at = [&](int x, int y) { return double(paint[(y % kPaintSize) * kPaintSize + (x % kPaintSize)]); };
    double inside = 0, seam = 0;
    for (int y = 0; y < kPaintSize; ++y) {
        inside += std::fabs(at(63, y) - at(64, y)) + std::fabs(at(y, 63) - at(y, 64));
        seam += std::fabs(at(127, y) - at(128, y)) + std::fabs(at(y, 127) - at(y, 128));
    }
    EXPECT_LT(seam, 1.5 * inside + 64);
    EXPECT_EQ(paint, makePaintTexture()) << "the archive's bytes must not change between builds";
}
