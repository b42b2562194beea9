// The render stage registry: bits in registration order, masks of names, and
// the 32-bit limit.
#include <gtest/gtest.h>

#include "renderer/Config.h"

namespace {

using korrin::renderer::Config;

TEST(Config, stages_get_bits_in_registration_order_and_keep_them) {
    for (const char* name : {"a", "b", "a", "c"}) Config::addStage(name);
    struct Case { const char* name; int32_t id; };
    const Case cases[] = {{"a", 1}, {"b", 2}, {"c", 4}, {"x", -1}};
    for (const Case& c : cases) EXPECT_EQ(Config::getStageID(c.name), c.id) << c.name;
    EXPECT_EQ(Config::getStageIDs({"b", "x", "c"}), 6u);
    EXPECT_EQ(Config::getStageIDs({}), 0u);
    EXPECT_EQ(Config::getStageIDs({"x", "y"}), 0u);
}

TEST(Config, a_33rd_stage_is_refused) {
    for (int i = 0; i < 32; ++i) Config::addStage("stage" + std::to_string(i));
    EXPECT_EQ(Config::getStageID("stage31"), int32_t(0x80000000u));
    ::testing::internal::CaptureStdout();
    Config::addStage("one too many");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "W/renderer (30): Can not add stage one too many: all 32 stage bits are taken\n");
    EXPECT_EQ(Config::getStageID("one too many"), -1);
    Config::addStage("stage3");
    EXPECT_EQ(Config::getStageID("stage3"), 8) << "a known name keeps its bit even when full";
}

}  // namespace
