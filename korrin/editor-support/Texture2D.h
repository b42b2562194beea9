// The middleware's view of a texture that the scripts own: its pixel size, the
// scripts' index for it and the renderer texture that draws it. Sampler
// settings an atlas asks for go back to the scripts through a callback that
// names the texture by its index. A sprite frame is a rectangle of such a
// texture (the armature atlases' regions).
//
// Design decisions:
// - Both classes hold their texture with one reference; setting the same one
//   again changes nothing.
// - GL enum values (filters, wraps) are passed as uint32.
//
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "base/Ref.h"
#include "base/math/Geometry.h"
#include "base/math/Vec2.h"

namespace korrin {
namespace renderer {
class Texture2D;
}

namespace middleware {

class Texture2D : public Ref {
public:
    struct TexParams {
        uint32_t minFilter = 0;
        uint32_t magFilter = 0;
        uint32_t wrapS = 0;
        uint32_t wrapT = 0;
    };
    // (real texture index, min filter, mag filter, wrap S, wrap T)
    using TexParamCallback = std::function<void(int, uint32_t, uint32_t, uint32_t, uint32_t)>;

    Texture2D() = default;
    ~Texture2D() override;

    int getPixelsWide() const { return pixelsWide; }
    void setPixelsWide(int value) { pixelsWide = value; }
    int getPixelsHigh() const { return pixelsHigh; }
    void setPixelsHigh(int value) { pixelsHigh = value; }
    int getRealTextureIndex() const { return realTextureIndex; }
    void setRealTextureIndex(int value) { realTextureIndex = value; }

    renderer::Texture2D* getNativeTexture() const { return nativeTexture; }
    void setNativeTexture(renderer::Texture2D* texture);

    void setTexParamCallback(TexParamCallback callback) { texParamCallback = std::move(callback); }
    // Hands the parameters to the callback with this texture's index; nothing without one.
    void setTexParameters(const TexParams& params);

private:
    int pixelsWide = 0;
    int pixelsHigh = 0;
    int realTextureIndex = 0;
    TexParamCallback texParamCallback;
    renderer::Texture2D* nativeTexture = nullptr;
};

class SpriteFrame : public Ref {
public:
    // Autoreleased; not rotated, no offset, the untrimmed size is the rect's.
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                          const Size& originalSize);
    ~SpriteFrame() override;

    Texture2D* getTexture() const { return texture; }
    void setTexture(Texture2D* value);
    const Rect& getRect() const { return rect; }
    bool isRotated() const { return rotated; }
    const Vec2& getOffset() const { return offset; }
    const Size& getOriginalSize() const { return originalSize; }

private:
    SpriteFrame() = default;
    bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                         const Size& originalSize);

    // Anchor point, not set (NaN) until a display gives one.
    float anchorX = 0;
    float anchorY = 0;
    Rect rect;
    bool rotated = false;
    Vec2 offset;
    Size originalSize;
    Texture2D* texture = nullptr;
};

}  // namespace middleware
}  // namespace korrin
