// The show's timeline: when each act begins, in seconds of demo time. The picture (the
// scene rules, the camera and object paths, the falling leaf, the credits) and the music
// (whose generator turns these into pattern rows: seconds x rows per second) follow the
// same marks, so moving an act here moves it everywhere.
//
// Plain constants, no code: usable from the show, the tools and the tests alike.
#pragma once

// The acts, in order. Every value is a whole number of seconds, so that the music's rows
// at 8 rows a second fall on them exactly.
inline constexpr double kRainStart = 4.0;       // rain falls from the cloud (the cloud has swollen)
inline constexpr double kGrowthStart = 10.0;    // the rain stops, the corn is gone, the tree grows
inline constexpr double kLeafFallStart = 17.0;  // the leaf drops from the tree
inline constexpr double kFireStart = 22.0;      // embers rise from the stem
inline constexpr double kSmokeStart = 45.0;     // the embers turn to smoke and the rain returns
inline constexpr double kAshesStart = 55.0;     // the rain stops over the heap of ashes
inline constexpr double kClosingStart = 72.0;   // the letterbox bands start to close
inline constexpr double kShowEnd = 76.0;        // the show ends

// Where each act after the first begins, in order: the marks a viewer seeks between.
inline constexpr double kActStartSeconds[] = {kRainStart,  kGrowthStart, kLeafFallStart, kFireStart,
                                              kSmokeStart, kAshesStart,  kClosingStart};

// Marks inside the acts.
inline constexpr double kBurnStart = 43.0;  // the burning tree starts to grey

// The credit lines, each shown from its start until the next one starts.
inline constexpr double kTitleCaption = 1.5;
inline constexpr double kGroupCaption = 15.0;
inline constexpr double kGraphicsCaption = 35.0;
inline constexpr double kMusicCaption = 50.0;
