#include "korrin/editor-support/dragonbones-runtime/Animation.h"

#include "korrin/editor-support/dragonbones-runtime/Armature.h"

namespace dragonBones {

void Animation::init(Armature* armature) {
    if (_armature) return;
    _armature = armature;
    const ArmatureData* data = armature->getArmatureData();
    _animationNames = data->animationNames;
    _animations = data->animations;
}

}  // namespace dragonBones
