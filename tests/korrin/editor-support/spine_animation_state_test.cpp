// The animation state against the JavaScript 3.8 runtime: call sequences
// (mixes of two and three animations, interrupts, empty animations, queued
// entries with zero and negative delays, loops in one large step, events on
// the frame boundary, the held-back queue, listeners that call back into the
// state) run on both over the fixture state.json, compared step by step;
// and what only the native side has: the pool of disposed entries, one
// dispose per entry, listeners that delete the state, bounded memory.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "korrin/editor-support/SpineStateSupport.h"

namespace korrin::testing {
namespace {

using namespace spine;

std::string fixture(const char* name) { return spineFixtureDir() + "/" + name; }

// The animations of state.json, built here until the readers read them.
void addFixtureAnimations(SkeletonData& data) {
    if (data.getAnimations().size() || !data.findBone("c")) return;  // read by the reader, or not state.json
    // The lookup result is dereferenced at once, so every bone and slot name used below has to
    // exist in the skeleton.
    auto bone = [&](const char* name) { return data.findBone(name)->getIndex(); };
    auto slot = [&](const char* name) { return data.findSlot(name)->getIndex(); };
    // Builds a rotation from pairs of time and degrees. The timeline is sized from the list, so
    // the keys have to be given in ascending time. The raw pointer passes through `add` into an
    // Animation; nothing here deletes it.
    auto rotate = [&](const char* boneName, std::initializer_list<std::pair<float, float>> keys) {
        auto* t = new RotateTimeline(static_cast<int>(keys.size()));
        t->setBoneIndex(bone(boneName));
        int i = 0;
        for (auto& k : keys) t->setFrame(i++, k.first, k.second);
        return t;
    };
    // An event starts with the int, float and string values of its EventData, and `set` then
    // overrides single ones. Walk's "hit" at 0.5 thus carries the int 7 with the default float and
    // string, while a null `set` leaves all three at their defaults.
    auto event = [&](float time, const char* name, void (*set)(Event&)) {
        auto* e = new Event(time, *data.findEvent(name));
        const EventData& d = e->getData();
        e->setIntValue(d.getIntValue());
        e->setFloatValue(d.getFloatValue());
        e->setStringValue(d.getStringValue());
        if (set) set(*e);
        return e;
    };
    auto events = [&](std::initializer_list<Event*> list) {
        auto* t = new EventTimeline(static_cast<int>(list.size()));
        size_t i = 0;
        for (Event* e : list) t->setFrame(i++, e);
        return t;
    };
    // The duration is given by the caller and not derived from the keys: wave lasts 1 second
    // although its colour and attachment keys end at 0.5, so the second half of each loop holds
    // their last frame.
    auto add = [&](const char* name, float duration, std::initializer_list<Timeline*> list) {
        Vector<Timeline*> timelines;
        for (Timeline* t : list) timelines.add(t);
        data.getAnimations().add(new Animation(String(name), timelines, duration));
    };

    auto* walkMove = new TranslateTimeline(2);
    walkMove->setBoneIndex(bone("b"));
    // The first argument is the frame index and the second its time; the values follow. Bone b
    // goes from no offset at 0 to (10, 5) at 1.
    walkMove->setFrame(0, 0, 0, 0);
    walkMove->setFrame(1, 1, 10, 5);
    auto* walkColor = new ColorTimeline(2);
    walkColor->setSlotIndex(slot("s1"));
    walkColor->setFrame(0, 0, 1, 1, 1, 1);
    // The last value is the alpha an eight-bit channel of 128 gives, about 0.502 and not 0.5.
    walkColor->setFrame(1, 1, 1, 0, 0, 128 / 255.0f);
    auto* walkAttachment = new AttachmentTimeline(2);
    walkAttachment->setSlotIndex(static_cast<size_t>(slot("s2")));
    walkAttachment->setFrame(0, 0.25f, String("r"));
    walkAttachment->setFrame(1, 0.75f, String("q"));
    // The "step" events sit at 0 and at 1, the two ends of the loop, so a wrap has to pass both
    // the one at the end and the one at the start. "hit" at 0.5 coincides with the middle rotation
    // key.
    add("walk", 1,
        {rotate("a", {{0, 0}, {0.5f, 90}, {1, 0}}), walkMove, walkColor, walkAttachment,
         events({event(0, "step", nullptr), event(0.5f, "hit", [](Event& e) { e.setIntValue(7); }),
                 event(1, "step", nullptr)})});

    auto* runScale = new ScaleTimeline(2);
    runScale->setBoneIndex(bone("b"));
    runScale->setFrame(0, 0, 1, 1);
    runScale->setFrame(1, 0.5f, 2, 0.5f);
    // The two rotation keys, 10 and -170, lie exactly half a turn apart, where neither way round
    // is shorter, so both runtimes have to pick the same direction.
    add("run", 0.5f, {rotate("a", {{0, 10}, {0.5f, -170}}), runScale, events({event(0.25f, "hit", nullptr)})});

    auto* jumpShear = new ShearTimeline(1);
    jumpShear->setBoneIndex(bone("c"));
    // The single frame is at 0.25 and not at 0, so the first part of jump is applied before this
    // timeline's first frame.
    jumpShear->setFrame(0, 0.25f, 10, 0);
    auto* jumpOrder = new DrawOrderTimeline(1);
    Vector<int> order;
    // Each position of the list names the slot to draw there, one entry per slot: the first two
    // slots change places and the third stays.
    for (int index : {1, 0, 2}) order.add(index);
    jumpOrder->setFrame(0, 0.5f, order);
    // From -45 to 200 is 245 degrees, more than half a turn, so the shorter way is 115 degrees in
    // the other direction.
    add("jump", 0.75f,
        {rotate("a", {{0, -45}, {0.75f, 200}}), jumpShear, jumpOrder,
         events({event(0.25f, "hit", [](Event& e) { e.setFloatValue(2.5f); })})});

    auto* waveColor = new ColorTimeline(2);
    waveColor->setSlotIndex(slot("s3"));
    waveColor->setFrame(0, 0, 1, 1, 1, 1);
    waveColor->setFrame(1, 0.5f, 0, 1, 0, 1);
    auto* waveAttachment = new AttachmentTimeline(2);
    waveAttachment->setSlotIndex(static_cast<size_t>(slot("s3")));
    waveAttachment->setFrame(0, 0, String("q"));
    waveAttachment->setFrame(1, 0.5f, String());
    // Keys of 0 and 360 are a full turn apart and so name the same angle.
    add("wave", 1, {rotate("c", {{0, 0}, {1, 360}}), waveColor, waveAttachment});

    auto* poseAttachment = new AttachmentTimeline(1);
    poseAttachment->setSlotIndex(static_cast<size_t>(slot("s2")));
    poseAttachment->setFrame(0, 0, String("q"));
    // A duration of 0 with one frame at time 0 gives an animation that has no length to divide by
    // or to wait for; the state table queues wave behind it.
    add("pose", 0, {rotate("a", {{0, 33}}), poseAttachment});
}

// Loads the skeleton each test works on. `data` stays null when loading fails, so tests assert it
// before use. The atlas is declared first, which makes it exist before the loader needs it and
// outlive the skeleton data built from it.
struct Fixture {
    Fixture() : atlas(String(fixture("state.atlas").c_str()), nullptr, false) {
        std::string error;
        data.reset(loadSkeletonData(fixture("state.json"), atlas, 1, error));
        // Runs only on loaded data, and after loading, because the function first looks whether
        // the reader already supplied animations.
        if (data) addFixtureAnimations(*data);
    }
    Atlas atlas;
    std::unique_ptr<SkeletonData> data;
};

// Joins the job as text on a single line. `steps` and `reactions` must already be JSON arrays, and
// the paths go in unescaped. Without reactions the array is empty and no listener call changes the
// state.
std::string job(const std::string& steps, const std::string& reactions = "[]") {
    return "{\"skeleton\":\"" + fixture("state.json") + "\",\"atlas\":\"" + fixture("state.atlas") + "\",\"steps\":" + steps +
           ",\"reactions\":" + reactions + "}";
}

// The name labels a failing comparison; the job is the whole JSON text that both runtimes read.
struct Case {
    const char* name;
    std::string job;
};

// The state table: each case runs on both runtimes and must agree at every step.
std::vector<Case> stateTable() {
    // Four rounds of update and apply, half a second in all. A step of 0.125 is exact in binary,
    // so the sums carry no rounding. There are no outer brackets, so the text can be spliced into
    // a longer step list.
    const std::string frames4 = R"(["update",0.125],["apply"],["update",0.125],["apply"],["update",0.125],["apply"],["update",0.125],["apply"])";
    // For the queued delays: walk lasts 1 and its mix into run is 0.25, so a delay of 0 becomes 1
    // - 0.25 = 0.75. Jump's -0.25 counts back from the end of run, 0.5 - 0.25 = 0.25, as no mix is
    // set for that pair. The sixteen rounds that follow cover 2 seconds and so pass both changes.
    return {
        {"mix_of_two_animations",
         job(R"([["defaultMix",0.25],["set",0,"walk",true],["apply"],["update",0.125],["apply"],["set",0,"run",true],["apply"],)" + frames4 + "]")},
        {"mix_of_three_animations",
         job(R"([["mix","walk","run",0.5],["mix","run","jump",0.3],["set",0,"walk",true],["apply"],["update",0.1],["apply"],)"
             R"(["set",0,"run",true],["apply"],["update",0.2],["apply"],["set",0,"jump",false],["apply"],)" + frames4 + "," + frames4 + "]")},
        {"interrupt_during_a_mix_with_hold_previous",
         job(R"([["defaultMix",0.4],["set",0,"wave",true],["apply"],["update",0.2],["apply"],["set",0,"walk",true,{"holdPrevious":true}],)"
             R"(["apply"],["update",0.1],["apply"],["set",0,"jump",true],["apply"],)" + frames4 + "," + frames4 + "]")},
        {"empty_animations_mix_out",
         job(R"([["set",0,"walk",true],["set",1,"wave",true],["apply"],["update",0.3],["apply"],["setEmpty",0,0.5],["apply"],)" + frames4 +
             R"(,["addEmpty",1,0.25,0],)" + frames4 + "," + frames4 + R"(,["set",0,"run",false],["setEmpties",0],["apply"],["update",0.01],["apply"],["update",0.01],["apply"]])")},
        {"queued_entries_with_zero_and_negative_delay",
         job(R"([["mix","walk","run",0.25],["set",0,"walk",false],["add",0,"run",false,0],["add",0,"jump",false,-0.25],["apply"],)" + frames4 +
             "," + frames4 + "," + frames4 + "," + frames4 + "]")},
        {"queued_after_a_loop_and_after_a_zero_length_animation",
         job(R"([["set",0,"walk",true],["update",1.25],["add",0,"run",true,0],["set",1,"pose",true],["add",1,"wave",false,0],["apply"],)" + frames4 +
             "," + frames4 + "]")},
        {"loops_complete_several_times_in_one_large_step",
         job(R"([["set",0,"walk",true],["set",1,"run",true,{"listen":true}],["apply"],["update",3.5],["apply"],["update",10.25],["apply"],["update",100],["apply"]])")},
        {"events_at_exactly_the_frame_boundary",
         job(R"([["set",0,"walk",true],["apply"],["update",0.5],["apply"],["update",0.5],["apply"],["update",0.25],["apply"],["update",0.25],["apply"]])")},
        {"queue_held_back_until_enabled",
         job(R"([["disableQueue"],["set",0,"walk",false],["apply"],["update",1.5],["apply"],["set",0,"run",false],["update",0.2],["apply"],)"
             R"(["clearAll"],["enableQueue"],["update",0]])")},
        {"time_scales_alpha_blends_and_track_end",
         job(R"([["timeScale",1.5],["set",0,"walk",true,{"timeScale":0.5}],["set",1,"run",true,{"alpha":0.5,"mixBlend":3}],)"
             R"(["set",2,"jump",true,{"mixBlend":1,"trackEnd":0.6,"eventThreshold":0.5,"attachmentThreshold":0.5,"drawOrderThreshold":0.5}],)"
             R"(["apply"],)" + frames4 + R"(,["set",2,"wave",true,{"mixDuration":0.3}],)" + frames4 + "," + frames4 + "]")},
        {"listener_clears_all_tracks_on_a_complete",
         job(R"([["set",0,"run",true],["set",1,"walk",true,{"listen":true}],["add",1,"jump",false,0],["apply"],["update",0.4],["apply"],["update",0.2],["apply"],["update",0.7],["apply"]])",
             R"([{"on":[3,0],"do":["clearAll"]}])")},
        {"listener_sets_its_own_track_on_start_end_and_event",
         job(R"([["defaultMix",0.2],["set",0,"walk",true],["apply"],["update",0.6],["apply"],["set",0,"run",false],["apply"],)" + frames4 +
             "," + frames4 + "]",
             R"([{"on":[5,0],"do":["set",0,"jump",false]},{"on":[0,0],"do":["add",0,"wave",true,0]},{"on":[2,0],"do":["set",0,"walk",true]},{"on":[1,0],"do":["setEmpty",1,0.1]}])")},
        {"listener_clears_its_own_track_during_update",
         job(R"([["set",0,"walk",false],["add",0,"run",false,0],["set",1,"wave",true],["apply"],["update",1.1],["apply"],["update",0.5],["apply"]])",
             R"([{"on":[1,0],"do":["clear",0]},{"on":[4,0],"do":["set",0,"jump",true]}])")},
    };
}

// Holds nothing; the test builds its own Fixture so that it can assert that the data loaded.
class SpineAnimationStateTable : public ::testing::Test {};

TEST_F(SpineAnimationStateTable, every_case_agrees_with_the_peer_at_every_step) {
    Fixture f;
    ASSERT_TRUE(f.data);
    const std::vector<Case> cases = stateTable();
    std::vector<std::string> jobs;
    for (const Case& c : cases) jobs.push_back(c.job);
    // All jobs go to the peer in one call, and its answers are matched to the cases by index.
    const std::vector<std::string> peer = peerStateRuns(jobs, scratchDir());
    // Fatal, because the loop below indexes `peer` by case number.
    ASSERT_EQ(peer.size(), cases.size()) << "the peer ran (node state.js)";
    for (size_t i = 0; i < cases.size(); ++i) {
        rapidjson::Document doc;
        doc.Parse(cases[i].job.c_str());
        ASSERT_FALSE(doc.HasParseError()) << cases[i].name;
        // Each case gets its own runner, while all cases share the one skeleton data.
        StateJobRunner ours(*f.data, doc);
        // Not fatal, so one differing case does not hide the results of those after it.
        EXPECT_TRUE(sameStateRun(ours.output(), peer[i], doc)) << cases[i].name;
    }
}

// Generated sequences whose runs still differ from the peer's, listed with a
// reason in peer_divergences.md as "- state sequence SKELETON N: reason".
std::set<std::string> divergentSequences() {
    // Collects keys of the form "SKELETON N": a line "- state sequence state 12: reason" gives
    // "state 12", the same text that expectJobsAgree builds from its label and job index. A file
    // that cannot be opened gives an empty set, and then every sequence is expected to agree.
    std::set<std::string> seeds;
    std::ifstream in(spineFixtureDir() + "/peer_divergences.md");
    std::string line;
    const std::string prefix = "- state sequence ";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        // The key ends at the first colon, so a skeleton label must not contain one. If the line
        // has no colon, the length is still far past the end of the line and substr takes the
        // rest.
        const size_t colon = line.find(':');
        seeds.insert(line.substr(prefix.size(), colon - prefix.size()));
    }
    return seeds;
}

// Errors the peer itself runs into on some sequences, listed in
// peer_divergences.md as "- state peer fault `MESSAGE`: reason". Such a
// sequence is not compared; ours must still run it through.
std::vector<std::string> knownPeerFaults() {
    std::vector<std::string> messages;
    std::ifstream in(spineFixtureDir() + "/peer_divergences.md");
    std::string line;
    const std::string prefix = "- state peer fault `";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        // The search for the closing backquote starts behind the prefix, which itself ends in the
        // opening one. Colons inside a message are therefore kept.
        messages.push_back(line.substr(prefix.size(), line.find('`', prefix.size()) - prefix.size()));
    }
    return messages;
}

// True only when the peer's line is a JSON object whose "error" equals a listed message in full.
// An error that is not listed, or a line that does not parse, gives false and goes on to the
// ordinary comparison, where it can be reported.
bool isKnownPeerFault(const std::string& peerLine, const std::vector<std::string>& faults) {
    rapidjson::Document doc;
    doc.Parse(peerLine.c_str());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("error")) return false;
    for (const std::string& fault : faults)
        if (fault == doc["error"].GetString()) return true;
    return false;
}

// Has the Python generator write `count` jobs starting at number `first`, one per line, and reads
// them back in order.
std::vector<std::string> generatedJobs(const std::string& skeleton, const std::string& atlas, int first, int count) {
    const std::string path = scratchDir() + "/jobs.txt";
    const std::string command = "python3 '" + std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/spine_state_sequences.py' '" +
                                skeleton + "' '" + atlas + "' " + std::to_string(first) + " " + std::to_string(count) + " > " + path;
    std::vector<std::string> jobs;
    // A failed generator yields an empty list; the caller notices by checking the number of jobs.
    if (std::system(command.c_str()) != 0) return jobs;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) jobs.push_back(line);
    return jobs;
}

// Runs generated jobs on both runtimes, job N over the skeleton data that
// dataOf(N) gives; every seed agrees but the listed ones, which must still
// differ.
void expectJobsAgree(const std::string& label, const std::vector<std::string>& jobs,
                     const std::function<SkeletonData*(size_t)>& dataOf) {
    const int count = static_cast<int>(jobs.size());
    // The peer runs every job before ours starts, so its answers can be looked up by job index in
    // the loop.
    const std::vector<std::string> peer = peerStateRuns(jobs, scratchDir());
    ASSERT_EQ(peer.size(), jobs.size()) << "the peer ran";
    const std::set<std::string> divergent = divergentSequences();
    const std::vector<std::string> peerFaults = knownPeerFaults();
    int failures = 0, peerFailed = 0;
    // The index doubles as the sequence number in the divergence file. That holds because both
    // callers generate their jobs from number 0.
    for (size_t seed = 0; seed < jobs.size(); ++seed) {
        rapidjson::Document doc;
        doc.Parse(jobs[seed].c_str());
        // The pointer needs to last only until the next call of dataOf, since a caller may replace
        // the skeleton for each job.
        SkeletonData* data = dataOf(seed);
        ASSERT_TRUE(data) << label << " " << seed << ": our reader read the skeleton";
        // Created before the check for peer faults, so that our runtime goes through the sequence
        // even when there is no peer result to compare.
        StateJobRunner ours(*data, doc);
        if (isKnownPeerFault(peer[seed], peerFaults)) {
            ++peerFailed;
            continue;
        }
        const ::testing::AssertionResult same = sameStateRun(ours.output(), peer[seed], doc);
        const std::string key = label + " " + std::to_string(seed);
        // For a listed sequence the expectation is reversed: agreement fails the test, so that an
        // outdated entry does not stay in the file and mask a later difference.
        if (divergent.count(key)) {
            EXPECT_FALSE(same) << key << ": a known divergence no longer diverges: update peer_divergences.md";
            continue;
        }
        // Every difference is counted but only the first five are printed. With eight differing
        // sequences there are five messages, and the expectation after the loop reports 8.
        if (!same && ++failures <= 5) ADD_FAILURE() << "sequence " << key << ": " << same.message();
    }
    EXPECT_EQ(failures, 0) << "sequences that differ from the peer";
    // The bound uses integer division: 400 jobs allow at most 7 peer faults and 150 jobs at most
    // 2. Fewer than 50 jobs would make the bound 0, which not even a run without faults meets. It
    // keeps the fault list from quietly swallowing a large part of the comparison.
    EXPECT_LT(peerFailed, count / 50) << "sequences the peer could not run";
}

// KORRIN_SPINE_STATE_JOBS=FILE runs the jobs of FILE (one JSON line each)
// on both runtimes: to look into one sequence.
TEST(SpineAnimationStateSequences, jobs_of_a_file_agree_with_the_peer) {
    const char* path = std::getenv("KORRIN_SPINE_STATE_JOBS");
    // An ordinary run has no such variable and skips here; the divergence and fault lists are not
    // consulted, so each job in the file is compared.
    if (!path) GTEST_SKIP() << "KORRIN_SPINE_STATE_JOBS names no file";
    std::vector<std::string> jobs;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) jobs.push_back(line);
    const std::vector<std::string> peer = peerStateRuns(jobs, scratchDir());
    ASSERT_EQ(peer.size(), jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        rapidjson::Document doc;
        doc.Parse(jobs[i].c_str());
        // Every job names its own skeleton and atlas, so both are loaded anew each time, the atlas
        // first because the loader takes it.
        Atlas atlas(String(doc["atlas"].GetString()), nullptr, false);
        std::string error;
        std::unique_ptr<SkeletonData> data(loadSkeletonData(doc["skeleton"].GetString(), atlas, 1, error));
        ASSERT_TRUE(data) << error;
        // Has an effect only for state.json without animations; other skeletons come back
        // unchanged.
        addFixtureAnimations(*data);
        StateJobRunner ours(*data, doc);
        EXPECT_TRUE(sameStateRun(ours.output(), peer[i], doc)) << "job " << i;
    }
}

TEST(SpineAnimationStateSequences, generated_sequences_over_the_state_fixture_agree_with_the_peer) {
    Fixture f;
    ASSERT_TRUE(f.data);
    const std::vector<std::string> jobs = generatedJobs(fixture("state.json"), fixture("state.atlas"), 0, 400);
    ASSERT_EQ(jobs.size(), 400u) << "the generator ran";
    // All 400 sequences run over the same skeleton data, so the job number is ignored.
    expectJobsAgree("state", jobs, [&](size_t) { return f.data.get(); });
}

// Over the skeletons of tools/fixtures/spine_skeletons.py (every timeline
// kind, curve form and attachment kind), without their constraints.
TEST(SpineAnimationStateSequences, generated_sequences_over_generated_skeletons_agree_with_the_peer) {
    // Used for the skeletons and for the sequences, because job N is run over the skeleton of seed
    // N.
    const int count = 150;
    const std::string dir = scratchDir() + "/skeletons";
    const std::string tools = std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/";
    const std::string skeletons = "mkdir -p " + dir + " && python3 '" + tools + "spine_skeletons.py' " + dir + " 0 " +
                                  std::to_string(count);
    ASSERT_EQ(std::system(skeletons.c_str()), 0) << skeletons;
    Atlas atlas(String((dir + "/generated.atlas").c_str()), nullptr, false);
    // Declared after the atlas it is loaded with, so it is released first. The callback below
    // reuses this one pointer for each seed in turn.
    std::unique_ptr<SkeletonData> data;
    {
        std::string error;
        // Seed 0 stands in for all of them: without animations there is nothing to sequence, and
        // the test is skipped instead of failing for each seed.
        data.reset(loadSkeletonData(dir + "/seed_0_free.json", atlas, 1, error));
        if (!data || data->getAnimations().size() == 0)
            GTEST_SKIP() << "the generator makes no animated skeletons or the JSON reader reads no animations yet";
    }
    const std::string sequences = "python3 '" + tools + "spine_state_sequences.py' --generated " + dir + " 0 " +
                                  std::to_string(count) + " > " + dir + "/jobs.txt";
    ASSERT_EQ(std::system(sequences.c_str()), 0) << sequences;
    std::vector<std::string> jobs;
    std::ifstream in(dir + "/jobs.txt");
    for (std::string line; std::getline(in, line);) jobs.push_back(line);
    ASSERT_EQ(jobs.size(), static_cast<size_t>(count));
    // Loading a seed releases the skeleton of the one before, so only one is kept between jobs. If
    // loading fails the null pointer is returned, and the assertion in expectJobsAgree ends the
    // run.
    expectJobsAgree("generated", jobs, [&](size_t seed) {
        std::string error;
        data.reset(loadSkeletonData(dir + "/seed_" + std::to_string(seed) + "_free.json", atlas, 1, error));
        EXPECT_TRUE(data && data->getAnimations().size() > 0) << "seed " << seed << " has animations " << error;
        return data.get();
    });
}

// An entry mixing out that holds for a later entry's mix, when that later
// entry mixes in with a zero duration and has not yet advanced: the peer
// divides 0 by 0 and poses NaN bones; ours takes the zero mix as done.
TEST(SpineAnimationState, a_held_mix_behind_a_zero_mix_poses_no_nan) {
    Fixture f;
    ASSERT_TRUE(f.data);
    // The default mix of 0.3125 gives the ordinary mixes their length; the reaction's setEmpties
    // with 0 brings in the mix of zero duration while the other entries are still around.
    const std::string text = job(
        R"([["defaultMix",0.3125],["set",1,"run",true],["apply"],["set",0,"jump",true,{"holdPrevious":true,"trackEnd":1.8125}],)"
        R"(["set",1,"run",true],["update",0.25],["update",0.1875],["apply"],["update",3],["set",1,"run",true],["apply"],["update",0],["apply"]])",
        R"([{"on":[4,0],"do":["setEmpties",0]}])");
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    StateJobRunner ours(*f.data, doc);
    // The check is on the output text, so a NaN in any recorded step fails it, not just one in the
    // last pose.
    EXPECT_EQ(ours.output().find("NaN"), std::string::npos) << ours.output();
    const std::vector<std::string> peer = peerStateRuns({text}, scratchDir());
    ASSERT_EQ(peer.size(), 1u);
    // The peer has to show NaN still. Otherwise the sequence would no longer reach the situation,
    // and the check on our side would prove nothing.
    EXPECT_NE(peer[0].find("NaN"), std::string::npos) << "the peer no longer poses NaN here: see peer_divergences.md";
}

// ---- native only ----

struct Heard {
    // The entry pointer serves as an identity to compare. After a dispose the same address may
    // belong to a reused entry.
    EventType type;
    TrackEntry* entry;
};

// Keeps every callback in the order heard and counts disposes per entry address. As the pool hands
// addresses out again, a test that counts disposes has to clear the map between rounds.
struct Recorder : AnimationStateListenerObject {
    void callback(AnimationState*, EventType type, TrackEntry* entry, Event*) override {
        heard.push_back({type, entry});
        if (type == EventType_Dispose) ++disposes[entry];
    }
    std::vector<Heard> heard;
    std::map<TrackEntry*, int> disposes;
};

TEST(SpineAnimationState, the_pool_hands_back_the_most_recently_disposed_entry) {
    Fixture f;
    ASSERT_TRUE(f.data);
    // Declared before the state, which keeps a pointer to it, and therefore destroyed after it.
    // The other tests keep this order too.
    AnimationStateData stateData(f.data.get());
    AnimationState state(&stateData);
    TrackEntry* walk = state.setAnimation(0, "walk", true);
    TrackEntry* run = state.setAnimation(1, "run", true);
    ASSERT_TRUE(walk && run);
    // The queue is enabled, so the dispose is delivered within the call and the entry is in the
    // pool when it returns.
    state.clearTrack(0);
    state.clearTrack(1);  // run is now the most recently disposed
    EXPECT_EQ(state.setAnimation(2, "jump", false), run);
    // Track 3 is empty, so the entry becomes current at once. The pool works as a stack: jump took
    // run's entry, which leaves walk's for this call.
    TrackEntry* again = state.addAnimation(3, "wave", false, 0);
    EXPECT_EQ(again, walk);
    EXPECT_EQ(again->getAnimation()->getName(), String("wave"));
    EXPECT_EQ(again->getTrackIndex(), 3);
    EXPECT_EQ(again->getMixingFrom(), nullptr) << "a reused entry starts clean";
    EXPECT_EQ(again->getRendererObject(), nullptr);
    // Walk's old entry is now in use on track 3 and must not be handed out twice.
    EXPECT_NE(state.setAnimation(4, "walk", false), walk) << "the pool is empty: a new entry";
}

// Global because the dispose callback is a plain function pointer, made from a lambda that cannot
// capture a local counter.
int rendererObjectsFreed = 0;

TEST(SpineAnimationState, every_entry_is_disposed_exactly_once_at_clear_and_at_destruction) {
    Fixture f;
    ASSERT_TRUE(f.data);
    AnimationStateData stateData(f.data.get());
    // A mix longer than the 0.1 second step below keeps walk alive under run, so clearTracks meets
    // an entry that is mixing out as well as current and queued ones.
    stateData.setDefaultMix(0.5f);
    Recorder recorder;
    Skeleton skeleton(f.data.get());
    std::set<TrackEntry*> made;
    rendererObjectsFreed = 0;
    {
        // On the heap so that the destructor can be run at a chosen point, while the listener and
        // the counters it reports to still exist.
        auto* state = new AnimationState(&stateData);
        state->setListener(&recorder);
        auto keep = [&](TrackEntry* entry) {
            made.insert(entry);
            // The entry itself is used as the renderer object, since any non-null pointer will do;
            // the callback only counts.
            entry->setRendererObject(entry, [](void*) { ++rendererObjectsFreed; });
            return entry;
        };
        keep(state->setAnimation(0, "walk", true));
        // An entry that was never applied is dropped when another is set, not mixed from. Without
        // this call walk would not be mixing out below.
        state->apply(skeleton);
        state->update(0.1f);
        keep(state->setAnimation(0, "run", true));  // walk mixes out under run
        keep(state->addAnimation(0, "jump", false, 2));
        keep(state->addEmptyAnimation(0, 0.2f, 3));
        keep(state->setAnimation(1, "wave", true));
        keep(state->addAnimation(1, "walk", true, 1));
        state->apply(skeleton);
        state->clearTracks();  // every entry above goes
        // Six entries were made: walk, run, jump and the empty one on track 0, and wave and walk
        // on track 1.
        for (TrackEntry* entry : made) EXPECT_EQ(recorder.disposes[entry], 1) << "after clearTracks";
        EXPECT_EQ(rendererObjectsFreed, 6) << "disposing releases the renderer object";

        // Entries still on tracks, queued, or held back by the queue switch
        // are disposed by the destructor.
        recorder.disposes.clear();
        // Both records start again, because the pool gives the same addresses out once more and a
        // count kept from the first half would reach 2.
        made.clear();
        keep(state->setAnimation(0, "walk", true));
        keep(state->addAnimation(0, "run", false, 1));
        state->apply(skeleton);
        // From here on the end and dispose events pile up undelivered, so the destructor finds
        // entries in the queue in addition to those on the tracks.
        state->disableQueue();
        keep(state->setAnimation(0, "jump", false));  // run's dispose and walk's interrupt are held back
        keep(state->setAnimation(2, "wave", false));
        state->clearTrack(2);
        delete state;
    }
    // Run's dispose is still held back when jump and wave are made, so its entry cannot be reused
    // for them and the four addresses differ.
    EXPECT_EQ(made.size(), 4u) << "the pool reused entries";
    int entriesDisposed = 0;
    for (auto& counted : recorder.disposes) {
        EXPECT_EQ(counted.second, 1);
        ++entriesDisposed;
    }
    EXPECT_EQ(entriesDisposed, 4);
    // Six from clearTracks and four from the destructor.
    EXPECT_EQ(rendererObjectsFreed, 10);
}

// Deletes the state from inside a listener when it hears `trigger`.
struct Destroyer : AnimationStateListenerObject {
    void callback(AnimationState* s, EventType type, TrackEntry*, Event*) override {
        ++calls;
        if (type == trigger && state) {
            // The member is nulled before the delete because the destructor sends dispose events
            // to this same listener. With the trigger set to dispose, the nested call would
            // otherwise delete the state again.
            AnimationState* dying = state;
            state = nullptr;
            delete dying;
        }
    }
    AnimationState* state = nullptr;
    EventType trigger = EventType_Start;
    int calls = 0;
};

TEST(SpineAnimationState, a_listener_may_delete_the_state_inside_update_apply_and_set) {
    Fixture f;
    ASSERT_TRUE(f.data);
    AnimationStateData stateData(f.data.get());
    Skeleton skeleton(f.data.get());
    // `where` only tells the set row from the others. Those all run the same loop of update and
    // apply, and the trigger decides in which call the deletion happens.
    struct Row {
        const char* where;
        EventType trigger;
    } rows[] = {{"set", EventType_Start}, {"apply", EventType_Event}, {"apply", EventType_Complete},
                {"update", EventType_End}, {"update", EventType_Dispose}, {"update", EventType_Interrupt}};
    for (const Row& row : rows) {
        Destroyer destroyer;
        auto* state = new AnimationState(&stateData);
        state->setListener(&destroyer);
        const std::string where = row.where;
        if (where != "set") {
            state->setAnimation(0, "walk", false);
            state->addAnimation(0, "run", false, 0.5f);
            state->setAnimation(1, "jump", false);
            state->apply(skeleton);
        }
        // Armed only now, so the events of the preparation above cannot set it off.
        destroyer.state = state;
        destroyer.trigger = row.trigger;
        if (where == "set") {
            // The start event is delivered inside setAnimation, so the new entry is gone with its
            // state before the call could return it.
            EXPECT_EQ(state->setAnimation(0, "walk", true), nullptr) << "the state went while it started the entry";
        } else {
            // Forty frames of 0.1 are 4 seconds, well past the end of walk, run and jump.
            // `destroyer.state` turns null at the deletion and is tested before each use, because
            // the local pointer then dangles.
            for (int frame = 0; frame < 40 && destroyer.state; ++frame) {
                state->update(0.1f);
                if (destroyer.state) state->apply(skeleton);
            }
        }
        EXPECT_EQ(destroyer.state, nullptr) << row.where << " " << row.trigger << ": the listener deleted the state";
    }
}

TEST(SpineAnimationState, ten_thousand_set_and_clear_cycles_use_no_more_memory) {
    struct CountingExtension : DefaultSpineExtension {
        void* _alloc(size_t size, const char* file, int line) override {
            // Counts blocks and not bytes: one up for an allocation, one down for a release.
            ++live;
            return DefaultSpineExtension::_alloc(size, file, line);
        }
        void* _calloc(size_t size, const char* file, int line) override {
            ++live;
            return DefaultSpineExtension::_calloc(size, file, line);
        }
        void _free(void* block, const char* file, int line) override {
            // Freeing null releases nothing, and counting it would push the number down and could
            // hide a leak.
            if (block) --live;
            DefaultSpineExtension::_free(block, file, line);
        }
        long live = 0;
    };
    Fixture f;
    ASSERT_TRUE(f.data);
    CountingExtension counting;
    SpineExtension* previous = SpineExtension::getInstance();
    // Installed after the fixture was loaded, so the skeleton data does not enter the count.
    SpineExtension::setInstance(&counting);
    {
        Recorder recorder;
        AnimationStateData stateData(f.data.get());
        stateData.setDefaultMix(0.1f);
        AnimationState state(&stateData);
        state.setListener(&recorder);
        Skeleton skeleton(f.data.get());
        // One round touches each kind of entry: walk becomes the one mixing out, run is queued and
        // then dropped, jump plays on a second track, and wave replaces walk. The clear at the end
        // returns them all to the pool.
        auto cycle = [&] {
            state.setAnimation(0, "walk", true);
            state.addAnimation(0, "run", false, 0);
            state.setAnimation(1, "jump", false);
            state.apply(skeleton);
            // Any tracks set next mix from entries that have been applied and advanced.
            state.update(0.05f);
            state.setAnimation(0, "wave", true);
            state.apply(skeleton);
            state.clearTracks();
            recorder.heard.clear();
            recorder.disposes.clear();
        };
        // The first hundred rounds let the pool and the internal arrays reach their lasting size,
        // so the baseline taken next includes them.
        for (int i = 0; i < 100; ++i) cycle();
        const long warmed = counting.live;
        for (int i = 0; i < 10000; ++i) cycle();
        EXPECT_EQ(counting.live, warmed);
    }
    // Restored before `counting` goes out of scope; the global instance would otherwise point to a
    // destroyed object while the fixture, declared earlier, is still to be freed.
    SpineExtension::setInstance(previous);
}

// The listeners below are plain functions without an object to write to, hence a global list. The
// test clears it before use.
std::vector<std::string> heardByFunctions;

void stateHeard(AnimationState*, EventType type, TrackEntry* entry, Event*) {
    // The name is read for dispose events too, which works because listeners hear the dispose
    // before the entry is reset for reuse.
    heardByFunctions.push_back("state " + std::to_string(type) + " " + entry->getAnimation()->getName().buffer());
}
void entryHeard(AnimationState*, EventType type, TrackEntry* entry, Event*) {
    heardByFunctions.push_back("entry " + std::to_string(type) + " " + entry->getAnimation()->getName().buffer());
}

TEST(SpineAnimationState, plain_listener_functions_hear_the_entry_first_then_the_state) {
    Fixture f;
    ASSERT_TRUE(f.data);
    AnimationStateData stateData(f.data.get());
    AnimationState state(&stateData);
    Recorder object;
    state.setListener(&object);
    state.setListener(stateHeard);  // replaces the object
    heardByFunctions.clear();
    TrackEntry* walk = state.setAnimation(0, "walk", false);
    walk->setListener(&object);
    walk->setListener(entryHeard);
    state.clearTrack(0);
    // The numbers are event types: 0 start, 2 end, 4 dispose. Start is heard by the state alone,
    // since the entry's listener can be set only after setAnimation has returned and delivered it.
    const std::vector<std::string> expected = {"state 0 walk", "entry 2 walk", "state 2 walk", "entry 4 walk", "state 4 walk"};
    EXPECT_EQ(heardByFunctions, expected);
    EXPECT_TRUE(object.heard.empty()) << "a function set after an object replaces it";
}

// The JavaScript runtime forgets a disableQueue called from a listener (its
// drain clears the switch when it ends); ours holds the rest back.
TEST(SpineAnimationState, disable_queue_from_a_listener_holds_back_the_rest_of_the_drain) {
    Fixture f;
    ASSERT_TRUE(f.data);
    struct Disabler : Recorder {
        void callback(AnimationState* s, EventType type, TrackEntry* entry, Event* event) override {
            Recorder::callback(s, type, entry, event);
            // The base class has already recorded the interrupt, so exactly this event is heard
            // before the rest is held back.
            if (type == EventType_Interrupt) s->disableQueue();
        }
    } listener;  // outlives the state, which tells it about the entries it frees
    AnimationStateData stateData(f.data.get());
    AnimationState state(&stateData);
    state.setListener(&listener);
    Skeleton skeleton(f.data.get());
    state.setAnimation(0, "walk", true);
    state.apply(skeleton);
    // Drops walk's own start, so the counts below begin with the interrupt.
    listener.heard.clear();
    state.setAnimation(0, "run", true);  // interrupt walk, start run: the start is held back
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(listener.heard[0].type, EventType_Interrupt);
    state.update(0.1f);
    EXPECT_EQ(listener.heard.size(), 1u) << "still held back";
    state.enableQueue();
    // A step of 0 moves no animation time but lets the enabled queue drain.
    state.update(0);
    ASSERT_EQ(listener.heard.size(), 4u) << "then run's start and walk's end and dispose, held back by the update";
    EXPECT_EQ(listener.heard[1].type, EventType_Start);
    EXPECT_EQ(listener.heard[1].entry, state.getCurrent(0));
}

TEST(SpineAnimationState, missing_animations_and_track_numbers_past_the_bound_change_nothing) {
    Fixture f;
    ASSERT_TRUE(f.data);
    AnimationStateData stateData(f.data.get());
    AnimationState state(&stateData);
    EXPECT_EQ(state.setAnimation(0, "nope", true), nullptr);
    // The cast chooses the overload that takes an animation object; a bare nullptr would fit the
    // one taking a name as well.
    EXPECT_EQ(state.addAnimation(0, static_cast<Animation*>(nullptr), true, 0), nullptr);
    // The largest 32-bit number, which is what -1 turns into as an unsigned track. Growing the
    // list to reach it would ask for billions of slots.
    EXPECT_EQ(state.setAnimation(static_cast<size_t>(4294967295u), "walk", true), nullptr);
    EXPECT_EQ(state.setEmptyAnimation(AnimationState::MaxTrackIndex + 1, 0.2f), nullptr);
    EXPECT_EQ(state.getTracks().size(), 0u);
    EXPECT_NE(state.setAnimation(2, "walk", true), nullptr);
    // Setting track 2 on an empty list grows it to three, with null in the tracks before it.
    ASSERT_EQ(state.getTracks().size(), 3u);
    EXPECT_EQ(state.getTracks()[0], nullptr);
    EXPECT_EQ(state.getCurrent(100), nullptr);
    state.clearTrack(100);
    EXPECT_EQ(state.getTracks().size(), 3u) << "getCurrent and clearTrack never grow the list";
}

TEST(SpineAnimationState, a_mix_blend_out_of_range_applies_as_replace) {
    Fixture f;
    ASSERT_TRUE(f.data);
    AnimationStateData stateData(f.data.get());
    Skeleton replaced(f.data.get()), odd(f.data.get());
    Bone* a[] = {replaced.findBone("a"), odd.findBone("a")};
    const MixBlend blends[] = {MixBlend_Replace, static_cast<MixBlend>(77)};
    for (int i = 0; i < 2; ++i) {
        AnimationState state(&stateData);
        // Track 1 is used because the blend of an entry on track 0 is not consulted: the lowest
        // track is applied as first.
        state.setAnimation(1, "run", true)->setMixBlend(blends[i]);
        state.update(0.1f);
        // A rotation that neither the setup pose nor the animation would give, so that the result
        // shows whether the pose was replaced.
        a[i]->setRotation(50);
        state.apply(i ? odd : replaced);
    }
    EXPECT_FLOAT_EQ(a[1]->getRotation(), a[0]->getRotation());
    // Without this, two bones that were both left untouched at 50 would pass the comparison.
    EXPECT_NE(a[0]->getRotation(), 50.0f);
}

// Numbers no file has, as scripts give them: an alpha far past 1 turns the rotation mix by
// billions of degrees, and a looping entry's track time far past its duration places the next
// entry. Every finite turn is brought into [-180, 180), a non-finite one stays non-finite, and
// no conversion to an integer overflows on the way (the sanitizer build watches the arithmetic).
TEST(SpineAnimationState, numbers_far_out_of_range_mix_and_queue_without_overflow) {
    Fixture f;
    ASSERT_TRUE(f.data);
    AnimationStateData stateData(f.data.get());
    // The first two are 2 to the power 31 with either sign, at the edge of a 32-bit integer; the
    // others go on to the limit of float and to the non-finite values.
    const float alphas[] = {2147483648.0f, -2147483648.0f, 7.7e11f, 1e30f, -3e38f, INFINITY, -INFINITY, NAN};
    for (float alpha : alphas) {
        Skeleton skeleton(f.data.get());
        AnimationState state(&stateData);
        state.setAnimation(0, "walk", true)->setAlpha(alpha);
        // At 0.3 walk turns bone a by 0.3 / 0.5 of 90, which is 54 degrees, so the alpha has
        // something other than zero to multiply.
        state.update(0.3f);
        state.apply(skeleton);
        const float rotation = skeleton.findBone("a")->getRotation();
        EXPECT_TRUE(!std::isfinite(rotation) || (rotation >= -180 && rotation < 180))
            << "alpha " << alpha << " turned bone a to " << rotation;
        // 54 degrees times 1e30 still fits a float, so the result must be finite; times 3e38 it
        // does not, and a non-finite rotation is accepted there.
        if (std::fabs(alpha) <= 1e30f) {
            EXPECT_TRUE(std::isfinite(rotation)) << alpha;
        }
    }
    const struct {
        float trackTime;
        float delayAtLeast;  // of the entry queued behind, with the default delay
    } queued[] = {{2.5f, 3.0f}, {1e10f, 1e10f}, {3e38f, 3e38f}};
    // Walk loops with a duration of 1. At a track time of 2.5 two loops are done, so the next loop
    // end is 1 * (1 + 2) = 3. At 1e10 adding one loop is lost in float rounding, so the bound
    // there is the track time itself. The default mix is 0 and takes nothing off.
    for (const auto& row : queued) {
        AnimationState state(&stateData);
        state.setAnimation(0, "walk", true)->setTrackTime(row.trackTime);
        TrackEntry* next = state.addAnimation(0, "run", false, 0);
        ASSERT_NE(next, nullptr);
        EXPECT_GE(next->getDelay(), row.delayAtLeast) << "behind a track time of " << row.trackTime;
    }
}

TEST(SpineAnimationStateData, mixes_are_kept_per_ordered_pair_by_object_or_name) {
    Fixture f;
    ASSERT_TRUE(f.data);
    AnimationStateData stateData(f.data.get());
    Animation* walk = f.data->findAnimation("walk");
    Animation* run = f.data->findAnimation("run");
    stateData.setDefaultMix(0.1f);
    stateData.setMix("walk", "run", 0.2f);
    EXPECT_FLOAT_EQ(stateData.getMix(walk, run), 0.2f);
    // No mix was set for this direction, so the lookup falls back to the default of 0.1.
    EXPECT_FLOAT_EQ(stateData.getMix(run, walk), 0.1f) << "(b, a) is another pair";
    stateData.setMix(walk, run, 0.3f);
    EXPECT_FLOAT_EQ(stateData.getMix(walk, run), 0.3f) << "replaced";
    stateData.setMix("walk", "nope", 0.7f);
    // Must not store anything: a mix kept under a null animation would make the lookup below
    // return 0.7 and not the default.
    stateData.setMix(nullptr, run, 0.7f);
    EXPECT_FLOAT_EQ(stateData.getMix(nullptr, run), 0.1f) << "nothing recorded for a missing animation";
    EXPECT_EQ(stateData.getSkeletonData(), f.data.get());
}

}  // namespace
}  // namespace korrin::testing
