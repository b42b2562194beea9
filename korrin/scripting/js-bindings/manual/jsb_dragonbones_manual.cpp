#include "korrin/scripting/js-bindings/manual/jsb_dragonbones_manual.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones/ArmatureCache.h"
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_dragonbones_auto.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_wrapper_lifetime.h"

using dragonBones::Armature;
using dragonBones::BaseObject;
using dragonBones::KRArmatureDisplay;
using dragonBones::Slot;
using korrin::middleware::Texture2D;

namespace {

constexpr const char* kModule = "korrin_dragonbones";

// ---- Maps and lists as script values ----

// A new object: one property per entry with a name, its value the entry's script object.
template <class T>
se::Value objectOfMap(const std::map<std::string, T*>& map)
{
    se::Value result(se::Object::createPlainObject(), true);
    result.toObject()->decRef();
    for (const auto& entry : map) {
        if (entry.first.empty()) {
            continue;
        }
        se::Value value;
        se::Converter<T*>::toValue(entry.second, &value);
        result.toObject()->setProperty(entry.first.c_str(), value);
    }
    return result;
}

// A new array of the items' script objects, in list order.
template <class T>
void arrayOfList(const std::vector<T*>& list, se::Value* out)
{
    out->setObject(se::Object::createArrayObject(list.size()), true);
    out->toObject()->decRef();
    for (size_t i = 0; i < list.size(); ++i) {
        se::Value item;
        se::Converter<T*>::toValue(list[i], &item);
        out->toObject()->setArrayElement(static_cast<uint32_t>(i), item);
    }
}

se::Value animationsOfAnimation(dragonBones::Animation* animation) { return objectOfMap(animation->getAnimations()); }
se::Value animationsOfData(dragonBones::ArmatureData* data) { return objectOfMap(data->animations); }
se::Value bonesOfData(dragonBones::ArmatureData* data) { return objectOfMap(data->bones); }
se::Value skinsOfData(dragonBones::ArmatureData* data) { return objectOfMap(data->skins); }
se::Value slotsOfData(dragonBones::ArmatureData* data) { return objectOfMap(data->slots); }
const std::vector<std::string>& armatureNamesOf(dragonBones::DragonBonesData* data) { return data->armatureNames; }

// getSlots(), getBones(): any arguments, none read.
bool js_korrin_dragonbones_Armature_getSlots(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    arrayOfList(static_cast<Armature*>(s.nativeThis())->getSlots(), &s.returnValue());
    return true;
}

bool js_korrin_dragonbones_Armature_getBones(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    arrayOfList(static_cast<Armature*>(s.nativeThis())->getBones(), &s.returnValue());
    return true;
}

// ---- Displays ----

// The engine display an armature uses as its proxy, or null.
KRArmatureDisplay* displayOf(const Armature* armature)
{
    return armature != nullptr ? dynamic_cast<KRArmatureDisplay*>(armature->getProxy()) : nullptr;
}

KRArmatureDisplay* armatureDisplay(Armature* armature) { return displayOf(armature); }

// Displays are compared by address: any script object's native address (null for null or undefined).
void* addressOf(se::Object* object) { return object != nullptr ? object->getPrivateData() : nullptr; }
dragonBones::Bone* boneByDisplay(Armature* armature, se::Object* display)
{
    return armature->getBoneByDisplay(addressOf(display));
}
Slot* slotByDisplay(Armature* armature, se::Object* display) { return armature->getSlotByDisplay(addressOf(display)); }
void setReplacedTexture(Armature* armature, Texture2D* texture) { armature->setReplacedTexture(texture); }
Texture2D* replacedTextureOf(Armature* armature) { return static_cast<Texture2D*>(armature->getReplacedTexture()); }

// getDisplay() of a slot, any arguments: the display of the child armature it shows, else null.
bool js_korrin_dragonbones_Slot_getDisplay(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    se::Converter<KRArmatureDisplay*>::toValue(displayOf(static_cast<Slot*>(s.nativeThis())->getChildArmature()),
                                              &s.returnValue());
    return true;
}

// setDisplay(display, type): an armature shown in the slot must be an "Armature" (the runtime reads
// it as one) that the slot may show; other displays are kept by address only.
bool js_korrin_dragonbones_Slot_setDisplay(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 2);
        return false;
    }
    int32_t type = 0;
    const bool typeOk = se::Converter<int32_t>::fromValue(args[1], &type)
                        && type >= static_cast<int32_t>(dragonBones::DisplayType::None)
                        && type <= static_cast<int32_t>(dragonBones::DisplayType::Path);
    void* display = nullptr;
    bool displayOk;
    if (typeOk && type == static_cast<int32_t>(dragonBones::DisplayType::Armature)) {
        Armature* armature = nullptr;
        displayOk = se::Converter<Armature*>::fromValue(args[0], &armature)
                    && korrin::dragonbonesbindings::canShowArmature(static_cast<Slot*>(s.nativeThis()), armature);
        display = armature;
    } else {
        se::Object* object = nullptr;
        displayOk = se::Converter<se::Object*>::fromValue(args[0], &object);
        display = addressOf(object);
    }
    KR_CHECK(displayOk, "Convert se::Value to dragonBones::DBKRSprite failed!");
    KR_CHECK(typeOk, "Convert se::Value to dragonBones::DisplayType failed!");
    static_cast<Slot*>(s.nativeThis())->setDisplay(display, static_cast<dragonBones::DisplayType>(type));
    return true;
}

// A live view into the slot, detached with it.
se::binding::Interior<dragonBones::Matrix> globalMatrixOf(Slot* slot)
{
    return {se::binding::completeObjectOf(slot), &slot->globalTransformMatrix};
}
int32_t displayIndexOf(Slot* slot) { return slot->getDisplayIndex(); }
void setDisplayIndexOf(Slot* slot, int32_t index) { slot->setDisplayIndex(index); }

dragonBones::TextureAtlasData* parseAtlas(dragonBones::BaseFactory* factory, const std::string& atlasText,
                                          Texture2D* texture, const std::string& name, float scale)
{
    return factory->parseTextureAtlasData(atlasText.c_str(), texture, name, scale);
}

// ---- Lifetimes ----

// The runtime pooled (kind 0) or is destroying (kind 1) the object: alike for the scripts. The
// transforms and matrices inside it that scripts hold go with it.
void recycleWrapperOf(BaseObject* object, int)
{
    korrin::bindings::detachWrapperOf(object);
}

std::string typeNameOf(const BaseObject* object)
{
    const char* mangled = typeid(*object).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable != nullptr ? readable : mangled;
    std::free(readable);
    return name;
}

// After every engine clean-up: no runtime object or factory survives into the next script world.
void returnEveryRuntimeObject()
{
    if (!dragonBones::KRFactory::isInit()) {
        return;
    }
    // The shared caches hold armatures and displays that are about to go back to the pool.
    if (dragonBones::ArmatureCacheMgr::hasInstance()) {
        dragonBones::ArmatureCacheMgr::getInstance()->removeArmatureCache("");
    }
    BaseObject::enablePoolLimit(false);
    dragonBones::KRFactory::getFactory()->stopSchedule();
    const std::vector<BaseObject*> live = BaseObject::getAllObjects();
    se::logDebug("D/jswrapper (539): Starting to cleanup dragonbones object, count: %d\n",
                 static_cast<int>(live.size()));
    for (BaseObject* object : live) {
        // An earlier return may have pooled or freed this one with its owner.
        if (BaseObject::isLive(object) && !object->isInPool()) {
            object->returnToPool();
        }
    }
    // The runtime object goes before the pools are emptied: it hands back the objects it still
    // holds for its next step (a disposed armature), which must not be freed ones by then.
    dragonBones::KRFactory::destroyFactory();
    BaseObject::clearPool(0);
    BaseObject::enablePoolLimit(true);
    const std::vector<BaseObject*> left = BaseObject::getAllObjects();
    se::logDebug("D/jswrapper (555): After cleanup, dragonbones object remained count: %d\n",
                 static_cast<int>(left.size()));
    for (BaseObject* object : left) {
        se::logDebug("D/jswrapper (560): Leak dragonbones object: %s, %p\n", typeNameOf(object).c_str(),
                     static_cast<void*>(object));
    }
    BaseObject::forgetAllObjects();
}

}  // namespace

bool js_register_module_dragonbones_manual(se::Object*)
{
    using se::binding::extendClass;
    extendClass<Slot>(js_korrin_dragonbones_Slot_class, js_korrin_dragonbones_Slot_proto, kModule, "Slot",
                      KR_PROP(globalTransformMatrix, &globalMatrixOf));
    extendClass<dragonBones::Animation>(js_korrin_dragonbones_Animation_class, js_korrin_dragonbones_Animation_proto,
                                        kModule, "Animation", KR_PROP(animations, &animationsOfAnimation));
    extendClass<Armature>(js_korrin_dragonbones_Armature_class, js_korrin_dragonbones_Armature_proto, kModule,
                          "Armature",
                          KR_FUNC(getDisplay, &armatureDisplay),
                          KR_FUNC(getSlots, &js_korrin_dragonbones_Armature_getSlots),
                          KR_FUNC(getBones, &js_korrin_dragonbones_Armature_getBones),
                          KR_FUNC(getBoneByDisplay, &boneByDisplay),
                          KR_FUNC(getSlotByDisplay, &slotByDisplay),
                          KR_FUNC(setReplacedTexture, &setReplacedTexture),
                          KR_FUNC(getReplacedTexture, &replacedTextureOf));
    extendClass<dragonBones::ArmatureData>(js_korrin_dragonbones_ArmatureData_class,
                                           js_korrin_dragonbones_ArmatureData_proto, kModule, "ArmatureData",
                                           KR_PROP(animations, &animationsOfData), KR_PROP(bones, &bonesOfData),
                                           KR_PROP(skins, &skinsOfData), KR_PROP(slots, &slotsOfData));
    extendClass<dragonBones::DragonBonesData>(js_korrin_dragonbones_DragonBonesData_class,
                                              js_korrin_dragonbones_DragonBonesData_proto, kModule, "DragonBonesData",
                                              KR_PROP(armatureNames, &armatureNamesOf));
    extendClass<Slot>(js_korrin_dragonbones_Slot_class, js_korrin_dragonbones_Slot_proto, kModule, "Slot",
                      KR_PROP(displayIndex, &displayIndexOf, &setDisplayIndexOf),
                      KR_FUNC(getDisplay, &js_korrin_dragonbones_Slot_getDisplay),
                      KR_FUNC(setDisplay, &js_korrin_dragonbones_Slot_setDisplay));
    extendClass<dragonBones::BaseFactory>(js_korrin_dragonbones_BaseFactory_class,
                                          js_korrin_dragonbones_BaseFactory_proto, kModule, "BaseFactory",
                                          KR_FUNC_DEFAULTS(parseTextureAtlasData, &parseAtlas, std::string(), 1.0f));
    BaseObject::setObjectRecycleOrDestroyCallback(&recycleWrapperOf);
    se::ScriptEngine::getInstance()->addAfterCleanupHook(&returnEveryRuntimeObject);
    se::ScriptEngine::getInstance()->discardException();
    return true;
}
