/*
 * Publishes the Spine nodes, cache manager, vertex effects and attachment helpers to scripts on
 * the "spine" namespace object, and connects native events to script functions. A registration
 * function for each class hands a table of native functions to the binding layer, which fills that
 * class's prototype and class globals; derived classes read their parent's prototype global, so
 * parents must be registered first. Calls with plain signatures are bound directly, while small
 * adapters fix argument types, refuse null objects and ownership flags, or supply defaults.
 * Listener setters turn a script function into a native callback, and events travel back through
 * one shared call path that contains script exceptions. The module function at the end creates the
 * namespace and runs the registrations in a fixed order.
 */
#include "korrin/scripting/js-bindings/auto/jsb_korrin_spine_auto.h"

#include <functional>
#include <memory>
#include <string>

#include "korrin/editor-support/CleanupTask.h"
#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/editor-support/spine/AttachUtil.h"
#include "korrin/editor-support/spine/SkeletonAnimation.h"
#include "korrin/editor-support/spine/SkeletonCache.h"
#include "korrin/editor-support/spine/SkeletonCacheAnimation.h"
#include "korrin/editor-support/spine/SkeletonRenderer.h"
#include "korrin/editor-support/spine/SpineResources.h"
#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_spine_pose_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/ModuleLoader.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_script_function.h"
#include "korrin/scripting/js-bindings/manual/jsb_wrapper_lifetime.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"

// Defines the two globals of one class. Both start as null and are filled when that class is
// registered, so reading a prototype before its registration yields null rather than a parent to
// inherit from.
#define KR_DETAIL_SPINE_CLASS_VARIABLES(Class)                                                               \
    se::ScriptClass* js_korrin_spine_##Class##_class = nullptr;                                              \
    se::Object* js_korrin_spine_##Class##_proto = nullptr;
// Expands the shared class list once with the definition macro, so the set of globals follows the
// list and a class added there gets its pair here without another edit.
KR_SPINE_CLASSES(KR_DETAIL_SPINE_CLASS_VARIABLES)
#undef KR_DETAIL_SPINE_CLASS_VARIABLES

using korrin::bindings::ScriptFunction;
using se::NonNull;

namespace {
struct NoHandOver;
}
// The specialisation needs only a pointer to NoHandOver, so a forward declaration is enough. It
// has to stand before the first use of this converter, because specialising a template after it
// has been instantiated implicitly is ill-formed.
template <>
struct se::Converter<NoHandOver> {
    // Any value, by its truth; a true one is refused without a report of its own.
    static bool fromValue(const se::Value& v, NoHandOver*)
    {
        // Starts as false, and the answer is read from this variable instead of from the
        // converter's return value. Nothing is written to the target, since NoHandOver has no
        // state: true makes the conversion fail, false lets the call go on.
        bool handOver = false;
        se::Converter<bool>::fromValue(v, &handOver);
        return !handOver;
    }
};

namespace {

// The module name that heads the class description in each registration below.
constexpr const char* kModule = "korrin_spine";

// ---- Listeners ----

// A listener that throws is reported and goes on listening; the exception never reaches the code
// that fired the event (a script call that updated the node, say).
void callListener(const ScriptFunction& function, const se::ValueArray& args)
{
    // Shared by the immediate and the deferred path of listenerOf. It opens its own handle scope
    // because a deferred call runs after the scope in which the event was converted has closed.
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    v8::HandleScope scope(engine->getIsolate());
    // Catches what the script function throws for the length of this call, so the exception is not
    // left pending for whichever script code runs next.
    v8::TryCatch tryCatch(engine->getIsolate());
    // Both conditions are needed: a call that fails without a caught exception has no exception
    // value to print, so it ends quietly here.
    if (!function.call(args) && tryCatch.HasCaught()) {
        // Converting the exception to text can itself fail, for instance when its toString throws.
        // Utf8Value then holds a null pointer, which must not reach the %s format, hence the
        // substitute text.
        v8::String::Utf8Value text(engine->getIsolate(), tryCatch.Exception());
        KR_REPORT_ERROR("a Spine listener threw: %s\n", *text != nullptr ? *text : "(no text)");
    }
}

// A script function as a native listener of arguments A...: called with the object it was
// installed on as receiver and the arguments as script values. Neither is kept alive by the
// listener: the function lives as long as the receiver's script object (a listener that refers to
// its display must not keep the display for good). A call that would come from inside the
// collector (a native object freed by a finalizer) waits for the end of the frame. Anything but a
// function gives the empty listener.
template <class... A>
std::function<void(A...)> listenerOf(se::Object* receiver, const se::Value& argument)
{
    // The function sits behind a shared pointer because std::function may copy its closure: all
    // copies of the listener, and a call queued for later, refer to the same ScriptFunction.
    std::shared_ptr<ScriptFunction> function = ScriptFunction::tiedTo(receiver, argument);
    // An empty std::function is how a listener is cleared, so passing null or undefined from a
    // script removes the earlier one through the same native setter.
    if (function == nullptr) {
        return {};
    }
    return [function](A... values) {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        // A native object can still fire events while the script engine shuts down. Such an event
        // is dropped before any script value is made, because there is no usable engine left to
        // receive it.
        if (!engine->isValid() || engine->isInCleanup()) {
            return;
        }
        // Events may come from native code with no handle scope open, and V8 needs one before
        // local handles are created, so it is opened ahead of the argument conversions.
        v8::HandleScope scope(engine->getIsolate());
        // One slot for each argument. The comma fold below evaluates from left to right, so
        // index++ gives the first argument slot 0 and the second slot 1; with no arguments the
        // fold does nothing and the array stays empty.
        se::ValueArray args(sizeof...(A));
        size_t index = 0;
        (se::Converter<std::decay_t<A>>::toValue(values, &args[index++]), ...);
        // The arguments are already script values at this point, so a deferred call passes what
        // the event carried when it fired. The queued closure copies both captures, since the
        // locals here are gone by the time it runs.
        if (engine->isGarbageCollecting()) {
            korrin::middleware::CleanupTask::schedule([function, args] { callListener(*function, args); });
        } else {
            callListener(*function, args);
        }
    };
}

// The shape of every listener setter: exactly one argument (a function sets the listener,
// anything else clears it). Setters take the listener by value or by constant reference.
template <class Native, class Listener, class... A>
bool setListenerWith(se::CallState& s, void (Native::*setter)(Listener), void (*)(A...))
{
    // Counted before anything is converted, so a call with no argument or with two leaves the
    // present listener in place. Clearing takes an explicit argument that is not a function.
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    (static_cast<Native*>(s.nativeThis())->*setter)(listenerOf<A...>(s.thisObject(), s.args()[0]));
    return true;
}
// Deduces the event's argument types from the native setter's signature and passes them on as the
// type of a null function pointer. That pointer is never called; it only lets setListenerWith
// deduce the pack A alongside the setter's own listener type.
template <class Native, class... A>
bool setListener(se::CallState& s, void (Native::*setter)(std::function<void(A...)>))
{
    return setListenerWith(s, setter, static_cast<void (*)(A...)>(nullptr));
}
// The same for setters that take the listener by constant reference. The two forms are different
// member pointer types, so overload resolution picks the right one and the binding functions need
// not know which kind they bind.
template <class Native, class... A>
bool setListener(se::CallState& s, void (Native::*setter)(const std::function<void(A...)>&))
{
    return setListenerWith(s, setter, static_cast<void (*)(A...)>(nullptr));
}

// ---- "Skeleton": the real-time skeleton renderer ----

using spine::SkeletonRenderer;

// Every skeleton and skeleton data a script holds already has an owner (a renderer, the data
// manager): a renderer told to own one as well would free it a second time. A flag that hands
// the object over is refused, as a null object is (the renderer would pose or read through it).
struct NoHandOver {
    // Lets the type stand wherever the native initialiser expects an ownership flag: whatever
    // reaches the native call through it is false.
    operator bool() const { return false; }
};

// The constructor's signatures, in the order they are tried within one count.
SkeletonRenderer* newRenderer() { return new SkeletonRenderer(); }
// The full form to which the shorter skeleton signatures delegate. The test comes before the
// allocation, so a refusal leaves nothing to free: (skeleton, true) arrives as (skeleton, true,
// false, false) and gives null. Past the test all three flags are false, so the renderer is told
// to own none of the objects.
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
// The forms with fewer arguments pass false for each flag left out, which is the one value the
// full form accepts.
SkeletonRenderer* rendererWithSkeleton1(spine::Skeleton* skeleton) { return rendererWithSkeleton(skeleton, false, false, false); }
SkeletonRenderer* rendererWithSkeleton2(spine::Skeleton* skeleton, bool owns) { return rendererWithSkeleton(skeleton, owns, false, false); }
SkeletonRenderer* rendererWithSkeleton3(spine::Skeleton* skeleton, bool owns, bool ownsData)
{
    return rendererWithSkeleton(skeleton, owns, ownsData, false);
}
// The counterpart for skeleton data, with a single flag. The renderer reads from data that stays
// with its present owner, so that owner has to outlive the renderer.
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
// Builds a renderer from a skeleton file and an atlas object that is already loaded. Null is
// refused before the renderer is allocated, as in the other forms that take an object.
SkeletonRenderer* rendererWithAtlas(const std::string& skeletonFile, spine::Atlas* atlas, float scale)
{
    if (atlas == nullptr) {
        return nullptr;
    }
    auto* renderer = new SkeletonRenderer();
    renderer->initWithJsonFile(skeletonFile, atlas, scale);
    return renderer;
}
// Leaves the skeleton at its authored size by passing a scale of 1.
SkeletonRenderer* rendererWithAtlas2(const std::string& skeletonFile, spine::Atlas* atlas)
{
    return rendererWithAtlas(skeletonFile, atlas, 1);
}
// Takes both files by name, so there is no object to check and no refusal here: the result is a
// new renderer whatever the names are.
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
// The single place where the format picks the loader. The branch is resolved at compile time, and
// Atlas is either the atlas file's name or a pointer to an atlas object, so four combinations
// share this body.
template <SkeletonFormat Format, class Atlas>
void initFromFile(SkeletonRenderer* renderer, const std::string& skeletonFile, Atlas atlas, float scale)
{
    if constexpr (Format == SkeletonFormat::Json) {
        renderer->initWithJsonFile(skeletonFile, atlas, scale);
    } else {
        renderer->initWithBinaryFile(skeletonFile, atlas, scale);
    }
}
// The forms without a scale pass 1.0f, so initWithJsonFile(skeleton, atlas) does the same as
// initWithJsonFile(skeleton, atlas, 1).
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
// The NonNull parameter places the null check in the argument conversion, so the body has no test
// of its own, unlike the constructor forms above, which take a raw pointer.
template <SkeletonFormat Format>
void initWithAtlas(SkeletonRenderer* renderer, const std::string& skeletonFile, NonNull<spine::Atlas> atlas)
{
    // The atlas type is named explicitly because deduction would yield the NonNull wrapper itself.
    // Naming spine::Atlas* makes the wrapper convert to the plain pointer that the native
    // initialiser takes.
    initFromFile<Format, spine::Atlas*>(renderer, skeletonFile, atlas, 1.0f);
}
template <SkeletonFormat Format>
void initWithAtlasScaled(SkeletonRenderer* renderer, const std::string& skeletonFile, NonNull<spine::Atlas> atlas,
                         float scale)
{
    initFromFile<Format, spine::Atlas*>(renderer, skeletonFile, atlas, scale);
}

// Applies the constructor's ownership rule to an existing renderer, but through the parameter
// types: a true flag fails while the arguments are being converted, so this body is not entered.
// The flags default to NoHandOver{} in the registration, so a script may pass the skeleton alone.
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

// Used by both the real-time and the cached node. The binding layer and the Spine nodes have
// separate colour types, so the four channels are copied one by one, alpha included.
template <class Node>
void setColor(Node* node, korrin::Color4B color)
{
    node->setColor(spine::Color4B{color.r, color.g, color.b, color.a});
}

// The script name is "Skeleton" although the native type is SkeletonRenderer. This has to run
// before the registration of SkeletonAnimation, which inherits from the prototype stored here.
bool js_register_korrin_spine_SkeletonRenderer(se::Object* ns)
{
    using R = SkeletonRenderer;
    constexpr auto Json = SkeletonFormat::Json;
    constexpr auto Binary = SkeletonFormat::Binary;
    // Constructor signatures are grouped by argument count and the earlier one is tried first.
    // With two arguments the order is skeleton and flag, data and flag, file and atlas object,
    // then two file names; with four only the full skeleton form is left. Moving an entry within
    // its count can change which one a script call reaches.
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
               KR_FUNC(setColor, &setColor<R>),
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

// ---- "SkeletonAnimation": the real-time node with its animation state ----

using korrin::spinebindings::TrackIndex;
using spine::SkeletonAnimation;
using spine::TrackEntry;


// The per-entry listener setters (entry, listener). A null entry is refused: the node keeps the
// listeners in the entry's own record. The function is tied to the receiver even when the entry
// is refused.
template <class... A>
bool setEntryListener(se::CallState& s, const char* name,
                      void (SkeletonAnimation::*setter)(TrackEntry*, const std::function<void(A...)>&))
{
    // Both arguments are required even for clearing: a script passes the entry and then something
    // that is not a function.
    if (s.args().size() != 2) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 2);
        return false;
    }
    TrackEntry* entry = nullptr;
    // Conversion and null check are folded into one result, because a script null may convert
    // successfully and still leave no entry to hold the listener.
    const bool ok = se::Converter<TrackEntry*>::fromValue(s.args()[0], &entry) && entry != nullptr;
    std::function<void(A...)> listener = listenerOf<A...>(s.thisObject(), s.args()[1]);
    if (!ok) {
        // The report uses the name handed in by the binding function, as __func__ in this template
        // would give the same name for each setter.
        se::binding::reportPrecondition(__FILE__, __LINE__, name, se::binding::kErrorProcessingArguments);
        return false;
    }
    (static_cast<SkeletonAnimation*>(s.nativeThis())->*setter)(entry, listener);
    return true;
}

// Generates the binding for a listener of the whole node. The check for a native object comes
// first because setListener dereferences it without testing. The event's argument types are
// deduced from the member pointer, so a new listener needs only its names.
#define KR_SPINE_NODE_LISTENER(Name, Setter)                                                                  \
    bool js_korrin_spine_SkeletonAnimation_##Name(se::CallState& s)                                          \
    {                                                                                                        \
        KR_CHECK_NATIVE_THIS(s);                                                                             \
        return setListener(s, &SkeletonAnimation::Setter);                                              \
    }
// The same for a listener of one track entry. __func__ is expanded inside the generated function,
// so a refused entry is reported under the name of the binding that the script called.
#define KR_SPINE_ENTRY_LISTENER(Name, Setter)                                                                 \
    bool js_korrin_spine_SkeletonAnimation_##Name(se::CallState& s)                                          \
    {                                                                                                        \
        KR_CHECK_NATIVE_THIS(s);                                                                             \
        return setEntryListener(s, __func__, &SkeletonAnimation::Setter);                                             \
    }
// The first group sets listeners for the node as a whole, the second for a single track entry.
// These functions are private to this file and reach scripts through the table in the
// SkeletonAnimation registration, where the published name can differ.
KR_SPINE_NODE_LISTENER(setStartListener, setStartListener)
KR_SPINE_NODE_LISTENER(setInterruptListener, setInterruptListener)
KR_SPINE_NODE_LISTENER(setEndListener, setEndListener)
KR_SPINE_NODE_LISTENER(setDisposeListener, setDisposeListener)
KR_SPINE_NODE_LISTENER(setCompleteListener, setCompleteListener)
KR_SPINE_NODE_LISTENER(setEventListener, setEventListener)
KR_SPINE_ENTRY_LISTENER(setTrackStartListener, setTrackStartListener)
KR_SPINE_ENTRY_LISTENER(setTrackInterruptListener, setTrackInterruptListener)
KR_SPINE_ENTRY_LISTENER(setTrackEndListener, setTrackEndListener)
KR_SPINE_ENTRY_LISTENER(setTrackDisposeListener, setTrackDisposeListener)
KR_SPINE_ENTRY_LISTENER(setTrackCompleteListener, setTrackCompleteListener)
KR_SPINE_ENTRY_LISTENER(setTrackEventListener, setTrackEventListener)
#undef KR_SPINE_NODE_LISTENER
#undef KR_SPINE_ENTRY_LISTENER

TrackEntry* setAnimation(SkeletonAnimation* node, TrackIndex track, const std::string& name, bool loop)
{
    // The track arrives as a TrackIndex, so the index goes through that type's own conversion
    // before the node uses it. The functions below that change a track do the same, while
    // getCurrent, which only looks one up, takes a plain integer.
    return node->setAnimation(track, name, loop);
}
TrackEntry* addAnimation(SkeletonAnimation* node, TrackIndex track, const std::string& name, bool loop, float delay)
{
    // The delay may be left out by the script, in which case the registration supplies 0.0f;
    // addEmptyAnimation has the same default.
    return node->addAnimation(track, name, loop, delay);
}
TrackEntry* setEmptyAnimation(SkeletonAnimation* node, TrackIndex track, float mixDuration)
{
    return node->setEmptyAnimation(track, mixDuration);
}
TrackEntry* addEmptyAnimation(SkeletonAnimation* node, TrackIndex track, float mixDuration, float delay)
{
    return node->addEmptyAnimation(track, mixDuration, delay);
}
// Called without an argument, it receives TrackIndex{} from the registration's defaults.
void clearTrack(SkeletonAnimation* node, TrackIndex track) { node->clearTrack(track); }
// Any index may be asked for: one at or beyond the tracks answers null.
TrackEntry* getCurrent(SkeletonAnimation* node, int32_t track) { return node->getCurrent(track); }
// A null state data is refused: the node would build its state on it.
void setAnimationStateData(SkeletonAnimation* node, NonNull<spine::AnimationStateData> data)
{
    node->setAnimationStateData(data);
}

// create(): a new node that the new script object owns (the factory's node is autoreleased).
bool js_korrin_spine_SkeletonAnimation_create(se::CallState& s)
{
    // Checked before the node is made, so a wrong call creates nothing.
    if (!s.args().empty()) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 0);
        return false;
    }
    SkeletonAnimation* node = SkeletonAnimation::create();
    // Takes the reference that belongs to the script object. Without it, draining the autorelease
    // pool would free the node while the script object still pointed to it.
    node->retain();
    // Uses the class global filled by the registration, so this function depends on
    // SkeletonAnimation having been registered.
    se::Object* object = se::Object::createObjectWithClass(js_korrin_spine_SkeletonAnimation_class);
    // Attaches the native node to the script object; this is the pointer that the other bindings
    // later get back as the native this.
    object->setPrivateData(node);
    s.returnValue().setObject(object, true);
    return true;
}

// Loads through the node's own factories, one for each format, instead of creating an empty node
// and initialising it afterwards. The format is a template argument, so the JSON and binary script
// functions share this code.
template <SkeletonFormat Format>
SkeletonAnimation* createFromFiles(const std::string& skeletonFile, const std::string& atlasFile, float scale)
{
    if constexpr (Format == SkeletonFormat::Json) {
        return SkeletonAnimation::createWithJsonFile(skeletonFile, atlasFile, scale);
    } else {
        return SkeletonAnimation::createWithBinaryFile(skeletonFile, atlasFile, scale);
    }
}
// The two-argument form, with a scale of 1. It is listed before the scaled form in the overload
// tables, and the argument count tells the two apart.
template <SkeletonFormat Format>
SkeletonAnimation* createFromFiles2(const std::string& skeletonFile, const std::string& atlasFile)
{
    return createFromFiles<Format>(skeletonFile, atlasFile, 1.0f);
}

bool js_register_korrin_spine_SkeletonAnimation(se::Object* ns)
{
    using A = SkeletonAnimation;
    constexpr auto Json = SkeletonFormat::Json;
    constexpr auto Binary = SkeletonFormat::Binary;
    // The parent prototype is read at this moment, so a renderer registered later would leave this
    // class without the inherited methods. The two complete listeners are published as
    // setCompleteListenerNative and setTrackCompleteListenerNative, so a script that uses the
    // names without the suffix does not reach these bindings directly.
    se::ScriptClass* cls = se::binding::registerClass<A, SkeletonRenderer>(
        {kModule, "SkeletonAnimation", ns, js_korrin_spine_SkeletonRenderer_proto,
         &js_korrin_spine_SkeletonAnimation_proto, &js_korrin_spine_SkeletonAnimation_class},
        KR_CTOR_BODY(korrin::bindings::constructDefault<A>),
        KR_FUNC(ctor, &se::binding::nativeCtor<A>),
        KR_FUNC(setAnimation, &setAnimation),
        KR_FUNC_DEFAULTS(addAnimation, &addAnimation, 0.0f),
        KR_FUNC(setEmptyAnimation, &setEmptyAnimation),
        KR_FUNC_DEFAULTS(addEmptyAnimation, &addEmptyAnimation, 0.0f),
        KR_FUNC(setEmptyAnimations, &A::setEmptyAnimations),
        KR_FUNC_DEFAULTS(clearTrack, &clearTrack, TrackIndex{}),
        KR_FUNC(clearTracks, &A::clearTracks),
        KR_FUNC_DEFAULTS(getCurrent, &getCurrent, 0),
        KR_FUNC(getState, &A::getState),
        KR_FUNC(findAnimation, &A::findAnimation),
        KR_FUNC(setMix, &A::setMix),
        KR_FUNC(setAnimationStateData, &setAnimationStateData),
        KR_FUNC(setStartListener, &js_korrin_spine_SkeletonAnimation_setStartListener),
        KR_FUNC(setInterruptListener, &js_korrin_spine_SkeletonAnimation_setInterruptListener),
        KR_FUNC(setEndListener, &js_korrin_spine_SkeletonAnimation_setEndListener),
        KR_FUNC(setDisposeListener, &js_korrin_spine_SkeletonAnimation_setDisposeListener),
        KR_FUNC(setCompleteListenerNative, &js_korrin_spine_SkeletonAnimation_setCompleteListener),
        KR_FUNC(setEventListener, &js_korrin_spine_SkeletonAnimation_setEventListener),
        KR_FUNC(setTrackStartListener, &js_korrin_spine_SkeletonAnimation_setTrackStartListener),
        KR_FUNC(setTrackInterruptListener, &js_korrin_spine_SkeletonAnimation_setTrackInterruptListener),
        KR_FUNC(setTrackEndListener, &js_korrin_spine_SkeletonAnimation_setTrackEndListener),
        KR_FUNC(setTrackDisposeListener, &js_korrin_spine_SkeletonAnimation_setTrackDisposeListener),
        KR_FUNC(setTrackCompleteListenerNative, &js_korrin_spine_SkeletonAnimation_setTrackCompleteListener),
        KR_FUNC(setTrackEventListener, &js_korrin_spine_SkeletonAnimation_setTrackEventListener),
        KR_STATIC_FUNC(create, &js_korrin_spine_SkeletonAnimation_create),
        KR_STATIC_FUNC_OVERLOADS(createWithJsonFile, &createFromFiles2<Json>, &createFromFiles<Json>),
        KR_STATIC_FUNC_OVERLOADS(createWithBinaryFile, &createFromFiles2<Binary>, &createFromFiles<Binary>),
        KR_STATIC_FUNC(setGlobalTimeScale, &A::setGlobalTimeScale));
    // Names the class by namespace and class name instead of by pointer, so it comes after the
    // registration that puts the class on the namespace.
    copyClassExtendFunction("spine", "SkeletonAnimation");
    return cls != nullptr;
}

// ---- "SkeletonCacheAnimation": the node that plays baked frames ----

using spine::SkeletonCacheAnimation;

// new spine.SkeletonCacheAnimation(uuid, isShare): an argument left out reads as undefined (the
// uuid "undefined", not shared).
bool js_korrin_spine_SkeletonCacheAnimation_constructor(se::CallState& s)
{
    // No argument count is enforced. Missing positions are replaced with Undefined so that the
    // array is not read past its end, and anything after the second argument is ignored.
    const se::ValueArray& args = s.args();
    std::string uuid;
    bool isShare = false;
    seval_to_std_string(args.size() > 0 ? args[0] : se::Value::Undefined, &uuid);
    seval_to_boolean(args.size() > 1 ? args[1] : se::Value::Undefined, &isShare);
    // The new node goes straight into the script object's private data. Unlike in create(), no
    // retain is needed, because the node comes from new and not from an autoreleasing factory.
    s.thisObject()->setPrivateData(new SkeletonCacheAnimation(uuid, isShare));
    return true;
}

// Here the binding's suffix and the native setter share one name, so a single macro argument is
// enough.
#define KR_SPINE_CACHE_LISTENER(Name)                                                                         \
    bool js_korrin_spine_SkeletonCacheAnimation_##Name(se::CallState& s)                                     \
    {                                                                                                        \
        KR_CHECK_NATIVE_THIS(s);                                                                             \
        return setListener(s, &SkeletonCacheAnimation::Name);                                               \
    }
KR_SPINE_CACHE_LISTENER(setStartListener)
KR_SPINE_CACHE_LISTENER(setEndListener)
KR_SPINE_CACHE_LISTENER(setCompleteListener)
#undef KR_SPINE_CACHE_LISTENER

// The cached node moves its attached nodes with a cache-mode utility; null clears it.
void setCacheModeAttachUtil(SkeletonCacheAnimation* node, spine::CacheModeAttachUtil* attachUtil)
{
    node->setAttachUtil(attachUtil);
}

bool js_register_korrin_spine_SkeletonCacheAnimation(se::Object* ns)
{
    using A = SkeletonCacheAnimation;
    // The class has no parent: many of its functions are named like the renderer's, but they are
    // bound to this node's own methods, and a function added to the renderer does not appear here.
    // The casts on setAttachment and setSkin select the overloads that take strings, since the
    // name of an overloaded member alone does not say which one is meant.
    return se::binding::registerClass<A>(
               {kModule, "SkeletonCacheAnimation", ns, nullptr, &js_korrin_spine_SkeletonCacheAnimation_proto,
                &js_korrin_spine_SkeletonCacheAnimation_class},
               KR_CTOR_BODY(js_korrin_spine_SkeletonCacheAnimation_constructor),
               KR_FUNC(setAnimation, &A::setAnimation),
               KR_FUNC_DEFAULTS(addAnimation, &A::addAnimation, 0.0f),
               KR_FUNC(findAnimation, &A::findAnimation),
               KR_FUNC(findBone, &A::findBone),
               KR_FUNC(findSlot, &A::findSlot),
               KR_FUNC(getAttachment, &A::getAttachment),
               KR_FUNC(getSkeleton, &A::getSkeleton),
               KR_FUNC_OVERLOADS(setAttachment, static_cast<bool (A::*)(const std::string&, const std::string&)>(&A::setAttachment)),
               KR_FUNC_OVERLOADS(setSkin, static_cast<void (A::*)(const std::string&)>(&A::setSkin)),
               KR_FUNC(setColor, &setColor<A>),
               KR_FUNC(setTimeScale, &A::setTimeScale),
               KR_FUNC(getTimeScale, &A::getTimeScale),
               KR_FUNC(paused, &A::paused),
               KR_FUNC(setBatchEnabled, &A::setBatchEnabled),
               KR_FUNC(setOpacityModifyRGB, &A::setOpacityModifyRGB),
               KR_FUNC(isOpacityModifyRGB, &A::isOpacityModifyRGB),
               KR_FUNC(setUseTint, &A::setUseTint),
               KR_FUNC(setAttachUtil, &setCacheModeAttachUtil),
               KR_FUNC(setEffect, &A::setEffect),
               KR_FUNC(bindNodeProxy, &A::bindNodeProxy),
               KR_FUNC(update, &A::update),
               KR_FUNC(updateAnimationCache, &A::updateAnimationCache),
               KR_FUNC(setStartListener, &js_korrin_spine_SkeletonCacheAnimation_setStartListener),
               KR_FUNC(setEndListener, &js_korrin_spine_SkeletonCacheAnimation_setEndListener),
               KR_FUNC(setCompleteListener, &js_korrin_spine_SkeletonCacheAnimation_setCompleteListener),
               KR_FUNC(beginSchedule, &A::beginSchedule),
               KR_FUNC(stopSchedule, &A::stopSchedule),
               KR_FUNC(onEnable, &A::onEnable),
               KR_FUNC(onDisable, &A::onDisable),
               KR_FUNC(setToSetupPose, &A::setToSetupPose),
               KR_FUNC(setBonesToSetupPose, &A::setBonesToSetupPose),
               KR_FUNC(setSlotsToSetupPose, &A::setSlotsToSetupPose),
               KR_FUNC(updateAllAnimationCache, &A::updateAllAnimationCache))
           != nullptr;
}

// ---- "SkeletonCacheMgr" ----

// destroyInstance(): the manager's script object (if any) no longer carries it.
void destroyCacheManager()
{
    // The order matters: the manager's address is needed to find its script object, so the link is
    // cut while the manager still exists. Destroying first would leave that object with a pointer
    // to freed memory.
    korrin::bindings::detachWrapperOf(spine::SkeletonCacheMgr::getInstance());
    spine::SkeletonCacheMgr::destroyInstance();
}

bool js_register_korrin_spine_SkeletonCacheMgr(se::Object* ns)
{
    using M = spine::SkeletonCacheMgr;
    // No constructor is listed in this table; scripts get the manager through the static
    // getInstance. After destroyInstance a script should ask for it again, because an object it
    // kept no longer carries a manager.
    return se::binding::registerClass<M>({kModule, "SkeletonCacheMgr", ns, nullptr, &js_korrin_spine_SkeletonCacheMgr_proto,
                                          &js_korrin_spine_SkeletonCacheMgr_class},
                                         KR_FUNC(buildSkeletonCache, &M::buildSkeletonCache),
                                         KR_FUNC(removeSkeletonCache, &M::removeSkeletonCache),
                                         KR_STATIC_FUNC(getInstance, &M::getInstance),
                                         KR_STATIC_FUNC(destroyInstance, &destroyCacheManager))
           != nullptr;
}

// ---- Vertex effects and their delegate ----

bool js_register_korrin_spine_JitterVertexEffect(se::Object* ns)
{
    using E = spine::JitterVertexEffect;
    // Inherits from the general vertex effect, whose prototype must be filled by then. The table
    // has no constructor, and the delegate's getJitterVertexEffect is the way to an effect of this
    // type.
    return se::binding::registerClass<E, spine::VertexEffect>(
               {kModule, "JitterVertexEffect", ns, js_korrin_spine_VertexEffect_proto,
                &js_korrin_spine_JitterVertexEffect_proto, &js_korrin_spine_JitterVertexEffect_class},
               KR_FUNC(getJitterX, &E::getJitterX),
               KR_FUNC(getJitterY, &E::getJitterY),
               KR_FUNC(setJitterX, &E::setJitterX),
               KR_FUNC(setJitterY, &E::setJitterY))
           != nullptr;
}

// Built like the jitter effect, with the same parent and the same need for it to be registered
// first. Its settings are the centre, radius, angle and world position, each with a getter and a
// setter.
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
    // The delegate can be created by scripts. They choose an effect with one of the init
    // functions, fetch it through a getter to adjust it, and pass the delegate to the renderer's
    // setVertexEffectDelegate.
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
    // Holds the one function that both concrete utilities inherit. It lists no constructor, so
    // scripts create one of the derived utilities instead.
    return se::binding::registerClass<U>({kModule, "AttachUtilBase", ns, nullptr, &js_korrin_spine_AttachUtilBase_proto,
                                          &js_korrin_spine_AttachUtilBase_class},
                                         KR_FUNC(associateAttachedNode, &U::associateAttachedNode))
           != nullptr;
}

// The concrete utilities: made by `new` with any arguments, none of which they read.
template <class U>
bool registerAttachUtil(se::Object* ns, const char* name, se::Object** proto, se::ScriptClass** cls)
{
    // Neither utility adds functions of its own, so the two registrations differ only in native
    // type, name and target globals. proto and cls are addresses to be filled, whereas the
    // parent's prototype is passed by value and must already be set.
    return se::binding::registerClass<U, spine::AttachUtilBase>(
               {kModule, name, ns, js_korrin_spine_AttachUtilBase_proto, proto, cls},
               KR_CTOR_BODY(korrin::bindings::constructDefault<U>))
           != nullptr;
}

bool js_register_korrin_spine_RealTimeAttachUtil(se::Object* ns)
{
    // This utility belongs to the real-time node, whose setAttachUtil accepts this type; the
    // cached node takes CacheModeAttachUtil instead.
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
    // Uses the same listener path as the nodes, so a callback that fires during garbage collection
    // is put off and one that throws is only reported. The function is tied to the manager's
    // script object and lasts no longer than that object.
    return setListener(s, &spine::SkeletonDataMgr::setDestroyCallback);
}

bool js_register_korrin_spine_SkeletonDataMgr(se::Object* ns)
{
    using M = spine::SkeletonDataMgr;
    // Offers both a constructor and getInstance. A callback set on a manager made with new belongs
    // to that instance, not to the one that getInstance returns.
    return se::binding::registerClass<M>(
               {kModule, "SkeletonDataMgr", ns, nullptr, &js_korrin_spine_SkeletonDataMgr_proto,
                &js_korrin_spine_SkeletonDataMgr_class},
               KR_CTOR_BODY(korrin::bindings::constructDefault<M>),
               KR_FUNC(setDestroyCallback, &js_korrin_spine_SkeletonDataMgr_setDestroyCallback),
               KR_STATIC_FUNC(getInstance, &M::getInstance))
           != nullptr;
}


}  // namespace

// Entry point for the whole namespace. The results of the registrations are not collected, so a
// class that fails to register does not stop the ones after it.
bool js_register_module_spine_auto(se::Object* global)
{
    se::Object* ns = nullptr;
    // Reuses an existing "spine" object when there is one, so members that other code has put
    // there stay. The reference obtained here is given back after the last registration.
    getOrCreatePlainObject("spine", global, &ns);
    // The fixed order: parents first; the renderer ("Skeleton") before the runtime's skeleton,
    // which takes the name. A blank entry keeps the place of a class that arrives with its
    // native type.
    js_register_korrin_spine_Slot(ns);
    // Comes before both concrete attachment utilities, which read its prototype; the second of
    // them is registered much further down.
    js_register_korrin_spine_AttachUtilBase(ns);
    js_register_korrin_spine_RealTimeAttachUtil(ns);
    js_register_korrin_spine_ConstraintData(ns);
    js_register_korrin_spine_Polygon(ns);
    js_register_korrin_spine_SkeletonCacheAnimation(ns);
    js_register_korrin_spine_Attachment(ns);
    js_register_korrin_spine_VertexAttachment(ns);
    js_register_korrin_spine_SkeletonDataMgr(ns);
    // Has to precede the jitter effect on the next line and the swirl effect later on, since both
    // inherit from it.
    js_register_korrin_spine_VertexEffect(ns);
    js_register_korrin_spine_JitterVertexEffect(ns);
    js_register_korrin_spine_SkeletonCacheMgr(ns);
    js_register_korrin_spine_Timeline(ns);
    js_register_korrin_spine_CurveTimeline(ns);
    js_register_korrin_spine_IkConstraintTimeline(ns);
    // Puts the renderer on the namespace as "Skeleton" and fills the prototype that
    // SkeletonAnimation needs below. The order serves both: ahead of the derived node, and ahead
    // of the runtime class that takes over the name.
    js_register_korrin_spine_SkeletonRenderer(ns);
    js_register_korrin_spine_Animation(ns);
    js_register_korrin_spine_MeshAttachment(ns);
    js_register_korrin_spine_TranslateTimeline(ns);
    js_register_korrin_spine_ShearTimeline(ns);
    js_register_korrin_spine_AttachmentTimeline(ns);
    js_register_korrin_spine_PathConstraintMixTimeline(ns);
    js_register_korrin_spine_PathConstraintPositionTimeline(ns);
    js_register_korrin_spine_PathConstraintSpacingTimeline(ns);
    // The renderer's prototype is set by now, so the animation node inherits functions such as
    // setSkin and setTimeScale.
    js_register_korrin_spine_SkeletonAnimation(ns);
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
    // From here on spine.Skeleton means the runtime's skeleton. The renderer's class and prototype
    // stay reachable through their globals, so the inheritance set up for SkeletonAnimation is not
    // affected.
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
    // Releases the reference held since the namespace was fetched. It has to follow the last
    // registration, as each of them uses ns.
    ns->decRef();
    // Clears an exception that a registration may have left pending, so that it does not surface
    // in unrelated script code later.
    se::ScriptEngine::getInstance()->discardException();
    // The result is true even if a class failed to register, so a caller can't use it to tell
    // whether the namespace is complete.
    return true;
}
