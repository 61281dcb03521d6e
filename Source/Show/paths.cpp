// The keys of the camera and scale tracks, second by second through the show's acts.
#include "Show/paths.h"

#include <initializer_list>

#include "Show/timeline.h"

namespace {

// A key as written in the tables below: its time in seconds, then its value.
struct TimedValue {
    double time;
    Vec3 value;
};

// Keys go to the track in the order they are listed, and the tangents are computed only once,
// after every key is in the track.
void fill(KeyframeTrack& track, std::initializer_list<TimedValue> keys) {
    for (const TimedValue& key : keys) {
        TrackKey trackKey;
        trackKey.value = key.value;
        trackKey.time = key.time;
        track.addKey(trackKey);
    }
    track.computeTangents();
}

}  // namespace

void buildEyePath(KeyframeTrack& track) {
    // Two keys with the same value, at 40 and kSmokeStart, hold the camera still between them; the
    // target path has equal keys at the same two times.
    fill(track,
         {
             {2, {-5, 7, -5}},
             {11, {-3, 5, -5}},
             {14, {-5, 2, 5}},
             {18, {0, 7, -5}},
             {27, {-5, 7, 0}},
             {35, {3, 3, -7}},
             {40, {3, 2, -7}},
             {kSmokeStart, {3, 2, -7}},  // held on the burning tree until the smoke
             {50, {5, 7, -5}},
             {53, {7, 7, 0}},
             {kAshesStart, {7, 7, 4}},
             {65, {0, 7, -5}},
         });
}

void buildTargetPath(KeyframeTrack& track) {
    fill(track,
         {
             {kRainStart, {0, 10, 0}},  // up at the cloud until the rain falls
             {8, {0, 2, 0}},
             {20, {0, 6, 0}},
             {27, {0, 2, 0}},
             {30, {0, 3, 0}},
             {32, {0, 5, 0}},
             {40, {0, 7, 0}},
             {kSmokeStart, {0, 7, 0}},
             {50, {0, 4, 0}},
             {kAshesStart, {0, 2, 0}},
             {60, {0, 2, 0}},
             {65, {1, 4, 0}},
             {70, {3, 6, 0}},
         });
}

// The cloud starts flat at (0, 1, 0) and breathes through unequal x and z scales before it settles
// at full size. The keys from 40 s to 44 s repeat the same breathing.
void buildCloudScale(KeyframeTrack& track) {
    fill(track,
         {
             {0, {0, 1, 0}},
             {1, {0.75f, 0.9f, 0.25f}},
             {2, {0.25f, 1.1f, 0.75f}},
             {3, {0.75f, 0.9f, 0.25f}},
             {kRainStart, {1, 1, 1}},  // full size when it starts to rain
             {40, {1, 1, 1}},
             {41, {0.75f, 0.9f, 0.25f}},
             {42, {0.25f, 1.1f, 0.75f}},
             {43, {0.75f, 0.9f, 0.25f}},
             {44, {1, 1, 1}},
         });
}

// The tree is zero until 9.75 s. From 50 s it shrinks back to zero by 53 s, while buildAshesScale
// grows the ashes from 51.5 s to 53 s.
void buildTreeScale(KeyframeTrack& track) {
    fill(track,
         {
             {9.75, {0, 0, 0}},
             {kGrowthStart, {0, 1, 0}},  // a sprout where the corn was
             {10.75, {0.25f, 0.9f, 0.5f}},
             {11.5, {0.5f, 1.1f, 0.25f}},
             {12.25, {0.75f, 0.9f, 0.5f}},
             {13, {1, 1, 1}},
             {50, {1, 1, 1}},
             {50.75, {0.5f, 1, 0.25f}},
             {51.5, {0.25f, 1, 0.5f}},
             {52.25, {0.25f, 1, 0.25f}},
             {53, {0, 0, 0}},
         });
}

// The corn swells to 1.5 in x and z, then ends at (0, 1, 0), the value the tree scale starts
// growing from at kGrowthStart.
void buildCornScale(KeyframeTrack& track) {
    fill(track,
         {
             {9, {1, 1, 1}}, {9.5, {1.5f, 1, 1.5f}}, {kGrowthStart, {0, 1, 0}},  // gone when the tree grows
         });
}

void buildAshesScale(KeyframeTrack& track) {
    fill(track,
         {
             {51.5, {0, 0, 0}},
             {53, {1.5f, 1.3f, 1.5f}},
         });
}

// The leaf goes from nothing to full size over a quarter second, starting at 9 s.
void buildLeafScale(KeyframeTrack& track) {
    fill(track,
         {
             {9, {0, 0, 0}},
             {9.25, {1, 1, 1}},
         });
}
