// The native renderer of one script label component. It shares a config
// block and a layout block with its script object (LabelBlocks.h), reads the
// text ("string") and font ("fontPath") from that object, lays the text out
// and fills its node's assembler, only when the update flags say so.
//
// Design decisions:
// - The renderer holds the two block objects themselves (rooted), not only
//   their addresses: a script that replaces "_cfg" or "_layout" cannot leave
//   it pointing at freed memory.
// - Nothing is drawn without an effect, a text and a font path; the flags
//   then stay as they were.
// - The layout is dropped when init brings other blocks (it reads the block
//   it was made from), and made again by the next render.
// - render is not re-entered: script code it runs (the node's setContentSize)
//   may call render again, which returns at once, and may not init the
//   renderer (isRendering lets the binding refuse), so the layout being built
//   stays in place.
// - A layout made by render is always filled into the node, whatever update
//   bits the script left (its text bit fills it the usual way).
//
// Threading: main thread only.
#pragma once

#include <string>

#include "base/Ref.h"
#include "text/LabelBlocks.h"

namespace se {
class Object;
}

namespace korrin {

namespace renderer {
class EffectVariant;
class NodeProxy;
}

class LabelLayout;

class LabelRenderer : public Ref {
public:
    LabelRenderer() = default;
    ~LabelRenderer() override;

    void init(se::Object* jsThis, LabelRenderConfig* config, LabelLayoutInfo* info);
    // The objects whose bytes `init` was given; held until replaced.
    void holdBlocks(se::Object* configObject, se::Object* layoutObject);
    void setJsComponent(se::Object* component);
    se::Object* getJsComponent() const { return jsComponent; }
    void bindNodeProxy(renderer::NodeProxy* node);
    void setEffect(renderer::EffectVariant* effect);
    void render();
    bool isRendering() const { return rendering; }

    std::string getFontPath() const;
    std::string getString() const;
    LabelLayout* getLayout() const { return layout; }
    LabelRenderConfig* getConfig() const { return config; }
    LabelLayoutInfo* getLayoutInfo() const { return info; }
    renderer::NodeProxy* getNode() const { return node; }

private:
    std::string stringProperty(const char* name) const;
    void genStringLayout();
    void applyUpdate();
    void doRender();
    void releaseBlocks();

    LabelLayout* layout = nullptr;
    se::Object* jsThis = nullptr;
    se::Object* jsComponent = nullptr;
    LabelRenderConfig* config = nullptr;
    LabelLayoutInfo* info = nullptr;
    renderer::NodeProxy* node = nullptr;
    renderer::EffectVariant* effect = nullptr;
    se::Object* configObject = nullptr;
    se::Object* layoutObject = nullptr;
    bool rendering = false;
};

}  // namespace korrin
