// The "middleware" namespace from script: the shared manager and managers of
// the scripts' own, middleware textures beside the renderer's textures of the
// same script name, the texture-parameter callback and the reports of wrong
// counts and conversions.
#include <gtest/gtest.h>

#include <string>

#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_editor_support_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "renderer/Texture2D.h"
#include "support/CoreModulesEnv.h"
#include "support/RendererScriptEnv.h"

namespace {

using korrin::middleware::MiddlewareManager;

// Each test gets a renderer script environment with the middleware module added, runs script text
// through run(), and then checks the JSON text of the result, lastErrors, or the native object
// behind a script variable. The shared manager is a process-wide singleton, so the fixture
// destroys it itself after each test.
class MiddlewareBindingTest : public korrin::testing::RendererScriptTest {
protected:
    void registerMoreModules(se::Object* global) override
    {
        // The empty jsb object is put in front of the script in the same evaluation, so it exists
        // when the code after it runs. A failed ASSERT returns from this method only.
        ASSERT_TRUE(engine->evalString((std::string("var jsb = {};") + korrin::testing::kNativeRefScript).c_str()));
        ASSERT_TRUE(js_register_module_middleware(global));
    }
    void TearDown() override
    {
        // The base teardown comes first, while the shared manager still exists; destroying the
        // manager afterwards keeps a later test from starting with this one's instance.
        RendererScriptTest::TearDown();
        MiddlewareManager::destroyInstance();
    }
};

TEST_F(MiddlewareBindingTest, the_module_id_counter_starts_at_one_and_the_shared_manager_is_one_object)
{
    EXPECT_EQ(run("middleware.MiddlewareManager.generateModuleID()"), "1");
    EXPECT_EQ(run("middleware.MiddlewareManager.generateModuleID()"), "2");
    EXPECT_EQ(run("var shared = middleware.MiddlewareManager.getInstance();"
                  "shared === middleware.MiddlewareManager.getInstance()"),
              "true");
    EXPECT_EQ(nativeOf<MiddlewareManager>("shared"), MiddlewareManager::getInstance());
    // The first two calls are valid and the third has one argument too many. A refused call does
    // not throw: it leaves a report and gives undefined, which becomes the result of the whole
    // script.
    EXPECT_EQ(run("shared.update(0.016); shared.render(0.016); shared.render(1, 2)"), "undefined");
    EXPECT_NE(lastErrors.find("wrong number of arguments: 2, was expecting 1"), std::string::npos) << lastErrors;
}

TEST_F(MiddlewareBindingTest, a_manager_the_scripts_make_is_their_own_and_goes_with_its_object)
{
    MiddlewareManager* shared = MiddlewareManager::getInstance();
    run("var own = new middleware.MiddlewareManager(); own.update(0.016); own.render(0.016);");
    ASSERT_EQ(lastErrors, "");
    auto* own = nativeOf<MiddlewareManager>("own");
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared);
    EXPECT_EQ(run("own === middleware.MiddlewareManager.getInstance()"), "false");
    EXPECT_EQ(korrin::renderer::MiddlewareHooks::get(), shared) << "only the shared manager drives the frames";

    // Collecting the wrappers deletes the scripts' own manager only (ASan reports a second delete).
    run("own = null; middleware.MiddlewareManager.getInstance(); null");
    // The script drops its own manager, and its trailing null keeps the shared manager's wrapper
    // from being the result, so the collector is free to take both wrappers. hasInstance() is
    // asked before getInstance() because the latter would make a new manager if the old one had
    // gone.
    collectGarbage();
    EXPECT_TRUE(MiddlewareManager::hasInstance());
    EXPECT_EQ(MiddlewareManager::getInstance(), shared);
}

TEST_F(MiddlewareBindingTest, destroy_instance_detaches_the_shared_managers_object)
{
    // The variable shared still holds the wrapper after its native manager is destroyed, so
    // render() must find no native object and report that instead of reaching freed memory.
    run("var shared = middleware.MiddlewareManager.getInstance(); middleware.MiddlewareManager.destroyInstance();"
        "shared.render(0.016);");
    EXPECT_FALSE(MiddlewareManager::hasInstance());
    EXPECT_NE(lastErrors.find("js_korrin_editor_support_MiddlewareManager_render : Invalid Native Object"),
              std::string::npos)
        << lastErrors;
    EXPECT_EQ(run("middleware.MiddlewareManager.destroyInstance(); "
                  "middleware.MiddlewareManager.getInstance() === shared"),
              "false")
        << "destroying twice is harmless; the next instance is a new object";
}

TEST_F(MiddlewareBindingTest, texture_accessors_round_trip_with_integer_conversions)
{
    struct Row {
        const char* code;
        const char* expected;
    } rows[] = {
        {"var t = new middleware.Texture2D(); [t.getPixelsWide(), t.getPixelsHigh(), t.getRealTextureIndex()]",
         "[0,0,0]"},
        {"t.setPixelsWide(512.9); t.setPixelsHigh(-3.5); t.setRealTextureIndex(true);"
         "[t.getPixelsWide(), t.getPixelsHigh(), t.getRealTextureIndex()]",
         "[512,-3,1]"},
        {"t.getNativeTexture()", "null"},
        {"t instanceof middleware.Texture2D && !(t instanceof gfx.Texture2D)", "true"},
    };
    // Rows run in order on the same script variable t, which the first row creates. Conversion
    // drops the fraction toward zero and takes a boolean as 0 or 1: 512.9 is stored as 512, -3.5
    // as -3 and true as 1.
    for (const Row& row : rows) EXPECT_EQ(run(row.code), row.expected) << row.code;
    EXPECT_EQ(lastErrors, "");
    expectReports("t.setPixelsWide('wide')", {"js_korrin_editor_support_Texture2D_setPixelsWide : Error processing arguments"});
    expectReports("t.getPixelsWide(1)", {"wrong number of arguments: 1, was expecting 0"});
    EXPECT_EQ(run("t.getPixelsWide()"), "512") << "failed calls change nothing";
    expectReports("t.getPixelsWide.call({})", {"js_korrin_editor_support_Texture2D_getPixelsWide : Invalid Native Object"});
}

TEST_F(MiddlewareBindingTest, the_two_texture2d_classes_are_told_apart_by_their_native_types)
{
    run("var gl = new gfx.Texture2D(); var mw = new middleware.Texture2D(); mw.setNativeTexture(gl);"
        "var back = mw.getNativeTexture();");
    ASSERT_EQ(lastErrors, "");
    EXPECT_EQ(run("back === gl && back instanceof gfx.Texture2D"), "true");
    auto* native = nativeOf<korrin::middleware::Texture2D>("mw");
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->getNativeTexture(), nativeOf<korrin::renderer::Texture2D>("gl"));

    // Both classes are called Texture2D in script, so the argument check has to go by the native
    // class: a middleware texture is refused where a renderer texture is wanted.
    expectReports("mw.setNativeTexture(new middleware.Texture2D())",
                  {"js_korrin_editor_support_Texture2D_setNativeTexture : Error processing arguments"});
    expectReports("mw.setNativeTexture(7)", {"Error processing arguments"});
    EXPECT_EQ(run("mw.getNativeTexture() === gl"), "true") << "a refused texture changes nothing";

    // Native objects of either class reach the scripts as objects of their own class.
    auto* fresh = new korrin::middleware::Texture2D();
    auto* rendererTexture = new korrin::renderer::Texture2D();
    se::Value a, b;
    ASSERT_TRUE(native_ptr_to_seval(fresh, &a));
    ASSERT_TRUE(native_ptr_to_seval(rendererTexture, &b));
    engine->getGlobalObject()->setProperty("nativeMw", a);
    engine->getGlobalObject()->setProperty("nativeGl", b);
    // The test's own references are given up only after both wrappers exist. Releasing earlier
    // could free the objects before the script took hold of them.
    fresh->release();  // the script objects hold their own references now
    rendererTexture->release();
    EXPECT_EQ(run("[nativeMw instanceof middleware.Texture2D, nativeGl instanceof gfx.Texture2D,"
                  " nativeMw instanceof gfx.Texture2D, typeof nativeMw.setPixelsWide]"),
              "[true,true,false,\"function\"]");

    // Clearing releases the old texture.
    const unsigned before = native->getNativeTexture()->getReferenceCount();
    korrin::renderer::Texture2D* held = native->getNativeTexture();
    // The extra reference keeps the texture readable after it is cleared and balances the one
    // given up: if the count was 2, retain makes it 3 and clearing brings it back to 2, which
    // equals before.
    held->retain();
    run("mw.setNativeTexture(null)");
    EXPECT_EQ(native->getNativeTexture(), nullptr);
    EXPECT_EQ(held->getReferenceCount(), before) << "the middleware texture let go of its reference";
    held->release();
}

TEST_F(MiddlewareBindingTest, the_parameter_callback_reaches_the_script_with_the_texture_index)
{
    run("var t = new middleware.Texture2D(); t.setRealTextureIndex(7); var seen = null;"
        "t.setTexParamCallback(function (index, min, mag, ws, wt) { seen = [this === t, index, min, mag, ws, wt]; });");
    ASSERT_EQ(lastErrors, "");
    auto* native = nativeOf<korrin::middleware::Texture2D>("t");
    ASSERT_NE(native, nullptr);
    // The native call passes only the four values; the leading 7 comes from setRealTextureIndex.
    // They reach the function in order and read as decimals, so 0x2601 is seen as 9729 and 0x2901
    // as 10497.
    native->setTexParameters({0x2601, 0x2600, 0x812F, 0x2901});
    EXPECT_EQ(run("seen"), "[true,7,9729,9728,33071,10497]");

    run("seen = null; t.setTexParamCallback(42)");
    EXPECT_EQ(lastErrors, "") << "anything but a function installs an empty callback";
    native->setTexParameters({1, 2, 3, 4});
    EXPECT_EQ(run("seen"), "null");

    expectReports("t.setTexParameters({minFilter: 1})",
                  {"js_korrin_editor_support_Texture2D_setTexParameters : Error processing arguments"});
    expectReports("t.setTexParamCallback()", {"wrong number of arguments: 0, was expecting 1"});
}

TEST_F(MiddlewareBindingTest, a_callback_lives_with_its_texture_and_is_collected_with_it)
{
    // The function closes over its texture: were it rooted, the texture could never be collected.
    run("var t = (function () { var own = new middleware.Texture2D();"
        "own.setTexParamCallback(function () { own.setPixelsWide(own.getPixelsWide() + 1); }); return own; })();");
    korrin::middleware::Texture2D* native = nullptr;
    {
        v8::HandleScope inner(engine->getIsolate());  // no handle of the test may keep the object
        native = nativeOf<korrin::middleware::Texture2D>("t");
    }
    ASSERT_NE(native, nullptr);
    // The test's reference keeps the native texture alive after its wrapper is collected, so that
    // its count can still be read; at the end a count of 1 means this reference is the last.
    native->retain();
    collectGarbage();
    // The callback reads a width of 0 and writes 1, so the width tells that it ran exactly once.
    native->setTexParameters({});
    EXPECT_EQ(native->getPixelsWide(), 1) << "the function survives a collection while its texture lives";

    run("t = null;");
    collectGarbage();
    collectGarbage();
    EXPECT_EQ(native->getReferenceCount(), 1u) << "the script object, its function with it, was collected";
    native->release();
}

}  // namespace
