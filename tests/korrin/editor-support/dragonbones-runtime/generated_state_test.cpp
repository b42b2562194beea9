// Differential test of animation states over generated armatures and call
// sequences (tools/fixtures/dragonbones_state_sequences.py): every seed's
// steps (events in order, states and poses) must match the official
// runtime's, but for the seeds of fixtures/dragonbones_state_expectations.txt
// (a line "NAME poses WHY" compares that seed's events and states only).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "korrin/editor-support/dragonbones-runtime/StateSequenceKit.h"

namespace {

using namespace dbtest;

// KORRIN_DRAGONBONES_SEEDS runs more when hunting.
const int kSeeds = std::getenv("KORRIN_DRAGONBONES_SEEDS") ? std::atoi(std::getenv("KORRIN_DRAGONBONES_SEEDS")) : 300;

std::string generatedDir() { return std::string(KORRIN_BINARY_DIR) + "/fixtures/dragonbones-state-sequences"; }

// Seed name -> why it differs.
std::map<std::string, std::string> expectedDivergences() {
    std::map<std::string, std::string> out;
    std::istringstream lines(readFile(fixtureDir() + "/dragonbones_state_expectations.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto space = line.find(' ');
        // "s0012 poses WHY" gives the key "s0012" and the value "poses WHY". A line without a
        // space is all key, since substr up to npos takes the whole line, and its reason is empty.
        out[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return out;
}

class GeneratedStateTest : public ::testing::Test {
protected:
    // The peer works on the sequences the generator has just written, so it runs second, and each
    // step's exit status is checked before going on.
    static void SetUpTestSuite() {
        int status = 0;
        run("rm -rf " + generatedDir() + " && python3 " + std::string(KORRIN_SOURCE_DIR) +
                "/tools/fixtures/dragonbones_state_sequences.py " + generatedDir() + " --seeds " + std::to_string(kSeeds),
            &status);
        ASSERT_EQ(status, 0) << "the generator failed";
        run("node " + peerDir() + "/state.js --dir " + generatedDir(), &status);
        ASSERT_EQ(status, 0) << "the peer failed on a generated sequence";
    }
};

TEST_F(GeneratedStateTest, every_seeds_steps_match_the_official_runtime) {
    const auto expected = expectedDivergences();
    int failures = 0, agreeing = 0;
    for (int seed = 0; seed < kSeeds && failures < 5; ++seed) {
        char name[16];
        std::snprintf(name, sizeof name, "s%04d", seed);
        rapidjson::Document peer;
        peer.Parse(readFile(generatedDir() + "/" + name + ".peer-state.json").c_str());
        ASSERT_FALSE(peer.HasParseError()) << name;
        std::string error;
        rapidjson::Document ours = runSequence(generatedDir() + "/" + name + ".seq.json", &error);
        // A sequence that could not be run has no steps worth comparing, and ends the whole test
        // rather than this seed.
        ASSERT_EQ(error, "") << name;
        comparedSteps(ours, peer);
        const auto listed = expected.find(name);
        // rfind from position 0 can match only at the very start, so a reason that mentions poses
        // further on does not count.
        const bool posesOnly = listed != expected.end() && listed->second.rfind("poses", 0) == 0;
        if (listed != expected.end()) {
            // A listed seed must still differ, which keeps the list from going stale. This has to
            // come before the poses are removed below, or a seed that differs in its poses alone
            // would seem to agree.
            EXPECT_NE(stepDifference(ours, peer), "") << name << " agrees now: its line in dragonbones_state_expectations.txt is to go";
            // Seeds listed without "poses" stop here, counted neither as agreeing nor as failures.
            if (!posesOnly) continue;
            // Both sides lose their poses, so the comparison below sees only what is left of each
            // step. The file written on a failure then lacks them too.
            for (rapidjson::Value* steps : {&ours, &peer}) {
                for (auto& step : steps->GetArray()) step.RemoveMember("poses");
            }
        }
        const std::string difference = stepDifference(ours, peer);
        EXPECT_EQ(difference, "") << name << (posesOnly ? " (events and states)" : "") << " (ours are in " << name
                                  << ".ours-state.json)";
        if (difference.empty()) {
            ++agreeing;
            continue;
        }
        // Our steps are written beside the peer's, so that the two can be compared by hand.
        ++failures;
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        ours.Accept(writer);
        std::ofstream(generatedDir() + "/" + name + ".ours-state.json") << text.GetString();
    }
    // With 300 seeds, three of them listed without "poses" and all others matching, this prints
    // 297 of 300.
    std::printf("%d of %d seeds agree (%zu listed: those with \"poses\" counted on events and states)\n", agreeing, kSeeds,
                expected.size());
}

}  // namespace
