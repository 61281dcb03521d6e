// The falling leaf's flight, step by step, and the settings of the show's own leaf.
#include "Show/fallingLeaf.h"

#include "Show/timeline.h"

// The order of the checks matters: elapsed grows first, so the first call past the delay already
// moves the leaf. Once elapsed - delay exceeds duration, the stored pose is returned and no
// numbers are drawn, so from then on the leaf takes nothing from the shared sequence.
LeafPose FallingLeaf::update(double dt, RandomSequence& random) {
    elapsed += dt;
    if (elapsed < delay) {
        position = startPosition;
        rotation = startRotation;
        return {position, rotation};
    }
    if (elapsed - delay > duration) return {position, rotation};

    // Position moves with the velocity from before this step. The show's leaf drops at 0.03 per
    // second squared, so after its 20 s it ends about 6 units below where it started.
    position = {static_cast<float>(position.x + dt * velocity.x), static_cast<float>(position.y + dt * velocity.y),
                static_cast<float>(position.z + dt * velocity.z)};
    velocity = {static_cast<float>(velocity.x + dt * acceleration.x),
                static_cast<float>(velocity.y + dt * acceleration.y),
                static_cast<float>(velocity.z + dt * acceleration.z)};

    const float r1 = random.range(-1.0f, 2.0f);
    const float r2 = random.range(-1.0f, 2.0f);
    const float r3 = random.range(-1.0f, 2.0f);
    const float step = static_cast<float>(dt);
    rotation.x += step * (110.0f + 10.0f * r3);
    rotation.y += step * (60.0f + 30.0f * r2);
    rotation.z += step * (70.0f + 20.0f * r1);
    return {position, rotation};
}

void configureShowLeaf(FallingLeaf& leaf) {
    leaf.startPosition = {0.0f, 0.0f, 0.0f};
    leaf.velocity = {-0.15f, 0.0f, -0.18f};
    leaf.acceleration = {0.0f, -0.03f, 0.0f};
    leaf.duration = 20.0;
    leaf.delay = kLeafFallStart;  // elapsed time is demo time: the leaf falls with its act
}
