// The music's time as the listener hears it, from a sound device's coarse positions: the
// device reports in steps (one per callback, 20-odd milliseconds apart, or whenever it is
// asked), and the picture wants a time that moves smoothly with the wall clock between
// them, follows the device over minutes, waits with it when it stalls and never goes
// back. Pure arithmetic on the times it is given (seconds, any monotonic origin), so it
// can be driven by a fake device; the music player feeds it on the main thread.
//
// The reading at wall time w says: the listener hears music time `heard` now, and will hear
// no further than `limit` until a new reading (what the device has been given). Between
// readings the clock runs with the wall clock from the last one, but not past its limit:
// when the device stalls (nothing new to play) the heard time stays, and so does the clock.
// Differences (jitter of the readings, a device clock a little off the wall clock, the
// sound still queued when a pause began) are taken in gradually, by running slower or
// faster: slower down to standing still, faster by a quarter while the clock is less than
// kQuickCatchUpSeconds behind, and at up to twice the wall clock's pace beyond that (the
// readings came late, the machine being busy, while the sound played on). Nobody hears
// music from the start sooner than the start, or faster than real time, so the clock
// never runs further than the wall clock's time since the start (held time not counted)
// and kMostDeviceLead of it: a device that runs faster than real time (a driver writing
// to a file), or counts sound as played when it was only queued (Wine's wave-out does,
// at first), cannot rush the show. The result never decreases, never passes the last limit
// unless it already had, and holds while the clock is held (paused).
#pragma once

class HeardClock {
public:
    // Time constant of the correction: most of a difference is gone after this long.
    static constexpr double kConvergeSeconds = 0.25;
    // How fast the clock may run ahead of the wall clock's pace to catch up: a quarter
    // while it is less than kQuickCatchUpSeconds behind (the sound a pause left queued),
    // and as fast again beyond.
    static constexpr double kQuickCatchUp = 0.25;
    static constexpr double kQuickCatchUpSeconds = 0.1;
    static constexpr double kFarCatchUp = 1.0;
    // How far the music heard may run ahead of the wall clock's time since the start, as a
    // share of it (a sound card's crystal keeps within a ten-thousandth or so of its rate;
    // a device much faster than real time is no listener's clock).
    static constexpr double kMostDeviceLead = 0.0002;

    // Starts over at music time `start` at wall time `wall` (a start or a seek): the
    // readings so far are forgotten, and the clock stays at `start` until readings say
    // the listener hears past it.
    void restart(double start, double wall);

    // A device reading taken at wall time `wall` (see above); heard <= limit.
    void observe(double heard, double limit, double wall);

    // Holding stops the clock where it is (pause); releasing it lets it run on from there,
    // the time held not counted.
    void hold(bool held, double wall);
    bool held() const { return isHeld; }

    // The music time at wall time `wall` (calls come with non-decreasing wall times).
    double at(double wall);

private:
    double value = 0.0;      // the last result
    double valueWall = 0.0;  // when it was given
    bool haveReading = false;
    double heard = 0.0;  // the last reading
    double limit = 0.0;
    double readingWall = 0.0;
    bool isHeld = false;
    double heldSince = 0.0;
    double startTime = 0.0;  // the music time of the restart
    double startWall = 0.0;  // when it was, moved on by the time held since
};
