#include "text/TextAssembler.h"

#include "platform/Log.h"
#include "renderer/EffectVariant.h"

namespace korrin {

namespace {
TextAssembler::Lookup lookupFunction = nullptr;
}

void TextAssembler::setLookup(Lookup lookup) { lookupFunction = lookup; }

TextAssembler* TextAssembler::forNode(renderer::NodeProxy* node)
{
    return node && lookupFunction ? lookupFunction(node) : nullptr;
}

TextDrawList::~TextDrawList()
{
    for (auto* effect : effects) effect->release();
}

TextDrawList::Range* TextDrawList::rangeAt(size_t index)
{
    if (index > ranges.size()) {
        log("CustomAssembler:updateIA index:%zu is out of range", index);
        return nullptr;
    }
    if (index == ranges.size()) ranges.emplace_back();
    if (rangeCount < index + 1) rangeCount = index + 1;
    return &ranges[index];
}

void TextDrawList::updateIABuffer(size_t index, renderer::VertexBuffer* vb, renderer::IndexBuffer* ib)
{
    if (Range* range = rangeAt(index)) {
        range->vb = vb;
        range->ib = ib;
    }
}

void TextDrawList::updateIARange(size_t index, int start, int count)
{
    if (Range* range = rangeAt(index)) {
        range->start = start;
        range->count = count;
    }
}

renderer::EffectVariant* TextDrawList::getEffect(size_t index) const
{
    return index < effects.size() ? effects[index] : nullptr;
}

void TextDrawList::updateEffect(size_t index, renderer::EffectVariant* effect)
{
    if (index > effects.size()) {
        log("CustomAssembler:updateEffect index:%zu out of range", index);
        return;
    }
    if (effect) effect->retain();
    if (index == effects.size()) {
        effects.push_back(effect);
        return;
    }
    if (effects[index]) effects[index]->release();
    effects[index] = effect;
}

}  // namespace korrin
