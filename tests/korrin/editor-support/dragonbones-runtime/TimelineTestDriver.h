// Plays one animation of an armature through the timeline states alone, the
// way an animation state drives them (TimelineState.h): one state at full
// weight, no fade, seeking to a time. Lets the timeline tests check every
// timeline kind against the official runtime without the animation player.
#pragma once

#include <cmath>
#include <deque>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones-runtime/TimelineState.h"

namespace dbtest {

using namespace dragonBones;

class TimelineTestDriver {
public:
    TimelineTestDriver(Armature* armature, const AnimationData* animation) : _armature(armature) {
        _playhead.armature = armature;
        _playhead.animationData = animation;
        _playhead.frameRate = animation->parent->frameRate;
        _playhead.lastFrame = animation->frameCount;
        _playhead.armatureData = animation->parent;
        _playhead.dragonBonesData = animation->parent->parent;
        _playhead.duration = animation->duration;
        _playhead.playTimes = animation->playTimes;
        _action = BaseObject::borrowObject<ActionTimelineState>();
        _playhead.actionTimeline = _action;
        _action->init(&_playhead, animation->actionTimeline);
        auto* data = const_cast<AnimationData*>(animation);
        if (animation->zOrderTimeline) {
            auto* zOrder = BaseObject::borrowObject<ZOrderTimelineState>();
            zOrder->init(&_playhead, animation->zOrderTimeline);
            _others.push_back(zOrder);
        }
        for (Bone* bone : armature->getBones()) {
            // A surface's lattice timelines blend with its bone timelines.
            for (const auto* timelines : {data->getBoneTimelines(bone->getName()), data->getSurfaceTimelines(bone->getName())}) {
                if (!timelines) continue;
                _poses.emplace_back();
                BonePose* pose = &_poses.back();
                for (const TimelineData* timelineData : *timelines) {
                    BoneTimelineState* timeline = createBoneTimeline(timelineData->type);
                    if (!timeline) continue;
                    timeline->bone = bone;
                    timeline->bonePose = pose;
                    timeline->init(&_playhead, timelineData);
                    _bones.push_back(timeline);
                }
            }
        }
        for (Slot* slot : armature->getSlots()) {
            const auto* timelines = data->getSlotTimelines(slot->getName());
            if (!timelines) continue;
            for (const TimelineData* timelineData : *timelines) {
                SlotTimelineState* timeline = createSlotTimeline(timelineData->type);
                if (!timeline) continue;
                timeline->slot = slot;
                timeline->init(&_playhead, timelineData);
                _others.push_back(timeline);
            }
        }
        for (Constraint* constraint : armature->getConstraints()) {
            const auto* timelines = data->getConstraintTimelines(constraint->getName());
            if (!timelines) continue;
            for (const TimelineData* timelineData : *timelines) {
                ConstraintTimelineState* timeline = createConstraintTimeline(timelineData->type);
                if (!timeline) continue;
                timeline->constraint = constraint;
                timeline->init(&_playhead, timelineData);
                _others.push_back(timeline);
            }
        }
    }
    ~TimelineTestDriver() {
        _action->returnToPool();
        for (TimelineState* t : _bones) t->returnToPool();
        for (TimelineState* t : _others) t->returnToPool();
    }

    // Poses the armature at `time` seconds and stops there, as a seek does:
    // the action timeline jumps while the state still plays, the others
    // arrive at their key frames again.
    void seek(float time) {
        // A time past the end (or before the start) wraps into the animation.
        const float duration = _playhead.duration;
        if (duration > 0.0f && (time < 0.0f || time > duration)) {
            time = std::fmod(time, duration);
            if (time < 0.0f) time += duration;
        }
        // A seek plays the animation once, stopped at the time.
        _playhead.playTimes = 1;
        _playhead.playheadState = 3;
        _action->setCurrentTime(time);
        // The timelines read the play head from the playhead.
        _playhead.moveTo(_action->playState, _action->currentPlayTimes, _action->currentTime);
        for (TimelineState* t : _bones) t->playState = -1;
        for (TimelineState* t : _others) t->playState = -1;
        _playhead.playheadState = 1;
        apply(time);
    }
private:
    void apply(float time) {
        for (TimelineState* t : _others) t->update(time);
        const Bone* previous = nullptr;
        int blend = 0;
        for (BoneTimelineState* t : _bones) {
            t->update(time);
            if (t->bone != previous) {
                blend = t->bone->_blendState.update(1.0f, 0);
                previous = t->bone;
            }
            if (blend > 0) t->blend(blend);
        }
        _armature->advanceTime(0.0f);
    }

    Armature* _armature;
    TimelinePlayhead _playhead;
    ActionTimelineState* _action;
    std::vector<BoneTimelineState*> _bones;
    std::vector<TimelineState*> _others;
    std::deque<BonePose> _poses;  // the timelines point into it
};

}  // namespace dbtest
