// A streaming player on its own: a stream whose source runs dry before the
// end (a busy machine held up the refill thread or the mixer) is refilled and
// started again, and nothing of the sound is lost.
#include <gtest/gtest.h>

#include <AL/alc.h>

#include "audio/AudioCache.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioTestSupport.h"

namespace {

using korrin::testing::audioFixture;

TEST(AudioPlayer, a_stream_that_runs_dry_is_restarted_and_loses_nothing) {
    korrin::testing::WaveOutput wave("player-dry");
    ALCdevice* device = alcOpenDevice(nullptr);
    ASSERT_NE(device, nullptr);
    ALCcontext* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    {
        korrin::AudioCache cache;
        cache._fullPath = audioFixture("music.ogg");
        cache.readDataTask();
        ASSERT_EQ(cache._queBufferFrames, 4410u) << "streamed";
        ALuint source = 0;
        alGenSources(1, &source);
        // The first refill comes after the 0.3 s the cache queued have played.
        korrin::AudioPlayer::setFirstRefillDelayForTesting(600);
        korrin::AudioPlayer player;
        player._alSource = source;
        player.setCache(&cache);
        ASSERT_TRUE(player.play2d());
        ALint state = 0;
        ASSERT_TRUE(korrin::testing::eventually([&] {
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            return state == AL_STOPPED;
        })) << "ran dry";
        EXPECT_FALSE(player.isFullyQueued()) << "not finished: more is to come";
        ASSERT_TRUE(korrin::testing::eventually([&] {
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            return state == AL_PLAYING;
        })) << "playing again";
        ASSERT_TRUE(korrin::testing::eventually([&] {
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            return player.isFullyQueued() && state == AL_STOPPED;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        player.destroy();
        alDeleteSources(1, &source);
        const std::vector<float> played = korrin::testing::audibleFrames(wave.samples());
        const std::vector<float> expected =
            korrin::testing::audibleFrames(korrin::testing::toFloat(korrin::testing::referencePcm("music.ogg")));
        EXPECT_LE(korrin::testing::largestDifference(played, expected), 1.5f / 32768.0f)
            << played.size() << " samples played, " << expected.size() << " expected";
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

}  // namespace
