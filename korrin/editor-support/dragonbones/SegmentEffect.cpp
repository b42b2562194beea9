/*
 * Decides how one render segment blends and whether its effect needs writing again. The key is
 * packed into one number and compared with the hash left on the segment's effect by the previous
 * call, so an unchanged segment skips the property and blend writes. A segment without an effect
 * gets a copy of the template first.
 */
#include "korrin/editor-support/dragonbones/SegmentEffect.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdint>

#include "korrin/editor-support/dragonbones-runtime/Defines.h"
#include "renderer/CustomAssembler.h"
#include "renderer/EffectVariant.h"
#include "renderer/Texture2D.h"

namespace dragonBones {

void updateSegmentEffect(korrin::renderer::CustomAssembler& assembler, std::size_t segment,
                         korrin::renderer::EffectVariant& templateEffect, const SegmentEffectKey& key,
                         korrin::renderer::Texture2D* texture) {
    // Starts from normal blending, which also serves modes without a case below. Add and Multiply
    // replace one factor each, Screen replaces both.
    uint16_t src = key.premultipliedAlpha ? GL_ONE : GL_SRC_ALPHA;
    uint16_t dst = GL_ONE_MINUS_SRC_ALPHA;
    switch (static_cast<BlendMode>(key.blendMode)) {
    case BlendMode::Add:
        dst = GL_ONE;
        break;
    case BlendMode::Multiply:
        src = GL_DST_COLOR;
        break;
    case BlendMode::Screen:
        src = GL_ONE;
        dst = GL_ONE_MINUS_SRC_COLOR;
        break;
    default:
        break;
    }
    // Unsigned 32-bit arithmetic, wrapping, stored as a double. Premultiplied
    // alpha is a bit of its own: it changes the source factor, and a key that
    // left it out would keep the other factor's effect across the switch.
    const uint32_t templateHash = static_cast<uint32_t>(static_cast<int64_t>(templateEffect.getHash()));
    const uint32_t flags = static_cast<uint32_t>(key.batch) + 2u * static_cast<uint32_t>(key.premultipliedAlpha);
    // With template hash 0, both flags set, blend mode 1 and texture 5, this gives (768 + 1) *
    // 65536 + 5 = 50397189.
    const uint32_t packed = (flags * 256u + templateHash * 1024u + static_cast<uint32_t>(key.blendMode) % 256u) * 65536u +
                            static_cast<uint32_t>(key.textureId);
    const double hash = static_cast<double>(packed);

    korrin::renderer::EffectVariant* effect = assembler.getEffect(segment);
    bool rewrite = true;
    if (!effect) {
        effect = new korrin::renderer::EffectVariant();
        effect->autorelease();
        effect->copy(&templateEffect);
        assembler.updateEffect(segment, effect);
    } else if (std::fabs(effect->getHash() - hash) < 0.01) {
        rewrite = false;
    }
    if (rewrite) {
        effect->setProperty("texture", texture);
        effect->setBlend(true, GL_FUNC_ADD, src, dst, GL_FUNC_ADD, src, dst, 0xffffffffu);
    }
    effect->updateHash(hash);
}

}  // namespace dragonBones
