// The Spine skeleton renderer on a real context, driven by the middleware
// manager's render pass: segments by texture and blend mode, colour bytes
// with and without premultiplied alpha and tint, the slot range, the debug
// records and the bounding box.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "korrin/editor-support/IOTypedArray.h"
#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/SpineDisplayTestSupport.h"
#include "korrin/editor-support/SpineTestSupport.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/spine/SkeletonRenderer.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "renderer/CustomAssembler.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/EffectVariant.h"
#include "renderer/GLStateCache.h"
#include "renderer/InputAssembler.h"
#include "renderer/NodeProxy.h"
#include "renderer/Texture2D.h"
#include "support/CoreModulesEnv.h"

namespace korrin::testing {
namespace {

using middleware::MiddlewareManager;

// Slots s0 ... s4 on three bones; s2 is additive; s4 uses the second page.
const char* const kSkeleton = R"({"bones":[{"name":"root"},{"name":"b1","parent":"root","x":20,"length":10},{"name":"b2","parent":"b1","x":20,"length":5}],
"slots":[{"name":"s0","bone":"root","attachment":"a"},{"name":"s1","bone":"b1","attachment":"b"},
 {"name":"s2","bone":"b1","attachment":"a","blend":"additive"},{"name":"s3","bone":"b2","attachment":"b"},
 {"name":"s4","bone":"b2","attachment":"c"}],
"skins":[{"name":"default","attachments":{"s0":{"a":{"width":16,"height":16}},"s1":{"b":{"width":16,"height":16}},
 "s2":{"a":{"width":16,"height":16}},"s3":{"b":{"width":16,"height":16,"x":3}},
 "s4":{"c":{"type":"mesh","uvs":[0,0,1,0,1,1,0,1],"triangles":[0,1,2,2,3,0],"vertices":[0,0,8,0,8,8,0,8]}}}}]})";

// Runs the renderer on the five-slot skeleton above. A test makes a drawable, sets it up, calls
// frame() and then inspects the assembler's segments or the shared mesh buffer.
class SpineRendererTest : public SpineDisplayTest {
protected:
    const char* skeletonJson() const override { return kSkeleton; }

    struct Drawable {
        spine::SkeletonRenderer* renderer;
        renderer::CustomAssembler* assembler;
    };
    // A renderer on the test's data with an effect template and a node whose
    // assembler it fills.
    Drawable drawable() {
        // The renderer gets the borrowed data first, then the effect template its segments derive
        // their effects from, and last the node. The node's helper writes the assembler through
        // the pointer passed to it.
        auto* skeletonRenderer = kept(new spine::SkeletonRenderer());
        skeletonRenderer->initWithData(data.get(), false);
        skeletonRenderer->setEffect(effectTemplate());
        renderer::CustomAssembler* assembler = nullptr;
        skeletonRenderer->bindNodeProxy(drawNode(&assembler));
        return {skeletonRenderer, assembler};
    }
    // Points at the start of the shared vertex buffer, so it shows the first slot drawn in the
    // latest frame. The flag must match the renderer's tint setting, as each layout has its own
    // buffer.
    static const uint8_t* vertexBytes(bool tint) { return meshBuffer(tint)->getVB().getBuffer(); }
    std::vector<middleware::Texture2D*>& pageTextures = spinePageTextures();
};

TEST_F(SpineRendererTest, texture_and_blend_changes_start_segments) {
    auto [renderer, assembler] = drawable();
    frame();
    // s0, s1 share page one and normal blending; s2 is additive; s3 normal again; s4 is on page two.
    EXPECT_EQ(segmentCounts(assembler), (std::vector<int>{12, 6, 6, 6}));
    const uint32_t pageOne = pageTextures[0]->getNativeTexture()->getHandle();
    const uint32_t pageTwo = pageTextures[1]->getNativeTexture()->getHandle();
    ASSERT_NE(pageOne, pageTwo);
    // The first and third keys are equal: returning to the same texture and blend mode opens a new
    // segment but asks for the same effect.
    const double expectedKeys[] = {spine::segmentKey(0, false, false, false, 0, pageOne), spine::segmentKey(1, false, false, false, 0, pageOne),
                                   spine::segmentKey(0, false, false, false, 0, pageOne), spine::segmentKey(0, false, false, false, 0, pageTwo)};
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_NE(assembler->getEffect(i), nullptr);
        EXPECT_EQ(assembler->getEffect(i)->getHash(), expectedKeys[i]) << i;
    }
    // Starts are offsets into one index buffer. The second segment begins after the 12 indices of
    // s0 and s1, the fourth after 12 + 6 + 6 = 24.
    EXPECT_EQ(assembler->getIA(1)->getStart(), 12);
    EXPECT_EQ(assembler->getIA(3)->getStart(), 24);
    // The same frame again reuses the effect variants.
    renderer::EffectVariant* first = assembler->getEffect(0);
    frame();
    EXPECT_EQ(assembler->getEffect(0), first);
    EXPECT_EQ(segmentCounts(assembler), (std::vector<int>{12, 6, 6, 6}));
}

TEST_F(SpineRendererTest, blend_factors_follow_the_slot_and_premultiplied_alpha) {
    struct Row {
        spine::BlendMode mode;
        bool premultiplied;
        uint32_t source, destination;
    };
    // Premultiplied alpha changes the source factor from GL_SRC_ALPHA to GL_ONE, since the colour
    // is already scaled, and leaves the destination as it is. An unknown mode falls back to normal
    // blending.
    const Row rows[] = {
        {spine::BlendMode_Normal, false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {spine::BlendMode_Normal, true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
        {spine::BlendMode_Additive, false, GL_SRC_ALPHA, GL_ONE},
        {spine::BlendMode_Additive, true, GL_ONE, GL_ONE},
        {spine::BlendMode_Multiply, false, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA},
        {spine::BlendMode_Screen, true, GL_ONE, GL_ONE_MINUS_SRC_COLOR},
        {static_cast<spine::BlendMode>(77), true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
    };
    for (const Row& row : rows) {
        // None of the expected factors is 0, so an output left unwritten fails the comparison.
        uint32_t source = 0, destination = 0;
        spine::blendFactors(row.mode, row.premultiplied, source, destination);
        EXPECT_EQ(source, row.source) << row.mode << " " << row.premultiplied;
        EXPECT_EQ(destination, row.destination) << row.mode << " " << row.premultiplied;
    }
}

// The key is (blend + 256 for tint + 512 for batch + hash x 1024) x 65536 + texture, kept to 32
// bits. Premultiplied alpha then adds 2^32. A double holds integers of this size exactly, so the
// keys can be compared with ==.
TEST_F(SpineRendererTest, segment_keys_wrap_in_32_bits_take_any_template_hash_and_tell_premultiplied_alpha_apart) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Row {
        int blend;
        bool tint, batch, premultiplied;
        double templateHash;
        uint32_t texture;
        double key;
    };
    // For a hash of 5 x 2^32 + 7.9 the fraction and the multiple of 2^32 drop out and leave 7:
    // (256 + 7 x 1024) x 65536 + 2 = 486539266. 1e300 is itself a multiple of 2^32 and adds 0. NaN
    // and the infinities count as 0 too, so those rows give 65536 + 5 = 65541.
    const Row rows[] = {
        // The key wraps in 32 bits before it becomes a double.
        {3, true, true, false, 70000.7, 9, double(uint32_t((3u + 256 + 512 + 70000u * 1024) * 65536u + 9))},
        // The template's hash is truncated and taken modulo 2^32, whatever its size or sign.
        {0, false, false, false, -1.0, 5, double(uint32_t(0xFFFFFFFFu * 1024u * 65536u + 5))},
        {0, true, false, false, 5 * 4294967296.0 + 7.9, 2, double(uint32_t((256u + 7 * 1024u) * 65536u + 2))},
        {1, false, false, false, 1e300, 5, double(65536u + 5)},
        {1, false, false, false, -1e300, 5, double(65536u + 5)},
        {1, false, false, false, nan, 5, double(65536u + 5)},
        {1, false, false, false, inf, 5, double(65536u + 5)},
        {1, false, false, false, -inf, 5, double(65536u + 5)},
        // Premultiplied alpha changes the blend factors: it changes the key, past the 32 bits.
        {1, false, false, true, 0, 5, double(65536u + 5) + 4294967296.0},
        {3, true, true, true, 70000.7, 9, double(uint32_t((3u + 256 + 512 + 70000u * 1024) * 65536u + 9)) + 4294967296.0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(spine::segmentKey(row.blend, row.tint, row.batch, row.premultiplied, row.templateHash, row.texture), row.key)
            << "blend " << row.blend << ", template hash " << row.templateHash << (row.premultiplied ? ", premultiplied" : "");
}

TEST_F(SpineRendererTest, half_transparent_slot_colours_with_and_without_premultiplied_alpha) {
    struct Row {
        bool premultiplied;
        uint8_t light[4];
        uint8_t darkAlpha;
    };
    // Alpha 0.5 x 255 = 127.5 is cut to 127. Premultiplied, the white channels are scaled down
    // with it; straight, they stay at 255. The dark colour's alpha byte carries no opacity but
    // tells the two cases apart, 255 for premultiplied and 0 for straight.
    const Row rows[] = {{true, {127, 127, 127, 127}, 255}, {false, {255, 255, 255, 127}, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.premultiplied ? "premultiplied" : "straight");
        auto [renderer, assembler] = drawable();
        renderer->setUseTint(true);
        renderer->setOpacityModifyRGB(row.premultiplied);
        // Only slot 0 is drawn, so the first vertex in the buffer is known to be the one whose
        // alpha is changed below.
        renderer->setSlotsRange(0, 0);
        renderer->getSkeleton()->getSlots()[0]->getColor().a = 0.5f;
        frame();
        const uint8_t* vertex = vertexBytes(true);
        // In the tint layout the light colour fills bytes 16 to 19 of a vertex and the dark colour
        // bytes 20 to 23.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(vertex[16 + c], row.light[c]) << c;
        EXPECT_EQ(vertex[23], row.darkAlpha);
        // The next row makes its own renderer and reads the start of the same buffer, so this one
        // is stopped first.
        renderer->stopSchedule();
    }
}

TEST_F(SpineRendererTest, colour_bytes_hold_within_0_to_255_whatever_a_script_sets) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float value;  // slot r, g and dark r, g, b
        uint8_t byte;
    };
    // Values are clamped to 0..1 and then truncated, so 0.5 gives 127 and 5 gives 255. NaN becomes
    // 0. The huge values matter because converting an out-of-range float to an integer is
    // undefined in C++.
    const Row rows[] = {{0.5f, 127}, {5, 255}, {1e30f, 255}, {-1, 0}, {-1e30f, 0}, {nan, 0}};
    // A Spine slot takes over whether it has a dark colour when the skeleton is built, so this
    // must be set on the data before drawable() is called.
    data->getSlots()[0]->setHasDarkColor(true);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.value));
        auto [renderer, assembler] = drawable();
        renderer->setUseTint(true);
        renderer->setSlotsRange(0, 0);
        spine::Slot& slot = *renderer->getSkeleton()->getSlots()[0];
        slot.getColor().set(row.value, row.value, 1, 1);
        slot.getDarkColor().set(row.value, row.value, row.value, 1);
        frame();
        // Makes sure something was drawn, as the bytes read below could otherwise be left over
        // from an earlier row.
        ASSERT_EQ(assembler->getIACount(), 1u);
        const uint8_t* vertex = vertexBytes(true);
        // Blue and alpha are fixed at 1 and so stay 255 beside the clamped channels. The last byte
        // is 0 because premultiplied alpha is off.
        const uint8_t expected[8] = {row.byte, row.byte, 255, 255, row.byte, row.byte, row.byte, 0};
        for (int c = 0; c < 8; ++c) EXPECT_EQ(vertex[16 + c], expected[c]) << "byte " << c;
        renderer->stopSchedule();
    }
}

TEST_F(SpineRendererTest, slot_ranges_are_inclusive_and_need_their_start) {
    struct Row {
        int start, end;
        int indices;  // drawn
    };
    // Each slot draws 6 indices, so the full skeleton gives 30 and slots 1 to 3 give 18. An end of
    // -1 runs to the last slot, leaving s3 and s4 with 12. A start of -1 combined with a real end
    // matches no slot, so nothing is drawn.
    const Row rows[] = {{-1, -1, 30}, {1, 3, 18}, {-1, 3, 0}, {3, -1, 12}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.start) + ".." + std::to_string(row.end));
        auto [renderer, assembler] = drawable();
        renderer->setSlotsRange(row.start, row.end);
        frame();
        int total = 0;
        // The range may span several segments, so their index counts are added up.
        for (int count : segmentCounts(assembler)) total += count;
        EXPECT_EQ(total, row.indices);
        renderer->stopSchedule();
    }
}

TEST_F(SpineRendererTest, debug_records_hold_slots_meshes_and_bones) {
    auto [renderer, assembler] = drawable();
    renderer->setDebugSlotsEnabled(true);
    renderer->setDebugBonesEnabled(true);
    renderer->setSlotsRange(0, 1);  // two regions
    frame();
    ASSERT_NE(renderer->getDebugBuffer(), nullptr);
    EXPECT_NE(renderer->getDebugData(), nullptr) << "the scripts read it as a Float32Array";
    const auto* floats = reinterpret_cast<const float*>(renderer->getDebugBuffer()->getBuffer());
    // A record is a type, a number count and then that many values. Two slots take 2 x (2 + 8) =
    // 20 floats, the bones 2 + 3 x 4 = 14 and the end tag 1, which makes 35. The position is in
    // bytes, hence the factor of 4.
    EXPECT_EQ(renderer->getDebugBuffer()->getCurPosition(), 35u * 4) << "two slot records, the bones record, the end tag";
    EXPECT_EQ(floats[0], 1);
    EXPECT_EQ(floats[1], 8);
    EXPECT_NEAR(floats[2], -8, 1e-4);  // the first region's bottom-left corner
    EXPECT_NEAR(floats[3], -8, 1e-4);
    EXPECT_EQ(floats[10], 1);
    EXPECT_NEAR(floats[12], 20 - 8, 1e-4);  // the second region sits on b1 at x 20
    EXPECT_EQ(floats[20], 3);
    EXPECT_EQ(floats[21], 12);
    // The bone values start at 22, after 20 floats of slots and a two-float header. Each bone has
    // four: x, y, end x and end y. Adding 4 therefore reaches b1, and adding 6 its end.
    EXPECT_NEAR(floats[22 + 4], 20, 1e-4);      // b1 world x
    EXPECT_NEAR(floats[22 + 6], 20 + 10, 1e-4);  // b1 end x = length x a + world x
    EXPECT_EQ(floats[34], 0);
}

TEST_F(SpineRendererTest, debug_bone_lines_run_along_each_turned_bone) {
    // b1 (length 10) sits 20 along the root, b2 (length 5) 20 along b1: turning b1 turns both.
    const float turns[] = {0, 30, 90, -135, 200};
    // The angles reach different quadrants, so a wrong sign in either the sine or the cosine part
    // shows up.
    for (float degrees : turns) {
        SCOPED_TRACE(std::to_string(degrees) + " degrees");
        auto [renderer, assembler] = drawable();
        renderer->setDebugBonesEnabled(true);
        renderer->findBone("b1")->setRotation(degrees);
        // setRotation changes the local angle only. The lines are built from world values, which
        // stay at the old pose until this call.
        renderer->updateWorldTransform();
        frame();
        const auto* floats = reinterpret_cast<const float*>(renderer->getDebugBuffer()->getBuffer());
        ASSERT_EQ(floats[0], 3);
        ASSERT_EQ(floats[1], 12);
        const double turn = degrees * M_PI / 180, c = std::cos(turn), s = std::sin(turn);
        struct Line {
            double x, y, endX, endY;
        };
        // At 90 degrees b1 runs from (20, 0) to (20, 10), and b2 from (20, 20) to (20, 25). The
        // start of b2 comes from its own offset of 20 along b1, not from b1's end at length 10.
        const Line lines[] = {{0, 0, 0, 0},  // the root has no length
                              {20, 0, 20 + 10 * c, 10 * s},
                              {20 + 20 * c, 20 * s, 20 + 20 * c + 5 * c, 20 * s + 5 * s}};
        for (int b = 0; b < 3; ++b) {
            const float* line = floats + 2 + 4 * b;
            EXPECT_NEAR(line[0], lines[b].x, 1e-4) << "bone " << b << " world x";
            EXPECT_NEAR(line[1], lines[b].y, 1e-4) << "bone " << b << " world y";
            EXPECT_NEAR(line[2], lines[b].endX, 1e-4) << "bone " << b << " end x";
            EXPECT_NEAR(line[3], lines[b].endY, 1e-4) << "bone " << b << " end y";
        }
        // Without slot records the bones come first, so the end tag follows at 2 + 12 = 14.
        EXPECT_EQ(floats[14], 0) << "the end tag";
        renderer->stopSchedule();
    }
}

TEST_F(SpineRendererTest, bounding_box_covers_every_region_and_mesh) {
    spine::SkeletonRenderer* renderer = drawable().renderer;
    // No frame is rendered beforehand: the box comes from the skeleton's pose and not from drawn
    // vertices.
    const Rect box = renderer->getBoundingBox();
    EXPECT_FLOAT_EQ(box.origin.x, -8);
    EXPECT_FLOAT_EQ(box.origin.y, -8);
    // The box runs from s0's left edge at -8 to s3's right edge at 51, which is 59 wide. The mesh
    // on b2 ends at 40 + 8 = 48 and its top at 8, so it widens neither side.
    EXPECT_FLOAT_EQ(box.size.width, 40 + 3 + 8 + 8);  // s3 ends at 40 + 3 + 8
    EXPECT_FLOAT_EQ(box.size.height, 16);
}

}  // namespace
}  // namespace korrin::testing
