// Cache mode on a real GL context: frames baked from an armature replay the
// very bytes the real-time display writes for the same pose (child armature
// and blend segments included, plain and batched), colour runs recolour
// every slot from its own colour, and the bake is bounded.
#include "tests/korrin/editor-support/dragonbones/DragonBonesGLFixture.h"

namespace {

using namespace dragonbones_test;

class ArmatureCacheGLTest : public DragonBonesGLTest {};

// The real-time display and a cache-mode display of the same pose write the
// same vertices, indices and segments.
TEST_F(ArmatureCacheGLTest, a_baked_frame_replays_the_real_time_display_of_the_same_pose) {
    for (bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batched" : "node matrix");
        // Indices 0 and 1 serve the first round, 2 and 3 the second, because the nodes of both
        // rounds live until TearDown.
        korrin::renderer::NodeProxy* liveNode = displayNode(batch ? 2 : 0);
        korrin::renderer::NodeProxy* cachedNode = displayNode(batch ? 3 : 1);
        korrin::Mat4 world;
        // Scale 2 and 0.5 with a shift of 100 and -40: the point (10, 8) lands on (120, -36).
        // Unequal scales make a swapped axis or a wrong order of scale and shift show up.
        world.m[0] = 2.0f;
        world.m[5] = 0.5f;
        world.m[12] = 100.0f;
        world.m[13] = -40.0f;
        liveNode->updateWorldMatrix(world);
        cachedNode->updateWorldMatrix(world);

        KRArmatureDisplay* live = realTime(liveNode);
        KRArmatureCacheDisplay* cached = cacheMode(cachedNode);
        live->setBatchEnabled(batch);
        cached->setBatchEnabled(batch);
        // Both armatures must be posed before anything is baked or drawn. The live one then needs
        // a step to work the offsets into its bones; the cached one is advanced by its own bake.
        pose(live->getArmature(), 0.4f);
        pose(cached->getArmature(), 0.4f);
        step(live->getArmature(), ArmatureCache::FrameTime);

        pass.displays = {live};
        // Both displays write to the same shared buffer, so just one may take part in a pass. The
        // cached one leaves the schedule while the live one draws, and the live one leaves the
        // pass before the cached one returns; otherwise the buffer would hold both sets of
        // vertices.
        cached->stopSchedule();
        const Drawn expected = renderFrame(assemblerOf(liveNode));
        pass.displays.clear();
        cached->beginSchedule();

        cached->playAnimation("idle", 1);
        // A step of zero bakes and selects the first frame without moving past it, hence index 0.
        MiddlewareManager::getInstance()->update(0.0f);
        ASSERT_EQ(cached->getCurrentFrameIndex(), 0);
        const Drawn actual = renderFrame(assemblerOf(cachedNode));

        // Four quads of 4 vertices at 20 bytes, 320 in all. A vertex is x, y, u and v as floats,
        // then four colour bytes.
        ASSERT_EQ(expected.vertices.size(), 4u * 4 * 20) << "body, glow, cimg and tail";
        ASSERT_EQ(actual.vertices.size(), expected.vertices.size());
        if (!batch) {
            EXPECT_EQ(actual.vertices, expected.vertices) << "the very bytes";
        }
        // Batched, the node matrix is applied after the slot's rather than
        // multiplied into it: the same point up to rounding.
        for (std::size_t v = 0; batch && v < expected.vertices.size() / 20; ++v) {
            const KRSlot::Vertex* a = vertexAt(actual, v);
            const KRSlot::Vertex* e = vertexAt(expected, v);
            EXPECT_NEAR(a->x, e->x, 1e-3) << v;
            EXPECT_NEAR(a->y, e->y, 1e-3) << v;
            // The 12 bytes from u on are two floats and the colour, which the node matrix does not
            // touch, so they must match exactly even when batched.
            EXPECT_EQ(std::memcmp(&a->u, &e->u, 12), 0) << "uv and colour of vertex " << v;
        }
        EXPECT_EQ(actual.indices, expected.indices);
        ASSERT_EQ(actual.ranges.size(), expected.ranges.size());
        // Body is the first segment and glow the second; cimg and tail share the third, as both
        // blend normally and follow each other.
        ASSERT_EQ(actual.ranges.size(), 3u) << "normal, additive, normal again";
        for (std::size_t i = 0; i < actual.ranges.size(); ++i) {
            EXPECT_EQ(actual.ranges[i].start, expected.ranges[i].start) << i;
            EXPECT_EQ(actual.ranges[i].count, expected.ranges[i].count) << i;
        }
        // Keeps this round's display out of the next round's passes; TearDown releases it.
        cached->stopSchedule();
        // The live display is disposed here, so it must leave the list first or TearDown would
        // dispose it a second time.
        realTimeDisplays.clear();
        live->dispose();
    }
}

// Frame i of a bake holds what the real-time display draws after i + 1
// steps of the same play-through.
TEST_F(ArmatureCacheGLTest, every_baked_frame_of_an_animation_matches_the_real_time_display_step_by_step) {
    korrin::renderer::NodeProxy* liveNode = displayNode(0);
    KRArmatureDisplay* live = realTime(liveNode);
    auto* cache = new ArmatureCache("main", "cache", "cache");
    ArmatureCache::AnimationData* data = cache->buildAnimationData("swing");
    ASSERT_NE(data, nullptr);
    // A frame of -1 asks for the whole animation: 30 frames for a duration of 30 at 60 frames a
    // second.
    cache->updateToFrame("swing", -1);
    ASSERT_TRUE(data->isComplete());
    ASSERT_EQ(data->getFrameCount(), 30u);

    // The cache baked with an armature of its own, so the live one still starts from the beginning
    // and both play the same stretch once.
    live->getArmature()->getAnimation()->play("swing", 1);
    pass.displays = {live};
    for (std::size_t i = 0; i < data->getFrameCount(); ++i) {
        step(live->getArmature(), ArmatureCache::FrameTime);
        const Drawn expected = renderFrame(assemblerOf(liveNode));
        const ArmatureCache::FrameData* frame = data->getFrameData(i);
        // The sizes must agree before memcmp reads that many bytes from both buffers.
        ASSERT_EQ(frame->vb.length(), expected.vertices.size()) << "frame " << i;
        EXPECT_EQ(std::memcmp(frame->vb.getBuffer(), expected.vertices.data(), expected.vertices.size()), 0) << "frame " << i;
    }
    cache->release();
}

TEST_F(ArmatureCacheGLTest, a_frame_lists_the_child_armatures_bones_after_the_roots_and_scales_its_alpha) {
    auto* cache = new ArmatureCache("main", "cache", "cache");
    ASSERT_NE(cache->buildAnimationData("idle"), nullptr);
    EXPECT_EQ(cache->buildAnimationData("none"), nullptr) << "an animation the armature lacks";
    // Set before the bake, because the frame records the bones as they stand when it is baked.
    pose(cache->getArmature(), 0.25f);
    cache->updateToFrame("idle", 0);
    const ArmatureCache::FrameData* frame = cache->getAnimationData("idle")->getFrameData(0);
    ASSERT_NE(frame, nullptr);

    Armature* armature = cache->getArmature();
    // A copy, so that adding the child's bones below leaves the armature's own list alone.
    std::vector<Bone*> bones = armature->getBones();
    for (Bone* bone : armature->getSlot("holder")->getChildArmature()->getBones()) bones.push_back(bone);
    // Root, arm and hand, then croot and ctip of the child.
    ASSERT_EQ(frame->getBoneCount(), 5u);
    for (std::size_t i = 0; i < bones.size(); ++i) {
        // Frame 0 is the last one baked, so the armature still stands in the pose the frame
        // recorded and its matrices can be compared directly.
        const Matrix& m = bones[i]->globalTransformMatrix;
        const float* baked = frame->bone(i).globalTransformMatrix.m;
        EXPECT_FLOAT_EQ(baked[0], m.a) << i;
        EXPECT_FLOAT_EQ(baked[1], m.b) << i;
        // The second column is stored with its sign turned: a bone with a = 1, b = 0, c = 0, d = 1
        // is baked with 1 at index 0 and -1 at index 5. The translation keeps its sign.
        EXPECT_FLOAT_EQ(baked[4], -m.c) << i;
        EXPECT_FLOAT_EQ(baked[5], -m.d) << i;
        EXPECT_FLOAT_EQ(baked[12], m.tx) << i;
        EXPECT_FLOAT_EQ(baked[13], m.ty) << i;
    }
    // Vertex 8 is the child's first: its slot's alpha 255 x the holder's 128 / 255.
    const auto* vertices = reinterpret_cast<const KRSlot::Vertex*>(frame->vb.getBuffer());
    EXPECT_EQ(vertices[8].a, 128);
    // Body does not hang under the holder, so its alpha stays full.
    EXPECT_EQ(vertices[0].a, 255);
    cache->release();
}

// Colour records: white (body, glow), the child's halved red, then white
// again for tail, which follows the child armature.
TEST_F(ArmatureCacheGLTest, colour_runs_give_each_slot_its_own_colour_when_recoloured) {
    korrin::renderer::NodeProxy* n = displayNode(0);
    KRArmatureCacheDisplay* cached = cacheMode(n);
    cached->playAnimation("idle", 1);
    MiddlewareManager::getInstance()->update(0.0f);
    const ArmatureCache::FrameData* frame = cached->getArmatureCache()->getAnimationData("idle")->getFrameData(0);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->getColorCount(), 3u);
    // The offset is where a run ends, counted in floats at 5 to a vertex. White ends at 40 after
    // body and glow, the child's red at 60, and tail's white at 80, the end of the 16 vertices.
    EXPECT_EQ(frame->color(0).vertexFloatOffset, 8u * 5);
    EXPECT_EQ(frame->color(1).vertexFloatOffset, 12u * 5);
    EXPECT_EQ(frame->color(2).vertexFloatOffset, 16u * 5);
    const float childRed = frame->color(1).r;
    // Half of 255 is about 127; the loose bound shows that the red was halved without depending on
    // rounding.
    EXPECT_LT(childRed, 200.0f);

    struct Case {
        korrin::Color4B colour;
        bool premultiplied;
    };
    const Case cases[] = {
        {{255, 255, 255, 255}, false},  // no recolouring: the baked bytes
        {{255, 128, 0, 255}, false},
        {{255, 255, 255, 255}, true},   // premultiplying alone recolours
        {{200, 100, 50, 255}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.colour.r) << "," << int(c.colour.g) << " " << c.premultiplied);
        // The cases share one baked frame: the colour is applied when the frame is drawn, so
        // nothing has to be updated or baked again in between.
        cached->setColor(c.colour);
        cached->setOpacityModifyRGB(c.premultiplied);
        const Drawn drawn = renderFrame(assemblerOf(n));
        ASSERT_EQ(drawn.vertices.size(), 16u * 20);
        const float nodeAlpha = n->getRealOpacity() / 255.0f;
        for (std::size_t v = 0; v < 16; ++v) {
            // Vertices 0 to 7 are body and glow, 8 to 11 cimg, 12 to 15 tail.
            const std::size_t record = v < 8 ? 0 : v < 12 ? 1 : 2;
            const ArmatureCache::ColorData& colour = frame->color(record);
            const float alpha = nodeAlpha * colour.a;
            // Premultiplying scales the colour by the final alpha. With a node opacity of 128 and
            // a record alpha of 255, alpha is 128 and m about 0.5, so white comes out near 128;
            // without it m stays 1 and only the alpha drops.
            const float m = c.premultiplied ? alpha / 255.0f : 1.0f;
            const KRSlot::Vertex* vertex = vertexAt(drawn, v);
            // The int cast cuts off the fraction, so the order of the float products can decide
            // between two neighbouring values. Red is multiplied in another order than green and
            // blue; keep each as it is.
            EXPECT_EQ(vertex->r, uint8_t(int(c.colour.r / 255.0f * m * colour.r))) << v;
            EXPECT_EQ(vertex->g, uint8_t(int(colour.g * (c.colour.g / 255.0f) * m))) << v;
            EXPECT_EQ(vertex->b, uint8_t(int(colour.b * (c.colour.b / 255.0f) * m))) << v;
            EXPECT_EQ(vertex->a, uint8_t(int(alpha))) << v;
        }
        EXPECT_EQ(vertexAt(drawn, 12)->r, vertexAt(drawn, 0)->r) << "tail is painted white, not in the child's red";
    }
}

TEST_F(ArmatureCacheGLTest, batched_replay_moves_vertices_by_the_node_matrix_and_segments_keep_their_effects) {
    korrin::renderer::NodeProxy* n = displayNode(0);
    KRArmatureCacheDisplay* cached = cacheMode(n);
    cached->playAnimation("idle", 1);
    MiddlewareManager::getInstance()->update(0.0f);
    // Drawn before the matrix and batching are set, as the base that the batched vertices are
    // compared with.
    const Drawn plain = renderFrame(assemblerOf(n));
    korrin::Mat4 world;
    // A pure shift, so each batched vertex must be the plain one plus 7 and 9.
    world.m[12] = 7.0f;
    world.m[13] = 9.0f;
    n->updateWorldMatrix(world);
    // Batching is switched on after the frame was baked; the same frame is replayed, so the uvs
    // stay equal.
    cached->setBatchEnabled(true);
    const Drawn batched = renderFrame(assemblerOf(n));
    ASSERT_EQ(plain.vertices.size(), batched.vertices.size());
    for (std::size_t v = 0; v < plain.vertices.size() / 20; ++v) {
        EXPECT_FLOAT_EQ(vertexAt(batched, v)->x, vertexAt(plain, v)->x + 7.0f) << v;
        EXPECT_FLOAT_EQ(vertexAt(batched, v)->y, vertexAt(plain, v)->y + 9.0f) << v;
        EXPECT_EQ(vertexAt(batched, v)->u, vertexAt(plain, v)->u) << v;
    }
    korrin::renderer::CustomAssembler* assembler = assemblerOf(n);
    ASSERT_EQ(assembler->getIACount(), 3u);
    using P = korrin::renderer::Pass;
    // Segment 1 is glow. A destination factor of GL_ONE adds to what is already there, while the
    // normal segments fade it by the source alpha, so the two cannot share one blend state.
    EXPECT_EQ(assembler->getEffect(1)->getPasses()[0]->getState(P::BLEND_DST), GL_ONE) << "the additive segment";
    EXPECT_EQ(assembler->getEffect(0)->getPasses()[0]->getState(P::BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    // With the model matrix in use as well, the shift would be applied twice.
    EXPECT_FALSE(assembler->getUseModel()) << "batched vertices are in world space";
}

TEST_F(ArmatureCacheGLTest, baking_stops_at_120_seconds_and_leaves_the_animation_incomplete) {
    auto* cache = new ArmatureCache("main", "cache", "cache");
    ArmatureCache::AnimationData* data = cache->buildAnimationData("long");
    ASSERT_NE(data, nullptr);
    // Far more than the 7,300 frames of the animation, so it is the cap that ends the bake: 120
    // seconds at 60 frames a second are 7,200 frames, 100 short of the end.
    cache->updateToFrame("long", 1000000);
    EXPECT_EQ(data->getFrameCount(), ArmatureCache::MaxFrameCount);
    EXPECT_FALSE(data->isComplete());
    EXPECT_FLOAT_EQ(data->getTotalTime(), 120.0f);
    // Asking for the whole animation meets the same cap, and the frames already baked stay.
    cache->updateToFrame("long", -1);
    EXPECT_EQ(data->getFrameCount(), ArmatureCache::MaxFrameCount) << "nothing more is baked";
    // A reset drops the baked frames.
    cache->resetAnimationData("long");
    EXPECT_EQ(data->getFrameCount(), 0u);
    cache->release();
}

TEST_F(ArmatureCacheGLTest, a_huge_step_keeps_the_frame_index_in_range) {
    korrin::renderer::NodeProxy* n = displayNode(0);
    KRArmatureCacheDisplay* cached = cacheMode(n);
    cached->playAnimation("long", 0);
    // At 60 frames a second this step is about 6e31 frames, far beyond an int. Converting such a
    // float to int is undefined in C++, so the index has to be bounded before the conversion.
    cached->update(1e30f);
    // The count itself is allowed: it is one past the last baked frame and stands for no frame,
    // which is why the pass below draws nothing.
    EXPECT_LE(cached->getCurrentFrameIndex(), int(ArmatureCache::MaxFrameCount));
    EXPECT_EQ(cached->getArmatureCache()->getAnimationData("long")->getFrameCount(), ArmatureCache::MaxFrameCount);
    const Drawn drawn = renderFrame(assemblerOf(n));
    EXPECT_TRUE(drawn.ranges.empty()) << "past the last baked frame nothing is drawn";
}

TEST_F(ArmatureCacheGLTest, a_cache_without_an_armature_bakes_nothing) {
    // The skeleton has no armature of this name, so the cache is left without a display and has no
    // animation to build.
    auto* cache = new ArmatureCache("missing", "cache", "cache");
    EXPECT_EQ(cache->getArmatureDisplay(), nullptr);
    EXPECT_EQ(cache->buildAnimationData("idle"), nullptr);
    // There is no result to check; the call must simply return although no animation data was
    // built.
    cache->updateToFrame("idle", 3);
    cache->release();
}

}  // namespace
