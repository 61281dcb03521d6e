// The leaf that drops from the tree: held at its start pose for `delay` seconds, then
// falling for `duration` seconds under constant acceleration while tumbling at jittered
// angular speeds, then lying still. Main thread; draws from the random sequence it is
// given (the show's, Particles/ParticleSystem.h), so its draws interleave with the
// particle systems'.
#pragma once

#include "Particles/ParticleSystem.h"
#include "Shared/Types.h"

struct LeafPose {
    Vec3 position;
    Vec3 rotation;  // degrees about x, y, z
};

class FallingLeaf {
public:
    FallingLeaf() = default;
    ~FallingLeaf() = default;

    // Advances by dt seconds and returns the pose to draw. While waiting the pose is
    // pinned to the start pose; the fall is an explicit Euler step per call, drawing
    // three numbers from `random`.
    LeafPose update(double dt, RandomSequence& random);

    Vec3 startPosition;
    Vec3 startRotation;  // degrees
    Vec3 position;
    Vec3 rotation;          // degrees
    Vec3 velocity;          // units per second
    Vec3 acceleration;      // units per second squared
    double duration = 0.0;  // seconds the fall lasts
    double delay = 0.0;     // seconds before the fall starts
    double elapsed = 0.0;   // seconds summed over the update calls
};

// The show's leaf: waits until kLeafFallStart (Show/timeline.h), falls for 20 s drifting
// towards -x and -z.
void configureShowLeaf(FallingLeaf& leaf);
