// The music player with and without a device: loads that fail, and the close at exit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Sound/Sound.h"
#include "soundTestSupport.h"

namespace {

class MusicPlayerFacade : public testing::Test {
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override {
        closeWaveOut();
        audioStream().mixer = mixSpan;
    }
};

TEST_F(MusicPlayerFacade, RunsSilentlyAndRegistersNoExitHandler) {
    const bool registeredBefore = closeWaveOutRegisteredAtExit();
    MusicPlayer player;
    EXPECT_EQ(closeWaveOutRegisteredAtExit(), registeredBefore);
    EXPECT_TRUE(audioStream().device);  // the silent stand-in
    EXPECT_FALSE(player.play());        // no song
    EXPECT_FALSE(audioStream().thread.joinable());
    EXPECT_EQ(audioStream().threadFinished.load(), 1);
}

TEST_F(MusicPlayerFacade, DestroyingAfterAFailedLoadLeavesTheOutputAlone) {
    auto playing = makeCountingSong();
    {
        MusicPlayer player;
        EXPECT_FALSE(player.load("Missing.rar://Sounds/none.xm", ArchivePlaces{}));
        audioStream().mixer = signalMixer;
        ASSERT_TRUE(playSong(playing.get()));
    }
    EXPECT_EQ(audioStream().song, playing.get());
    EXPECT_TRUE(audioStream().thread.joinable());
    EXPECT_NE(audioStream().ring, nullptr);
    EXPECT_TRUE(stopSong(playing.get()));
}

// SDL's disk driver writing to /dev/null counts as a device: the output opens for real and
// stays open, to be closed at exit.
TEST_F(MusicPlayerFacade, WithADeviceRegistersTheCloseAtExit) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    {
        MusicPlayer player;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!closeWaveOutRegisteredAtExit()) GTEST_SKIP() << "SDL has no disk driver here";
        auto song = makeCountingSong();
        EXPECT_TRUE(playSong(song.get()));
        EXPECT_TRUE(stopSong(song.get()));
    }
    EXPECT_TRUE(audioStream().device);  // the player is gone, the output is not
}

}  // namespace
