#include "korrin/scripting/js-bindings/auto/jsb_korrin_dragonbones_pose_auto.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_dragonbones_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"

namespace db = dragonBones;
using se::NonNull;
using se::binding::Interior;

bool se::Converter<db::Rectangle*>::toValue(const db::Rectangle* v, se::Value* out)
{
    if (v == nullptr) {
        out->setNull();
        return true;
    }
    se::Object* object = se::Object::createPlainObject();
    object->setProperty("x", se::Value(v->x));
    object->setProperty("y", se::Value(v->y));
    object->setProperty("width", se::Value(v->width));
    object->setProperty("height", se::Value(v->height));
    out->setObject(object, true);
    object->decRef();
    return true;
}

namespace {

constexpr const char* kModule = "korrin_dragonbones";

template <class T, class Parent = void, class... Rows>
bool registerPoseClass(se::Object* ns, const char* name, se::Object* parentProto, se::Object** proto,
                       se::ScriptClass** cls, const Rows&... rows)
{
    return se::binding::registerClass<T, Parent>({kModule, name, ns, parentProto, proto, cls}, rows...) != nullptr;
}

#define KR_POSE(Class) ns, #Class, nullptr, &js_korrin_dragonbones_##Class##_proto, &js_korrin_dragonbones_##Class##_class
#define KR_POSE_BELOW(Class, Parent)                                                                         \
    ns, #Class, js_korrin_dragonbones_##Parent##_proto, &js_korrin_dragonbones_##Class##_proto,              \
        &js_korrin_dragonbones_##Class##_class

// A transform or matrix member of `owner` as a live view that goes with its owner.
template <class Owner, class T, T Owner::*Member>
Interior<T> interiorMember(Owner* owner)
{
    return {se::binding::completeObjectOf(owner), &(owner->*Member)};
}

// A list of numbers as a new array.
template <class T>
se::Value numbersOf(const std::vector<T>& numbers)
{
    se::Value result(se::Object::createArrayObject(numbers.size()), true);
    result.toObject()->decRef();
    for (size_t i = 0; i < numbers.size(); ++i) {
        result.toObject()->setArrayElement(static_cast<uint32_t>(i), se::Value(static_cast<double>(numbers[i])));
    }
    return result;
}

// The hit tests' optional point records: only null, so none given is the same as nulls.
db::Point* const noPoint = nullptr;

// Display lists grow to the index they are given; past this an index is refused.
constexpr int32_t kMaxDisplayIndex = 65535;

template <class Box>
uint32_t typeIndexOf()
{
    return static_cast<uint32_t>(Box::getTypeIndex());
}

// A script-made box stays a live object of the runtime (pooled by a script, or at clean-up).
void keepScriptMadeBox(void*) {}

}  // namespace

// ---- Matrices and transforms ----

bool js_register_korrin_dragonbones_Matrix(se::Object* ns)
{
    using M = db::Matrix;
    return registerPoseClass<M>(KR_POSE(Matrix), KR_PROP(a, &M::a, &M::a), KR_PROP(b, &M::b, &M::b),
                                KR_PROP(c, &M::c, &M::c), KR_PROP(d, &M::d, &M::d), KR_PROP(tx, &M::tx, &M::tx),
                                KR_PROP(ty, &M::ty, &M::ty));
}

bool js_register_korrin_dragonbones_Transform(se::Object* ns)
{
    using T = db::Transform;
    return registerPoseClass<T>(KR_POSE(Transform), KR_PROP(x, &T::x, &T::x), KR_PROP(y, &T::y, &T::y),
                                KR_PROP(skew, &T::skew, &T::skew), KR_PROP(rotation, &T::rotation, &T::rotation),
                                KR_PROP(scaleX, &T::scaleX, &T::scaleX), KR_PROP(scaleY, &T::scaleY, &T::scaleY),
                                KR_STATIC_FUNC(normalizeRadian, &T::normalizeRadian));
}

namespace {
using db::TransformObject;

// The transform the origin points into lives in a bone's data or in a slot's display data: the
// view goes with that data. An origin of unknown place goes with the object itself.
Interior<const db::Transform> originOf(TransformObject* object)
{
    const db::Transform* origin = object->getOrigin();
    void* owner = se::binding::completeObjectOf(object);
    auto ownedBy = [&](const auto* data) {
        if (data != nullptr && &data->transform == origin) {
            owner = se::binding::completeObjectOf(data);
            return true;
        }
        return false;
    };
    if (auto* bone = dynamic_cast<db::Bone*>(object)) {
        ownedBy(bone->getBoneData());
    } else if (auto* slot = dynamic_cast<db::Slot*>(object)) {
        const std::vector<db::DisplayData*>* raw = slot->getRawDisplayDatas();
        const int index = slot->getDisplayIndex();
        if (!ownedBy(slot->_displayData) && raw != nullptr && index >= 0
            && static_cast<size_t>(index) < raw->size()) {
            ownedBy((*raw)[static_cast<size_t>(index)]);
        }
    }
    return {owner, origin};
}
}  // namespace

bool js_register_korrin_dragonbones_TransformObject(se::Object* ns)
{
    using T = TransformObject;
    return registerPoseClass<T, db::BaseObject>(
        KR_POSE_BELOW(TransformObject, BaseObject),
        KR_FUNC(getOffset, &interiorMember<T, db::Transform, &T::offset>),
        KR_FUNC(getGlobal, &interiorMember<T, db::Transform, &T::global>),
        KR_FUNC(getOrigin, &originOf),
        KR_FUNC(getGlobalTransformMatrix, &interiorMember<T, db::Matrix, &T::globalTransformMatrix>),
        KR_FUNC(getArmature, &T::getArmature), KR_FUNC(updateGlobalTransform, &T::updateGlobalTransform));
}

// ---- Bones ----

namespace {
// The runtime reads both (a bone already built ignores them).
void initBone(db::Bone* bone, NonNull<const db::BoneData> data, NonNull<db::Armature> armature)
{
    bone->init(data, armature);
}
}  // namespace

bool js_register_korrin_dragonbones_BoneData(se::Object* ns)
{
    using D = db::BoneData;
    return registerPoseClass<D, db::BaseObject>(
        KR_POSE_BELOW(BoneData, BaseObject), KR_PROP(name, &D::name, &D::name),
        KR_PROP(parent, &D::parent, &D::parent), KR_FUNC(setParent, &D::setParent),
        KR_FUNC(getTransfrom, &interiorMember<D, db::Transform, &D::transform>),
        KR_FUNC(setUserData, &D::setUserData), KR_FUNC(getUserData, &D::getUserData),
        KR_FUNC(getParent, &D::getParent));
}

bool js_register_korrin_dragonbones_Bone(se::Object* ns)
{
    using B = db::Bone;
    return registerPoseClass<B, TransformObject>(
        KR_POSE_BELOW(Bone, TransformObject), KR_FUNC(getOffsetMode, &B::getOffsetMode),
        KR_FUNC(getParent, &B::getParent), KR_FUNC(getName, &B::getName), KR_FUNC(contains, &B::contains),
        KR_FUNC(update, &B::update), KR_FUNC(updateByConstraint, &B::updateByConstraint),
        KR_FUNC(getVisible, &B::getVisible), KR_FUNC(init, &initBone), KR_FUNC(invalidUpdate, &B::invalidUpdate),
        KR_FUNC(setOffsetMode, &B::setOffsetMode), KR_FUNC(setVisible, &B::setVisible),
        KR_FUNC(getBoneData, &B::getBoneData));
}

// ---- Slots ----

namespace {
// A display index from script: the runtime grows a slot's display list to it, so one past the
// limit is refused (negative: the shown display).
struct DisplayIndex {
    int32_t value = 0;
};
}  // namespace

template <>
struct se::Converter<DisplayIndex> {
    static bool fromValue(const se::Value& v, DisplayIndex* out)
    {
        return se::Converter<int32_t>::fromValue(v, &out->value) && out->value <= kMaxDisplayIndex;
    }
};

namespace {
// The display description can only be null (no script class).
void replaceDisplayData(db::Slot* slot, db::DisplayData* data, DisplayIndex index)
{
    slot->replaceDisplayData(data, index.value);
}
}  // namespace

bool korrin::dragonbonesbindings::canShowArmature(const db::Slot* slot, const db::Armature* armature)
{
    if (armature == nullptr) {
        return true;
    }
    if (armature->getParent() != nullptr && armature->getParent() != slot) {
        return false;
    }
    for (const db::Armature* holder = slot->getArmature(); holder != nullptr;
         holder = holder->getParent() != nullptr ? holder->getParent()->getArmature() : nullptr) {
        if (holder == armature) {
            return false;
        }
    }
    return true;
}

// setChildArmature(armature): exactly 1; null shows the slot's own display again; an armature the
// slot may not show is refused.
bool js_korrin_dragonbones_Slot_setChildArmature(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    auto* slot = static_cast<db::Slot*>(s.nativeThis());
    db::Armature* armature = nullptr;
    if (!se::Converter<db::Armature*>::fromValue(s.args()[0], &armature)
        || !korrin::dragonbonesbindings::canShowArmature(slot, armature)) {
        se::binding::reportPrecondition(__FILE__, __LINE__, __func__, se::binding::kErrorProcessingArguments);
        return false;
    }
    slot->setChildArmature(armature);
    return true;
}

bool js_register_korrin_dragonbones_Slot(se::Object* ns)
{
    using S = db::Slot;
    return registerPoseClass<S>(
        KR_POSE(Slot), KR_PROP(displayController, &S::displayController, &S::displayController),
        KR_PROP(_zOrder, &S::_zOrder, &S::_zOrder), KR_FUNC(_updateColor, &S::_updateColor),
        KR_FUNC(setRawDisplayDatas, &S::setRawDisplayDatas), KR_FUNC(getVisible, &S::getVisible),
        KR_FUNC(getSlotData, &S::getSlotData), KR_FUNC(getName, &S::getName), KR_FUNC(_setZorder, &S::_setZorder),
        KR_FUNC(invalidUpdate, &S::invalidUpdate), KR_FUNC(getChildArmature, &S::getChildArmature),
        KR_FUNC_DEFAULTS(intersectsSegment, &S::intersectsSegment, noPoint, noPoint, noPoint),
        KR_FUNC(update, &S::update), KR_FUNC(updateTransformAndMatrix, &S::updateTransformAndMatrix),
        KR_FUNC(getParent, &S::getParent), KR_FUNC(getBoundingBoxData, &S::getBoundingBoxData),
        KR_FUNC(setChildArmature, &js_korrin_dragonbones_Slot_setChildArmature),
        KR_FUNC(replaceDisplayData, &replaceDisplayData),
        KR_FUNC(containsPoint, &S::containsPoint), KR_FUNC(setVisible, &S::setVisible));
}

namespace {
// The colour is read wherever the data is used, so it is never taken away; and scripts have no
// other colour to give.
void setSlotDataColor(db::SlotData*, NonNull<db::ColorTransform>) {}
// Colours have no script class: the new one would be out of every script's reach, so none is made.
se::Value createColor() { return se::Value::Undefined; }
}  // namespace

bool js_register_korrin_dragonbones_SlotData(se::Object* ns)
{
    using D = db::SlotData;
    return registerPoseClass<D, db::BaseObject>(
        KR_POSE_BELOW(SlotData, BaseObject), KR_PROP(name, &D::name, &D::name),
        KR_PROP(parent, &D::parent, &D::parent), KR_FUNC(setUserData, &D::setUserData),
        KR_FUNC(setColor, &setSlotDataColor), KR_FUNC(getUserData, &D::getUserData), KR_FUNC(getColor, &D::getColor),
        KR_FUNC(setBlendMode, &D::setBlendMode), KR_FUNC(getBlendMode, &D::getBlendMode),
        KR_FUNC(setParent, &D::setParent), KR_FUNC(getParent, &D::getParent),
        KR_STATIC_FUNC(createColor, &createColor), KR_STATIC_FUNC(getDefaultColor, &D::getDefaultColor));
}

// ---- Bounding boxes ----

namespace {
se::Value verticesOf(db::PolygonBoundingBoxData* box) { return numbersOf(box->vertices); }
}  // namespace

bool js_register_korrin_dragonbones_BoundingBoxData(se::Object* ns)
{
    using B = db::BoundingBoxData;
    return registerPoseClass<B, db::BaseObject>(
        KR_POSE_BELOW(BoundingBoxData, BaseObject), KR_PROP(color, &B::color, &B::color),
        KR_PROP(width, &B::width, &B::width), KR_PROP(height, &B::height, &B::height),
        KR_FUNC_DEFAULTS(intersectsSegment, &B::intersectsSegment, noPoint, noPoint, noPoint),
        KR_FUNC(containsPoint, &B::containsPoint), KR_FUNC(getType, &B::getType), KR_FUNC(setType, &B::setType));
}

bool js_register_korrin_dragonbones_EllipseBoundingBoxData(se::Object* ns)
{
    using B = db::EllipseBoundingBoxData;
    return registerPoseClass<B, db::BoundingBoxData>(
        KR_POSE_BELOW(EllipseBoundingBoxData, BoundingBoxData), KR_CTOR_BODY(korrin::bindings::constructDefault<B>),
        KR_FINALIZE(&keepScriptMadeBox), KR_STATIC_FUNC(getTypeIndex, &typeIndexOf<B>),
        KR_STATIC_FUNC_DEFAULTS(ellipseIntersectsSegment, &B::ellipseIntersectsSegment, noPoint, noPoint, noPoint));
}

bool js_register_korrin_dragonbones_PolygonBoundingBoxData(se::Object* ns)
{
    using B = db::PolygonBoundingBoxData;
    return registerPoseClass<B, db::BoundingBoxData>(
        KR_POSE_BELOW(PolygonBoundingBoxData, BoundingBoxData), KR_CTOR_BODY(korrin::bindings::constructDefault<B>),
        KR_FINALIZE(&keepScriptMadeBox), KR_PROP(x, &B::x, &B::x), KR_PROP(y, &B::y, &B::y),
        KR_FUNC(getVertices, &verticesOf), KR_STATIC_FUNC(getTypeIndex, &typeIndexOf<B>),
        KR_STATIC_FUNC_DEFAULTS(polygonIntersectsSegment, &B::polygonIntersectsSegment, noPoint, noPoint, noPoint));
}

bool js_register_korrin_dragonbones_RectangleBoundingBoxData(se::Object* ns)
{
    using B = db::RectangleBoundingBoxData;
    return registerPoseClass<B, db::BoundingBoxData>(
        KR_POSE_BELOW(RectangleBoundingBoxData, BoundingBoxData),
        KR_CTOR_BODY(korrin::bindings::constructDefault<B>), KR_FINALIZE(&keepScriptMadeBox),
        KR_STATIC_FUNC_DEFAULTS(rectangleIntersectsSegment, &B::rectangleIntersectsSegment, noPoint, noPoint,
                                noPoint),
        KR_STATIC_FUNC(getTypeIndex, &typeIndexOf<B>));
}

// ---- Skins, atlases and texture data ----

bool js_register_korrin_dragonbones_SkinData(se::Object* ns)
{
    using D = db::SkinData;
    return registerPoseClass<D, db::BaseObject>(KR_POSE_BELOW(SkinData, BaseObject), KR_PROP(name, &D::name, &D::name),
                                                KR_FUNC(addDisplay, &D::addDisplay),
                                                KR_FUNC(getDisplay, &D::getDisplay));
}

namespace {
// Adds a texture to an atlas, an armature data to a data set: an item another live owner holds
// under its name is refused, as both owners would give it back to the pool.
template <class Owner, class Item, Item* (Owner::*Find)(const std::string&) const, auto Add>
bool addUnlessHeld(Owner* owner, Item* item)
{
    const Owner* holder = item->parent;
    if (holder != nullptr && holder != owner && db::BaseObject::isLive(holder) && !holder->isInPool()
        && (holder->*Find)(item->name) == item) {
        return false;
    }
    (owner->*Add)(item);
    return true;
}

// add(item): exactly 1 argument; null, or an item held elsewhere, gives "Error processing
// arguments" under the binding's name.
template <class Owner, class Item, bool (*Add)(Owner*, Item*)>
bool addBody(se::CallState& s, const char* name)
{
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    NonNull<Item> item;
    if (!se::Converter<NonNull<Item>>::fromValue(s.args()[0], &item) || !Add(static_cast<Owner*>(s.nativeThis()), item)) {
        se::binding::reportPrecondition(__FILE__, __LINE__, name, se::binding::kErrorProcessingArguments);
        return false;
    }
    return true;
}
}  // namespace

// addTexture(texture): exactly 1; null, or a texture data another atlas holds, is refused.
bool js_korrin_dragonbones_TextureAtlasData_addTexture(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    using A = db::TextureAtlasData;
    return addBody<A, db::TextureData, &addUnlessHeld<A, db::TextureData, &A::getTexture, &A::addTexture>>(s, __func__);
}

bool js_register_korrin_dragonbones_TextureAtlasData(se::Object* ns)
{
    using A = db::TextureAtlasData;
    return registerPoseClass<A, db::BaseObject>(
        KR_POSE_BELOW(TextureAtlasData, BaseObject), KR_PROP(name, &A::name, &A::name),
        KR_FUNC(createTexture, &A::createTexture), KR_FUNC(getTexture, &A::getTexture),
        KR_FUNC(addTexture, &js_korrin_dragonbones_TextureAtlasData_addTexture));
}

namespace {
// The script sees a copy of the new rectangle; the native one is not kept.
se::Value createRectangle()
{
    std::unique_ptr<db::Rectangle> rectangle(db::TextureData::createRectangle());
    se::Value value;
    se::Converter<db::Rectangle*>::toValue(rectangle.get(), &value);
    return value;
}
}  // namespace

bool js_register_korrin_dragonbones_TextureData(se::Object* ns)
{
    using T = db::TextureData;
    return registerPoseClass<T, db::BaseObject>(
        KR_POSE_BELOW(TextureData, BaseObject), KR_FUNC(getParent, &T::getParent), KR_FUNC(setFrame, &T::setFrame),
        KR_FUNC(getRegion, &T::getRegion), KR_FUNC(getFrame, &T::getFrame), KR_FUNC(setParent, &T::setParent),
        KR_STATIC_FUNC(createRectangle, &createRectangle));
}

// ---- Data sets ----

namespace {
se::Value frameIndicesOf(db::DragonBonesData* data) { return numbersOf(data->frameIndices); }
}  // namespace

// addArmature(armature): exactly 1; null, or an armature data another data set holds, is refused.
bool js_korrin_dragonbones_DragonBonesData_addArmature(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    using D = db::DragonBonesData;
    return addBody<D, db::ArmatureData, &addUnlessHeld<D, db::ArmatureData, &D::getArmature, &D::addArmature>>(s, __func__);
}

bool js_register_korrin_dragonbones_DragonBonesData(se::Object* ns)
{
    using D = db::DragonBonesData;
    return registerPoseClass<D, db::BaseObject>(
        KR_POSE_BELOW(DragonBonesData, BaseObject), KR_PROP(name, &D::name, &D::name),
        KR_FUNC(setUserData, &D::setUserData), KR_FUNC(getUserData, &D::getUserData),
        KR_FUNC(getFrameIndices, &frameIndicesOf), KR_FUNC(getArmature, &D::getArmature),
        KR_FUNC(getArmatureNames, &D::getArmatureNames),
        KR_FUNC(addArmature, &js_korrin_dragonbones_DragonBonesData_addArmature));
}

// ---- Event objects ----

namespace {
// Fills an event from an action of the data; every pointer is read, so none may be null (and an
// action data, which has no script class, can only be null).
void actionDataToInstance(NonNull<const db::ActionData> data, NonNull<db::EventObject> instance,
                          NonNull<db::Armature> armature)
{
    db::EventObject::actionDataToInstance(data, instance, armature);
}
}  // namespace

bool js_register_korrin_dragonbones_EventObject(se::Object* ns)
{
    using E = db::EventObject;
    return registerPoseClass<E, db::BaseObject>(
        KR_POSE_BELOW(EventObject, BaseObject), KR_PROP(type, &E::type, &E::type), KR_PROP(name, &E::name, &E::name),
        KR_PROP(armature, &E::armature, &E::armature), KR_PROP(bone, &E::bone, &E::bone),
        KR_PROP(slot, &E::slot, &E::slot), KR_PROP(animationState, &E::animationState, &E::animationState),
        KR_FUNC(getBone, &E::getBone), KR_FUNC(getData, &E::getData),
        KR_FUNC(getAnimationState, &E::getAnimationState), KR_FUNC(getArmature, &E::getArmature),
        KR_FUNC(getSlot, &E::getSlot), KR_STATIC_FUNC(actionDataToInstance, &actionDataToInstance));
}
