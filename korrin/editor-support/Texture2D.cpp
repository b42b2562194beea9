/*
 * Ties a script-owned texture to its renderer texture and cuts sprite frames from it, with
 * reference counts holding each link. Sampler settings are not applied here but passed on to a
 * callback. Both frame factories end in initWithTexture, which fills every field.
 */
#include "korrin/editor-support/Texture2D.h"

#include <limits>

#include "renderer/Texture2D.h"

namespace korrin {
namespace middleware {

Texture2D::~Texture2D()
{
    if (nativeTexture) nativeTexture->release();
}

void Texture2D::setNativeTexture(renderer::Texture2D* texture) { retainAssign(nativeTexture, texture); }

void Texture2D::setTexParameters(const TexParams& params)
{
    if (texParamCallback) {
        texParamCallback(realTextureIndex, params.minFilter, params.magFilter, params.wrapS, params.wrapT);
    }
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect)
{
    return createWithTexture(texture, rect, false, Vec2(0, 0), rect.size);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize)
{
    auto* frame = new SpriteFrame();
    frame->initWithTexture(texture, rect, rotated, offset, originalSize);
    // Gives the creator's reference to the autorelease pool, so a caller that keeps the frame must
    // retain it.
    frame->autorelease();
    return frame;
}

bool SpriteFrame::initWithTexture(Texture2D* value, const Rect& frameRect, bool isRotated, const Vec2& frameOffset,
                                  const Size& untrimmedSize)
{
    retainAssign(texture, value);
    rect = frameRect;
    offset = frameOffset;
    originalSize = untrimmedSize;
    rotated = isRotated;
    // NaN is unequal even to itself, so an unset anchor has to be tested with isnan, not with ==.
    anchorX = anchorY = std::numeric_limits<float>::quiet_NaN();
    return true;
}

SpriteFrame::~SpriteFrame()
{
    if (texture) texture->release();
}

void SpriteFrame::setTexture(Texture2D* value) { retainAssign(texture, value); }

}  // namespace middleware
}  // namespace korrin
