// The synthesized instruments of "laubwald", appended to a song in this order (XM
// instrument numbers 1..9): pad, bell, pluck, bass, kick, shaker, rain, flute, square.
#pragma once

#include "XmWriter/xmWriter.h"

enum LaubwaldInstrument : uint8_t {
    kPad = 1,
    kBell,
    kPluck,
    kBass,
    kKick,
    kShaker,
    kRain,
    kFlute,
    kSquare,
};

void addLaubwaldInstruments(XmSongDesc& song);
