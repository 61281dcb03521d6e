// The heard-time clock against a simulated device: a callback every 1024 frames (with
// jittered timing) hands the next chunk over, which the listener hears one buffer later;
// the picture asks at about 60 Hz. The truth is what the listener hears at each moment.
// Then the music player's clock over a device whose position the test sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <functional>
#include <random>
#include <vector>

#include "Sound/Sound.h"
#include "Sound/audioDevice.h"
#include "Sound/heardClock.h"
#include "Tests/Support/scratchFolder.h"
#include "soundTestSupport.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kPeriod = 1024 / kRate;  // seconds of one callback's chunk
constexpr double kLatency = kPeriod;      // heard one buffer after the callback

struct Chunk {
    double sounds;  // wall time its first frame is heard
    double start;   // music seconds [start, end)
    double end;
    double lasts;  // wall seconds it sounds for
};

class SimulatedDevice {
public:
    explicit SimulatedDevice(double start) : next(start) {}

    // A callback at `wall` (due at `due`; the jitter of the callback's timing does not move
    // the sound, which the hardware plays at its steady pace): hands `seconds` of music over
    // (0 while stalled or paused), which sound for `lasts` wall seconds.
    void callback(double wall, double due, double seconds, double lasts, HeardClock& clock) {
        const double sounds = std::max(due + kLatency, soundEnd);
        if (seconds > 0) {
            chunks.push_back({sounds, next, next + seconds, lasts});
            soundEnd = sounds + lasts;
        }
        // The reading: the listener is one buffer behind the chunk's start.
        clock.observe(next - kLatency, next + seconds, wall);
        next += seconds;
    }

    // What the listener hears at `wall`: the latest chunk that has begun sounding.
    double heard(double wall, double before) const {
        double value = before;
        for (const Chunk& chunk : chunks) {
            if (chunk.sounds <= wall)
                value =
                    chunk.start + std::min(wall - chunk.sounds, chunk.lasts) / chunk.lasts * (chunk.end - chunk.start);
        }
        return value;
    }

private:
    double next;
    double soundEnd = 0.0;
    std::vector<Chunk> chunks;
};

// One run: callbacks at their jittered times, a picture frame every 1/60 s (also
// jittered); `handed` says how much music a callback at wall time w gets.
struct DeviceRun {
    double start = 0.0;
    double seconds = 6.0;
    double jitter = 0.003;
    double drift = 1.0;  // device seconds per wall second
    std::function<double(double wall)> handed = [](double) { return kPeriod; };
    std::function<void(double wall, HeardClock& clock)> atFrame = [](double, HeardClock&) {};
};

struct Reading {
    double wall;
    double clock;
    double truth;
};

std::vector<Reading> simulate(const DeviceRun& run) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-run.jitter, run.jitter);
    HeardClock clock;
    clock.restart(run.start, 0.0);
    SimulatedDevice device(run.start);
    std::vector<Reading> samples;
    double nextCallback = 0.0;
    int64_t callbacks = 0;
    for (int64_t frame = 0; frame * (1.0 / 60) < run.seconds; ++frame) {
        const double wall = frame * (1.0 / 60) + jitter(random) * 0.5;
        while (nextCallback <= wall) {
            device.callback(nextCallback, callbacks * kPeriod, run.handed(nextCallback) * run.drift, kPeriod, clock);
            ++callbacks;
            nextCallback = callbacks * kPeriod + jitter(random);
        }
        run.atFrame(wall, clock);
        samples.push_back({wall, clock.at(wall), device.heard(wall, run.start)});
    }
    return samples;
}

void expectMonotone(const std::vector<Reading>& samples) {
    for (size_t i = 1; i < samples.size(); ++i)
        ASSERT_GE(samples[i].clock, samples[i - 1].clock) << "at " << samples[i].wall;
}

// The largest |clock - truth| over wall times [from, to).
double worstError(const std::vector<Reading>& samples, double from, double to) {
    double worst = 0.0;
    for (const Reading& s : samples)
        if (s.wall >= from && s.wall < to) worst = std::max(worst, std::abs(s.clock - s.truth));
    return worst;
}

// The most the clock ran ahead of what the listener heard, over the whole run.
double worstLead(const std::vector<Reading>& samples) {
    double worst = 0.0;
    for (const Reading& s : samples) worst = std::max(worst, s.clock - s.truth);
    return worst;
}

TEST(HeardClock, FollowsAJitteryDeviceSmoothlyFromAnyStart) {
    for (const double start : {0.0, 37.5}) {
        for (const double drift : {1.0, 1.002, 0.998}) {
            DeviceRun run;
            run.start = start;
            run.drift = drift;
            const std::vector<Reading> samples = simulate(run);
            SCOPED_TRACE(testing::Message() << "start " << start << ", drift " << drift);
            expectMonotone(samples);
            EXPECT_EQ(samples.front().clock, start);
            // Never ahead of the listener by more than one callback's chunk (and the readings' jitter).
            EXPECT_LE(worstLead(samples), kPeriod + 2 * run.jitter);
            // Converged within a second, then within 2 ms (the readings jitter by 3).
            EXPECT_LE(worstError(samples, 1.0, run.seconds), 0.002);
            // Smooth: no frame's step differs from the wall step by more than 2 ms once converged.
            for (size_t i = 1; i < samples.size(); ++i) {
                if (samples[i].wall < 1.0) continue;
                const double step = samples[i].clock - samples[i - 1].clock;
                EXPECT_NEAR(step, samples[i].wall - samples[i - 1].wall, 0.002) << "at " << samples[i].wall;
            }
        }
    }
}

// The device starves from 2 s to 2.5 s (it plays silence and takes nothing): the clock
// waits where the music stopped, and goes on with it afterwards.
TEST(HeardClock, WaitsWithAStalledDevice) {
    DeviceRun run;
    run.handed = [](double wall) { return wall >= 2.0 && wall < 2.5 ? 0.0 : kPeriod; };
    const std::vector<Reading> samples = simulate(run);
    expectMonotone(samples);
    EXPECT_LE(worstLead(samples), kPeriod + 2 * run.jitter);
    double during = 0.0;
    double afterStall = 0.0;
    for (const Reading& s : samples) {
        if (s.wall >= 2.1 && s.wall < 2.5) during = std::max(during, std::abs(s.clock - s.truth));
        if (s.wall >= 3.5) afterStall = std::max(afterStall, std::abs(s.clock - s.truth));
    }
    EXPECT_LE(during, 0.0011);  // held within a sample's time of the last sound
    EXPECT_LE(afterStall, 0.002);
    // The music lost half a second against the wall clock, and so did the picture.
    EXPECT_NEAR(samples.back().wall - samples.back().clock, 0.5 + kLatency, 0.03);
}

// Paused from 2 s to 3 s: the clock stands still; released, it runs on from where it stood
// and catches up with the device without a jump or a step back.
TEST(HeardClock, HoldsWhilePausedAndResumesFromTheSamePlace) {
    DeviceRun run;
    run.handed = [](double wall) { return wall >= 2.0 && wall < 3.0 ? 0.0 : kPeriod; };
    run.atFrame = [](double wall, HeardClock& clock) { clock.hold(wall >= 2.0 && wall < 3.0, wall); };
    const std::vector<Reading> samples = simulate(run);
    expectMonotone(samples);
    double heldAt = -1.0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const Reading& s = samples[i];
        if (s.wall >= 2.0 && s.wall < 3.0) {
            if (heldAt < 0) heldAt = s.clock;
            EXPECT_EQ(s.clock, heldAt) << "at " << s.wall;
        }
        EXPECT_LE(s.clock - samples[i - 1].clock, s.wall - samples[i - 1].wall + 0.01) << "at " << s.wall;
    }
    EXPECT_LE(worstError(samples, 4.0, run.seconds), 0.002);
}

// A device that runs faster than real time (a driver writing to a file) cannot rush the
// show: the clock stays within kMostDeviceLead of the wall clock's time since the start.
TEST(HeardClock, ADeviceFasterThanRealTimeCannotRushIt) {
    DeviceRun run;
    run.drift = 3.0;
    const std::vector<Reading> samples = simulate(run);
    expectMonotone(samples);
    EXPECT_LE(samples.back().clock,
              samples.back().wall * (1 + HeardClock::kMostDeviceLead));
    EXPECT_GE(samples.back().clock, samples.back().wall - kLatency - 0.01);
}

// A busy machine keeps the readings back for 0.3 s while the sound plays on (its server
// had enough queued), and then they jump ahead: the clock, held at the last limit
// meanwhile, runs at most twice the wall clock's pace, is within 40 ms half a second
// later and on time from then on.
TEST(HeardClock, CatchesUpSoonWhenLateReadingsJumpAhead) {
    HeardClock clock;
    clock.restart(0.0, 0.0);
    const auto heardAt = [](double wall) { return std::max(wall - kLatency, 0.0); };
    double previous = 0.0, previousWall = 0.0, worstSoon = 0.0, worstLater = 0.0;
    for (double wall = 0.0; wall < 5.0; wall += 1.0 / 60) {
        if (wall < 2.0 || wall >= 2.3) clock.observe(heardAt(wall), heardAt(wall) + 2 * kPeriod, wall);
        const double now = clock.at(wall);
        ASSERT_GE(now, previous) << "at " << wall;
        ASSERT_LE(now - previous, 2 * (wall - previousWall) + 1e-9) << "at " << wall;
        const double error = std::abs(now - heardAt(wall));
        if (wall >= 2.8) worstSoon = std::max(worstSoon, error);
        if (wall >= 3.8) worstLater = std::max(worstLater, error);
        previous = now;
        previousWall = wall;
    }
    EXPECT_LE(worstSoon, 0.04);
    EXPECT_LE(worstLater, 0.002);
}

// A seek restarts the clock at the new time, with no reading of the old position kept.
TEST(HeardClock, ARestartForgetsTheOldReadings) {
    HeardClock clock;
    clock.restart(0.0, 0.0);
    clock.observe(10.0, 10.02, 10.0);
    EXPECT_NEAR(clock.at(10.0), 10.0, 1e-9);
    clock.restart(3.0, 10.5);
    EXPECT_EQ(clock.at(10.6), 3.0);   // nothing heard yet from the new start
    clock.observe(2.98, 3.02, 10.6);  // the first chunk is not heard yet
    EXPECT_EQ(clock.at(10.6), 3.0);
    clock.observe(3.5, 3.52, 11.1);
    EXPECT_NEAR(clock.at(11.1), 3.5, 1e-9);
}

}  // namespace

// --- The music player's clock on a device whose position the test sets ---------------

namespace {

// A device that plays in real time from startLooping on, all it takes heard at once.
struct FakeDeviceState {
    uint32_t firstByte = 0;
    double playedBefore = 0.0;   // seconds played before the latest start or resume
    double runningSince = -1.0;  // steadySeconds() of that; -1 while paused or not started
    bool paused = false;
    bool muted = false;
    bool lost = false;
};

// Main thread only: the mixing thread asks for playedBytes, which stays at 0, so it keeps
// to its prefill.
class FakeClockDevice final : public AudioDevice {
public:
    explicit FakeClockDevice(FakeDeviceState& state) : state(state) {}
    void startLooping(const int16_t*, uint32_t, uint32_t firstByte) override {
        state.firstByte = firstByte;
        state.playedBefore = 0.0;
        state.runningSince = state.paused ? -1.0 : steadySeconds();
    }
    uint64_t playedBytes() const override { return 0; }
    void setPaused(bool paused) override {
        if (paused == state.paused) return;
        if (paused) {
            state.playedBefore = played();
            state.runningSince = -1.0;
        } else {
            state.runningSince = steadySeconds();
        }
        state.paused = paused;
    }
    void setMuted(bool muted) override { state.muted = muted; }
    DevicePosition position() const override {
        const uint64_t bytes = state.firstByte + uint64_t(played() * 44100) * 4;
        return {bytes, bytes, 0, steadySeconds(), true};
    }
    bool lost() const override { return state.lost; }
    void reset() override {}

private:
    double played() const {
        return state.playedBefore + (state.runningSince < 0 ? 0.0 : steadySeconds() - state.runningSince);
    }
    FakeDeviceState& state;
};

std::string writeSmallModule() {
    const std::vector<uint8_t> bytes = smallModuleBytes();
    const std::string path = testsupport::scratchPath("clockSong.xm");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(std::fclose(file), 0);
    return path;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The show's time follows the device from a start inside a block, holds while paused and
// goes on after; when the device goes away it goes on from the time reached on the wall
// clock, with one line, for good.
TEST(MusicPlayerClock, FollowsTheDeviceThenTheWallClockWhenTheDeviceGoes) {
    FakeDeviceState state;
    {
        MusicPlayer player(std::make_unique<FakeClockDevice>(state));
        ASSERT_TRUE(player.load(writeSmallModule().c_str(), ArchivePlaces{}));
        ASSERT_TRUE(player.play(0.5));
        const double started = steadySeconds();
        EXPECT_TRUE(player.followsDevice());
        EXPECT_EQ(state.firstByte, uint32_t(22050 % 884) * 4);
        sleepMs(100);
        EXPECT_NEAR(player.showSeconds(), 0.5 + (steadySeconds() - started), 0.005);

        player.setPaused(true);
        EXPECT_TRUE(player.paused());
        const double held = player.showSeconds();
        sleepMs(50);
        EXPECT_EQ(player.showSeconds(), held);
        player.setPaused(false);
        sleepMs(50);
        EXPECT_NEAR(player.showSeconds(), held + 0.05, 0.02);
        player.setMuted(true);
        EXPECT_TRUE(state.muted);
        EXPECT_TRUE(player.muted());

        const double reached = player.showSeconds();
        state.lost = true;
        testing::internal::CaptureStderr();
        EXPECT_NEAR(player.showSeconds(), reached, 0.005);
        sleepMs(50);
        const double later = player.showSeconds();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "meadow: the sound device went away; the show goes on without sound\n");
        EXPECT_FALSE(player.followsDevice());
        EXPECT_NEAR(later, reached + 0.05, 0.02);

        // Lost for good: a seek starts on the wall clock from its time.
        ASSERT_TRUE(player.play(10.0));
        EXPECT_FALSE(player.followsDevice());
        EXPECT_GE(player.showSeconds(), 10.0);
        EXPECT_LT(player.showSeconds(), 10.5);
    }
    closeWaveOut();
}

// A device whose music stops moving (a driver that no longer calls back) does not hold the
// show for ever: after 4 s it goes on on the wall clock from where the music stopped.
TEST(MusicPlayerClock, LeavesADeviceWhoseMusicStopsMoving) {
    FakeDeviceState state;
    {
        MusicPlayer player(std::make_unique<FakeClockDevice>(state));
        ASSERT_TRUE(player.load(writeSmallModule().c_str(), ArchivePlaces{}));
        ASSERT_TRUE(player.play(0.0));
        sleepMs(100);
        player.showSeconds();
        // The driver stops: its position freezes, though the player did not pause it.
        state.playedBefore += steadySeconds() - state.runningSince;
        state.runningSince = -1.0;
        const double frozen = state.playedBefore;
        testing::internal::CaptureStderr();
        const auto begun = std::chrono::steady_clock::now();
        double time = 0.0;
        while (player.followsDevice() && std::chrono::steady_clock::now() - begun < std::chrono::seconds(8)) {
            time = player.showSeconds();
            sleepMs(10);
        }
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "meadow: the sound device stopped playing; the show goes on without sound\n");
        EXPECT_FALSE(player.followsDevice());
        EXPECT_GE(waited, 4.0);
        EXPECT_NEAR(time, frozen, 0.005);
        sleepMs(50);
        EXPECT_NEAR(player.showSeconds(), time + 0.05, 0.02);
    }
    closeWaveOut();
}

// Without a device the show's time is the wall clock from play's time, held while paused.
TEST(MusicPlayerClock, WithoutADeviceRunsOnTheWallClock) {
    {
        MusicPlayer player(nullptr);
        EXPECT_FALSE(player.play(20.0));  // nothing loaded
        EXPECT_FALSE(player.followsDevice());
        sleepMs(30);
        const double running = player.showSeconds();
        EXPECT_GE(running, 20.025);
        player.setPaused(true);
        const double held = player.showSeconds();
        sleepMs(30);
        EXPECT_EQ(player.showSeconds(), held);
        player.setPaused(false);
        sleepMs(30);
        EXPECT_GE(player.showSeconds(), held + 0.025);
        EXPECT_LT(player.showSeconds(), held + 0.5);
    }
    closeWaveOut();
}

}  // namespace
