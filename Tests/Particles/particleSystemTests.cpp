// Particle systems: births owed and capped, movement, death at the lifetime, and the
// eye-space order the billboards are drawn in.
#include <gtest/gtest.h>

#include <cmath>

#include "Particles/ParticleSystem.h"

namespace {

// Only the emitter's single point and base velocity are set; rate, lifetime and cap keep the
// system's defaults.
ParticleSystem systemAt(Vec3 point, Vec3 velocity) {
    ParticleSystem system;
    system.emitter().points = {point};
    system.emitter().baseVelocity = velocity;
    return system;
}

// At the default rate each 0.03 s update adds 0.3 to the births owed. The fourth update reaches
// 1.2, so one particle is born and the remaining 0.2 is dropped, leaving the accumulator at 0
// rather than 0.2.
TEST(ParticleSystem, AccumulatorDropsTheFractionOnceAParticleIsBorn) {
    RandomSequence random;
    ParticleSystem system = systemAt({0, 0, 0}, {0, 0, 0});
    const float expected[] = {0.3f, 0.6f, 0.9f};
    for (float accumulator : expected) {
        system.update(0.03f, random);
        EXPECT_NEAR(system.getEmissionAccumulator(), accumulator, 1e-6f);
        EXPECT_TRUE(system.particles().empty());
    }
    system.update(0.03f, random);
    EXPECT_EQ(system.particles().size(), 1u);
    EXPECT_EQ(system.getEmissionAccumulator(), 0.0f);
}

// Cap -1 lets the first 995 births through in one update, and then 10 more are owed. A cap of 1000
// leaves room for 5, while -1 and 0 mean no limit. A cap of 990, already exceeded, allows no
// births but removes none of the 995.
TEST(ParticleSystem, CapLimitsBirthsToTheRoomLeft) {
    RandomSequence random;
    struct Case {
        int32_t cap;
        size_t expectedAfter;
    };
    for (const Case& c : {Case{1000, 1000}, Case{-1, 1005}, Case{0, 1005}, Case{990, 995}}) {
        ParticleSystem system = systemAt({0, 0, 0}, {0, 0, 0});
        system.setMaxParticles(-1);
        system.setEmissionRate(995.0f);
        system.update(1.0f, random);
        ASSERT_EQ(system.particles().size(), 995u);
        system.setMaxParticles(c.cap);
        system.setEmissionRate(10.0f);
        system.update(1.0f, random);
        EXPECT_EQ(system.particles().size(), c.expectedAfter) << "cap " << c.cap;
    }
}

// Rate 4 over 0.25 s owes exactly one birth, and the newborn is moved and aged for the whole step:
// (1, 2, 3) + 0.25 × (2, -4, 8) = (1.5, 1, 5), at age 0.25.
TEST(ParticleSystem, NewParticlesMoveInTheUpdateThatBearsThem) {
    RandomSequence random;
    ParticleSystem system = systemAt({1, 2, 3}, {2, -4, 8});
    system.emitter().color = {0.1f, 0.2f, 0.3f, 0.4f};
    system.setEmissionRate(1.0f / 0.25f);
    system.update(0.25f, random);
    ASSERT_EQ(system.particles().size(), 1u);
    const Particle& particle = system.particles()[0];
    EXPECT_EQ(particle.position, (Vec3{1.5f, 1.0f, 5.0f}));
    EXPECT_EQ(particle.velocity, (Vec3{2, -4, 8}));  // no jitter: exactly the base velocity
    EXPECT_EQ(particle.color, (ColorRGBA{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(particle.age, 0.25f);
}

// Rate 2 over 0.5 s bears one particle aged 0.5. Three more steps bring it to 2.0, equal to the
// lifetime, and it still lives; the fifth step's 2.5 exceeds the lifetime and removes it.
TEST(ParticleSystem, ParticleLivesWhileItsAgeEqualsTheLifetime) {
    RandomSequence random;
    ParticleSystem system = systemAt({0, 0, 0}, {0, 0, 0});
    system.setLifetime(2.0f);
    system.setEmissionRate(2.0f);
    system.update(0.5f, random);
    system.setEmissionRate(0.0f);
    for (int i = 0; i < 3; ++i) system.update(0.5f, random);
    ASSERT_EQ(system.particles().size(), 1u);
    EXPECT_EQ(system.particles()[0].age, 2.0f);
    system.update(0.5f, random);
    EXPECT_TRUE(system.particles().empty());
}

TEST(ParticleSystem, RemovalKeepsTheDrawOrderOfTheSurvivors) {
    RandomSequence random;
    ParticleSystem system;
    system.setEmissionRate(1.0f);
    for (float z : {-5.0f, -1.0f, -9.0f, -3.0f}) {  // ages 4, 3, 2, 1 afterwards
        system.emitter().points = {{0, 0, z}};
        system.update(1.0f, random);
    }
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Sorting by eye z, largest first, reorders the list as z -1, -3, -5, -9.
    system.computeEyePositions(identity);  // z -1, -3, -5, -9
    system.setEmissionRate(0.0f);
    system.setLifetime(4.5f);
    system.update(1.0f, random);  // the oldest (z -5) dies from the middle of the list
    // Removal must not reshuffle: the survivors keep the sorted order rather than their birth
    // order of -1, -9, -3.
    ASSERT_EQ(system.particles().size(), 3u);
    EXPECT_EQ(system.particles()[0].position.z, -1.0f);
    EXPECT_EQ(system.particles()[1].position.z, -3.0f);
    EXPECT_EQ(system.particles()[2].position.z, -9.0f);
}

// spawn consumes exactly four draws: the first picks the point, then come the z, y and x jitter in
// that order. Each velocity component is its draw times the matching velocityJitter, and the fifth
// draw is left for the next caller.
TEST(Emitter, SpawnDrawsFourNumbersAndHonoursActivePoints) {
    Emitter emitter;
    emitter.points = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    emitter.velocityJitter = {1, 2, 4};
    emitter.activePoints = 0;

    RandomSequence random;
    // A default RandomSequence repeats the same draws, so recording five and restarting lets spawn
    // be checked against known numbers.
    const double draws[] = {random.next01(), random.next01(), random.next01(), random.next01(), random.next01()};
    random = RandomSequence{};
    const Particle particle = emitter.spawn(random);
    EXPECT_EQ(particle.position, (Vec3{1, 0, 0}));  // activePoints 0 still picks the first point
    EXPECT_FLOAT_EQ(particle.velocity.z, static_cast<float>(draws[1] * 4));
    EXPECT_FLOAT_EQ(particle.velocity.y, static_cast<float>(draws[2] * 2));
    EXPECT_FLOAT_EQ(particle.velocity.x, static_cast<float>(draws[3] * 1));
    EXPECT_EQ(random.next01(), draws[4]);

    // Choice of point: index = next01 * usable points, truncated.
    for (int32_t active : {-1, 1, 2, 3, 7}) {
        emitter.activePoints = active;
        random = RandomSequence{};
        const double first = random.next01();
        random = RandomSequence{};
        // A negative count, or one above the three points, means all three are usable; for
        // example, active 2 with a first draw of 0.7 gives index 1.
        const size_t usable = active < 0 || active > 3 ? 3 : static_cast<size_t>(active);
        const size_t index = static_cast<size_t>(first * usable);
        EXPECT_EQ(emitter.spawn(random).position, emitter.points[index]) << "activePoints " << active;
    }

    Emitter empty;  // a mesh that failed to load
    EXPECT_EQ(empty.spawn(random).position, (Vec3{0, 0, 0}));
}

TEST(ParticleSystem, EyePositionsUseTheModelviewAndSortNearestFirst) {
    RandomSequence random;
    ParticleSystem system;
    system.emitter().points = {{1, 2, -5}};
    system.setEmissionRate(1.0f);
    system.update(1.0f, random);
    system.emitter().points = {{0, 0, -3}};
    system.update(1.0f, random);
    system.emitter().points = {{0, 0, -8}};
    system.update(1.0f, random);

    // Column-major: translate by (10, 20, 30) after swapping x and y.
    const float swapAndMove[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    // Births at (1, 2, -5), (0, 0, -3) and (0, 0, -8) map to (y + 10, x + 20, z + 30), giving eye
    // z 25, 27 and 22, so after sorting the (0, 0, -3) particle leads.
    system.computeEyePositions(swapAndMove);
    const auto& particles = system.particles();
    EXPECT_EQ(particles[0].eyePosition, (Vec3{10, 20, 27}));
    EXPECT_EQ(particles[1].eyePosition, (Vec3{12, 21, 25}));
    EXPECT_EQ(particles[2].eyePosition, (Vec3{10, 20, 22}));
}

// Depths that are not numbers (here from finite but huge positions: inf - inf) must not
// break the sort: the others still come nearest first, and those go last.
TEST(ParticleSystem, DepthSortSurvivesDepthsThatAreNotNumbers) {
    RandomSequence random;
    ParticleSystem system;
    system.setMaxParticles(-1);
    system.setLifetime(1000.0f);
    system.setEmissionRate(1.0f);
    // Every fifth birth (i % 5 == 2) is huge, 60 of 300, leaving 240 ordinary ones; lifetime 1000
    // and no cap keep all of them alive.
    for (int i = 0; i < 300; ++i) {
        const bool huge = i % 5 == 2;
        // i × 37 mod 101 scatters the ordinary depths over 0 to -100, so the births are not
        // already in depth order.
        system.emitter().points = {huge ? Vec3{3e38f, 3e38f, 0} : Vec3{0, 0, -static_cast<float>(i * 37 % 101)}};
        system.update(1.0f, random);
    }
    ASSERT_EQ(system.particles().size(), 300u);
    // Eye z = 10 x - 10 y + z: plain z for the others, inf - inf for the huge ones.
    const float skew[16] = {1, 0, 10, 0, 0, 1, -10, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // For the huge points 10 × 3e38 overflows to infinity in float.
    system.computeEyePositions(skew);

    const auto& particles = system.particles();
    ASSERT_EQ(particles.size(), 300u);
    size_t firstUnordered = 0;
    while (firstUnordered < particles.size() && !std::isnan(particles[firstUnordered].eyePosition.z)) ++firstUnordered;
    EXPECT_EQ(firstUnordered, 240u) << "every depth that is a number comes first";
    // Ordinary depths must never increase along the list, so the nearest comes first.
    for (size_t i = 1; i < firstUnordered; ++i)
        EXPECT_GE(particles[i - 1].eyePosition.z, particles[i].eyePosition.z) << "at " << i;
    for (size_t i = firstUnordered; i < particles.size(); ++i) EXPECT_TRUE(std::isnan(particles[i].eyePosition.z));
}

}  // namespace
