#include "korrin/scripting/js-bindings/auto/jsb_korrin_dragonbones_auto.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korrin/editor-support/CleanupTask.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones/ArmatureCache.h"
#include "korrin/editor-support/dragonbones/AttachUtil.h"
#include "korrin/editor-support/dragonbones/KRArmatureCacheDisplay.h"
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"
#include "korrin/editor-support/dragonbones/KRSlot.h"
#include "korrin/editor-support/dragonbones/KRTextureAtlasData.h"
#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_dragonbones_kit_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_dragonbones_pose_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_script_function.h"
#include "korrin/scripting/js-bindings/manual/jsb_wrapper_lifetime.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"

#define KR_DETAIL_DRAGONBONES_CLASS_VARIABLES(Class)                                                         \
    se::ScriptClass* js_korrin_dragonbones_##Class##_class = nullptr;                                        \
    se::Object* js_korrin_dragonbones_##Class##_proto = nullptr;
KR_DRAGONBONES_CLASSES(KR_DETAIL_DRAGONBONES_CLASS_VARIABLES)
#undef KR_DETAIL_DRAGONBONES_CLASS_VARIABLES

using korrin::bindings::ScriptFunction;
using se::NonNull;

namespace {

constexpr const char* kModule = "korrin_dragonbones";

// ---- Event callbacks ----

// A script function as a display's event callback: called with the display's script object as
// receiver and the event, wrapped as the runtime's pooled object. Neither is kept alive by the
// callback: the function lives as long as the display's script object (a callback that refers to
// its display must not keep the display for good). A call that would come from inside the
// collector waits for the end of the frame. Anything but a function gives the empty callback. A
// function that throws is reported by the engine; the dispatch goes on.
std::function<void(dragonBones::EventObject*)> eventCallbackOf(se::Object* receiver, const se::Value& argument)
{
    std::shared_ptr<ScriptFunction> function = ScriptFunction::tiedTo(receiver, argument);
    if (function == nullptr) {
        return {};
    }
    return [function](dragonBones::EventObject* event) {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        if (!engine->isValid() || engine->isInCleanup()) {
            return;
        }
        v8::HandleScope scope(engine->getIsolate());
        se::ValueArray args(1);
        se::Converter<dragonBones::EventObject*>::toValue(event, &args[0]);
        if (engine->isGarbageCollecting()) {
            korrin::middleware::CleanupTask::schedule([function, args] { function->call(args); });
        } else {
            function->call(args);
        }
    };
}

// setDBEventCallback(callback): a function sets the callback, anything else clears it.
template <class Display>
bool setEventCallback(se::CallState& s)
{
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    static_cast<Display*>(s.nativeThis())->setDBEventCallback(eventCallbackOf(s.thisObject(), s.args()[0]));
    return true;
}

// ---- "KRArmatureDisplay" ----

using dragonBones::KRArmatureDisplay;

bool js_korrin_dragonbones_KRArmatureDisplay_setDBEventCallback(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return setEventCallback<KRArmatureDisplay>(s);
}

// add/removeDBEventListener(type, listener): the type is marked or unmarked; the listener is tied
// to the display's script object but never called (events reach the callback).
template <void (KRArmatureDisplay::*Mark)(const std::string&, const std::function<void(dragonBones::EventObject*)>&)>
bool markEventType(se::CallState& s, const char* name)
{
    if (s.args().size() != 2) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 2);
        return false;
    }
    std::string type;
    const bool ok = seval_to_std_string(s.args()[0], &type);
    const std::function<void(dragonBones::EventObject*)> listener = eventCallbackOf(s.thisObject(), s.args()[1]);
    if (!ok) {
        se::binding::reportPrecondition(__FILE__, __LINE__, name, se::binding::kErrorProcessingArguments);
        return false;
    }
    (static_cast<KRArmatureDisplay*>(s.nativeThis())->*Mark)(type, listener);
    return true;
}

bool js_korrin_dragonbones_KRArmatureDisplay_addDBEventListener(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return markEventType<&KRArmatureDisplay::addDBEventListener>(s, __func__);
}

bool js_korrin_dragonbones_KRArmatureDisplay_removeDBEventListener(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return markEventType<&KRArmatureDisplay::removeDBEventListener>(s, __func__);
}

// create(): a new display that the new script object owns (the factory's is autoreleased).
bool js_korrin_dragonbones_KRArmatureDisplay_create(se::CallState& s)
{
    if (!s.args().empty()) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 0);
        return false;
    }
    KRArmatureDisplay* display = KRArmatureDisplay::create();
    display->retain();
    se::Object* object = se::Object::createObjectWithClass(js_korrin_dragonbones_KRArmatureDisplay_class);
    object->setPrivateData(display);
    s.returnValue().setObject(object, true);
    return true;
}

// The reference that dbClear gives up belongs to the armature that uses the display as its proxy,
// and that armature clears its proxy itself when it goes back to the pool. So a script's dbClear
// disposes the armature that holds the display (the display forgets it at once and gives the
// reference up once, when the runtime takes the armature back); a display no armature holds keeps
// its reference (it is its script object's).
// Refused, as dispose is, for an armature that is not the scripts' to hand back (one shown in
// another armature's slot).
bool js_korrin_dragonbones_KRArmatureDisplay_dbClear(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    auto* display = static_cast<KRArmatureDisplay*>(s.nativeThis());
    dragonBones::Armature* armature = display->getArmature();
    const bool held = armature != nullptr && dragonBones::BaseObject::isLive(armature)
                      && dynamic_cast<KRArmatureDisplay*>(armature->getProxy()) == display;
    if (!korrin::dragonbonesbindings::mayHandBack(s, held ? armature : nullptr, __FILE__, __LINE__, __func__)) {
        return false;
    }
    if (held) {
        display->dispose();
    }
    return true;
}

// dispose(disposeProxy = true): the display's armature goes back to the pool at the runtime's
// next step, unless something still holds it (holderOf).
bool js_korrin_dragonbones_KRArmatureDisplay_dispose(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    if (args.size() > 1) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 1);
        return false;
    }
    bool disposeProxy = true;
    if (!args.empty() && !se::Converter<bool>::fromValue(args[0], &disposeProxy)) {
        se::binding::reportPrecondition(__FILE__, __LINE__, __func__, se::binding::kErrorProcessingArguments);
        return false;
    }
    auto* display = static_cast<KRArmatureDisplay*>(s.nativeThis());
    if (korrin::dragonbonesbindings::refusedToPool(display->getArmature(), __FILE__, __LINE__, __func__)) {
        return false;
    }
    display->dispose(disposeProxy);
    return true;
}

void dbInit(KRArmatureDisplay* display, dragonBones::Armature* armature) { display->dbInit(armature); }
void dispatchEvent(KRArmatureDisplay* display, const std::string& type, dragonBones::EventObject* event)
{
    display->dispatchDBEvent(type, event);
}
// The display itself when it has no armature.
KRArmatureDisplay* rootDisplay(KRArmatureDisplay* display) { return display->getRootDisplay(); }
dragonBones::Armature* armatureOf(KRArmatureDisplay* display) { return display->getArmature(); }
dragonBones::Animation* animationOf(KRArmatureDisplay* display) { return display->getAnimation(); }
void setRealTimeAttachUtil(KRArmatureDisplay* display, dragonBones::RealTimeAttachUtil* util)
{
    display->setAttachUtil(util);
}
// The debug buffer's typed array, or null before a render pass made it.
se::Value debugDataOf(KRArmatureDisplay* display)
{
    se::Object* buffer = display->getDebugData();
    return buffer != nullptr ? se::Value(buffer) : se::Value::Null;
}

bool js_register_korrin_dragonbones_KRArmatureDisplay(se::Object* ns)
{
    using D = KRArmatureDisplay;
    return se::binding::registerClass<D>(
               {kModule, "KRArmatureDisplay", ns, nullptr, &js_korrin_dragonbones_KRArmatureDisplay_proto,
                &js_korrin_dragonbones_KRArmatureDisplay_class},
               KR_CTOR_BODY(korrin::bindings::constructDefault<D>),
               KR_FUNC(dbInit, &dbInit),
               KR_FUNC(addDBEventListener, &js_korrin_dragonbones_KRArmatureDisplay_addDBEventListener),
               KR_FUNC(getRootDisplay, &rootDisplay),
               KR_FUNC(setAttachUtil, &setRealTimeAttachUtil),
               KR_FUNC(removeDBEventListener, &js_korrin_dragonbones_KRArmatureDisplay_removeDBEventListener),
               KR_FUNC(setEffect, &D::setEffect),
               KR_FUNC(dispose, &js_korrin_dragonbones_KRArmatureDisplay_dispose),
               KR_FUNC(setOpacityModifyRGB, &D::setOpacityModifyRGB),
               KR_FUNC(dbClear, &js_korrin_dragonbones_KRArmatureDisplay_dbClear),
               KR_FUNC(dispatchDBEvent, &dispatchEvent),
               KR_FUNC(getDebugData, &debugDataOf),
               KR_FUNC(hasDBEventListener, &D::hasDBEventListener),
               KR_FUNC(dbUpdate, &D::dbUpdate),
               KR_FUNC(setDBEventCallback, &js_korrin_dragonbones_KRArmatureDisplay_setDBEventCallback),
               KR_FUNC(setDebugBonesEnabled, &D::setDebugBonesEnabled),
               KR_FUNC(getAnimation, &animationOf),
               KR_FUNC(setColor, &D::setColor),
               KR_FUNC(bindNodeProxy, &D::bindNodeProxy),
               KR_FUNC(setBatchEnabled, &D::setBatchEnabled),
               KR_FUNC(dbRender, &D::dbRender),
               KR_FUNC_AS(armature, getArmature, &armatureOf),
               KR_FUNC(convertToRootSpace, &D::convertToRootSpace),
               KR_STATIC_FUNC(create, &js_korrin_dragonbones_KRArmatureDisplay_create))
           != nullptr;
}

// ---- "KRArmatureCacheDisplay" ----

using dragonBones::KRArmatureCacheDisplay;

bool js_korrin_dragonbones_KRArmatureCacheDisplay_setDBEventCallback(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return setEventCallback<KRArmatureCacheDisplay>(s);
}

void setCacheModeAttachUtil(KRArmatureCacheDisplay* display, dragonBones::CacheModeAttachUtil* util)
{
    display->setAttachUtil(util);
}
// update and render through the middleware interface, as the manager calls them.
void updateCached(KRArmatureCacheDisplay* display, float dt)
{
    static_cast<korrin::middleware::IMiddleware*>(display)->update(dt);
}
void renderCached(KRArmatureCacheDisplay* display, float dt)
{
    static_cast<korrin::middleware::IMiddleware*>(display)->render(dt);
}

bool js_register_korrin_dragonbones_KRArmatureCacheDisplay(se::Object* ns)
{
    using D = KRArmatureCacheDisplay;
    return se::binding::registerClass<D>(
               {kModule, "KRArmatureCacheDisplay", ns, nullptr, &js_korrin_dragonbones_KRArmatureCacheDisplay_proto,
                &js_korrin_dragonbones_KRArmatureCacheDisplay_class},
               KR_CTOR(const std::string&, const std::string&, const std::string&, bool),
               KR_FUNC(setTimeScale, &D::setTimeScale),
               KR_FUNC(render, &renderCached),
               KR_FUNC(addDBEventListener, &D::addDBEventListener),
               KR_FUNC(setAttachUtil, &setCacheModeAttachUtil),
               KR_FUNC(removeDBEventListener, &D::removeDBEventListener),
               KR_FUNC(onEnable, &D::onEnable),
               KR_FUNC(setEffect, &D::setEffect),
               KR_FUNC(dispose, &D::dispose),
               KR_FUNC(setOpacityModifyRGB, &D::setOpacityModifyRGB),
               KR_FUNC(dispatchDBEvent, &D::dispatchDBEvent),
               KR_FUNC(beginSchedule, &D::beginSchedule),
               KR_FUNC(updateAllAnimationCache, &D::updateAllAnimationCache),
               KR_FUNC(update, &updateCached),
               KR_FUNC(playAnimation, &D::playAnimation),
               KR_FUNC(setDBEventCallback, &js_korrin_dragonbones_KRArmatureCacheDisplay_setDBEventCallback),
               KR_FUNC(updateAnimationCache, &D::updateAnimationCache),
               KR_FUNC(getTimeScale, &D::getTimeScale),
               KR_FUNC(getAnimation, &D::getAnimation),
               KR_FUNC(onDisable, &D::onDisable),
               KR_FUNC(setColor, &D::setColor),
               KR_FUNC(bindNodeProxy, &D::bindNodeProxy),
               KR_FUNC(setBatchEnabled, &D::setBatchEnabled),
               KR_FUNC_AS(armature, getArmature, &D::getArmature),
               KR_FUNC(stopSchedule, &D::stopSchedule))
           != nullptr;
}

// ---- "BaseFactory" and "KRFactory" ----

using dragonBones::BaseFactory;
using dragonBones::KRFactory;

// The data as JSON text (binary files load by path through the engine factory).
dragonBones::DragonBonesData* parseData(BaseFactory* factory, const std::string& rawData, const std::string& name,
                                        float scale)
{
    return factory->parseDragonBonesData(rawData.c_str(), name, scale);
}
bool replaceSkin(BaseFactory* factory, NonNull<dragonBones::Armature> armature, NonNull<dragonBones::SkinData> skin,
                 bool isOverride, const std::vector<std::string>& exclude)
{
    return factory->replaceSkin(armature, skin, isOverride, exclude);
}
bool changeSkin(BaseFactory* factory, NonNull<dragonBones::Armature> armature, NonNull<dragonBones::SkinData> skin,
                const std::vector<std::string>& exclude)
{
    return factory->replaceSkin(armature, skin, false, exclude);
}
bool replaceAnimation(BaseFactory* factory, NonNull<dragonBones::Armature> armature,
                      NonNull<dragonBones::ArmatureData> data, bool isReplaceAll)
{
    return factory->replaceAnimation(armature, data, isReplaceAll);
}
void addData(BaseFactory* factory, NonNull<dragonBones::DragonBonesData> data, const std::string& name)
{
    factory->addDragonBonesData(data, name);
}
void addAtlasData(BaseFactory* factory, NonNull<dragonBones::TextureAtlasData> data, const std::string& name)
{
    factory->addTextureAtlasData(data, name);
}
bool replaceSlotDisplay(BaseFactory* factory, const std::string& dragonBonesName, const std::string& armatureName,
                        const std::string& slotName, const std::string& displayName, NonNull<dragonBones::Slot> slot,
                        int32_t displayIndex)
{
    return factory->replaceSlotDisplay(dragonBonesName, armatureName, slotName, displayName, slot, displayIndex);
}
void replaceDisplay(BaseFactory* factory, NonNull<dragonBones::Slot> slot, dragonBones::DisplayData* displayData,
                    int32_t displayIndex)
{
    factory->replaceDisplay(slot, displayData, displayIndex);
}

bool js_register_korrin_dragonbones_BaseFactory(se::Object* ns)
{
    using F = BaseFactory;
    return se::binding::registerClass<F>(
               {kModule, "BaseFactory", ns, nullptr, &js_korrin_dragonbones_BaseFactory_proto,
                &js_korrin_dragonbones_BaseFactory_class},
               KR_FUNC(replaceSkin, &replaceSkin),
               KR_FUNC_DEFAULTS(replaceAnimation, &replaceAnimation, true),
               KR_FUNC(getClock, &F::getClock),
               KR_FUNC_DEFAULTS(removeDragonBonesData, &F::removeDragonBonesData, true),
               KR_FUNC_DEFAULTS(removeTextureAtlasData, &F::removeTextureAtlasData, true),
               KR_FUNC_DEFAULTS(parseDragonBonesData, &parseData, std::string(), 1.0f),
               KR_FUNC_DEFAULTS(clear, &F::clear, true),
               KR_FUNC_DEFAULTS(addDragonBonesData, &addData, std::string()),
               KR_FUNC_DEFAULTS(buildArmature, &F::buildArmature, std::string(), std::string(), std::string()),
               KR_FUNC_DEFAULTS(addTextureAtlasData, &addAtlasData, std::string()),
               KR_FUNC_DEFAULTS(getArmatureData, &F::getArmatureData, std::string()),
               KR_FUNC_DEFAULTS(replaceSlotDisplay, &replaceSlotDisplay, -1),
               KR_FUNC(changeSkin, &changeSkin),
               KR_FUNC(replaceDisplay, &replaceDisplay),
               KR_FUNC(getDragonBonesData, &F::getDragonBonesData))
           != nullptr;
}

// The shared runtime object's clock and time scale: what every factory acts on; nothing (null,
// undefined, no change) while no runtime object exists.
dragonBones::WorldClock* sharedClock() { return KRFactory::getClock(); }
float timeScaleOf(KRFactory*) { return KRFactory::getTimeScale(); }
void setTimeScaleOf(KRFactory*, float value) { KRFactory::setTimeScale(value); }
dragonBones::DragonBones* runtimeOf(KRFactory*) { return KRFactory::getDragonBones(); }
// The runtime object's event manager, which games give their sound callback through whatever
// object this answers, kept or not: its script object stays (rooted) as long as the runtime
// object, and so the callback with it.
se::Value soundEventManagerOf(KRFactory* factory)
{
    auto* display = static_cast<KRArmatureDisplay*>(factory->getSoundEventManager());
    // Only this hands the manager out: a wrapper that exists is the one rooted here.
    const bool wrapped = display != nullptr && se::NativePtrToSeObjectMap::exists()
                         && se::NativePtrToSeObjectMap::find(display) != se::NativePtrToSeObjectMap::end();
    se::Value manager;
    se::Converter<KRArmatureDisplay*>::toValue(display, &manager);
    if (!wrapped && manager.isObject()) {
        manager.toObject()->root();
    }
    return manager;
}
void addToClock(KRFactory* factory, NonNull<dragonBones::Armature> armature) { factory->add(armature); }
void removeFromClock(KRFactory* factory, NonNull<dragonBones::Armature> armature) { factory->remove(armature); }
KRArmatureDisplay* buildDisplay(KRFactory* factory, const std::string& armatureName,
                                const std::string& dragonBonesName, const std::string& skinName,
                                const std::string& textureAtlasName)
{
    return static_cast<KRArmatureDisplay*>(
        factory->buildArmatureDisplay(armatureName, dragonBonesName, skinName, textureAtlasName));
}
// destroyFactory(): the script objects of the singleton and of the clock no longer reach them.
// Refused from a listener of the runtime object's own advance, which goes on with it.
bool js_korrin_dragonbones_KRFactory_destroyFactory(se::CallState& s)
{
    if (!s.args().empty()) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 0);
        return false;
    }
    if (KRFactory::getDragonBones() != nullptr && KRFactory::getDragonBones()->isAdvancing()) {
        se::binding::reportPrecondition(__FILE__, __LINE__, __func__, "the runtime is advancing");
        return false;
    }
    if (dragonBones::DragonBones* runtime = KRFactory::getDragonBones()) {
        // The event manager goes with the runtime object; its script object (which owns a
        // reference of its own) becomes collectable again.
        auto* manager = dynamic_cast<KRArmatureDisplay*>(runtime->getEventManager());
        if (se::Object* wrapper = manager != nullptr ? se::Object::getByNativePtr(manager) : nullptr) {
            if (wrapper->isRooted()) {
                wrapper->unroot();
            }
            wrapper->decRef();
        }
    }
    if (dragonBones::WorldClock* clock = KRFactory::getClock()) {
        korrin::bindings::detachWrapperOf(clock);
    }
    if (KRFactory::isInit()) {
        korrin::bindings::detachWrapperOf(KRFactory::getFactory());
    }
    KRFactory::destroyFactory();
    return true;
}

bool js_register_korrin_dragonbones_KRFactory(se::Object* ns)
{
    using F = KRFactory;
    return se::binding::registerClass<F, BaseFactory>(
               {kModule, "KRFactory", ns, js_korrin_dragonbones_BaseFactory_proto,
                &js_korrin_dragonbones_KRFactory_proto, &js_korrin_dragonbones_KRFactory_class},
               KR_CTOR_BODY(korrin::bindings::constructDefault<F>),
               KR_FUNC(setTimeScale, &setTimeScaleOf),
               KR_FUNC(getSoundEventManager, &soundEventManagerOf),
               KR_FUNC(render, &F::render),
               KR_FUNC_DEFAULTS(removeDragonBonesDataByUUID, &F::removeDragonBonesDataByUUID, true),
               KR_FUNC(update, &F::update),
               KR_FUNC(remove, &removeFromClock),
               KR_FUNC(getTextureAtlasDataByIndex, &F::getTextureAtlasDataByIndex),
               KR_FUNC(getDragonBones, &runtimeOf),
               KR_FUNC_DEFAULTS(parseDragonBonesDataByPath, &F::parseDragonBonesDataByPath, std::string(), 1.0f),
               KR_FUNC(add, &addToClock),
               KR_FUNC_DEFAULTS(buildArmatureDisplay, &buildDisplay, std::string(), std::string(), std::string()),
               KR_FUNC(stopSchedule, &F::stopSchedule),
               KR_FUNC(removeTextureAtlasDataByIndex, &F::removeTextureAtlasDataByIndex),
               KR_FUNC(getTimeScale, &timeScaleOf),
               KR_STATIC_FUNC(isInit, &F::isInit),
               KR_STATIC_FUNC(destroyFactory, &js_korrin_dragonbones_KRFactory_destroyFactory),
               KR_STATIC_FUNC(getClock, &sharedClock),
               KR_STATIC_FUNC_AS(getInstance, getFactory, &F::getFactory))
           != nullptr;
}

// ---- "ArmatureCacheMgr" ----

// destroyInstance(): the manager's script object (if any) no longer carries it.
void destroyCacheManager()
{
    if (dragonBones::ArmatureCacheMgr::hasInstance()) {
        korrin::bindings::detachWrapperOf(dragonBones::ArmatureCacheMgr::getInstance());
    }
    dragonBones::ArmatureCacheMgr::destroyInstance();
}

bool js_register_korrin_dragonbones_ArmatureCacheMgr(se::Object* ns)
{
    using M = dragonBones::ArmatureCacheMgr;
    return se::binding::registerClass<M>(
               {kModule, "ArmatureCacheMgr", ns, nullptr, &js_korrin_dragonbones_ArmatureCacheMgr_proto,
                &js_korrin_dragonbones_ArmatureCacheMgr_class},
               KR_FUNC(removeArmatureCache, &M::removeArmatureCache),
               KR_FUNC(buildArmatureCache, &M::buildArmatureCache),
               KR_STATIC_FUNC(destroyInstance, &destroyCacheManager),
               KR_STATIC_FUNC(getInstance, &M::getInstance))
           != nullptr;
}

// ---- Engine slot and atlas ----

bool js_register_korrin_dragonbones_KRSlot(se::Object* ns)
{
    using S = dragonBones::KRSlot;
    return se::binding::registerClass<S, dragonBones::Slot>(
               {kModule, "KRSlot", ns, js_korrin_dragonbones_Slot_proto, &js_korrin_dragonbones_KRSlot_proto,
                &js_korrin_dragonbones_KRSlot_class},
               KR_FUNC(getTexture, &S::getTexture),
               KR_FUNC(updateWorldMatrix, &S::updateWorldMatrix))
           != nullptr;
}

bool js_register_korrin_dragonbones_KRTextureAtlasData(se::Object* ns)
{
    using A = dragonBones::KRTextureAtlasData;
    return se::binding::registerClass<A, dragonBones::TextureAtlasData>(
               {kModule, "KRTextureAtlasData", ns, js_korrin_dragonbones_TextureAtlasData_proto,
                &js_korrin_dragonbones_KRTextureAtlasData_proto, &js_korrin_dragonbones_KRTextureAtlasData_class},
               KR_FUNC(setRenderTexture, &A::setRenderTexture),
               KR_FUNC(getRenderTexture, &A::getRenderTexture))
           != nullptr;
}

// ---- "BaseObject" ----

using dragonBones::BaseObject;

// A pool's class type index from script: a number only, as a 32-bit size (0: every class).
struct PoolTypeIndex {
    std::size_t value = 0;
};

}  // namespace

template <>
struct se::Converter<PoolTypeIndex> {
    static bool fromValue(const se::Value& v, PoolTypeIndex* out)
    {
        uint32_t index = 0;
        const bool ok = v.isNumber() && se::Converter<uint32_t>::fromValue(v, &index);
        out->value = index;
        return ok;
    }
};

namespace {

// returnToPool(): the runtime takes the object back (its script object then reports "Invalid
// Native Object"), unless something still holds it (holderOf).
bool js_korrin_dragonbones_BaseObject_returnToPool(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    auto* object = static_cast<BaseObject*>(s.nativeThis());
    if (!korrin::dragonbonesbindings::mayHandBack(s, object, __FILE__, __LINE__, __func__)) {
        return false;
    }
    object->returnToPool();
    return true;
}

void clearPool(PoolTypeIndex index) { BaseObject::clearPool(index.value); }
void setMaxCount(PoolTypeIndex index, uint32_t maxCount) { BaseObject::setMaxCount(index.value, maxCount); }

bool js_register_korrin_dragonbones_BaseObject(se::Object* ns)
{
    return se::binding::registerClass<BaseObject>(
               {kModule, "BaseObject", ns, nullptr, &js_korrin_dragonbones_BaseObject_proto,
                &js_korrin_dragonbones_BaseObject_class},
               KR_FUNC(returnToPool, &js_korrin_dragonbones_BaseObject_returnToPool),
               KR_STATIC_FUNC_DEFAULTS(clearPool, &clearPool, PoolTypeIndex{}),
               KR_STATIC_FUNC(setMaxCount, &setMaxCount))
           != nullptr;
}

// ---- Attach utilities ----

bool js_register_korrin_dragonbones_AttachUtilBase(se::Object* ns)
{
    using U = dragonBones::AttachUtilBase;
    return se::binding::registerClass<U>({kModule, "AttachUtilBase", ns, nullptr,
                                          &js_korrin_dragonbones_AttachUtilBase_proto,
                                          &js_korrin_dragonbones_AttachUtilBase_class},
                                         KR_FUNC(associateAttachedNode, &U::associateAttachedNode))
           != nullptr;
}

// The concrete utilities: made by `new` with any arguments, none of which they read.
template <class U>
bool registerAttachUtil(se::Object* ns, const char* name, se::Object** proto, se::ScriptClass** cls)
{
    return se::binding::registerClass<U, dragonBones::AttachUtilBase>(
               {kModule, name, ns, js_korrin_dragonbones_AttachUtilBase_proto, proto, cls},
               KR_CTOR_BODY(korrin::bindings::constructDefault<U>))
           != nullptr;
}

bool js_register_korrin_dragonbones_RealTimeAttachUtil(se::Object* ns)
{
    return registerAttachUtil<dragonBones::RealTimeAttachUtil>(ns, "RealTimeAttachUtil",
                                                               &js_korrin_dragonbones_RealTimeAttachUtil_proto,
                                                               &js_korrin_dragonbones_RealTimeAttachUtil_class);
}

bool js_register_korrin_dragonbones_CacheModeAttachUtil(se::Object* ns)
{
    return registerAttachUtil<dragonBones::CacheModeAttachUtil>(ns, "CacheModeAttachUtil",
                                                                &js_korrin_dragonbones_CacheModeAttachUtil_proto,
                                                                &js_korrin_dragonbones_CacheModeAttachUtil_class);
}

// ---- "KRTextureData" ----
// The engine's texture data adds no members to the runtime's.

bool js_register_korrin_dragonbones_KRTextureData(se::Object* ns)
{
    return se::binding::registerClass<dragonBones::KRTextureData, dragonBones::TextureData>(
               {kModule, "KRTextureData", ns, js_korrin_dragonbones_TextureData_proto,
                &js_korrin_dragonbones_KRTextureData_proto, &js_korrin_dragonbones_KRTextureData_class})
           != nullptr;
}

}  // namespace

namespace {

// The armature that still uses an object as a part of itself: a bone, slot, constraint, its
// animation or one of its states, or an armature shown in another armature's slot.
dragonBones::Armature* liveOwnerOf(BaseObject* object)
{
    dragonBones::Armature* owner = nullptr;
    if (auto* part = dynamic_cast<dragonBones::TransformObject*>(object)) {
        owner = part->getArmature();
    } else if (auto* constraint = dynamic_cast<dragonBones::Constraint*>(object)) {
        owner = constraint->_armature;
    } else if (auto* animation = dynamic_cast<dragonBones::Animation*>(object)) {
        owner = animation->getArmature();
    } else if (auto* state = dynamic_cast<dragonBones::AnimationState*>(object)) {
        owner = state->_armature;
    } else if (auto* armature = dynamic_cast<dragonBones::Armature*>(object)) {
        owner = armature->getParent() != nullptr ? armature->getParent()->getArmature() : nullptr;
    }
    return owner != nullptr && BaseObject::isLive(owner) && !owner->isInPool() ? owner : nullptr;
}

// Whether the object is a part of a data set or an atlas (which pools its parts with itself). A
// bounding box is one when a display of a data set draws it; one a script made is its own.
bool isPartOfData(BaseObject* object)
{
    using namespace dragonBones;
    if (dynamic_cast<ArmatureData*>(object) || dynamic_cast<BoneData*>(object) || dynamic_cast<SlotData*>(object)
        || dynamic_cast<SkinData*>(object) || dynamic_cast<AnimationData*>(object) || dynamic_cast<TextureData*>(object)
        || dynamic_cast<DisplayData*>(object) || dynamic_cast<ConstraintData*>(object)) {
        return true;
    }
    if (!dynamic_cast<BoundingBoxData*>(object)) {
        return false;
    }
    bool drawn = false;
    const std::size_t boxDisplay = BoundingBoxDisplayData::getTypeIndex();
    BaseObject::forEachObject([&](BaseObject* candidate) {
        drawn = drawn
                || (candidate->getClassTypeIndex() == boxDisplay
                    && static_cast<BoundingBoxDisplayData*>(candidate)->boundingBox == object);
    });
    return drawn;
}

}  // namespace

const char* korrin::dragonbonesbindings::holderOf(BaseObject* object)
{
    using namespace dragonBones;
    if (dynamic_cast<EventObject*>(object)) {
        return "the runtime returns its events itself";
    }
    if (KRFactory::getDragonBones() != nullptr && KRFactory::getDragonBones()->holds(object)) {
        return "the runtime returns the object at its next step";
    }
    if (liveOwnerOf(object) != nullptr) {
        return "an armature still uses the object";
    }
    auto* dataSet = dynamic_cast<DragonBonesData*>(object);
    if (dataSet != nullptr || dynamic_cast<TextureAtlasData*>(object)) {
        if (BaseFactory::isHeldByAFactory(object)) {
            return "a factory still holds the object";
        }
        return dataSet != nullptr && dataSet->_userCount() > 0 ? "an armature still uses the object" : nullptr;
    }
    return isPartOfData(object) ? "the object is a part of other data" : nullptr;
}

bool korrin::dragonbonesbindings::refusedToPool(BaseObject* object, const char* file, int line, const char* binding)
{
    const char* holder = object != nullptr ? holderOf(object) : nullptr;
    if (holder == nullptr) {
        return false;
    }
    se::binding::reportPrecondition(file, line, binding, holder);
    return true;
}

bool korrin::dragonbonesbindings::mayHandBack(se::CallState& s, BaseObject* object, const char* file, int line,
                                              const char* binding)
{
    if (!s.args().empty()) {
        se::binding::reportArgumentCount(file, line, s.args().size(), 0);
        return false;
    }
    return !refusedToPool(object, file, line, binding);
}

bool js_register_module_dragonbones_auto(se::Object* global)
{
    se::Object* ns = nullptr;
    getOrCreatePlainObject("dragonBones", global, &ns);
    // The fixed order: every parent before its children.
    js_register_korrin_dragonbones_Slot(ns);
    js_register_korrin_dragonbones_AttachUtilBase(ns);
    js_register_korrin_dragonbones_RealTimeAttachUtil(ns);
    js_register_korrin_dragonbones_Matrix(ns);
    js_register_korrin_dragonbones_BaseObject(ns);
    js_register_korrin_dragonbones_BoundingBoxData(ns);
    js_register_korrin_dragonbones_PolygonBoundingBoxData(ns);
    js_register_korrin_dragonbones_Transform(ns);
    js_register_korrin_dragonbones_Animation(ns);
    js_register_korrin_dragonbones_TextureData(ns);
    js_register_korrin_dragonbones_KRTextureData(ns);
    js_register_korrin_dragonbones_BaseFactory(ns);
    js_register_korrin_dragonbones_KRFactory(ns);
    js_register_korrin_dragonbones_WorldClock(ns);
    js_register_korrin_dragonbones_TextureAtlasData(ns);
    js_register_korrin_dragonbones_KRArmatureDisplay(ns);
    js_register_korrin_dragonbones_AnimationState(ns);
    js_register_korrin_dragonbones_BoneData(ns);
    js_register_korrin_dragonbones_EllipseBoundingBoxData(ns);
    js_register_korrin_dragonbones_ArmatureData(ns);
    js_register_korrin_dragonbones_KRTextureAtlasData(ns);
    js_register_korrin_dragonbones_TransformObject(ns);
    js_register_korrin_dragonbones_KRSlot(ns);
    js_register_korrin_dragonbones_Armature(ns);
    js_register_korrin_dragonbones_Bone(ns);
    js_register_korrin_dragonbones_RectangleBoundingBoxData(ns);
    js_register_korrin_dragonbones_CacheModeAttachUtil(ns);
    js_register_korrin_dragonbones_ArmatureCacheMgr(ns);
    js_register_korrin_dragonbones_SkinData(ns);
    js_register_korrin_dragonbones_EventObject(ns);
    js_register_korrin_dragonbones_SlotData(ns);
    js_register_korrin_dragonbones_DragonBonesData(ns);
    js_register_korrin_dragonbones_AnimationData(ns);
    js_register_korrin_dragonbones_KRArmatureCacheDisplay(ns);
    ns->decRef();
    se::ScriptEngine::getInstance()->discardException();
    return true;
}
