// The show's seven models, built from code so that every byte of them is ours and the
// same on every build. Units are the scene's: the ground lies around the origin, y is up.
//
// Pinned vertices the show relies on:
//  - stem vertex 712 is the tip of the branch the single leaf hangs from;
//  - leaf vertex 10 is the tip of the leaf's stalk (the show hangs it on stem vertex 712);
//  - the stem's vertices are ordered by their distance from the foot of the trunk along the
//    branches, so that the fire, which creeps along the vertex list from vertex 0, climbs.
#pragma once

#include <string>
#include <vector>

#include "meshBuilder.h"

inline constexpr unsigned kStemLeafTipVertex = 712;
inline constexpr unsigned kLeafStalkTipVertex = 10;

// Height of the meadow at an (x, z) of the ground model's own units (drawn at scale 2).
double groundHeight(double x, double z);

MeshBuilder makeGround();
MeshBuilder makeCorn();
MeshBuilder makeCloud();
MeshBuilder makeStem();
MeshBuilder makeLeaves();
MeshBuilder makeLeaf();
MeshBuilder makeAshes();

struct SceneModel {
    const char* member;  // archive member name, e.g. "Scenes/stem.obj"
    MeshBuilder (*make)();
};
const std::vector<SceneModel>& sceneModels();
