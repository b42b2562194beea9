#include "korrin/scripting/js-bindings/auto/jsb_renderer_auto.h"

#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_renderer_conversions.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/Effect.h"
#include "renderer/EffectBase.h"
#include "renderer/EffectVariant.h"
#include "renderer/MemPool.h"
#include "renderer/NodeMemPool.h"
#include "renderer/NodeProxy.h"
#include "renderer/Pass.h"
#include "renderer/ProgramLib.h"

using namespace korrin::renderer;
using korrin::bindings::NonNull;
using korrin::bindings::NumberSize;
using korrin::bindings::TypedArrayArg;
using korrin::bindings::releaseAfterFrame;

se::ScriptClass* js_korrin_renderer_ProgramLib_class = nullptr;
se::Object* js_korrin_renderer_ProgramLib_proto = nullptr;
se::ScriptClass* js_korrin_renderer_EffectBase_class = nullptr;
se::Object* js_korrin_renderer_EffectBase_proto = nullptr;
se::ScriptClass* js_korrin_renderer_MemPool_class = nullptr;
se::Object* js_korrin_renderer_MemPool_proto = nullptr;
se::ScriptClass* js_korrin_renderer_NodeProxy_class = nullptr;
se::Object* js_korrin_renderer_NodeProxy_proto = nullptr;
se::ScriptClass* js_korrin_renderer_Effect_class = nullptr;
se::Object* js_korrin_renderer_Effect_proto = nullptr;
se::ScriptClass* js_korrin_renderer_NodeMemPool_class = nullptr;
se::Object* js_korrin_renderer_NodeMemPool_proto = nullptr;
se::ScriptClass* js_korrin_renderer_EffectVariant_class = nullptr;
se::Object* js_korrin_renderer_EffectVariant_proto = nullptr;

namespace {

#define KR_RENDERER_DEFAULT_CONSTRUCTOR(Class) \
    bool js_renderer_##Class##_constructor(se::CallState& s) { return korrin::bindings::constructDefault<Class>(s); }
KR_RENDERER_DEFAULT_CONSTRUCTOR(Effect)
KR_RENDERER_DEFAULT_CONSTRUCTOR(MemPool)
KR_RENDERER_DEFAULT_CONSTRUCTOR(NodeMemPool)
#undef KR_RENDERER_DEFAULT_CONSTRUCTOR

// EffectBase has no finalizer: its own objects never carry a native effect.
void noFinalizer(void*) {}

// ---- Program library ----

void defineProgram(ProgramLib* lib, const std::string& name, const std::string& vert, const std::string& frag,
                   const korrin::ValueVector& defines)
{
    std::vector<korrin::ValueMap> records;
    for (const korrin::Value& define : defines) {
        records.push_back(define.getType() == korrin::Value::Type::MAP ? define.asValueMap() : korrin::ValueMap());
    }
    lib->define(name, vert, frag, records);
}

// ---- Effects: passes, properties and defines as plain script values ----

se::Value passValue(const Pass* pass)
{
    se::Object* object = se::Object::createPlainObject();
    object->setProperty("_programName", se::Value(pass->getProgramName()));
    object->setProperty("_stage", se::Value(pass->getStage()));
    se::Value value(object);
    object->decRef();
    return value;
}

se::Value getProperty(EffectBase* effect, const std::string& name, int32_t passIdx)
{
    const Technique::Parameter* property = effect->getProperty(name, passIdx);
    if (property == nullptr) {
        return se::Value::Null;
    }
    se::Object* object = se::Object::createPlainObject();
    object->setProperty("name", se::Value(property->getName()));
    object->setProperty("type", se::Value(int32_t(property->getType())));
    object->setProperty("count", se::Value(int32_t(property->getCount())));
    se::Value value(object);
    object->decRef();
    return value;
}

se::Value getDefine(EffectBase* effect, const std::string& name, int32_t passIdx)
{
    const korrin::Value* define = effect->getDefine(name, passIdx);
    se::Value value;
    if (define == nullptr || !ccvalue_to_seval(*define, &value)) {
        return se::Value::Null;
    }
    return value;
}

se::Value getPasses(EffectBase* effect)
{
    const std::vector<Pass*>& passes = effect->getPasses();
    se::Object* array = se::Object::createArrayObject(passes.size());
    for (size_t i = 0; i < passes.size(); ++i) {
        array->setArrayElement(uint32_t(i), passValue(passes[i]));
    }
    se::Value value(array);
    array->decRef();
    return value;
}

// The stencil's masks are bytes to scripts; the same values go to the front and the back.
void setStencil(EffectBase* effect, int32_t func, uint32_t ref, uint8_t mask, int32_t failOp, int32_t zFailOp,
                int32_t zPassOp, uint8_t writeMask, int32_t passIdx)
{
    effect->setStencil(uint32_t(func), int32_t(ref), mask, uint32_t(failOp), uint32_t(zFailOp), uint32_t(zPassOp),
                       writeMask, passIdx);
}

void defineValue(EffectBase* effect, const std::string& name, const korrin::Value& value, int32_t passIdx)
{
    effect->define(name, value, passIdx);
}

void copyEffect(Effect* effect, NonNull<Effect> other) { effect->copy(*other.ptr); }

void setVariantEffect(EffectVariant* variant, NonNull<Effect> effect) { variant->setEffect(effect); }
void copyVariant(EffectVariant* variant, NonNull<EffectVariant> other) { variant->copy(other); }

// No argument: an empty variant; one effect: a variant of it.
bool js_renderer_EffectVariant_constructor(se::CallState& s)
{
    const se::ValueArray& args = s.args();
    EffectVariant* variant = nullptr;
    if (args.empty()) {
        variant = new EffectVariant();
    } else if (args.size() == 1) {
        Effect* effect = nullptr;
        if (args[0].isObject() && se::Converter<Effect*>::fromValue(args[0], &effect) && effect != nullptr) {
            variant = new EffectVariant(effect);
        }
    }
    if (variant == nullptr) {
        se::binding::reportNoOverloadMatched(__FILE__, __LINE__, args.size());
        return false;
    }
    s.thisObject()->setPrivateData(variant);
    return true;
}

// ---- Node memory ----

void removeCommonData(MemPool* pool, NumberSize unitID) { pool->removeCommonData(uint32_t(unitID.value)); }
void updateCommonData(MemPool* pool, NumberSize unitID, TypedArrayArg data, TypedArrayArg signData)
{
    pool->updateCommonData(uint32_t(unitID.value), data, signData);
}
void removeNodeData(NodeMemPool* pool, NumberSize unitID) { pool->removeNodeData(uint32_t(unitID.value)); }
void updateNodeData(NodeMemPool* pool, NumberSize unitID, TypedArrayArg dirty, TypedArrayArg trs,
                    TypedArrayArg localMatrix, TypedArrayArg worldMatrix, TypedArrayArg parent, TypedArrayArg zOrder,
                    TypedArrayArg cullingMask, TypedArrayArg opacity, TypedArrayArg is3D, TypedArrayArg node,
                    TypedArrayArg skew)
{
    pool->updateNodeData(uint32_t(unitID.value), dirty, trs, localMatrix, worldMatrix, parent, zOrder, cullingMask,
                         opacity, is3D, node, skew);
}

// ---- Registration: one table per class, in the module's order ----

bool js_register_renderer_ProgramLib(se::Object* ns)
{
    return se::binding::registerClass<ProgramLib>(
               {"renderer", "ProgramLib", ns, nullptr, &js_korrin_renderer_ProgramLib_proto,
                &js_korrin_renderer_ProgramLib_class},
               KR_CTOR(NonNull<DeviceGraphics>, std::vector<ProgramLib::Template>),
               KR_FUNC(define, &defineProgram))
        != nullptr;
}

bool js_register_renderer_EffectBase(se::Object* ns)
{
    using E = EffectBase;
    return se::binding::registerClass<E>(
               {"renderer", "EffectBase", ns, nullptr, &js_korrin_renderer_EffectBase_proto,
                &js_korrin_renderer_EffectBase_class},
               KR_FINALIZE(noFinalizer),
               KR_FUNC_DEFAULTS(getProperty, &getProperty, int32_t(-1)),
               KR_FUNC_DEFAULTS(setStencilTest, &E::setStencilTest, int32_t(-1)),
               KR_FUNC_DEFAULTS(getDefine, &getDefine, int32_t(-1)),
               KR_FUNC_DEFAULTS(setCullMode, &E::setCullMode, int32_t(-1)),
               KR_FUNC_DEFAULTS(setBlend, &E::setBlend, false, 32774u, 1u, 0u, 32774u, 1u, 0u, 0xFFFFFFFFu,
                                int32_t(-1)),
               KR_FUNC_DEFAULTS(setStencil, &setStencil, int32_t(519), 0u, uint8_t(255), int32_t(7680),
                                int32_t(7680), int32_t(7680), uint8_t(255), int32_t(-1)),
               KR_FUNC(getPasses, &getPasses),
               KR_FUNC_DEFAULTS(setDepth, &E::setDepth, false, false, 513u, int32_t(-1)),
               KR_FUNC_DEFAULTS(define, &defineValue, int32_t(-1)))
        != nullptr;
}

bool js_register_renderer_MemPool(se::Object* ns)
{
    return se::binding::registerClass<MemPool>(
               {"renderer", "MemPool", ns, nullptr, &js_korrin_renderer_MemPool_proto,
                &js_korrin_renderer_MemPool_class},
               KR_CTOR_BODY(js_renderer_MemPool_constructor),
               KR_FUNC(removeCommonData, &removeCommonData),
               KR_FUNC(updateCommonData, &updateCommonData))
        != nullptr;
}

bool js_register_renderer_NodeProxy(se::Object* ns)
{
    using N = NodeProxy;
    return se::binding::registerClass<N>(
               {"renderer", "NodeProxy", ns, nullptr, &js_korrin_renderer_NodeProxy_proto,
                &js_korrin_renderer_NodeProxy_class},
               KR_CTOR(NumberSize, NumberSize, std::string, std::string),
               KR_FINALIZE(releaseAfterFrame<N>),
               KR_FUNC(disableVisit, &N::disableVisit),
               KR_FUNC(switchTraverseToRender, &N::switchTraverseToRender),
               KR_FUNC(notifyUpdateParent, &N::notifyUpdateParent),
               KR_FUNC(destroyImmediately, &N::destroyImmediately),
               KR_FUNC(isValid, &N::isValid),
               KR_FUNC(enableVisit, &N::enableVisit),
               KR_FUNC(getLocalMatrix, &N::getLocalMatrix),
               KR_FUNC(setName, &N::setName),
               KR_FUNC(switchTraverseToVisit, &N::switchTraverseToVisit))
        != nullptr;
}

bool js_register_renderer_Effect(se::Object* ns)
{
    return se::binding::registerClass<Effect, EffectBase>(
               {"renderer", "EffectNative", ns, js_korrin_renderer_EffectBase_proto, &js_korrin_renderer_Effect_proto,
                &js_korrin_renderer_Effect_class, "Effect"},
               KR_CTOR_BODY(js_renderer_Effect_constructor),
               KR_FINALIZE(releaseAfterFrame<Effect>),
               KR_FUNC(clear, &Effect::clear),
               KR_FUNC(switchTechnique, &Effect::switchTechnique),
               KR_FUNC(copy, &copyEffect))
        != nullptr;
}

bool js_register_renderer_NodeMemPool(se::Object* ns)
{
    return se::binding::registerClass<NodeMemPool, MemPool>(
               {"renderer", "NodeMemPool", ns, js_korrin_renderer_MemPool_proto, &js_korrin_renderer_NodeMemPool_proto,
                &js_korrin_renderer_NodeMemPool_class},
               KR_CTOR_BODY(js_renderer_NodeMemPool_constructor),
               KR_FUNC(removeNodeData, &removeNodeData),
               KR_FUNC(updateNodeData, &updateNodeData))
        != nullptr;
}

bool js_register_renderer_EffectVariant(se::Object* ns)
{
    using V = EffectVariant;
    return se::binding::registerClass<V, EffectBase>(
               {"renderer", "EffectVariant", ns, js_korrin_renderer_EffectBase_proto,
                &js_korrin_renderer_EffectVariant_proto, &js_korrin_renderer_EffectVariant_class},
               KR_CTOR_BODY(js_renderer_EffectVariant_constructor),
               KR_FINALIZE(releaseAfterFrame<V>),
               KR_FUNC(setEffect, &setVariantEffect),
               KR_FUNC(updateHash, &V::updateHash),
               KR_FUNC(copy, &copyVariant),
               KR_FUNC(getEffect, &V::getEffect))
        != nullptr;
}

} // namespace

bool js_register_module_renderer_auto(se::Object* global)
{
    se::Object* ns = nullptr;
    getOrCreatePlainObject("renderer", global, &ns);
    // The module's order; the classes of the render flow, the assemblers, cameras, lights, views,
    // scenes and renderers take their places in it when their native classes arrive.
    js_register_renderer_ProgramLib(ns);
    js_register_renderer_EffectBase(ns);
    js_register_renderer_MemPool(ns);
    js_register_renderer_NodeProxy(ns);
    js_register_renderer_Effect(ns);
    js_register_renderer_NodeMemPool(ns);
    js_register_renderer_EffectVariant(ns);
    ns->decRef();
    return true;
}
