// Middleware textures and sprite frames: the references they hold on their
// textures, the sprite frame's two forms and the parameter callback.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/AutoreleasePool.h"
#include "korrin/editor-support/Texture2D.h"
#include "renderer/Texture2D.h"

namespace {

using korrin::middleware::SpriteFrame;
using korrin::middleware::Texture2D;

// A count of 2 is the test's own reference from new plus the one the middleware texture holds.
// Setting the same pointer again must not take another, or the renderer texture would outlive its
// owners.
TEST(MiddlewareTexture, holds_one_reference_on_its_renderer_texture)
{
    auto* first = new korrin::renderer::Texture2D();
    auto* second = new korrin::renderer::Texture2D();
    {
        auto* texture = new Texture2D();
        texture->setNativeTexture(first);
        texture->setNativeTexture(first);
        EXPECT_EQ(first->getReferenceCount(), 2u) << "the same texture again changes nothing";
        texture->setNativeTexture(second);
        EXPECT_EQ(first->getReferenceCount(), 1u);
        EXPECT_EQ(second->getReferenceCount(), 2u);
        texture->release();
    }
    EXPECT_EQ(second->getReferenceCount(), 1u) << "the destructor releases it";
    first->release();
    second->release();
}

TEST(MiddlewareTexture, parameters_reach_the_callback_with_the_real_texture_index)
{
    Texture2D texture;
    // Without a callback this call has to pass quietly, and its values must not turn up in the
    // callback set later.
    texture.setTexParameters({1, 2, 3, 4});  // nothing to call yet
    std::vector<uint32_t> seen;
    texture.setRealTextureIndex(12);
    // The lambda fills seen by reference, so seen has to outlive the calls made through texture.
    texture.setTexParamCallback([&](int index, uint32_t minFilter, uint32_t magFilter, uint32_t wrapS, uint32_t wrapT) {
        seen = {uint32_t(index), minFilter, magFilter, wrapS, wrapT};
    });
    // Four different values, so swapped arguments would show in the comparison.
    texture.setTexParameters({0x2601, 0x2600, 0x812F, 0x2901});
    EXPECT_EQ(seen, (std::vector<uint32_t>{12, 0x2601, 0x2600, 0x812F, 0x2901}));
}

TEST(MiddlewareSpriteFrame, both_forms_keep_their_rect_and_hold_the_texture_until_the_pool_clears)
{
    auto* texture = new Texture2D();
    const korrin::Rect rect{{4, 8}, {16, 32}};
    SpriteFrame* plain = SpriteFrame::createWithTexture(texture, rect);
    SpriteFrame* full = SpriteFrame::createWithTexture(texture, rect, true, korrin::Vec2(1, 2), korrin::Size(20, 40));
    // One reference from new and one for each of the two frames.
    EXPECT_EQ(texture->getReferenceCount(), 3u);
    EXPECT_FALSE(plain->isRotated());
    EXPECT_EQ(plain->getOffset().x, 0);
    EXPECT_EQ(plain->getOriginalSize().width, 16) << "the untrimmed size defaults to the rect's";
    EXPECT_EQ(plain->getOriginalSize().height, 32);
    EXPECT_TRUE(full->isRotated());
    EXPECT_EQ(full->getOffset().y, 2);
    EXPECT_EQ(full->getOriginalSize().height, 40);
    EXPECT_EQ(full->getRect().origin.x, 4);
    EXPECT_EQ(full->getRect().size.height, 32);

    auto* other = new Texture2D();
    full->setTexture(other);
    full->setTexture(other);
    // Only the full frame moved over, so the plain frame and the test still hold the old texture.
    EXPECT_EQ(texture->getReferenceCount(), 2u);
    EXPECT_EQ(other->getReferenceCount(), 2u);
    // Clearing the pool destroys both frames, and each gives its texture back. Neither frame
    // pointer may be used after this line.
    korrin::PoolManager::getInstance()->getCurrentPool()->clear();  // the frames were autoreleased
    EXPECT_EQ(texture->getReferenceCount(), 1u);
    EXPECT_EQ(other->getReferenceCount(), 1u);
    texture->release();
    other->release();
}

}  // namespace
