// The real-time Spine display with an animation state: every frame `update`
// advances the state by the scaled frame time and poses the skeleton, and the
// state's events (start, interrupt, end, complete, dispose, user event) go to
// the listeners the scripts install, for the whole node or per track entry.
// The skeleton cache (SkeletonCache.h) derives from this class.
//
// Design decisions:
// - A per-track listener record lives in its entry's renderer object from
//   the first per-track setter until the entry's dispose event; an entry
//   freed without that event frees its record too, so records never pile up
//   over set/clear cycles.
// - A listener is called through a copy of itself, so a listener that
//   replaces itself, clears the tracks or drops the last reference of the
//   node while it runs leaves nothing dangling: the node holds a reference of
//   its own for the length of an update.
// - Destroying the node calls no listener, node-level or per track.
// - Initialising the node again replaces its state: the old entries' dispose
//   events are heard while their skeleton data still exists, and the
//   listeners stay.
// - Track numbers are ints as the scripts give them; the state refuses
//   negative ones (they arrive as huge unsigned numbers) and any above its
//   limit, answering null.
// - One process-wide time scale scales every real-time and cache-mode node.
//
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "korrin/editor-support/spine-runtime/AnimationState.h"
#include "korrin/editor-support/spine/SkeletonRenderer.h"

namespace spine {

class SkeletonAnimation : public SkeletonRenderer {
public:
    using StartListener = std::function<void(TrackEntry*)>;
    using InterruptListener = std::function<void(TrackEntry*)>;
    using EndListener = std::function<void(TrackEntry*)>;
    using DisposeListener = std::function<void(TrackEntry*)>;
    using CompleteListener = std::function<void(TrackEntry*)>;
    using EventListener = std::function<void(TrackEntry*, Event*)>;

    // Six listeners: the node's, and each per-track record.
    struct TrackEntryListeners {
        StartListener startListener;
        InterruptListener interruptListener;
        EndListener endListener;
        DisposeListener disposeListener;
        CompleteListener completeListener;
        EventListener eventListener;
    };
    // Records alive in the process (each belongs to one track entry).
    static size_t liveTrackEntryListeners();

    static SkeletonAnimation* create();
    static SkeletonAnimation* createWithData(SkeletonData* skeletonData, bool ownsSkeletonData = false);
    static SkeletonAnimation* createWithJsonFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1);
    static SkeletonAnimation* createWithJsonFile(const std::string& skeletonDataFile, Atlas* atlas, float scale = 1);
    static SkeletonAnimation* createWithBinaryFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1);
    static SkeletonAnimation* createWithBinaryFile(const std::string& skeletonDataFile, Atlas* atlas, float scale = 1);
    static void setGlobalTimeScale(float scale);
    static float getGlobalTimeScale();

    SkeletonAnimation();
    ~SkeletonAnimation() override;

    void update(float dt) override;
    void initialize() override;
    virtual void onAnimationStateEvent(TrackEntry* entry, EventType type, Event* event);
    virtual void onTrackEntryEvent(TrackEntry* entry, EventType type, Event* event);

    // A new state over the caller's data (null keeps the current state).
    void setAnimationStateData(AnimationStateData* stateData);
    void setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration);

    TrackEntry* setAnimation(int trackIndex, const std::string& name, bool loop);
    TrackEntry* addAnimation(int trackIndex, const std::string& name, bool loop, float delay = 0);
    TrackEntry* setEmptyAnimation(int trackIndex, float mixDuration);
    void setEmptyAnimations(float mixDuration);
    TrackEntry* addEmptyAnimation(int trackIndex, float mixDuration, float delay = 0);
    Animation* findAnimation(const std::string& name) const;
    TrackEntry* getCurrent(int trackIndex = 0);
    void clearTracks();
    void clearTrack(int trackIndex = 0);
    AnimationState* getState() const { return state; }

    void setStartListener(const StartListener& listener) { nodeListeners.startListener = listener; }
    void setInterruptListener(const InterruptListener& listener) { nodeListeners.interruptListener = listener; }
    void setEndListener(const EndListener& listener) { nodeListeners.endListener = listener; }
    void setDisposeListener(const DisposeListener& listener) { nodeListeners.disposeListener = listener; }
    void setCompleteListener(const CompleteListener& listener) { nodeListeners.completeListener = listener; }
    void setEventListener(const EventListener& listener) { nodeListeners.eventListener = listener; }

    void setTrackStartListener(TrackEntry* entry, const StartListener& listener);
    void setTrackInterruptListener(TrackEntry* entry, const InterruptListener& listener);
    void setTrackEndListener(TrackEntry* entry, const EndListener& listener);
    void setTrackDisposeListener(TrackEntry* entry, const DisposeListener& listener);
    void setTrackCompleteListener(TrackEntry* entry, const CompleteListener& listener);
    void setTrackEventListener(TrackEntry* entry, const EventListener& listener);

protected:
    // The entry's record, made (and the entry's dispatcher installed) on first use; null without an entry.
    TrackEntryListeners* trackListeners(TrackEntry* entry);
    template <typename Listener>
    void setTrackListener(TrackEntry* entry, Listener TrackEntryListeners::*slot, const Listener& listener);
    // Deletes the state (and its data when owned); its entries' dispose events are still heard.
    void dropState();
    // A new state over stateData, reporting to this node.
    void adoptState(AnimationStateData* stateData, bool ownsData);

    AnimationState* state = nullptr;
    bool ownsAnimationStateData = false;
    bool destroying = false;
    TrackEntryListeners nodeListeners;
};

}  // namespace spine
