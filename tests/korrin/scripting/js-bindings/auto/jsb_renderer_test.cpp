// The "renderer" namespace from script: effects built from assets with their pass states,
// defaults and counts, properties set by type (copied or shared typed arrays, textures), effect
// variants, the program library, node pools and proxies over script arrays, and the stage
// functions, with the reports of wrong counts and conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korrin/scripting/js-bindings/auto/jsb_renderer_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_renderer_manual.h"
#include "renderer/Effect.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeMemPool.h"
#include "renderer/NodeProxy.h"
#include "renderer/Pass.h"
#include "renderer/ProgramLib.h"
#include "renderer/Texture2D.h"
#include "support/RendererScriptEnv.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;

// Two passes; both have "color", only the second has "mainTexture" and "offset".
const char* kEffectScript = R"(
function colour4() { return {name: 'color', type: 100, size: 1, value: new Float32Array([1, 1, 1, 1])}; }
var ASSET = [{_name: 'main', _passes: [
    {_programName: 'first', _properties: {color: colour4()}},
    {_programName: 'second', _properties: {color: colour4(),
        mainTexture: {name: 'mainTexture', type: 29, size: 1, value: null},
        offset: {name: 'offset', type: 14, size: 1, value: new Float32Array([0, 0])}}}]}];
var effect = new renderer.EffectNative();
effect.init(ASSET);
)";

// The tests act through script and then read the native objects behind the script variables, so an
// expectation on a pass sees what the binding stored and not what script reports back.
// Expectations on run() compare the printed value of the script's last expression.
class RendererBindingTest : public korrin::testing::RendererModulesTest {
protected:
    // The script leaves a global named effect, which pass() and floatsOf() look up by that name,
    // so every test starts with the same two passes.
    RendererBindingTest() : RendererModulesTest(kEffectScript) {}
    Pass* pass(size_t index) { return nativeOf<Effect>("effect")->getPasses().at(index); }
    // A property's data sits in one of two places: a buffer shared with script or the property's
    // own copy. The shared one wins when it is set. A pass without the property gives null, so
    // callers that index the result rely on the property being there.
    const float* floatsOf(size_t passIndex, const char* property)
    {
        const Technique::Parameter* parameter = pass(passIndex)->getProperty(property);
        if (parameter == nullptr) return nullptr;
        // Both branches are brought to void* because the two getters return different pointer
        // types, which the conditional operator needs reconciled before the cast to floats.
        return static_cast<const float*>(parameter->getShareValue() != nullptr
                                             ? static_cast<void*>(parameter->getShareValue())
                                             : parameter->getValue());
    }
    // Expects every report in the log of the last run.
};

TEST_F(RendererBindingTest, classes_have_their_script_names_and_chains)
{
    // The native class Effect is visible to script only as EffectNative, which is why the plain
    // name must read "undefined". The instanceof checks prove that the prototype chains were
    // linked when the classes were registered.
    EXPECT_EQ(run("[typeof renderer.EffectNative, typeof renderer.Effect, typeof renderer.EffectBase,"
                  " effect instanceof renderer.EffectBase, new renderer.EffectVariant() instanceof renderer.EffectBase,"
                  " new renderer.NodeMemPool() instanceof renderer.MemPool, typeof renderer.Config.addStage]"),
              "[\"function\",\"undefined\",\"function\",true,true,true,\"function\"]");
    // EffectBase can be constructed from script but has no native object behind it, so a method
    // call on it has to stop at the receiver check and report.
    expectReports("new renderer.EffectBase().getPasses()",
                  {"js_renderer_EffectBase_getPasses : Invalid Native Object",
                   "Failed to invoke js_renderer_EffectBase_getPasses"});
    // The value 1 is no usable colour either, but the receiver is what gets reported.
    expectReports("new renderer.EffectBase().setProperty('color', 1, -1, false)",
                  {"js_renderer_EffectBase_setProperty : Invalid Native Object"});
    // A mem pool is no effect: the receiver's class is checked.
    expectReports("renderer.EffectNative.prototype.clear.call(new renderer.MemPool())",
                  {"js_renderer_Effect_clear : Invalid Native Object"});
}

TEST_F(RendererBindingTest, effect_state_setters_fill_defaults_and_select_passes)
{
    // With no arguments the setter falls back to its defaults and to all passes, so both passes
    // must show the same five states.
    run("effect.setBlend();");
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pass(i)->getState(Pass::BLEND), 0);
        EXPECT_EQ(pass(i)->getState(Pass::BLEND_EQ), 32774);
        EXPECT_EQ(pass(i)->getState(Pass::BLEND_SRC), 1);
        EXPECT_EQ(pass(i)->getState(Pass::BLEND_DST), 0);
        // The colour is compared as 32 unsigned bits, because all ones held in a signed int would
        // read as -1 and not match the literal.
        EXPECT_EQ(uint32_t(pass(i)->getState(Pass::BLEND_COLOR)), 0xFFFFFFFFu);
    }
    // Four of the nine possible arguments are given. The destination factor becomes 771 while its
    // alpha counterpart keeps the default 0, so the alpha factors do not follow the colour
    // factors.
    run("effect.setBlend(true, 32774, 770, 771);");
    EXPECT_EQ(pass(1)->getState(Pass::BLEND), 1);
    EXPECT_EQ(pass(1)->getState(Pass::BLEND_DST), 771);
    EXPECT_EQ(pass(1)->getState(Pass::BLEND_DST_ALPHA), 0);
    // Unlike setBlend(), which leaves blending at 0 when called bare, a bare setStencil() switches
    // the test on. Front and back states are both filled, and the expectations sample some of
    // each.
    run("effect.setStencil();");
    EXPECT_EQ(pass(0)->getState(Pass::STENCIL_TEST), 1);
    EXPECT_EQ(pass(0)->getState(Pass::STENCIL_FUNC_BACK), 519);
    EXPECT_EQ(pass(0)->getState(Pass::STENCIL_MASK_FRONT), 255);
    EXPECT_EQ(pass(0)->getState(Pass::STENCIL_Z_PASS_OP_BACK), 7680);
    // 256 + 7 is 263, and keeping the low eight bits leaves 7. Reading it from pass 1 also shows
    // that a call without a pass index reaches the second pass.
    run("effect.setStencil(514, 3, 256 + 7);"); // the mask is a byte
    EXPECT_EQ(pass(1)->getState(Pass::STENCIL_MASK_FRONT), 7);
    // Only the test flag is given, so the write flag falls to 0 and the function to 513.
    run("effect.setDepth(true);");
    EXPECT_EQ(pass(0)->getState(Pass::DEPTH_TEST), 1);
    EXPECT_EQ(pass(0)->getState(Pass::DEPTH_WRITE), 0);
    EXPECT_EQ(pass(0)->getState(Pass::DEPTH_FUNC), 513);
    // The second argument is a pass index. Index 0 must change the first pass alone, which is why
    // pass 1 is checked for not having the value.
    run("effect.setCullMode(1028, 0);");
    EXPECT_EQ(pass(0)->getState(Pass::CULL_MODE), 1028);
    EXPECT_NE(pass(1)->getState(Pass::CULL_MODE), 1028);
    // Left without its optional third argument, the define goes to both passes.
    run("effect.define('USE_TEXTURE', true);");
    EXPECT_NE(pass(0)->getDefine("USE_TEXTURE"), nullptr);
    EXPECT_NE(pass(1)->getDefine("USE_TEXTURE"), nullptr);
    // Unknown names come back as null without a report. The property "offset" is found although
    // only the second pass has it, so the lookup goes on past the first pass, and the passes come
    // back in asset order.
    EXPECT_EQ(run("[effect.getDefine('USE_TEXTURE'), effect.getDefine('NOPE'), effect.getProperty('nope'),"
                  " effect.getProperty('offset').type, effect.getPasses().map(function (p) { return p._programName; })]"),
              "[true,null,null,14,[\"first\",\"second\"]]");
    EXPECT_EQ(lastErrors, "");
}

// Every row is a call that must be refused with its reports and leave the shared effect as it was.
// The rows cover three stages of refusal: the argument count, the conversion of a single argument,
// and the building of the native object from converted data.
TEST_F(RendererBindingTest, effect_functions_report_counts_and_conversions)
{
    struct Row {
        const char* code;
        // A text ending in a line break pins the end of the message: these constructors take
        // several argument counts, so their report names no expected one. Where only one maximum
        // applies, the text goes on with "was expecting".
        std::vector<std::string> reports;
    } rows[] = {
        {"effect.setStencil(1, 2, 3, 4, 5, 6, 7, 8, 9)", {"wrong number of arguments: 9, was expecting 8"}},
        {"effect.setBlend(1, 2, 3, 4, 5, 6, 7, 8, 9, 10)", {"wrong number of arguments: 10, was expecting 9"}},
        {"effect.define('USE_TEXTURE')", {"wrong number of arguments: 1, was expecting 3"}},
        {"effect.getProperty()", {"wrong number of arguments: 0, was expecting 2"}},
        {"effect.setDepth(true, true, 'less')", {"js_renderer_EffectBase_setDepth : Error processing arguments"}},
        {"effect.getPasses(1)", {"wrong number of arguments: 1, was expecting 0"}},
        {"effect.switchTechnique()", {"wrong number of arguments: 0, was expecting 1"}},
        {"effect.copy(null)", {"js_renderer_Effect_copy : Error processing arguments"}},
        {"effect.init(5)", {"Convert Effect Asset Failed!", "js_renderer_Effect_init : Error processing arguments"}},
        {"effect.init([{_name: 'no passes'}])",
         {"Effect Technique Create Failed!", "js_renderer_Effect_init : Error processing arguments"}},
        {"effect.init()", {"wrong number of arguments: 0, was expecting 1"}},
        {"effect.setProperty('color', new Float32Array(4), -1)", {"wrong number of arguments: 3, was expecting 4"}},
        {"effect.setProperty('color', new Float32Array(4), 'x', false)",
         {"js_renderer_EffectBase_setProperty : passIdx Error"}},
        {"effect.setProperty('color', [1, 0, 0, 1], -1, false)",
         {"Convert parameter to float array failed!", "js_renderer_EffectBase_setProperty : Error processing arguments"}},
        {"new renderer.EffectVariant(5)",
         {"wrong number of arguments: 1\n", "Failed to invoke js_renderer_EffectVariant_constructor"}},
        {"new renderer.EffectVariant(effect, 1)", {"wrong number of arguments: 2\n"}},
        {"new renderer.EffectVariant().setEffect(undefined)",
         {"js_renderer_EffectVariant_setEffect : Error processing arguments"}},
        {"new renderer.ProgramLib(device)", {"wrong number of arguments: 1, was expecting 2"}},
        {"new renderer.ProgramLib(device, 5)",
         {"Convert parameter to vector of ProgramLib Template failed!",
          "js_renderer_ProgramLib_constructor : Error processing arguments"}},
        // A "length" is no list (the player aborted reserving a billion templates), and a value
        // that holds itself is no define (it overflowed the native stack).
        {"new renderer.ProgramLib(device, {length: 1e9})",
         {"Convert parameter to vector of ProgramLib Template failed!",
          "js_renderer_ProgramLib_constructor : Error processing arguments"}},
        {"new renderer.ForwardRenderer().init(device, {length: 1e9}, null, 4, 4)",
         {"Convert parameter to vector of ProgramLib Template failed!",
          "js_renderer_ForwardRenderer_init : Error processing arguments"}},
        {"var o = {}; o.self = o; effect.define('USE_TEXTURE', o)",
         {"Value nested too deep (or cyclic) to convert", "js_renderer_EffectBase_define : Error processing arguments"}},
        {"renderer.Config.addStage(5)", {"js_renderer_Config_addStage : Error processing arguments"}},
        {"renderer.stageID()", {"wrong number of arguments: 0, was expecting 1"}},
    };
    // The rows run in order on one effect, so a refused call that still wrote something would
    // carry over to the checks after the loop.
    for (const Row& row : rows) {
        expectReports(row.code, row.reports);
    }
    // None of them changed the effect: two passes, the asset's states.
    ASSERT_EQ(nativeOf<Effect>("effect")->getPasses().size(), 2u);
    // The first row passes 1 as the stencil function and the second passes 1 as the blend flag.
    // Had either been applied before its count was checked, these would read 1 and not 519 and 0.
    EXPECT_EQ(pass(0)->getState(Pass::STENCIL_FUNC_FRONT), 519);
    EXPECT_EQ(pass(0)->getState(Pass::BLEND), 0);
    // The refused Float32Array(4) values hold zeros, so a 1 here shows that neither of those calls
    // reached the colour.
    EXPECT_EQ(floatsOf(0, "color")[0], 1.0f);
}

// The last two arguments of setProperty choose the pass, with -1 for all, and whether a typed
// array is shared or copied. Each array is changed after the call, because only a later write
// tells a copy from a shared buffer.
TEST_F(RendererBindingTest, set_property_copies_or_shares_by_type_and_pass)
{
    // The write to red[1] comes after the call. Both passes must keep the 0 that was there when
    // the value was copied.
    run("var red = new Float32Array([1, 0, 0, 1]); effect.setProperty('color', red, -1, false); red[1] = 1;");
    EXPECT_EQ(lastErrors, "");
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(floatsOf(i, "color")[0], 1.0f);
        EXPECT_EQ(floatsOf(i, "color")[1], 0.0f) << "a copy does not see later writes";
    }
    // Pass 1 held a copy of red until now. After this call floatsOf(1) reads the shared buffer, so
    // it sees the 0.5 written afterwards.
    run("var shared = new Float32Array([0, 0, 1, 1]); effect.setProperty('color', shared, 1, true); shared[0] = 0.5;");
    EXPECT_EQ(floatsOf(1, "color")[0], 0.5f) << "a shared array is read where the script writes";
    // The shared array has 1 at index 2 and red has 0, so the 0 shows that pass 0 still holds its
    // copy.
    EXPECT_EQ(floatsOf(0, "color")[2], 0.0f) << "pass 1 only";
    // Only the second pass has "offset": -1 reaches it alone; an index past the passes selects none.
    run("effect.setProperty('offset', new Float32Array([3, 4]), -1, false); effect.setProperty('offset',"
        " new Float32Array([9, 9]), 7, false);");
    // The 3 comes from the first call; a 9 would mean that index 7 had been taken for some
    // existing pass.
    EXPECT_EQ(floatsOf(1, "offset")[0], 3.0f);
    // Setting a property on all passes must not create it in a pass that never declared it.
    EXPECT_EQ(pass(0)->getProperty("offset"), nullptr);
    // Textures: an object, null, an array of two.
    run("var t1 = new gfx.Texture2D(); var t2 = new gfx.Texture2D();"
        "effect.setProperty('mainTexture', t1, -1, false);");
    // The property keeps an untyped pointer made from a Texture*. The cast to the base comes first
    // because a base may lie at another address than the derived object, and a void* comparison
    // would not adjust for that.
    EXPECT_EQ(pass(1)->getProperty("mainTexture")->getValue(), static_cast<Texture*>(nativeOf<Texture2D>("t1")));
    run("effect.setProperty('mainTexture', null, -1, false);");
    EXPECT_EQ(pass(1)->getProperty("mainTexture")->getValue(), nullptr);
    run("effect.setProperty('mainTexture', [t1, t2], -1, false);");
    // The asset declares size 1, yet both textures are kept, and they are read through the texture
    // array and not through getValue().
    EXPECT_EQ(pass(1)->getProperty("mainTexture")->getTextureArray().size(), 2u);
    EXPECT_EQ(lastErrors, "");
}

TEST_F(RendererBindingTest, variants_own_their_passes_and_hand_back_their_effect)
{
    // getEffect() must return the very script object passed in, not a second wrapper of the same
    // native effect. A variant made without an effect answers null, and self() is stable for one
    // effect and differs between two.
    EXPECT_EQ(run("var variant = new renderer.EffectVariant(effect);"
                  "[variant.getEffect() === effect, new renderer.EffectVariant().getEffect(),"
                  " effect.self() === effect.self(), effect.self() !== new renderer.EffectNative().self()]"),
              "[true,null,true,true]");
    run("variant.setBlend(true, 32774, 770, 771); variant.updateHash(12.5);");
    auto* variant = nativeOf<EffectVariant>("variant");
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->getPasses().at(0)->getState(Pass::BLEND), 1);
    EXPECT_EQ(pass(0)->getState(Pass::BLEND), 0) << "the effect's own passes stay";
    EXPECT_EQ(variant->getHash(), 12.5);
    // self() is the native address given as a number. Script numbers hold integers exactly up to
    // 2^53, so an address below that prints with the same digits as std::to_string.
    EXPECT_EQ(run("effect.self()"),
              std::to_string(reinterpret_cast<uintptr_t>(nativeOf<Effect>("effect"))));

    // An effect handed out by a variant whose script object is gone gets a new one.
    run("var lone = new renderer.EffectVariant(new renderer.EffectNative());");
    // No script variable names the inner effect, so the collection can take its script object
    // while the native effect has to live on through the variant.
    collectGarbage();
    // The second getEffect() must find the wrapper made by the first; a new one on each call would
    // break identity in script.
    EXPECT_EQ(run("var e1 = lone.getEffect(); [e1 instanceof renderer.EffectNative, e1 === lone.getEffect()]"),
              "[true,true]");
}

TEST_F(RendererBindingTest, program_library_takes_templates_and_refuses_a_second_definition)
{
    // Reflect.construct runs the ProgramLib constructor with Lib's prototype, so _ctor is found on
    // the derived class. One argument is too few, yet the expression still yields an object and
    // does not throw, which lets the next lines inspect it.
    run("var ctorArgs = null; function Lib() {} Lib.prototype = Object.create(renderer.ProgramLib.prototype);"
        "Lib.prototype._ctor = function () { ctorArgs = arguments.length; };"
        "var half = Reflect.construct(renderer.ProgramLib, [device], Lib);");
    // A refused constructor leaves the script object without a native one, so later method calls
    // on it have nothing to act on.
    EXPECT_EQ(nativeOf<ProgramLib>("half"), nullptr);
    EXPECT_EQ(run("ctorArgs"), "1") << "_ctor still runs";
    run("var lib = new renderer.ProgramLib(device, [{id: 0, name: 'quad', vert: QUAD_VERT, frag: COLOR_FRAG,"
        " defines: []}]);");
    auto* lib = nativeOf<ProgramLib>("lib");
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(lib->getTemplate(hashName("quad")), nullptr);
    // The name alone decides: "quad" exists, so the call is turned down whatever its sources are.
    // The message is sought in the general output, not among the script errors.
    run("lib.define('quad', 'a', 'b', []);");
    EXPECT_NE(lastOutput.find("Failed to define shader quad: already exists."), std::string::npos) << lastOutput;
    run("lib.define('other', QUAD_VERT, COLOR_FRAG, [{name: 'USE_X'}]);");
    // This stops the test on a null template, because the next line reads through the pointer.
    ASSERT_NE(lib->getTemplate(hashName("other")), nullptr);
    EXPECT_EQ(lib->getTemplate(hashName("other"))->defines.size(), 1u);
}

TEST_F(RendererBindingTest, node_pools_and_proxies_work_over_script_arrays)
{
    // A unit of eight nodes is laid out as flat arrays with a fixed stride per node: 10 floats for
    // trs, 16 for each matrix, 2 for sign, parent, node and skew, 1 for the rest. Node 5's local
    // matrix therefore starts at element 5 * 16 = 80 and is filled with 1 to 16, so the proxy
    // check below can recognise it.
    run(R"(
        var pool = new renderer.NodeMemPool();
        var n = 8;
        var u = {data: new Uint16Array([0, 1]), sign: new Uint16Array(2 * n).fill(1), dirty: new Uint32Array(n),
                 trs: new Float32Array(10 * n), local: new Float32Array(16 * n), world: new Float32Array(16 * n),
                 parent: new Int32Array(2 * n), z: new Int32Array(n), cull: new Int32Array(n),
                 opacity: new Uint8Array(n).fill(255), is3D: new Uint8Array(n), node: new Uint32Array(2 * n),
                 skew: new Float32Array(2 * n)};
        for (var i = 0; i < 16; ++i) u.local[5 * 16 + i] = i + 1;
        pool.updateCommonData(0, u.data, u.sign);
        pool.updateNodeData(0, u.dirty, u.trs, u.local, u.world, u.parent, u.z, u.cull, u.opacity, u.is3D, u.node,
                            u.skew);
    )");
    ASSERT_EQ(lastErrors, "");
    NodeMemPool* pool = NodeMemPool::getInstance();
    ASSERT_EQ(pool, nativeOf<NodeMemPool>("pool")) << "a new node pool is the process-wide one";
    ASSERT_NE(pool->getUnit(0), nullptr);
    EXPECT_EQ(pool->getCommonList().size(), 1u);

    // The proxy for unit 0, index 5 must read elements 80 to 95, which begin with 1 and end with
    // 16. Writing 99 into the returned matrix must not show in the next read, so each call hands
    // out a copy.
    EXPECT_EQ(run("var proxy = new renderer.NodeProxy(0, 5, 'id', 'name'); var m = proxy.getLocalMatrix();"
                  "m[0] = 99; [proxy.isValid(), proxy.getLocalMatrix()[0], m.length, proxy.getLocalMatrix()[15]]"),
              "[true,1,16,16]") << lastOutput;
    // The wrong argument types given to enableVisit and setName pass without a report. After
    // destroyImmediately the proxy is no longer valid, but its matrix can still be read.
    EXPECT_EQ(run("proxy.enableVisit('no'); proxy.disableVisit(); proxy.enableVisit(0); proxy.setName(5);"
                  "proxy.destroyImmediately(); [proxy.isValid(), proxy.getLocalMatrix()[0]]"),
              "[false,1]");
    EXPECT_EQ(lastErrors, "");

    struct Row {
        const char* code;
        std::vector<std::string> reports;
    } rows[] = {
        {"pool.updateNodeData(0, u.dirty, u.trs, u.local, u.world, u.parent, u.z, u.cull, u.opacity, u.is3D, u.node)",
         {"wrong number of arguments: 11, was expecting 12"}},
        {"pool.updateNodeData('a', u.dirty, u.trs, u.local, u.world, u.parent, u.z, u.cull, u.opacity, u.is3D,"
         " u.node, u.skew)",
         {"js_renderer_NodeMemPool_updateNodeData : Error processing arguments"}},
        {"pool.updateCommonData(1, u.data, {})", {"js_renderer_MemPool_updateCommonData : Error processing arguments"}},
        {"pool.removeNodeData(true)", {"js_renderer_NodeMemPool_removeNodeData : Error processing arguments"}},
        {"new renderer.NodeProxy('a', 5, 'id', 'name')", {"js_renderer_NodeProxy_constructor : Error processing arguments"}},
        {"new renderer.NodeProxy(0, 5)", {"wrong number of arguments: 2, was expecting 4"}},
        {"new renderer.NodeProxy(0, 5, 'a', 'b').getLocalMatrix(1)", {"wrong number of arguments: 1, was expecting 0"}},
    };
    // The refused calls include ids given as a string and as a boolean: neither is converted to a
    // number, so a wrong type cannot silently pick a unit.
    for (const Row& row : rows) {
        expectReports(row.code, row.reports);
    }
    // A unit id beyond the table binds nothing and says nothing.
    run("pool.updateNodeData(9, u.dirty, u.trs, u.local, u.world, u.parent, u.z, u.cull, u.opacity, u.is3D, u.node,"
        " u.skew);");
    EXPECT_EQ(lastErrors, "");
    EXPECT_EQ(pool->getUnit(9), nullptr);
    // Unit 0 remains the only one, so neither the refused rows nor the id 9 added an entry.
    EXPECT_EQ(pool->getNodeUnits().size(), 1u);
    // The MemPool functions act on the node pool through its prototype chain.
    run("pool.updateCommonData(1, u.data, u.sign);");
    EXPECT_EQ(pool->getCommonList().size(), 2u);

    // Collecting the pool's script object deletes the pool.
    run("pool = null;");
    collectGarbage();
    // The native pool pointer held above dangles from here on, so nothing after this may use it.
    // The null instance also means that the next pool made from script starts afresh.
    EXPECT_EQ(NodeMemPool::getInstance(), nullptr);
}

TEST_F(RendererBindingTest, stage_functions_number_the_stages)
{
    // An unknown name gives -1, but stageIDs must leave it out: combining -1 into the mask would
    // set every bit, while skipping both names gives 0.
    EXPECT_EQ(run("[renderer.stageID('never-added'), renderer.stageIDs(['never', 'added'])]"), "[-1,0]");
    // Both spellings of addStage feed one table, since the second id must exceed the first. Only
    // the order and the combined mask are checked, not fixed numbers: ids of 1 and 2, for
    // instance, would have to give 3.
    EXPECT_EQ(run("renderer.addStage('opaque'); renderer.Config.addStage('transparent');"
                  "var o = renderer.stageID('opaque'), t = renderer.stageID('transparent');"
                  "[o >= 0, t > o, renderer.stageIDs(['opaque', 'transparent']) === (o | t)]"),
              "[true,true,true]");
    EXPECT_EQ(lastErrors, "");
}

} // namespace
