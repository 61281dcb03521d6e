// The OBJ scanner on hand-written text: faces, vertex keywords, numbers and the end of the data.
#include <gtest/gtest.h>

#include <string>

#include "Scene/objScanner.h"

namespace {

ObjLists scan(const std::string& text) {
    ObjLists lists;
    scanObj(reinterpret_cast<const uint8_t*>(text.data()), text.size(), lists);
    return lists;
}

const char* const kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                            "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                            "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n";

TEST(ObjScanner, ReadsTheWorkedExample) {
    const ObjLists lists = scan(std::string(kSquare) + "f 1/1/1 2/2/2 3/3/3 4/4/4\n");
    EXPECT_EQ(lists.positions, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(lists.texCoords, (std::vector<Vec2>{{0, 1}, {1, 1}, {1, 0}, {0, 0}}));
    EXPECT_EQ(lists.normals, (std::vector<Vec3>(4, Vec3{0, 0, 1})));
    EXPECT_EQ(lists.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(ObjScanner, FacesTriangulateAsFansOrAddNothing) {
    struct Case {
        const char* faces;
        std::vector<uint32_t> indices;
    };
    const Case cases[] = {
        {"f 1/1/1 2/2/2 3/3/3\n", {0, 1, 2}},
        {"f 4/1/1 3/1/1 2/1/1 1/1/1 3/1/1\n", {3, 2, 1, 3, 1, 0, 3, 0, 2}},  // pentagon: three
        {"f 1/1/1  2/2/2\n", {}},                                            // two corners
        {"f 1//1 2//2 3//3\n", {}},                                          // position//normal
        {"f 1 2 3\nf 1/1 2/2 3/3\n", {}},                                    // bare and pos/tex
        {"f 1/1/1 2/2/2 3/3/3 4//4 1/1/1 2/2/2\n", {0, 1, 2}},               // a bad corner ends the face
        {"f\t1/1/1\n 2/2/2\r\n3/3/3", {0, 1, 2}},                            // any white space, up to EOF
        {"# the model is made of 12 faces\n", {}},                           // keyword bytes in words
        {"g leaf\nf 1/1/1 2/2/2 3/3/3\n", {0, 1, 2}},                        // "leaf" starts an empty face
        {"f 1/1/1 2/2/2 5/5/5\nf 2/2/2 3/3/3 4/4/4\n", {1, 2, 3}},           // missing position: dropped
        // A corner numbered below 1 (or beyond any list) names no position: the triangles
        // of the fan that use it are dropped, and no triangle the file never had appears.
        {"f 0/1/1 1/1/1 2/2/2 3/3/3\n", {}},
        {"f 1/1/1 2/2/2 3/3/3 4/4/4 0/1/1\n", {0, 1, 2, 0, 2, 3}},
        {"f 1/1/1 2/2/2 -1/1/1 3/3/3 4/4/4\n", {0, 2, 3}},
        {"f 1/1/1 2/2/2 99999999999/1/1 3/3/3\n", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scan(std::string(kSquare) + c.faces).indices, c.indices) << c.faces;
    }
}

TEST(ObjScanner, FacesMayPrecedeTheirPositions) {
    const ObjLists lists = scan("f 1/1/1 2/2/2 3/3/3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n");
    EXPECT_EQ(lists.indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(ObjScanner, EveryVertexKeywordAddsOneEntry) {
    struct Case {
        const char* text;
        std::vector<Vec3> positions;
        std::vector<Vec2> texCoords;
        size_t normalCount;
    };
    const Case cases[] = {
        {"vt 0.25 0.75\n", {}, {{0.25f, 0.25f}}, 0},
        {"v 1 2\n", {{1, 2, 0}}, {}, 0},                   // missing number reads as zero
        {"v x y z\nvn\nvt", {{0, 0, 0}}, {{0, 1}}, 1},     // unreadable: zeros
        {"v 1.5 -2e1 +.25", {{1.5f, -20, 0.25f}}, {}, 0},  // numbers running to the end
        {"v 1 2 3.", {{1, 2, 3}}, {}, 0},                  // truncated at the end
        {"v 1 2 3e", {{1, 2, 3}}, {}, 0},
        {"v", {}, {}, 0},                     // keyword cut off
        {"vv 1 2 3\n", {{1, 2, 3}}, {}, 0},   // found one byte later
        {"v 1\n2\t3\n", {{1, 2, 3}}, {}, 0},  // line breaks are white space
        {"v 1,5 2 3\n", {{1, 0, 0}}, {}, 0},  // a comma is no decimal point
    };
    for (const Case& c : cases) {
        const ObjLists lists = scan(c.text);
        EXPECT_EQ(lists.positions, c.positions) << c.text;
        EXPECT_EQ(lists.texCoords, c.texCoords) << c.text;
        EXPECT_EQ(lists.normals.size(), c.normalCount) << c.text;
        EXPECT_TRUE(lists.indices.empty()) << c.text;
    }
}

// Only decimal numbers are read, as the show's original runtime read them: "inf", "nan"
// and hexadecimal floats are no numbers (the read stops there, the rest stays zero), and
// a decimal too large for a float reads as zero. No infinity or NaN reaches a mesh.
TEST(ObjScanner, NumbersAreFiniteDecimals) {
    struct Case {
        const char* text;
        Vec3 position;
    };
    const Case cases[] = {
        {"v inf 1 2\n", {0, 0, 0}},
        {"v 1 -INFINITY 2\n", {1, 0, 0}},
        {"v 1 2 nan\n", {1, 2, 0}},
        {"v NAN(123) 1 2\n", {0, 0, 0}},
        {"v 0x1p3 1 2\n", {0, 0, 0}},  // "0" is read, "x1p3" is not a number
        {"v 1 -0X10 2\n", {1, 0, 0}},
        {"v 1e39 2 3\n", {0, 2, 3}},  // beyond the float range: zero, reading goes on
        {"v 1 -1e400 3\n", {1, 0, 3}},
        {"v 1e-50 2 3\n", {0, 2, 3}},  // below it: zero as well, by rounding
        {"v 3.4e38 -3.4e38 .5e1\n", {3.4e38f, -3.4e38f, 5}},
    };
    for (const Case& c : cases) {
        const ObjLists lists = scan(c.text);
        ASSERT_EQ(lists.positions.size(), 1u) << c.text;
        EXPECT_EQ(lists.positions[0], c.position) << c.text;
    }
    const ObjLists lists = scan("vn inf nan 1e99\nvt nan 1e39\nvt 0.5 -1e39\n");
    EXPECT_EQ(lists.normals, (std::vector<Vec3>{{0, 0, 0}}));
    EXPECT_EQ(lists.texCoords, (std::vector<Vec2>{{0, 1}, {0.5f, 1}}));
}

TEST(ObjScanner, ReadsStopAtTheEndOfTheData) {
    // The bytes after the given size must never be read.
    const std::string text = "v 1 2 34567";
    ObjLists lists;
    scanObj(reinterpret_cast<const uint8_t*>(text.data()), 8, lists);  // "v 1 2 34"
    EXPECT_EQ(lists.positions, (std::vector<Vec3>{{1, 2, 34}}));

    const std::string withZero("v 1 2\0 3 vn 1 2 3", 17);
    lists = {};
    scanObj(reinterpret_cast<const uint8_t*>(withZero.data()), withZero.size(), lists);
    EXPECT_EQ(lists.positions, (std::vector<Vec3>{{1, 2, 0}}));
    EXPECT_EQ(lists.normals, (std::vector<Vec3>{{1, 2, 3}}));
}

}  // namespace
