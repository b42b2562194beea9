// A real GL context under Xvfb, two atlas pages of middleware textures and
// skeleton data read through the engine's attachment loader: what the tests
// of the Spine displays (real-time, cache, cache mode) stand on. The node
// proxies of a drawable hold an assembler but no node memory.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/spine/SpineResources.h"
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
#include "support/TestWindow.h"

namespace korrin::testing {

// Two pages: slots on different pages draw with different textures.
inline const char* const kTwoPageAtlas =
    "\none.png\nsize: 64,64\nfilter: Linear,Linear\nrepeat: none\n"
    "a\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n"
    "b\n  rotate: false\n  xy: 16, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n"
    "\ntwo.png\nsize: 64,64\nfilter: Linear,Linear\nrepeat: none\n"
    "c\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n";

// An atlas page of 64 x 64 pixels drawn from 2 x 2 texels of one colour (nearest, no mipmaps).
inline middleware::Texture2D* solidPageTexture(const uint8_t (&rgba)[4]) {
    uint8_t texels[16];
    for (int t = 0; t < 16; ++t) texels[t] = rgba[t % 4];
    renderer::TextureOptions options;
    options.images.push_back({texels, sizeof texels});
    options.width = options.height = 2;
    options.glInternalFormat = options.glFormat = GL_RGBA;
    options.minFilter = options.magFilter = 0;
    options.mipFilter = -1;
    auto* native = new renderer::Texture2D();
    native->init(renderer::DeviceGraphics::getInstance(), options);
    auto* texture = new middleware::Texture2D();
    texture->setNativeTexture(native);
    texture->setPixelsWide(64);
    texture->setPixelsHigh(64);
    native->release();
    return texture;
}

inline std::vector<middleware::Texture2D*>& spinePageTextures() {
    static std::vector<middleware::Texture2D*> textures;
    return textures;
}

inline middleware::Texture2D* spinePageTexture(const char* path) {
    const size_t index = std::string(path).find("two") != std::string::npos ? 1 : 0;
    return index < spinePageTextures().size() ? spinePageTextures()[index] : nullptr;
}

class SpineDisplayTest : public CoreModulesTest {
protected:
    // The skeleton JSON the fixture reads (over kTwoPageAtlas).
    virtual const char* skeletonJson() const = 0;

    void SetUp() override {
        app = makeTestWindow("spine test", 128, 128);
        glcache::reset();
        CoreModulesTest::SetUp();
        for (int i = 0; i < 2; ++i) spinePageTextures().push_back(solidPageTexture({255, 255, 255, 255}));
        spine::KorrinTextureLoader::setCustomTextureLoader(spinePageTexture);
        atlas = std::make_unique<spine::Atlas>(kTwoPageAtlas, static_cast<int>(std::strlen(kTwoPageAtlas)), "",
                                               &spine::KorrinTextureLoader::shared());
        spine::KorrinTextureLoader::setCustomTextureLoader(nullptr);
        loader = std::make_unique<spine::KorrinAtlasAttachmentLoader>(atlas.get());
        spine::SkeletonJson reader(loader.get());
        data.reset(reader.readSkeletonData(skeletonJson()));
        ASSERT_TRUE(data) << reader.getError().buffer();
    }
    void TearDown() override {
        for (Ref* owned : refs) owned->release();
        refs.clear();
        data.reset();
        loader.reset();
        atlas.reset();
        for (middleware::Texture2D* texture : spinePageTextures()) texture->release();
        spinePageTextures().clear();
        middleware::MiddlewareManager::destroyInstance();
        CoreModulesTest::TearDown();
        renderer::DeviceGraphics::destroy();
        app.reset();
    }

    // Keeps one reference of a display until the test ends.
    template <typename T>
    T* kept(T* object) {
        refs.push_back(object);
        return object;
    }
    // A node with a custom assembler, and an effect template (both released at the end).
    renderer::NodeProxy* drawNode(renderer::CustomAssembler** assemblerOut) {
        auto* node = kept(new renderer::NodeProxy(0, 0, "id", "skeleton"));
        auto* assembler = new renderer::CustomAssembler();
        node->setAssembler(assembler);
        assembler->release();
        *assemblerOut = assembler;
        return node;
    }
    renderer::EffectVariant* effectTemplate() { return kept(new renderer::EffectVariant()); }

    static void frame(float dt = 0.016f) {
        middleware::MiddlewareManager::getInstance()->update(dt);
        middleware::MiddlewareManager::getInstance()->render(dt);
    }
    static middleware::MeshBuffer* meshBuffer(bool tint) {
        return middleware::MiddlewareManager::getInstance()->getMeshBuffer(tint ? 6 : 5);
    }
    // Index counts of the segments the last frame produced.
    static std::vector<int> segmentCounts(renderer::CustomAssembler* assembler) {
        std::vector<int> counts;
        for (size_t i = 0; i < assembler->getIACount(); ++i) counts.push_back(assembler->getIA(i)->getCount());
        return counts;
    }

    std::unique_ptr<Application> app;
    std::unique_ptr<spine::Atlas> atlas;
    std::unique_ptr<spine::KorrinAtlasAttachmentLoader> loader;
    std::unique_ptr<spine::SkeletonData> data;
    std::vector<Ref*> refs;
};

}  // namespace korrin::testing
