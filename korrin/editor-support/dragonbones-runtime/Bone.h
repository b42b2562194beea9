// A bone of a live armature: its pose (origin + offset + animation pose)
// combined with its parent's global matrix under the bone data's inherit
// flags. Bones update parents first (the armature keeps them sorted).
#pragma once

#include <string>

#include "korrin/editor-support/dragonbones-runtime/DataModel.h"
#include "korrin/editor-support/dragonbones-runtime/TimelineState.h"
#include "korrin/editor-support/dragonbones-runtime/TransformObject.h"

namespace dragonBones {

class Bone : public TransformObject {
    BIND_CLASS_TYPE_A(Bone);

public:
    OffsetMode offsetMode;
    Transform animationPose;
    // How the animation states of this update share the bone (cleared when
    // the bone updates).
    BlendState _blendState;

    void init(const BoneData* boneData, Armature* armatureValue);
    // Brings the bone up to date for this pass; with a frame cache index
    // whose pose is cached, takes the cached pose instead.
    void update(int cacheFrameIndex);
    // Brings this bone (and its unfinished parents) up to date now; used by
    // constraints that must see final positions.
    void updateByConstraint();
    void invalidUpdate() { _transformDirty = true; }
    bool contains(const Bone* value) const;

    const BoneData* getBoneData() const { return _boneData; }
    const std::string& getName() const { return _boneData->name; }
    Bone* getParent() const { return _parent; }
    bool getVisible() const { return _visible; }
    void setVisible(bool value);
    int getOffsetMode() const { return static_cast<int>(offsetMode); }
    void setOffsetMode(int value) { offsetMode = static_cast<OffsetMode>(value); }

    // Set when this bone's global matrix was recomputed in the current pass.
    bool _childrenTransformDirty;
    bool _transformDirty;
    bool _hasConstraint;
    bool _visible;
    // The pass (armature update count) this bone was last brought up to date in.
    unsigned _updatePass;
    // The cached frame the armature showed at that pass (-1: none).
    int _shownFrame;
    const BoneData* _boneData;
    Bone* _parent;

protected:
    void resetForPool() override;
    // Computes the global matrix (and `global`) from the pose and the parent.
    virtual void updateGlobalTransformMatrix();
    // Called when the bone takes the pose of another cached frame than it
    // showed (while the armature stays on one frame, nothing is posed).
    virtual void onCachedFrame() {}
};

}  // namespace dragonBones
