// The baked frames of the Spine skeleton cache: a frame's vertices, indices,
// colour runs and segments against the real-time renderer's output for the
// same pose (setup pose and bones moved by code), bone matrices, empty frames
// and the bake's bounds.
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korrin/editor-support/SpineFigureTestSupport.h"

namespace korrin::testing {
namespace {

using SpineSkeletonCacheTest = SpineFigureTest;

// Both paths work on one and the same skeleton object: the real-time pass draws it, then the bake
// reads it in the unchanged pose, so any differing byte comes from the bake and not from the pose.
TEST_F(SpineSkeletonCacheTest, a_baked_frame_holds_the_real_time_renderers_bytes_for_the_same_pose) {
    auto [skeletonRenderer, assembler] = realTime();
    spine::Skeleton& skeleton = *skeletonRenderer->getSkeleton();
    spine::SkeletonClipping clipper;

    struct Pose {
        const char* what;
        void (*change)(spine::Skeleton&);
    };
    // The changes are not undone between rows. The colour row is therefore compared with the bones
    // still turned and scaled.
    const Pose poses[] = {
        {"setup pose", [](spine::Skeleton&) {}},
        {"bones turned and scaled by code",
         [](spine::Skeleton& s) {
             s.findBone("b1")->setRotation(-75);
             s.findBone("b2")->setScaleY(-0.5f);
             s.findBone("root")->setX(12.5f);
         }},
        {"slot colours changed by code",
         [](spine::Skeleton& s) {
             s.findSlot("s0")->getColor().set(0.3f, 0.6f, 0.9f, 0.7f);
             s.getColor().set(1, 0.5f, 1, 0.8f);
         }},
    };
    for (const Pose& pose : poses) {
        SCOPED_TRACE(pose.what);
        pose.change(skeleton);
        // The changes above touch local values only. World transforms have to be recomputed before
        // either path reads them.
        skeleton.updateWorldTransform();
        frame();
        cache::FrameData baked;
        cache::bakeFrame(skeleton, clipper, baked);
        EXPECT_TRUE(sameAsRendered(baked, assembler));
        EXPECT_EQ(baked.getSegmentCount(), 4u) << "page one, additive, page two, page one (clipped)";
    }
}

TEST_F(SpineSkeletonCacheTest, frames_record_bones_colour_runs_and_segments) {
    auto [skeletonRenderer, assembler] = realTime();
    spine::Skeleton& skeleton = *skeletonRenderer->getSkeleton();
    skeleton.updateWorldTransform();
    spine::SkeletonClipping clipper;
    cache::FrameData frame;
    cache::bakeFrame(skeleton, clipper, frame);

    ASSERT_EQ(frame.getBoneCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const spine::Bone& bone = *skeleton.getBones()[i];
        // A column-major 4 x 4 matrix: a and c form the first column, b and d the second, and the
        // world position sits in elements 12 and 13. Other tests read m[0] and m[12] on the
        // strength of this layout.
        const float expected[16] = {bone.getA(), bone.getC(), 0, 0, bone.getB(), bone.getD(), 0, 0,
                                    0,           0,           1, 0, bone.getWorldX(), bone.getWorldY(), 0, 1};
        for (int k = 0; k < 16; ++k) EXPECT_EQ(frame.bones[i].m[k], expected[k]) << "bone " << i << " element " << k;
    }

    // White s0, red s1, white s2, s3 with its alpha and dark colour, white s5 (clipped).
    struct Run {
        float color[4], dark[4];
        int end;  // float offset in the vertex buffer
    };
    // The buffer length is in bytes, so dividing by 4 gives floats. Four unclipped slots of 4
    // vertices with 6 floats each take 96 of them. The rest belongs to the clipped slot, whose
    // vertex count depends on the clipping.
    const int clippedFloats = static_cast<int>(frame.vb.length() / 4) - 4 * 6 * 4;
    // Each end is a running total, not a length: one quad is 4 x 6 = 24 floats, giving 24, 48, 72
    // and 96. The third run repeats the first one's colours but stays separate, because a run
    // covers consecutive vertices only.
    const Run runs[] = {{{255, 255, 255, 255}, {0, 0, 0, 0}, 24},
                        {{255, 0, 0, 255}, {0, 0, 0, 0}, 48},
                        {{255, 255, 255, 255}, {0, 0, 0, 0}, 72},
                        {{255, 255, 255, 204}, {0, 255, 128, 0}, 96},
                        {{255, 255, 255, 255}, {0, 0, 0, 0}, 96 + clippedFloats}};
    ASSERT_EQ(frame.getColorCount(), std::size(runs));
    for (size_t i = 0; i < std::size(runs); ++i) {
        const cache::ColorData& run = frame.colors[i];
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(run.finalColor[c], runs[i].color[c]) << "run " << i << " colour " << c;
            EXPECT_FLOAT_EQ(run.darkColor[c], runs[i].dark[c]) << "run " << i << " dark " << c;
        }
        EXPECT_EQ(run.vertexFloatOffset, runs[i].end) << "run " << i << " ends where the next slot's vertices start";
    }
    EXPECT_GT(clippedFloats, 0) << "the clipped region keeps some triangles";

    struct Segment {
        int blend;
        size_t page;
    };
    // Segments split on blend mode and page, not on colour. White s0 and red s1 therefore share
    // the first segment while having a colour run each. The last segment has the first one's state
    // but cannot join it without changing the draw order.
    const Segment segments[] = {{0, 0}, {1, 0}, {0, 1}, {0, 0}};
    ASSERT_EQ(frame.getSegmentCount(), std::size(segments));
    for (size_t i = 0; i < std::size(segments); ++i) {
        EXPECT_EQ(frame.segments[i]->blendMode, segments[i].blend) << i;
        EXPECT_EQ(frame.segments[i]->getTexture(), spinePageTextures()[segments[i].page]) << i;
    }
    // Two quads: 2 x 6 indices and 2 x 24 floats.
    EXPECT_EQ(frame.segments[0]->indexCount, 12);
    EXPECT_EQ(frame.segments[0]->vertexFloatCount, 48);
}

// A fully transparent skeleton leaves out the bones as well as the geometry, so a reader of frames
// must not count on one matrix per bone.
TEST_F(SpineSkeletonCacheTest, a_skeleton_of_alpha_zero_bakes_an_empty_frame) {
    spine::Skeleton skeleton(data.get());
    skeleton.updateWorldTransform();
    skeleton.getColor().a = 0;
    spine::SkeletonClipping clipper;
    cache::FrameData frame;
    cache::bakeFrame(skeleton, clipper, frame);
    EXPECT_EQ(frame.getBoneCount(), 0u);
    EXPECT_EQ(frame.getSegmentCount(), 0u);
    EXPECT_EQ(frame.getColorCount(), 0u);
    EXPECT_EQ(frame.vb.length(), 0u);
}

TEST(SpineCacheAnimationData, baking_stops_at_completion_at_the_frame_asked_for_and_at_120_seconds) {
    cache::AnimationData animation("walk");
    // A frame is appended only when the index asked for equals the current count, so passing the
    // count grows the list by one. After five calls the frames are 0 to 4.
    for (int i = 0; i < 5; ++i) ASSERT_NE(animation.buildFrameData(animation.getFrameCount()), nullptr);
    EXPECT_EQ(animation.buildFrameData(7), nullptr) << "no gaps";
    EXPECT_EQ(animation.buildFrameData(2), animation.getFrameData(2)) << "an existing frame is handed back";
    EXPECT_EQ(animation.getFrameData(5), nullptr);

    struct Row {
        int toFrame;
        bool need;
    };
    // -1 sets no frame limit. With five frames baked, frame 4 already exists and needs nothing,
    // while frame 5 is the next one to bake.
    const Row rows[] = {{-1, true}, {4, false}, {5, true}, {INT_MAX, true}};
    for (const Row& row : rows) EXPECT_EQ(animation.needUpdate(row.toFrame), row.need) << row.toFrame;

    // Adding 1/60 s thousands of times drifts in float, so the loop has to stop by the frame count
    // for the total to be exact.
    while (animation.needUpdate(-1)) {
        animation.buildFrameData(animation.getFrameCount());
        animation.totalTime += cache::FrameTime;
    }
    EXPECT_EQ(animation.getFrameCount(), size_t(cache::MaxCacheFrames)) << "120 s of frames, whatever the float sum says";
    EXPECT_FALSE(animation.needUpdate(INT_MAX));

    // The reset must clear the accumulated time along with the frames, otherwise the animation
    // would still count as being at its limit.
    animation.reset();
    EXPECT_EQ(animation.getFrameCount(), 0u);
    EXPECT_TRUE(animation.needUpdate(0));
    animation.complete = true;
    EXPECT_FALSE(animation.needUpdate(-1)) << "a complete animation bakes no more";
}

TEST_F(SpineSharedFigureTest, every_baked_frame_equals_the_real_time_animation_at_the_same_time) {
    auto* skeletonCache = kept(new spine::SkeletonCache());
    skeletonCache->initWithUUID("figure");
    spine::SkeletonCache::AnimationData* walk = skeletonCache->buildAnimationData("walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(skeletonCache->buildAnimationData("fly"), nullptr) << "no record for a name the data lacks";
    // The frame number is inclusive, so asking for frame 9 leaves ten frames, 0 to 9.
    skeletonCache->updateToFrame("walk", 9);
    EXPECT_EQ(walk->getFrameCount(), 10u) << "lazily, up to the frame asked for";
    EXPECT_FALSE(walk->isComplete());
    skeletonCache->updateToFrame("walk");
    ASSERT_TRUE(walk->isComplete()) << "the complete event ends the bake";
    // One frame of tolerance, since the summed float steps may reach 1 s just before or just after
    // the 60th.
    EXPECT_NEAR(walk->getFrameCount(), 60, 1) << "a 1 s animation in frames of 1/60 s";

    // Frame i is the pose (i + 1) / 60 s into the animation.
    auto* animation = kept(new spine::SkeletonAnimation());
    animation->initWithData(data.get(), false);
    // The baked vertices carry a dark colour, so the real-time node has to use the tint layout for
    // the bytes to be comparable.
    animation->setUseTint(true);
    animation->setEffect(effectTemplate());
    renderer::CustomAssembler* assembler = nullptr;
    animation->bindNodeProxy(drawNode(&assembler));
    animation->setAnimation(0, "walk", false);
    for (size_t i = 0; i < walk->getFrameCount(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // One step of the cache's own frame time per frame, taken before comparing because frame 0
        // is already one step in. The comparison is exact, and a single jump to the same time
        // could round differently from the summed steps.
        middleware::MiddlewareManager::getInstance()->update(spine::SkeletonCache::FrameTime);
        middleware::MiddlewareManager::getInstance()->render(0);
        const spine::SkeletonCache::FrameData& frame = *walk->getFrameData(i);
        ASSERT_TRUE(sameAsRendered(frame, assembler));
        const spine::Bone& b1 = *animation->findBone("b1");
        EXPECT_EQ(frame.bones[1].m[0], b1.getA());
        EXPECT_EQ(frame.bones[1].m[12], b1.getWorldX());
    }
}

TEST_F(SpineSharedFigureTest, asking_for_another_animation_first_finishes_the_one_being_baked) {
    auto* skeletonCache = kept(new spine::SkeletonCache());
    skeletonCache->initWithUUID("figure");
    spine::SkeletonCache::AnimationData* walk = skeletonCache->buildAnimationData("walk");
    spine::SkeletonCache::AnimationData* jump = skeletonCache->buildAnimationData("jump");
    // Stops well short of walk's end, so walk is still unfinished when jump is asked for.
    skeletonCache->updateToFrame("walk", 10);
    skeletonCache->updateToFrame("jump", 3);
    EXPECT_TRUE(walk->isComplete()) << "walk was baked to its end first";
    EXPECT_EQ(jump->getFrameCount(), 4u);
    const float b2x = jump->getFrameData(0)->bones[2].m[12];
    // jump starts from its first frame: b2 moved by 10 x (1/60) / 0.5 along b1's axis, not from walk's last pose.
    auto* reference = kept(new spine::SkeletonAnimation());
    reference->initWithData(data.get(), false);
    reference->setAnimation(0, "jump", false);
    reference->update(spine::SkeletonCache::FrameTime);
    EXPECT_FLOAT_EQ(b2x, reference->findBone("b2")->getWorldX());

    // The records themselves survive the reset, so pointers such as walk stay usable. Their frames
    // are gone, and frame pointers taken earlier must not be used any more.
    skeletonCache->resetAllAnimationData();
    EXPECT_EQ(walk->getFrameCount(), 0u);
    EXPECT_FALSE(walk->isComplete());
    skeletonCache->updateToFrame("walk", 0);
    EXPECT_EQ(walk->getFrameCount(), 1u) << "baked again on demand";
}

TEST_F(SpineSharedFigureTest, the_manager_shares_one_cache_per_uuid_and_displays_keep_theirs_alive) {
    spine::SkeletonCacheMgr* manager = spine::SkeletonCacheMgr::getInstance();
    spine::SkeletonCache* first = manager->buildSkeletonCache("figure");
    EXPECT_EQ(manager->buildSkeletonCache("figure"), first);
    EXPECT_NE(first->getSkeleton(), nullptr) << "initialised from the shared skeleton data";
    // This reference keeps the cache readable after the manager drops it. It also keeps its
    // address occupied, so the later comparison with the second cache cannot be fooled by reused
    // memory.
    first->retain();  // as a display does
    manager->removeSkeletonCache("figure");
    manager->removeSkeletonCache("figure");  // a second removal changes nothing
    EXPECT_EQ(first->getReferenceCount(), 2u) << "ours and the autorelease pool's";
    spine::SkeletonCache* second = manager->buildSkeletonCache("figure");
    EXPECT_NE(second, first) << "a removed uuid gets a new cache";
    first->release();
    // Without a reference of its own the test could not rely on reading the count after the
    // manager is destroyed.
    second->retain();
    const auto before = second->getReferenceCount();
    spine::SkeletonCacheMgr::destroyInstance();
    EXPECT_EQ(second->getReferenceCount(), before - 1) << "the teardown releases the manager's reference";
    second->release();
}

}  // namespace
}  // namespace korrin::testing
