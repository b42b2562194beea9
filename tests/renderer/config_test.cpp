// The render stage registry: bits in registration order, masks of names, and
// the 32-bit limit.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "renderer/Config.h"

namespace {

using korrin::renderer::Config;

// The stage table is process-wide and never forgets a stage, so each case runs its checks in a
// fresh run of this program (a "threadsafe" death test) and starts from an empty table, whatever
// ran before it in this process. The fresh run prints nothing of its own: its failures are sent
// to standard error, which the death test shows.
template <typename Checks>
void withEmptyStageTable(Checks checks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::testing::TestPartResultArray failures;
            {
                ::testing::ScopedFakeTestPartResultReporter reporter(&failures);
                checks();
            }
            for (int i = 0; i < failures.size(); ++i) std::cerr << failures.GetTestPartResult(i) << "\n";
            std::exit(failures.size() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Config, stages_get_bits_in_registration_order_and_keep_them) {
    withEmptyStageTable([] {
        for (const char* name : {"a", "b", "a", "c"}) Config::addStage(name);
        struct Case { const char* name; int32_t id; };
        const Case cases[] = {{"a", 1}, {"b", 2}, {"c", 4}, {"x", -1}};
        for (const Case& c : cases) EXPECT_EQ(Config::getStageID(c.name), c.id) << c.name;
        EXPECT_EQ(Config::getStageIDs({"b", "x", "c"}), 6u);
        EXPECT_EQ(Config::getStageIDs({}), 0u);
        EXPECT_EQ(Config::getStageIDs({"x", "y"}), 0u);
    });
}

TEST(Config, a_33rd_stage_is_refused) {
    withEmptyStageTable([] {
        for (int i = 0; i < 32; ++i) Config::addStage("stage" + std::to_string(i));
        EXPECT_EQ(Config::getStageID("stage31"), int32_t(0x80000000u));
        ::testing::internal::CaptureStdout();
        Config::addStage("one too many");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "W/renderer (30): Can not add stage one too many: all 32 stage bits are taken\n");
        EXPECT_EQ(Config::getStageID("one too many"), -1);
        Config::addStage("stage3");
        EXPECT_EQ(Config::getStageID("stage3"), 8) << "a known name keeps its bit even when full";
    });
}

}  // namespace
