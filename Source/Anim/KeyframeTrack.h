// Keyframe tracks: a Vec3 against demo time along a piecewise cubic Hermite curve.
//
// Use: addKey in strictly increasing time order, computeTangents once, then evaluate
// every frame. Main thread only; evaluate neither allocates nor modifies the track.
#pragma once

#include <vector>

#include "Shared/Types.h"

struct TrackKey {
    Vec3 value;         // where the curve passes at `time`
    Vec3 inTangent;     // slope arriving at this key (per segment, not per second)
    Vec3 outTangent;    // slope leaving this key
    double time = 0.0;  // seconds of demo time
};

class KeyframeTrack {
public:
    KeyframeTrack() = default;
    ~KeyframeTrack() = default;

    // Appends a copy; its tangents stay until computeTangents replaces them.
    void addKey(const TrackKey& key);

    // Each key's tangents from its neighbours' values: with m the share of the
    // neighbour interval lying before the key, out = m * D and in = (1 - m) * D, so the
    // first key leaves and the last key arrives with zero slope. Keys whose neighbours
    // share one time (a lone key, duplicated times) take m = 0.
    void computeTangents();

    // Holds the first value before the first key and the last after the last key.
    // At an inner key's exact time the segment ending there is used. An empty track
    // yields (0, 0, 0); a segment of zero length yields its end key's value.
    Vec3 evaluate(double time) const;

    const std::vector<TrackKey>& keys() const { return keyList; }

private:
    std::vector<TrackKey> keyList;
};
