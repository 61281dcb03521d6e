// "laubwald", the show's music: an original piece composed here as data and written as an
// XM module through the XM writer. 10 channels, 120 BPM at speed 6 (8 rows a second,
// 16 rows a 4/4 bar), one pattern per act of the show so the music turns where the
// picture does:
//
//   order  rows  seconds   act
//   0      32     0 -  4   calm opening under the cloud (pad swell, single bell drops)
//   1      48     4 - 10   rain (rain texture fades in, plucked arpeggios, soft bass)
//   2      56    10 - 17   growth (C major turn, the bell theme, bass and soft drums)
//   3      40    17 - 22   the leaf's fall (a tumbling, gliding flute line; a 64-row
//                          pattern cut short by a pattern break)
//   4-6   184    22 - 45   fire (A minor, pulse and drums build, shimmering arpeggios,
//                          the flute climbs with vibrato and sighs down at the end)
//   7      80    45 - 55   grey smoke and returning rain
//   8-9   128    55 - 71   ashes: the theme returns softly
//   10     48    71 - 77   the last chord lets go and fades; then the song starts over
//
// Instruments are synthesized: an ensemble pad, an FM bell, a plucked string
// (Karplus-Strong), a soft kick and a rain-noise loop (these five stored as Ogg-Vorbis),
// a round bass, a shaker (8-bit), a flute and a soft square for arpeggios (delta PCM).
#pragma once

#include "XmWriter/xmWriter.h"

inline constexpr int kLaubwaldRowsPerSecond = 8;

XmSongDesc composeLaubwald();
