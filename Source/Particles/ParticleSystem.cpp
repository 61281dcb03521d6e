// Particle birth, flight and death, and the eye-space, nearest-first batch the renderer draws.
#include "Particles/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

Particle Emitter::spawn(RandomSequence& random) const {
    const size_t pointCount = points.size();
    size_t usable = pointCount;
    if (activePoints >= 0 && static_cast<size_t>(activePoints) < pointCount) {
        usable = static_cast<size_t>(activePoints);
    }
    const size_t index = static_cast<size_t>(random.next01() * static_cast<double>(usable));
    const double rz = random.next01() * velocityJitter.z;
    const double ry = random.next01() * velocityJitter.y;
    const double rx = random.next01() * velocityJitter.x;

    Particle particle;
    // An activePoints of 0 still picks the first point.
    if (index < pointCount) particle.position = points[index];
    particle.velocity = {static_cast<float>(baseVelocity.x + rx), static_cast<float>(baseVelocity.y + ry),
                         static_cast<float>(baseVelocity.z + rz)};
    particle.color = color;
    return particle;
}

void ParticleSystem::update(float dt, RandomSequence& random) {
    emissionAccumulator = dt * emissionRate + emissionAccumulator;
    // Compared before converting so that absurd rates cannot overflow the count.
    int64_t due = 0;
    if (emissionAccumulator >= 1.0f) {
        due = emissionAccumulator < 1e9f ? static_cast<int64_t>(emissionAccumulator) : int64_t{1000000000};
        emissionAccumulator = 0.0f;
    }
    const int64_t live = static_cast<int64_t>(particleList.size());
    if (maxParticles > 0 && live + due > maxParticles) due = maxParticles - live;

    for (int64_t i = 0; i < due; ++i) particleList.push_back(emitterData.spawn(random));

    for (Particle& particle : particleList) {
        particle.position.x += dt * particle.velocity.x;
        particle.position.y += dt * particle.velocity.y;
        particle.position.z += dt * particle.velocity.z;
        particle.age += dt;
    }
    std::erase_if(particleList, [this](const Particle& particle) { return particle.age > lifetime; });
}

void ParticleSystem::computeEyePositions(const float m[16]) {
    for (Particle& particle : particleList) {
        const Vec3 p = particle.position;
        particle.eyePosition = {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
                                m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
    }
    // Nearest first. A depth that is not a number (a position beyond the float range, or
    // inf - inf from a huge one) compares as nothing else does and would leave std::sort
    // without a strict weak order, free to run past the list; such particles go last. For
    // all other depths the order, ties included, is exactly that of a plain "greater".
    std::sort(particleList.begin(), particleList.end(), [](const Particle& a, const Particle& b) {
        if (std::isnan(a.eyePosition.z)) return false;
        if (std::isnan(b.eyePosition.z)) return true;
        return a.eyePosition.z > b.eyePosition.z;
    });
}

BillboardBatch ParticleSystem::billboards(const float modelview[16]) {
    computeEyePositions(modelview);
    BillboardBatch batch;
    batch.firstEyePosition = particleList.empty() ? nullptr : &particleList.front().eyePosition;
    batch.firstColor = particleList.empty() ? nullptr : &particleList.front().color;
    batch.stride = sizeof(Particle);
    batch.count = particleList.size();
    batch.halfSize = halfSize;
    return batch;
}
