// The figure the Spine cache and cache-mode tests draw: seven slots over two
// atlas pages (a tinted region, an additive one, a mesh with a dark colour, a
// clipped region, an invisible slot) on bones root, b1, b2, with two
// animations: "walk" (1 s) turns b1 and fades s1 from red to green, "jump"
// (0.5 s) moves b2. The fixture compares baked frames with what the
// real-time renderer wrote.
#pragma once

#include <cstring>
#include <string>

#include "korrin/editor-support/SpineDisplayTestSupport.h"
#include "korrin/editor-support/spine/SkeletonAnimation.h"
#include "korrin/editor-support/spine/SkeletonCache.h"

namespace korrin::testing {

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

inline void addFigureAnimations(spine::SkeletonData& data) {
    {
        spine::Vector<spine::Timeline*> timelines;
        auto* rotate = new spine::RotateTimeline(3);
        rotate->setBoneIndex(1);
        rotate->setFrame(0, 0, 0);
        rotate->setFrame(1, 0.5f, 90);
        rotate->setFrame(2, 1, 20);
        timelines.add(rotate);
        auto* color = new spine::ColorTimeline(2);
        color->setSlotIndex(1);
        color->setFrame(0, 0, 1, 0, 0, 1);
        color->setFrame(1, 1, 0, 1, 0, 0.5f);
        timelines.add(color);
        data.getAnimations().add(new spine::Animation("walk", timelines, 1));
    }
    {
        spine::Vector<spine::Timeline*> timelines;
        auto* translate = new spine::TranslateTimeline(2);
        translate->setBoneIndex(2);
        translate->setFrame(0, 0, 0, 0);
        translate->setFrame(1, 0.5f, 10, 30);
        timelines.add(translate);
        data.getAnimations().add(new spine::Animation("jump", timelines, 0.5f));
    }
}

class SpineFigureTest : public SpineDisplayTest {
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

    void registerFigure(const std::string& uuid) { registerSkeleton(uuid, kFigure, addFigureAnimations); }
    // The skeleton JSON read over kTwoPageAtlas (and given to `prepare`), kept
    // by the shared skeleton data under the uuid.
    void registerSkeleton(const std::string& uuid, const char* json, void (*prepare)(spine::SkeletonData&) = nullptr) {
        spine::KorrinTextureLoader::setCustomTextureLoader(spinePageTexture);
        auto* skeletonAtlas = new spine::Atlas(kTwoPageAtlas, static_cast<int>(std::strlen(kTwoPageAtlas)), "",
                                               &spine::KorrinTextureLoader::shared());
        spine::KorrinTextureLoader::setCustomTextureLoader(nullptr);
        auto* skeletonLoader = new spine::KorrinAtlasAttachmentLoader(skeletonAtlas);
        spine::SkeletonJson reader(skeletonLoader);
        spine::SkeletonData* skeletonData = reader.readSkeletonData(json);
        ASSERT_TRUE(skeletonData) << reader.getError().buffer();
        if (prepare) prepare(*skeletonData);
        spine::SkeletonDataMgr::getInstance()->setSkeletonData(uuid, skeletonData, skeletonAtlas, skeletonLoader, {});
    }
};

// The figure with its animations, also under the uuid "figure" in the shared skeleton data.
class SpineSharedFigureTest : public SpineFigureTest {
protected:
    void SetUp() override {
        SpineFigureTest::SetUp();
        addFigureAnimations(*data);
        registerFigure("figure");
    }
    void TearDown() override {
        for (Ref* owned : refs) owned->release();
        refs.clear();
        spine::SkeletonCacheMgr::destroyInstance();
        spine::SkeletonDataMgr::destroyInstance();
        SpineFigureTest::TearDown();
    }
};

}  // namespace korrin::testing
