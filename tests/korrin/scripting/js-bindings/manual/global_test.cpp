// The global registrar: "jsb", "__gl", "performance.now", the simple global
// functions, their argument reports, and what its clean-up hooks undo.
#include <gtest/gtest.h>

#include <thread>

#include "korrin/scripting/js-bindings/jswrapper/v8/Class.h"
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
    for (const char* name : {"garbageCollect", "dumpNativePtrToSeObjectMap", "setDebugViewText", "openDebugView",
                             "disableBatchGLCommandsToNative", "openURL", "copyTextToClipboard",
                             "setPreferredFramesPerSecond"}) {
        EXPECT_EQ(eval(std::string("typeof jsb.") + name).toString(), "function") << name;
    }
    for (const char* name : {"__getPlatform", "__getOSVersion", "__getCurrentLanguage", "__getCurrentLanguageCode",
                             "__restartVM", "__isObjectValid", "close"}) {
        EXPECT_EQ(eval(std::string("typeof ") + name).toString(), "function") << name;
    }
}

TEST_F(ScriptEngineTest, performance_now_counts_milliseconds_from_the_start_and_never_decreases) {
    eval("var a = performance.now();");
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    eval("var b = performance.now();");
    EXPECT_TRUE(eval("a >= 0 && a < 60000 && b >= a + 2").toBoolean()) << eval("a + ' ' + b").toString();

    scope.reset();
    engine->cleanup();
    // Well past what a start takes on a loaded machine, so the two clocks cannot be confused.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    korrin::testing::startScriptEngine();
    scope.emplace(engine->getIsolate());
    EXPECT_LT(eval("performance.now()").toNumber(), 500.0) << "a restart counts from the new start";
}

TEST_F(ScriptEngineTest, is_object_valid_needs_private_data_and_exactly_one_argument) {
    static int nativeThing = 0;
    se::Object* wrapped = se::Object::createPlainObject();
    wrapped->setPrivateData(&nativeThing);
    engine->getGlobalObject()->setProperty("wrapped", se::Value(wrapped));

    EXPECT_TRUE(eval("__isObjectValid(wrapped)").toBoolean());
    EXPECT_FALSE(eval("__isObjectValid({})").toBoolean());
    EXPECT_FALSE(eval("__isObjectValid(null)").toBoolean());
    EXPECT_FALSE(eval("__isObjectValid(3)").toBoolean());

    se::Value result;
    auto output = captureScriptLog([&] { result = eval("__isObjectValid()"); });
    EXPECT_TRUE(result.isUndefined());
    EXPECT_NE(output.err.find("Invalid number of arguments: 0. Expecting: 1\n"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("[ERROR] Failed to invoke JSB_isObjectValid"), std::string::npos) << output.err;

    wrapped->clearPrivateData();
    wrapped->decRef();
}

TEST_F(ScriptEngineTest, argument_checks_report_and_return_undefined) {
    struct Case {
        const char* script;
        const char* report;
    };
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
        auto output = captureScriptLog([&] { result = eval(std::string("String(") + c.script + ")"); });
        EXPECT_EQ(result.toString(), "undefined") << c.script;
        EXPECT_NE(output.err.find(c.report), std::string::npos) << c.script << "\n" << output.err;
        EXPECT_NE(output.err.find("[ERROR] Failed to invoke "), std::string::npos) << c.script;
    }
    EXPECT_TRUE(eval("jsb.setDebugViewText(1, 'x') === undefined").toBoolean());
}

TEST_F(ScriptEngineTest, dump_of_the_native_pointer_map_lists_entries_sorted_by_lowercase_class_name) {
    auto output = captureScriptLog([&] { eval("jsb.dumpNativePtrToSeObjectMap()"); });
    EXPECT_NE(output.out.find(">>> total: 0, Dump (native -> jsobj) map begin\n"), std::string::npos) << output.out;
    EXPECT_NE(output.out.find(">>> total: 0, nonRefMap: 0, Dump (native -> jsobj) map end\n"), std::string::npos);

    se::ScriptClass* zeta = se::ScriptClass::create("zeta", engine->getGlobalObject(), nullptr, nullptr);
    se::ScriptClass* alpha = se::ScriptClass::create("Alpha", engine->getGlobalObject(), nullptr, nullptr);
    ASSERT_TRUE(zeta->install() && alpha->install());
    static int a = 0, z = 0;
    se::Object* zo = se::Object::createObjectWithClass(zeta);
    se::Object* ao = se::Object::createObjectWithClass(alpha);
    zo->setPrivateData(&z);
    ao->setPrivateData(&a);
    output = captureScriptLog([&] { eval("jsb.dumpNativePtrToSeObjectMap()"); });
    const size_t alphaLine = output.out.find("Alpha: ");
    const size_t zetaLine = output.out.find("zeta: ");
    EXPECT_NE(alphaLine, std::string::npos) << output.out;
    EXPECT_LT(alphaLine, zetaLine) << "compared in lower case: 'alpha' < 'zeta'";
    EXPECT_NE(output.out.find(">>> total: 2, nonRefMap: 0,"), std::string::npos);
    zo->clearPrivateData();
    ao->clearPrivateData();
    zo->decRef();
    ao->decRef();
}

TEST_F(ScriptEngineTest, get_or_create_plain_object_reuses_an_existing_object) {
    se::Object* global = engine->getGlobalObject();
    eval("var ns = { mark: 1 };");
    se::Object* found = nullptr;
    ASSERT_TRUE(getOrCreatePlainObject("ns", global, &found));
    se::Value mark;
    ASSERT_TRUE(found->getProperty("mark", &mark));
    EXPECT_EQ(mark.toNumber(), 1.0);
    found->decRef();

    eval("var notAnObject = 5;");
    se::Object* created = nullptr;
    ASSERT_TRUE(getOrCreatePlainObject("notAnObject", global, &created));
    EXPECT_EQ(eval("typeof notAnObject").toString(), "object");
    created->decRef();
}

TEST_F(ScriptEngineTest, cleanup_hooks_release_jsb_gl_and_the_image_pool_and_restart_builds_them_anew) {
    eval("jsb.mark = 'old'; __gl.mark = 'old';");
    EXPECT_NE(imageThreadPool, nullptr);
    scope.reset();
    engine->cleanup();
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
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};
struct Plain {};
}  // namespace

TEST(ClassTypeRegistry, finds_the_dynamic_type_first_keeps_the_first_entry_and_exists_between_init_and_destroy) {
    auto* baseClass = reinterpret_cast<se::ScriptClass*>(0x10);
    auto* derivedClass = reinterpret_cast<se::ScriptClass*>(0x20);
    ClassTypeRegistry::registerClass<Base>(baseClass);
    EXPECT_EQ(ClassTypeRegistry::instance(), nullptr) << "no map before init";

    ASSERT_TRUE(ClassTypeRegistry::init());
    ClassTypeRegistry::registerClass<Base>(baseClass);
    ClassTypeRegistry::registerClass<Base>(derivedClass);
    Derived derived;
    Base* asBase = &derived;
    EXPECT_EQ(ClassTypeRegistry::findClass(asBase), baseClass) << "no class for Derived: falls back to Base";
    ClassTypeRegistry::registerClass<Derived>(derivedClass);
    EXPECT_EQ(ClassTypeRegistry::findClass(asBase), derivedClass) << "the dynamic type wins";
    Plain plain;
    EXPECT_EQ(ClassTypeRegistry::findClass(&plain), nullptr);

    ClassTypeRegistry::destroy();
    ClassTypeRegistry::destroy();
    EXPECT_EQ(ClassTypeRegistry::instance(), nullptr);
}
