// The segments the Spine displays draw, in whole frames of the render flow on
// a real window: a texture page, blend mode or premultiplied alpha changed
// between two frames on the same segment reaches GL (the pixels read back),
// and a frame whose vertices pass one GPU buffer pair's 65,535 goes on in a
// new segment on the next pair (the GPU buffers read back), for the
// real-time and the cache-mode display alike.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/SpineDisplayTestSupport.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/spine/SkeletonCache.h"
#include "korrin/editor-support/spine/SkeletonCacheAnimation.h"
#include "korrin/editor-support/spine/SkeletonRenderer.h"
#include "korrin/editor-support/spine/SpineResources.h"
#include "renderer/CustomAssembler.h"
#include "renderer/IndexBuffer.h"
#include "renderer/InputAssembler.h"
#include "renderer/Texture2D.h"
#include "renderer/VertexBuffer.h"
#include "support/RenderFlowTestSupport.h"

namespace korrin::testing {
namespace {

using middleware::MeshBuffer;
using middleware::MiddlewareManager;

// Page "red.png" holds region "a", page "green.png" region "c"; each page's
// texels are all its colour.
const char* const kPages =
    "\nred.png\nsize: 64,64\nfilter: Nearest,Nearest\nrepeat: none\n"
    "a\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n"
    "\ngreen.png\nsize: 64,64\nfilter: Nearest,Nearest\nrepeat: none\n"
    "c\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n";

// One slot showing a 64 x 64 region over the origin; its other attachment is on the green page.
const char* const kSquare = R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"a"}],
"skins":[{"name":"default","attachments":{"s":{"a":{"width":64,"height":64},"c":{"width":64,"height":64}}}}],
"animations":{"still":{"bones":{"root":{"rotate":[{"time":0,"angle":0},{"time":0.05,"angle":0}]}}}}})";

// Five slots on bones 100 apart, each showing a strip mesh of `vertices`
// vertices over page one.
std::string stripSkeleton(int vertices) {
    std::string uvs, positions, triangles;
    for (int v = 0; v < vertices; ++v) {
        const std::string sep = v ? "," : "";
        uvs += sep + std::to_string((v % 2) * 0.25) + "," + std::to_string((v / 2 % 2) * 0.25);
        positions += sep + std::to_string(v / 2) + "," + std::to_string(v % 2 * 4);
    }
    for (int t = 0; t + 2 < vertices; ++t)
        triangles += (t ? "," : "") + std::to_string(t) + "," + std::to_string(t + 1) + "," + std::to_string(t + 2);
    std::string bones = R"({"name":"root"})", slots, skin;
    for (int s = 0; s < 5; ++s) {
        const std::string n = std::to_string(s);
        bones += R"(,{"name":"b)" + n + R"(","parent":"root","x":)" + std::to_string(100 * s) + "}";
        slots += std::string(s ? "," : "") + R"({"name":"s)" + n + R"(","bone":"b)" + n + R"(","attachment":"a"})";
        skin += std::string(s ? "," : "") + R"("s)" + n + R"(":{"a":{"type":"mesh","uvs":[)" + uvs + "],\"triangles\":[" +
                triangles + "],\"vertices\":[" + positions + "]}}";
    }
    return R"({"bones":[)" + bones + "],\"slots\":[" + slots + "],\"skins\":[{\"name\":\"default\",\"attachments\":{" + skin +
           "}}],\"animations\":{\"still\":{\"bones\":{\"root\":{\"rotate\":[{\"time\":0,\"angle\":0},{\"time\":0.05,"
           "\"angle\":0}]}}}}}";
}

// With the scene tests' vertex shader: the vertex colour times the texture the Spine segments set.
const char* const kFragmentShader = R"(
uniform sampler2D texture;
varying vec2 v_uv;
varying vec4 v_color;
void main() { gl_FragColor = v_color * texture2D(texture, v_uv); }
)";

middleware::Texture2D* pages[2] = {nullptr, nullptr};
middleware::Texture2D* pageOf(const char* path) { return std::strstr(path, "green") ? pages[1] : pages[0]; }

class SpineSegmentsTest : public RenderFlowTest {
protected:
    void SetUp() override {
        RenderFlowTest::SetUp();
        makeUnit(0, 3);
        camera();
        root = node(0, 1, 0, 0);
        host = node(0, 2, 0, 0, 0, root);
        host->setAssembler(assembler = keep(new renderer::CustomAssembler()));
        pages[0] = solidPageTexture({255, 0, 0, 255});
        pages[1] = solidPageTexture({0, 255, 0, 255});
        forward->getProgramLib()->define("spine", kSceneVertexShader, kFragmentShader, {});
        using Parameter = renderer::Technique::Parameter;
        renderer::Pass::Properties properties;
        properties[renderer::hashName("texture")] = Parameter("texture", Parameter::Type::TEXTURE_2D);
        drawEffect = effect(7, "opaque", "spine", properties);
        drawEffect->setCullMode(GL_NONE);  // region quads wind clockwise
    }
    void TearDown() override {
        for (Ref* display : displays) display->release();
        displays.clear();
        spine::SkeletonCacheMgr::destroyInstance();
        spine::SkeletonDataMgr::destroyInstance();
        for (middleware::Texture2D*& page : pages) {
            page->release();
            page = nullptr;
        }
        MiddlewareManager::destroyInstance();
        RenderFlowTest::TearDown();
    }

    // The skeleton read over kPages, kept by the shared data manager under `uuid`.
    void share(const std::string& uuid, const std::string& json) {
        spine::KorrinTextureLoader::setCustomTextureLoader(pageOf);
        auto* atlas = new spine::Atlas(kPages, static_cast<int>(std::strlen(kPages)), "", &spine::KorrinTextureLoader::shared());
        spine::KorrinTextureLoader::setCustomTextureLoader(nullptr);
        auto* loader = new spine::KorrinAtlasAttachmentLoader(atlas);
        spine::SkeletonJson reader(loader);
        spine::SkeletonData* data = reader.readSkeletonData(json.c_str());
        ASSERT_NE(data, nullptr) << reader.getError().buffer();
        spine::SkeletonDataMgr::getInstance()->setSkeletonData(uuid, data, atlas, loader, {});
    }
    spine::SkeletonRenderer* realTime(const std::string& uuid) {
        auto* made = new spine::SkeletonRenderer();
        displays.push_back(made);
        made->initWithUUID(uuid);
        made->setEffect(drawEffect);
        made->bindNodeProxy(host);
        return made;
    }
    spine::SkeletonCacheAnimation* cacheMode(const std::string& uuid) {
        auto* made = new spine::SkeletonCacheAnimation(uuid, false);
        displays.push_back(made);
        made->setEffect(drawEffect);
        made->bindNodeProxy(host);
        made->setAnimation("still", true);
        return made;
    }
    void frame() { flow->render(root, 1.0f / 60); }
    static std::vector<uint8_t> gpuBytes(GLenum target, GLuint buffer, size_t offset, size_t bytes) {
        std::vector<uint8_t> content(bytes);
        glBindBuffer(target, buffer);
        glGetBufferSubData(target, GLintptr(offset), GLsizeiptr(bytes), content.data());
        glBindBuffer(target, 0);
        return content;
    }

    renderer::NodeProxy* root = nullptr;
    renderer::NodeProxy* host = nullptr;
    renderer::CustomAssembler* assembler = nullptr;
    renderer::EffectVariant* drawEffect = nullptr;
    std::vector<Ref*> displays;
};

TEST_F(SpineSegmentsTest, a_page_blend_or_alpha_change_between_frames_reaches_gl_on_the_same_segment) {
    // The skeleton of the display drawn; the cache-mode display's cache is its own.
    struct Display {
        const char* what;
        std::function<spine::Skeleton*()> make;
        std::function<void(Ref*)> rebake;  // after the skeleton changed
        std::function<void(Ref*, bool)> premultiply;
    };
    const Display kinds[] = {
        {"real time", [this] { return realTime("square")->getSkeleton(); }, [](Ref*) {},
         [](Ref* d, bool on) { static_cast<spine::SkeletonRenderer*>(d)->setOpacityModifyRGB(on); }},
        {"cache mode", [this] { return cacheMode("square")->getSkeleton(); },
         [](Ref* d) { static_cast<spine::SkeletonCacheAnimation*>(d)->updateAllAnimationCache(); },
         [](Ref* d, bool on) { static_cast<spine::SkeletonCacheAnimation*>(d)->setOpacityModifyRGB(on); }},
    };
    struct Change {
        const char* what;
        std::function<void(spine::Skeleton&, Ref*, const Display&)> apply;
        Rgba8 before, after;  // the centre pixel over black
    };
    const Change changes[] = {
        {"texture page", [](spine::Skeleton& s, Ref*, const Display&) { s.setAttachment("s", "c"); },
         {255, 0, 0, 255}, {0, 255, 0, 255}},
        // Multiplying over black leaves black.
        {"blend mode",
         [](spine::Skeleton& s, Ref*, const Display&) { s.findSlot("s")->getData().setBlendMode(spine::BlendMode_Multiply); },
         {255, 0, 0, 255}, {0, 0, 0, 255}},
        // Half alpha: 255 x 0.5 straight, or the premultiplied 127 added whole; GL_SRC_ALPHA over
        // premultiplied bytes would halve it again.
        {"premultiplied alpha", [](spine::Skeleton&, Ref* d, const Display& kind) { kind.premultiply(d, true); },
         {127, 0, 0, 255}, {127, 0, 0, 255}},
    };
    for (const Display& kind : kinds) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(kind.what) + ", " + change.what);
            share("square", kSquare);
            spine::Skeleton* skeleton = kind.make();
            Ref* display = displays.back();
            if (std::string(change.what) == "premultiplied alpha") skeleton->findSlot("s")->getColor().a = 0.5f;
            frame();
            frame();
            ASSERT_EQ(assembler->getIACount(), 1u);
            EXPECT_NEAR(at(0, 0)[0], change.before[0], 1);
            EXPECT_EQ(at(0, 0)[1], change.before[1]);
            renderer::EffectVariant* segment = assembler->getEffect(0);

            change.apply(*skeleton, display, kind);
            kind.rebake(display);
            frame();
            frame();
            ASSERT_EQ(assembler->getIACount(), 1u);
            EXPECT_EQ(assembler->getEffect(0), segment) << "the same segment's variant, set anew";
            EXPECT_NEAR(at(0, 0)[0], change.after[0], 1);
            EXPECT_EQ(at(0, 0)[1], change.after[1]);
            EXPECT_EQ(at(0, 0)[2], change.after[2]);

            for (Ref* made : displays) made->release();
            displays.clear();
            spine::SkeletonDataMgr::destroyInstance();
        }
    }
}

TEST_F(SpineSegmentsTest, vertices_past_one_buffer_pair_go_on_in_a_new_segment_on_the_next_pair) {
    // Five meshes of 20,000 vertices: three fill 60,000 of the first pair's 65,535, the fourth
    // crosses into the second pair although texture and blend mode stay the same.
    constexpr int kVertices = 20000, kIndices = 3 * (kVertices - 2);
    share("strips", stripSkeleton(kVertices));
    struct Row {
        const char* what;
        bool tint;
        std::function<void(bool)> make;
    };
    const Row rows[] = {
        {"real time", false, [this](bool tint) { realTime("strips")->setUseTint(tint); }},
        {"real time with tint", true, [this](bool tint) { realTime("strips")->setUseTint(tint); }},
        {"cache mode", false, [this](bool tint) { cacheMode("strips")->setUseTint(tint); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.make(row.tint);
        frame();
        MeshBuffer* mesh = MiddlewareManager::getInstance()->getMeshBuffer(row.tint ? 6 : 5);
        ASSERT_EQ(mesh->getBufferPos(), 1u) << "the frame ended in the second pair";
        ASSERT_EQ(assembler->getIACount(), 2u) << "one segment a pair";
        const renderer::InputAssembler* first = assembler->getIA(0);
        const renderer::InputAssembler* second = assembler->getIA(1);
        EXPECT_EQ(first->getVertexBuffer(), mesh->getVBList()[0]);
        EXPECT_EQ(first->getStart(), 0);
        EXPECT_EQ(first->getCount(), 3 * kIndices);
        EXPECT_EQ(second->getVertexBuffer(), mesh->getVBList()[1]);
        EXPECT_EQ(second->getIndexBuffer(), mesh->getIBList()[1]);
        EXPECT_EQ(second->getStart(), 0);
        EXPECT_EQ(second->getCount(), 2 * kIndices);

        // What reached the GPU: the second pair starts with the fourth mesh (on the bone at x 300),
        // its indices counting from that pair's first vertex.
        const size_t stride = row.tint ? 24 : 20;
        std::vector<uint8_t> indexBytes = gpuBytes(GL_ELEMENT_ARRAY_BUFFER, mesh->getIBList()[1]->getHandle(), 0,
                                                   size_t(2 * kIndices) * 2);
        std::vector<uint16_t> indices(indexBytes.size() / 2);
        std::memcpy(indices.data(), indexBytes.data(), indexBytes.size());
        EXPECT_EQ(indices[0], 0);
        EXPECT_EQ(indices[kIndices - 1], kVertices - 1);
        EXPECT_EQ(indices[kIndices], kVertices) << "the fifth mesh follows the fourth in the pair";
        std::vector<uint8_t> vertex = gpuBytes(GL_ARRAY_BUFFER, mesh->getVBList()[1]->getHandle(), 0, stride);
        float x = 0;
        std::memcpy(&x, vertex.data(), sizeof x);
        EXPECT_EQ(x, 300);
        EXPECT_EQ(vertex[16], 255) << "its colour";

        for (Ref* made : displays) made->release();
        displays.clear();
    }
}

}  // namespace
}  // namespace korrin::testing
