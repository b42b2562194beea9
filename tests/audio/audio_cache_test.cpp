// Audio caches: whole-buffer and streaming loads of generated files, their
// failures, and the play and load callbacks around loading.
#include <gtest/gtest.h>

#include <AL/alc.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "audio/AudioCache.h"
#include "audio/AudioMainThread.h"
#include "audio/AudioTestSupport.h"
#include "base/Scheduler.h"

namespace {

using korrin::AudioCache;
using korrin::testing::audioFixture;
using korrin::testing::referencePcm;
using State = AudioCache::State;

// An OpenAL context on the null driver (caches create buffers) and a
// scheduler standing in for the main thread's.
class AudioCacheTest : public ::testing::Test {
protected:
    // The environment variable is set before the first OpenAL call, because OpenAL Soft picks its
    // driver when it initialises. The context is made current before a test creates a cache, since
    // buffer calls act on the current context. When no device opens, the fatal assertion leaves
    // SetUp and googletest skips the test body.
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        device = alcOpenDevice(nullptr);
        ASSERT_NE(device, nullptr);
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
        korrin::setAudioMainScheduler(scheduler);
    }
    // Undoes SetUp in reverse: the scheduler is withdrawn first, then the context is released from
    // being current before it is destroyed, and the device closes last. Caches are locals of the
    // test bodies, so they are gone before this runs and can still delete their buffers in a live
    // context.
    void TearDown() override {
        korrin::setAudioMainScheduler(nullptr);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
    // Runs the whole read on the calling thread, so the state is final when this returns and no
    // waiting is needed. The path must be set before the task starts. Load callbacks would still
    // need a scheduler update; tests that check them build their cache by hand.
    std::unique_ptr<AudioCache> load(const std::string& path) {
        auto cache = std::make_unique<AudioCache>();
        cache->_fullPath = path;
        cache->readDataTask();
        return cache;
    }

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // A new one for each test, as googletest builds a fresh fixture per test. Nothing queued on it
    // runs until the test calls update(), which is how the tests tell "queued" from "called".
    std::shared_ptr<korrin::Scheduler> scheduler = std::make_shared<korrin::Scheduler>();
};

// Starts from -1 so that a failed query, which leaves the variable alone, cannot pass for an empty
// buffer.
ALint bufferSize(ALuint buffer) {
    ALint size = -1;
    alGetBufferi(buffer, AL_SIZE, &size);
    return size;
}

// whole_limit.ogg and stream_limit.ogg stand on the two sides of the size limit. For a streamed
// sound each queue buffer holds 4410 frames: 8820 bytes in mono, 17640 in stereo. A sound loaded
// whole has no queue frames, so its expected count is 0.
TEST_F(AudioCacheTest, small_sounds_load_whole_and_large_ones_keep_three_queue_buffers) {
    struct Case {
        const char* name;
        bool streamed;
        uint32_t queueFrames;
        ALenum format;
    } cases[] = {
        {"effect.ogg", false, 0, AL_FORMAT_STEREO16},       {"effect.mp3", false, 0, AL_FORMAT_STEREO16},
        {"mono_8k.ogg", false, 0, AL_FORMAT_MONO16},        {"whole_limit.ogg", false, 0, AL_FORMAT_MONO16},
        {"stream_limit.ogg", true, 4410, AL_FORMAT_MONO16}, {"music.mp3", true, 4410, AL_FORMAT_STEREO16},
        {"music.ogg", true, 4410, AL_FORMAT_STEREO16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cache = load(audioFixture(c.name));
        const std::vector<char> expected = referencePcm(c.name);
        const uint32_t bytesPerFrame = c.format == AL_FORMAT_MONO16 ? 2 : 4;
        ASSERT_EQ(cache->getState(), State::READY);
        EXPECT_EQ(cache->_format, c.format);
        // The reference file holds bare samples, so its size gives the exact frame count, for
        // instance 88200 stereo bytes / 4 = 22050 frames.
        EXPECT_EQ(cache->_totalFrames, expected.size() / bytesPerFrame);
        EXPECT_FLOAT_EQ(cache->_duration, float(cache->_totalFrames) / float(cache->_sampleRate));
        EXPECT_EQ(cache->_queBufferFrames, c.queueFrames);
        EXPECT_TRUE(cache->isLoadFinished());
        if (c.streamed) {
            EXPECT_EQ(cache->_alBuffer, AudioCache::kInvalidBuffer) << "no OpenAL buffer for a streamed sound";
            EXPECT_EQ(cache->_framesRead, 0u);
            // The three buffers are joined to show that they follow one another without gap or
            // overlap: together they must equal the first 13230 frames of the sound.
            std::vector<char> start;
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(cache->_queBufferBytes[i], c.queueFrames * bytesPerFrame);
                start.insert(start.end(), cache->_queBufferPcm[i], cache->_queBufferPcm[i] + cache->_queBufferBytes[i]);
            }
            EXPECT_LE(korrin::testing::largestSampleDifference(start, std::vector<char>(expected.begin(), expected.begin() + start.size())),
                      korrin::testing::sampleTolerance(c.name));
        } else {
            EXPECT_EQ(cache->_framesRead, cache->_totalFrames);
            // Compares bytes, not frames: the OpenAL buffer must hold the entire sound, and `_pcm`
            // must still hold the same data afterwards.
            EXPECT_EQ(bufferSize(cache->_alBuffer), ALint(expected.size()));
            EXPECT_LE(korrin::testing::largestSampleDifference(
                          std::vector<char>(cache->_pcm, cache->_pcm + expected.size()), expected),
                      korrin::testing::sampleTolerance(c.name));
        }
    }
}

// Follows both kinds of callback through a failed load. The play callback runs inside
// readDataTask(), after the state has become FAILED (3); the load callback only arrives with the
// scheduler update. An empty message in the table means that the log is not checked for that file.
TEST_F(AudioCacheTest, unplayable_files_fail_and_still_answer_every_callback) {
    korrin::testing::DebugLogCapture log;
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"six_channels.ogg", "E/AudioCache (229): "},
        {"rate_5hz.ogg", "E/AudioCache (252): (_queBufferFrames == 0) failed, message: _queBufferFrames == 0"},
        {"empty.mp3", "E/AudioDecoderMp3 (97): Trouble with mpg123: "},
        {"id3_only.mp3", "E/AudioDecoderMp3 (97): "},
        {"random.ogg", ""},
        {"missing.ogg", ""},
        {"effect.wav", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log capture spans all cases, so its length is noted here and the search starts
        // there. Otherwise an earlier file's message, such as that of empty.mp3, could satisfy a
        // later case.
        const size_t before = log.all().size();
        auto cache = std::make_unique<AudioCache>();
        cache->_fullPath = audioFixture(c.name);
        std::vector<std::string> calls;
        cache->addPendingPlay([&] { calls.push_back("play sees state " + std::to_string(int(cache->getState()))); });
        cache->addPendingLoad([&](bool ok) { calls.push_back(ok ? "loaded" : "failed"); });
        cache->readDataTask();
        EXPECT_EQ(cache->getState(), State::FAILED);
        EXPECT_EQ(cache->_alBuffer, AudioCache::kInvalidBuffer);
        EXPECT_EQ(calls, std::vector<std::string>{"play sees state 3"}) << "plays run on the loading thread";
        scheduler->update(0.0f);
        EXPECT_EQ(calls, (std::vector<std::string>{"play sees state 3", "failed"})) << "loads on the main thread";
        if (*c.message) {
            EXPECT_NE(log.all().find(c.message, before), std::string::npos) << log.all().substr(before);
        }
        // A failed cache answers at once from then on.
        bool answer = true;
        cache->addPendingLoad([&](bool ok) { answer = ok; });
        EXPECT_FALSE(answer);
        int plays = 0;
        cache->addPendingPlay([&] { ++plays; });
        EXPECT_EQ(plays, 1);
    }
}

TEST_F(AudioCacheTest, a_stream_that_ends_early_is_padded_with_silence) {
    auto cache = load(audioFixture("corrupt_page.ogg"));
    ASSERT_EQ(cache->getState(), State::READY);
    const std::vector<char> intact = referencePcm("tune.ogg");
    // The damaged file is shorter than its announced length: the hole.
    ASSERT_LT(cache->_framesRead, cache->_totalFrames);
    // Four bytes per frame, as the sound is 16-bit stereo. Bytes before this offset must equal the
    // intact sound, exactly and without tolerance because Ogg output is bit-identical; from here
    // to the announced length all must be zero.
    const size_t real = size_t(cache->_framesRead) * 4;
    EXPECT_TRUE(std::equal(cache->_pcm, cache->_pcm + real, intact.begin()));
    EXPECT_TRUE(std::all_of(cache->_pcm + real, cache->_pcm + size_t(cache->_totalFrames) * 4, [](char b) { return b == 0; }));
}

TEST_F(AudioCacheTest, ready_cache_answers_at_once_and_queued_loads_arrive_in_order) {
    auto cache = std::make_unique<AudioCache>();
    cache->_fullPath = audioFixture("effect.ogg");
    std::vector<int> order;
    // The sign carries the result and the number the position, so one vector shows both order and
    // success: a failed second load would give 1, -2, 3.
    for (int i = 1; i <= 3; ++i) cache->addPendingLoad([&order, i](bool ok) { order.push_back(ok ? i : -i); });
    std::thread loader([&] { cache->readDataTask(); });
    // Joining first makes the next check meaningful: the load is complete, yet nothing was called,
    // so it is the scheduler and not unfinished work that holds the answers back.
    loader.join();
    EXPECT_TRUE(order.empty()) << "load callbacks wait for the main thread";
    scheduler->update(0.0f);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    bool answer = false;
    cache->addPendingLoad([&](bool ok) { answer = ok; });
    EXPECT_TRUE(answer);
}

// The cache is a raw pointer because its own callback deletes it. The sum tells the outcomes
// apart: 1 + 10 = 11 is right, 1 means that the second callback was lost with the cache, and 101
// that it was told of a failure.
TEST_F(AudioCacheTest, a_load_callback_may_destroy_its_cache) {
    auto* cache = new AudioCache();
    cache->_fullPath = audioFixture("effect.ogg");
    int calls = 0;
    cache->addPendingLoad([&](bool) {
        ++calls;
        delete cache;
    });
    cache->addPendingLoad([&](bool ok) { calls += ok ? 10 : 100; });
    cache->readDataTask();
    scheduler->update(0.0f);
    EXPECT_EQ(calls, 11) << "the other callbacks still get their answer";
}

// The short sleep only makes it likely that the read is under way; the result must hold for any
// timing. Even when the load has finished and its answer is queued, the update comes after the
// cache is gone and must not deliver it.
TEST_F(AudioCacheTest, destroying_during_loading_never_calls_the_load_callbacks) {
    auto cache = std::make_unique<AudioCache>();
    cache->_fullPath = audioFixture("whole_limit.ogg");
    bool called = false;
    cache->addPendingLoad([&](bool) { called = true; });
    std::thread loader(cache->makeReadTask());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    cache.reset();  // waits for the read task
    loader.join();
    scheduler->update(0.0f);
    EXPECT_FALSE(called);
}

// Both copies of the task die at the end of the inner block without having run. Destruction waits
// for an outstanding task, so dropping the last copy has to count as finishing it, or reset()
// would wait for a run that never comes.
TEST_F(AudioCacheTest, a_read_task_dropped_unrun_does_not_hold_up_destruction) {
    auto cache = std::make_unique<AudioCache>();
    cache->_fullPath = audioFixture("effect.ogg");
    {
        std::function<void()> task = cache->makeReadTask();
        std::function<void()> copy = task;  // a pool may copy it
    }
    const auto started = std::chrono::steady_clock::now();
    cache.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// The destroyer thread blocks in reset() until the task reports back, so the task must be called
// before the join. The sleep gives destruction time to begin. The pending play must then get no
// call, not even one for a failure.
TEST_F(AudioCacheTest, a_read_task_that_starts_after_destruction_began_only_marks_itself_skipped) {
    auto cache = std::make_unique<AudioCache>();
    cache->_fullPath = audioFixture("effect.ogg");
    std::function<void()> task = cache->makeReadTask();
    int plays = 0;
    cache->addPendingPlay([&] { ++plays; });
    std::thread destroyer([&] { cache.reset(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    task();
    destroyer.join();
    EXPECT_EQ(plays, 0) << "nothing ran for a cache that is going";
}

}  // namespace
