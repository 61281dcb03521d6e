// The falling leaf: waiting, falling, frames that skip the fall, and where the show's leaf lands.
#include <gtest/gtest.h>

#include "Show/fallingLeaf.h"
#include "Particles/ParticleSystem.h"

namespace {

// Values chosen so each step of the fall can be worked by hand: position gains dt times velocity,
// then velocity gains dt times the acceleration.
FallingLeaf leafWith(double delay, double duration) {
    FallingLeaf leaf;
    leaf.startPosition = {1, 2, 3};
    leaf.startRotation = {10, 20, 30};
    leaf.velocity = {1, 0, -2};
    leaf.acceleration = {0, -4, 0};
    leaf.delay = delay;
    leaf.duration = duration;
    return leaf;
}

TEST(FallingLeaf, WaitingPinsThePoseToTheStart) {
    RandomSequence random;
    FallingLeaf leaf = leafWith(1.0, 2.0);
    leaf.position = {9, 9, 9};
    leaf.rotation = {9, 9, 9};
    // 0.5 s is still inside the 1 s delay, so both the pose and the stored position snap back from
    // {9, 9, 9} to the start.
    const LeafPose pose = leaf.update(0.5, random);
    EXPECT_EQ(pose.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(pose.rotation, (Vec3{10, 20, 30}));
    EXPECT_EQ(leaf.position, (Vec3{1, 2, 3}));
}

TEST(FallingLeaf, FallsFromDelayThroughDurationInclusive) {
    FallingLeaf leaf = leafWith(1.0, 2.0);
    RandomSequence random;
    const float r1 = random.range(-1.0f, 2.0f);
    const float r2 = random.range(-1.0f, 2.0f);
    const float r3 = random.range(-1.0f, 2.0f);
    // A fresh sequence repeats the same draws, so the leaf sees r1, r2 and r3 in that order. r1
    // drives the z spin rate, r2 the y and r3 the x.
    random = RandomSequence{};

    leaf.update(0.5, random);                      // waiting: pinned to the start pose
    LeafPose pose = leaf.update(0.5, random);      // elapsed == delay: this step already moves
    EXPECT_EQ(pose.position, (Vec3{1.5f, 2, 2}));  // with the velocity from before the step
    EXPECT_EQ(leaf.velocity, (Vec3{1, -2, -2}));
    EXPECT_EQ(pose.rotation,
              (Vec3{10 + 0.5f * (110 + 10 * r3), 20 + 0.5f * (60 + 30 * r2), 30 + 0.5f * (70 + 20 * r1)}));

    // At elapsed 2 the position becomes {2.5, 0, 0} and the velocity {1, -6, -2}. The step at
    // elapsed 3 moves once more, to {3.5, -6, -2}.
    leaf.update(1.0, random);
    pose = leaf.update(1.0, random);  // elapsed - delay == duration: still moving
    EXPECT_EQ(pose.position, (Vec3{3.5f, -6, -2}));
    // Elapsed 4 is past delay plus duration, so the pose rests where it was.
    const LeafPose resting = leaf.update(1.0, random);
    EXPECT_EQ(resting.position, pose.position);
    EXPECT_EQ(resting.rotation, pose.rotation);
}

TEST(FallingLeaf, AFrameSkippingTheWholeFallLeavesItAtTheStart) {
    RandomSequence random;
    FallingLeaf leaf = leafWith(1.0, 2.0);
    leaf.update(0.5, random);
    // Elapsed jumps from 0.5 to 10.5 in one frame, past both ends of the fall, so no step of the
    // fall is ever taken.
    const LeafPose pose = leaf.update(10.0, random);
    EXPECT_EQ(pose.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(pose.rotation, (Vec3{10, 20, 30}));
}

TEST(FallingLeaf, ShowLeafLandsDownAndAwayFromItsBranch) {
    RandomSequence random;
    FallingLeaf leaf;
    configureShowLeaf(leaf);
    LeafPose pose;
    // 4000 frames of 0.01 s make 40 s of elapsed time.
    for (int frame = 0; frame < 4000; ++frame) pose = leaf.update(0.01, random);
    EXPECT_NEAR(pose.position.x, -3.0f, 0.02f);
    EXPECT_NEAR(pose.position.y, -6.0f, 0.02f);
    EXPECT_NEAR(pose.position.z, -3.6f, 0.02f);
}

}  // namespace
