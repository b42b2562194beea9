/*
 * Holds the defaults of a play request, copies requests and edits bone masks. A cleared config
 * carries negative marker values that Animation::playConfig later replaces with real times, play
 * counts and speeds. The two mask functions work on a plain list of bone names, so that the config
 * and a running state can share them; an empty list stands for every bone.
 */
#include "korrin/editor-support/dragonbones-runtime/AnimationConfig.h"

#include <algorithm>

#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"

namespace dragonBones {

// A field added to the class has to be set here and in copyFrom, or a pooled config carries it
// over from its last use.
void AnimationConfig::resetForPool() {
    pauseFadeOut = true;
    fadeOutMode = AnimationFadeOutMode::All;
    fadeOutTweenType = TweenType::Line;
    fadeOutTime = -1.0f;
    pauseFadeIn = true;
    actionEnabled = true;
    additiveBlending = false;
    displayControl = true;
    resetToPose = true;
    fadeInTweenType = TweenType::Line;
    playTimes = -1;
    layer = 0;
    position = 0.0f;
    duration = -1.0f;
    // Negative speeds play backward and are valid, so the marker for the data's own scale lies far
    // below them.
    timeScale = -100.0f;
    weight = 1.0f;
    fadeInTime = -1.0f;
    autoFadeOutTime = -1.0f;
    name.clear();
    animation.clear();
    group.clear();
    boneMask.clear();
}

void AnimationConfig::copyFrom(const AnimationConfig* value) {
    if (!value || value == this) return;
    pauseFadeOut = value->pauseFadeOut;
    fadeOutMode = value->fadeOutMode;
    fadeOutTweenType = value->fadeOutTweenType;
    fadeOutTime = value->fadeOutTime;
    pauseFadeIn = value->pauseFadeIn;
    actionEnabled = value->actionEnabled;
    additiveBlending = value->additiveBlending;
    displayControl = value->displayControl;
    resetToPose = value->resetToPose;
    fadeInTweenType = value->fadeInTweenType;
    playTimes = value->playTimes;
    layer = value->layer;
    position = value->position;
    duration = value->duration;
    timeScale = value->timeScale;
    weight = value->weight;
    fadeInTime = value->fadeInTime;
    autoFadeOutTime = value->autoFadeOutTime;
    name = value->name;
    animation = value->animation;
    group = value->group;
    boneMask = value->boneMask;
}

bool AnimationConfig::containsBoneMask(const std::string& boneName) const {
    return boneMask.empty() || std::find(boneMask.begin(), boneMask.end(), boneName) != boneMask.end();
}

void AnimationConfig::addBoneMask(Armature* armature, const std::string& boneName, bool recursive) {
    addToBoneMask(boneMask, armature, boneName, recursive);
}

void AnimationConfig::removeBoneMask(Armature* armature, const std::string& boneName, bool recursive) {
    removeFromBoneMask(boneMask, armature, boneName, recursive);
}

namespace {

bool listed(const std::vector<std::string>& mask, const std::string& name) {
    return std::find(mask.begin(), mask.end(), name) != mask.end();
}

}  // namespace

void addToBoneMask(std::vector<std::string>& mask, Armature* armature, const std::string& boneName, bool recursive) {
    const Bone* root = armature ? armature->getBone(boneName) : nullptr;
    if (!root) return;
    // Adding to an empty mask narrows it from every bone to this one. The check keeps a name from
    // being listed twice.
    if (!listed(mask, boneName)) mask.push_back(boneName);
    if (!recursive) return;
    for (const Bone* bone : armature->getBones()) {
        if (bone != root && root->contains(bone) && !listed(mask, bone->getName())) mask.push_back(bone->getName());
    }
}

void removeFromBoneMask(std::vector<std::string>& mask, Armature* armature, const std::string& boneName, bool recursive) {
    // Taken out by name alone, so a name the armature does not know can go too; the recursive part
    // needs the bone itself and ends without it.
    auto it = std::find(mask.begin(), mask.end(), boneName);
    if (it != mask.end()) mask.erase(it);
    if (!recursive) return;
    const Bone* root = armature ? armature->getBone(boneName) : nullptr;
    if (!root) return;
    if (!mask.empty()) {
        mask.erase(std::remove_if(mask.begin(), mask.end(),
                                  [&](const std::string& name) {
                                      // A listed name that has no bone in this armature cannot be
                                      // a descendant and stays.
                                      const Bone* bone = armature->getBone(name);
                                      return bone && root->contains(bone);
                                  }),
                   mask.end());
        return;
    }
    // Every bone was in: keep all but the removed branch.
    for (const Bone* bone : armature->getBones()) {
        if (!root->contains(bone)) mask.push_back(bone->getName());
    }
}

}  // namespace dragonBones
