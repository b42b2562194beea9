// The audio engine's front end: ids and states, the engine and profile
// limits, volumes, enabling, the application's pause and resume, callbacks
// that re-enter the engine, and shut-down.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/AudioEngine.h"
#include "audio/AudioTestSupport.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"
#include "support/ThreadTestSupport.h"

namespace {

using korrin::AudioEngine;
using korrin::AudioProfile;
using korrin::testing::audioFixture;
using korrin::testing::AudioEngineEnv;
using State = AudioEngine::AudioState;

// The listener stands for one that belongs to other code. It must be called exactly once after two
// calls of end(), which shows that shutting down an unused engine neither removes nor doubles it.
TEST(AudioEngine, end_without_use_is_harmless_and_leaves_other_listeners) {
    int pauses = 0;
    uint32_t listener = korrin::EventDispatcher::addCustomEventListener(
        "event_on_pause", [&](const korrin::CustomEvent&) { ++pauses; });
    korrin::AudioEngine::end();
    korrin::AudioEngine::end();
    korrin::EventDispatcher::dispatchCustomEvent(korrin::CustomEvent("event_on_pause"));
    EXPECT_EQ(pauses, 1) << "end() removes only its own listeners";
    // The listener holds a reference to the local counter, so it has to go before the test
    // returns.
    korrin::EventDispatcher::removeCustomEventListener("event_on_pause", listener);
}

// Walks one sound through PENDING, PLAYING and PAUSED until its id is forgotten. ERROR is also the
// answer for an id the engine does not know, which is what env.gone() waits for. The start needs
// scheduler updates, so the state is certain to be PENDING until started() pumps them.
TEST(AudioEngine, states_follow_a_sound_from_pending_to_gone) {
    AudioEngineEnv env("states", "null");
    const std::string effect = audioFixture("effect.ogg");
    const int first = AudioEngine::play2d(effect);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(AudioEngine::getState(first), State::PENDING);
    // A pause in this phase is not remembered for later either: started() below would time out if
    // the sound came up paused.
    AudioEngine::pause(first);
    EXPECT_EQ(AudioEngine::getState(first), State::PENDING) << "pause does nothing before the start";
    EXPECT_FLOAT_EQ(AudioEngine::getDuration(first), -1.0f) << "unknown while pending";
    EXPECT_FALSE(AudioEngine::setCurrentTime(first, 0.1f));
    ASSERT_TRUE(env.started(first)) << "and the sound still starts";
    EXPECT_NEAR(AudioEngine::getDuration(first), 0.5f, 1e-4);
    AudioEngine::pause(first);
    EXPECT_EQ(AudioEngine::getState(first), State::PAUSED);
    AudioEngine::resume(first);
    EXPECT_EQ(AudioEngine::getState(first), State::PLAYING);
    EXPECT_TRUE(env.gone(first)) << "forgotten when the sound has ended";

    // The missing file is refused during the call, before an id is given out, so the next sound
    // gets 1 and not 2.
    EXPECT_EQ(AudioEngine::play2d(audioFixture("missing.ogg")), -1);
    const int second = AudioEngine::play2d(effect);
    EXPECT_EQ(second, 1) << "a refused play uses up no id";
    // Stopping a sound that is still pending forgets it at once; no frame is run between this call
    // and the checks.
    AudioEngine::stop(second);
    EXPECT_EQ(AudioEngine::getState(second), State::ERROR);
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
}

// No sound is played here, so 7 is unknown to every getter. Standard output is captured because
// isLoop() and getVolume() report the unknown id there. The last two calls only have to return.
TEST(AudioEngine, ids_without_an_instance_answer_with_neutral_values) {
    AudioEngineEnv env("no-instance", "null");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(AudioEngine::isLoop(7));
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(7), 0.0f);
    const std::string logged = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("AudioEngine::isLoop-->The audio instance 7 is non-existent"), std::string::npos);
    EXPECT_NE(logged.find("AudioEngine::getVolume-->The audio instance 7 is non-existent"), std::string::npos);
    EXPECT_FLOAT_EQ(AudioEngine::getCurrentTime(7), 0.0f);
    EXPECT_FLOAT_EQ(AudioEngine::getDuration(7), -1.0f);
    EXPECT_EQ(AudioEngine::getProfile(7), nullptr);
    AudioEngine::stop(7);
    AudioEngine::setFinishCallback(7, [](int, const std::string&) {});
}

// Values outside 1 to 32 are refused and leave the limit as it was. The sounds loop so that none
// can end and free a place while the test counts.
TEST(AudioEngine, engine_limit_refuses_the_instance_past_the_maximum) {
    AudioEngineEnv env("limit", "null");
    EXPECT_FALSE(AudioEngine::setMaxAudioInstance(0));
    EXPECT_FALSE(AudioEngine::setMaxAudioInstance(33));
    EXPECT_EQ(AudioEngine::getMaxAudioInstance(), 32);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(AudioEngine::play2d(audioFixture("effect.ogg"), true), i);
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 32) << "pending ones count too";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(AudioEngine::play2d(audioFixture("effect.ogg")), -1);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("cause by limited max instance of AudioEngine"),
              std::string::npos);
    AudioEngine::stop(5);
    // The id is 32 because the 32 sounds took 0 to 31 and the refused one took none. The place
    // freed by id 5 is reused, but its number is not.
    EXPECT_EQ(AudioEngine::play2d(audioFixture("effect.ogg")), 32) << "a free place again";
    // Lowering the limit below the number of present sounds is accepted. They are then stopped, so
    // that the next play is the first under the new limit and the one after it is refused.
    EXPECT_TRUE(AudioEngine::setMaxAudioInstance(1));
    AudioEngine::stopAll();
    EXPECT_EQ(AudioEngine::play2d(audioFixture("effect.ogg")), 33);
    EXPECT_EQ(AudioEngine::play2d(audioFixture("effect.ogg")), -1);
}

// Two separate profile objects with one name share a record, so their sounds add up: one play with
// each fills the limit of 2, and the third is refused.
TEST(AudioEngine, profile_limits_count_the_instances_of_one_name) {
    AudioEngineEnv env("profiles", "null");
    const std::string effect = audioFixture("effect.ogg");
    AudioProfile two{"ui", 2, 0.0};
    AudioProfile sameName{"ui", 2, 0.0};
    EXPECT_GE(AudioEngine::play2d(effect, true, 1.0f, &two), 0);
    EXPECT_GE(AudioEngine::play2d(effect, true, 1.0f, &sameName), 0) << "one record per name";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(AudioEngine::play2d(effect, true, 1.0f, &two), -1);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("cause by limited max instance of AudioProfile"),
              std::string::npos);
    AudioProfile* record = AudioEngine::getProfile("ui");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(AudioEngine::getProfile(0), record);
    // Changes the caller's object only. The record keeps 2 until the next play copies the new
    // value in, and that same play already profits from it as the third instance.
    two.maxInstances = 3;
    EXPECT_EQ(record->maxInstances, 2u) << "a script's profile reaches its record at the next play";
    EXPECT_GE(AudioEngine::play2d(effect, true, 1.0f, &two), 0);
    EXPECT_EQ(record->maxInstances, 3u);
    // A maximum of 0 means no limit per profile. Ten more sounds make 13 in all, well under the
    // engine's own limit of 32, so a refusal here could only come from the profile.
    AudioProfile unlimited{"music", 0, 0.0};
    for (int i = 0; i < 10; ++i) EXPECT_GE(AudioEngine::play2d(effect, true, 1.0f, &unlimited), 0);
    EXPECT_EQ(AudioEngine::getProfile("nothing"), nullptr);
}

// The profile has no instance limit, so only the delay of 1 second can refuse a play. The attempt
// after 300 ms falls within it.
TEST(AudioEngine, profile_minimum_delay_spaces_the_plays) {
    AudioEngineEnv env("delay", "null");
    const std::string effect = audioFixture("effect.ogg");
    AudioProfile spaced{"clicks", 0, 1.0};
    EXPECT_GE(AudioEngine::play2d(effect, false, 1.0f, &spaced), 0) << "the first play is never refused";
    const auto first = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::testing::internal::CaptureStdout();
    const int early = AudioEngine::play2d(effect, false, 1.0f, &spaced);
    const std::string logged = ::testing::internal::GetCapturedStdout();
    // On a slow machine the second attempt may itself come after the delay, so its refusal is
    // checked only if less than 950 ms have passed by now.
    if (std::chrono::steady_clock::now() - first < std::chrono::milliseconds(950)) {
        EXPECT_EQ(early, -1);
        EXPECT_NE(logged.find("Fail to play " + effect + " cause by limited minimum delay"), std::string::npos);
    }
    // Long enough in both cases: 1.1 s exceeds the delay even if the second attempt was accepted
    // and started it anew.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_GE(AudioEngine::play2d(effect, false, 1.0f, &spaced), 0);
}

// The default record comes into being with the first getDefaultProfile(). The sound started before
// that has no profile and is not counted later, which is why a limit of 1 still admits the second
// sound and refuses only the third.
TEST(AudioEngine, default_profile_applies_to_plays_without_one_once_asked_for) {
    AudioEngineEnv env("default-profile", "null");
    const std::string effect = audioFixture("effect.ogg");
    EXPECT_GE(AudioEngine::play2d(effect, true), 0);
    EXPECT_EQ(AudioEngine::getProfile(0), nullptr) << "no default record yet";
    AudioProfile* defaults = AudioEngine::getDefaultProfile();
    EXPECT_EQ(AudioEngine::getDefaultProfile(), defaults);
    defaults->maxInstances = 1;
    EXPECT_GE(AudioEngine::play2d(effect, true), 0);
    EXPECT_EQ(AudioEngine::getProfile(1), defaults);
    EXPECT_EQ(AudioEngine::play2d(effect, true), -1) << "limits set on the returned record apply at once";
    EXPECT_EQ(AudioEngine::play2d(effect, true, 1.0f, defaults), -1) << "passing the default record is the same";
}

// Volumes are held within 0 to 1: 1.5 becomes 1 and -0.2 becomes 0. No frame is run, so the stored
// value must be readable while the sound is still pending.
TEST(AudioEngine, volume_is_clamped_and_stored) {
    AudioEngineEnv env("volume", "null");
    const int audioId = AudioEngine::play2d(audioFixture("effect.ogg"), true, 1.5f);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(audioId), 1.0f);
    AudioEngine::setVolume(audioId, -0.2f);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(audioId), 0.0f);
    AudioEngine::setVolume(audioId, 0.25f);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(audioId), 0.25f);
}

// Disabling takes effect within the call: the playing sound is forgotten without another frame,
// and a preload is answered with false before it returns.
TEST(AudioEngine, disabling_stops_everything_and_refuses_new_sounds) {
    AudioEngineEnv env("disabled", "null");
    const int audioId = AudioEngine::play2d(audioFixture("effect.ogg"), true);
    ASSERT_TRUE(env.started(audioId));
    AudioEngine::setEnabled(false);
    EXPECT_FALSE(AudioEngine::isEnabled());
    EXPECT_EQ(AudioEngine::getState(audioId), State::ERROR);
    EXPECT_EQ(AudioEngine::play2d(audioFixture("effect.ogg")), -1);
    // An int rather than a bool keeps "not called yet" (-1) apart from false (0) and true (1).
    // Other tests here use the same device.
    int answer = -1;
    AudioEngine::preload(audioFixture("effect.ogg"), [&](bool ok) { answer = ok; });
    EXPECT_EQ(answer, 0);
    // The switch belongs to the engine, not to a sound, so it is turned back on; the play then
    // shows that disabling left the engine usable.
    AudioEngine::setEnabled(true);
    EXPECT_GE(AudioEngine::play2d(audioFixture("effect.ogg")), 0);
}

TEST(AudioEngine, preload_answers_on_the_main_thread_and_at_once_for_missing_files) {
    AudioEngineEnv env("preload", "null");
    std::vector<std::string> answers;
    AudioEngine::preload(audioFixture("effect.mp3"), [&](bool ok) { answers.push_back(ok ? "mp3 ok" : "mp3 failed"); });
    AudioEngine::preload(audioFixture("missing.mp3"), [&](bool ok) { answers.push_back(ok ? "missing ok" : "missing failed"); });
    AudioEngine::preload(audioFixture("six_channels.ogg"), [&](bool ok) { answers.push_back(ok ? "six ok" : "six failed"); });
    // No frame has run yet, so answers that wait in the scheduler cannot be here, however fast the
    // loading threads were.
    EXPECT_EQ(answers, std::vector<std::string>{"missing failed"})
        << "a missing file is answered at once, a first load only from the main thread's queue";
    ASSERT_TRUE(env.pumpUntil([&] { return answers.size() == 3; }));
    // Searched for rather than compared in order, because the two files load on different threads
    // and either may finish first.
    EXPECT_NE(std::find(answers.begin(), answers.end(), "mp3 ok"), answers.end());
    EXPECT_NE(std::find(answers.begin(), answers.end(), "six failed"), answers.end());
    EXPECT_NEAR(AudioEngine::getDurationFromFile(audioFixture("effect.mp3")), 0.5f, 1e-4);
    // Here only the existence of the file decides whether an id is given. The failure shows later,
    // when the frames run and the id disappears.
    const int failed = AudioEngine::play2d(audioFixture("six_channels.ogg"));
    EXPECT_GE(failed, 0) << "the file exists; its player fails to start";
    EXPECT_TRUE(env.gone(failed));
}

// No driver is called "none", so no device can open. Every call has to answer during the call, as
// there is no load to wait for.
TEST(AudioEngine, preload_without_a_back_end_answers_false) {
    AudioEngineEnv env("no-device", "none");
    int answer = -1;
    AudioEngine::preload(audioFixture("effect.ogg"), [&](bool ok) { answer = ok; });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(AudioEngine::play2d(audioFixture("effect.ogg")), -1);
    EXPECT_FLOAT_EQ(AudioEngine::getDurationFromFile(audioFixture("effect.ogg")), -1.0f);
}

// The first question gets -1 but starts the load, so repeating it while frames run is enough to
// get the length. The file is one of the streamed ones, so its length is known without loading it
// whole.
TEST(AudioEngine, duration_from_file_starts_loading_and_knows_it_later) {
    AudioEngineEnv env("duration", "null");
    EXPECT_FLOAT_EQ(AudioEngine::getDurationFromFile(audioFixture("music.ogg")), -1.0f);
    ASSERT_TRUE(env.pumpUntil([] { return AudioEngine::getDurationFromFile(audioFixture("music.ogg")) > 0.0f; }));
    EXPECT_NEAR(AudioEngine::getDurationFromFile(audioFixture("music.ogg")), 7.0f, 1e-3);
}

// Both sounds loop, so neither can end during the waits. One is paused by the script and one only
// by the event, and the resume event must wake the second alone. Since the state stays PLAYING,
// the playing position is what shows the pause.
TEST(AudioEngine, application_pause_pauses_playing_sounds_and_resume_resumes_exactly_those) {
    AudioEngineEnv env("lifecycle", "null");
    const int playing = AudioEngine::play2d(audioFixture("effect.ogg"), true);
    const int paused = AudioEngine::play2d(audioFixture("effect.ogg"), true);
    ASSERT_TRUE(env.started(playing));
    ASSERT_TRUE(env.started(paused));
    AudioEngine::pause(paused);
    const float pausedAt = AudioEngine::getCurrentTime(paused);
    korrin::EventDispatcher::dispatchCustomEvent(korrin::CustomEvent("event_on_pause"));
    EXPECT_EQ(AudioEngine::getState(playing), State::PLAYING) << "the state does not show it";
    const float stoppedAt = AudioEngine::getCurrentTime(playing);
    env.pumpFor(0.2);
    EXPECT_FLOAT_EQ(AudioEngine::getCurrentTime(playing), stoppedAt);
    korrin::EventDispatcher::dispatchCustomEvent(korrin::CustomEvent("event_on_resume"));
    env.pumpFor(0.2);
    // Tested for a difference, not an increase: the loop is half a second long, so the position
    // may have wrapped to a smaller value.
    EXPECT_NE(AudioEngine::getCurrentTime(playing), stoppedAt);
    EXPECT_FLOAT_EQ(AudioEngine::getCurrentTime(paused), pausedAt) << "a sound the script paused stays paused";
}

// The three effects have one length and start together, so they end in one update. Each callback
// then disturbs the set being worked through: the first stops the second sound, uncaches the
// looping file and plays anew, and the second stops everything. All three must still be called, as
// their sounds had already ended.
TEST(AudioEngine, finish_callbacks_may_stop_play_or_uncache_anything) {
    AudioEngineEnv env("reentry", "null");
    const std::string effect = audioFixture("effect.ogg");
    const std::string other = audioFixture("effect.mp3");
    // Three sounds that end in the same update, and one that loops.
    const int looping = AudioEngine::play2d(other, true);
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(AudioEngine::play2d(effect));
    std::vector<std::string> calls;
    int replay = -1;
    // The callbacks are set while the sounds are pending, before any frame runs, so no end can be
    // missed. They capture locals by reference, which works because all three calls are awaited
    // below.
    AudioEngine::setFinishCallback(ids[0], [&](int id, const std::string&) {
        calls.push_back("first");
        AudioEngine::stop(ids[1]);
        AudioEngine::uncache(other);
        replay = AudioEngine::play2d(effect);
    });
    AudioEngine::setFinishCallback(ids[1], [&](int, const std::string&) {
        calls.push_back("second");
        AudioEngine::stopAll();
    });
    AudioEngine::setFinishCallback(ids[2], [&](int, const std::string&) { calls.push_back("third"); });
    // If stopping the others also dropped their callbacks, the count would stay below 3 and this
    // would fail after 5 seconds.
    ASSERT_TRUE(env.pumpUntil([&] { return calls.size() == 3; }, 5.0)) << calls.size();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"})) << "in id order, each once";
    EXPECT_EQ(AudioEngine::getState(looping), State::ERROR) << "uncached and stopped";
    EXPECT_EQ(AudioEngine::getState(replay), State::ERROR) << "stopped by the second callback";
    const int after = AudioEngine::play2d(effect);
    EXPECT_TRUE(env.started(after)) << "the engine still plays";
}

// Uses a private copy so that deleting it leaves the fixture intact; the process id in its name
// keeps parallel runs apart.
TEST(AudioEngine, a_file_deleted_between_preload_and_its_read_fails_the_preload) {
    AudioEngineEnv env("deleted", "null");
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path() / ("korrin-deleted-" + std::to_string(getpid()) + ".ogg");
    std::filesystem::copy_file(audioFixture("effect.ogg"), copy, std::filesystem::copy_options::overwrite_existing);
    // Keep the four loading threads busy until the file is gone.
    korrin::testing::Gate gate;
    std::atomic<int> busy{0};
    for (int i = 0; i < 4; ++i) AudioEngine::queueTask([&] {
        ++busy;
        gate.wait();
    });
    // All four threads must be held before the preload is queued. A thread still free could read
    // the file before it is deleted, and the preload would then succeed.
    ASSERT_TRUE(korrin::testing::eventually([&] { return busy == 4; }));
    int answer = -1;
    AudioEngine::preload(copy.string(), [&](bool ok) { answer = ok; });
    // Accepted, because the file still exists at this point. Its load waits behind the gate like
    // the preload, and both find the file gone once the gate opens.
    const int audioId = AudioEngine::play2d(copy.string());
    std::filesystem::remove(copy);
    gate.open();
    ASSERT_TRUE(env.pumpUntil([&] { return answer != -1; }));
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(env.gone(audioId));
}

// Fills the queue behind four held threads and then shuts down. Only tasks already running may
// delay end(); the queued loads have to be thrown away unread and unanswered.
TEST(AudioEngine, end_with_loads_still_queued_returns_at_once) {
    AudioEngineEnv env("end-queued", "null");
    korrin::testing::Gate gate;
    std::atomic<int> busy{0};
    for (int i = 0; i < 4; ++i) AudioEngine::queueTask([&] {
        ++busy;
        gate.wait();
    });
    ASSERT_TRUE(korrin::testing::eventually([&] { return busy == 4; }));
    bool answered = false;
    for (const char* name : {"effect.ogg", "effect.mp3", "music.ogg", "tune.ogg", "mono_8k.mp3"}) {
        AudioEngine::preload(audioFixture(name), [&](bool) { answered = true; });
        AudioEngine::play2d(audioFixture(name));
    }
    // This thread will be inside end(), which may be waiting for the held tasks, so another thread
    // has to open the gate. The 100 ms let end() begin while the tasks are still blocked.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.open();
    });
    const auto started = std::chrono::steady_clock::now();
    AudioEngine::end();
    opener.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
    // Gives an answer that was queued by mistake the chance to arrive; without these frames the
    // check below could not fail.
    env.pumpFor(0.05);
    EXPECT_FALSE(answered) << "dropped loads are never answered";
    EXPECT_GE(AudioEngine::play2d(audioFixture("effect.ogg")), 0) << "the engine starts again on demand";
}

}  // namespace
