// Particle systems: point particles born at random points of an emitter, flying at a
// constant velocity until their lifetime ends, drawn as depth-sorted additive
// billboards. Also the random sequence they draw from, which the show shares with its
// falling leaf.
//
// Main thread only; nothing here touches OpenGL. The show draws a system's billboards
// through its Renderer (drawBillboards).
#pragma once

#include <cstdint>
#include <vector>

#include "Render/Renderer.h"
#include "Shared/Types.h"

// A random sequence: the classic C runtime's linear congruential generator from seed 1,
// so every platform and every run draws the same numbers as the original show. A plain
// value: whoever owns one (the show) starts it over by assigning a fresh one, and a copy
// continues exactly where the original was.
class RandomSequence {
public:
    // 0 <= next01() < 1 (largest 0.99999999907).
    double next01();
    // base + next01() * width: the second argument is a width, not an upper bound.
    float range(float base, float width);

    bool operator==(const RandomSequence&) const = default;

private:
    uint32_t state = 1;
};

struct Particle {
    Vec3 position;     // in the object space of the modelview given to billboards
    Vec3 velocity;     // units per second, constant
    ColorRGBA color;   // constant over the particle's life
    float age = 0.0f;  // seconds since birth
    Vec3 eyePosition;  // written by computeEyePositions (and billboards); zero at birth
};

class Emitter {
public:
    ~Emitter() = default;

    // One new particle at a randomly chosen point among the first activePoints points.
    // Draws exactly four numbers from `random`: point index, then z, y, x jitter. Without
    // any points the particle starts at the origin (a mesh that failed to load).
    Particle spawn(RandomSequence& random) const;

    Vec3 velocityJitter;        // width of the random part of the birth velocity, per axis
    Vec3 baseVelocity;          // fixed part of the birth velocity
    ColorRGBA color;            // given to every new particle
    int32_t activePoints = -1;  // how many leading points may be chosen; negative: all
    std::vector<Vec3> points;   // birth points, filled by the caller
};

class ParticleSystem {
public:
    ParticleSystem() = default;
    ~ParticleSystem() = default;

    Emitter& emitter() { return emitterData; }
    const Emitter& emitter() const { return emitterData; }

    void setEmissionRate(float particlesPerSecond) { emissionRate = particlesPerSecond; }
    void setMaxParticles(int32_t count) { maxParticles = count; }  // 0 or negative: no cap
    void setLifetime(float seconds) { lifetime = seconds; }
    void setBillboardSize(Vec2 halfWidthHeight) { halfSize = halfWidthHeight; }

    // Emits the particles due (the fraction owed is dropped whenever one is born),
    // moves every particle including the new ones, then removes those older than the
    // lifetime, keeping the order of the rest. The births draw from `random`.
    void update(float dt, RandomSequence& random);

    // Eye positions from a column-major modelview matrix, then the particles sorted by
    // eye z, largest (nearest, in front of the camera) first; particles whose eye z is not
    // a number (whatever the positions, the sort stays sound) come last. Part of billboards.
    void computeEyePositions(const float modelview[16]);

    // computeEyePositions, then the sorted particles as a batch for Renderer::
    // drawBillboards; valid until the particle list next changes.
    BillboardBatch billboards(const float modelview[16]);

    const std::vector<Particle>& particles() const { return particleList; }
    float getEmissionRate() const { return emissionRate; }
    int32_t getMaxParticles() const { return maxParticles; }
    float getLifetime() const { return lifetime; }
    Vec2 getBillboardSize() const { return halfSize; }
    float getEmissionAccumulator() const { return emissionAccumulator; }

private:
    std::vector<Particle> particleList;
    int32_t maxParticles = 1000;
    float emissionRate = 10.0f;        // particles per second
    float emissionAccumulator = 0.0f;  // particles owed from earlier updates
    float lifetime = 100.0f;           // seconds
    Emitter emitterData;
    Vec2 halfSize{0.25f, 0.25f};  // half width and height of a quad, eye units
};
