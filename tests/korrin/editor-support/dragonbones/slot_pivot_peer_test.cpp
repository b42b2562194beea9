// The pivots of images on rotated, scaled and trimmed regions: the runtime's
// pivot (measured from the image's top edge, y down, at the texture's scale)
// equals the JavaScript peer's (peer/pose.js run as a black box), and the
// engine's slot flips it for its quad, which stands on its bottom edge, by
// the region's height at the texture's scale or by its width for a region
// stored rotated. Posed y up, the peer flips nothing: its display engines do
// that, so it has no flipped pivot to compare with (the kit's expectations
// file records this); the flip is checked against the rule, and on screen by
// DragonBonesScreenTest.
#include <gtest/gtest.h>

#include <string>

#include <rapidjson/document.h>

#include "base/AutoreleasePool.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBonesTestKit.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"
#include "korrin/editor-support/dragonbones/KRSlot.h"

namespace {

using namespace dragonBones;

std::string fixture(const std::string& name) {
    return std::string(KORRIN_TEST_DIR) + "/korrin/editor-support/dragonbones/fixtures/" + name;
}

rapidjson::Document peerPose(const std::string& atlas, bool yUp) {
    int status = 0;
    const std::string text = dbtest::run("node " + dbtest::peerDir() + "/pose.js " + fixture("pivot_ske.json") + " " +
                                             fixture(atlas) + " main 1" + (yUp ? " up" : ""),
                                         &status);
    EXPECT_EQ(status, 0) << "the peer failed on " << atlas;
    rapidjson::Document pose;
    pose.Parse(text.c_str());
    EXPECT_FALSE(pose.HasParseError()) << text;
    return pose;
}

TEST(DragonBonesPivotPeer, the_slot_flips_the_runtimes_pivot_by_the_regions_edge_at_the_textures_scale) {
    struct Case {
        const char* atlas;
        float textureScale;  // 1 / the atlas file's "scale"
    };
    const Case cases[] = {{"pivot_tex.json", 1.0f}, {"pivot_half_tex.json", 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atlas);
        const rapidjson::Document down = peerPose(c.atlas, false);
        const rapidjson::Document up = peerPose(c.atlas, true);
        rapidjson::Document atlas;
        atlas.Parse(dbtest::readFile(fixture(c.atlas)).c_str());
        ASSERT_TRUE(atlas.IsObject());

        auto* page = new korrin::middleware::Texture2D();
        page->setPixelsWide(64);
        page->setPixelsHigh(64);
        KRFactory* factory = KRFactory::getFactory();
        ASSERT_NE(factory->parseDragonBonesData(dbtest::readFile(fixture("pivot_ske.json")).c_str()), nullptr);
        ASSERT_NE(factory->parseTextureAtlasData(dbtest::readFile(fixture(c.atlas)).c_str(), page, "pivot"), nullptr);
        Armature* armature = factory->buildArmature("main", "pivot");
        ASSERT_NE(armature, nullptr);
        armature->advanceTime(0.0f);

        for (const auto& region : atlas["SubTexture"].GetArray()) {
            const std::string name = region["name"].GetString();
            SCOPED_TRACE(name);
            const rapidjson::Value& peerDown = down["slots"][name.c_str()]["pivot"];
            const rapidjson::Value& peerUp = up["slots"][name.c_str()]["pivot"];
            EXPECT_EQ(peerUp[0].GetDouble(), peerDown[0].GetDouble()) << "the peer posed y up keeps its pivot";
            EXPECT_EQ(peerUp[1].GetDouble(), peerDown[1].GetDouble()) << "the peer posed y up keeps its pivot";

            const auto* slot = static_cast<const KRSlot*>(armature->getSlot(name));
            ASSERT_NE(slot, nullptr);
            EXPECT_NEAR(slot->_pivotX, peerDown[0].GetDouble(), 1e-4) << "the runtime's pivot is the peer's";
            EXPECT_NEAR(slot->_pivotY, peerDown[1].GetDouble(), 1e-4) << "the runtime's pivot is the peer's";

            const bool rotated = region.HasMember("rotated") && region["rotated"].GetBool();
            const double edge = rotated ? region["width"].GetDouble() : region["height"].GetDouble();
            const double flipped = edge * c.textureScale - peerDown[1].GetDouble();
            // The local matrix puts the quad's origin at t - (px a - py c, px b - py d).
            const Matrix& g = slot->globalTransformMatrix;
            const double slotFlipped = (slot->localMatrix.ty - g.ty + slot->_pivotX * g.b) / g.d;
            EXPECT_NEAR(slotFlipped, flipped, 1e-4) << (rotated ? "by the width" : "by the height") << " at scale "
                                                   << c.textureScale;
            EXPECT_NEAR(slot->localMatrix.tx, g.tx - (slot->_pivotX * g.a - flipped * g.c), 1e-4);
        }
        armature->dispose();
        factory->clear(true);
        factory->update(0.0f);
        factory->stopSchedule();
        KRFactory::destroyFactory();
        korrin::PoolManager::getInstance()->getCurrentPool()->clear();
        page->release();
    }
}

}  // namespace
