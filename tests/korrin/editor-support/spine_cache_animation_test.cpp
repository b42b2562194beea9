// The Spine cache-mode display on a real context: playback of baked frames
// (play count, loops, time scales, the queue and its delays), the start, end
// and complete listeners, the bytes it writes against the real-time
// renderer's, recolouring, skins on a shared cache, and attached nodes
// following the frame's bones.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "korrin/editor-support/SpineFigureTestSupport.h"
#include "korrin/editor-support/spine/AttachUtil.h"
#include "korrin/editor-support/spine/SkeletonCacheAnimation.h"
#include "renderer/NodeMemPool.h"
#include "support/NodeMemoryTestSupport.h"

namespace korrin::testing {
namespace {

constexpr float kFrame = 1 / 60.0f;

// Builds cached displays of the shared figure and logs their listener calls in heard, in the order
// they arrive. Tests move a display either by calling update() on it directly, one baked frame per
// kFrame at scale 1, or through frame(kFrame).
class SpineCacheModeTest : public SpineSharedFigureTest {
protected:
    void TearDown() override {
        // The global scale is static and would otherwise carry over into the next test in the
        // process.
        spine::SkeletonAnimation::setGlobalTimeScale(1);
        SpineSharedFigureTest::TearDown();
    }
    struct Display {
        spine::SkeletonCacheAnimation* display;
        renderer::CustomAssembler* assembler;
    };
    // With share true, displays of the figure use one cache, and a change made through one of them
    // reaches the others; with false the display gets a cache of its own. The returned assembler
    // belongs to the node the display is bound to and shows what was drawn.
    Display display(bool share = true) {
        auto* made = kept(new spine::SkeletonCacheAnimation("figure", share));
        made->setEffect(effectTemplate());
        renderer::CustomAssembler* assembler = nullptr;
        made->bindNodeProxy(drawNode(&assembler));
        return {made, assembler};
    }
    // Every listener call as "kind:name".
    void record(spine::SkeletonCacheAnimation* shown) {
        // The listeners capture the fixture and append to one list, so two recorded displays in a
        // test would mix their calls; clear heard before recording the next.
        shown->setStartListener([this](std::string name) { heard.push_back("start:" + name); });
        shown->setEndListener([this](std::string name) { heard.push_back("end:" + name); });
        shown->setCompleteListener([this](std::string name) { heard.push_back("complete:" + name); });
    }
    int framesOf(const char* name, spine::SkeletonCacheAnimation* shown) {
        // The count is 0 while none of the animation is baked, so call this after playback has
        // been through it.
        return static_cast<int>(shown->getSkeletonCache()->getAnimationData(name)->getFrameCount());
    }
    std::vector<std::string> heard;
};

TEST_F(SpineCacheModeTest, a_single_play_starts_once_ends_at_the_last_frame_and_stays_there) {
    auto [shown, assembler] = display();
    record(shown);
    shown->setAnimation("walk", false);
    int updates = 0;
    while (heard.size() < 3 && updates < 200) {
        shown->update(kFrame);
        ++updates;
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"start:walk", "end:walk", "complete:walk"}));
    const int last = framesOf("walk", shown) - 1;
    // The first update shows frame 0, so the last index is reached after last + 1 updates; float
    // rounding of the steps may shift that by one.
    EXPECT_NEAR(updates, last + 1, 1) << "one frame per 1/60 s";
    EXPECT_EQ(shown->getCurrentFrameIndex(), last);
    EXPECT_TRUE(shown->isAnimationComplete());
    for (int i = 0; i < 30; ++i) shown->update(kFrame);
    EXPECT_EQ(shown->getCurrentFrameIndex(), last) << "a finished single play holds its last frame";
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(SpineCacheModeTest, a_loop_ends_and_completes_every_time_round_in_step_with_real_time) {
    struct Row {
        const char* animation;
        int loopFrames;  // the animation's duration in frames of 1/60 s
        int updates;
    };
    // walk's bake holds one frame more than its 60 (its float sum of 1/60 steps falls just short of
    // 1 s): each loop must still last 60 steps.
    const Row rows[] = {{"jump", 30, 95}, {"walk", 60, 130}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.animation);
        heard.clear();
        auto [shown, assembler] = display();
        record(shown);
        shown->setAnimation(row.animation, true);
        std::vector<int> frames;
        for (int i = 0; i < row.updates; ++i) {
            shown->update(kFrame);
            frames.push_back(shown->getCurrentFrameIndex());
        }
        const std::string name = row.animation;
        std::vector<std::string> loops = {"start:" + name};
        // Whole loops only: 95 / 30 gives 3 for jump and 130 / 60 gives 2 for walk. The 5 and 10
        // steps left over check that the next loop begins without a second start call.
        for (int loop = 0; loop < row.updates / row.loopFrames; ++loop) {
            loops.push_back("end:" + name);
            loops.push_back("complete:" + name);
        }
        EXPECT_EQ(heard, loops) << "start once, then end and complete each time round";
        // The frame the real-time display would show: after k steps of 1/60 s the pose at k/60 s into
        // the loop, which frame k - 1 holds; the step that ends a loop shows the last frame.
        std::vector<int> realTime;
        // For jump, k = 1 gives 0, k = 29 gives 28, k = 30 gives 29 and k = 31 gives 0. Playing
        // walk's extra baked frame would make a loop 61 steps long and shift the entries after it.
        for (int k = 1; k <= row.updates; ++k)
            realTime.push_back(k % row.loopFrames == 0 ? row.loopFrames - 1 : k % row.loopFrames - 1);
        EXPECT_EQ(frames, realTime) << "each loop shows frames 0 to the last and starts again from 0, with no step lost";
        EXPECT_FALSE(shown->isAnimationComplete());
    }
}

TEST_F(SpineCacheModeTest, time_scales_multiply_and_a_paused_display_holds_its_frame) {
    struct Row {
        float nodeScale, globalScale;
        int expectedFrame;  // after 20 updates of 1/60 s
    };
    // The scales multiply into steps per update: 20 updates at 2 x 0.5 make 20 steps and end on
    // frame 19, at 2 x 1 they make 40 and end on 39. All rows stay below walk's 60 steps, so no
    // loop wraps the index.
    const Row rows[] = {{2, 0.5f, 19}, {1, 1, 19}, {2, 1, 39}, {0.5f, 1, 9}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.nodeScale) + " x " + std::to_string(row.globalScale));
        auto [shown, assembler] = display();
        shown->setTimeScale(row.nodeScale);
        spine::SkeletonAnimation::setGlobalTimeScale(row.globalScale);
        shown->setAnimation("walk", true);
        for (int i = 0; i < 20; ++i) shown->update(kFrame);
        EXPECT_NEAR(shown->getCurrentFrameIndex(), row.expectedFrame, 1);
        shown->paused(true);
        const int held = shown->getCurrentFrameIndex();
        for (int i = 0; i < 5; ++i) shown->update(kFrame);
        EXPECT_EQ(shown->getCurrentFrameIndex(), held);
    }
}

TEST_F(SpineCacheModeTest, queued_animations_start_after_their_delay_while_the_last_frame_holds) {
    auto [shown, assembler] = display();
    record(shown);
    shown->setAnimation("jump", false);
    // Walk's delay counts from the moment jump has finished, not from this call.
    shown->addAnimation("walk", false, 0.25f);
    shown->addAnimation("jump", true);
    while (heard.size() < 3) shown->update(kFrame);
    const int last = shown->getCurrentFrameIndex();
    int waited = 0;
    while (heard.size() == 3 && waited < 100) {
        shown->update(kFrame);
        ++waited;
        // On the update that starts walk the fourth call arrives and the index moves to the new
        // play, so that update is left out of the check.
        if (heard.size() == 3 && shown->isAnimationComplete()) {
            EXPECT_EQ(shown->getCurrentFrameIndex(), last) << "the finished play holds while walk waits";
        }
    }
    // 0.25 s is 15 steps of 1/60 s; one more update makes 16.
    EXPECT_NEAR(waited, 16, 1) << "0.25 s of delay, then walk's first update";
    while (heard.size() < 7) shown->update(kFrame);
    EXPECT_EQ(heard, (std::vector<std::string>{"start:jump", "end:jump", "complete:jump", "start:walk", "end:walk",
                                                "complete:walk", "start:jump"}))
        << "a queued animation with delay 0 starts at the next update";

    auto [other, otherAssembler] = display();
    other->setAnimation("fly", true);
    other->update(kFrame);
    EXPECT_EQ(other->getCurrentFrameIndex(), 0) << "an unknown name plays nothing";
    frame();
    EXPECT_EQ(otherAssembler->getIACount(), 0u) << "and draws nothing";
}

TEST_F(SpineCacheModeTest, a_replayed_frame_is_the_baked_bytes_and_the_real_time_renderers) {
    for (bool tint : {true, false}) {
        SCOPED_TRACE(tint ? "tint" : "no tint");
        auto [shown, assembler] = display();
        shown->setUseTint(tint);
        shown->setAnimation("walk", false);
        for (int i = 0; i < 12; ++i) shown->update(kFrame);
        frame();
        // Looked up by the display's current index, so it is the frame just drawn: index 11 after
        // twelve updates.
        const spine::SkeletonCache::FrameData& baked =
            *shown->getSkeletonCache()->getAnimationData("walk")->getFrameData(size_t(shown->getCurrentFrameIndex()));
        ASSERT_EQ(assembler->getIACount(), baked.getSegmentCount()) << "every segment its own draw";
        const uint8_t* written = meshBuffer(tint)->getVB().getBuffer();
        // A baked vertex takes 24 bytes: 16 for position and texture coordinates, then 4 for the
        // light and 4 for the dark colour. Without tint the mesh vertex ends after the light
        // colour, at 20.
        const uint32_t stride = tint ? 24 : 20;
        const uint32_t vertices = baked.vb.length() / 24;
        // The two buffers advance by different strides: vertex 2 without tint is at byte 40 in the
        // mesh and at byte 48 in the bake. No node colour was set, so the bytes can be compared as
        // they are.
        for (uint32_t v = 0; v < vertices; ++v)
            ASSERT_EQ(std::memcmp(written + v * stride, baked.vb.getBuffer() + v * 24, stride), 0)
                << "vertex " << v << (tint ? "" : ": without tint the first 20 bytes, the dark colour dropped");
        if (tint) {
            // The same pose drawn in real time gives the same bytes.
            auto [skeletonRenderer, realAssembler] = realTime();
            shown->stopSchedule();
            // An animation changes only what it has keys for, so anything left from another pose
            // would show in the comparison.
            skeletonRenderer->getSkeleton()->setToSetupPose();
            spine::Skeleton& live = *skeletonRenderer->getSkeleton();
            auto* reference = kept(new spine::SkeletonAnimation());
            // The animation is built on the renderer's own skeleton, so the updates below pose
            // exactly what the renderer draws.
            reference->initWithSkeleton(&live, false, false);
            // Off the schedule, so that only the counted updates below advance it and the frame()
            // after them does not add a step.
            reference->stopSchedule();
            reference->setAnimation(0, "walk", false);
            // Runs index + 1 times, because frame k - 1 holds the pose after k steps: 12 updates
            // for frame 11.
            for (int i = 0; i <= shown->getCurrentFrameIndex(); ++i) reference->update(kFrame);
            frame();
            EXPECT_TRUE(sameAsRendered(baked, realAssembler));
            skeletonRenderer->stopSchedule();
        }
        shown->stopSchedule();
    }
}

TEST_F(SpineCacheModeTest, node_colour_opacity_and_premultiplied_alpha_recolour_every_run) {
    auto [shown, assembler] = display();
    shown->setUseTint(true);
    shown->setColor({128, 255, 64, 255});
    shown->setOpacityModifyRGB(true);
    shown->setAnimation("walk", false);
    shown->update(kFrame);
    frame();
    const spine::SkeletonCache::FrameData& baked =
        *shown->getSkeletonCache()->getAnimationData("walk")->getFrameData(size_t(shown->getCurrentFrameIndex()));
    const uint8_t* written = meshBuffer(true)->getVB().getBuffer();
    size_t run = 0;
    // vertexFloatOffset is the end of a run in floats, and a vertex has 6. With a first run ending
    // at 24, vertices 0 to 3 belong to it, and vertex 4 (float 24) moves on to the next.
    for (uint32_t v = 0; v < baked.vb.length() / 24; ++v) {
        while (int(v * 6) >= baked.colors[run].vertexFloatOffset) ++run;
        const spine::SkeletonCache::ColorData& colour = baked.colors[run];
        const float node[3] = {128 / 255.0f, 1, 64 / 255.0f};
        const float alpha = colour.finalColor[3];
        // The cast truncates, so the products are formed in float first. With alpha 255, node red
        // 128 and baked red 200, 200 * 128 / 255 = 100.4 is stored as 100. Alpha multiplies the
        // colours because premultiplied alpha is on; the light alpha stays as baked since the node
        // is opaque, and the dark alpha is 255.
        const uint8_t expected[8] = {uint8_t(node[0] * (alpha / 255) * colour.finalColor[0]),
                                     uint8_t(node[1] * (alpha / 255) * colour.finalColor[1]),
                                     uint8_t(node[2] * (alpha / 255) * colour.finalColor[2]), uint8_t(alpha),
                                     uint8_t(colour.darkColor[0] * node[0] * (alpha / 255)),
                                     uint8_t(colour.darkColor[1] * node[1] * (alpha / 255)),
                                     uint8_t(colour.darkColor[2] * node[2] * (alpha / 255)), 255};
        for (int c = 0; c < 8; ++c) EXPECT_EQ(written[v * 24 + 16 + c], expected[c]) << "vertex " << v << " byte " << c;
    }
    // run is an index, so 3 means at least four runs; a bake with a single run would leave the
    // stepping above untested.
    EXPECT_GE(run, 3u) << "several colour runs were walked";
}

// Both slots have the same white light colour and differ only in the dark one. Runs split on the
// light colour alone would give the blue quad the red dark colour once recolouring rewrites them.
TEST_F(SpineCacheModeTest, neighbouring_slots_of_one_colour_keep_their_own_dark_colours_when_recoloured) {
    // Two white regions side by side, one with a red dark colour, the next with a blue one.
    const char* const darks = R"({"bones":[{"name":"root"}],
"slots":[{"name":"red","bone":"root","attachment":"a","dark":"ff0000"},{"name":"blue","bone":"root","attachment":"a","dark":"0000ff"}],
"skins":[{"name":"default","attachments":{"red":{"a":{"width":16,"height":16,"x":-10}},"blue":{"a":{"width":16,"height":16,"x":10}}}}],
"animations":{"still":{"bones":{"root":{"rotate":[{"time":0,"angle":0},{"time":0.1,"angle":0}]}}}}})";
    registerSkeleton("darks", darks);
    struct Recolour {
        const char* what;
        Color4B node;
        bool premultiplied;
    };
    // Each row turns on one of the two reasons to rewrite colours and keeps the other neutral: a
    // white node colour, or premultiplied alpha off.
    const Recolour recolours[] = {{"node colour", {128, 255, 64, 255}, false}, {"premultiplied alpha", {255, 255, 255, 255}, true}};
    for (const Recolour& recolour : recolours) {
        SCOPED_TRACE(recolour.what);
        auto* shown = kept(new spine::SkeletonCacheAnimation("darks", true));
        shown->setEffect(effectTemplate());
        renderer::CustomAssembler* assembler = nullptr;
        shown->bindNodeProxy(drawNode(&assembler));
        shown->setUseTint(true);
        shown->setColor({recolour.node.r, recolour.node.g, recolour.node.b, recolour.node.a});
        shown->setOpacityModifyRGB(recolour.premultiplied);
        shown->setAnimation("still", true);
        shown->update(kFrame);
        frame();
        // One draw for both quads, so the dark colours must differ inside a single segment.
        ASSERT_EQ(assembler->getIACount(), 1u);
        ASSERT_EQ(meshBuffer(true)->getVB().getCurPosition(), 8u * 24) << "two quads";
        const float node[3] = {recolour.node.r / 255.0f, recolour.node.g / 255.0f, recolour.node.b / 255.0f};
        // v / 4 picks the quad: vertices 0 to 3 are the red slot's, 4 to 7 the blue one's. Zero
        // components stay zero under either node colour, so a dark colour from the wrong quad
        // shows at once.
        const float darkOf[2][3] = {{255, 0, 0}, {0, 0, 255}};
        const uint8_t* written = meshBuffer(true)->getVB().getBuffer();
        for (int v = 0; v < 8; ++v) {
            const uint8_t* colour = written + v * 24 + 16;
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(colour[c], uint8_t(node[c] * 255)) << "vertex " << v << " light " << c;
                EXPECT_EQ(colour[4 + c], uint8_t(darkOf[v / 4][c] * node[c])) << "vertex " << v << " dark " << c;
            }
            EXPECT_EQ(colour[3], 255);
            EXPECT_EQ(colour[7], recolour.premultiplied ? 255 : 0);
        }
        shown->stopSchedule();
    }
}

TEST_F(SpineCacheModeTest, a_skin_change_on_a_shared_cache_rebakes_it_for_every_display) {
    auto [first, firstAssembler] = display();
    auto [second, secondAssembler] = display();
    auto [own, ownAssembler] = display(false);
    EXPECT_EQ(first->getSkeletonCache(), second->getSkeletonCache());
    EXPECT_NE(own->getSkeletonCache(), first->getSkeletonCache());
    first->setAnimation("walk", true);
    second->setAnimation("jump", true);
    for (int i = 0; i < 10; ++i) frame(kFrame);
    spine::SkeletonCache* shared = first->getSkeletonCache();
    // Frames must exist before the change, or the zero counts after it would prove nothing.
    ASSERT_GT(shared->getAnimationData("walk")->getFrameCount(), 0u);
    ASSERT_GT(shared->getAnimationData("jump")->getFrameCount(), 0u);
    // Called on the second display, which plays jump, yet walk, played by the first, has to be
    // dropped too: its frames show the old attachment.
    EXPECT_TRUE(second->setAttachment("s0", "b"));
    EXPECT_EQ(shared->getAnimationData("walk")->getFrameCount(), 0u) << "every baked animation of the cache";
    EXPECT_EQ(shared->getAnimationData("jump")->getFrameCount(), 0u);
    frame(kFrame);
    EXPECT_GT(shared->getAnimationData("walk")->getFrameCount(), 0u) << "baked again as playback needs it";
}

// Attached nodes need node memory: a unit of script typed arrays.
class SpineCacheModeAttachTest : public SpineCacheModeTest {
protected:
    void SetUp() override {
        SpineCacheModeTest::SetUp();
        eval(kUnitScript);
        eval("units[0] = makeUnit(8);");
        pool = std::make_unique<renderer::NodeMemPool>();
        // Holds the script values while the pool is given their objects. Each array() call adds
        // its own value and returns that value's object, so the order in which the arguments are
        // evaluated does not matter.
        std::deque<se::Value> arrays;
        const auto array = [&](const char* name) {
            arrays.push_back(eval(std::string("units[0].") + name));
            return arrays.back().toObject();
        };
        pool->updateCommonData(0, array("data"), array("sign"));
        pool->updateNodeData(0, array("dirty"), array("trs"), array("local"), array("world"), array("parent"), array("z"),
                             array("cull"), array("opacity"), array("is3D"), array("node"), array("skew"));
    }
    void TearDown() override {
        // Nodes and displays go before the pool whose memory the nodes use, and the pool goes
        // before the base fixture's teardown. refs is emptied so that no pointer in it is released
        // a second time.
        for (Ref* owned : refs) owned->release();
        refs.clear();
        pool.reset();
        SpineCacheModeTest::TearDown();
    }
    renderer::NodeProxy* memoryNode(uint32_t index, const std::string& name, renderer::NodeProxy* parent) {
        auto* node = kept(new renderer::NodeProxy(0, index, "n" + std::to_string(index), name));
        if (parent) parent->addChild(node);
        return node;
    }
    std::unique_ptr<renderer::NodeMemPool> pool;
};

TEST_F(SpineCacheModeAttachTest, attached_nodes_follow_the_bones_of_the_frame_drawn_and_of_the_live_skeleton) {
    renderer::NodeProxy* skeletonNode = memoryNode(0, "skeleton", nullptr);
    auto* assembler = new renderer::CustomAssembler();
    skeletonNode->setAssembler(assembler);
    assembler->release();
    // With an identity node, root x bone equals the bone matrix, so the checks below can ask for
    // exact equality.
    skeletonNode->updateWorldMatrix(Mat4::IDENTITY);
    renderer::NodeProxy* tree = memoryNode(1, "ATTACHED_NODE_TREE", skeletonNode);
    renderer::NodeProxy* root = memoryNode(2, "ATTACHED_NODE:root", tree);
    renderer::NodeProxy* b1 = memoryNode(3, "ATTACHED_NODE:b1", root);

    auto* shown = kept(new spine::SkeletonCacheAnimation("figure", true));
    shown->setEffect(effectTemplate());
    shown->bindNodeProxy(skeletonNode);
    auto* cacheUtil = kept(new spine::CacheModeAttachUtil());
    cacheUtil->associateAttachedNode(shown->getSkeleton(), skeletonNode);
    shown->setAttachUtil(cacheUtil);
    shown->setAnimation("walk", true);
    for (int i = 0; i < 20; ++i) frame(kFrame);
    const Mat4& bone = shown->getSkeletonCache()->getAnimationData("walk")->getFrameData(size_t(shown->getCurrentFrameIndex()))->bones[1];
    const Mat4 placed = b1->getWorldMatrix();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(placed.m[k], bone.m[k]) << "cache mode, element " << k;
    // Guards the comparison above: with b1 unturned, a node that was never rotated could pass it.
    EXPECT_NE(bone.m[0], 1.0f) << "b1 has turned by frame 20";
    // Otherwise both displays would move the same nodes in the frames below.
    shown->stopSchedule();

    // The same nodes on a real-time animation.
    auto* animation = kept(new spine::SkeletonAnimation());
    animation->initWithData(data.get(), false);
    animation->setEffect(effectTemplate());
    animation->bindNodeProxy(skeletonNode);
    auto* liveUtil = kept(new spine::RealTimeAttachUtil());
    liveUtil->associateAttachedNode(animation->getSkeleton(), skeletonNode);
    animation->setAttachUtil(liveUtil);
    animation->setAnimation(0, "walk", true);
    for (int i = 0; i < 7; ++i) frame(kFrame);
    const spine::Bone& live = *animation->findBone("b1");
    const Mat4 followed = b1->getWorldMatrix();
    EXPECT_EQ(followed.m[0], live.getA());
    EXPECT_EQ(followed.m[1], live.getC());
    EXPECT_EQ(followed.m[12], live.getWorldX());
    EXPECT_EQ(followed.m[13], live.getWorldY());
}

TEST_F(SpineCacheModeAttachTest, batch_mode_writes_world_positions_and_draws_without_a_model_matrix) {
    renderer::NodeProxy* skeletonNode = memoryNode(0, "skeleton", nullptr);
    auto* assembler = new renderer::CustomAssembler();
    skeletonNode->setAssembler(assembler);
    // The node keeps the assembler alive from here, and the pointer is still read below.
    assembler->release();
    Mat4 world;
    Mat4::createTranslation(100, 50, 0, &world);
    Mat4 scale;
    Mat4::createScale(2, 2, 1, &scale);
    world = world * scale;
    skeletonNode->updateWorldMatrix(world);

    auto* shown = kept(new spine::SkeletonCacheAnimation("figure", true));
    shown->setEffect(effectTemplate());
    shown->bindNodeProxy(skeletonNode);
    shown->setUseTint(true);
    shown->setAnimation("walk", false);
    for (bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "model matrix");
        shown->setBatchEnabled(batch);
        shown->update(kFrame);
        frame();
        // In batch mode the node's matrix is already in the vertices, and applying it as a model
        // matrix too would move them twice.
        EXPECT_EQ(assembler->getUseModel(), !batch);
        const spine::SkeletonCache::FrameData& baked =
            *shown->getSkeletonCache()->getAnimationData("walk")->getFrameData(size_t(shown->getCurrentFrameIndex()));
        const auto* written = reinterpret_cast<const float*>(meshBuffer(true)->getVB().getBuffer());
        const auto* source = reinterpret_cast<const float*>(baked.vb.getBuffer());
        // The bake stays in skeleton space in both modes. A baked x of 10 is written as 10 with
        // the model matrix and as 100 + 2 * 10 = 120 in batch mode.
        for (uint32_t v = 0; v < baked.vb.length() / 24; ++v) {
            const float x = source[v * 6], y = source[v * 6 + 1];
            EXPECT_FLOAT_EQ(written[v * 6], batch ? 100 + 2 * x : x) << "vertex " << v;
            EXPECT_FLOAT_EQ(written[v * 6 + 1], batch ? 50 + 2 * y : y) << "vertex " << v;
            EXPECT_EQ(written[v * 6 + 2], source[v * 6 + 2]) << "u is kept";
        }
    }
}

}  // namespace
}  // namespace korrin::testing
