// The pose classes of the Spine runtime for the scripts: bones, slots, attachments, constraints,
// timelines and the vertex-effect base, each one class table on the namespace object "spine".
// The module registrar of jsb_korrin_spine_auto.h calls these functions at their places in its
// fixed order (every parent before its children).
//
// Design decisions:
// - Counts and indexes of the runtime's size type cross as 32-bit numbers both ways (an index
//   argument of -1 is 4294967295, booleans are refused), as scripts written for the 32-bit runtime
//   expect.
// - Calls that would go through a missing object refuse null ("Error processing arguments"):
//   an event timeline's frame event and the attachment a vertex attachment copies into. A
//   constraint given no target stays without one and is skipped when the skeleton updates.
// - A script never frees an attachment: "dereference" gives back only references that scripts
//   took with "reference", and the attachments a script's call makes a skin let go of (a slot may
//   still show them) are held until the script world ends. The references scripts still hold
//   then are given back, and what nobody else holds goes.
//
// Threading: script engine thread (the main thread) only.
#pragma once

namespace se {
class Object;
}
namespace spine {
class Attachment;
}

namespace korrin::spinebindings {
// One reference on the attachment for the scripts, given back when the script world ends.
void holdForScripts(spine::Attachment* attachment);
}  // namespace korrin::spinebindings

#define KR_SPINE_POSE_CLASSES(X) \
    X(Slot) \
    X(ConstraintData) \
    X(Attachment) \
    X(VertexAttachment) \
    X(VertexEffect) \
    X(Timeline) \
    X(CurveTimeline) \
    X(IkConstraintTimeline) \
    X(MeshAttachment) \
    X(TranslateTimeline) \
    X(ShearTimeline) \
    X(AttachmentTimeline) \
    X(PathConstraintMixTimeline) \
    X(PathConstraintPositionTimeline) \
    X(PathConstraintSpacingTimeline) \
    X(IkConstraintData) \
    X(PointAttachment) \
    X(BoneData) \
    X(ScaleTimeline) \
    X(PathAttachment) \
    X(TransformConstraint) \
    X(BoundingBoxAttachment) \
    X(ClippingAttachment) \
    X(DeformTimeline) \
    X(TransformConstraintData) \
    X(ColorTimeline) \
    X(PathConstraint) \
    X(TransformConstraintTimeline) \
    X(Bone) \
    X(EventTimeline) \
    X(TwoColorTimeline) \
    X(DrawOrderTimeline) \
    X(RegionAttachment) \
    X(IkConstraint) \
    X(RotateTimeline) \
    X(SlotData) \
    X(PathConstraintData)

#define KR_DETAIL_SPINE_POSE_REGISTER(Class) bool js_register_korrin_spine_##Class(se::Object* ns);
KR_SPINE_POSE_CLASSES(KR_DETAIL_SPINE_POSE_REGISTER)
#undef KR_DETAIL_SPINE_POSE_REGISTER
