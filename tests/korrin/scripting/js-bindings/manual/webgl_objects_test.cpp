// WebGL object wrappers: lifetimes through forced collections and the frame's end, the name maps,
// the classes after a restart, and the conversions every WebGL function shares.
#include <gtest/gtest.h>

#include "korrin/scripting/js-bindings/manual/jsb_webgl_objects.h"
#include "support/WebGLTestEnv.h"

namespace korrin::testing {
namespace {

using namespace korrin::webgl;

// Checks when the native wrappers of GL objects die, and that GL and the name maps agree with them
// afterwards. The lifetime tests make an object, drop what holds it, force a collection and end
// the frame, then count the "Destroy" lines in the captured log. The order counts: a collection
// alone leaves the GL object in place, and endFrame() deletes it. Tests that restart the engine
// must reset scope before cleanup() and make it again on the new isolate. The others call the
// shared conversion helpers directly, or through script, and compare results and messages.
class WebGLObjectsTest : public WebGLTest {};

TEST_F(WebGLObjectsTest, deleted_buffer_collected_later_deletes_nothing_and_spares_the_reused_name)
{
    // The buffer lives in a function's local variable, so no script global keeps it from the
    // collector. The name is still readable from _id after the delete.
    const GLuint first = static_cast<GLuint>(std::stoul(js("(function () { var b = gl.createBuffer();"
                                                           " gl.deleteBuffer(b); return b._id; })()")));
    // The freed name is made again (Mesa hands out fresh names; binding one creates it) and taken
    // by a new object; the old object's collection must leave both alone.
    glcache::bindBuffer(GL_ARRAY_BUFFER, first);
    // No separate registration follows: the constructor is expected to enter the wrapper in
    // bufferMap, which the lookup below confirms.
    auto* again = new WebGLBuffer(first);
    const ScriptLog log = captureScriptLog([&] {
        collectGarbage();
        endFrame();
    });
    EXPECT_EQ(countOf(log.out, "Destroy WebGLBuffer"), 0u) << log.out;
    // The old object could do harm in two ways, by deleting the GL buffer or by erasing the map
    // entry that now belongs to the new wrapper. This check catches the first and the map lookup
    // the second.
    EXPECT_EQ(glIsBuffer(first), GL_TRUE);
    EXPECT_EQ(findInMap(bufferMap, first), again);
    // The wrapper was made natively and no script object owns it, so the test gives up the
    // reference itself. The line it logs also proves that the zero counted above was not due to a
    // changed message.
    const ScriptLog release = captureScriptLog([&] { again->release(); });
    EXPECT_EQ(countOf(release.out, "Destroy WebGLBuffer (" + std::to_string(first) + ") by GC"), 1u);
}

TEST_F(WebGLObjectsTest, live_texture_collected_goes_at_the_end_of_the_frame_with_its_line)
{
    // Bound, the texture would be held by the context; unbound, nothing holds it.
    const GLuint name = static_cast<GLuint>(std::stoul(js("(function () { var t = gl.createTexture();"
                                                          " gl.bindTexture(GL.TEXTURE_2D, t);"
                                                          " gl.bindTexture(GL.TEXTURE_2D, null); return t._id; })()")));
    // The collection and the frame's end are captured apart, so that the log tells in which of the
    // two the texture was deleted.
    const ScriptLog collected = captureScriptLog([&] { collectGarbage(); });
    EXPECT_EQ(countOf(collected.out, "Destroy WebGLTexture"), 0u) << "deleted inside the collector";
    EXPECT_EQ(glIsTexture(name), GL_TRUE);
    const ScriptLog frameEnd = captureScriptLog([&] { endFrame(); });
    EXPECT_EQ(countOf(frameEnd.out, "Destroy WebGLTexture (" + std::to_string(name) + ") by GC"), 1u)
        << frameEnd.out;
    EXPECT_EQ(glIsTexture(name), GL_FALSE);
    EXPECT_EQ(findInMap(textureMap, name), nullptr);
}

TEST_F(WebGLObjectsTest, stream_delete_resets_the_object_so_its_collection_deletes_nothing)
{
    const GLuint name = static_cast<GLuint>(std::stoul(js("var t = gl.createTexture(); t._id")));
    // The stream carries the name as a plain number, not the object, while t still holds the
    // wrapper. A wrapper left with the old name would delete that name a second time when it is
    // collected.
    js("gl.bindTexture(GL.TEXTURE_2D, t); gl._flushCommands(2, new Float32Array([31, t._id]), 0);");
    EXPECT_EQ(findInMap(textureMap, name), nullptr);
    EXPECT_EQ(js("gl.isTexture(t)"), "false") << "the object now names no GL object";
    const ScriptLog log = captureScriptLog([&] {
        // t is a script global and would keep the object alive through the collection.
        js("t = null;");
        collectGarbage();
        endFrame();
    });
    EXPECT_EQ(countOf(log.out, "Destroy WebGLTexture"), 0u) << log.out;
}

TEST_F(WebGLObjectsTest, framebuffer_holding_the_default_name_is_never_deleted)
{
    GLint before = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    {
        // The default framebuffer need not be named 0, since the registration reads whatever is
        // bound at that moment. A wrapper holding that name must let go of it without a GL delete,
        // or the program would lose the framebuffer it draws to.
        auto* framebuffer = new WebGLFramebuffer(static_cast<GLuint>(defaultFramebuffer));
        const ScriptLog log = captureScriptLog([&] { framebuffer->release(); });
        EXPECT_EQ(countOf(log.out, "Destroy WebGLFramebuffer"), 0u);
    }
    // A deleted framebuffer object reads the default name, and its release deletes nothing either.
    const GLuint name = static_cast<GLuint>(std::stoul(js("var f = gl.createFramebuffer(); f._id")));
    js("gl.deleteFramebuffer(f);");
    // The map entry goes with the delete call itself, while f still holds the object. The
    // collection below then finds nothing left to do.
    EXPECT_EQ(findInMap(framebufferMap, name), nullptr);
    const ScriptLog log = captureScriptLog([&] {
        js("f = null;");
        collectGarbage();
        endFrame();
    });
    EXPECT_EQ(countOf(log.out, "Destroy WebGLFramebuffer"), 0u);
}

TEST_F(WebGLObjectsTest, shader_lives_until_the_restart_which_deletes_it_at_once)
{
    const GLuint name =
        static_cast<GLuint>(std::stoul(js("(function () { return gl.createShader(GL.VERTEX_SHADER)._id; })()")));
    const ScriptLog running = captureScriptLog([&] {
        collectGarbage();
        endFrame();
    });
    EXPECT_EQ(countOf(running.out, "Destroy WebGLShader"), 0u) << "the shader value map roots it";
    EXPECT_EQ(glIsShader(name), GL_TRUE);
    // The scope belongs to the engine's isolate, so it has to end before cleanup() takes the
    // engine down.
    scope.reset();
    // No endFrame() follows, so the deletion must happen within cleanup() itself.
    const ScriptLog restart = captureScriptLog([&] { engine->cleanup(); });
    EXPECT_EQ(countOf(restart.out, "Destroy WebGLShader (" + std::to_string(name) + ") by GC"), 1u) << restart.out;
    EXPECT_EQ(glIsShader(name), GL_FALSE);
    EXPECT_TRUE(shaderValueMap.empty());
    // Gives the fixture back a running engine and a scope, as the body found them.
    startScriptEngine({js_register_module_webgl});
    scope.emplace(engine->getIsolate());
}

TEST_F(WebGLObjectsTest, restart_publishes_the_classes_and_functions_again)
{
    // 135 is the number of enumerable names on gl. Adding or removing a binding changes it, and
    // both expectations below must then follow.
    const std::string probe =
        "[typeof WebGLTexture, gl.createTexture() instanceof WebGLObject, gl.createShader(GL.VERTEX_SHADER) instanceof"
        " WebGLObject, Object.keys(gl).length].join()";
    EXPECT_EQ(js(probe), "function,true,true,135");
    scope.reset();
    engine->cleanup();
    // Every object went with its script object: the name maps start the next world empty.
    for (const WebGLObjectMap* map : {&textureMap, &bufferMap, &renderbufferMap, &framebufferMap, &programMap,
                                      &shaderMap}) {
        EXPECT_TRUE(map->empty());
    }
    EXPECT_TRUE(shaderValueMap.empty());
    // A framebuffer with a name other than 0 is bound before the engine starts, so that a default
    // name left over from the first registration differs from the one read now.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    startScriptEngine({js_register_module_webgl});
    scope.emplace(engine->getIsolate());
    // The new world has none of the old script globals, and the probe needs the GL constants.
    eval(kWebGLConstants);
    EXPECT_EQ(js(probe), "function,true,true,135");
    EXPECT_EQ(defaultFramebuffer, GLint(framebuffer)) << "read again at the registration";
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
}

TEST_F(WebGLObjectsTest, active_info_is_no_webgl_object_and_is_refused_where_one_is_expected)
{
    js(kProgramScript);
    EXPECT_EQ(js("gl.getActiveAttrib(colorProgram, 0) instanceof WebGLObject"), "false");
    std::string result;
    // Objects that carry no WebGL object (an active info, a plain object) are conversion errors.
    for (const char* call : {"gl.bindBuffer(GL.ARRAY_BUFFER, gl.getActiveAttrib(colorProgram, 0))",
                             "gl.bindBuffer(GL.ARRAY_BUFFER, {})", "gl.bindBuffer(GL.ARRAY_BUFFER, 5)"}) {
        const ScriptLog log = jsCaptured(call, &result);
        EXPECT_EQ(countOf(log.err, "Error processing arguments"), 1u) << call;
    }
    // A native object of another class is not read as a WebGL object.
    se::ScriptClass* foreign = se::ScriptClass::create("Foreign", global(), nullptr, nullptr);
    foreign->install();
    // If the conversion took the private pointer of just any native object, it would read these
    // numbers as a WebGL object. The array is static, so the pointer stays valid for as long as
    // the script object carries it.
    static uint32_t notAWebGLObject[4] = {7, 7, 7, 7};
    se::Object* object = se::Object::createObjectWithClass(foreign);
    object->setPrivateData(notAWebGLObject);
    global()->setProperty("foreign", se::Value(object));
    // Both calls must refuse the object, hence two messages from one script.
    const ScriptLog log = jsCaptured("gl.bindBuffer(GL.ARRAY_BUFFER, foreign); gl.isBuffer(foreign)", &result);
    EXPECT_EQ(countOf(log.err, "Error processing arguments"), 2u) << log.err;
    EXPECT_EQ(glcache::getBoundArrayBuffer(), -1) << "nothing was bound";
    object->clearPrivateData();
    object->decRef();
    global()->setProperty("foreign", se::Value::Undefined);
}

// One script value and what reading it must give. floats picks readFloatData or readIntData, count
// is in 4-byte elements and not in bytes, and owned tells a copy from a pointer into the script's
// own memory.
struct ArrayCase {
    const char* value;
    bool floats;
    bool ok;
    uint32_t count;
    bool owned;
    const char* message;  // expected on standard error, "" for none
};

TEST_F(WebGLObjectsTest, array_data_reads_arrays_copied_and_typed_arrays_in_place)
{
    // Six bytes make 6 / 4 = 1 float and the last two are left out, while an 8-byte buffer makes 2
    // ints. Empty arrays fail with a message, but a number or a plain object fails without one, so
    // a caller must look at the return value.
    const ArrayCase cases[] = {
        {"[1, 2, 3]", true, true, 3, true, ""},
        {"new Float32Array(3)", true, true, 3, false, ""},
        {"new Uint8Array(6)", true, true, 1, false, ""},
        {"new ArrayBuffer(8)", false, true, 2, false, ""},
        {"[]", true, false, 0, false, "Failed to get array data"},
        {"new Float32Array(0)", true, false, 0, false, "Failed to get typed array data"},
        {"5", true, false, 0, false, ""},
        {"({})", false, false, 0, false, ""},
    };
    for (const ArrayCase& c : cases) {
        v8::HandleScope inner(engine->getIsolate());
        // The value stays in scope until the checks are done, because for typed arrays the data
        // points into the script's memory instead of holding a copy.
        const se::Value value = eval(c.value);
        GLArrayData data;
        bool ok = false;
        const ScriptLog log =
            captureScriptLog([&] { ok = c.floats ? readFloatData(value, &data) : readIntData(value, &data); });
        EXPECT_EQ(ok, c.ok) << c.value;
        EXPECT_EQ(data.count, c.count) << c.value;
        EXPECT_EQ(data.owned, c.owned) << c.value;
        if (*c.message != '\0') {
            EXPECT_EQ(countOf(log.err, c.message), 1u) << c.value;
        } else {
            EXPECT_EQ(log.err, "") << c.value;
        }
    }
    v8::HandleScope inner(engine->getIsolate());
    GLArrayData ints;
    ASSERT_TRUE(readIntData(eval("[1.9, -2.5, 7]"), &ints));
    // Fractions are cut towards zero, not rounded: 1.9 gives 1 and -2.5 gives -2.
    EXPECT_EQ(std::vector<GLint>(ints.ints(), ints.ints() + 3), (std::vector<GLint>{1, -2, 7}));
}

TEST_F(WebGLObjectsTest, view_pointer_of_null_and_of_a_plain_object)
{
    v8::HandleScope inner(engine->getIsolate());
    // Both outputs start with values that null must not leave behind, so the test shows that they
    // are written and not just left alone.
    size_t length = 99;
    void* data = &length;
    EXPECT_TRUE(JSB_get_arraybufferview_dataptr(se::Value::Null, &length, &data));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(data, nullptr);
    // The view begins at byte 4 of 16 and spans 8, so taking the buffer's size would give 16.
    const se::Value view = eval("new Uint8Array(new ArrayBuffer(16), 4, 8)");
    EXPECT_TRUE(JSB_get_arraybufferview_dataptr(view, &length, &data));
    EXPECT_EQ(length, 8u) << "the view's own length, not its buffer's";
    bool ok = true;
    const ScriptLog log = captureScriptLog([&] { ok = JSB_get_arraybufferview_dataptr(eval("({})"), &length, &data); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(countOf(log.err, "JSB_get_arraybufferview_dataptr: isn't a typed array!"), 1u);
}

TEST_F(WebGLObjectsTest, unpack_alignment_follows_the_row_bytes)
{
    struct Case {
        GLsizei width;
        GLenum format;
        GLint alignment;
    };
    // The expected alignment is the largest of 1, 2, 4 and 8 that divides the bytes of a row.
    // Three RGB pixels take 9 bytes and give 1, two take 6 and give 2, three RGBA pixels take 12
    // and give 4, and two take 8 and give 8.
    const Case cases[] = {{3, GL_RGB, 1}, {2, GL_RGB, 2}, {3, GL_RGBA, 4}, {2, GL_RGBA, 8}, {6, GL_ALPHA, 2},
                          {4, GL_LUMINANCE_ALPHA, 8}};
    for (const Case& c : cases) {
        adjustUnpackAlignment(c.width, c.format);
        GLint alignment = 0;
        // Read from GL itself, so an alignment that was merely computed or cached would not pass.
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, c.alignment) << c.width << " pixels of 0x" << std::hex << c.format;
    }
}

}  // namespace
}  // namespace korrin::testing
