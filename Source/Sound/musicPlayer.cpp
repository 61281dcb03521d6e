// The music player: the demo's whole view of the music system.
#include <cstdio>
#include <cstdlib>

#include "Files/Files.h"
#include "Sound/Sound.h"
#include "Sound/audioStream.h"
#include "Xm/Xm.h"

namespace {

bool closeRegistered = false;

void installFileOps(const FileOps& ops) { setFileOps(ops.open, ops.close, ops.read, ops.seek, ops.tell); }

// The loader only counts such samples; the music's one message is printed here.
Song* loadAndTell(const char* path, XmLoadReport* report) {
    XmLoadReport found;
    Song* song = loadSong(path, &found);
    for (int32_t i = 0; i < found.samplesNotOgg; ++i) std::fprintf(stderr, "%s\n", kNotOggStreamMessage);
    if (report != nullptr) *report = found;
    return song;
}

}  // namespace

bool closeWaveOutRegisteredAtExit() { return closeRegistered; }

Song* loadModule(const char* path, XmLoadReport* report) {
    if (path == nullptr) {
        if (report != nullptr) *report = XmLoadReport{XmLoadFailure::fileMissing, 0};
        return nullptr;
    }
    installFileOps(findSubstring(path, ".rar://") >= 0 ? archiveFileOps : plainFileOps);
    return loadAndTell(path, report);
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
    song = loadAndTell(path, nullptr);
    return song != nullptr;
}

bool MusicPlayer::play() { return playSong(song); }
