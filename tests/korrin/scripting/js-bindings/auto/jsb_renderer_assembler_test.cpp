// The twelve assembler classes of the "renderer" namespace from script: the dirty word shared
// both ways, slot updates reaching the native assembler, argument counts and conversions with
// their reports, receivers without a native assembler and "ctor", the prototype tree with virtual
// dispatch, the sprite, mask, tiled map, particle and mesh functions, and an assembler of script
// vertex data drawing through the render flow, also after its script object was collected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korrin/scripting/js-bindings/auto/jsb_renderer_auto.h"
#include "renderer/Assembler.h"
#include "renderer/AssemblerSprite.h"
#include "renderer/CustomAssembler.h"
#include "renderer/EffectVariant.h"
#include "renderer/MaskAssembler.h"
#include "renderer/MeshAssembler.h"
#include "renderer/NodeProxy.h"
#include "renderer/Particle3DAssembler.h"
#include "renderer/TiledMapAssembler.h"
#include "renderer/VertexFormat.h"
#include "support/RendererScriptEnv.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::Rgba;
using korrin::testing::readPixel;

// The shared scene with a green 100 x 100 quad at the origin drawn from script vertex data.
const std::string kAssemblerScript = std::string(korrin::testing::RendererModulesTest::kSceneScript) + R"(
var format = new gfx.VertexFormatNative(FORMAT);
var data = quadData(-50, -50, 50, 50, [0, 255, 0, 255]);
var list = new renderer.RenderDataList();
list.updateMesh(0, data.vertices, data.indices);
var assembler = new renderer.Assembler();
assembler.setVertexFormat(format);
assembler.setRenderDataList(list);
assembler.updateEffect(0, variant);
quadNode.setAssembler(assembler);
)";

// Each test starts from the scene above, where `assembler` has one slot (index 0) holding the
// effect `variant`, and `list` holds one mesh. Tests act through script with `run`, then look up
// the native object behind a script variable with `nativeOf`, so both sides of a binding are
// compared. Expected slot counts and effects in the tests depend on that starting state.
class AssemblerBindingTest : public korrin::testing::RendererModulesTest {
protected:
    AssemblerBindingTest() : RendererModulesTest(kAssemblerScript) {}
    // The scripts' class factory exists before the module registers, as the adapter makes it.
    void registerMoreModules(se::Object* global) override
    {
        // The tests compare `extend` with this function by identity, so what it returns does not
        // matter. It must exist before the base class registers the modules. A failed assertion
        // returns here and leaves the modules unregistered.
        ASSERT_TRUE(engine->evalString("var kr = {Class: {extend: function () { return 'extended'; }}};"));
        RendererModulesTest::registerMoreModules(global);
    }
    // Takes an offset in pixels from the window's centre, where the world's origin is drawn. The
    // quad reaches from -50 to 50, so an offset of 45 lies inside it and 55 outside.
    Rgba at(int dx, int dy) { return readPixel(windowViewport[2] / 2 + dx, windowViewport[3] / 2 + dy); }
};

TEST_F(AssemblerBindingTest, dirty_word_is_shared_with_the_script_both_ways)
{
    // The mask 0xFFFFFFFF would match any set bit, so false here means that no bit at all is seen.
    EXPECT_EQ(run("var bare = new renderer.AssemblerBase(); [bare.isDirty(0xFFFFFFFF), bare.disableDirty(3)]"),
              "[false,null]")
        << "without a dirty array nothing is dirty (undefined shows as null in a JSON array)";
    EXPECT_EQ(lastErrors, "");
    // The word 6 is binary 110, so bit 2 is set. Clearing it leaves 100, which is 4, and the
    // second query for 2 is false.
    EXPECT_EQ(run("var word = new Uint32Array([6]); bare.setDirty(word);"
                  "var before = bare.isDirty(2); bare.disableDirty(2); [before, word[0], bare.isDirty(2)]"),
              "[true,4,false]");
    auto* native = nativeOf<AssemblerBase>("bare");
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(native->isDirty(4)) << "the script's array is the native dirty word";
    // This write comes from the native side: 4 with bit 1 added is 5, and the script reads it from
    // its own array without any call.
    native->enableDirty(1);
    EXPECT_EQ(run("[word[0], bare.isDirty(1)]"), "[5,true]");
    // The opposite direction: a plain array write in script has to be visible to native code at
    // once.
    run("word[0] = 0;");
    EXPECT_FALSE(native->isDirty(0xFFFFFFFF));
    // Only typed arrays are bound; null unbinds.
    expectReports("bare.setDirty([6])", {"js_renderer_AssemblerBase_setDirty : Error processing arguments"});
    expectReports("bare.setDirty({0: 6})", {"js_renderer_AssemblerBase_setDirty : Error processing arguments"});
    EXPECT_EQ(run("word[0] = 2; bare.isDirty(2)"), "true") << "a refused array leaves the bound one";
    // The word still holds 2 from the line before, so false can only mean that the array is no
    // longer bound.
    EXPECT_EQ(run("bare.setDirty(null); bare.isDirty(2)"), "false");
}

TEST_F(AssemblerBindingTest, slot_updates_reach_the_native_assembler)
{
    auto* assembler = nativeOf<Assembler>("assembler");
    ASSERT_NE(assembler, nullptr);
    // Pointers are compared, so the slot setters must have stored the objects behind the script
    // variables and not copies of them.
    EXPECT_EQ(assembler->getVertexFormat(), nativeOf<VertexFormat>("format"));
    EXPECT_EQ(assembler->getRenderDataList(), nativeOf<RenderDataList>("list"));
    // The dirty word is bound first so that the mark made by the vertex range has somewhere to go.
    // Slot 2 is written while only slot 0 exists, which grows the slots to three; the mesh index
    // then goes to slot 1, which that growth created.
    run("var word = new Uint32Array(1); assembler.setDirty(word);"
        "assembler.updateVerticesRange(2, 4, 8.9); assembler.updateIndicesRange(2, true, -1);"
        "assembler.updateMeshIndex(1, 0);");
    EXPECT_EQ(lastErrors, "");
    // Stops the test if the slots did not grow, because the pointer to slot 2 is dereferenced
    // below.
    ASSERT_EQ(assembler->getIACount(), 3u);
    const Assembler::IAData* slot = assembler->getIAData(2);
    EXPECT_EQ(slot->verticesStart, 4);
    EXPECT_EQ(slot->verticesCount, 8) << "numbers are truncated";
    EXPECT_EQ(slot->indicesStart, 1) << "a boolean is an int32 of 0 or 1";
    EXPECT_EQ(slot->indicesCount, -1);
    EXPECT_EQ(assembler->getIAData(1)->meshIndex, 0);
    // The whole word is compared, so the index range and the mesh index must not have set any
    // other bit.
    EXPECT_EQ(run("word[0]"), "1") << "a vertex range marks the opacity as changed";

    auto* variant = nativeOf<EffectVariant>("variant");
    // Slot 0 already holds the variant, so the count is taken now and the checks below measure
    // only what slot 1 adds and gives back.
    const uint32_t held = variant->getReferenceCount();
    run("assembler.updateEffect(1, variant);");
    EXPECT_EQ(assembler->getEffect(1), variant);
    EXPECT_EQ(variant->getReferenceCount(), held + 1);
    // Clearing a slot must also release its reference. Otherwise the count would stay one too high
    // and the variant would never be freed.
    run("assembler.updateEffect(1, null);");
    EXPECT_EQ(assembler->getEffect(1), nullptr) << "null hands the slot no effect";
    EXPECT_EQ(variant->getReferenceCount(), held);

    EXPECT_EQ(run("var before = assembler.isIgnoreOpacityFlag(); assembler.ignoreOpacityFlag();"
                  "assembler.ignoreWorldMatrix(); [before, assembler.isIgnoreOpacityFlag()]"),
              "[false,true]");
    EXPECT_TRUE(assembler->isIgnoreWorldMatrix());
    // Flags follow JavaScript truthiness instead of requiring a boolean: the empty string is
    // false, and an empty object is true.
    run("assembler.setUseModel('');");
    EXPECT_FALSE(assembler->getUseModel());
    run("assembler.setUseModel({});");
    EXPECT_TRUE(assembler->getUseModel());
    // Both null and undefined count as "no object" and clear the field without a report. A number
    // or an object of another class is refused instead, as the next test shows.
    run("assembler.setVertexFormat(null); assembler.setRenderDataList(undefined);");
    EXPECT_EQ(assembler->getVertexFormat(), nullptr);
    EXPECT_EQ(assembler->getRenderDataList(), nullptr);
    EXPECT_EQ(lastErrors, "");
}

TEST_F(AssemblerBindingTest, counts_and_conversions_are_checked_before_anything_changes)
{
    // One refused call and the text it must report. The rows cover wrong counts, values of the
    // wrong type, objects of the wrong class and slot indices out of range.
    struct Row {
        const char* code;
        const char* report;
    } rows[] = {
        {"assembler.updateVerticesRange(0, 0)", "wrong number of arguments: 2, was expecting 3"},
        {"assembler.updateVerticesRange(0, 0, 4, 1)", "wrong number of arguments: 4, was expecting 3"},
        {"assembler.isDirty()", "wrong number of arguments: 0, was expecting 1"},
        {"assembler.reset(1)", "wrong number of arguments: 1, was expecting 0"},
        {"assembler.updateEffect('0', variant)", "js_renderer_Assembler_updateEffect : Error processing arguments"},
        {"assembler.updateEffect(0, {})", "js_renderer_Assembler_updateEffect : Error processing arguments"},
        {"assembler.updateEffect(0, 5)", "js_renderer_Assembler_updateEffect : Error processing arguments"},
        {"assembler.updateEffect(0, effect)", "js_renderer_Assembler_updateEffect : Error processing arguments"},
        {"assembler.updateMeshIndex(true, 0)", "js_renderer_Assembler_updateMeshIndex : Error processing arguments"},
        {"assembler.updateIndicesRange(0, 'a', 1)",
         "js_renderer_Assembler_updateIndicesRange : Error processing arguments"},
        // Slots grow to index + 1: -1 (which wraps) and huge indices are refused.
        {"assembler.updateVerticesRange(-1, 0, 4)",
         "js_renderer_Assembler_updateVerticesRange : Error processing arguments"},
        {"assembler.updateEffect(4e9, variant)", "js_renderer_Assembler_updateEffect : Error processing arguments"},
        {"list.updateMesh(-1, data.vertices, data.indices)",
         "js_renderer_RenderDataList_updateMesh : Error processing arguments"},
        {"assembler.setVertexFormat(5)", "js_renderer_Assembler_setVertexFormat : Error processing arguments"},
        {"assembler.setRenderDataList(camera)", "js_renderer_Assembler_setRenderDataList : Error processing arguments"},
        {"assembler.disableDirty('x')", "js_renderer_AssemblerBase_disableDirty : Error processing arguments"},
    };
    // The rows run one after another on the same assembler, so the state is checked after each one
    // and a change is blamed on the call that made it.
    auto* assembler = nativeOf<Assembler>("assembler");
    for (const Row& row : rows) {
        // Two texts are expected for each refusal: the reason from the binding, and the notice
        // that the call failed.
        expectReports(row.code, {row.report, "Failed to invoke"});
        // The count must stay at 1 even for the rows with a bad slot index, so the index has to be
        // refused before the slots grow.
        EXPECT_EQ(assembler->getIACount(), 1u) << row.code;
        // Null is a valid effect that clears the slot, so a refused value such as `{}` or 5 must
        // not be turned into null on the way.
        EXPECT_EQ(assembler->getEffect(0), nativeOf<EffectVariant>("variant")) << row.code;
        EXPECT_NE(assembler->getVertexFormat(), nullptr) << row.code;
        EXPECT_NE(assembler->getRenderDataList(), nullptr) << row.code;
    }
    // Covers the row that calls `updateMesh` with index -1: the list keeps just the mesh it had
    // from the scene.
    EXPECT_EQ(nativeOf<RenderDataList>("list")->getMeshCount(), 1u);
}

TEST_F(AssemblerBindingTest, receivers_without_a_native_assembler_get_one_from_ctor)
{
    // `Sub` inherits the binding functions through its prototype, but its constructor creates no
    // native object. The `_ctor` method records its arguments, to show that `ctor` passes them on.
    run("function Sub() {} Sub.prototype = Object.create(renderer.Assembler.prototype);"
        "Sub.prototype._ctor = function (a, b) { this.ctorArgs = [a, b]; };"
        "var sub = new Sub();");
    // The function is found on the prototype, yet there is nothing native behind the receiver, so
    // the call must be reported and not run.
    expectReports("sub.updateEffect(0, null)", {"js_renderer_Assembler_updateEffect : Invalid Native Object",
                                                "Failed to invoke js_renderer_Assembler_updateEffect"});
    // `ctor` attaches a native assembler to the object and then calls `_ctor` with the same
    // arguments. From there the call that was just refused works.
    EXPECT_EQ(run("sub.ctor(1, 'two'); sub.updateEffect(0, variant);"
                  "[sub.ctorArgs, sub instanceof renderer.Assembler, sub.isIgnoreOpacityFlag()]"),
              "[[1,\"two\"],true,false]");
    EXPECT_EQ(lastErrors, "");
    auto* native = nativeOf<Assembler>("sub");
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->getEffect(0), nativeOf<EffectVariant>("variant"));
    // A second "ctor" keeps the assembler the object has.
    run("sub.ctor();");
    // Replacing the native object would lose the effect stored in slot 0 and leave the pointer
    // held here dangling.
    EXPECT_EQ(nativeOf<Assembler>("sub"), native);
    // A function of one class on an assembler of another class is refused.
    expectReports("renderer.Assembler.prototype.updateEffect.call(new renderer.CustomAssembler(), 0, null)",
                  {"js_renderer_Assembler_updateEffect : Invalid Native Object"});
    // The check has to hold in both directions. The two classes are siblings below AssemblerBase,
    // so sharing that base is not enough to accept the receiver.
    expectReports("renderer.CustomAssembler.prototype.clearEffect.call(assembler)",
                  {"js_renderer_CustomAssembler_clearEffect : Invalid Native Object"});
    // A prototype given an assembler by "ctor" does not hand it to the objects below it: their
    // own "ctor" gives them their own.
    EXPECT_EQ(run("function Other() {} Other.prototype = Object.create(renderer.Assembler.prototype);"
                  "Other.prototype.ctor(); var other = new Other(); other.ctor(); other.ignoreOpacityFlag();"
                  "[other.isIgnoreOpacityFlag(), Other.prototype.isIgnoreOpacityFlag()]"),
              "[true,false]");
}

// Every assembler class: "ctor" of its own, the scripts' "extend", and a native object of its
// own class from both.
TEST_F(AssemblerBindingTest, every_assembler_class_is_extensible_and_makes_its_own_native_class)
{
    using Check = bool (*)(AssemblerBase*);
    // Pairs a class name with a test of the exact dynamic type. `typeid` is used because a cast
    // would also accept a derived class: a MaskAssembler would pass as a SimpleSprite2D.
    struct Row {
        const char* name;
        Check isOfClass;
    } rows[] = {
        {"AssemblerBase", [](AssemblerBase* a) { return typeid(*a) == typeid(AssemblerBase); }},
        {"Assembler", [](AssemblerBase* a) { return typeid(*a) == typeid(Assembler); }},
        {"AssemblerSprite", [](AssemblerBase* a) { return typeid(*a) == typeid(AssemblerSprite); }},
        {"SimpleSprite2D", [](AssemblerBase* a) { return typeid(*a) == typeid(SimpleSprite2D); }},
        {"SimpleSprite3D", [](AssemblerBase* a) { return typeid(*a) == typeid(SimpleSprite3D); }},
        {"SlicedSprite2D", [](AssemblerBase* a) { return typeid(*a) == typeid(SlicedSprite2D); }},
        {"SlicedSprite3D", [](AssemblerBase* a) { return typeid(*a) == typeid(SlicedSprite3D); }},
        {"MaskAssembler", [](AssemblerBase* a) { return typeid(*a) == typeid(MaskAssembler); }},
        {"TiledMapAssembler", [](AssemblerBase* a) { return typeid(*a) == typeid(TiledMapAssembler); }},
        {"Particle3DAssembler", [](AssemblerBase* a) { return typeid(*a) == typeid(Particle3DAssembler); }},
        {"CustomAssembler", [](AssemblerBase* a) { return typeid(*a) == typeid(CustomAssembler); }},
        {"MeshAssembler", [](AssemblerBase* a) { return typeid(*a) == typeid(MeshAssembler); }},
    };
    for (const Row& row : rows) {
        const std::string cls = std::string("renderer.") + row.name;
        // `made` comes from `new`, while `sub` is a bare object given its native part by `ctor`.
        // The class needs a `ctor` of its own, since an inherited one would build the parent's
        // native class.
        EXPECT_EQ(run("var made = new " + cls + "(1, 2); var sub = Object.create(" + cls + ".prototype); sub.ctor();"
                      "[" + cls + ".extend === kr.Class.extend, " + cls + ".prototype.hasOwnProperty('ctor')]"),
                  "[true,true]")
            << row.name;
        // Both objects are read as AssemblerBase, the root of all the rows' classes, so one loop
        // serves every class and the row's test finds the actual type.
        auto* made = nativeOf<AssemblerBase>("made");
        auto* sub = nativeOf<AssemblerBase>("sub");
        ASSERT_NE(made, nullptr) << row.name;
        ASSERT_NE(sub, nullptr) << row.name;
        EXPECT_TRUE(row.isOfClass(made)) << row.name << ": the constructor ignores its arguments";
        EXPECT_TRUE(row.isOfClass(sub)) << row.name << ": \"ctor\" makes the class's own native object";
    }
    EXPECT_EQ(lastErrors, "");
    // Classes outside the assembler tree get neither function, so scripts cannot extend them this
    // way.
    EXPECT_EQ(run("[typeof renderer.Camera.extend, typeof renderer.NodeProxy.prototype.ctor]"),
              "[\"undefined\",\"undefined\"]");
}

TEST_F(AssemblerBindingTest, the_prototype_tree_dispatches_to_the_native_class)
{
    // Assembler and CustomAssembler sit side by side below the base, and each has its own
    // `updateEffect`. A custom assembler takes whole input assemblies, so it has no
    // `updateVerticesRange`.
    EXPECT_EQ(run("var custom = new renderer.CustomAssembler();"
                  "[Object.getPrototypeOf(renderer.Assembler.prototype) === renderer.AssemblerBase.prototype,"
                  " Object.getPrototypeOf(renderer.CustomAssembler.prototype) === renderer.AssemblerBase.prototype,"
                  " typeof custom.updateIABuffer, typeof custom.updateVerticesRange,"
                  " custom.updateEffect === assembler.updateEffect, typeof assembler.setDirty]"),
              "[true,true,\"function\",\"undefined\",false,\"function\"]");
    // reset through the base class's function runs each native class's own reset.
    run("var quad = makeQuad(0, 0, 1, 1, [0, 0, 0, 255]); custom.updateIABuffer(0, quad.vb, quad.ib);"
        "custom.updateIABuffer(1, quad.vb, quad.ib); var bare = new renderer.AssemblerBase();");
    auto* custom = nativeOf<CustomAssembler>("custom");
    // Two slots are confirmed first, so that the zero after the reset proves something was
    // removed.
    ASSERT_EQ(custom->getIACount(), 2u);
    // The function is taken from the base prototype and applied to three receivers, so the result
    // depends on the native object's class and not on where the function was found. The plain base
    // assembler only has to accept the call without a report.
    run("var reset = renderer.AssemblerBase.prototype.reset; reset.call(custom); reset.call(assembler);"
        "reset.call(bare);");
    EXPECT_EQ(lastErrors, "");
    EXPECT_EQ(custom->getIACount(), 0u) << "the custom assembler's reset";
    EXPECT_EQ(custom->getIA(0), nullptr);
    EXPECT_EQ(nativeOf<Assembler>("assembler")->getIACount(), 0u) << "the assembler's reset";

    // Each class's prototype inherits from its parent's.
    struct Link {
        const char* child;
        const char* parent;
    } links[] = {
        {"MaskAssembler", "SimpleSprite2D"},     {"SimpleSprite2D", "AssemblerSprite"},
        {"SimpleSprite3D", "AssemblerSprite"},   {"SlicedSprite2D", "AssemblerSprite"},
        {"SlicedSprite3D", "AssemblerSprite"},   {"AssemblerSprite", "Assembler"},
        {"TiledMapAssembler", "Assembler"},      {"Particle3DAssembler", "Assembler"},
        {"MeshAssembler", "CustomAssembler"},
    };
    for (const Link& link : links) {
        EXPECT_EQ(run(std::string("Object.getPrototypeOf(renderer.") + link.child + ".prototype) === renderer." +
                      link.parent + ".prototype"),
                  "true")
            << link.child << " <- " << link.parent;
    }
    // A mask answers the functions of its ancestors, which reach its native object.
    run("var mask = new renderer.MaskAssembler(); var corners = new Float32Array([-1, -1, 1, 1]);"
        "var maskWord = new Uint32Array([2]); mask.setLocalData(corners); mask.updateEffect(0, variant);"
        "mask.setDirty(maskWord);");
    EXPECT_EQ(lastErrors, "");
    auto* mask = nativeOf<MaskAssembler>("mask");
    // The length is in bytes: four floats of 4 bytes each make 16.
    EXPECT_EQ(mask->getLocalData().getLength(), 16u);
    // The three calls climb three levels: `setLocalData` belongs to AssemblerSprite,
    // `updateEffect` to Assembler and `setDirty` to AssemblerBase. All of them must land on the
    // same MaskAssembler.
    EXPECT_EQ(mask->getEffect(0), nativeOf<EffectVariant>("variant"));
    EXPECT_TRUE(mask->isDirty(2));
    // Here `updateEffect` is the same function on both objects, because MeshAssembler inherits it
    // from CustomAssembler. The functions of the Assembler branch must be absent from the mesh.
    EXPECT_EQ(run("var mesh = new renderer.MeshAssembler();"
                  "[typeof mesh.updateIABuffer, typeof mesh.updateVerticesRange, typeof mesh.setLocalData,"
                  " mesh.updateEffect === custom.updateEffect, typeof mask.updateNodes]"),
              "[\"function\",\"undefined\",\"undefined\",true,\"undefined\"]");
    // reset on a mesh assembler is its own: the mesh's render data goes too.
    run("mesh.updateIAData(0, format, data.vertices, data.indices); mesh.reset();");
    EXPECT_EQ(lastErrors, "");
    EXPECT_EQ(nativeOf<MeshAssembler>("mesh")->getIACount(), 0u);
    // The mesh assembler keeps a render data list of its own. Clearing only the input assemblies
    // would leave the old mesh in it.
    EXPECT_EQ(nativeOf<MeshAssembler>("mesh")->getRenderDataList().getMeshCount(), 0u);
}

TEST_F(AssemblerBindingTest, special_assemblers_store_their_flags_lists_and_handles)
{
    run("var particles = new renderer.Particle3DAssembler(); var mask = new renderer.MaskAssembler();"
        "var map = new renderer.TiledMapAssembler(); var mesh = new renderer.MeshAssembler();"
        "var sprite = new renderer.SlicedSprite2D(); var custom = new renderer.CustomAssembler();");
    auto* particles = nativeOf<Particle3DAssembler>("particles");
    // The rows build on each other, and each states all three values, so a setter that touches a
    // neighbouring field is caught too. Spaces keep only the low 8 bits of the truncated number:
    // 257 becomes 1, -1 becomes 255 and 2.7 becomes 2. In the first row the trail space of 1 is
    // the value it starts with.
    struct Row {
        const char* code;
        int particleSpace, trailSpace;
        bool trail;
    } rows[] = {
        {"particles.setParticleSpace(257)", 1, 1, false},
        {"particles.setTrailSpace(-1)", 1, 255, false},
        {"particles.setTrailModuleEnable('on')", 1, 255, true},
        {"particles.setTrailModuleEnable('')", 1, 255, false},
        {"particles.setParticleSpace(2.7)", 2, 255, false},
        {"particles.setTrailSpace(true)", 2, 1, false},
    };
    for (const Row& row : rows) {
        run(row.code);
        EXPECT_EQ(particles->getParticleSpace(), row.particleSpace) << row.code;
        EXPECT_EQ(particles->getTrailSpace(), row.trailSpace) << row.code;
        EXPECT_EQ(particles->getTrailModuleEnable(), row.trail) << row.code;
    }
    run("particles.setTrailVertexFormat(format);");
    EXPECT_EQ(particles->getTrailVertexFormat(), nativeOf<VertexFormat>("format"));

    auto* mask = nativeOf<MaskAssembler>("mask");
    // The setter takes 1 and 0 by truthiness, while the getter answers with real booleans.
    EXPECT_EQ(run("mask.setMaskInverted(1); mask.setImageStencil({}); var inverted = mask.getMaskInverted();"
                  "mask.setMaskInverted(0); [inverted, mask.getMaskInverted()]"),
              "[true,false]");
    EXPECT_TRUE(mask->getImageStencil());
    auto* assembler = nativeOf<Assembler>("assembler");
    // The script object and the quad's node may hold this assembler as well, so only the
    // difference from this count is checked.
    const uint32_t held = assembler->getReferenceCount();
    // The render handle is given a SlicedSprite2D: any class derived from Assembler is accepted. A
    // CustomAssembler is not, as the reports below show.
    run("mask.setClearSubHandle(assembler); mask.setRenderSubHandle(sprite);");
    EXPECT_EQ(mask->getClearSubHandle(), assembler);
    EXPECT_EQ(assembler->getReferenceCount(), held + 1) << "the mask holds its clear handle";
    EXPECT_EQ(mask->getRenderSubHandle(), nativeOf<Assembler>("sprite"));
    run("mask.setClearSubHandle(null);");
    EXPECT_EQ(mask->getClearSubHandle(), nullptr);
    EXPECT_EQ(assembler->getReferenceCount(), held);

    auto* map = nativeOf<TiledMapAssembler>("map");
    // Index 3 is cleared before any list exists, and index 0 while lists exist only at 1 and 2.
    // Neither may report or disturb the other lists.
    run("map.clearNodes(3); map.updateNodes(1, ['a', 'b']); map.updateNodes(2, []); map.clearNodes(0);");
    EXPECT_EQ(lastErrors, "") << "clearing an index without a list says nothing";
    ASSERT_NE(map->getNodes(1), nullptr);
    EXPECT_EQ(*map->getNodes(1), (std::vector<std::string>{"a", "b"}));
    run("map.clearNodes(1);");
    EXPECT_EQ(map->getNodes(1), nullptr);
    // An empty list is stored as a list, so index 2 differs from an index that was never set or
    // was cleared.
    EXPECT_NE(map->getNodes(2), nullptr);

    auto* mesh = nativeOf<MeshAssembler>("mesh");
    // One `updateIAData` call fills both the input assembly and the mesh's own render data, which
    // is why both counts are checked at the end.
    run("mesh.setNode(quadNode); mesh.updateIAData(0, format, data.vertices, data.indices);");
    EXPECT_EQ(lastErrors, "");
    EXPECT_EQ(mesh->getNode(), nativeOf<NodeProxy>("quadNode"));
    EXPECT_EQ(mesh->getIACount(), 1u);
    EXPECT_TRUE(mesh->getUseModel()) << "a mesh is drawn with its node's world matrix";

    // Calls that must be refused on the objects set up above. Strings are not parsed as numbers,
    // so `'1'` fails as an index, and plain arrays are not accepted where vertex data or corner
    // data must be a typed array.
    struct Report {
        const char* code;
        const char* report;
    } reports[] = {
        {"mask.setClearSubHandle(custom)", "js_renderer_MaskAssembler_setClearSubHandle : Error processing arguments"},
        {"mask.setRenderSubHandle(5)", "js_renderer_MaskAssembler_setRenderSubHandle : Error processing arguments"},
        {"mask.getMaskInverted(1)", "wrong number of arguments: 1, was expecting 0"},
        {"sprite.setLocalData([0, 0, 1, 1, 2, 2, 3, 3])",
         "js_renderer_AssemblerSprite_setLocalData : Error processing arguments"},
        {"map.updateNodes(0, 'a')", "js_renderer_TiledMapAssembler_updateNodes : Error processing arguments"},
        {"map.updateNodes(0)", "wrong number of arguments: 1, was expecting 2"},
        {"map.clearNodes('1')", "js_renderer_TiledMapAssembler_clearNodes : Error processing arguments"},
        {"particles.setParticleSpace('1')", "js_renderer_Particle3DAssembler_setParticleSpace : Error processing arguments"},
        {"particles.setTrailVertexFormat(list)",
         "js_renderer_Particle3DAssembler_setTrailVertexFormat : Error processing arguments"},
        {"mesh.setNode(assembler)", "js_renderer_MeshAssembler_setNode : Error processing arguments"},
        {"mesh.updateIAData(0, format, [0, 0, 0], data.indices)",
         "js_renderer_MeshAssembler_updateIAData : Error processing arguments"},
        {"mesh.updateIAData(-1, format, data.vertices, data.indices)",
         "js_renderer_MeshAssembler_updateIAData : Error processing arguments"},
        {"mesh.updateIAData(1, format, data.vertices)", "wrong number of arguments: 3, was expecting 4"},
        {"Object.create(renderer.MaskAssembler.prototype).setMaskInverted(true)",
         "js_renderer_MaskAssembler_setMaskInverted : Invalid Native Object"},
        {"renderer.MaskAssembler.prototype.getMaskInverted.call(sprite)",
         "js_renderer_MaskAssembler_getMaskInverted : Invalid Native Object"},
    };
    for (const Report& r : reports) {
        expectReports(r.code, {r.report});
    }
    // The refused updates aimed at indices -1, 0 and 1. Both counts still being 1 shows that no
    // half-made slot or mesh was left behind by them.
    EXPECT_EQ(mesh->getIACount(), 1u);
    EXPECT_EQ(mesh->getRenderDataList().getMeshCount(), 1u);
    // The value 2 comes from the flag rows above and must survive the refused
    // `setParticleSpace('1')`.
    EXPECT_EQ(particles->getParticleSpace(), 2);
}

TEST_F(AssemblerBindingTest, script_vertex_data_draws_also_after_the_script_object_is_collected)
{
    // Confirms that the scene script ran to its end, so that a wrong pixel later points at the
    // drawing and not at the setup.
    EXPECT_EQ(run("ready"), "true");
    run("frame();");
    EXPECT_EQ(lastErrors, "");
    EXPECT_EQ(at(0, 0), (Rgba{0, 255, 0, 255})) << "the quad at the window's centre";
    EXPECT_EQ(at(-45, 45), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(55, 0), (Rgba{0, 0, 0, 255})) << "the clear colour beside it";
    // The node holds the assembler: collecting its script object leaves it drawing.
    Assembler* native = nativeOf<Assembler>("assembler");
    // The assembler itself holds the list, so both can lose their script objects while the native
    // objects stay in use. `data` is kept, because the test writes to its arrays below.
    run("assembler = null; list = null;");
    collectGarbage();
    // References that are put off until the end of the frame must be gone before the count is
    // read, or it would be higher than the node's single one.
    endFrame();
    ASSERT_EQ(native->getReferenceCount(), 1u) << "the node's reference";
    // The values are written straight into the typed array without another `updateMesh`. They move
    // the quad's left edge from -50 to -100, so the pixel at -90, which was outside before, turns
    // green.
    run("data.vertices[0] = -100; data.vertices[18] = -100; frame();");
    EXPECT_EQ(lastErrors, "");
    EXPECT_EQ(at(-90, 0), (Rgba{0, 255, 0, 255})) << "the script still writes the collected list's vertices";
    EXPECT_EQ(at(0, 0), (Rgba{0, 255, 0, 255}));
}

} // namespace
