/*
 * Drives a skeleton from an animation state and routes the state's events to script listeners. An
 * update advances the state, applies it to the skeleton and then recomputes the world transforms.
 * Events arrive through two plain callbacks, one set on the state and one on each entry that has a
 * listener record; both find the node through the state's renderer object. Initialising, replacing
 * the state data and destroying the node all go through dropState, which detaches the state before
 * deleting it, because listeners can call back into the node during the deletion.
 */
#include "korrin/editor-support/spine/SkeletonAnimation.h"

#include "platform/Log.h"

namespace spine {

namespace {
float globalTimeScale = 1;
size_t liveRecords = 0;

using TrackEntryListeners = SkeletonAnimation::TrackEntryListeners;

// Handed to the entry along with its record, so the entry can free the record without knowing its
// type. The count drops here and rises in trackListeners, which keeps the two in step.
void deleteTrackEntryListeners(void* record) {
    delete static_cast<TrackEntryListeners*>(record);
    --liveRecords;
}

// Calls the listener of the event type through a copy, which the call may replace.
void dispatch(const TrackEntryListeners& listeners, TrackEntry* entry, EventType type, Event* event) {
    // The five listener types without an event argument are the same std::function type, so one
    // variable serves them all. The event listener takes a second argument and is called in its
    // own case.
    SkeletonAnimation::StartListener call;
    switch (type) {
        case EventType_Start:
            call = listeners.startListener;
            break;
        case EventType_Interrupt:
            call = listeners.interruptListener;
            break;
        case EventType_End:
            call = listeners.endListener;
            break;
        case EventType_Complete:
            call = listeners.completeListener;
            break;
        case EventType_Dispose:
            call = listeners.disposeListener;
            break;
        case EventType_Event:
            if (listeners.eventListener) {
                SkeletonAnimation::EventListener eventCall = listeners.eventListener;
                eventCall(entry, event);
            }
            return;
        default:
            return;
    }
    if (call) call(entry);
}

void animationStateCallback(AnimationState* state, EventType type, TrackEntry* entry, Event* event) {
    if (auto* animation = static_cast<SkeletonAnimation*>(state->getRendererObject()))
        animation->onAnimationStateEvent(entry, type, event);
}

void trackEntryCallback(AnimationState* state, EventType type, TrackEntry* entry, Event* event) {
    if (auto* animation = static_cast<SkeletonAnimation*>(state->getRendererObject()))
        animation->onTrackEntryEvent(entry, type, event);
    // This has to follow the dispatch above, which still reads the record. It also runs when the
    // node is being destroyed and onTrackEntryEvent returns early, so the record goes in that case
    // as well.
    if (type == EventType_Dispose) entry->setRendererObject(nullptr);  // frees the record
}

template <typename Init>
SkeletonAnimation* created(Init&& init) {
    auto* animation = new SkeletonAnimation();
    init(*animation);
    // The autorelease pool takes over the creation reference, so a caller who wants to keep the
    // node has to retain it.
    animation->autorelease();
    return animation;
}
}  // namespace

size_t SkeletonAnimation::liveTrackEntryListeners() { return liveRecords; }

SkeletonAnimation* SkeletonAnimation::create() {
    return created([](SkeletonAnimation&) {});
}

SkeletonAnimation* SkeletonAnimation::createWithData(SkeletonData* skeletonData, bool ownsData) {
    return created([&](SkeletonAnimation& animation) { animation.initWithData(skeletonData, ownsData); });
}

SkeletonAnimation* SkeletonAnimation::createWithJsonFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                                         float scale) {
    return created([&](SkeletonAnimation& animation) { animation.initWithJsonFile(skeletonDataFile, atlasFile, scale); });
}

SkeletonAnimation* SkeletonAnimation::createWithJsonFile(const std::string& skeletonDataFile, Atlas* givenAtlas, float scale) {
    return created([&](SkeletonAnimation& animation) { animation.initWithJsonFile(skeletonDataFile, givenAtlas, scale); });
}

SkeletonAnimation* SkeletonAnimation::createWithBinaryFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                                           float scale) {
    return created([&](SkeletonAnimation& animation) { animation.initWithBinaryFile(skeletonDataFile, atlasFile, scale); });
}

SkeletonAnimation* SkeletonAnimation::createWithBinaryFile(const std::string& skeletonDataFile, Atlas* givenAtlas, float scale) {
    return created([&](SkeletonAnimation& animation) { animation.initWithBinaryFile(skeletonDataFile, givenAtlas, scale); });
}

void SkeletonAnimation::setGlobalTimeScale(float scale) { globalTimeScale = scale; }

float SkeletonAnimation::getGlobalTimeScale() { return globalTimeScale; }

SkeletonAnimation::SkeletonAnimation() = default;

SkeletonAnimation::~SkeletonAnimation() {
    // Silencing comes first: the emptied node listeners and the flag mute both event routes before
    // clearTracks and dropState raise their events. Those events reach this class's own handlers,
    // since any derived part is already gone by now.
    nodeListeners = TrackEntryListeners();
    destroying = true;
    clearTracks();
    dropState();
}

void SkeletonAnimation::dropState() {
    AnimationState* dropped = state;
    if (!dropped) return;
    // The data pointer is read while the state still exists, and the data is deleted last because
    // the state refers to it. Data supplied by the caller gives null here, and deleting null does
    // nothing.
    AnimationStateData* droppedData = ownsAnimationStateData ? dropped->getData() : nullptr;
    state = nullptr;  // what the dispose listeners do to the node finds no state
    ownsAnimationStateData = false;
    delete dropped;
    delete droppedData;
}

void SkeletonAnimation::adoptState(AnimationStateData* stateData, bool ownsData) {
    state = new AnimationState(stateData);
    ownsAnimationStateData = ownsData;
    // The callbacks cast this pointer back to SkeletonAnimation, so nothing else may be stored as
    // the state's renderer object.
    state->setRendererObject(this);
    state->setListener(animationStateCallback);
}

// Also the last step of every initialisation, which gives back the old skeleton only after it: the
// old state's entries go while the data they play is still there. A dispose listener that set a
// state meanwhile (or initialised the node again) keeps its own.
void SkeletonAnimation::initialize() {
    SkeletonRenderer::initialize();
    dropState();
    // Without a skeleton no state is made, and the track methods then return null or do nothing.
    if (skeleton && !state) adoptState(new AnimationStateData(skeleton->getData()), true);
}

void SkeletonAnimation::setAnimationStateData(AnimationStateData* stateData) {
    if (!stateData) return;  // a state without data could mix nothing
    dropState();
    // Passing false leaves the data with the caller, who has to keep it alive for as long as this
    // state uses it.
    if (!state) adoptState(stateData, false);
}

void SkeletonAnimation::update(float dt) {
    if (!skeleton || pausedFlag) return;
    retain();  // a listener may let go of the node's last other reference
    // Both scales multiply the frame time: a node scale of 2 under a global scale of 0.5 plays at
    // normal speed, and 0 in either one freezes the animation.
    const float scaled = timeScale * globalTimeScale * dt;
    // A skeleton owned elsewhere is not advanced, as several nodes sharing it would each add their
    // own time to its clock.
    if (ownsSkeleton) skeleton->update(scaled);
    if (state) {
        state->update(scaled);
        state->apply(*skeleton);
    }
    // Applying the state changes the bones' local pose, so the world transforms have to be
    // computed after it or drawing would lag behind.
    skeleton->updateWorldTransform();
    // This may delete the node, so no member may be touched after it.
    release();
}

void SkeletonAnimation::onAnimationStateEvent(TrackEntry* entry, EventType type, Event* event) {
    dispatch(nodeListeners, entry, type, event);
}

void SkeletonAnimation::onTrackEntryEvent(TrackEntry* entry, EventType type, Event* event) {
    // Entries without a record, or whose record has already been freed, are passed over silently.
    if (destroying || !entry) return;
    if (auto* record = static_cast<TrackEntryListeners*>(entry->getRendererObject())) dispatch(*record, entry, type, event);
}

void SkeletonAnimation::setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration) {
    if (state) state->getData()->setMix(String(fromAnimation.c_str()), String(toAnimation.c_str()), duration);
}

Animation* SkeletonAnimation::findAnimation(const std::string& name) const {
    return skeleton ? skeleton->getData()->findAnimation(String(name.c_str())) : nullptr;
}

TrackEntry* SkeletonAnimation::setAnimation(int trackIndex, const std::string& name, bool loop) {
    if (!skeleton || !state) return nullptr;
    Animation* animation = findAnimation(name);
    if (!animation) {
        korrin::log("Spine: Animation not found: %s", name.c_str());
        return nullptr;
    }
    TrackEntry* entry = state->setAnimation(static_cast<size_t>(trackIndex), animation, loop);
    // Applying at once puts the new animation into the pose without waiting for the next update.
    // World transforms are not recomputed here, so bone world positions stay old until then.
    state->apply(*skeleton);
    return entry;
}

TrackEntry* SkeletonAnimation::addAnimation(int trackIndex, const std::string& name, bool loop, float delay) {
    if (!skeleton || !state) return nullptr;
    Animation* animation = findAnimation(name);
    if (!animation) {
        korrin::log("Spine: Animation not found: %s", name.c_str());
        return nullptr;
    }
    // This only queues the animation, so unlike setAnimation it leaves the current pose alone.
    return state->addAnimation(static_cast<size_t>(trackIndex), animation, loop, delay);
}

TrackEntry* SkeletonAnimation::setEmptyAnimation(int trackIndex, float mixDuration) {
    return state ? state->setEmptyAnimation(static_cast<size_t>(trackIndex), mixDuration) : nullptr;
}

void SkeletonAnimation::setEmptyAnimations(float mixDuration) {
    if (state) state->setEmptyAnimations(mixDuration);
}

TrackEntry* SkeletonAnimation::addEmptyAnimation(int trackIndex, float mixDuration, float delay) {
    return state ? state->addEmptyAnimation(static_cast<size_t>(trackIndex), mixDuration, delay) : nullptr;
}

TrackEntry* SkeletonAnimation::getCurrent(int trackIndex) {
    return state ? state->getCurrent(static_cast<size_t>(trackIndex)) : nullptr;
}

void SkeletonAnimation::clearTracks() {
    // The state is given no skeleton here, so the skeleton keeps the pose last applied.
    if (state) state->clearTracks();
}

void SkeletonAnimation::clearTrack(int trackIndex) {
    if (state) state->clearTrack(static_cast<size_t>(trackIndex));
}

SkeletonAnimation::TrackEntryListeners* SkeletonAnimation::trackListeners(TrackEntry* entry) {
    if (!entry) return nullptr;
    // The entry's renderer object is reserved for this record; any other pointer stored there
    // would be misread as one.
    auto* record = static_cast<TrackEntryListeners*>(entry->getRendererObject());
    if (!record) {
        record = new TrackEntryListeners();
        ++liveRecords;
        entry->setRendererObject(record, deleteTrackEntryListeners);
        entry->setListener(trackEntryCallback);
    }
    return record;
}

template <typename Listener>
void SkeletonAnimation::setTrackListener(TrackEntry* entry, Listener TrackEntryListeners::*slot, const Listener& listener) {
    // The member pointer selects which of the six listeners to replace; the others stay. An empty
    // function mutes that event but keeps the record, and a null entry is ignored.
    if (auto* record = trackListeners(entry)) record->*slot = listener;
}

void SkeletonAnimation::setTrackStartListener(TrackEntry* entry, const StartListener& listener) {
    setTrackListener(entry, &TrackEntryListeners::startListener, listener);
}

void SkeletonAnimation::setTrackInterruptListener(TrackEntry* entry, const InterruptListener& listener) {
    setTrackListener(entry, &TrackEntryListeners::interruptListener, listener);
}

void SkeletonAnimation::setTrackEndListener(TrackEntry* entry, const EndListener& listener) {
    setTrackListener(entry, &TrackEntryListeners::endListener, listener);
}

void SkeletonAnimation::setTrackDisposeListener(TrackEntry* entry, const DisposeListener& listener) {
    setTrackListener(entry, &TrackEntryListeners::disposeListener, listener);
}

void SkeletonAnimation::setTrackCompleteListener(TrackEntry* entry, const CompleteListener& listener) {
    setTrackListener(entry, &TrackEntryListeners::completeListener, listener);
}

void SkeletonAnimation::setTrackEventListener(TrackEntry* entry, const EventListener& listener) {
    setTrackListener(entry, &TrackEntryListeners::eventListener, listener);
}

}  // namespace spine
