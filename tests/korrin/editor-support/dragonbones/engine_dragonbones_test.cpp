// The engine's DragonBones classes without a GL context: the slot's mesh in
// vertex format 5 (region quads, meshes, colour, world matrices through child
// armatures), the atlas records' sprite frames, the factory's file reading
// and maps, the clock's render order and the display's event rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <rapidjson/document.h>

#include "base/FileUtils.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"
#include "korrin/editor-support/dragonbones/KRSlot.h"
#include "korrin/editor-support/dragonbones/KRTextureAtlasData.h"
#include "tests/korrin/editor-support/dragonbones-runtime/DragonBonesTestKit.h"

namespace {

using namespace dragonBones;
using korrin::middleware::Texture2D;

const std::string kFixtures = std::string(KORRIN_TEST_DIR) + "/korrin/editor-support/dragonbones-runtime/fixtures";

// A path that cannot be opened gives an empty string, not an error: the stream iterator then
// equals the end iterator at once. The parser that gets the text is where such a failure shows.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A page with a size and an index but no pixels, which is enough for texture coordinates and
// lookups by index. The caller owns the reference that new gives, so each test that makes a page
// ends by releasing it.
Texture2D* page(int width, int height, int index = 0) {
    auto* texture = new Texture2D();
    texture->setPixelsWide(width);
    texture->setPixelsHigh(height);
    texture->setRealTextureIndex(index);
    return texture;
}

// The factory is one global object that getFactory creates on first use. Tests share nothing
// because each one's factory is destroyed after it, so names such as "q" or "chain" can be used
// again.
class EngineDragonBonesTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Asking isInit first keeps getFactory from creating a factory just to tear it down, as
        // after the clock test, which uses none, or the destruction test, which has already
        // destroyed its own. The update by zero seconds comes after clear so that what was
        // disposed goes back to the pools while the factory still exists.
        if (KRFactory::isInit()) {
            KRFactory::getFactory()->clear(true);
            KRFactory::getFactory()->update(0.0f);
            KRFactory::getFactory()->stopSchedule();
            KRFactory::destroyFactory();
        }
    }
    // Data and atlas of a fixture in the factory, the page texture set.
    Armature* build(const std::string& fixture, const std::string& armature, Texture2D* texture) {
        KRFactory* factory = KRFactory::getFactory();
        // Parsed without a name, the data is stored under its own name. That name is then the key
        // for the atlas and for buildArmature, so the three calls must agree on it. The check is
        // an EXPECT because gtest's ASSERT macros return void and do not compile in a function
        // that returns a value.
        DragonBonesData* data = factory->parseDragonBonesData(readText(kFixtures + "/" + fixture + "_ske.json").c_str());
        EXPECT_NE(data, nullptr);
        factory->parseTextureAtlasData(readText(kFixtures + "/" + fixture + "_tex.json").c_str(), texture, data->name);
        return factory->buildArmature(armature, data->name);
    }
};

TEST_F(EngineDragonBonesTest, region_quad_has_the_texture_coordinates_of_its_region) {
    const char* atlas = R"({"name":"q","width":256,"height":128,"SubTexture":[{"name":"img","x":10,"y":20,"width":100,"height":50}]})";
    const char* ske = R"({"name":"q","version":"5.5","armature":[{"name":"a","bone":[{"name":"root"}],)"
                      R"("slot":[{"name":"s","parent":"root","color":{"aM":50}}],"skin":[{"slot":[{"name":"s","display":[{"name":"img"}]}]}]}]})";
    Texture2D* texture = page(256, 128);
    KRFactory* factory = KRFactory::getFactory();
    ASSERT_NE(factory->parseDragonBonesData(ske), nullptr);
    ASSERT_NE(factory->parseTextureAtlasData(atlas, texture, "q"), nullptr);
    Armature* armature = factory->buildArmature("a", "q");
    ASSERT_NE(armature, nullptr);
    auto* slot = static_cast<KRSlot*>(armature->getSlot("s"));
    ASSERT_EQ(slot->vertexCount, 4u);
    // Each row is x, y, u, v. The region starts at (10, 20) and is 100 by 50, so u runs from
    // 10/256 to 110/256 and v from 20/128 to 70/128. The vertices at y = 0 carry the larger v:
    // page rows count downwards while the quad's y points up.
    const float expected[4][4] = {{0, 0, 10.0f / 256, 70.0f / 128}, {100, 0, 110.0f / 256, 70.0f / 128},
                                  {0, 50, 10.0f / 256, 20.0f / 128}, {100, 50, 110.0f / 256, 20.0f / 128}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(slot->vertices[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(slot->vertices[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(slot->vertices[i].u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(slot->vertices[i].v, expected[i][3]) << i;
    }
    EXPECT_EQ(slot->indexCount, 6u);
    // Two triangles that share the edge between vertices 1 and 2, the quad's diagonal.
    EXPECT_EQ(std::vector<uint16_t>(slot->indices.begin(), slot->indices.begin() + 6), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(slot->color.a, 127) << "alpha multiplier 0.5 truncates to 127";
    EXPECT_EQ(slot->getTexture(), texture);
    // The pivot (the centre) puts the image centred on its bone, upright in the scene whose y
    // axis points up: its top edge (v = 20/128) at y = 25.
    slot->updateWorldMatrix();
    // The pivot is half of 100 by 50, so each vertex moves by (-50, -25): (0, 0) lands on (-50,
    // -25) and (100, 50) on (50, 25).
    const float placed[4][2] = {{-50, -25}, {50, -25}, {-50, 25}, {50, 25}};
    for (int i = 0; i < 4; ++i) {
        // The matrix is stored column by column: m[0] and m[1] are the x axis, m[4] and m[5] the y
        // axis, m[12] and m[13] the translation. The other elements do not matter to a flat point.
        const korrin::Mat4& m = slot->worldMatrix;
        const float x = slot->vertices[i].x, y = slot->vertices[i].y;
        EXPECT_FLOAT_EQ(m.m[0] * x + m.m[4] * y + m.m[12], placed[i][0]) << i;
        EXPECT_FLOAT_EQ(m.m[1] * x + m.m[5] * y + m.m[13], placed[i][1]) << i;
    }
    texture->release();
}

TEST_F(EngineDragonBonesTest, slot_colour_bytes_keep_the_low_eight_bits_of_any_multiplier) {
    const struct Row {
        const char* redPercent;
        uint8_t red;
    } rows[] = {{"50", 127}, {"200", 254}, {"-100", 1}, {"-0", 0}, {"1e12", 0}, {"1e30", 0}, {"-1e30", 0}};
    const char* atlas = R"({"name":"c","width":8,"height":8,"SubTexture":[{"name":"img","x":0,"y":0,"width":8,"height":8}]})";
    Texture2D* texture = page(8, 8);
    KRFactory* factory = KRFactory::getFactory();
    int index = 0;
    for (const Row& row : rows) {
        // A name of its own for each row keeps the factory from answering with an earlier row's
        // data. The atlas text is the same each time and is stored under the row's name, not under
        // the name inside it.
        const std::string name = "c" + std::to_string(index++);
        const std::string ske = R"({"name":")" + name + R"(","version":"5.5","armature":[{"name":"a","bone":[{"name":"root"}],)"
                                R"("slot":[{"name":"s","parent":"root","color":{"rM":)" + row.redPercent +
                                R"(}}],"skin":[{"slot":[{"name":"s","display":[{"name":"img"}]}]}]}]})";
        ASSERT_NE(factory->parseDragonBonesData(ske.c_str()), nullptr) << row.redPercent;
        ASSERT_NE(factory->parseTextureAtlasData(atlas, texture, name), nullptr);
        Armature* armature = factory->buildArmature("a", name);
        ASSERT_NE(armature, nullptr) << row.redPercent;
        EXPECT_EQ(static_cast<KRSlot*>(armature->getSlot("s"))->color.r, row.red) << row.redPercent;
        armature->dispose();
    }
    texture->release();
}

TEST_F(EngineDragonBonesTest, hidden_display_keeps_the_previous_vertices) {
    Texture2D* texture = page(128, 128);
    Armature* armature = build("chain", "chain", texture);
    ASSERT_NE(armature, nullptr);
    auto* slot = static_cast<KRSlot*>(armature->getSlot("s2"));
    ASSERT_EQ(slot->vertexCount, 4u);
    const float width = slot->vertices[1].x;
    // An index of -1 hides the slot without emptying it. Code that draws or compares slots must
    // therefore ask for visibility or the display index; a vertexCount above zero does not mean
    // that something is shown.
    slot->setDisplayIndex(-1);
    EXPECT_FALSE(slot->getVisible());
    EXPECT_EQ(slot->vertexCount, 4u);
    EXPECT_FLOAT_EQ(slot->vertices[1].x, width);
    texture->release();
}

TEST_F(EngineDragonBonesTest, meshes_take_vertices_from_the_packed_arrays) {
    Texture2D* texture = page(64, 64);
    Armature* armature = build("mesh", "main", texture);
    ASSERT_NE(armature, nullptr);
    auto* plain = static_cast<KRSlot*>(armature->getSlot("plain"));
    ASSERT_EQ(plain->vertexCount, 4u);
    EXPECT_EQ(plain->indexCount, 6u);
    EXPECT_FLOAT_EQ(plain->vertices[1].x, 20.0f);
    EXPECT_FLOAT_EQ(plain->vertices[1].y, 10.0f) << "y flipped";
    EXPECT_FLOAT_EQ(plain->vertices[1].u, 40.0f / 64.0f) << "u over the 40-pixel region of a 64-pixel page";
    auto* skinned = static_cast<KRSlot*>(armature->getSlot("skinned"));
    ASSERT_EQ(skinned->vertexCount, 6u);
    // The bones' influence is already in a weighted mesh's vertices, which are in armature space.
    // The slot's matrix may then only turn the y axis; a translation or a bone's transform here
    // would be applied twice.
    EXPECT_FLOAT_EQ(skinned->localMatrix.d, -1.0f) << "weighted meshes draw with the flipped identity";
    EXPECT_FLOAT_EQ(skinned->localMatrix.tx, 0.0f);
    texture->release();
}

// A 2D matrix (a, b, c, d, tx, ty) as the runtime writes them.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static Affine of(const rapidjson::Value& m) {
        return {m[0].GetDouble(), m[1].GetDouble(), m[2].GetDouble(), m[3].GetDouble(), m[4].GetDouble(), m[5].GetDouble()};
    }
    // A point is a column vector: a and b say where the x axis goes, c and d where the y axis
    // goes. The same layout is used for the slot matrices in the peer's output.
    std::pair<double, double> apply(double x, double y) const { return {a * x + c * y + tx, b * x + d * y + ty}; }
    // The result applies inner first and this matrix second, although the name may read the other
    // way round. With inner = (1, 0, 0, -1, 0, 0) it gives (a, b, -c, -d, tx, ty): the y axis is
    // turned before anything else happens.
    Affine then(const Affine& inner) const {  // this x inner
        return {a * inner.a + c * inner.b, b * inner.a + d * inner.b, a * inner.c + c * inner.d, b * inner.c + d * inner.d,
                a * inner.tx + c * inner.ty + tx, b * inner.tx + d * inner.ty + ty};
    }
};

// Every vertex our slots draw against where the official runtime, posed with the y axis up as the
// scene's, puts it. A mesh vertex is the peer's, in armature space. A region is the packed image
// with its top-left corner at (-pivot x, -pivot y) in its slot's space, the data's y pointing
// down, mapped by the peer's slot matrix. A child armature's space is the space of its holding
// slot's display, y down again: the holder's matrix after a turn of the child's y axis.
void expectDrawnWherePeerPoses(Armature* armature, const rapidjson::Value& peer, const Affine& toRoot,
                               const std::string& path, int* checked) {
    // The ASSERTs in this loop leave only the current call. When one fails inside a child
    // armature, the parent's loop goes on with its next slot, and the failure is still recorded.
    // The path built up in where tells which nested slot it was.
    for (Slot* runtimeSlot : armature->getSlots()) {
        auto* slot = static_cast<KRSlot*>(runtimeSlot);
        const std::string where = path + slot->getName();
        ASSERT_TRUE(peer["slots"].HasMember(slot->getName().c_str())) << where;
        const rapidjson::Value& entry = peer["slots"][slot->getName().c_str()];
        if (Armature* child = slot->getChildArmature()) {
            ASSERT_TRUE(entry.HasMember("child")) << where;
            // Turns the child's y axis. The product below works from right to left: a child point
            // (3, 4) becomes (3, -4), then goes through the holder's matrix, then through toRoot.
            // Turning at any other place in the chain would also mirror the holder's own
            // translation or rotation.
            const Affine turn{1, 0, 0, -1, 0, 0};
            expectDrawnWherePeerPoses(child, entry["child"], toRoot.then(Affine::of(entry["matrix"])).then(turn), where + "/",
                                      checked);
            continue;
        }
        // A hidden slot keeps its old vertices, so it has to be skipped by its display index.
        // Without a texture there is no page size to divide by below. Skipped slots add nothing to
        // the count, which is how a caller can notice them.
        if (slot->getDisplayIndex() < 0 || !slot->getTexture()) continue;
        // The world matrix is worked out on demand, so it must be refreshed before it is read.
        slot->updateWorldMatrix();
        const korrin::Mat4& m = slot->worldMatrix;
        const Rectangle& region = slot->_textureData->region;
        const float left = region.x / slot->getTexture()->getPixelsWide();
        const float top = region.y / slot->getTexture()->getPixelsHigh();
        const double px = entry["pivot"][0].GetDouble(), py = entry["pivot"][1].GetDouble();
        for (unsigned i = 0; i < slot->vertexCount; ++i) {
            const KRSlot::Vertex& v = slot->vertices[i];
            std::pair<double, double> expected;
            // Only meshes have "vertices" in the peer's output: a flat list of x, y pairs, so
            // vertex i is at 2i and 2i + 1. They need toRoot alone, while a region's corner goes
            // through its slot's matrix as well.
            if (entry.HasMember("vertices")) {
                expected = toRoot.apply(entry["vertices"][i * 2].GetDouble(), entry["vertices"][i * 2 + 1].GetDouble());
            } else {
                // The corner is recognised by its texture coordinates, so the order of the quad's
                // vertices does not matter. The comparison is exact and relies on left and top
                // being the same float divisions as the slot's. For a region 100 wide with its
                // pivot at 50, the vertex with u == left belongs at x = -50 and the other at 50.
                const double x = v.u == left ? -px : region.width - px;
                const double y = v.v == top ? -py : region.height - py;
                expected = toRoot.then(Affine::of(entry["matrix"])).apply(x, y);
            }
            EXPECT_NEAR(m.m[0] * v.x + m.m[4] * v.y + m.m[12], expected.first, 1e-3) << where << " vertex " << i;
            EXPECT_NEAR(m.m[1] * v.x + m.m[5] * v.y + m.m[13], expected.second, 1e-3) << where << " vertex " << i;
            ++*checked;
        }
    }
}

TEST_F(EngineDragonBonesTest, drawn_vertices_are_where_the_official_runtime_poses_them_with_y_up) {
    // chain: bones with inheritance off and reflections, a trimmed region whose pivot is its
    // bottom-left corner; nested: child armatures two deep, a pivot off the centre, a mesh in the
    // innermost; mesh: plain, weighted and linked meshes; surface: images and meshes on a surface
    // bone and on a surface inside it.
    const struct {
        const char* fixture;
        const char* armature;
        int page;
        int vertices;
    } cases[] = {{"chain", "chain", 128, 8}, {"nested", "main", 64, 11}, {"mesh", "main", 64, 14}, {"surface", "main", 32, 26}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        Texture2D* texture = page(c.page, c.page);
        Armature* armature = build(c.fixture, c.armature, texture);
        ASSERT_NE(armature, nullptr);
        // The peer prints the pose as JSON. If the command fails, the text does not parse to an
        // object, and the ASSERT below shows what was printed instead.
        const std::string text = dbtest::run("node " + dbtest::peerDir() + "/pose.js " + kFixtures + "/" + c.fixture + "_ske.json " +
                                             kFixtures + "/" + c.fixture + "_tex.json " + c.armature + " 1 up");
        rapidjson::Document peer;
        peer.Parse(text.c_str());
        ASSERT_TRUE(peer.IsObject()) << text;
        int checked = 0;
        expectDrawnWherePeerPoses(armature, peer, Affine(), "", &checked);
        EXPECT_EQ(checked, c.vertices);
        static_cast<KRArmatureDisplay*>(armature->getDisplay())->dispose();
        texture->release();
    }
}

TEST_F(EngineDragonBonesTest, drawn_vertices_of_deformed_meshes_follow_the_official_runtime_as_they_play) {
    // anim_kinds "a" keys the offsets of a plain mesh while its bone moves; cache "move" those of a
    // plain mesh and of a weighted one, beside the child armature "kid", which plays its own
    // "move". Advanced by hand, an armature leaves its child armature's time where it is; in a
    // clock, the clock steps the child after it, on the parent animation's time scale.
    const struct {
        const char* fixture;
        const char* animation;
        bool inClock;
        float timeScale;
    } cases[] = {{"anim_kinds", "a", false, 1.0f}, {"cache", "move", false, 1.0f}, {"cache", "move", true, 1.0f},
                 {"cache", "move", true, 2.0f}};
    // Twelve steps of 0.0371 s cover 0.4452 s: about 10.7 frames at 24 a second, or 21.4 at time
    // scale 2.
    constexpr int kSteps = 12;
    // Off the frames (24 a second), where float and double steps could fall either side.
    constexpr float kStep = 0.0371f;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + (c.inClock ? " in a clock" : " by hand") + " at time scale " +
                     std::to_string(c.timeScale));
        Texture2D* texture = page(64, 64);
        Armature* armature = build(c.fixture, "main", texture);
        ASSERT_NE(armature, nullptr);
        // to_string writes the step as 0.037100, which the peer reads as a double while our side
        // adds up a float. The two times drift apart by tiny amounts, which the helper's tolerance
        // of 1e-3 takes up. "--clock" must be given exactly when our armature is in a clock, since
        // that decides whether the child armature moves.
        const std::string text = dbtest::run("node " + dbtest::peerDir() + "/animate.js " + kFixtures + "/" + c.fixture + "_ske.json " +
                                             kFixtures + "/" + c.fixture + "_tex.json main " + c.animation + " --play " +
                                             std::to_string(kStep) + " " + std::to_string(kSteps) + " --up" +
                                             (c.inClock ? " --clock" : "") + " --time-scale " + std::to_string(c.timeScale));
        rapidjson::Document peer;
        peer.Parse(text.c_str());
        ASSERT_TRUE(peer.IsObject()) << text;
        const rapidjson::Value& steps = peer["animations"][c.animation];
        // Checked before the loop because the loop indexes the peer's list by our own step number.
        ASSERT_EQ(steps.Size(), static_cast<unsigned>(kSteps));
        WorldClock clock;
        if (c.inClock) clock.add(armature);
        armature->getAnimation()->timeScale = c.timeScale;
        ASSERT_TRUE(armature->getAnimation()->play(c.animation));
        for (int step = 0; step < kSteps; ++step) {
            SCOPED_TRACE("step " + std::to_string(step + 1));
            // Either the clock or the direct call moves the armature, not both, or each step would
            // count twice.
            if (c.inClock) clock.advanceTime(kStep);
            else armature->advanceTime(kStep);
            // Counted afresh for each step, so every single pose has to compare at least one
            // vertex.
            int checked = 0;
            expectDrawnWherePeerPoses(armature, steps[step]["pose"], Affine(), "", &checked);
            EXPECT_GT(checked, 0);
        }
        // Takes the armature out of the local clock before it is disposed; by hand the clock is
        // empty and this does nothing.
        clock.clear();
        static_cast<KRArmatureDisplay*>(armature->getDisplay())->dispose();
        texture->release();
    }
}

TEST_F(EngineDragonBonesTest, child_armature_slots_follow_their_holding_slot) {
    Texture2D* texture = page(64, 64);
    Armature* armature = build("nested", "main", texture);
    ASSERT_NE(armature, nullptr);
    auto* holder = static_cast<KRSlot*>(armature->getSlot("inner"));
    Armature* child = holder->getChildArmature();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->getParent(), holder);
    auto* hand = static_cast<KRSlot*>(child->getSlot("hand"));
    hand->updateWorldMatrix();
    const float before = hand->worldMatrix.m[12];
    // Writing localMatrix directly tells nobody, so the dirty flag is set by hand. Only the holder
    // is marked: the update of the child's slot has to look up through its parents and notice the
    // change there by itself.
    holder->localMatrix.tx += 10.0f;
    holder->worldMatrixDirty = true;
    hand->updateWorldMatrix();
    EXPECT_FLOAT_EQ(hand->worldMatrix.m[12], before + 10.0f) << "the holder's change reaches the child's slot at once";
    EXPECT_EQ(static_cast<KRArmatureDisplay*>(child->getDisplay())->getRootDisplay(), armature->getDisplay());
    texture->release();
}

TEST_F(EngineDragonBonesTest, atlas_render_texture_cuts_and_drops_sprite_frames) {
    KRTextureAtlasData* atlas = BaseObject::borrowObject<KRTextureAtlasData>();
    KRTextureData* region = static_cast<KRTextureData*>(atlas->createTexture());
    region->name = "r";
    region->rotated = true;
    // Of the region's 30 by 10, the frame gets the height, 10, as its width, because the image
    // lies rotated on the page.
    region->region = {1, 2, 30, 10};
    atlas->addTexture(region);
    Texture2D* first = page(64, 64);
    Texture2D* second = page(64, 64);
    atlas->setRenderTexture(first);
    ASSERT_NE(region->spriteFrame, nullptr);
    EXPECT_FLOAT_EQ(region->spriteFrame->getRect().size.width, 10.0f) << "a rotated region's frame is swapped";
    EXPECT_TRUE(region->spriteFrame->isRotated());
    // Kept to compare identity, and read only while the region still holds the frame. After the
    // null texture below it must not be used.
    korrin::middleware::SpriteFrame* frame = region->spriteFrame;
    atlas->setRenderTexture(first);
    EXPECT_EQ(region->spriteFrame, frame) << "the same texture changes nothing";
    // Frames are cut only for regions that have none. A second texture therefore leaves this
    // region drawing from the first one; it is the null texture that drops the frames.
    atlas->setRenderTexture(second);
    EXPECT_EQ(region->spriteFrame, frame) << "a region with a frame keeps it";
    EXPECT_EQ(frame->getTexture(), first);
    atlas->setRenderTexture(nullptr);
    EXPECT_EQ(region->spriteFrame, nullptr);
    atlas->returnToPool();
    first->release();
    second->release();
}

TEST_F(EngineDragonBonesTest, factory_reads_files_once_per_name_and_by_kind) {
    const std::string dir = std::string(KORRIN_BINARY_DIR) + "/fixtures/dragonbones.json.folder";
    std::system(("mkdir -p " + dir).c_str());
    const std::string binaryDir = std::string(KORRIN_BINARY_DIR) + "/fixtures/dragonbones-binary";
    std::system(("mkdir -p " + binaryDir).c_str());
    const std::string binary = binaryDir + "/mesh_ske.dbbin";
    // The binary form is made from the same JSON fixture, so both files describe the same
    // armatures and only the way of reading them differs.
    std::system(("python3 " + std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/dragonbones_fixtures.py --dbbin " +
                 kFixtures + "/mesh_ske.json " + binary).c_str());
    std::system(("cp " + kFixtures + "/mesh_ske.json " + dir + "/mesh_ske.dbbin").c_str());
    KRFactory* factory = KRFactory::getFactory();
    // ".json" in the folder name: read as JSON text even though the file is named .dbbin.
    DragonBonesData* fromText = factory->loadDragonBonesData(dir + "/mesh_ske.dbbin", "byFolder");
    ASSERT_NE(fromText, nullptr);
    // The path does not exist, so a result can only come from the map of names. The next call
    // gives the same path without a name and gets null.
    EXPECT_EQ(factory->loadDragonBonesData("/nonexistent/x.json", "byFolder"), fromText) << "a known name is not read again";
    EXPECT_EQ(factory->loadDragonBonesData("/nonexistent/x.json"), nullptr);
    DragonBonesData* fromBinary = factory->loadDragonBonesData(binary, "binary");
    ASSERT_NE(fromBinary, nullptr) << "read as bytes";
    EXPECT_EQ(fromBinary->binary != nullptr, true) << "the data keeps its bytes";
    EXPECT_EQ(factory->parseDragonBonesDataByPath(binary, "binary2")->getArmature("main")->bones.size(), 3u);
    // The same function takes JSON text in place of a path.
    DragonBonesData* fromJsonText = factory->parseDragonBonesDataByPath(readText(kFixtures + "/chain_ske.json"), "asText");
    ASSERT_NE(fromJsonText, nullptr);
    EXPECT_EQ(fromJsonText->name, "chain");

    factory->addDragonBonesData(fromText, "uuid-abc");
    factory->addDragonBonesData(fromText, "x-abc-y");
    factory->addDragonBonesData(fromText, "a-b-c");
    // Every name that contains "abc" as one unbroken run is removed. The false keeps the data
    // itself alive, which matters here because "byFolder" and "a-b-c" still refer to the same
    // object.
    factory->removeDragonBonesDataByUUID("abc", false);
    EXPECT_EQ(factory->getDragonBonesData("uuid-abc"), nullptr);
    EXPECT_EQ(factory->getDragonBonesData("x-abc-y"), nullptr);
    EXPECT_NE(factory->getDragonBonesData("a-b-c"), nullptr) << "the characters apart do not match";
}

TEST_F(EngineDragonBonesTest, atlas_folder_prefixes_the_image_path_and_index_lookups) {
    const std::string dir = std::string(KORRIN_BINARY_DIR) + "/fixtures/dragonbones-atlas";
    std::system(("mkdir -p " + dir + " && cp " + kFixtures + "/chain_tex.json " + dir + "/").c_str());
    KRFactory* factory = KRFactory::getFactory();
    TextureAtlasData* atlas = factory->loadTextureAtlasData(dir + "/chain_tex.json", "pages");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->imagePath, dir + "/chain_tex.png");
    Texture2D* texture = page(128, 128, 7);
    // The index belongs to the texture, not to the atlas, so the atlas can be found under 7 only
    // once it has this page. The second atlas is given the same texture and has index 7 too.
    static_cast<KRTextureAtlasData*>(atlas)->setRenderTexture(texture);
    TextureAtlasData* second = factory->parseTextureAtlasData(readText(kFixtures + "/chain_tex.json").c_str(), texture, "pages");
    EXPECT_EQ(factory->getTextureAtlasDataByIndex("pages", 7), atlas) << "the first with that index";
    EXPECT_EQ(factory->getTextureAtlasDataByIndex("pages", 8), nullptr);
    EXPECT_EQ(factory->getTextureAtlasDataByIndex("none", 7), nullptr);
    // One call removes one atlas, the first that matches, so the second moves to the front. The
    // next call takes the last one, and the name goes with it.
    factory->removeTextureAtlasDataByIndex("pages", 7);
    ASSERT_NE(factory->getTextureAtlasData("pages"), nullptr);
    EXPECT_EQ(factory->getTextureAtlasData("pages")->front(), second);
    factory->removeTextureAtlasDataByIndex("pages", 7);
    EXPECT_EQ(factory->getTextureAtlasData("pages"), nullptr) << "the emptied name is gone";
    // Removal by index only took the atlases off the factory's list, so the test returns them to
    // the pool itself. Doing so earlier would leave pooled objects on the list.
    atlas->returnToPool();
    second->returnToPool();
    EXPECT_EQ(factory->loadTextureAtlasData(dir + "/missing_tex.json"), nullptr);
    texture->release();
}

// The least a clock needs: it notes its order when rendered and remembers the clock it was added
// to. The log is borrowed and must outlive the object.
struct Ordered : IAnimatable {
    explicit Ordered(unsigned o, std::vector<unsigned>* log) : order(o), drawn(log) {}
    void advanceTime(float) override {}
    void render() override { drawn->push_back(order); }
    WorldClock* getClock() const override { return clock; }
    void setClock(WorldClock* value) override { clock = value; }
    unsigned getRenderOrder() override { return order; }
    unsigned order;
    std::vector<unsigned>* drawn;
    WorldClock* clock = nullptr;
};

TEST_F(EngineDragonBonesTest, clock_renders_in_list_order_and_sorts_for_the_next_frame) {
    std::vector<unsigned> drawn;
    Ordered a(5, &drawn), b(2, &drawn), c(9, &drawn);
    // Declared after the three objects, so it is destroyed before them and never holds a pointer
    // to one that is gone.
    WorldClock clock;
    clock.add(&a);
    clock.add(&b);
    clock.add(&c);
    // Sorting comes after drawing, so a changed order shows one frame late: 5, 2, 9 now, and 2, 5,
    // 9 in the next call.
    clock.render();
    EXPECT_EQ(drawn, (std::vector<unsigned>{5, 2, 9}));
    drawn.clear();
    clock.render();
    EXPECT_EQ(drawn, (std::vector<unsigned>{2, 5, 9}));
}

TEST_F(EngineDragonBonesTest, display_dispatches_only_listened_types_and_orders_zero_without_a_node) {
    KRArmatureDisplay* display = KRArmatureDisplay::create();
    // This reference keeps the display alive for the test and is given back by the release at the
    // end.
    display->retain();
    int calls = 0;
    display->setDBEventCallback([&](EventObject*) { ++calls; });
    // Setting a callback is not enough: its type must be listened to as well. The event may be
    // null here because the callback only counts.
    display->dispatchDBEvent("complete", nullptr);
    EXPECT_EQ(calls, 0);
    display->addDBEventListener("complete", nullptr);
    EXPECT_TRUE(display->hasDBEventListener("complete"));
    display->dispatchDBEvent("complete", nullptr);
    EXPECT_EQ(calls, 1);
    display->removeDBEventListener("complete", nullptr);
    display->dispatchDBEvent("complete", nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(display->getRenderOrder(), 0u);
    display->release();
}

TEST_F(EngineDragonBonesTest, factory_destruction_releases_the_event_manager_and_pools_stay_sound) {
    KRFactory* factory = KRFactory::getFactory();
    EXPECT_TRUE(KRFactory::isInit());
    EXPECT_NE(factory->getSoundEventManager(), nullptr);
    Texture2D* texture = page(64, 64);
    Armature* armature = build("nested", "main", texture);
    ASSERT_NE(armature, nullptr);
    // The handle does not keep the armature alive; it answers null once the object is back in the
    // pool. A plain pointer could not show that, as pooled memory stays readable.
    ObjectHandle<Armature> handle(armature);
    // Dispose alone does not pool the armature. That happens in the factory's next update, and
    // zero seconds are enough for it.
    static_cast<KRArmatureDisplay*>(armature->getDisplay())->dispose();
    factory->update(0.0f);  // the runtime pools what was disposed
    EXPECT_EQ(handle.get(), nullptr) << "the disposed armature is pooled";
    factory->stopSchedule();
    KRFactory::destroyFactory();
    EXPECT_FALSE(KRFactory::isInit());
    texture->release();
}

// Armature "a" (idle, run; slot "s" shows child "c" with c1) takes the
// animations of "b" (jump, run; its slot "s" shows child "d" with d1).
TEST_F(EngineDragonBonesTest, replace_animation_swaps_or_merges_the_animation_lists_down_into_child_armatures) {
    const char* ske = R"({"name":"r","version":"5.5","armature":[
 {"name":"a","bone":[{"name":"root"}],"slot":[{"name":"s","parent":"root"}],
  "skin":[{"slot":[{"name":"s","display":[{"type":"armature","name":"c"}]}]}],
  "animation":[{"name":"idle","duration":10},{"name":"run","duration":10}]},
 {"name":"b","bone":[{"name":"root"}],"slot":[{"name":"s","parent":"root"}],
  "skin":[{"slot":[{"name":"s","display":[{"type":"armature","name":"d"}]}]}],
  "animation":[{"name":"jump","duration":5},{"name":"run","duration":20}]},
 {"name":"c","bone":[{"name":"root"}],"slot":[{"name":"x","parent":"root"}],"skin":[{"slot":[{"name":"x","display":[{"name":"img"}]}]}],"animation":[{"name":"c1","duration":3}]},
 {"name":"d","bone":[{"name":"root"}],"slot":[{"name":"x","parent":"root"}],"skin":[{"slot":[{"name":"x","display":[{"name":"img"}]}]}],"animation":[{"name":"d1","duration":4}]},
 {"name":"bare","bone":[{"name":"root"}],"animation":[{"name":"x","duration":4}]}]})";
    KRFactory* factory = KRFactory::getFactory();
    DragonBonesData* data = factory->parseDragonBonesData(ske);
    ASSERT_NE(data, nullptr);
    // The same armatures in data named "q" but stored under "other".
    std::string renamed = ske;
    // The quotes are part of the search, so "root" and "run" do not match and only the data's own
    // name changes. Three characters are replaced: the letter and its two quotes.
    renamed.replace(renamed.find("\"r\""), 3, "\"q\"");
    DragonBonesData* stored = factory->parseDragonBonesData(renamed.c_str(), "other");
    ASSERT_NE(stored, nullptr);
    // The animations are held in a map sorted by name, so the lists come out in alphabetical order
    // and the expected ones must be written that way.
    auto names = [](Armature* armature) {
        std::vector<std::string> out;
        for (const auto& entry : armature->getAnimation()->getAnimations()) out.push_back(entry.first);
        return out;
    };
    using Names = std::vector<std::string>;
    // As the official runtime answers: child armature data is found through
    // the factory by the data's own name, so data stored under another name
    // leaves the child's animations as they were.
    struct Case {
        bool replaceAll;
        DragonBonesData* source;
        Names armature, child;
    };
    // From b, "replace all" drops idle and leaves jump and run; merging keeps idle beside them.
    // The child follows the same rule with d1 against c1. In the last row the parent still gets
    // b's list, but d is looked up under "q", where nothing is stored, so the child keeps c1.
    const Case cases[] = {
        {true, data, {"jump", "run"}, {"d1"}},
        {false, data, {"idle", "jump", "run"}, {"c1", "d1"}},
        {true, stored, {"jump", "run"}, {"c1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.replaceAll ? "replace all" : "merge") << " from " << c.source->name);
        // Built anew for each case, since replaceAnimation changes the armature and its child in
        // place.
        Armature* armature = factory->buildArmature("a", "r");
        ASSERT_NE(armature, nullptr);
        Armature* child = armature->getSlot("s")->getChildArmature();
        ASSERT_NE(child, nullptr);
        ArmatureData* b = c.source->getArmature("b");
        EXPECT_TRUE(factory->replaceAnimation(armature, b, c.replaceAll));
        EXPECT_EQ(names(armature), c.armature);
        EXPECT_EQ(names(child), c.child);
        // Compared by pointer: both armatures have a "run", of 10 and of 20 frames, and b's must
        // win even when merging.
        EXPECT_EQ(armature->getAnimation()->getAnimations().at("run"), b->getAnimation("run")) << "a name both have plays the new data";
        EXPECT_FALSE(factory->replaceAnimation(armature, data->getArmature("bare"), c.replaceAll)) << "data without a skin";
        EXPECT_EQ(names(armature), c.armature) << "nothing changed";
        static_cast<KRArmatureDisplay*>(armature->getDisplay())->dispose();
    }
}

}  // namespace
