// What the game hears: OpenAL Soft's wave-file output of sounds played
// through the audio engine, compared with the decoders' PCM.
#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "audio/AudioTestSupport.h"

namespace {

using korrin::AudioEngine;
using korrin::testing::audibleFrames;
using korrin::testing::audioFixture;
using korrin::testing::AudioEngineEnv;
using korrin::testing::largestDifference;
using korrin::testing::toFloat;

// Decodes a whole fixture with a decoder of its own, apart from the engine, so the result can
// serve as the reference for what was played. When no decoder is created or the file does not
// open, the result is an empty vector.
std::vector<char> decodedPcm(const std::string& name) {
    korrin::AudioDecoder* decoder = korrin::createAudioDecoder(audioFixture(name).c_str());
    std::vector<char> pcm;
    if (decoder && decoder->open(audioFixture(name).c_str())) pcm = korrin::testing::decodeRest(*decoder);
    korrin::deleteAudioDecoder(decoder);
    return pcm;
}

// One step of a 16-bit sample is 1/32768, so a difference of one step passes and a difference of
// two steps fails.
constexpr float kSampleTolerance = 1.5f / 32768.0f;

// The starting values are ones that no check expects: an id of -2 and a state of 99 cannot be
// taken for a callback that ran and saw -1.
struct Finish {
    int audioId = -2;
    std::string path;
    int stateInside = 99;
    int calls = 0;
};

// The callback keeps the bare pointer, so the Finish has to live for as long as the sound can
// still report its end.
void expectFinish(int audioId, Finish* finish) {
    AudioEngine::setFinishCallback(audioId, [finish](int id, const std::string& path) {
        finish->audioId = id;
        finish->path = path;
        finish->stateInside = int(AudioEngine::getState(id));
        ++finish->calls;
    });
}

// Each case runs to its end before the next begins, and all of them write to one wave file, so a
// case compares only the samples added since its own start.
TEST(AudioPlayback, played_sound_equals_the_decoded_pcm_and_reports_its_end) {
    // Effects are decoded whole, music (over 1 MiB of PCM) is streamed.
    struct Case {
        const char* name;
        float volume;
    } cases[] = {{"effect.mp3", 1.0f}, {"effect.ogg", 0.5f}, {"music.ogg", 1.0f}, {"music.mp3", 0.25f}};
    AudioEngineEnv env("play");
    int expectedId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = audioFixture(c.name);
        // Samples are interleaved in stereo, two to a frame. Clearing the lowest bit turns a
        // length of 1001 into 1000, which keeps left and right from changing places in the
        // comparison.
        const size_t from = env.wave.samples().size() & ~size_t(1);  // a whole frame
        const int audioId = AudioEngine::play2d(path, false, c.volume);
        EXPECT_EQ(audioId, expectedId++) << "ids count up from 0";
        EXPECT_EQ(AudioEngine::getState(audioId), AudioEngine::AudioState::PENDING);
        Finish finish;
        expectFinish(audioId, &finish);
        ASSERT_TRUE(env.started(audioId));
        ASSERT_TRUE(env.pumpUntil([&] { return finish.calls > 0; }));
        // An exact count, since the wait above would also be satisfied by a callback that ran
        // twice.
        EXPECT_EQ(finish.calls, 1);
        EXPECT_EQ(finish.audioId, audioId);
        EXPECT_EQ(finish.path, path) << "the path as passed to play2d";
        EXPECT_EQ(finish.stateInside, -1) << "the instance is gone when its callback runs";
        // Gives any sound that wrongly followed the end the time to reach the wave file, where the
        // comparison would catch it.
        env.pumpFor(0.1);
        // Every decoded frame, in order, at the source's gain, and nothing
        // after it (a stream held up by a busy machine may pause in between).
        const std::vector<float> all = env.wave.samples();
        const std::vector<float> played = audibleFrames(std::vector<float>(all.begin() + long(from), all.end()));
        EXPECT_LE(largestDifference(played, audibleFrames(toFloat(decodedPcm(c.name), c.volume))), kSampleTolerance)
            << played.size() << " samples played";
    }
}

TEST(AudioPlayback, looping_effect_repeats_until_stopped) {
    AudioEngineEnv env("loop");
    const int audioId = AudioEngine::play2d(audioFixture("effect.ogg"), true);
    Finish finish;
    expectFinish(audioId, &finish);
    ASSERT_TRUE(env.started(audioId));
    EXPECT_TRUE(AudioEngine::isLoop(audioId));
    // At 0.5 s a pass, 1.3 s holds two full passes and part of a third, enough for the doubled PCM
    // searched for below.
    env.pumpFor(1.3);  // the effect lasts 0.5 s
    EXPECT_EQ(AudioEngine::getState(audioId), AudioEngine::AudioState::PLAYING);
    AudioEngine::stop(audioId);
    EXPECT_EQ(AudioEngine::getState(audioId), AudioEngine::AudioState::ERROR);
    env.pumpFor(0.1);
    EXPECT_EQ(finish.calls, 0) << "a stopped sound has not finished";
    const std::vector<char> pcm = decodedPcm("effect.ogg");
    std::vector<char> twice(pcm);
    twice.insert(twice.end(), pcm.begin(), pcm.end());
    // The two passes are searched for as one block, so a gap or a dropped frame at the seam leaves
    // no match.
    EXPECT_GE(korrin::testing::findPlayed(env.wave.samples(), twice, 1.0f), 0) << "back to back, without a gap";
}

// A streamed sound that loops goes on from its first frame after its last:
// the output across the seam is the whole sound, then its opening second.
TEST(AudioPlayback, looping_stream_restarts_at_its_beginning) {
    AudioEngineEnv env("loop-stream");
    for (const char* name : {"music.ogg", "music.mp3"}) {
        SCOPED_TRACE(name);
        const size_t from = env.wave.samples().size() & ~size_t(1);  // a whole frame
        const std::vector<char> pcm = decodedPcm(name);
        ASSERT_GT(pcm.size(), size_t(1) << 20) << "streamed";
        std::vector<char> expected(pcm);
        // 44100 frames of 4 bytes are one second of 16-bit stereo. The size check above guarantees
        // that the PCM is longer than that.
        expected.insert(expected.end(), pcm.begin(), pcm.begin() + 44100 * 4);
        const std::vector<float> wanted = audibleFrames(toFloat(expected));
        const int audioId = AudioEngine::play2d(audioFixture(name), true);
        ASSERT_TRUE(env.started(audioId));
        env.pumpFor(double(expected.size()) / (44100 * 4));
        int frames = 0;
        std::vector<float> played;
        ASSERT_TRUE(env.pumpUntil([&] {
            // Reads on the 1st, 21st, 41st call and so on, because each read fetches the whole
            // output so far.
            if (++frames % 20 != 1) return false;  // read the wave file now and then
            const std::vector<float> all = env.wave.samples();
            played = audibleFrames(std::vector<float>(all.begin() + long(from), all.end()));
            // Strictly more than wanted, so the resize further down only cuts samples off and
            // never fills up with zeros.
            return played.size() > wanted.size();
        }));
        EXPECT_EQ(AudioEngine::getState(audioId), AudioEngine::AudioState::PLAYING);
        AudioEngine::stop(audioId);
        // Lets the stopped stream fade from the output before the next case notes where its own
        // samples begin.
        env.pumpFor(0.2);
        played.resize(wanted.size());
        float largest = 0;
        // The full length stands for "none wrong". It is replaced once, by the first sample
        // outside the tolerance.
        size_t firstWrong = wanted.size();
        for (size_t i = 0; i < wanted.size(); ++i) {
            const float difference = std::fabs(played[i] - wanted[i]);
            if (difference > kSampleTolerance && firstWrong == wanted.size()) firstWrong = i;
            largest = std::max(largest, difference);
        }
        // Halving the sample index gives the frame. A first wrong frame close to the length of one
        // pass points to the seam, a much smaller one to ordinary streaming.
        EXPECT_LE(largest, kSampleTolerance) << "first wrong at frame " << firstWrong / 2 << " of "
                                             << pcm.size() / 4 << " in one pass";
    }
}

TEST(AudioPlayback, setting_loop_before_the_start_applies_when_it_starts) {
    AudioEngineEnv env("loop-late");
    const int audioId = AudioEngine::play2d(audioFixture("effect.mp3"));
    // Called before any frame has been pumped, so the flag has to be kept until the sound starts.
    AudioEngine::setLoop(audioId, true);
    ASSERT_TRUE(env.started(audioId));
    env.pumpFor(0.8);
    EXPECT_EQ(AudioEngine::getState(audioId), AudioEngine::AudioState::PLAYING) << "still playing after its length";
    AudioEngine::setLoop(audioId, false);
    EXPECT_TRUE(env.gone(audioId, 2.0)) << "ends at the end of the current pass";
}

TEST(AudioPlayback, pause_and_resume_leave_a_gap_and_lose_nothing) {
    AudioEngineEnv env("pause");
    for (const char* name : {"effect.ogg", "music.ogg"}) {
        SCOPED_TRACE(name);
        const size_t from = env.wave.samples().size() & ~size_t(1);  // a whole frame
        const int audioId = AudioEngine::play2d(audioFixture(name));
        ASSERT_TRUE(env.started(audioId));
        env.pumpFor(0.2);
        AudioEngine::pause(audioId);
        EXPECT_EQ(AudioEngine::getState(audioId), AudioEngine::AudioState::PAUSED);
        // Read after the pause, as the value that the clock has to hold through the 0.4 s that
        // follow.
        const float pausedAt = AudioEngine::getCurrentTime(audioId);
        env.pumpFor(0.4);
        EXPECT_FLOAT_EQ(AudioEngine::getCurrentTime(audioId), pausedAt) << "time stands still while paused";
        // Taken 0.4 s into the pause, so samples mixed before the pause took hold are not counted
        // as noise in the silence.
        const size_t silentFrom = env.wave.samples().size();
        env.pumpFor(0.2);
        const std::vector<float> duringPause = env.wave.samples();
        EXPECT_TRUE(std::all_of(duringPause.begin() + long(silentFrom), duringPause.end(),
                                [](float s) { return s == 0.0f; }));
        AudioEngine::resume(audioId);
        EXPECT_EQ(AudioEngine::getState(audioId), AudioEngine::AudioState::PLAYING);
        ASSERT_TRUE(env.gone(audioId));
        env.pumpFor(0.1);
        const std::vector<float> all = env.wave.samples();
        // Both sides pass through audibleFrames, so the silence of the pause makes no difference,
        // while a lost or repeated frame would shift everything after it.
        EXPECT_LE(largestDifference(audibleFrames(std::vector<float>(all.begin() + long(from), all.end())),
                                    audibleFrames(toFloat(decodedPcm(name)))),
                  kSampleTolerance);
    }
}

TEST(AudioPlayback, volume_change_while_playing_scales_the_rest) {
    AudioEngineEnv env("volume");
    const int audioId = AudioEngine::play2d(audioFixture("music.ogg"), false, 1.5f);
    // Checked before the start: the volume is already limited while the sound is pending.
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(audioId), 1.0f) << "clamped";
    ASSERT_TRUE(env.started(audioId));
    AudioEngine::setVolume(audioId, -0.2f);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(audioId), 0.0f) << "clamped";
    env.pumpFor(0.3);
    // 4096 samples are 2048 stereo frames, about 46 ms at 44100 Hz.
    const size_t mutedFrom = env.wave.samples().size() + 4096;  // past the gain ramp
    env.pumpFor(0.3);
    const std::vector<float> played = env.wave.samples();
    // Without this check the iterator below could start beyond the end of the samples.
    ASSERT_GT(played.size(), mutedFrom);
    EXPECT_TRUE(std::all_of(played.begin() + long(mutedFrom), played.end(), [](float s) { return s == 0.0f; }));
    AudioEngine::stop(audioId);
}

}  // namespace
