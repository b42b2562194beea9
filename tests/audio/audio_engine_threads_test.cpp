// The audio engine's hand-offs between the main thread, the loading pool and
// the refill threads, in the situations that race: many plays of a file that
// is still loading, stops while loading or streaming, and finish callbacks
// that re-enter the engine. Run under ThreadSanitizer by tools/test.sh --tsan.
#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "audio/AudioTestSupport.h"

namespace {

using korrin::AudioEngine;
using korrin::testing::audioFixture;
using korrin::testing::AudioEngineEnv;
using State = AudioEngine::AudioState;

TEST(AudioEngineThreads, thirty_two_plays_of_one_uncached_file_all_start_and_finish) {
    AudioEngineEnv env("play32", "null");
    std::vector<int> ids;
    int finished = 0;
    for (int i = 0; i < 32; ++i) {
        const int audioId = AudioEngine::play2d(audioFixture("effect.mp3"));
        ASSERT_EQ(audioId, i);
        AudioEngine::setFinishCallback(audioId, [&](int, const std::string&) { ++finished; });
        ids.push_back(audioId);
    }
    ASSERT_TRUE(env.pumpUntil([&] { return finished == 32; }));
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
}

TEST(AudioEngineThreads, stop_while_loading_or_streaming_ends_the_sound_without_a_finish) {
    struct Case {
        const char* name;
        double playFor;  // seconds of frames before the stop
    } cases[] = {{"whole_limit.ogg", 0.0}, {"music.mp3", 0.0}, {"music.ogg", 0.4}, {"stream_limit.ogg", 0.25}};
    AudioEngineEnv env("stop", "null");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int audioId = AudioEngine::play2d(audioFixture(c.name));
        bool finished = false;
        AudioEngine::setFinishCallback(audioId, [&](int, const std::string&) { finished = true; });
        env.pumpFor(c.playFor);
        // A stream starved by a slow machine ends by itself, and that counts
        // as finishing; the stop itself must never look like a finish.
        const bool finishedBeforeStop = finished;
        AudioEngine::stop(audioId);
        EXPECT_EQ(AudioEngine::getState(audioId), State::ERROR);
        env.pumpFor(0.1);
        EXPECT_EQ(finished, finishedBeforeStop);
    }
}

TEST(AudioEngineThreads, finish_callbacks_stop_and_play_while_others_load) {
    AudioEngineEnv env("callbacks", "null");
    int rounds = 0;
    std::function<void(int, const std::string&)> again = [&](int, const std::string&) {
        ++rounds;
        AudioEngine::stop(AudioEngine::play2d(audioFixture("tune.ogg")));  // stopped while loading
        if (rounds % 3 == 0) AudioEngine::stopAll();
        if (rounds < 9) {
            const int next = AudioEngine::play2d(audioFixture(rounds % 2 ? "effect.mp3" : "effect.ogg"));
            AudioEngine::setFinishCallback(next, again);
        }
    };
    for (int i = 0; i < 3; ++i) AudioEngine::setFinishCallback(AudioEngine::play2d(audioFixture("effect.ogg")), again);
    ASSERT_TRUE(env.pumpUntil([&] { return rounds >= 9 || (rounds > 0 && AudioEngine::getPlayingAudioCount() == 0); }));
    env.pumpFor(0.6);
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
}

TEST(AudioEngineThreads, uncache_during_streaming_stops_the_stream_and_reloads_later) {
    AudioEngineEnv env("uncache", "null");
    const std::string music = audioFixture("music.ogg");
    const int first = AudioEngine::play2d(music);
    const int second = AudioEngine::play2d(music, true);
    ASSERT_TRUE(env.started(first));
    ASSERT_TRUE(env.started(second));
    env.pumpFor(0.5);
    AudioEngine::uncache(music);
    EXPECT_EQ(AudioEngine::getState(first), State::ERROR);
    EXPECT_EQ(AudioEngine::getState(second), State::ERROR);
    const int again = AudioEngine::play2d(music);
    EXPECT_TRUE(env.started(again)) << "a new cache for the path";
    env.pumpFor(0.3);
    AudioEngine::uncacheAll();
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
}

TEST(AudioEngineThreads, seeking_a_stream_moves_its_time) {
    AudioEngineEnv env("seek", "null");
    const int audioId = AudioEngine::play2d(audioFixture("music.ogg"));
    ASSERT_TRUE(env.started(audioId));
    EXPECT_FALSE(AudioEngine::setCurrentTime(audioId, 7.0f)) << "not below the duration";
    EXPECT_FALSE(AudioEngine::setCurrentTime(audioId, -1.0f));
    EXPECT_TRUE(AudioEngine::setCurrentTime(audioId, 6.5f));
    EXPECT_TRUE(env.gone(audioId, 3.0)) << "the last half second plays, then the sound ends";
}

}  // namespace
