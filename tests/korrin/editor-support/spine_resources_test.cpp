// The engine's glue around the Spine runtime: skeleton data shared by uuid,
// atlas pages as middleware textures with their sampler settings, the vertex
// templates of regions and meshes, the runtime's hooks and the vertex-effect
// holder.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include "korrin/editor-support/SpineTestSupport.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/spine/SpineResources.h"

namespace korrin::testing {
namespace {

// Ownership of the heap object passes to the manager in setSkeletonData; no test deletes it.
spine::SkeletonData* emptyData() { return new spine::SkeletonData(); }

// Storing data counts as one share and retainByUUID adds a second, so the count goes 1, 2, 1, 0.
// The notices must arrive at the step to 0 and not at the first release, in the order in which the
// texture indices were given.
TEST(SpineSkeletonDataMgr, the_last_release_sends_every_texture_notice_then_destroys) {
    spine::SkeletonDataMgr* manager = spine::SkeletonDataMgr::getInstance();
    std::vector<int> notices;
    // The manager is a shared instance that outlives this test, while the callback holds a
    // reference to a local vector. That is why the callback is cleared at the end.
    manager->setDestroyCallback([&](int index) { notices.push_back(index); });
    EXPECT_EQ(manager->retainByUUID("nothing"), nullptr);
    EXPECT_FALSE(manager->hasSkeletonData("nothing"));

    manager->setSkeletonData("a", emptyData(), nullptr, nullptr, {3, 7});
    spine::SkeletonData* shared = manager->retainByUUID("a");
    ASSERT_NE(shared, nullptr);
    manager->releaseByUUID("a");  // a renderer still holds it
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(manager->hasSkeletonData("a"));
    manager->releaseByUUID("a");
    EXPECT_EQ(notices, (std::vector<int>{3, 7}));
    EXPECT_FALSE(manager->hasSkeletonData("a"));
    manager->setDestroyCallback(nullptr);
}

// A renderer made before its uuid's data was replaced releases the info it
// retained, not the new one.
TEST(SpineSkeletonDataMgr, replaced_data_is_not_released_by_an_older_renderer) {
    spine::SkeletonDataMgr* manager = spine::SkeletonDataMgr::getInstance();
    std::vector<int> notices;
    manager->setDestroyCallback([&](int index) { notices.push_back(index); });
    // The map's own share makes the count 1, and the retain on the next line makes it 2.
    manager->setSkeletonData("b", emptyData(), nullptr, nullptr, {1});
    spine::SkeletonDataInfo* old = manager->retainInfoByUUID("b");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->getReferenceCount(), 2u);

    // Storing under a uuid already in use swaps the map's entry and drops the map's share of the
    // old info, 2 - 1 = 1. The remaining share keeps the old info alive, so reading its count
    // afterwards is valid.
    manager->setSkeletonData("b", emptyData(), nullptr, nullptr, {2});
    EXPECT_EQ(old->getReferenceCount(), 1u) << "the map let go of the old info";
    EXPECT_TRUE(notices.empty()) << "the old info is still in use";
    spine::SkeletonDataInfo* current = manager->retainInfoByUUID("b");
    ASSERT_NE(current, old);
    // Given back at once, so that the map's share is again the one share on the new info before
    // the old one is released.
    manager->releaseInfo("b", current);

    // Both infos go by the uuid "b", so the pointer has to decide which one loses a share. A
    // release by uuid alone would hit the new data.
    manager->releaseInfo("b", old);  // the older renderer goes
    EXPECT_TRUE(manager->hasSkeletonData("b")) << "the new data stays";
    // Index 1 is not announced even though the old info has lost its last share: its uuid now
    // belongs to the replacement.
    EXPECT_TRUE(notices.empty());
    EXPECT_NE(manager->retainByUUID("b"), nullptr);
    // Two releases pair with the map's share and the retain just above; the second one brings the
    // count to 0 and announces index 2.
    manager->releaseByUUID("b");
    manager->releaseByUUID("b");
    EXPECT_EQ(notices, (std::vector<int>{2}));
    manager->setDestroyCallback(nullptr);
}

// Releases by uuid beyond the manager's shares, and the manager's end, leave a renderer's share.
TEST(SpineSkeletonDataMgr, the_manager_gives_back_only_the_shares_it_owns) {
    // Declared outside the block because the info has to be inspected after the manager is
    // destroyed.
    spine::SkeletonDataInfo* held = nullptr;
    std::vector<int> notices;
    {
        // A local manager instead of the shared instance, so that its destructor runs at the end
        // of the block.
        spine::SkeletonDataMgr manager;
        manager.setDestroyCallback([&](int index) { notices.push_back(index); });
        manager.setSkeletonData("a", emptyData(), nullptr, nullptr, {4});
        ASSERT_NE(manager.retainByUUID("a"), nullptr);
        held = manager.retainInfoByUUID("a");  // a renderer's
        // Three shares exist here: the map's, the one from retainByUUID and the renderer's. Of the
        // four releases two take effect, 3 - 2 = 1, and the other two must change nothing, because
        // the last share was handed out through retainInfoByUUID.
        for (int release = 0; release < 4; ++release) manager.releaseByUUID("a");
        EXPECT_EQ(held->getReferenceCount(), 1u);
        EXPECT_TRUE(manager.hasSkeletonData("a")) << "the renderer still uses it";
        EXPECT_TRUE(notices.empty());
        // The entry can still be retained by uuid after the excess releases. This share belongs to
        // the manager again, so its destructor has to return it.
        ASSERT_NE(manager.retainByUUID("a"), nullptr);
        EXPECT_EQ(held->getReferenceCount(), 2u);
    }
    EXPECT_EQ(held->getReferenceCount(), 1u) << "the manager's end gave back its one share";
    EXPECT_TRUE(notices.empty());
    // This manager has no entry for "a", so releaseInfo has to work from the pointer it is given.
    spine::SkeletonDataMgr later;
    later.releaseInfo("a", held);  // the renderer goes after the manager: the info goes with it
    EXPECT_TRUE(notices.empty());
}

TEST(SpineTextureLoader, atlas_filters_and_wraps_map_to_gl_values) {
    struct Row {
        spine::TextureFilter filter;
        uint32_t gl;
    };
    // Unknown falls back to plain linear, and MipMap means the same as MipMapLinearLinear. In the
    // mixed names the first word is the filter within a mipmap level and the second the filter
    // between levels, as in the GL names.
    const Row rows[] = {
        {spine::TextureFilter_Nearest, GL_NEAREST},
        {spine::TextureFilter_Linear, GL_LINEAR},
        {spine::TextureFilter_Unknown, GL_LINEAR},
        {spine::TextureFilter_MipMap, GL_LINEAR_MIPMAP_LINEAR},
        {spine::TextureFilter_MipMapLinearLinear, GL_LINEAR_MIPMAP_LINEAR},
        {spine::TextureFilter_MipMapNearestNearest, GL_NEAREST_MIPMAP_NEAREST},
        {spine::TextureFilter_MipMapLinearNearest, GL_LINEAR_MIPMAP_NEAREST},
        {spine::TextureFilter_MipMapNearestLinear, GL_NEAREST_MIPMAP_LINEAR},
    };
    for (const Row& row : rows) EXPECT_EQ(spine::filterToGL(row.filter), row.gl) << row.filter;
    EXPECT_EQ(spine::wrapToGL(spine::TextureWrap_ClampToEdge), uint32_t(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(spine::wrapToGL(spine::TextureWrap_Repeat), uint32_t(GL_REPEAT));
    // Mirroring is not carried over: a mirrored wrap is expected to become a plain repeat.
    EXPECT_EQ(spine::wrapToGL(spine::TextureWrap_MirroredRepeat), uint32_t(GL_REPEAT));
}

// At file scope because suppliedTexture is a plain function without captures and has no other way
// to reach the test's texture.
middleware::Texture2D* pageTexture = nullptr;
std::string requestedPath;

// Hands out the pointer without adding a share; the loader takes its own, which the reference
// count of 2 in the test confirms.
middleware::Texture2D* suppliedTexture(const char* path) {
    requestedPath = path;
    return pageTexture;
}

TEST(SpineTextureLoader, pages_take_the_supplied_texture_its_size_and_sampler_settings) {
    pageTexture = new middleware::Texture2D();
    // The size differs from the 64,64 written in the atlas text, so the checks can tell which of
    // the two the page and its regions use.
    pageTexture->setPixelsWide(512);
    pageTexture->setPixelsHigh(256);
    std::vector<uint32_t> params;
    // Installed before the atlas is built, since the sampler settings are sent while its pages
    // load.
    pageTexture->setTexParamCallback([&](int, uint32_t min, uint32_t mag, uint32_t s, uint32_t t) { params = {min, mag, s, t}; });
    const std::string text = "\npage.png\nsize: 64,64\nfilter: MipMap,Nearest\nrepeat: x\nr\n  rotate: false\n  xy: 0, 0\n  size: 8, 8\n";

    {
        spine::Atlas withoutHook(text.c_str(), static_cast<int>(text.size()), "dir", &spine::KorrinTextureLoader::shared());
        EXPECT_EQ(withoutHook.getPages()[0]->getRendererObject(), nullptr) << "no hook, no texture";
    }
    spine::KorrinTextureLoader::setCustomTextureLoader(suppliedTexture);
    {
        spine::Atlas atlas(text.c_str(), static_cast<int>(text.size()), "dir", &spine::KorrinTextureLoader::shared());
        // The pages were loaded in the constructor above, so the hook can be removed here without
        // affecting this atlas.
        spine::KorrinTextureLoader::setCustomTextureLoader(nullptr);
        const spine::AtlasPage& page = *atlas.getPages()[0];
        EXPECT_EQ(requestedPath, "dir/page.png");
        EXPECT_EQ(page.getRendererObject(), pageTexture);
        EXPECT_EQ(pageTexture->getReferenceCount(), 2u);
        EXPECT_EQ(page.width, 512);
        EXPECT_EQ(page.height, 256);
        // "MipMap,Nearest" gives the min and mag filters, and "repeat: x" repeats along s while t
        // stays clamped.
        EXPECT_EQ(params, (std::vector<uint32_t>{GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, GL_REPEAT, GL_CLAMP_TO_EDGE}));
        // Region coordinates use the texture's size.
        EXPECT_FLOAT_EQ(atlas.findRegion(spine::String("r"))->u2, 8 / 512.f);

        // Attachments made while the data is read get their vertex templates.
        spine::KorrinAtlasAttachmentLoader loader(&atlas);
        spine::SkeletonJson reader(&loader);
        std::unique_ptr<spine::SkeletonData> data(reader.readSkeletonData(
            R"({"bones":[{"name":"root"}],"slots":[{"name":"a","bone":"root","attachment":"r"},{"name":"b","bone":"root","attachment":"m"}],
"skins":[{"name":"default","attachments":{"a":{"r":{"width":8,"height":8}},
 "b":{"m":{"type":"mesh","path":"r","uvs":[0,0,1,0,1,1,0,1],"triangles":[0,1,2,2,3,0],"vertices":[0,0,8,0,8,8,0,8]}}}}]})"));
        ASSERT_TRUE(data) << reader.getError().buffer();
        auto* region = static_cast<spine::RegionAttachment*>(data->getDefaultSkin()->getAttachment(0, spine::String("r")));
        auto* regionVertices = static_cast<spine::AttachmentVertices*>(region->getRendererObject());
        ASSERT_NE(regionVertices, nullptr);
        EXPECT_EQ(regionVertices->texture, pageTexture);
        EXPECT_EQ(regionVertices->triangles.vertexCount, 4);
        EXPECT_EQ(regionVertices->triangles.indexCount, 6);
        // The runtime keeps UVs as a flat list of u, v pairs, so corner i reads entries 2i and 2i
        // + 1.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(regionVertices->triangles.vertices[i].u, region->getUVs()[i * 2]);
            EXPECT_EQ(regionVertices->triangles.vertices[i].v, region->getUVs()[i * 2 + 1]);
        }
        auto* mesh = static_cast<spine::MeshAttachment*>(data->getDefaultSkin()->getAttachment(1, spine::String("m")));
        auto* meshVertices = static_cast<spine::AttachmentVertices*>(mesh->getRendererObject());
        ASSERT_NE(meshVertices, nullptr);
        EXPECT_EQ(meshVertices->triangles.vertexCount, 4);
        EXPECT_EQ(meshVertices->triangles.indexCount, 6);
        EXPECT_NE(meshVertices->triangles.indices, mesh->getTriangles().buffer()) << "the template's own indices";
        EXPECT_TRUE(std::equal(meshVertices->triangles.indices, meshVertices->triangles.indices + 6,
                               mesh->getTriangles().buffer()));
        EXPECT_EQ(meshVertices->triangles.vertices[2].u, mesh->getUVs()[4]);
        // The four shares are the test's own, the atlas page's, the region template's and the mesh
        // template's.
        EXPECT_EQ(pageTexture->getReferenceCount(), 4u) << "each template holds the texture";
    }
    EXPECT_EQ(pageTexture->getReferenceCount(), 1u) << "the atlas let go of its page texture";
    pageTexture->release();
    pageTexture = nullptr;
}

void* lastFreed = nullptr;
// Records the address for comparison; the block must not be read through it, as it is being freed.
void rememberFreed(void* block) { lastFreed = block; }

TEST(SpineExtension, frees_are_announced_and_files_come_through_the_file_layer) {
    spine::KorrinExtension extension;
    spine::SpineExtension* previous = spine::SpineExtension::getInstance();
    // Spine objects allocate and free through the current instance, so the extension has to be in
    // place before the Color is created. The previous one is restored at the end because this
    // extension is a local variable.
    spine::SpineExtension::setInstance(&extension);
    spine::KorrinExtension::setSpineObjectDisposeCallback(rememberFreed);
    auto* object = new spine::Color(1, 1, 1, 1);
    // Copied before the delete, because the value of a deleted pointer may not be relied on.
    const void* address = object;
    delete object;
    EXPECT_EQ(lastFreed, address);
    int length = -1;
    char* bytes = spine::SpineExtension::readFile(spine::String((spineFixtureDir() + "/figures.atlas").c_str()), &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)), readTextFile(spineFixtureDir() + "/figures.atlas"));
    // The buffer came from the runtime's allocator, so it goes back through the extension and not
    // through delete.
    spine::SpineExtension::free(bytes, __FILE__, __LINE__);
    EXPECT_EQ(spine::SpineExtension::readFile(spine::String("/no/such/file.atlas"), &length), nullptr);
    // The length still held the size of the first file, so 0 shows that a failed read resets it.
    EXPECT_EQ(length, 0);
    spine::KorrinExtension::setSpineObjectDisposeCallback(nullptr);
    spine::SpineExtension::setInstance(previous);
}

TEST(SpineVertexEffectDelegate, holds_one_effect_of_a_kind) {
    auto* delegate = new spine::VertexEffectDelegate();
    EXPECT_EQ(delegate->getEffectType(), "none");
    spine::JitterVertexEffect* jitter = delegate->initJitter(2, 3);
    EXPECT_EQ(delegate->getEffectType(), "jitter");
    EXPECT_EQ(delegate->getJitterVertexEffect(), jitter);
    EXPECT_EQ(delegate->getSwirlVertexEffect(), nullptr);
    EXPECT_EQ(jitter->getJitterY(), 3);
    // Starting a swirl replaces the jitter, so the jitter pointer must not be used from here on.
    spine::SwirlVertexEffect* swirl = delegate->initSwirlWithPowOut(50, 2);
    EXPECT_EQ(delegate->getEffectType(), "swirl");
    EXPECT_EQ(delegate->getSwirlVertexEffect(), swirl);
    EXPECT_EQ(delegate->getJitterVertexEffect(), nullptr);
    // A swirl of 90 degrees turns a point halfway to the rim by its eased angle.
    swirl->setAngle(90);
    // The point lies 25 from the centre of a swirl of radius 50, so the easing input is (50 - 25)
    // / 50 = 0.5.
    float x = 25, y = 0, u = 0, v = 0;
    spine::Color light, dark;
    swirl->setWorldX(0);
    swirl->setWorldY(0);
    swirl->transform(x, y, u, v, light, dark);
    // Gives 1 - 0.25 = 0.75, a turn of 67.5 degrees that takes (25, 0) to about (9.57, 23.10).
    const float eased = 1 - std::pow(0.5f - 1, 2.0f);  // pow-out of 0.5 with power 2
    EXPECT_NEAR(x, 25 * std::cos(eased * spine::MathUtil::Pi / 2), 1e-4);
    EXPECT_NEAR(y, 25 * std::sin(eased * spine::MathUtil::Pi / 2), 1e-4);
    delegate->clear();
    EXPECT_EQ(delegate->getEffectType(), "none");
    EXPECT_EQ(delegate->getVertexEffect(), nullptr);
    // The delegate is reference counted, so the creator's share is released instead of deleting
    // the object.
    delegate->release();
}

}  // namespace
}  // namespace korrin::testing
