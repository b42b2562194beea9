// The effect of one render segment of a DragonBones display (real-time and
// cache mode alike): a copy of the display's template effect per segment,
// with the segment's texture and the blend factors of its blend mode. The
// effect is rewritten only when its key (batch flag, premultiplied alpha,
// template hash, blend mode, texture handle) changed since the last frame.
// The key is also the effect's hash, by which the batcher joins draws.
//
// Threading: main thread only.
#pragma once

#include <cstddef>

namespace korrin {
namespace renderer {
class CustomAssembler;
class EffectVariant;
class Texture2D;
}  // namespace renderer
}  // namespace korrin

namespace dragonBones {

struct SegmentEffectKey {
    bool batch;
    bool premultipliedAlpha;
    int blendMode;  // the runtime's BlendMode number
    int textureId;  // the GL handle of the segment's texture
};

void updateSegmentEffect(korrin::renderer::CustomAssembler& assembler, std::size_t segment,
                         korrin::renderer::EffectVariant& templateEffect, const SegmentEffectKey& key,
                         korrin::renderer::Texture2D* texture);

}  // namespace dragonBones
