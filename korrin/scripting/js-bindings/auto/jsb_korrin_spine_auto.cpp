#include "korrin/scripting/js-bindings/auto/jsb_korrin_spine_auto.h"

#include <functional>
#include <memory>
#include <string>

#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/editor-support/spine/AttachUtil.h"
#include "korrin/editor-support/spine/SkeletonRenderer.h"
#include "korrin/editor-support/spine/SpineResources.h"
#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_script_function.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"

#define KR_DETAIL_SPINE_CLASS_VARIABLES(Class)                                                               \
    se::ScriptClass* js_korrin_spine_##Class##_class = nullptr;                                              \
    se::Object* js_korrin_spine_##Class##_proto = nullptr;
KR_SPINE_CLASSES(KR_DETAIL_SPINE_CLASS_VARIABLES)
#undef KR_DETAIL_SPINE_CLASS_VARIABLES

using korrin::bindings::ScriptFunction;
using se::NonNull;

namespace {
struct NoHandOver;
}
template <>
struct se::Converter<NoHandOver> {
    // Any value, by its truth; a true one is refused without a report of its own.
    static bool fromValue(const se::Value& v, NoHandOver*)
    {
        bool handOver = false;
        se::Converter<bool>::fromValue(v, &handOver);
        return !handOver;
    }
};

namespace {

constexpr const char* kModule = "korrin_spine";

// ---- Listeners ----

// A script function as a native listener of arguments A...: called with the object it was
// installed on as receiver (not kept alive by the listener) and the arguments as script values.
// A call that would come from inside the collector (a native object freed by a finalizer) waits
// for the end of the frame. Anything but a function gives the empty listener.
template <class... A>
std::function<void(A...)> listenerOf(se::Object* receiver, const se::Value& argument)
{
    std::shared_ptr<ScriptFunction> function = ScriptFunction::from(receiver, argument);
    if (function == nullptr) {
        return {};
    }
    return [function](A... values) {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        if (!engine->isValid() || engine->isInCleanup()) {
            return;
        }
        v8::HandleScope scope(engine->getIsolate());
        se::ValueArray args(sizeof...(A));
        size_t index = 0;
        (se::Converter<std::decay_t<A>>::toValue(values, &args[index++]), ...);
        if (engine->isGarbageCollecting()) {
            spine::CleanupTask::schedule([function, args] { function->call(args); });
        } else {
            function->call(args);
        }
    };
}

// The shape of every listener setter: exactly one argument (a function sets the listener,
// anything else clears it).
template <class Native, class... A>
bool setListener(se::CallState& s, void (Native::*setter)(std::function<void(A...)>))
{
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    (static_cast<Native*>(s.nativeThis())->*setter)(listenerOf<A...>(s.thisObject(), s.args()[0]));
    return true;
}

// ---- "Skeleton": the real-time skeleton renderer ----

using spine::SkeletonRenderer;

// Every skeleton and skeleton data a script holds already has an owner (a renderer, the data
// manager): a renderer told to own one as well would free it a second time. A flag that hands
// the object over is refused, as a null object is (the renderer would pose or read through it).
struct NoHandOver {
    operator bool() const { return false; }
};

// The constructor's signatures, in the order they are tried within one count.
SkeletonRenderer* newRenderer() { return new SkeletonRenderer(); }
SkeletonRenderer* rendererWithSkeleton(spine::Skeleton* skeleton, bool ownsSkeleton, bool ownsSkeletonData,
                                       bool ownsAtlas)
{
    if (skeleton == nullptr || ownsSkeleton || ownsSkeletonData || ownsAtlas) {
        return nullptr;
    }
    auto* renderer = new SkeletonRenderer();
    renderer->initWithSkeleton(skeleton, ownsSkeleton, ownsSkeletonData, ownsAtlas);
    return renderer;
}
SkeletonRenderer* rendererWithSkeleton1(spine::Skeleton* skeleton) { return rendererWithSkeleton(skeleton, false, false, false); }
SkeletonRenderer* rendererWithSkeleton2(spine::Skeleton* skeleton, bool owns) { return rendererWithSkeleton(skeleton, owns, false, false); }
SkeletonRenderer* rendererWithSkeleton3(spine::Skeleton* skeleton, bool owns, bool ownsData)
{
    return rendererWithSkeleton(skeleton, owns, ownsData, false);
}
SkeletonRenderer* rendererWithData(spine::SkeletonData* data, bool ownsData)
{
    if (data == nullptr || ownsData) {
        return nullptr;
    }
    auto* renderer = new SkeletonRenderer();
    renderer->initWithData(data, ownsData);
    return renderer;
}
SkeletonRenderer* rendererWithData1(spine::SkeletonData* data) { return rendererWithData(data, false); }
SkeletonRenderer* rendererWithAtlas(const std::string& skeletonFile, spine::Atlas* atlas, float scale)
{
    if (atlas == nullptr) {
        return nullptr;
    }
    auto* renderer = new SkeletonRenderer();
    renderer->initWithJsonFile(skeletonFile, atlas, scale);
    return renderer;
}
SkeletonRenderer* rendererWithAtlas2(const std::string& skeletonFile, spine::Atlas* atlas)
{
    return rendererWithAtlas(skeletonFile, atlas, 1);
}
SkeletonRenderer* rendererWithFiles(const std::string& skeletonFile, const std::string& atlasFile, float scale)
{
    auto* renderer = new SkeletonRenderer();
    renderer->initWithJsonFile(skeletonFile, atlasFile, scale);
    return renderer;
}
SkeletonRenderer* rendererWithFiles2(const std::string& skeletonFile, const std::string& atlasFile)
{
    return rendererWithFiles(skeletonFile, atlasFile, 1);
}

// The file initialisers: by atlas file first (a text always converts), then by atlas object.
enum class SkeletonFormat { Json, Binary };
template <SkeletonFormat Format, class Atlas>
void initFromFile(SkeletonRenderer* renderer, const std::string& skeletonFile, Atlas atlas, float scale)
{
    if constexpr (Format == SkeletonFormat::Json) {
        renderer->initWithJsonFile(skeletonFile, atlas, scale);
    } else {
        renderer->initWithBinaryFile(skeletonFile, atlas, scale);
    }
}
template <SkeletonFormat Format>
void initWithAtlasFile(SkeletonRenderer* renderer, const std::string& skeletonFile, const std::string& atlasFile)
{
    initFromFile<Format>(renderer, skeletonFile, atlasFile, 1.0f);
}
template <SkeletonFormat Format>
void initWithAtlasFileScaled(SkeletonRenderer* renderer, const std::string& skeletonFile,
                             const std::string& atlasFile, float scale)
{
    initFromFile<Format>(renderer, skeletonFile, atlasFile, scale);
}
template <SkeletonFormat Format>
void initWithAtlas(SkeletonRenderer* renderer, const std::string& skeletonFile, NonNull<spine::Atlas> atlas)
{
    initFromFile<Format, spine::Atlas*>(renderer, skeletonFile, atlas, 1.0f);
}
template <SkeletonFormat Format>
void initWithAtlasScaled(SkeletonRenderer* renderer, const std::string& skeletonFile, NonNull<spine::Atlas> atlas,
                         float scale)
{
    initFromFile<Format, spine::Atlas*>(renderer, skeletonFile, atlas, scale);
}

void initWithSkeleton(SkeletonRenderer* renderer, NonNull<spine::Skeleton> skeleton, NoHandOver ownsSkeleton,
                      NoHandOver ownsSkeletonData, NoHandOver ownsAtlas)
{
    renderer->initWithSkeleton(skeleton, ownsSkeleton, ownsSkeletonData, ownsAtlas);
}

// The real-time node moves its attached nodes with a real-time utility; null clears it.
void setRealTimeAttachUtil(SkeletonRenderer* renderer, spine::RealTimeAttachUtil* attachUtil)
{
    renderer->setAttachUtil(attachUtil);
}

void setColor(SkeletonRenderer* renderer, korrin::Color4B color)
{
    renderer->setColor(spine::Color4B{color.r, color.g, color.b, color.a});
}

bool js_register_korrin_spine_SkeletonRenderer(se::Object* ns)
{
    using R = SkeletonRenderer;
    constexpr auto Json = SkeletonFormat::Json;
    constexpr auto Binary = SkeletonFormat::Binary;
    return se::binding::registerClass<R>(
               {kModule, "Skeleton", ns, nullptr, &js_korrin_spine_SkeletonRenderer_proto,
                &js_korrin_spine_SkeletonRenderer_class, "SkeletonRenderer"},
               KR_CTOR_OVERLOADS(&newRenderer, &rendererWithSkeleton1, &rendererWithData1, &rendererWithSkeleton2,
                                 &rendererWithData, &rendererWithAtlas2, &rendererWithFiles2, &rendererWithSkeleton3,
                                 &rendererWithAtlas, &rendererWithFiles, &rendererWithSkeleton),
               KR_FUNC(beginSchedule, &R::beginSchedule),
               KR_FUNC(stopSchedule, &R::stopSchedule),
               KR_FUNC(onEnable, &R::onEnable),
               KR_FUNC(onDisable, &R::onDisable),
               KR_FUNC(initialize, &R::initialize),
               KR_FUNC(setToSetupPose, &R::setToSetupPose),
               KR_FUNC(setBonesToSetupPose, &R::setBonesToSetupPose),
               KR_FUNC(setSlotsToSetupPose, &R::setSlotsToSetupPose),
               KR_FUNC(updateWorldTransform, &R::updateWorldTransform),
               KR_FUNC(update, &R::update),
               KR_FUNC(render, &R::render),
               KR_FUNC(getBoundingBox, &R::getBoundingBox),
               KR_FUNC(getDebugData, &R::getDebugData),
               KR_FUNC(getSkeleton, &R::getSkeleton),
               KR_FUNC(findBone, &R::findBone),
               KR_FUNC(findSlot, &R::findSlot),
               KR_FUNC(getAttachment, &R::getAttachment),
               KR_FUNC(getTimeScale, &R::getTimeScale),
               KR_FUNC(setTimeScale, &R::setTimeScale),
               KR_FUNC(paused, &R::paused),
               KR_FUNC(isOpacityModifyRGB, &R::isOpacityModifyRGB),
               KR_FUNC(setOpacityModifyRGB, &R::setOpacityModifyRGB),
               KR_FUNC(setUseTint, &R::setUseTint),
               KR_FUNC(setBatchEnabled, &R::setBatchEnabled),
               KR_FUNC(setDebugBonesEnabled, &R::setDebugBonesEnabled),
               KR_FUNC(setDebugSlotsEnabled, &R::setDebugSlotsEnabled),
               KR_FUNC(setDebugMeshEnabled, &R::setDebugMeshEnabled),
               KR_FUNC(setSlotsRange, &R::setSlotsRange),
               KR_FUNC(setColor, &setColor),
               KR_FUNC(bindNodeProxy, &R::bindNodeProxy),
               KR_FUNC(setEffect, &R::setEffect),
               KR_FUNC(setVertexEffectDelegate, &R::setVertexEffectDelegate),
               KR_FUNC(setAttachUtil, &setRealTimeAttachUtil),
               KR_FUNC(initWithUUID, &R::initWithUUID),
               KR_FUNC_DEFAULTS(initWithSkeleton, &initWithSkeleton, NoHandOver{}, NoHandOver{}, NoHandOver{}),
               KR_FUNC_OVERLOADS(initWithJsonFile, &initWithAtlasFile<Json>, &initWithAtlas<Json>,
                                 &initWithAtlasFileScaled<Json>, &initWithAtlasScaled<Json>),
               KR_FUNC_OVERLOADS(initWithBinaryFile, &initWithAtlasFile<Binary>, &initWithAtlas<Binary>,
                                 &initWithAtlasFileScaled<Binary>, &initWithAtlasScaled<Binary>),
               KR_FUNC_OVERLOADS(setSkin, &R::setSkin),
               KR_FUNC_OVERLOADS(setAttachment, &R::setAttachment))
           != nullptr;
}

// ---- Vertex effects and their delegate ----

bool js_register_korrin_spine_JitterVertexEffect(se::Object* ns)
{
    using E = spine::JitterVertexEffect;
    return se::binding::registerClass<E, spine::VertexEffect>(
               {kModule, "JitterVertexEffect", ns, js_korrin_spine_VertexEffect_proto,
                &js_korrin_spine_JitterVertexEffect_proto, &js_korrin_spine_JitterVertexEffect_class},
               KR_FUNC(getJitterX, &E::getJitterX),
               KR_FUNC(getJitterY, &E::getJitterY),
               KR_FUNC(setJitterX, &E::setJitterX),
               KR_FUNC(setJitterY, &E::setJitterY))
           != nullptr;
}

bool js_register_korrin_spine_SwirlVertexEffect(se::Object* ns)
{
    using E = spine::SwirlVertexEffect;
    return se::binding::registerClass<E, spine::VertexEffect>(
               {kModule, "SwirlVertexEffect", ns, js_korrin_spine_VertexEffect_proto,
                &js_korrin_spine_SwirlVertexEffect_proto, &js_korrin_spine_SwirlVertexEffect_class},
               KR_FUNC(getCenterX, &E::getCenterX),
               KR_FUNC(getCenterY, &E::getCenterY),
               KR_FUNC(getRadius, &E::getRadius),
               KR_FUNC(getWorldX, &E::getWorldX),
               KR_FUNC(getWorldY, &E::getWorldY),
               KR_FUNC(getAngle, &E::getAngle),
               KR_FUNC(setCenterX, &E::setCenterX),
               KR_FUNC(setCenterY, &E::setCenterY),
               KR_FUNC(setRadius, &E::setRadius),
               KR_FUNC(setWorldX, &E::setWorldX),
               KR_FUNC(setWorldY, &E::setWorldY),
               KR_FUNC(setAngle, &E::setAngle))
           != nullptr;
}

bool js_register_korrin_spine_VertexEffectDelegate(se::Object* ns)
{
    using D = spine::VertexEffectDelegate;
    return se::binding::registerClass<D>(
               {kModule, "VertexEffectDelegate", ns, nullptr, &js_korrin_spine_VertexEffectDelegate_proto,
                &js_korrin_spine_VertexEffectDelegate_class},
               KR_CTOR_BODY(korrin::bindings::constructDefault<D>),
               KR_FUNC(getEffectType, &D::getEffectType),
               KR_FUNC(initSwirlWithPowOut, &D::initSwirlWithPowOut),
               KR_FUNC(initSwirlWithPow, &D::initSwirlWithPow),
               KR_FUNC(initJitter, &D::initJitter),
               KR_FUNC(getSwirlVertexEffect, &D::getSwirlVertexEffect),
               KR_FUNC(getVertexEffect, &D::getVertexEffect),
               KR_FUNC(getJitterVertexEffect, &D::getJitterVertexEffect),
               KR_FUNC(clear, &D::clear))
           != nullptr;
}

// ---- Attach utilities ----

bool js_register_korrin_spine_AttachUtilBase(se::Object* ns)
{
    using U = spine::AttachUtilBase;
    return se::binding::registerClass<U>({kModule, "AttachUtilBase", ns, nullptr, &js_korrin_spine_AttachUtilBase_proto,
                                          &js_korrin_spine_AttachUtilBase_class},
                                         KR_FUNC(associateAttachedNode, &U::associateAttachedNode))
           != nullptr;
}

// The concrete utilities: made by `new` with any arguments, none of which they read.
template <class U>
bool registerAttachUtil(se::Object* ns, const char* name, se::Object** proto, se::ScriptClass** cls)
{
    return se::binding::registerClass<U, spine::AttachUtilBase>(
               {kModule, name, ns, js_korrin_spine_AttachUtilBase_proto, proto, cls},
               KR_CTOR_BODY(korrin::bindings::constructDefault<U>))
           != nullptr;
}

bool js_register_korrin_spine_RealTimeAttachUtil(se::Object* ns)
{
    return registerAttachUtil<spine::RealTimeAttachUtil>(ns, "RealTimeAttachUtil", &js_korrin_spine_RealTimeAttachUtil_proto,
                                                         &js_korrin_spine_RealTimeAttachUtil_class);
}

bool js_register_korrin_spine_CacheModeAttachUtil(se::Object* ns)
{
    return registerAttachUtil<spine::CacheModeAttachUtil>(ns, "CacheModeAttachUtil",
                                                          &js_korrin_spine_CacheModeAttachUtil_proto,
                                                          &js_korrin_spine_CacheModeAttachUtil_class);
}

// ---- Managers ----

bool js_korrin_spine_SkeletonDataMgr_setDestroyCallback(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return setListener(s, &spine::SkeletonDataMgr::setDestroyCallback);
}

bool js_register_korrin_spine_SkeletonDataMgr(se::Object* ns)
{
    using M = spine::SkeletonDataMgr;
    return se::binding::registerClass<M>(
               {kModule, "SkeletonDataMgr", ns, nullptr, &js_korrin_spine_SkeletonDataMgr_proto,
                &js_korrin_spine_SkeletonDataMgr_class},
               KR_CTOR_BODY(korrin::bindings::constructDefault<M>),
               KR_FUNC(setDestroyCallback, &js_korrin_spine_SkeletonDataMgr_setDestroyCallback),
               KR_STATIC_FUNC(getInstance, &M::getInstance))
           != nullptr;
}

// ---- Runtime classes whose members are not bound yet ----
// Their objects already reach the scripts as what they are: one script object per native object,
// of the class of its dynamic type.

template <class T, class Parent = void>
bool registerRuntimeClass(se::Object* ns, const char* name, se::Object* parentProto, se::Object** proto,
                          se::ScriptClass** cls)
{
    return se::binding::registerClass<T, Parent>({kModule, name, ns, parentProto, proto, cls}) != nullptr;
}

#define KR_SPINE_RUNTIME_CLASS(Class)                                                                         \
    bool js_register_korrin_spine_##Class(se::Object* ns)                                                    \
    {                                                                                                        \
        return registerRuntimeClass<spine::Class>(ns, #Class, nullptr, &js_korrin_spine_##Class##_proto,     \
                                                  &js_korrin_spine_##Class##_class);                          \
    }
#define KR_SPINE_RUNTIME_CLASS_BELOW(Class, Parent)                                                           \
    bool js_register_korrin_spine_##Class(se::Object* ns)                                                    \
    {                                                                                                        \
        return registerRuntimeClass<spine::Class, spine::Parent>(ns, #Class, js_korrin_spine_##Parent##_proto, \
                                                                 &js_korrin_spine_##Class##_proto,            \
                                                                 &js_korrin_spine_##Class##_class);           \
    }

KR_SPINE_RUNTIME_CLASS(Slot)
KR_SPINE_RUNTIME_CLASS(ConstraintData)
KR_SPINE_RUNTIME_CLASS(Polygon)
KR_SPINE_RUNTIME_CLASS(Attachment)
KR_SPINE_RUNTIME_CLASS_BELOW(VertexAttachment, Attachment)
KR_SPINE_RUNTIME_CLASS(VertexEffect)
KR_SPINE_RUNTIME_CLASS_BELOW(MeshAttachment, VertexAttachment)
KR_SPINE_RUNTIME_CLASS_BELOW(IkConstraintData, ConstraintData)
KR_SPINE_RUNTIME_CLASS_BELOW(PointAttachment, Attachment)
KR_SPINE_RUNTIME_CLASS(BoneData)
KR_SPINE_RUNTIME_CLASS(SkeletonData)
KR_SPINE_RUNTIME_CLASS_BELOW(PathAttachment, VertexAttachment)
KR_SPINE_RUNTIME_CLASS(TransformConstraint)
KR_SPINE_RUNTIME_CLASS_BELOW(BoundingBoxAttachment, VertexAttachment)
KR_SPINE_RUNTIME_CLASS_BELOW(ClippingAttachment, VertexAttachment)
KR_SPINE_RUNTIME_CLASS(SkeletonBounds)
KR_SPINE_RUNTIME_CLASS_BELOW(TransformConstraintData, ConstraintData)
KR_SPINE_RUNTIME_CLASS(PathConstraint)
KR_SPINE_RUNTIME_CLASS(Bone)
KR_SPINE_RUNTIME_CLASS(Skeleton)
KR_SPINE_RUNTIME_CLASS(Color)
KR_SPINE_RUNTIME_CLASS_BELOW(RegionAttachment, Attachment)
KR_SPINE_RUNTIME_CLASS(IkConstraint)
KR_SPINE_RUNTIME_CLASS(SlotData)
KR_SPINE_RUNTIME_CLASS(Skin)
KR_SPINE_RUNTIME_CLASS(EventData)
KR_SPINE_RUNTIME_CLASS_BELOW(PathConstraintData, ConstraintData)
KR_SPINE_RUNTIME_CLASS(Timeline)
KR_SPINE_RUNTIME_CLASS_BELOW(CurveTimeline, Timeline)
KR_SPINE_RUNTIME_CLASS_BELOW(IkConstraintTimeline, CurveTimeline)
KR_SPINE_RUNTIME_CLASS(Animation)
KR_SPINE_RUNTIME_CLASS_BELOW(TranslateTimeline, CurveTimeline)
KR_SPINE_RUNTIME_CLASS_BELOW(ShearTimeline, TranslateTimeline)
KR_SPINE_RUNTIME_CLASS_BELOW(AttachmentTimeline, Timeline)
KR_SPINE_RUNTIME_CLASS_BELOW(PathConstraintMixTimeline, CurveTimeline)
KR_SPINE_RUNTIME_CLASS_BELOW(PathConstraintPositionTimeline, CurveTimeline)
KR_SPINE_RUNTIME_CLASS_BELOW(PathConstraintSpacingTimeline, PathConstraintPositionTimeline)
KR_SPINE_RUNTIME_CLASS_BELOW(ScaleTimeline, TranslateTimeline)
KR_SPINE_RUNTIME_CLASS_BELOW(DeformTimeline, CurveTimeline)
KR_SPINE_RUNTIME_CLASS_BELOW(ColorTimeline, CurveTimeline)
KR_SPINE_RUNTIME_CLASS_BELOW(TransformConstraintTimeline, CurveTimeline)
KR_SPINE_RUNTIME_CLASS_BELOW(EventTimeline, Timeline)
KR_SPINE_RUNTIME_CLASS_BELOW(TwoColorTimeline, CurveTimeline)
KR_SPINE_RUNTIME_CLASS_BELOW(DrawOrderTimeline, Timeline)
KR_SPINE_RUNTIME_CLASS_BELOW(RotateTimeline, CurveTimeline)
KR_SPINE_RUNTIME_CLASS(Event)
KR_SPINE_RUNTIME_CLASS(AnimationStateData)
KR_SPINE_RUNTIME_CLASS(AnimationState)
KR_SPINE_RUNTIME_CLASS(TrackEntry)

#undef KR_SPINE_RUNTIME_CLASS
#undef KR_SPINE_RUNTIME_CLASS_BELOW

}  // namespace

void korrin::spinebindings::detachWrapperOf(void* native)
{
    if (!se::NativePtrToSeObjectMap::exists()) {
        return;
    }
    if (se::Object* wrapper = se::Object::getByNativePtr(native)) {
        wrapper->clearPrivateData();
        wrapper->decRef();
    }
}

bool js_register_module_spine_auto(se::Object* global)
{
    se::Object* ns = nullptr;
    getOrCreatePlainObject("spine", global, &ns);
    // The fixed order: parents first; the renderer ("Skeleton") before the runtime's skeleton,
    // which takes the name. A blank entry keeps the place of a class that arrives with its
    // native type.
    js_register_korrin_spine_Slot(ns);
    js_register_korrin_spine_AttachUtilBase(ns);
    js_register_korrin_spine_RealTimeAttachUtil(ns);
    js_register_korrin_spine_ConstraintData(ns);
    js_register_korrin_spine_Polygon(ns);
    // SkeletonCacheAnimation
    js_register_korrin_spine_Attachment(ns);
    js_register_korrin_spine_VertexAttachment(ns);
    js_register_korrin_spine_SkeletonDataMgr(ns);
    js_register_korrin_spine_VertexEffect(ns);
    js_register_korrin_spine_JitterVertexEffect(ns);
    // SkeletonCacheMgr
    js_register_korrin_spine_Timeline(ns);
    js_register_korrin_spine_CurveTimeline(ns);
    js_register_korrin_spine_IkConstraintTimeline(ns);
    js_register_korrin_spine_SkeletonRenderer(ns);
    js_register_korrin_spine_Animation(ns);
    js_register_korrin_spine_MeshAttachment(ns);
    js_register_korrin_spine_TranslateTimeline(ns);
    js_register_korrin_spine_ShearTimeline(ns);
    js_register_korrin_spine_AttachmentTimeline(ns);
    js_register_korrin_spine_PathConstraintMixTimeline(ns);
    js_register_korrin_spine_PathConstraintPositionTimeline(ns);
    js_register_korrin_spine_PathConstraintSpacingTimeline(ns);
    // SkeletonAnimation
    js_register_korrin_spine_IkConstraintData(ns);
    js_register_korrin_spine_SwirlVertexEffect(ns);
    js_register_korrin_spine_AnimationStateData(ns);
    js_register_korrin_spine_PointAttachment(ns);
    js_register_korrin_spine_AnimationState(ns);
    js_register_korrin_spine_TrackEntry(ns);
    js_register_korrin_spine_BoneData(ns);
    js_register_korrin_spine_ScaleTimeline(ns);
    js_register_korrin_spine_SkeletonData(ns);
    js_register_korrin_spine_PathAttachment(ns);
    js_register_korrin_spine_TransformConstraint(ns);
    js_register_korrin_spine_BoundingBoxAttachment(ns);
    js_register_korrin_spine_ClippingAttachment(ns);
    js_register_korrin_spine_DeformTimeline(ns);
    js_register_korrin_spine_SkeletonBounds(ns);
    js_register_korrin_spine_TransformConstraintData(ns);
    js_register_korrin_spine_ColorTimeline(ns);
    js_register_korrin_spine_PathConstraint(ns);
    js_register_korrin_spine_TransformConstraintTimeline(ns);
    js_register_korrin_spine_Bone(ns);
    js_register_korrin_spine_EventTimeline(ns);
    js_register_korrin_spine_Skeleton(ns);
    js_register_korrin_spine_TwoColorTimeline(ns);
    js_register_korrin_spine_Color(ns);
    js_register_korrin_spine_DrawOrderTimeline(ns);
    js_register_korrin_spine_RegionAttachment(ns);
    js_register_korrin_spine_IkConstraint(ns);
    js_register_korrin_spine_RotateTimeline(ns);
    js_register_korrin_spine_SlotData(ns);
    js_register_korrin_spine_CacheModeAttachUtil(ns);
    js_register_korrin_spine_Skin(ns);
    js_register_korrin_spine_VertexEffectDelegate(ns);
    js_register_korrin_spine_EventData(ns);
    js_register_korrin_spine_Event(ns);
    js_register_korrin_spine_PathConstraintData(ns);
    ns->decRef();
    se::ScriptEngine::getInstance()->discardException();
    return true;
}
