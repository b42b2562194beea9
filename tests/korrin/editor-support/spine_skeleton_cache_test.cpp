// The baked frames of the Spine skeleton cache: a frame's vertices, indices,
// colour runs and segments against the real-time renderer's output for the
// same pose (setup pose and bones moved by code), bone matrices, empty frames
// and the bake's bounds.
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korrin/editor-support/SpineDisplayTestSupport.h"
#include "korrin/editor-support/spine/SkeletonCacheData.h"
#include "korrin/editor-support/spine/SkeletonRenderer.h"

namespace korrin::testing {
namespace {

namespace cache = spine::cache;

// s0 region (white), s1 region tinted red, s2 additive, s3 a mesh on page two
// with a dark colour, s4 clips s5 with a triangle, s6 is invisible.
const char* const kFigure = R"({"bones":[{"name":"root"},{"name":"b1","parent":"root","x":20,"rotation":30,"length":10},
 {"name":"b2","parent":"b1","x":15,"scaleX":1.5,"length":5}],
"slots":[{"name":"s0","bone":"root","attachment":"a"},{"name":"s1","bone":"b1","attachment":"b","color":"ff0000ff"},
 {"name":"s2","bone":"b1","attachment":"a","blend":"additive"},
 {"name":"s3","bone":"b2","attachment":"c","color":"ffffffcc","dark":"00ff80"},
 {"name":"s4","bone":"root","attachment":"clip"},{"name":"s5","bone":"b2","attachment":"b"},
 {"name":"s6","bone":"root","attachment":"a","color":"ffffff00"}],
"skins":[{"name":"default","attachments":{"s0":{"a":{"width":16,"height":16}},"s1":{"b":{"width":16,"height":16}},
 "s2":{"a":{"width":16,"height":16,"x":4}},
 "s3":{"c":{"type":"mesh","uvs":[0,0,1,0,1,1,0,1],"triangles":[0,1,2,2,3,0],"vertices":[0,0,8,0,8,8,0,8]}},
 "s4":{"clip":{"type":"clipping","end":"s5","vertexCount":3,"vertices":[0,-20,60,-20,30,40]}},
 "s5":{"b":{"width":16,"height":16}},"s6":{"a":{"width":16,"height":16}}}}]})";

class SpineSkeletonCacheTest : public SpineDisplayTest {
protected:
    const char* skeletonJson() const override { return kFigure; }

    struct RealTime {
        spine::SkeletonRenderer* renderer;
        renderer::CustomAssembler* assembler;
    };
    // A renderer with tint, a white node and straight alpha: the colours a bake records.
    RealTime realTime() {
        auto* skeletonRenderer = kept(new spine::SkeletonRenderer());
        skeletonRenderer->initWithData(data.get(), false);
        skeletonRenderer->setUseTint(true);
        skeletonRenderer->setEffect(effectTemplate());
        renderer::CustomAssembler* assembler = nullptr;
        skeletonRenderer->bindNodeProxy(drawNode(&assembler));
        return {skeletonRenderer, assembler};
    }

    // The frame's vertices and indices equal what the renderer wrote in the last pass.
    static ::testing::AssertionResult sameAsRendered(const cache::FrameData& frame, renderer::CustomAssembler* assembler) {
        middleware::MeshBuffer* buffer = meshBuffer(true);
        const uint32_t bytes = frame.vb.length();
        if (bytes == 0) return ::testing::AssertionFailure() << "nothing baked";
        if (std::memcmp(buffer->getVB().getBuffer(), frame.vb.getBuffer(), bytes) != 0) {
            for (uint32_t i = 0; i < bytes; ++i)
                if (buffer->getVB().getBuffer()[i] != frame.vb.getBuffer()[i])
                    return ::testing::AssertionFailure() << "vertex byte " << i << " (vertex " << i / 24 << ", byte " << i % 24
                                                         << ") differs: " << int(buffer->getVB().getBuffer()[i]) << " rendered, "
                                                         << int(frame.vb.getBuffer()[i]) << " baked";
        }
        if (frame.getSegmentCount() != assembler->getIACount())
            return ::testing::AssertionFailure() << frame.getSegmentCount() << " baked segments, " << assembler->getIACount()
                                                 << " rendered";
        const auto* rendered = reinterpret_cast<const uint16_t*>(buffer->getIB().getBuffer());
        const auto* baked = reinterpret_cast<const uint16_t*>(frame.ib.getBuffer());
        int start = 0, firstVertex = 0;
        for (size_t s = 0; s < frame.getSegmentCount(); ++s) {
            const cache::SegmentData& segment = *frame.segments[s];
            if (assembler->getIA(s)->getStart() != start || assembler->getIA(s)->getCount() != segment.indexCount)
                return ::testing::AssertionFailure() << "segment " << s << " range differs";
            for (int k = start; k < start + segment.indexCount; ++k)
                if (rendered[k] != baked[k] + firstVertex)
                    return ::testing::AssertionFailure() << "index " << k << ": " << rendered[k] << " rendered, " << baked[k]
                                                         << " + " << firstVertex << " baked";
            start += segment.indexCount;
            firstVertex += segment.vertexFloatCount / 6;
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(SpineSkeletonCacheTest, a_baked_frame_holds_the_real_time_renderers_bytes_for_the_same_pose) {
    auto [skeletonRenderer, assembler] = realTime();
    spine::Skeleton& skeleton = *skeletonRenderer->getSkeleton();
    spine::SkeletonClipping clipper;

    struct Pose {
        const char* what;
        void (*change)(spine::Skeleton&);
    };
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
        const float expected[16] = {bone.getA(), bone.getC(), 0, 0, bone.getB(), bone.getD(), 0, 0,
                                    0,           0,           1, 0, bone.getWorldX(), bone.getWorldY(), 0, 1};
        for (int k = 0; k < 16; ++k) EXPECT_EQ(frame.bones[i].m[k], expected[k]) << "bone " << i << " element " << k;
    }

    // White s0, red s1, white s2, s3 with its alpha and dark colour, white s5 (clipped).
    struct Run {
        float color[4], dark[4];
        int end;  // float offset in the vertex buffer
    };
    const int clippedFloats = static_cast<int>(frame.vb.length() / 4) - 4 * 6 * 4;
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
    const Segment segments[] = {{0, 0}, {1, 0}, {0, 1}, {0, 0}};
    ASSERT_EQ(frame.getSegmentCount(), std::size(segments));
    for (size_t i = 0; i < std::size(segments); ++i) {
        EXPECT_EQ(frame.segments[i]->blendMode, segments[i].blend) << i;
        EXPECT_EQ(frame.segments[i]->getTexture(), spinePageTextures()[segments[i].page]) << i;
    }
    EXPECT_EQ(frame.segments[0]->indexCount, 12);
    EXPECT_EQ(frame.segments[0]->vertexFloatCount, 48);
}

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
    for (int i = 0; i < 5; ++i) ASSERT_NE(animation.buildFrameData(animation.getFrameCount()), nullptr);
    EXPECT_EQ(animation.buildFrameData(7), nullptr) << "no gaps";
    EXPECT_EQ(animation.buildFrameData(2), animation.getFrameData(2)) << "an existing frame is handed back";
    EXPECT_EQ(animation.getFrameData(5), nullptr);

    struct Row {
        int toFrame;
        bool need;
    };
    const Row rows[] = {{-1, true}, {4, false}, {5, true}, {INT_MAX, true}};
    for (const Row& row : rows) EXPECT_EQ(animation.needUpdate(row.toFrame), row.need) << row.toFrame;

    while (animation.needUpdate(-1)) {
        animation.buildFrameData(animation.getFrameCount());
        animation.totalTime += cache::FrameTime;
    }
    EXPECT_EQ(animation.getFrameCount(), size_t(cache::MaxCacheFrames)) << "120 s of frames, whatever the float sum says";
    EXPECT_FALSE(animation.needUpdate(INT_MAX));

    animation.reset();
    EXPECT_EQ(animation.getFrameCount(), 0u);
    EXPECT_TRUE(animation.needUpdate(0));
    animation.complete = true;
    EXPECT_FALSE(animation.needUpdate(-1)) << "a complete animation bakes no more";
}

}  // namespace
}  // namespace korrin::testing
