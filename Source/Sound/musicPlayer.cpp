// The music player: the demo's whole view of the music system.
#include <cstdlib>

#include "Files/Files.h"
#include "Sound/Sound.h"
#include "Sound/waveOutStream.h"
#include "Xm/Xm.h"

namespace {

bool closeRegistered = false;

void installFileOps(const FileOps& ops) { setFileOps(ops.open, ops.close, ops.read, ops.seek, ops.tell); }

}  // namespace

bool closeWaveOutRegisteredAtExit() { return closeRegistered; }

Song* loadModule(const char* path) {
    if (path == nullptr) return nullptr;
    installFileOps(findSubstring(path, ".rar://") >= 0 ? archiveFileOps : plainFileOps);
    return loadSong(path);
}

MusicPlayer::MusicPlayer() {
    installFileOps(plainFileOps);
    // The device then stays open until the process ends, also after this player is gone.
    if (openWaveOut(kShowMixRate) && !closeRegistered) {
        closeRegistered = std::atexit(closeWaveOut) == 0;
    }
}

MusicPlayer::~MusicPlayer() {
    if (song != nullptr) freeSong(song);
}

bool MusicPlayer::load(const char* path) {
    if (song != nullptr) freeSong(song);
    installFileOps(archiveFileOps);
    song = loadSong(path);
    return song != nullptr;
}

bool MusicPlayer::play() { return playSong(song); }
