// The label renderer from scripts: the "_cfg" and "_layout" blocks that init
// makes (written by a script, read natively), their field descriptions, the
// blocks outliving a script that drops them, the update flags driving lay-out
// and rebuilds, the component's content size, and init's argument reports.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_auto.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "renderer/CustomAssembler.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/EffectVariant.h"
#include "renderer/GLStateCache.h"
#include "renderer/InputAssembler.h"
#include "renderer/NodeProxy.h"
#include "support/CoreModulesEnv.h"
#include "support/TestWindow.h"
#include "text/FontAtlas.h"
#include "text/LabelLayout.h"
#include "text/LabelRenderer.h"
#include "text/TextAssembler.h"

namespace {

using namespace korrin;

// The lookup is a plain function without state of its own, so it reaches the running fixture's
// list through this pointer. It ignores the node it is given: every label of a test fills the same
// list.
TextDrawList* drawList = nullptr;
TextAssembler* drawListOf(renderer::NodeProxy*) { return drawList; }

class LabelRendererTest : public korrin::testing::CoreModulesTest {
protected:
    // The window comes first because it brings the GL context. The cached GL state is reset right
    // after it, since a new context knows nothing of what an earlier test had set.
    void SetUp() override
    {
        app = korrin::testing::makeTestWindow("label test", 256, 256);
        glcache::reset();
        CoreModulesTest::SetUp();
        drawList = &list;
        TextAssembler::setLookup(drawListOf);
    }
    // The script environment is torn down first, while the atlas cache, the device and the window
    // that its label renderers may still use exist. The pointer to the list is cleared before the
    // list itself goes with the fixture, and the window goes last because the GL objects need its
    // context.
    void TearDown() override
    {
        CoreModulesTest::TearDown();
        TextAssembler::setLookup(nullptr);
        drawList = nullptr;
        TTFLabelAtlasCache::destroyInstance();
        renderer::DeviceGraphics::destroy();
        app.reset();
    }
    // The native renderer behind the script variable `name`.
    LabelRenderer* native(const char* name)
    {
        // The result is borrowed from the script object and is valid as long as that object lives.
        // The cast is unchecked, so the name must stand for a label renderer.
        se::Value value = eval(name);
        EXPECT_TRUE(value.isObject());
        return static_cast<LabelRenderer*>(value.toObject()->getPrivateData());
    }
    // A renderer `r` with text, font, an effect and a node.
    LabelRenderer* drawable(const char* text = "Hello, world")
    {
        // The text is pasted into a quoted script literal, so a caller writes "Hi\\nyou" to get a
        // line break and cannot pass a bare quote. Each call binds a new object to r and leaves
        // the former one to the collector.
        eval(std::string("var r = new jsb.LabelRenderer(); r.init({});"
                         "r.fontPath = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'; r.string = '") +
             text + "';");
        LabelRenderer* renderer = native("r");
        auto* effect = new renderer::EffectVariant();
        renderer->setEffect(effect);
        // The renderer holds a reference of its own, so the one from creation is given back here;
        // the same goes for the node below. Without this the effect would outlive its renderer.
        effect->release();
        auto* node = new renderer::NodeProxy(0, 0, "id", "label");
        renderer->bindNodeProxy(node);
        node->release();
        return renderer;
    }

    std::unique_ptr<Application> app;
    TextDrawList list;
};

TEST_F(LabelRendererTest, init_makes_both_blocks_with_their_initial_bytes)
{
    // The cases run in order in one script engine, and the later ones read the r made by the
    // first. The field list explains the size of 60: thirteen fields of four bytes end at 52,
    // seven single bytes end at 59, and one byte pads the block to a multiple of four.
    const korrin::testing::ScriptCase cases[] = {
        {"var r = new jsb.LabelRenderer(); r.init({}); Array.from(new Uint8Array(r._cfg)).join(',')",
         "255,255,255,255,0,0,160,65,0,0,0,0"},
        {"r._layout.byteLength", "60"},
        {"var v = new DataView(r._layout); [v.getFloat32(20, true), v.getFloat32(24, true), v.getInt32(36, true),"
         " v.getUint8(56), v.getUint8(57), v.getUint8(58)].join(',')",
         "0.5,0.5,-1,1,1,0"},
        {"jsb.__isLittleEndian__", "true"},
        {"Object.keys(jsb.LabelRenderer._cfgFields).join(',')", "updateFlags,fontSize,fontSizeRetina"},
        {"Object.keys(jsb.LabelRenderer._layoutFields).join(',')",
         "lineHeight,outlineSize,spaceX,width,height,anchorX,anchorY,shadowX,shadowY,shadowBlur,shadowColor,color,"
         "outlineColor,wrap,bold,italic,underline,valign,halign,overflow"},
        {"JSON.stringify(jsb.LabelRenderer._layoutFields.overflow)", "{\"type\":\"int8\",\"offset\":58,\"size\":1}"},
        {"JSON.stringify(jsb.LabelRenderer._layoutFields.shadowColor)", "{\"type\":\"Color4B\",\"offset\":40,\"size\":4}"},
    };
    for (const auto& c : cases) EXPECT_EQ(evalToText(c.script), c.expected) << c.script;
}

TEST_F(LabelRendererTest, fields_written_by_a_script_at_the_published_offsets_are_read_natively)
{
    // Offsets come from the published descriptions, so this fails when they and the native struct
    // drift apart. The colour shows the byte order: 0x04030201 written little-endian lies in
    // memory as 1, 2, 3, 4, which makes r 1 and a 4.
    eval("var r = new jsb.LabelRenderer(); r.init({});"
         "var f = jsb.LabelRenderer._layoutFields, v = new DataView(r._layout);"
         "v.setFloat32(f.width.offset, 99.9, true); v.setFloat32(f.lineHeight.offset, 31, true);"
         "v.setUint8(f.wrap.offset, 2); v.setInt8(f.overflow.offset, 3); v.setInt8(f.halign.offset, 2);"
         "v.setUint32(f.color.offset, 0x04030201, true); v.setInt32(f.shadowBlur.offset, 4, true);"
         "var c = new DataView(r._cfg); c.setFloat32(jsb.LabelRenderer._cfgFields.fontSize.offset, 32, true);");
    LabelRenderer* renderer = native("r");
    ASSERT_NE(renderer, nullptr);
    const LabelLayoutInfo* info = renderer->getLayoutInfo();
    EXPECT_FLOAT_EQ(info->width, 99.9f);
    EXPECT_EQ(info->lineHeight, 31.0f);
    EXPECT_TRUE(flag(info->wrap)) << "any non-zero byte is true";
    EXPECT_EQ(info->overflow, 3);
    EXPECT_EQ(info->halign, 2);
    EXPECT_EQ(info->color.r, 1);
    EXPECT_EQ(info->color.a, 4);
    EXPECT_EQ(info->shadowBlur, 4);
    EXPECT_EQ(renderer->getConfig()->fontSize, 32.0f);
}

// The script gives up both of its references to the blocks while r itself stays reachable. The
// values can then still be read only if the renderer keeps the memory alive by itself.
TEST_F(LabelRendererTest, the_blocks_outlive_a_script_that_drops_them)
{
    eval("var r = new jsb.LabelRenderer(); r.init({}); r._cfg = null; delete r._layout;");
    collectGarbage();
    collectGarbage();
    LabelRenderer* renderer = native("r");
    EXPECT_EQ(renderer->getLayoutInfo()->anchorX, 0.5f) << "read from memory the renderer still holds";
    EXPECT_EQ(renderer->getConfig()->fontSize, 20.0f);
}

TEST_F(LabelRendererTest, a_second_init_lays_out_from_the_new_blocks)
{
    // The layout made from the first blocks must not outlive them: after a second init, a
    // text-only change and a collection of the old blocks, the text is laid out from the new ones.
    LabelRenderer* renderer = drawable("Hi");
    // The flags of the new block are cut down to the text bit on purpose. The font bit would
    // rebuild the layout anyway and hide a layout that still pointed into the first blocks, which
    // are collected before the next render.
    eval("r.render(); r.init({});"
         "var v = new DataView(r._layout); v.setFloat32(0, 25, true);"
         "new DataView(r._cfg).setInt32(0, 1, true);");
    collectGarbage();
    collectGarbage();
    eval("r.string = 'Hi\\nyou'; r.render();");
    ASSERT_NE(renderer->getLayout(), nullptr);
    const auto& lines = renderer->getLayout()->getLines();
    ASSERT_EQ(lines.size(), 2u);
    auto centreY = [](const LabelLine& line) { return line.offsetY + (line.minY + line.maxY) / 2; };
    EXPECT_FLOAT_EQ(centreY(lines[0]) - centreY(lines[1]), 25.0f) << "the new block's line height";
    ASSERT_EQ(list.getRangeCount(), 1u);
    // "Hi" and "you" make five quads of six indices; the line break adds none.
    EXPECT_EQ(list.getRange(0).count, 5 * 6);
    EXPECT_EQ(renderer->getConfig()->updateFlags, 0);
}

TEST_F(LabelRendererTest, init_reports_a_wrong_argument_and_leaves_the_renderer)
{
    const korrin::testing::ScriptCase cases[] = {
        {"r.init()", "wrong number of arguments: 0, was expecting 1"},
        {"r.init({}, {})", "wrong number of arguments: 2, was expecting 1"},
        {"r.init(5)", "wrong number of arguments: 1, was expecting 1"},
    };
    eval("var r = new jsb.LabelRenderer();");
    for (const auto& c : cases) {
        std::string result;
        auto log = evalCaptured(c.script, &result);
        EXPECT_NE(log.err.find(c.expected), std::string::npos) << c.script << ": " << log.err;
        EXPECT_EQ(evalToText("typeof r._cfg"), "undefined");
    }
    // A refused init leaves nothing half done: no script property and no native block.
    EXPECT_EQ(native("r")->getConfig(), nullptr);
}

// Null clears the component, while a value that is neither an object nor null, such as 7, is
// refused and the former component kept. The cases share r and c, so their order matters.
TEST_F(LabelRendererTest, the_component_comes_back_as_the_same_object)
{
    const korrin::testing::ScriptCase cases[] = {
        {"var r = new jsb.LabelRenderer(), c = {}; r.setJsComponent(c); r.getJsComponent() === c", "true"},
        {"r.setJsComponent(null); r.getJsComponent()", "null"},
        {"r.setJsComponent(c); r.setJsComponent(7); r.getJsComponent() === c", "true"},
        {"var o = {}; o.ctor = r.ctor; o.ctor(); typeof o.render", "undefined"},
    };
    for (const auto& c : cases) EXPECT_EQ(evalToText(c.script), c.expected) << c.script;
}

TEST_F(LabelRendererTest, a_script_class_built_on_the_renderer_gets_its_native_object_from_ctor)
{
    // An object made without `new jsb.LabelRenderer` (a script class over its prototype) gets its
    // renderer from ctor, draws like any other, and gives it back when it is collected.
    eval("function Sub(text) { this.ctor(text); } Sub.prototype = Object.create(jsb.LabelRenderer.prototype);"
         "Sub.prototype._ctor = function (text) { this.string = text; };"
         "var r = new Sub('Hi'); r.init({}); r.fontPath = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';");
    LabelRenderer* renderer = native("r");
    ASSERT_NE(renderer, nullptr) << "ctor attached a renderer";
    EXPECT_EQ(renderer->getString(), "Hi") << "_ctor ran with ctor's arguments";
    // The renderer pointer is unchanged, and the text is still "Hi" and not "again", so a repeated
    // ctor does not run _ctor either.
    eval("r.ctor('again');");
    EXPECT_EQ(native("r"), renderer) << "a second ctor keeps the renderer";
    EXPECT_EQ(renderer->getString(), "Hi");
    // Unlike in drawable, the test keeps its own reference to watch the count: 2 while the
    // renderer holds the effect, 1 once the object is collected. The release at the end drops the
    // last one.
    auto* effect = new renderer::EffectVariant();
    renderer->setEffect(effect);
    auto* node = new renderer::NodeProxy(0, 0, "id", "label");
    renderer->bindNodeProxy(node);
    node->release();
    eval("r.render();");
    EXPECT_EQ(list.getRangeCount(), 1u);
    EXPECT_EQ(effect->getReferenceCount(), 2u);
    eval("r = null;");
    collectGarbage();
    collectGarbage();
    EXPECT_EQ(effect->getReferenceCount(), 1u) << "the collected object released its renderer";
    effect->release();
}

TEST_F(LabelRendererTest, render_needs_an_effect_a_text_and_a_font_and_then_clears_the_flags)
{
    eval("var r = new jsb.LabelRenderer(); r.init({});"
         "r.fontPath = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'; r.string = 'Hi'; r.render();");
    LabelRenderer* renderer = native("r");
    // A render that cannot draw yet must leave the flags as they are, or the pending work would be
    // lost by the time the effect arrives.
    EXPECT_EQ(renderer->getConfig()->updateFlags, -1) << "no effect: nothing happens";
    EXPECT_EQ(renderer->getLayout(), nullptr);

    auto* effect = new renderer::EffectVariant();
    renderer->setEffect(effect);
    effect->release();
    eval("r.string = ''; r.render();");
    EXPECT_EQ(renderer->getLayout(), nullptr) << "no text: nothing happens";
    eval("r.string = 'Hi'; r.render();");
    ASSERT_NE(renderer->getLayout(), nullptr);
    EXPECT_EQ(renderer->getConfig()->updateFlags, 0);
    // A missing node does not stop the layout from being built or the flags from being cleared;
    // only the filling is left out.
    EXPECT_EQ(list.getRangeCount(), 0u) << "no node bound, nothing filled";
}

TEST_F(LabelRendererTest, update_flags_relay_the_text_or_rebuild_the_layout)
{
    LabelRenderer* renderer = drawable("Hi");
    eval("r.render();");
    LabelLayout* first = renderer->getLayout();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(list.getRangeCount(), 1u);
    EXPECT_EQ(list.getRange(0).count, 12);

    // Setting the text from a script raises no flag, so the old two quads, 12 indices, stay until
    // the script sets the text bit itself.
    eval("r.string = 'Hello'; r.render();");
    EXPECT_EQ(list.getRange(0).count, 12) << "flags 0: nothing is recomputed";

    eval("new DataView(r._cfg).setInt32(0, 1, true); r.render();");
    EXPECT_EQ(renderer->getLayout(), first) << "bit 1 lays the same layout out again";
    EXPECT_EQ(list.getRange(0).count, 30);
    EXPECT_EQ(renderer->getConfig()->updateFlags, 0);

    // Byte 4 of the block is fontSize. The rebuild is recognised by the atlas size and not by a
    // changed layout pointer, since a new layout may be given the address of the freed one.
    eval("new DataView(r._cfg).setFloat32(4, 40, true); new DataView(r._cfg).setInt32(0, 2, true); r.render();");
    EXPECT_NE(renderer->getLayout(), nullptr);
    EXPECT_EQ(renderer->getLayout()->getAtlas()->getFontSize(), 40.0f) << "bit 2 rebuilds with the new size";

    auto* other = new renderer::EffectVariant();
    renderer->setEffect(other);
    other->release();
    // A new effect raises its flag natively, without help from the script.
    EXPECT_EQ(renderer->getConfig()->updateFlags & LABEL_UPDATE_EFFECT, LABEL_UPDATE_EFFECT);
}

TEST_F(LabelRendererTest, a_first_render_fills_the_node_whatever_flags_the_script_wrote)
{
    // A script may assign its flags instead of adding to the initial -1 ("the font changed"
    // alone, say): the new layout is still drawn, and the flags end cleared.
    const int32_t written[] = {-1, LABEL_UPDATE_CONTENT, LABEL_UPDATE_FONT, LABEL_UPDATE_EFFECT,
                               LABEL_UPDATE_FONT | LABEL_UPDATE_EFFECT, 0};
    for (int32_t flags : written) {
        // The list is emptied for each value, so the range found after the render cannot be one
        // left by the pass before. Even flags of 0 must draw, because there is no layout yet.
        list.reset();
        LabelRenderer* renderer = drawable("Hi");
        renderer->getConfig()->updateFlags = flags;
        eval("r.render();");
        ASSERT_EQ(list.getRangeCount(), 1u) << "flags " << flags << " before the first render";
        EXPECT_EQ(list.getRange(0).count, 12) << "flags " << flags;
        EXPECT_EQ(renderer->getConfig()->updateFlags, 0) << "flags " << flags;
    }
}

TEST_F(LabelRendererTest, unbounded_text_reports_its_size_to_the_components_node)
{
    eval("var sizes = []; var component = {node: {setContentSize: function (w, h) { sizes.push(w + 'x' + h); }}};");
    LabelRenderer* renderer = drawable("Hi\\nHi");
    // The second init replaces the empty component given by drawable, and the blocks with it, so
    // the line height is written afterwards. Two lines of 25 give the reported height of 50.
    eval("r.init(component); new DataView(r._layout).setFloat32(0, 25, true); r.render();");
    (void)renderer;
    LabelRenderer* current = native("r");
    ASSERT_NE(current->getLayout(), nullptr);
    const float width = current->getLayout()->getMaxLineWidth();
    // The first render lays out twice: building the layout, then the text bit of the initial flags.
    const std::string size = std::to_string(int(width)) + "x50";
    EXPECT_EQ(evalToText("sizes.join(';')"), size + ";" + size);
}

TEST_F(LabelRendererTest, a_content_size_handler_that_calls_back_into_the_renderer_is_ignored)
{
    // The node's setContentSize runs in the middle of a lay-out; a handler that renders, re-inits
    // or rebinds the label must not pull the layout away under it.
    struct Handler {
        const char* script;
        const char* report;
        const char* layOuts;  // a first render lays out twice while its flags hold the text bit
    } handlers[] = {
        {"r.render();", "", "2"},
        {"new DataView(r._cfg).setInt32(0, 2, true); r.render();", "", "1"},
        {"r.init(component);", "js_engine_LabelRenderer_init : Not while the label renders", "2"},
    };
    for (const auto& handler : handlers) {
        list.reset();
        LabelRenderer* renderer = drawable("Hi");
        // The throw stops a handler whose render is not ignored: it would otherwise call itself
        // without end. The old block is remembered in blocks to show later that a refused init did
        // not replace it.
        eval(std::string("var calls = 0, blocks = r._layout; var component = {node: {setContentSize: function () {"
                         " if (++calls > 8) throw new Error('endless'); ") + handler.script + " }}};"
             "r.setJsComponent(component);");
        std::string result;
        const auto log = evalCaptured("r.render();", &result);
        // An empty report is found in every log, so this line tests something only for the init
        // handler.
        EXPECT_NE(log.err.find(handler.report), std::string::npos) << handler.script << ": " << log.err;
        // The second handler overwrites the flags with the font bit alone. That drops the text bit
        // and with it the second lay-out, hence one call and not two.
        EXPECT_EQ(evalToText("calls"), handler.layOuts) << handler.script;
        EXPECT_EQ(evalToText("r._layout === blocks"), "true") << handler.script;
        ASSERT_EQ(list.getRangeCount(), 1u) << handler.script;
        EXPECT_EQ(list.getRange(0).count, 12) << handler.script;
        // Flags written by the handler during the render are cleared with the others, so they do
        // not carry over to the next render.
        EXPECT_EQ(renderer->getConfig()->updateFlags, 0) << handler.script;
    }
}

TEST_F(LabelRendererTest, a_node_with_a_custom_assembler_receives_the_labels_input_assemblers)
{
    TextAssembler::setLookup(nullptr);  // the default: the node's own custom assembler
    LabelRenderer* renderer = drawable("Hi\\nyou");
    auto* custom = new renderer::CustomAssembler();
    renderer->getNode()->setAssembler(custom);
    // The node holds its own reference, which keeps custom usable below after this release.
    custom->release();
    eval("r.render();");
    ASSERT_EQ(custom->getIACount(), 1u) << "one atlas page, no shadow";
    EXPECT_TRUE(custom->getUseModel()) << "the vertices are in the node's space";
    const renderer::InputAssembler* ia = custom->getIA(0);
    ASSERT_NE(ia, nullptr);
    EXPECT_EQ(ia->getCount(), 5 * 6);
    TextRenderGroupItem* item = renderer->getLayout()->getTextGroup()->items().at(0);
    // The input assembler refers to the mesh buffer's own GL buffer, so the vertices are not
    // copied for the node.
    EXPECT_EQ(ia->getVertexBuffer(), item->getMeshBuffer()->getGLVB());
    ASSERT_NE(custom->getEffect(0), nullptr) << "a copy of the label's effect";
}

}  // namespace
