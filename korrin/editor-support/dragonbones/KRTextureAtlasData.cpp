/*
 * Ties pooled atlas records to reference-counted graphics objects: the atlas holds its page
 * texture and each region holds a sprite frame, and both references are given back when the
 * records return to the pool.
 */
#include "korrin/editor-support/dragonbones/KRTextureAtlasData.h"

namespace dragonBones {

TextureData* KRTextureAtlasData::createTexture() const { return BaseObject::borrowObject<KRTextureData>(); }

void KRTextureAtlasData::resetForPool() {
    TextureAtlasData::resetForPool();
    // The region frames are not touched here; each region gives up its own in its reset.
    if (_renderTexture) _renderTexture->release();
    _renderTexture = nullptr;
}

void KRTextureAtlasData::setRenderTexture(korrin::middleware::Texture2D* value) {
    if (value == _renderTexture) return;
    if (_renderTexture) _renderTexture->release();
    _renderTexture = value;
    if (value) {
        value->retain();
        for (auto& entry : textures) {
            auto* texture = static_cast<KRTextureData*>(entry.second);
            if (texture->spriteFrame) continue;
            float width = texture->region.width, height = texture->region.height;
            // A rotated region of 30 by 50 gives a rect and a size of 50 by 30, while x and y stay
            // unswapped.
            if (texture->rotated) std::swap(width, height);
            const korrin::Rect rect(texture->region.x, texture->region.y, width, height);
            texture->spriteFrame = korrin::middleware::SpriteFrame::createWithTexture(
                value, rect, texture->rotated, korrin::Vec2(0.0f, 0.0f), korrin::Size(width, height));
            // This reference is the region's own, given back by the null branch below or by the
            // region's reset.
            texture->spriteFrame->retain();
        }
        return;
    }
    for (auto& entry : textures) {
        auto* texture = static_cast<KRTextureData*>(entry.second);
        if (!texture->spriteFrame) continue;
        texture->spriteFrame->release();
        texture->spriteFrame = nullptr;
    }
}

void KRTextureData::resetForPool() {
    TextureData::resetForPool();
    if (spriteFrame) spriteFrame->release();
    spriteFrame = nullptr;
}

}  // namespace dragonBones
