/*
 * Decides when a label is laid out again and when its node's assembler is refilled. render reads
 * text and font from the script object, makes a LabelLayout if there is none, and lets applyUpdate
 * act on the config's updateFlags. init supplies the two blocks this work reads, so render does
 * nothing before it. Effect, node, component and block objects are counted by hand: each setter
 * takes the new object before letting go of the old, so the last reference is not dropped too
 * soon.
 */
#include "text/LabelRenderer.h"

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"
#include "text/LabelLayout.h"
#include "text/TextAssembler.h"

namespace korrin {

LabelRenderer::~LabelRenderer()
{
    if (effect) effect->release();
    if (node) node->release();
    if (jsComponent) jsComponent->decRef();
    releaseBlocks();
    delete layout;
}

void LabelRenderer::init(se::Object* self, LabelRenderConfig* cfg, LabelLayoutInfo* layoutInfo)
{
    jsThis = self;
    // A layout reads the layout block it was made from; with new blocks it is made again.
    if (layout && (cfg != config || layoutInfo != info)) {
        delete layout;
        layout = nullptr;
    }
    config = cfg;
    info = layoutInfo;
}

void LabelRenderer::releaseBlocks()
{
    // Undoes holdBlocks, unrooting first because decRef may free the object.
    for (se::Object* object : {configObject, layoutObject}) {
        if (!object) continue;
        object->unroot();
        object->decRef();
    }
    configObject = layoutObject = nullptr;
}

void LabelRenderer::holdBlocks(se::Object* cfgObject, se::Object* layoutBlockObject)
{
    for (se::Object* object : {cfgObject, layoutBlockObject}) {
        if (!object) continue;
        object->incRef();
        object->root();
    }
    releaseBlocks();
    configObject = cfgObject;
    layoutObject = layoutBlockObject;
}

void LabelRenderer::setJsComponent(se::Object* component)
{
    if (component == jsComponent) return;
    if (component) component->incRef();
    if (jsComponent) jsComponent->decRef();
    jsComponent = component;
}

void LabelRenderer::bindNodeProxy(renderer::NodeProxy* proxy)
{
    if (proxy == node) return;
    if (proxy) proxy->retain();
    if (node) node->release();
    node = proxy;
}

void LabelRenderer::setEffect(renderer::EffectVariant* variant)
{
    if (variant == effect) return;
    if (variant) variant->retain();
    if (effect) effect->release();
    effect = variant;
    // Makes the next applyUpdate build a new layout; before init there is no config to flag.
    if (config) config->updateFlags |= LABEL_UPDATE_EFFECT;
}

std::string LabelRenderer::stringProperty(const char* name) const
{
    se::Value value;
    // A missing, undefined or null property reads as empty, which render takes as nothing to draw.
    if (!jsThis || !jsThis->getProperty(name, &value) || value.isUndefined() || value.isNull()) return "";
    return value.isString() ? value.toString() : value.toStringAnyType();
}

std::string LabelRenderer::getFontPath() const { return stringProperty("fontPath"); }

std::string LabelRenderer::getString() const { return stringProperty("string"); }

void LabelRenderer::genStringLayout()
{
    layout = new LabelLayout(this);
    layout->init(getFontPath(), getString(), config->fontSize, config->fontSizeRetina, info);
}

void LabelRenderer::render()
{
    if (!config || !info || rendering) return;
    struct Rendering {
        bool& flag;
        explicit Rendering(bool& f) : flag(f) { flag = true; }
        ~Rendering() { flag = false; }
    } scope(rendering);
    const std::string text = getString();
    const std::string fontPath = getFontPath();
    if (!effect || text.empty() || fontPath.empty()) return;
    if (!layout) {
        genStringLayout();
        // The layout was just made, so these bits would only make applyUpdate delete and build it
        // again. From the initial -1 the text bit stays set, and applyUpdate does the one fill.
        config->updateFlags &= ~(LABEL_UPDATE_FONT | LABEL_UPDATE_EFFECT);
        // The text bit fills it below; without it (a script that assigned its flags rather
        // than adding to the initial -1) the new layout is filled here, or never.
        if (!(config->updateFlags & LABEL_UPDATE_CONTENT)) doRender();
    }
    applyUpdate();
}

void LabelRenderer::applyUpdate()
{
    if (!layout) return;
    const int32_t flags = config->updateFlags;
    // A rebuild reads the current string as well, so it also covers a text change; a text change
    // alone keeps the layout and its atlas.
    if (flags & (LABEL_UPDATE_FONT | LABEL_UPDATE_EFFECT)) {
        delete layout;
        layout = nullptr;
        genStringLayout();
        doRender();
    } else if (flags & LABEL_UPDATE_CONTENT) {
        if (layout->isInited()) {
            // Forced, because the last fill scaled the glyphs in place and the layout block may
            // have changed under the same text.
            layout->setString(getString(), true);
            doRender();
        }
    }
    config->updateFlags = 0;
}

void LabelRenderer::doRender()
{
    if (!layout || !effect || !node) return;
    if (TextAssembler* assembler = TextAssembler::forNode(node)) layout->fillAssembler(assembler, effect);
}

}  // namespace korrin
