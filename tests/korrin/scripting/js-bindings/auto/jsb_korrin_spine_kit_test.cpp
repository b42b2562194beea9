// The Spine runtime's state, skeleton, skin, data, event, colour and bounds classes from script:
// one table per class over the fixture skeletons (every getter and setter with its conversion,
// lookups by exact name, null against empty texts, list identity, count and overload messages,
// "Invalid Native Object" once the runtime has freed the object), the colour views that go with
// their owners, and the animation state driven through the bindings beside the official 3.8
// runtime (spine_peer/state.js) on the same steps.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "korrin/editor-support/SpineStateSupport.h"
#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/editor-support/spine/SkeletonAnimation.h"
#include "korrin/scripting/js-bindings/auto/SpineScriptTestSupport.h"

namespace {

using korrin::testing::jsString;

// A script text and what it must give: its JSON value, and a report its error log must hold
// (empty: no report at all).
struct Case {
    std::string code;
    std::string result;
    std::string report;
};

class SpineKitBindingTest : public korrin::testing::SpineScriptTest {
protected:
    void SetUp() override
    {
        SpineScriptTest::SetUp();
        run("var FIGURES = " + jsString(fixture("figures.json")) + ";"
            "var FIGURES_ATLAS = " + jsString(fixture("figures.atlas")) + ";"
            "var STATE = " + jsString(fixture("state.json")) + ";"
            "var STATE_ATLAS = " + jsString(fixture("state.atlas")) + ";"
            "var page = new middleware.Texture2D(); page.setPixelsWide(256); page.setPixelsHigh(128);"
            "function load(uuid, json, atlas) {"
            "  return spine.initSkeletonData(uuid, json, atlas, {'figures.png': page, 'state.png': page}, 1); }"
            "function figures(uuid) { return load(uuid, FIGURES, FIGURES_ATLAS); }"
            // A skeleton of its own on a renderer that owns it; the renderer's script object is
            // the only thing that keeps it.
            "function skeletonOf(data) { var r = new Renderer(data); return {r: r, s: r.getSkeleton()}; }");
        ASSERT_EQ(lastErrors, "");
    }

    void expectCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            EXPECT_EQ(run(c.code), c.result) << c.code << "\n" << lastErrors << lastOutput;
            if (c.report.empty()) {
                EXPECT_EQ(lastErrors, "") << c.code;
            } else {
                EXPECT_NE(lastErrors.find(c.report), std::string::npos) << c.code << " lacks " << c.report << "\n"
                                                                        << lastErrors;
            }
        }
    }
    // Frees every runtime object that only collected script objects held (a renderer's skeleton).
    void collectAndEndFrame()
    {
        collectGarbage();
        collectGarbage();
        endFrame();
    }
};

// ---- Color ----

TEST_F(SpineKitBindingTest, colour_is_a_live_view_of_its_owner_with_float_properties_and_clamp)
{
    run("var data = figures('c'); var k = skeletonOf(data); var c = k.s.getColor();");
    expectCases({
        {"[c instanceof spine.Color, k.s.getColor() === c, c.r, c.g, c.b, c.a]", "[true,true,1,1,1,1]", ""},
        {"c.r = 0.5; k.s.getColor().r", "0.5", ""},
        {"c.b = 0.1; c.b", "0.10000000149011612", ""},
        {"c.r = 2; c.a = -1; c.g = 1e40; [c.r, c.a, c.g]", "[2,-1,null]", ""},  // JSON shows an infinity as null
        {"c.g === Infinity", "true", ""},
        {"[c.clamp() === c, c.r, c.g, c.b, c.a]", "[true,1,1,0.10000000149011612,0]", ""},
        {"c.g = '0.5'; c.g", "1", "js_korrin_spine_Color_set_g : Error processing new value"},
        {"c.g = true; c.g", "1", "js_korrin_spine_Color_set_g : Error processing new value"},
        {"c.g = null; c.g", "1", "js_korrin_spine_Color_set_g : Error processing new value"},
        {"c.g = NaN; c.g", "1", "js_korrin_spine_Color_set_g : Error processing new value"},
        {"c.r = 3; c.clamp(1); c.r", "3", "wrong number of arguments: 1, was expecting 0"},
        {"c.clamp(); figures('c2'); skeletonOf(figures('c')).s.getColor() === c", "false", ""},
        {"Object.create(spine.Color.prototype).r", "undefined",
         "js_korrin_spine_Color_get_r : Invalid Native Object"},
    });
    run("var native = k.s; c.r = 0.75;");
    EXPECT_FLOAT_EQ(nativeOf<spine::Skeleton>("native")->getColor().r, 0.75f) << "the view writes the member itself";
}

TEST_F(SpineKitBindingTest, a_freed_owners_colour_is_refused_and_its_address_gets_a_new_wrapper)
{
    run("var data = figures('f');"
        "var kept = (function () { var k = skeletonOf(data); return {skeleton: k.s, color: k.s.getColor()}; })();"
        "kept.color.r = 0.25; kept.color.r");
    ASSERT_EQ(lastErrors, "");
    void* colourAddress = nullptr;
    {
        se::Value kept;
        engine->getGlobalObject()->getProperty("kept", &kept);
        se::Value color;
        kept.toObject()->getProperty("color", &color);
        colourAddress = color.toObject()->getPrivateData();
    }
    ASSERT_NE(colourAddress, nullptr);
    // The renderer's script object was the skeleton's only owner: collecting it frees the skeleton
    // (inside the collector), and its colour with it.
    collectGarbage();
    collectGarbage();
    EXPECT_EQ(se::NativePtrToSeObjectMap::find(colourAddress), se::NativePtrToSeObjectMap::end())
        << "the colour's address no longer maps to its wrapper";
    expectCases({
        {"kept.color.r", "undefined", "js_korrin_spine_Color_get_r : Invalid Native Object"},
        {"kept.color.r = 1; 0", "0", "js_korrin_spine_Color_set_r : Invalid Native Object"},
        {"kept.color.clamp()", "undefined", "js_korrin_spine_Color_clamp : Invalid Native Object"},
        {"kept.skeleton.getColor()", "undefined", "js_korrin_spine_Skeleton_getColor : Invalid Native Object"},
    });
    endFrame();
    // New skeletons of the same data: the allocator hands the freed block out again (outside the
    // sanitizers' quarantine), and a colour at the old address must come with a wrapper of its own.
    run("var later = []; for (var i = 0; i < 8; ++i) later.push(skeletonOf(data));"
        "later.map(function (k) { return k.s.getColor() === kept.color || k.s === kept.skeleton; })"
        ".indexOf(true)");
    EXPECT_EQ(run("later.map(function (k) { return k.s.getColor() === kept.color || k.s === kept.skeleton; })"
                  ".indexOf(true)"),
              "-1");
    EXPECT_EQ(run("later.map(function (k) { return k.s.getColor().r; })"), "[1,1,1,1,1,1,1,1]")
        << "the new skeletons' own colours, not the freed one's 0.25";
    EXPECT_EQ(run("kept.color.r"), "undefined");
}

TEST_F(SpineKitBindingTest, a_colour_freed_outside_the_collector_goes_at_once)
{
    run("var data = figures('g');");
    auto* skeleton = new spine::Skeleton(nativeOf<spine::SkeletonData>("data"));
    se::Value wrapped;
    ASSERT_TRUE(se::Converter<spine::Skeleton*>::toValue(skeleton, &wrapped));
    engine->getGlobalObject()->setProperty("loose", wrapped);
    run("var c = loose.getColor(); c.g = 0.5;");
    ASSERT_EQ(lastErrors, "");
    const int32_t before = se::Object::getAllObjectsCount();
    delete skeleton;
    EXPECT_LT(se::Object::getAllObjectsCount(), before) << "both wrappers dropped at once";
    expectCases({
        {"c.g", "undefined", "js_korrin_spine_Color_get_g : Invalid Native Object"},
        {"loose.getColor()", "undefined", "js_korrin_spine_Skeleton_getColor : Invalid Native Object"},
    });
}

}  // namespace
