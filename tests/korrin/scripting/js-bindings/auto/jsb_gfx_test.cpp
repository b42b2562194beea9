// The "gfx" namespace from script on a real GL context: class chains and lifetimes, the
// device's setters seen in its committed state and in pixels read back, "clear" options,
// "setUniform" by value kind (integer arrays reach int uniforms as integers), buffers, frame
// buffers and render buffers, and the reports of wrong counts and conversions.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/FrameBuffer.h"
#include "renderer/IndexBuffer.h"
#include "renderer/RenderBuffer.h"
#include "renderer/VertexBuffer.h"
#include "support/RendererScriptEnv.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::Rgba;
using korrin::testing::readPixel;

// Drives the gfx classes from script on a live GL context and checks the outcome on four levels:
// the value a snippet returns, the errors it logs, the native object behind a script variable, and
// pixels or buffer contents read back from GL. A test usually sets up script globals with run,
// repeats a snippet over a table of rows, and reaches the C++ side through nativeOf or the
// fixture's device. Each run starts lastErrors afresh, so reports have to be checked before the
// next snippet. Reference counts settle only at endFrame, which the lifetime tests depend on.
class GfxBindingTest : public korrin::testing::RendererScriptTest {
protected:
    // Half the viewport's width and height: a point well inside whatever a full-window clear or
    // quad covers.
    Rgba centre() { return readPixel(windowViewport[2] / 2, windowViewport[3] / 2); }
};

// Walks the inheritance as scripts see it. A frame buffer is a graphics handle but no render
// target, and a vertex format is neither.
TEST_F(GfxBindingTest, classes_keep_their_prototype_chains)
{
    // Results are compared in a JSON-like form, so a string arrives with its quotes while true and
    // false stay bare. The two names that must be undefined are the native class names; scripts
    // know them as Device and VertexFormatNative.
    struct Row {
        const char* expression;
        const char* expected;
    } rows[] = {
        {"new gfx.Texture2D() instanceof gfx.Texture", "true"},
        {"new gfx.Texture2D() instanceof gfx.RenderTarget", "true"},
        {"new gfx.Texture2D() instanceof gfx.GraphicsHandle", "true"},
        {"new gfx.RenderBuffer() instanceof gfx.RenderTarget", "true"},
        {"new gfx.FrameBuffer() instanceof gfx.GraphicsHandle", "true"},
        {"new gfx.FrameBuffer() instanceof gfx.RenderTarget", "false"},
        {"new gfx.VertexBuffer() instanceof gfx.GraphicsHandle", "true"},
        {"new gfx.IndexBuffer() instanceof gfx.GraphicsHandle", "true"},
        {"new gfx.Program() instanceof gfx.GraphicsHandle", "true"},
        {"new gfx.VertexFormatNative([]) instanceof gfx.GraphicsHandle", "false"},
        {"typeof gfx.DeviceGraphics + ' ' + typeof gfx.VertexFormat", "\"undefined undefined\""},
        {"new gfx.Program('ignored', 1, 2).getID() >= 0", "true"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run(row.expression), row.expected) << row.expression;
    }
}

// Covers two ways to lack a native object: an instance of a class whose constructor attaches none,
// and a method called on a foreign receiver.
TEST_F(GfxBindingTest, objects_without_native_object_report_invalid_native_object)
{
    // The report carries the name of the class that defines the method. getHandle called on a
    // RenderTarget is therefore reported under GraphicsHandle, from which it is inherited.
    struct Row {
        const char* code;
        const char* report;
    } rows[] = {
        {"new gfx.Texture().getWidth()", "js_gfx_Texture_getWidth : Invalid Native Object"},
        {"new gfx.RenderTarget().getHandle()", "js_gfx_GraphicsHandle_getHandle : Invalid Native Object"},
        {"new gfx.Device().enableBlend()", "js_gfx_DeviceGraphics_enableBlend : Invalid Native Object"},
        {"new gfx.Device().clear({})", "js_gfx_DeviceGraphics_clear : Invalid Native Object"},
        // A receiver of another class is no device either.
        {"gfx.Device.prototype.setUniform.call(new gfx.Program(), 'u', 1)",
         "js_gfx_DeviceGraphics_setUniform : Invalid Native Object"},
        {"new gfx.VertexBuffer().self.call({})", "js_gfx_VertexBuffer_self : Invalid Native Object"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run(row.code), "undefined") << row.code;
        EXPECT_NE(lastErrors.find(row.report), std::string::npos) << row.code << "\n" << lastErrors;
        EXPECT_NE(lastErrors.find("Failed to invoke"), std::string::npos) << row.code;
    }
}

// Reflect.construct runs the Texture2D constructor with Tex as the new target, so the object gets
// Tex.prototype and the constructor finds _ctor there. The arguments 7 and 'x' reach _ctor
// unchanged. Its getWidth gives 4, the size of a texture not yet initialized; without an attached
// native object it would give undefined.
TEST_F(GfxBindingTest, script_subclass_ctor_runs_after_the_native_object_is_attached)
{
    EXPECT_EQ(run("function Tex() {}\n"
                  "Tex.prototype = Object.create(gfx.Texture2D.prototype);\n"
                  "Tex.prototype._ctor = function (a, b) { this.seen = [a, b, this.getWidth()]; };\n"
                  "var made = Reflect.construct(gfx.Texture2D, [7, 'x'], Tex);\n"
                  "[made.seen, made instanceof gfx.Texture]"),
              "[[7,\"x\",4],true]");
    // An empty log confirms that getWidth inside _ctor met a native object.
    EXPECT_EQ(lastErrors, "");
}

// Goes through the device's whole life: one script object for repeated getInstance calls, survival
// of a collection, a cut link after destroy, and a new object for the next device.
TEST_F(GfxBindingTest, device_is_one_rooted_object_and_refuses_calls_after_destroy)
{
    EXPECT_EQ(run("gfx.Device.getInstance() === gfx.Device.getInstance() && device === gfx.Device.getInstance()"),
              "true");
    collectGarbage();
    EXPECT_EQ(run("gfx.Device.getInstance() === device"), "true") << "the device object was collected";

    // Destroy frees the native device; the old object no longer leads to it.
    EXPECT_EQ(run("gfx.Device.destroy(); device.enableBlend(); device.getDrawCalls()"), "undefined");
    EXPECT_NE(lastErrors.find("js_gfx_DeviceGraphics_enableBlend : Invalid Native Object"), std::string::npos)
        << lastErrors;
    // Both calls ran in the one snippet, so both reports stand in the same log: the first failure
    // did not stop the script.
    EXPECT_NE(lastErrors.find("js_gfx_DeviceGraphics_getDrawCalls : Invalid Native Object"), std::string::npos);
    // The next getInstance makes a new device with a working object.
    EXPECT_EQ(run("var again = gfx.Device.getInstance(); [again !== device, again.getDrawCalls()]"), "[true,0]");
    EXPECT_EQ(lastErrors, "");
    // The fixture's C++ pointer still refers to the destroyed device. It has to follow the new one
    // before anything after this test uses it. The script variable device keeps the old, detached
    // object.
    device = DeviceGraphics::getInstance();
}

// The rows need no order, as each makes the objects it needs or fails on the device without
// changing it.
TEST_F(GfxBindingTest, wrong_counts_and_failed_conversions_are_reported_and_change_nothing)
{
    // A list of reports, because one refused call can log the reason and the failed invocation
    // separately, and some rows check both.
    struct Row {
        const char* code;
        std::vector<const char*> reports;
    } rows[] = {
        {"device.setBlendColor(1, 2)",
         {"wrong number of arguments: 2\n", "Failed to invoke js_gfx_DeviceGraphics_setBlendColor"}},
        {"device.setBlendColor(1, 2, 'x', 4)", {"wrong number of arguments: 4\n"}},
        {"device.setVertexBuffer(0, null, 0, 0)", {"wrong number of arguments: 4, was expecting 3"}},
        {"device.setBlendEqSep(1)",
         {"wrong number of arguments: 1, was expecting 2",
          "Failed to invoke js_gfx_DeviceGraphics_setBlendEquationSeparate"}},
        {"device.draw(true, 3)", {"js_gfx_DeviceGraphics_draw : Error processing arguments"}},
        {"device.setFrameBuffer(new gfx.Texture2D())", {"js_gfx_DeviceGraphics_setFrameBuffer : Error processing arguments"}},
        {"device.setFrameBuffer(new gfx.FrameBuffer().constructor.prototype)",
         {"js_gfx_DeviceGraphics_setFrameBuffer : Error processing arguments"}},
        {"gfx.Device.getInstance(1)", {"wrong number of arguments: 1, was expecting 0"}},
        {"device.clear({}, 1)", {"wrong number of arguments: 2, was expecting 1"}},
        {"device.setUniform('u')", {"wrong number of arguments: 1, was expecting 2"}},
        {"new gfx.IndexBuffer().update(0, new Uint16Array(1), 3)", {"wrong number of arguments: 3, was expecting 2"}},
        {"new gfx.IndexBuffer().update(0, new ArrayBuffer(4))", {"arg1 isn't a typed array!"}},
        {"new gfx.IndexBuffer().update(0, 7)", {"arg1 isn't an object!"}},
        {"new gfx.VertexBuffer().update('x', new Uint8Array(4))", {"Convert arg0 offset failed!"}},
        {"new gfx.IndexBuffer().init(device, 5123, 35044, null)", {"wrong number of arguments: 4, was expecting 5"}},
        {"new gfx.IndexBuffer()._numIndices = 'many'", {"Convert arg0 offset failed!"}},
        {"new gfx.Texture2D().init(device, 5)",
         {"Convert parameter to TextureOption failed!", "js_gfx_Texture2D_init : Error processing arguments"}},
        {"new gfx.Texture2D().updateSubImageNative(new Uint8Array(8))",
         {"Convert parameter to TextureSubImageOption failed!",
          "js_gfx_Texture2D_updateSubImage : Error processing arguments"}},
        {"new gfx.FrameBuffer().init(device, 4, 4, 5)", {"options argument isn't an object!"}},
        {"new gfx.FrameBuffer().init(device, 'w', 4, {})", {"js_gfx_FrameBuffer_init : Error processing arguments"}},
        {"gfx.RenderBuffer.create(device, 32854, 4)", {"wrong number of arguments: 3, was expecting 4"}},
        {"new gfx.VertexFormatNative()",
         {"wrong number of arguments: 0\n", "Failed to invoke js_gfx_VertexFormat_constructor"}},
        {"new gfx.VertexFormatNative([], 1).constructor === gfx.VertexFormatNative",
         {"wrong number of arguments: 2\n"}},
        {"new gfx.Texture().getWidth(1)", {"Invalid Native Object"}},
        {"new gfx.Texture2D().getWidth(1)", {"wrong number of arguments: 1, was expecting 0"}},
    };
    // The order of checks shows in the reports: getWidth(1) on a plain Texture is reported for its
    // missing native object, on a Texture2D for its count. An overloaded call such as
    // setBlendColor with a string among four arguments ends in the count report, since no form
    // accepted it. Aliases such as setBlendEqSep are reported under the full function name.
    for (const Row& row : rows) {
        // The value is not checked: constructor rows still yield an object, and an assignment
        // yields its right-hand side.
        run(row.code);
        for (const char* report : row.reports) {
            EXPECT_NE(lastErrors.find(report), std::string::npos) << row.code << " lacks " << report << "\n"
                                                                  << lastErrors;
        }
    }
    // None of them reached the device.
    EXPECT_EQ(run("device.getDrawCalls()"), "0");
}

// Four components and one packed number must lead to the same state. Red takes the highest byte
// and alpha the lowest, so (1, 2, 3, 4) becomes 0x01020304.
TEST_F(GfxBindingTest, blend_colour_forms_commit_the_same_packed_colour)
{
    // In the last row true counts as 1, 256 keeps only its low byte, 0, and 2.9 is cut to 2. That
    // makes 0x01000200.
    struct Row {
        const char* call;
        uint32_t committed;
    } rows[] = {
        {"device.setBlendColor(255, 0, 0, 128)", 0xFF000080u},
        {"device.setBlendColor(0xFF000080)", 0xFF000080u},
        {"device.setBlendColor(1, 2, 3, 4)", 0x01020304u},
        {"device.setBlendColor(true, 256, 2.9, 0)", 0x01000200u}, // booleans count, bytes truncate
    };
    run("var program = makeProgram(COLOR_FRAG); var quad = makeQuad(-1, -1, 1, 1, [255, 255, 255, 255]);");
    for (const Row& row : rows) {
        // The draw is part of the check: the setter only prepares a value, and the committed state
        // read below takes it over when something is drawn.
        run(std::string(row.call) + "; drawQuad(program, quad);");
        EXPECT_EQ(lastErrors, "") << row.call;
        EXPECT_EQ(device->getCurrentState().blendColor, row.committed) << row.call;
    }
    // A refused call sets nothing: the draw after it commits the default colour.
    run("device.setBlendColor(9, 9); drawQuad(program, quad);");
    // This also shows that the last row's 0x01000200 does not linger: a draw leaves the next one
    // to start from defaults.
    EXPECT_EQ(device->getCurrentState().blendColor, 0xFFFFFFFFu);
}

// An option counts once it is present, even inherited or of the wrong kind. Its contents then
// decide which value is used in the clear.
TEST_F(GfxBindingTest, clear_reads_its_options_by_presence)
{
    // The flag tells whether the row must log the invalid colour report; rows marked false must
    // not log it.
    struct Row {
        const char* options;
        Rgba pixel;
        bool colourFlagReport;
    } rows[] = {
        {"{color: [0, 0, 1, 1]}", {0, 0, 255, 255}, false},
        {"{color: [1, 0, 0]}", {0, 0, 0, 255}, false},          // flag set, start colour
        {"{color: {}}", {0, 0, 0, 255}, true},                  // not an array
        {"{color: [0, 1, 'x', 1]}", {0, 255, 0, 255}, false},   // the string keeps its start value
        {"{}", {0, 255, 255, 255}, false},                      // flags 0: the cyan stays
        {"Object.create({color: [1, 0, 1, 1]})", {255, 0, 255, 255}, false}, // inherited
    };
    for (const Row& row : rows) {
        // Cyan is laid down first, so a second clear that touches nothing shows as cyan and cannot
        // be mistaken for one that cleared to black.
        run(std::string("device.clear({color: [0, 1, 1, 1]}); device.clear(") + row.options + ");");
        EXPECT_EQ(centre(), row.pixel) << row.options;
        // Compares presence with expectation, so an unexpected report fails the row just as a
        // missing one does.
        EXPECT_EQ(lastErrors.find("Invalid clear color flag!\n") != std::string::npos, row.colourFlagReport)
            << row.options << "\n" << lastErrors;
    }
    // Depth and stencil by presence: a quad at depth 0 passes LESS only after the depth clear.
    run("var program = makeProgram(COLOR_FRAG); var quad = makeQuad(-1, -1, 1, 1, [255, 0, 0, 255]);"
        "device.clear({color: [0, 0, 0, 1], depth: 0.25}); device.enableDepthTest(); device.setDepthFunc(513);"
        "drawQuad(program, quad);");
    EXPECT_EQ(centre(), (Rgba{0, 0, 0, 255})) << "depth 0.25 keeps the quad at 0.5 out";
    // Depth test and function are set again because the draw before has used them up. This clear
    // gives no colour, so the black pixel can only turn red through the quad.
    run("device.clear({depth: 1}); device.enableDepthTest(); device.setDepthFunc(513); drawQuad(program, quad);");
    EXPECT_EQ(centre(), (Rgba{255, 0, 0, 255}));
    run("device.clear({stencil: '1'})");
    // Starts at -1, so a read that delivers nothing cannot pass for a cleared 0.
    GLint stencil = -1;
    glReadPixels(windowViewport[2] / 2, windowViewport[3] / 2, 1, 1, GL_STENCIL_INDEX, GL_INT, &stencil);
    EXPECT_EQ(stencil, 0) << "a stencil that is not a number clears to 0";
    // A non-zero value shows that the number itself is passed on; the 0 above could also have been
    // there from the start.
    run("device.clear({stencil: 5})");
    glReadPixels(windowViewport[2] / 2, windowViewport[3] / 2, 1, 1, GL_STENCIL_INDEX, GL_INT, &stencil);
    EXPECT_EQ(stencil, 5);
}

// The chosen palette entry comes back as the red of the centre pixel. A wrong conversion therefore
// picks a visibly wrong colour instead of failing silently.
TEST_F(GfxBindingTest, set_uniform_hands_each_value_kind_to_the_matching_uniform)
{
    // u_colors[i] has red = 30 * (i + 1); u_pick chooses one; the quad is white.
    // (A script's array reaches a uniform as one item, so the palette is set natively.)
    run("var program = makeProgram(PALETTE_FRAG); var quad = makeQuad(-1, -1, 1, 1, [255, 255, 255, 255]);");
    ASSERT_EQ(lastErrors, "");
    // Eight colours of four floats each: entry i has its red at i * 4 and its alpha at i * 4 + 3.
    // Entry 3, for example, has red 120 / 255.
    float colours[32] = {};
    for (int i = 0; i < 8; ++i) {
        colours[i * 4] = 30.0f * float(i + 1) / 255.0f;
        colours[i * 4 + 3] = 1;
    }
    device->setUniform(hashName("u_colors"), colours, sizeof(colours), UniformElementType::FLOAT, 8);
    // The last four rows depend on order. After false has set the pick to 0, the string, null and
    // the plain object set nothing, so 0 stays.
    struct Row {
        const char* value;
        int picked;
    } rows[] = {
        {"new Int32Array([3])", 3},   // as floats these bytes read 0
        {"new Uint8Array([2])", 2},
        {"new Int16Array([5])", 5},
        {"new Uint32Array([6])", 6},
        {"new Float32Array([4])", 4},
        {"1", 1},                     // a number is a float uniform value, truncated for an int
        {"true", 1},
        {"false", 0},
        {"'7'", 0},                   // nothing: the last value (false) stays
        {"null", 0},
        {"{}", 0},
    };
    // The program and quad are shared by all rows; only u_pick changes between draws.
    for (const Row& row : rows) {
        run(std::string("device.setUniform('u_pick', ") + row.value + "); drawQuad(program, quad);");
        EXPECT_EQ(lastErrors, "") << row.value;
        const int red = centre()[0];
        // Entries lie 30 apart, so a tolerance of 3 absorbs rounding without letting a
        // neighbouring entry pass. For a pick of 3 the red must be near 120.
        EXPECT_NEAR(red, 30 * (row.picked + 1), 3) << row.value;
    }
    // An Int32Array of two elements: 8 bytes of integers.
    run("device.setUniform('u_pair', new Int32Array([-2, 9]))");
    // Read from the device's stored uniforms without a draw, as the stored form is what matters
    // here.
    const DeviceGraphics::Uniform* pair = device->getUniform(hashName("u_pair"));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->bytes, 8u);
    // The typed array counts as one item of 8 bytes, not as two items.
    EXPECT_EQ(pair->count, 1u);
    EXPECT_EQ(pair->elementType, UniformElementType::INT);
    // The stored bytes are read as integers: -2 comes out only if the value was not turned into a
    // float on the way.
    EXPECT_EQ(reinterpret_cast<const int32_t*>(pair->value.data())[0], -2);
}

// Follows an index buffer and a vertex buffer from init through updates and field access, checking
// script properties against native fields and GL contents.
TEST_F(GfxBindingTest, buffers_init_update_and_expose_their_fields)
{
    // Sixteen 16-bit indices, all zero, give the 32 bytes expected below. The second buffer is
    // there only to show that self() differs between objects.
    run("var ib = new gfx.IndexBuffer(); ib.init(device, 5123, 35044, new Uint16Array(16), 16);"
        "var other = new gfx.IndexBuffer();");
    auto* ib = nativeOf<IndexBuffer>("ib");
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(run("[ib.self() === ib.self(), ib.self() !== other.self(), ib._bytes, ib._numIndices, ib.getCount()]"),
              "[true,true,32,16,16]");
    EXPECT_EQ(run("ib.self()"), std::to_string(reinterpret_cast<uintptr_t>(ib))) << "the full address";

    // A view from element 2 of a larger buffer: its bytes go to the offset given.
    run("var big = new Uint16Array([100, 101, 102, 103, 104, 105, 106, 107]);"
        "ib.update(4, new Uint16Array(big.buffer, 4, 3));");
    // Only the first 16 of the 32 bytes are read back, enough to show the zeros on both sides of
    // the updated part.
    std::vector<uint16_t> stored(8);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->getHandle());
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 16, stored.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // The binding above went straight to GL, behind the state cache. Without the reset the cache
    // could skip a later bind that it believes is still in place.
    glcache::reset();
    EXPECT_EQ(stored, (std::vector<uint16_t>{0, 0, 102, 103, 104, 0, 0, 0}));

    // Field writes store the field and nothing else.
    EXPECT_EQ(run("ib._numIndices = 10; ib._format = 0x11403; ib.setUsage(0x18888); ib._bytesPerIndex = 4;"
                  "[ib._numIndices, ib._bytes, ib._format, ib.getUsage(), ib._usage, ib._bytesPerIndex]"),
              "[10,32,5123,34952,34952,4]");
    // The assignment is ignored without an exception, since the snippet goes on to read the old
    // value.
    EXPECT_EQ(run("ib._bytes = 1; ib._bytes"), "32") << "read only";

    // The vertex buffer's format property takes the wrapper's "_nativeObj".
    run("var vb = new gfx.VertexBuffer(); var f1 = new gfx.VertexFormatNative(FORMAT);"
        "vb.init(device, f1, 35048, new Float32Array(12), 2);"
        "var f2 = new gfx.VertexFormatNative([{name: 'a_position', type: 5126, num: 2}]);"
        "vb._format = {_nativeObj: f2};");
    auto* vb = nativeOf<VertexBuffer>("vb");
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->getFormat(), nativeOf<VertexFormat>("f2"));
    // Twelve floats make 48 bytes. The format property can be set but reads as null, so the native
    // getter above is the way to check it.
    EXPECT_EQ(run("[vb._bytes, vb._numVertices, vb._usage, vb._format]"), "[48,2,35048,null]");
    // An object is there, but it stands for no native format. The call is reported and the earlier
    // format f2 stays in place.
    run("vb._format = {_nativeObj: {}}");
    EXPECT_NE(lastErrors.find("Convert arg0 offset failed!"), std::string::npos);
    EXPECT_EQ(vb->getFormat(), nativeOf<VertexFormat>("f2"));

    // The data-fetch callback reads "_data" of the buffer's script object, while it lives.
    run("vb._data = new Uint8Array(20);");
    size_t length = 0;
    EXPECT_NE(vb->getFetchDataCallback()(&length), nullptr);
    EXPECT_EQ(length, 20u);
}

// An entry that is no object, the 7, is left out without shifting the others. The colour takes
// four bytes, so a_uv0 starts at offset 4, and its two floats bring the total to 12.
TEST_F(GfxBindingTest, vertex_format_declarations_keep_order_and_normalize_only_when_given)
{
    run("var fmt = new gfx.VertexFormatNative([{name: 'a_color', type: 5121, num: 4, normalize: true},"
        " 7, {name: 'a_uv0', type: 5126, num: 2}]);"
        "var none = new gfx.VertexFormatNative('not an array');");
    auto* fmt = nativeOf<VertexFormat>("fmt");
    ASSERT_NE(fmt, nullptr);
    EXPECT_EQ(fmt->getNames(), (std::vector<std::string>{"a_color", "a_uv0"}));
    EXPECT_TRUE(fmt->getElement(hashName("a_color"))->normalize);
    EXPECT_FALSE(fmt->getElement(hashName("a_uv0"))->normalize);
    EXPECT_EQ(fmt->getElement(hashName("a_uv0"))->offset, 4u);
    EXPECT_EQ(fmt->getBytes(), 12u);
    // An argument that is not an array still makes a native format, one without elements. A call
    // with no argument, checked below, attaches no native object at all.
    EXPECT_EQ(nativeOf<VertexFormat>("none")->getBytes(), 0u);
    run("var bare = new gfx.VertexFormatNative();");
    EXPECT_EQ(nativeOf<VertexFormat>("bare"), nullptr);
}

// Options are read by presence, also through the prototype chain, and an unusable colour entry
// keeps its place in the list as null.
TEST_F(GfxBindingTest, frame_buffer_init_attaches_what_the_options_name)
{
    run("var colour = new gfx.Texture2D(); colour.init(device, {width: 8, height: 8, glInternalFormat: 6408,"
        " glFormat: 6408, glType: 5121, minFilter: 0, magFilter: 0, mipFilter: -1});"
        "var depth = gfx.RenderBuffer.create(device, 33189, 8, 8);"
        "var fb = new gfx.FrameBuffer();");
    // secondNull marks the row whose second colour entry is the number 5: the list has length 2
    // and its slot 1 is empty.
    struct Row {
        const char* options;
        const char* result;
        size_t colours;
        bool secondNull;
        bool depthSet;
    } rows[] = {
        {"{}", "true", 0, false, false},
        {"{colors: []}", "true", 0, false, false},
        {"{colors: [colour, 5]}", "true", 2, true, false},
        {"{colors: [colour], depth: depth}", "true", 1, false, true},
        {"Object.create({depth: depth})", "true", 0, false, true},
    };
    for (const Row& row : rows) {
        // A new frame buffer for each row, so attachments of the row before cannot add to the
        // counts.
        run("fb = new gfx.FrameBuffer();");
        EXPECT_EQ(run(std::string("fb.init(device, 8, 8, ") + row.options + ")"), row.result) << row.options;
        auto* fb = nativeOf<FrameBuffer>("fb");
        ASSERT_NE(fb, nullptr);
        EXPECT_EQ(fb->getColorBuffers().size(), row.colours) << row.options;
        // Slot 1 exists only in the row with two entries; reading it in the others would run past
        // the end of the list.
        if (row.secondNull) {
            EXPECT_EQ(fb->getColorBuffers()[1], nullptr);
        }
        EXPECT_EQ(fb->getDepthBuffer() != nullptr, row.depthSet) << row.options;
        EXPECT_EQ(fb->getWidth(), 8);
    }
    // A texture rendered into through the frame buffer, then the default one again.
    run("fb = new gfx.FrameBuffer(); fb.init(device, 8, 8, {colors: [colour], depth: depth});"
        "device.setFrameBuffer(fb); device.setViewport(0, 0, 8, 8); device.clear({color: [1, 1, 0, 1]});");
    // Any point inside the 8 by 8 target will do; the window's centre would lie outside it.
    EXPECT_EQ(readPixel(3, 3), (Rgba{255, 255, 0, 255}));
    run("device.setFrameBuffer(null); device.clear({color: [0, 0, 1, 1]});");
    // The window shows blue, so the clear after setFrameBuffer(null) went to the default frame
    // buffer.
    EXPECT_EQ(centre(), (Rgba{0, 0, 255, 255}));
}

TEST_F(GfxBindingTest, render_buffer_create_gives_a_buffer_owned_by_its_script_object_after_the_frame)
{
    EXPECT_EQ(run("var rb = gfx.RenderBuffer.create(device, 33189, 16, 16);"
                  "[rb.getHandle() !== 0, rb instanceof gfx.RenderBuffer, rb instanceof gfx.RenderTarget,"
                  " rb instanceof gfx.GraphicsHandle, rb.update(32, 32)]"),
              "[true,true,true,true,true]");
    auto* rb = nativeOf<RenderBuffer>("rb");
    ASSERT_NE(rb, nullptr);
    // One reference belongs to the script object and the other lasts until the end of the frame,
    // which is why endFrame brings the count to 1.
    EXPECT_EQ(rb->getReferenceCount(), 2u);
    endFrame();
    EXPECT_EQ(rb->getReferenceCount(), 1u);
    // The size is that of the update call, 32, not the 16 given to create.
    EXPECT_EQ(rb->getWidth(), 32);

    // Its wrapper is the one recorded for the buffer, as for an object made with `new`: it used to
    // go with the call state, and the next call that met the object read freed memory.
    {
        // Limits the handles made here to this block, so they do not keep the script object alive
        // in the collection further down.
        v8::HandleScope inner(engine->getIsolate());
        se::Object* wrapper = se::Object::getByNativePtr(rb);
        ASSERT_NE(wrapper, nullptr);
        se::Value script;
        engine->getGlobalObject()->getProperty("rb", &script);
        EXPECT_TRUE(wrapper->strictEquals(script.toObject()));
        // getByNativePtr handed out a reference of its own, which has to be given back.
        wrapper->decRef();
    }
    // A render buffer is no frame buffer, so the call is refused, yet it has to look up the
    // object's native side to find that out.
    expectReports("device.setFrameBuffer(rb)", {"js_gfx_DeviceGraphics_setFrameBuffer : Error processing arguments"});
    collectGarbage();
    // Runs after the collection and needs the buffer's native object: it is attached as depth and
    // asked for its handle.
    EXPECT_EQ(run("var fb = new gfx.FrameBuffer(); [fb.init(device, 32, 32, {depth: rb}), rb.getHandle() !== 0]"),
              "[true,true]");
    EXPECT_EQ(nativeOf<FrameBuffer>("fb")->getDepthBuffer(), rb);
}

// Where a device is expected, an object of another class is refused: a buffer kept it as its
// device and called it on every upload (a heap overflow through the texture's memory).
TEST_F(GfxBindingTest, a_device_argument_takes_only_a_device)
{
    // These three are made once and reused, so the checks after the loop can see whether a refused
    // init left anything in them.
    run("var texture = new gfx.Texture2D(); var ib = new gfx.IndexBuffer(); var vb = new gfx.VertexBuffer();");
    // Both a foreign object and null are refused. The two buffer classes name the argument in
    // their report, the others give the general conversion report.
    struct Row {
        const char* code;
        const char* report;
    } rows[] = {
        {"ib.init(texture, 5123, 35048, new Uint16Array(6), 6)", "js_gfx_IndexBuffer_init : arg0 isn't a device!"},
        {"ib.init(null, 5123, 35048, new Uint16Array(6), 6)", "js_gfx_IndexBuffer_init : arg0 isn't a device!"},
        {"vb.init(new gfx.Program(), new gfx.VertexFormatNative(FORMAT), 35048, new Float32Array(24), 4)",
         "js_gfx_VertexBuffer_init : arg0 isn't a device!"},
        {"gfx.RenderBuffer.create(texture, 32854, 4, 4)", "js_gfx_RenderBuffer_create : Error processing arguments"},
        {"new gfx.FrameBuffer().init(texture, 4, 4, {})", "js_gfx_FrameBuffer_init : Error processing arguments"},
        {"new gfx.Program().init(ib, QUAD_VERT, COLOR_FRAG)", "js_gfx_Program_init : Error processing arguments"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run(row.code), "undefined") << row.code;
        EXPECT_NE(lastErrors.find(row.report), std::string::npos) << row.code << "\n" << lastErrors;
    }
    // Nothing was made: the buffers have no GL buffer and no count, the texture its first size.
    EXPECT_EQ(run("[ib.getCount(), vb.getCount(), texture.getWidth()]"), "[0,0,4]");
    // A handle of 0 means that no GL buffer was generated, so the refusal came before any GL work.
    EXPECT_EQ(nativeOf<IndexBuffer>("ib")->getHandle(), 0u);
    EXPECT_EQ(nativeOf<VertexBuffer>("vb")->getHandle(), 0u);
}

TEST_F(GfxBindingTest, texture_sizes_read_as_signed_16_bit_and_sub_images_are_checked)
{
    // 40000 does not fit into a signed 16-bit number and reads as 40000 - 65536 = -25536. The
    // height of 1 fits and stays.
    run("var tex = new gfx.Texture2D(); tex.init(device, {width: 40000, height: 1, glInternalFormat: 6409,"
        " glFormat: 6409, glType: 5121, minFilter: 0, magFilter: 0, mipFilter: -1, images: []});");
    EXPECT_EQ(run("[tex.getWidth(), tex.getHeight()]"), "[-25536,1]");
    // A sub-image record whose declared length runs past its array is refused.
    run("var small = new gfx.Texture2D(); small.init(device, {width: 2, height: 2, glInternalFormat: 6408,"
        " glFormat: 6408, glType: 5121, minFilter: 0, magFilter: 0, mipFilter: -1, images: [null]});"
        "var rec = new Uint32Array(8 + 4); rec[2] = 2; rec[3] = 2; rec[7] = 64;"
        "small.updateSubImageNative(rec);");
    EXPECT_NE(lastErrors.find("Convert parameter to TextureSubImageOption failed!"), std::string::npos)
        << lastErrors;
}

// Tracks the counts of two buffers through collection, frame end and unbinding. One is bound to
// the device, the other is held by script alone.
TEST_F(GfxBindingTest, a_collected_buffer_lives_while_the_device_state_holds_it_and_is_freed_at_frame_end)
{
    run("var held = new gfx.VertexBuffer(); held.init(device, new gfx.VertexFormatNative(FORMAT), 35044,"
        " new Float32Array(24), 4); device.setVertexBuffer(0, held);"
        "var loose = new gfx.IndexBuffer(); loose.init(device, 5123, 35044, new Uint16Array(6), 6);");
    auto* held = nativeOf<VertexBuffer>("held");
    auto* loose = nativeOf<IndexBuffer>("loose");
    // The test takes a reference to each, so the pointers stay valid for the count checks after
    // the script objects are gone.
    held->retain();
    loose->retain();
    const GLuint handle = held->getHandle();
    EXPECT_EQ(held->getReferenceCount(), 3u); // script, device state, this test
    run("held = null; loose = null;");
    collectGarbage();
    // The finalizers ran inside the collection: nothing was released there.
    EXPECT_EQ(held->getReferenceCount(), 3u);
    // The loose buffer has one holder fewer, as it was never handed to the device: its script
    // object and this test.
    EXPECT_EQ(loose->getReferenceCount(), 2u);
    // The end of the frame gives up the references of the collected script objects: 3 becomes 2
    // for the bound buffer and 2 becomes 1 for the loose one.
    endFrame();
    EXPECT_EQ(held->getReferenceCount(), 2u) << "the device state still holds it";
    EXPECT_EQ(loose->getReferenceCount(), 1u);
    // The GL buffer must still exist, because the device may draw from it as long as it is bound.
    EXPECT_TRUE(glIsBuffer(handle));
    run("device.setVertexBuffer(0, null);");
    // Unbinding drops the device's reference at once, without waiting for another frame end.
    EXPECT_EQ(held->getReferenceCount(), 1u);
    // Gives back the test's own references, which are the last ones, so both buffers are destroyed
    // here.
    held->release();
    loose->release();
}

} // namespace
