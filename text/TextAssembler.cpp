/*
 * Gives the label code one interface for its output, whether a node's custom assembler or a
 * TextDrawList. forNode asks the current lookup function for the target, and the default lookup
 * wraps the node's CustomAssembler in a forwarding adapter. A TextDrawList keeps ranges and
 * effects itself, in two lists that grow one index at a time without gaps.
 */
#include "text/TextAssembler.h"

#include <memory>

#include "platform/Log.h"
#include "renderer/CustomAssembler.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"

namespace korrin {

namespace {

// A node's custom assembler seen through TextAssembler, for the length of one fill.
class CustomAssemblerTarget : public TextAssembler {
public:
    explicit CustomAssemblerTarget(renderer::CustomAssembler* target) : assembler(target) {}
    void reset() override { assembler->reset(); }
    void setUseModel(bool useModel) override { assembler->setUseModel(useModel); }
    void updateIABuffer(size_t index, renderer::VertexBuffer* vb, renderer::IndexBuffer* ib) override
    {
        assembler->updateIABuffer(index, vb, ib);
    }
    void updateIARange(size_t index, int start, int count) override { assembler->updateIARange(index, start, count); }
    renderer::EffectVariant* getEffect(size_t index) const override { return assembler->getEffect(index); }
    void updateEffect(size_t index, renderer::EffectVariant* effect) override
    {
        assembler->updateEffect(index, effect);
    }

private:
    renderer::CustomAssembler* assembler;
};

// Returns null when the node's assembler is not a custom one. Each call replaces the thread's
// single adapter, so the pointer is good only until the next lookup on that thread.
TextAssembler* nodeCustomAssembler(renderer::NodeProxy* node)
{
    auto* custom = dynamic_cast<renderer::CustomAssembler*>(node->getAssembler());
    if (!custom) return nullptr;
    thread_local std::unique_ptr<CustomAssemblerTarget> target;
    target = std::make_unique<CustomAssemblerTarget>(custom);
    return target.get();
}

TextAssembler::Lookup lookupFunction = nodeCustomAssembler;

}  // namespace

// A null lookup restores the default, so forNode can call the pointer untested.
void TextAssembler::setLookup(Lookup lookup) { lookupFunction = lookup ? lookup : nodeCustomAssembler; }

TextAssembler* TextAssembler::forNode(renderer::NodeProxy* node)
{
    return node ? lookupFunction(node) : nullptr;
}

TextDrawList::~TextDrawList()
{
    for (auto* effect : effects) effect->release();
}

// An index just past the end adds a range: with two ranges, 2 appends, while 3 is logged and gives
// null.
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

// Null past the end tells TextRenderGroup::fill to create an effect for that index.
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
    // Retained before the old one is released, so setting the effect already held cannot free it.
    // This reference is the list's own; the caller still releases its own.
    if (effect) effect->retain();
    if (index == effects.size()) {
        effects.push_back(effect);
        return;
    }
    if (effects[index]) effects[index]->release();
    effects[index] = effect;
}

}  // namespace korrin
