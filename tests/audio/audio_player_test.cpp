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
    // The cache queues the first 0.3 s in three buffers of 0.1 s.
    const struct {
        const char* what;
        int firstRefillDelay;
        int holdUp;
    } rows[] = {
        {"dry before the first refill", 600, 0},
        // Two buffers played when the first refill starts; the source plays out the rest while it
        // is held up after its first buffer, and stops with the refill half done.
        {"dry in the middle of a refill", 250, 450},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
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
            korrin::AudioPlayer::setFirstRefillDelayForTesting(row.firstRefillDelay);
            korrin::AudioPlayer::setRefillHoldUpForTesting(row.holdUp);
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
        korrin::AudioPlayer::setFirstRefillDelayForTesting(0);
        korrin::AudioPlayer::setRefillHoldUpForTesting(0);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
}

}  // namespace
