// What a label fills: the draw ranges (one per atlas page and group) and the
// effects of its node's custom assembler. The label code writes through this
// interface: by default a node's renderer::CustomAssembler is reached through
// it, and TextDrawList is a plain implementation (a label drawn outside the
// scene, or checked on its own).
//
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <vector>

namespace korrin {
namespace renderer {
class EffectVariant;
class IndexBuffer;
class NodeProxy;
class VertexBuffer;
}

class TextAssembler {
public:
    virtual ~TextAssembler() = default;
    // Draw-range count 0; effects stay.
    virtual void reset() = 0;
    // Set: the vertices are in the node's local space.
    virtual void setUseModel(bool useModel) = 0;
    virtual void updateIABuffer(size_t index, renderer::VertexBuffer* vb, renderer::IndexBuffer* ib) = 0;
    virtual void updateIARange(size_t index, int start, int count) = 0;
    // Null beyond the list.
    virtual renderer::EffectVariant* getEffect(size_t index) const = 0;
    // Appends (retained) at index == count, replaces below, refuses above.
    virtual void updateEffect(size_t index, renderer::EffectVariant* effect) = 0;

    // How a label finds its node's assembler: by default the node's custom
    // assembler (none when the node has another kind); null restores that.
    using Lookup = TextAssembler* (*)(renderer::NodeProxy* node);
    static void setLookup(Lookup lookup);
    static TextAssembler* forNode(renderer::NodeProxy* node);
};

class TextDrawList : public TextAssembler {
public:
    struct Range {
        renderer::VertexBuffer* vb = nullptr;
        renderer::IndexBuffer* ib = nullptr;
        int start = 0;
        int count = 0;
    };

    ~TextDrawList() override;
    void reset() override { rangeCount = 0; }
    void setUseModel(bool value) override { useModel = value; }
    void updateIABuffer(size_t index, renderer::VertexBuffer* vb, renderer::IndexBuffer* ib) override;
    void updateIARange(size_t index, int start, int count) override;
    renderer::EffectVariant* getEffect(size_t index) const override;
    void updateEffect(size_t index, renderer::EffectVariant* effect) override;

    size_t getRangeCount() const { return rangeCount; }
    const Range& getRange(size_t index) const { return ranges[index]; }
    size_t getEffectCount() const { return effects.size(); }
    bool getUseModel() const { return useModel; }

private:
    Range* rangeAt(size_t index);

    std::vector<Range> ranges;
    size_t rangeCount = 0;
    std::vector<renderer::EffectVariant*> effects;
    bool useModel = false;
};

}  // namespace korrin
