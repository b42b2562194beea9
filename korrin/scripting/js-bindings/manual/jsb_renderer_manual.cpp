#include "korrin/scripting/js-bindings/manual/jsb_renderer_manual.h"

#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_renderer_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_renderer_conversions.h"
#include "renderer/Config.h"
#include "renderer/Effect.h"
#include "renderer/EffectBase.h"
#include "renderer/Technique.h"

using namespace korrin::renderer;
using korrin::bindings::StrictString;

se::ScriptClass* js_korrin_renderer_Config_class = nullptr;

namespace {

// ---- Effects ----

bool js_renderer_EffectBase_setProperty(se::CallState& s)
{
    auto* effect = static_cast<EffectBase*>(s.nativeThis());
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    if (args.size() != 4) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 4);
        return false;
    }
    std::string name;
    seval_to_std_string(args[0], &name);
    int32_t passIdx = -1;
    KR_CHECK(seval_to_int32(args[2], &passIdx), "passIdx Error");
    bool directly = false;
    seval_to_boolean(args[3], &directly);
    KR_CHECK_ARGUMENTS(seval_to_Effect_setProperty(name, args[1], effect, passIdx, directly));
    return true;
}

bool js_renderer_Effect_init(se::CallState& s)
{
    auto* effect = static_cast<Effect*>(s.nativeThis());
    KR_CHECK_NATIVE_THIS(s);
    if (s.args().empty()) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    std::vector<Technique*> techniques;
    KR_CHECK_ARGUMENTS(seval_to_EffectAsset(s.args()[0], &techniques));
    effect->init(techniques);
    // The effect holds its own references now.
    for (Technique* technique : techniques) {
        technique->release();
    }
    return true;
}

bool js_renderer_Effect_self(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    s.returnValue().setNumber(korrin::bindings::addressOf(s.nativeThis()));
    return true;
}

// ---- Stages ----

void addStage(const std::string& name) { Config::addStage(name); }
// Config.addStage takes strings only.
void addStageNamed(const StrictString& name) { Config::addStage(name.text); }

} // namespace

bool js_register_module_renderer_manual(se::Object* global)
{
    using se::binding::extendClass;
    se::Object* ns = nullptr;
    getOrCreatePlainObject("renderer", global, &ns);
    se::binding::registerClass<Config>({"renderer", "Config", ns, nullptr, nullptr, &js_korrin_renderer_Config_class},
                                       KR_STATIC_FUNC(addStage, &addStageNamed));
    extendClass<Effect>(js_korrin_renderer_Effect_class, js_korrin_renderer_Effect_proto, "renderer", "Effect",
                        KR_FUNC(self, js_renderer_Effect_self));
    se::binding::registerFunctions(ns, "renderer",
                                   KR_STATIC_FUNC(addStage, &addStage),
                                   KR_STATIC_FUNC_AS(stageIDs, getStageIDs, &Config::getStageIDs),
                                   KR_STATIC_FUNC_AS(stageID, getStageID, &Config::getStageID));
    extendClass<Effect>(js_korrin_renderer_Effect_class, js_korrin_renderer_Effect_proto, "renderer", "Effect",
                        KR_FUNC(init, js_renderer_Effect_init));
    extendClass<EffectBase>(js_korrin_renderer_EffectBase_class, js_korrin_renderer_EffectBase_proto, "renderer",
                            "EffectBase", KR_FUNC(setProperty, js_renderer_EffectBase_setProperty));
    ns->decRef();
    return true;
}
