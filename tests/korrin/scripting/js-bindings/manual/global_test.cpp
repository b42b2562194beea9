// The global registrar: "jsb", "__gl", "performance.now", the simple global
// functions, their argument reports, and what its clean-up hooks undo.
#include <gtest/gtest.h>

#include <thread>

#include "korrin/scripting/js-bindings/jswrapper/v8/Class.h"
#include "platform/InputBox.h"
#include "support/ScriptTestEnv.h"

using korrin::testing::captureScriptLog;
using korrin::testing::ScriptEngineTest;

TEST_F(ScriptEngineTest, registrar_creates_jsb_gl_and_performance) {
    ASSERT_NE(jsbObject, nullptr);
    EXPECT_TRUE(eval("typeof jsb === 'object' && jsb !== null").toBoolean());
    EXPECT_TRUE(eval("__gl instanceof WebGLRenderingContext").toBoolean());
    EXPECT_TRUE(eval("typeof performance.now === 'function'").toBoolean());
    EXPECT_EQ(eval("__getOS()").toString(), "Windows");
    EXPECT_TRUE(eval("__getVersion() === undefined && __cleanScript() === undefined").toBoolean());
    // Only the type of each function is asked for. Calling them here would have effects, such as
    // opening a URL or restarting the scripts.
    for (const char* name : {"garbageCollect", "dumpNativePtrToSeObjectMap", "setDebugViewText", "openDebugView",
                             "disableBatchGLCommandsToNative", "openURL", "copyTextToClipboard",
                             "setPreferredFramesPerSecond", "showInputBox", "hideInputBox", "updateInputBoxRect"}) {
        EXPECT_EQ(eval(std::string("typeof jsb.") + name).toString(), "function") << name;
    }
    // These live on the global object itself, not under jsb.
    for (const char* name : {"__getPlatform", "__getOSVersion", "__getCurrentLanguage", "__getCurrentLanguageCode",
                             "__restartVM", "__isObjectValid", "close"}) {
        EXPECT_EQ(eval(std::string("typeof ") + name).toString(), "function") << name;
    }
}

TEST_F(ScriptEngineTest, performance_now_counts_milliseconds_from_the_start_and_never_decreases) {
    eval("var a = performance.now();");
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    eval("var b = performance.now();");
    // The sleep lasts at least 3 ms but only 2 are required, which leaves room for the resolution
    // of the clock.
    EXPECT_TRUE(eval("a >= 0 && a < 60000 && b >= a + 2").toBoolean()) << eval("a + ' ' + b").toString();
    EXPECT_TRUE(eval("var c = performance.now(1, 'x', {}); c >= b && c < b + 60000").toBoolean())
        << "arguments are ignored";

    // The handle scope must be gone before the isolate it belongs to is shut down.
    scope.reset();
    engine->cleanup();
    // Well past what a start takes on a loaded machine, so the two clocks cannot be confused.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    korrin::testing::startScriptEngine();
    scope.emplace(engine->getIsolate());
    // A clock still running from the first start would read at least 600 here because of the
    // sleep, so 500 separates the two cases.
    EXPECT_LT(eval("performance.now()").toNumber(), 500.0) << "a restart counts from the new start";
}

// The check asks whether a native pointer is attached to the object. A plain object, null and a
// number all give false without an error; only a wrong argument count is reported.
TEST_F(ScriptEngineTest, is_object_valid_needs_private_data_and_exactly_one_argument) {
    // Only the address matters, as something to attach; the value is not used.
    static int nativeThing = 0;
    se::Object* wrapped = se::Object::createPlainObject();
    wrapped->setPrivateData(&nativeThing);
    engine->getGlobalObject()->setProperty("wrapped", se::Value(wrapped));

    EXPECT_TRUE(eval("__isObjectValid(wrapped)").toBoolean());
    EXPECT_FALSE(eval("__isObjectValid({})").toBoolean());
    EXPECT_FALSE(eval("__isObjectValid(null)").toBoolean());
    EXPECT_FALSE(eval("__isObjectValid(3)").toBoolean());

    se::Value result;
    // A wrong count gives undefined instead of false, and two log lines: the reason and the name
    // of the function that failed.
    auto output = captureScriptLog([&] { result = eval("__isObjectValid()"); });
    EXPECT_TRUE(result.isUndefined());
    EXPECT_NE(output.err.find("Invalid number of arguments: 0. Expecting: 1\n"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("[ERROR] Failed to invoke JSB_isObjectValid"), std::string::npos) << output.err;

    // The native pointer is detached before the reference from createPlainObject is given back.
    wrapped->clearPrivateData();
    wrapped->decRef();
}

// A rejected call does not throw into script. It logs its reason, then a general failure line, and
// returns undefined.
TEST_F(ScriptEngineTest, argument_checks_report_and_return_undefined) {
    struct Case {
        const char* script;
        const char* report;
    };
    // Each function is tried with a wrong type or a wrong count. The count reports include the
    // line end, so the whole message has to match.
    const Case cases[] = {
        {"jsb.setPreferredFramesPerSecond('fast')", "fps is invalid!"},
        {"jsb.setPreferredFramesPerSecond()", "wrong number of arguments: 0, was expecting 1\n"},
        {"jsb.setDebugViewText('one', 'x')", "Convert arg0 index failed!"},
        {"jsb.setDebugViewText(1)", "wrong number of arguments: 1, was expecting 2\n"},
        {"jsb.openURL()", "wrong number of arguments: 0, was expecting 1\n"},
        {"jsb.copyTextToClipboard()", "wrong number of arguments: 0, was expecting 1\n"},
    };
    for (const Case& c : cases) {
        se::Value result;
        // String() runs in script and turns the return value into text, so undefined can be
        // compared as the word "undefined".
        auto output = captureScriptLog([&] { result = eval(std::string("String(") + c.script + ")"); });
        EXPECT_EQ(result.toString(), "undefined") << c.script;
        EXPECT_NE(output.err.find(c.report), std::string::npos) << c.script << "\n" << output.err;
        EXPECT_NE(output.err.find("[ERROR] Failed to invoke "), std::string::npos) << c.script;
    }
    // A valid call returns undefined as well, so the return value alone does not tell success from
    // failure; only the log does.
    EXPECT_TRUE(eval("jsb.setDebugViewText(1, 'x') === undefined").toBoolean());
}

// Options are read in order and the first bad one ends the call; "present" means the property
// exists, whatever its value. Nothing is shown by a failed call.
TEST_F(ScriptEngineTest, show_input_box_checks_its_options_in_order_and_shows_nothing_on_a_bad_one) {
    // "base" holds the three required options. opts() copies them into a new object and adds the
    // one under test, so no case changes the input of another. Object.assign also copies a
    // property whose value is undefined, which the originX case relies on.
    eval("var base = {defaultValue: 'd', maxLength: 5, multiple: false};"
         "function opts(extra) { return Object.assign({}, base, extra); }");
    struct Case {
        const char* script;
        const char* report;
    };
    // The first three options must be there, so leaving one out is an error. The others may be
    // missing but must have the right type once present. In the second case all three values are
    // wrong, yet only defaultValue is reported because it is read first. A string argument fails
    // the same way, since it has no defaultValue.
    const Case cases[] = {
        {"jsb.showInputBox({maxLength: 5, multiple: false})", "defaultValue is invalid!"},
        {"jsb.showInputBox({defaultValue: 3, maxLength: 'x', multiple: 1})", "defaultValue is invalid!"},
        {"jsb.showInputBox({defaultValue: 'd', multiple: false})", "maxLength is invalid!"},
        {"jsb.showInputBox({defaultValue: 'd', maxLength: 5})", "multiple is invalid!"},
        {"jsb.showInputBox(opts({confirmHold: 1}))", "confirmHold is invalid!"},
        {"jsb.showInputBox(opts({confirmType: true}))", "confirmType is invalid!"},
        {"jsb.showInputBox(opts({inputType: null}))", "inputType is invalid!"},
        {"jsb.showInputBox(opts({originX: undefined}))", "originX is invalid!"},
        {"jsb.showInputBox(opts({originY: '1'}))", "originY is invalid!"},
        {"jsb.showInputBox(opts({width: {}}))", "width is invalid!"},
        {"jsb.showInputBox(opts({height: false}))", "height is invalid!"},
        {"jsb.showInputBox('text')", "defaultValue is invalid!"},
        {"jsb.showInputBox()", "wrong number of arguments: 0, was expecting 1\n"},
        {"jsb.showInputBox(base, base)", "wrong number of arguments: 2, was expecting 1\n"},
        {"jsb.updateInputBoxRect('1', 2, 3, 4)", "x is invalid!"},
        {"jsb.updateInputBoxRect(1, null, 3, 4)", "y is invalid!"},
        {"jsb.updateInputBoxRect(1, 2, true, 4)", "width is invalid!"},
        {"jsb.updateInputBoxRect(1, 2, 3, '4')", "height is invalid!"},
        {"jsb.updateInputBoxRect(1, 2, 3)", "wrong number of arguments: 3, was expecting 4\n"},
    };
    for (const Case& c : cases) {
        se::Value result;
        auto output = captureScriptLog([&] { result = eval(std::string("String(") + c.script + ")"); });
        EXPECT_EQ(result.toString(), "undefined") << c.script;
        EXPECT_NE(output.err.find(c.report), std::string::npos) << c.script << "\n" << output.err;
        // Counting the reports proves that checking stops at the first bad option: exactly one for
        // a bad value, and none when the argument count was already wrong.
        EXPECT_EQ(korrin::testing::countOf(output.err, " is invalid!"), std::string(c.report).find("invalid") != std::string::npos ? 1u : 0u)
            << c.script << "\n" << output.err;
        EXPECT_FALSE(korrin::InputBox::isShown()) << c.script;
    }

    // Inherited options are present; the numbers are truncated.
    eval("jsb.showInputBox(Object.create({defaultValue: 'inherited', maxLength: 2.9, multiple: true,"
         " originX: 10.7, originY: -0.5, width: 300, height: 40}))");
    ASSERT_TRUE(korrin::InputBox::isShown());
    // The text comes back with all 9 characters although maxLength was given as 2.9, so the limit
    // does not shorten the initial text.
    EXPECT_EQ(korrin::InputBox::getText(), "inherited");
    const korrin::InputBox::Bounds bounds = korrin::InputBox::getBounds();
    // 10.7 becomes 10; rounding would give 11.
    EXPECT_EQ(bounds.left, 10);
    EXPECT_EQ(bounds.width, 300);
    EXPECT_EQ(bounds.height, 40);
    // The rectangle can be changed while the box is shown: left goes from 10 to 20, cut down from
    // 20.9, and width from 300 to 100.
    EXPECT_TRUE(eval("jsb.updateInputBoxRect(20.9, 0, 100, 30) === undefined").toBoolean());
    EXPECT_EQ(korrin::InputBox::getBounds().left, 20);
    EXPECT_EQ(korrin::InputBox::getBounds().width, 100);
    // Surplus arguments are ignored here, unlike in showInputBox and updateInputBoxRect, which
    // reject a wrong count.
    eval("jsb.hideInputBox(1, 2, 3)");
    EXPECT_FALSE(korrin::InputBox::isShown());
}

TEST_F(ScriptEngineTest, dump_of_the_native_pointer_map_lists_entries_sorted_by_lowercase_class_name) {
    // Right after the start the map is empty: jsb and __gl exist but are not counted in it.
    auto output = captureScriptLog([&] { eval("jsb.dumpNativePtrToSeObjectMap()"); });
    EXPECT_NE(output.out.find(">>> total: 0, Dump (native -> jsobj) map begin\n"), std::string::npos) << output.out;
    EXPECT_NE(output.out.find(">>> total: 0, nonRefMap: 0, Dump (native -> jsobj) map end\n"), std::string::npos);

    // "zeta" is created first and also attached first below, so a dump in order of creation would
    // list the two the wrong way round.
    se::ScriptClass* zeta = se::ScriptClass::create("zeta", engine->getGlobalObject(), nullptr, nullptr);
    se::ScriptClass* alpha = se::ScriptClass::create("Alpha", engine->getGlobalObject(), nullptr, nullptr);
    ASSERT_TRUE(zeta->install() && alpha->install());
    static int a = 0, z = 0;
    se::Object* zo = se::Object::createObjectWithClass(zeta);
    se::Object* ao = se::Object::createObjectWithClass(alpha);
    // Attaching a native pointer is what enters an object into the map, which takes the total from
    // 0 to 2.
    zo->setPrivateData(&z);
    ao->setPrivateData(&a);
    output = captureScriptLog([&] { eval("jsb.dumpNativePtrToSeObjectMap()"); });
    const size_t alphaLine = output.out.find("Alpha: ");
    const size_t zetaLine = output.out.find("zeta: ");
    EXPECT_NE(alphaLine, std::string::npos) << output.out;
    EXPECT_LT(alphaLine, zetaLine) << "compared in lower case: 'alpha' < 'zeta'";
    EXPECT_NE(output.out.find(">>> total: 2, nonRefMap: 0,"), std::string::npos);
    // The pointers are detached before the objects are released, so the static integers do not
    // stay attached to objects that are going away.
    zo->clearPrivateData();
    ao->clearPrivateData();
    zo->decRef();
    ao->decRef();
}

// The result arrives through the out parameter with a reference that the caller has to release,
// whether the object was found or created.
TEST_F(ScriptEngineTest, get_or_create_plain_object_reuses_an_existing_object) {
    se::Object* global = engine->getGlobalObject();
    eval("var ns = { mark: 1 };");
    se::Object* found = nullptr;
    ASSERT_TRUE(getOrCreatePlainObject("ns", global, &found));
    se::Value mark;
    ASSERT_TRUE(found->getProperty("mark", &mark));
    // Reading the mark back shows that the object made by the script was returned and not replaced
    // by an empty one.
    EXPECT_EQ(mark.toNumber(), 1.0);
    found->decRef();

    eval("var notAnObject = 5;");
    se::Object* created = nullptr;
    // A value that is not an object counts as missing: the number 5 is overwritten by a new object
    // under the same name.
    ASSERT_TRUE(getOrCreatePlainObject("notAnObject", global, &created));
    EXPECT_EQ(eval("typeof notAnObject").toString(), "object");
    created->decRef();
}

TEST_F(ScriptEngineTest, cleanup_hooks_release_jsb_gl_and_the_image_pool_and_restart_builds_them_anew) {
    // The marks tell old objects from new ones. If either object were carried over the restart,
    // its mark would still be there.
    eval("jsb.mark = 'old'; __gl.mark = 'old';");
    EXPECT_NE(imageThreadPool, nullptr);
    scope.reset();
    engine->cleanup();
    // The globals must be null after clean-up, because the script objects they pointed to belong
    // to the engine run that has ended.
    EXPECT_EQ(jsbObject, nullptr);
    EXPECT_EQ(glContextObject, nullptr);
    EXPECT_EQ(imageThreadPool, nullptr);

    korrin::testing::startScriptEngine();
    scope.emplace(engine->getIsolate());
    EXPECT_TRUE(eval("jsb.mark === undefined && __gl.mark === undefined").toBoolean());
    EXPECT_NE(jsbObject, nullptr);
    EXPECT_NE(imageThreadPool, nullptr);
}

namespace {
// The virtual destructor makes the type polymorphic, so a Base pointer can reveal at run time that
// it points to a Derived.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};
// Has no virtual functions and is not registered, so it covers the lookup that finds nothing.
struct Plain {};
}  // namespace

TEST(ClassTypeRegistry, finds_the_dynamic_type_first_keeps_the_first_entry_and_exists_between_init_and_destroy) {
    // Made-up addresses are enough, since the test only compares the pointers and does not use the
    // classes behind them.
    auto* baseClass = reinterpret_cast<se::ScriptClass*>(0x10);
    auto* derivedClass = reinterpret_cast<se::ScriptClass*>(0x20);
    // Registering before init() is dropped without creating the map, which is why Base is
    // registered again afterwards.
    ClassTypeRegistry::registerClass<Base>(baseClass);
    EXPECT_EQ(ClassTypeRegistry::instance(), nullptr) << "no map before init";

    ASSERT_TRUE(ClassTypeRegistry::init());
    ClassTypeRegistry::registerClass<Base>(baseClass);
    // A second class for the same type is ignored: Base keeps 0x10 and does not change to 0x20.
    ClassTypeRegistry::registerClass<Base>(derivedClass);
    Derived derived;
    Base* asBase = &derived;
    // The lookup tries Derived, the actual type of the object, finds no entry and then uses Base,
    // the type of the pointer, which gives 0x10.
    EXPECT_EQ(ClassTypeRegistry::findClass(asBase), baseClass) << "no class for Derived: falls back to Base";
    ClassTypeRegistry::registerClass<Derived>(derivedClass);
    EXPECT_EQ(ClassTypeRegistry::findClass(asBase), derivedClass) << "the dynamic type wins";
    Plain plain;
    EXPECT_EQ(ClassTypeRegistry::findClass(&plain), nullptr);

    ClassTypeRegistry::destroy();
    // A repeated destroy() must do nothing, as the map is already gone.
    ClassTypeRegistry::destroy();
    EXPECT_EQ(ClassTypeRegistry::instance(), nullptr);
}
