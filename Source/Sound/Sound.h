// Audio output: the music player the demo uses, the audio stream under it (one
// looping ring of 16-bit stereo PCM, kept about two seconds ahead of the device by a
// mixing thread of its own) and rendering of a song to PCM without a device.
//
// Threads: everything here is called from the main thread. While a song plays, the song,
// its channels and the mixer's voices belong to the mixing thread until stopSong (or
// freeSong, which stops first) returns.
// State: process-wide, one device, one ring, one mixing thread, one current song, played
// in the stream's own XM player. Rendering without a device uses a player of its own.
// Only Xm's public header is used: the block renderer and the players are Xm's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

struct Song;
struct XmLoadReport;
struct XmPlayer;
class ArchivePlaces;
class AudioDevice;

// The rate the show plays at.
inline constexpr int32_t kShowMixRate = 44100;

// --- The audio stream (its functions keep the wave-out names) -------------------
// Opens the system's sound output at `rate` Hz (8000..192000) and sets up the mixer for
// it. Closes any output opened before. When no output device exists the stream
// runs on a silent stand-in and the result is false: songs then "play" without sound.
bool openWaveOut(int32_t rate);
// Stops a playing song, then resets and closes the output. Harmless when nothing is open.
void closeWaveOut();
// Starts `song` from its beginning: renders the first two seconds, starts the device
// looping the ring and starts the mixing thread. False for null, or when no output
// (real or silent) is open. The song must stay alive until stopSong/freeSong.
bool playSong(Song* song);
// playSong from `startFrame` (>= 0) of the song: the replayer's ticks before it run
// without mixing, the voices moved on as mixing would, so the device is given, from that
// frame on, exactly what it would have been given from the start. False as playSong.
bool playSongFrom(Song* song, int64_t startFrame);

// The output device's pause and mute (see AudioDevice). Main thread; kept for later songs
// on the same output.
void setWaveOutPaused(bool paused);
void setWaveOutMuted(bool muted);
// Stops whatever plays (the argument only has to be non-null): waits for the mixing
// thread, silences the device and releases the ring. True for any non-null song, also
// when nothing was playing; false for null.
bool stopSong(Song* song);

// What the audio stream has done since the output opened: blocks rendered for the device
// (the prefill included), and underruns, the times the mixing thread found the device
// past everything it had rendered (it then skips ahead to the device). With the
// environment variable MEADOW_AUDIO_STATS=1, closeWaveOut prints both on the standard
// error stream (the show closes the output at exit).
struct AudioStreamCounts {
    uint64_t blocksMixed;
    uint64_t underruns;
};
AudioStreamCounts audioStreamCounts();

// Whether playSong starts a mixing thread. A build without threads (the web page, where
// the program has only the browser's main thread) mixes ahead from its main loop instead.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kWaveOutMixingThread = false;
#else
inline constexpr bool kWaveOutMixingThread = true;
#endif
// Without a mixing thread: renders every block the device has finished with since the last
// call, as the thread would. Call it at least every second or so (each frame): the ring
// holds about two seconds. Main thread; does nothing when no song plays.
void mixAhead();
// Seconds of music the device has taken from the ring since the song started (0 when no
// song plays, and on the silent stand-in, which never plays).
double playedSeconds();

// Rounds 2 x frames floats (16-bit sample units) to nearest, ties to even, clamped to
// -32768..32767. Nothing happens for frames <= 0 or a null pointer.
void floatToPcm16(int16_t* destination, const float* source, int32_t frames);

// --- Music player -------------------------------------------------------------------
// The demo's one way to the music: constructing it opens the output at kShowMixRate
// (registering closeWaveOut with atexit once when that works), load reads a module
// through the data archive, play starts it, destruction stops it and frees the song.
// It also keeps the show's clock (showSeconds): the music as the listener hears it while
// a sound device plays it, otherwise the wall clock.
// Main thread only.
class MusicPlayer {
public:
    MusicPlayer();
    // The same on a given output device (null: none, the silent stand-in), opened at
    // kShowMixRate; for outputs other than the system's and for tests.
    explicit MusicPlayer(std::unique_ptr<AudioDevice> device);
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // Loads through the archive file operations ("Data.rar://Sounds/laubwald.xm", the
    // archive read where `places` puts it), or a plain file's. False when the module
    // cannot be read; the player then stays silent.
    bool load(const char* path, const ArchivePlaces& places);
    // Starts the song at `fromSeconds` (>= 0) of its time, or starts it over there while it
    // plays (a seek: the output stays open). From that frame on the device is given exactly
    // what an offline render (renderSong) gives from it. The show's clock restarts at
    // fromSeconds either way; pause and mute stay as they were. False when no song is
    // loaded or no output is open (the clock then runs on the wall clock).
    bool play(double fromSeconds = 0.0);
    // Paused, the device stops taking music (and the clock holds); resumed, both go on from
    // the same sample. Muted, the device sounds silence while the music and the clock run on.
    void setPaused(bool paused);
    void setMuted(bool muted);
    bool paused() const;
    bool muted() const;

    // The show's time in seconds, never decreasing between plays. While a device plays the
    // song: the music's time as the listener hears it (the device's position less its
    // output latency, smoothed with the wall clock between the device's updates); it waits
    // when the music stalls, and holds while paused. Without a device (none, none opened, a
    // song that could not be loaded, SDL's disk driver): the wall clock from play's time,
    // held while paused.
    // A device that goes away while playing (or whose music does not move for 4 s while not
    // paused) leaves the show on the wall clock from the time reached, silent, with one line
    // on the standard error stream; it stays so for the rest of the run, also when a device
    // comes back (a new output would need a new player).
    double showSeconds();
    // True while showSeconds follows a device.
    bool followsDevice() const;

private:
    struct Clock;
    Song* song = nullptr;
    bool haveDevice = false;
    std::unique_ptr<Clock> clock;
};

// --- Rendering without a device -----------------------------------------------------
// Plays `song` from its start at `rate` Hz through the same block renderer the device is
// fed by, and keeps output frames [startFrame, endFrame): the result equals, frame for
// frame, what the device would have been given. Resets the song's playing state; renders
// in a player of its own, so a song playing on the device meanwhile is not disturbed.
// Refuses (false) the song the device is playing, a bad rate or range.
// Interleaved left/right samples, 2 x (endFrame - startFrame) of them.
bool renderSong(Song* song, int32_t rate, int64_t startFrame, int64_t endFrame, std::vector<int16_t>& pcm);
// The same, written as a RIFF/WAVE file (PCM, 16-bit, stereo, `rate` Hz). False when the
// file cannot be written (a partial file may remain) or the frame count does not fit.
bool renderSongToWav(Song* song, int32_t rate, int64_t startFrame, int64_t endFrame, const char* wavPath);

// The same block renderer with a caller's mixer and output. `mixer` adds `frames` stereo
// frames of the player's voices to destination as mixSpan does (null: mixSpan itself); a
// mixer of the caller's calls mixSpan and shapes what it adds. `sink` gets each finished
// piece of output (interleaved samples, frame count) and stops the render by returning
// false. The render has a player of its own, which a caller's mixer and tick hook
// (song->tickEntry other than songTick) are handed.
// Without a caller's mixer the render takes two threads where the platform has them (the
// bits are the same as on one): a worker runs the replayer (and the tick hook) and mixes
// part of the voices, while the calling thread mixes the rest and calls the sink, in
// order. kOne renders on the calling thread alone, as the device's mixing thread does.
using SpanMixer = void (*)(XmPlayer& player, float* destination, int32_t frames);
using PcmSink = std::function<bool(const int16_t* pcm, int32_t frames)>;
enum class RenderThreads : uint8_t { kOne, kTwo };
bool renderSongOffline(Song* song, int32_t rate, int64_t startFrame, int64_t endFrame, const PcmSink& sink,
                       SpanMixer mixer = nullptr, RenderThreads threads = RenderThreads::kTwo);
// The mixer the next playSong's stream uses (null: mixSpan). Main thread, while nothing plays.
void setPlaybackMixer(SpanMixer mixer);

// The canonical 44-byte RIFF/WAVE header of 16-bit stereo PCM at `rate` Hz holding
// `frames` frames, and the samples themselves as little-endian bytes. False when the
// frames do not fit a WAVE file or on a write error.
inline constexpr int32_t kWavHeaderBytes = 44;
bool writeWavHeader(std::FILE* file, int32_t rate, int64_t frames);
bool writePcm16(std::FILE* file, const int16_t* pcm, int32_t frames);

// --- Modules ------------------------------------------------------------------------
// Loads a module from a plain path or a virtual archive path ("Data.rar://Sounds/x.xm",
// the archive read where `places` puts it) through the matching file operations. Null when it cannot be loaded (the
// report, when given, says why); release with freeSong. Like MusicPlayer::load, prints
// the music's one message (kNotOggStreamMessage) on the standard error stream for each
// compressed sample that was no Ogg stream.
Song* loadModule(const ArchivePlaces& places, const char* path, XmLoadReport* report = nullptr);
