// Placeholder until the replayer lands: the song does not advance.
#include "Xm/Xm.h"

void songTick(Song*) {}
void resetSongPlayback(Song*) {}
