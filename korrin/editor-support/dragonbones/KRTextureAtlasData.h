// The engine's atlas and region records for the DragonBones runtime: the atlas
// holds the middleware texture of its page, each region a sprite frame cut
// from it (made when the texture is set). Both come from the runtime's pool.
//
// Threading: main thread only.
#pragma once

#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/TextureAtlasData.h"

namespace dragonBones {

class KRTextureAtlasData : public TextureAtlasData {
    BIND_CLASS_TYPE_A(KRTextureAtlasData);

public:
    TextureData* createTexture() const override;
    korrin::middleware::Texture2D* getRenderTexture() const { return _renderTexture; }
    // Holds one reference on the texture; cuts a sprite frame for every
    // region that has none yet. Null releases every region's frame.
    void setRenderTexture(korrin::middleware::Texture2D* value);

protected:
    void resetForPool() override;

private:
    korrin::middleware::Texture2D* _renderTexture = nullptr;
};

class KRTextureData : public TextureData {
    BIND_CLASS_TYPE_A(KRTextureData);

public:
    korrin::middleware::SpriteFrame* spriteFrame = nullptr;

protected:
    void resetForPool() override;
};

}  // namespace dragonBones
