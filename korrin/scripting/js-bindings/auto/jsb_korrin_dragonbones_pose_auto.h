// The pose classes of the DragonBones runtime for the scripts: bones and slots with their data,
// transforms and matrices, bounding boxes, skins, atlases and texture data, data sets and event
// objects, each one class table on the namespace object "dragonBones". The module registrar of
// jsb_korrin_dragonbones_auto.h calls these functions at their places in its fixed order (every
// parent before its children).
//
// Design decisions:
// - Transforms and matrices are live views into their owner (a bone's or slot's global, offset
//   and matrix, a bone data's transform, the display or bone data an origin points into): one
//   script object per view, recorded under its owner and detached when the runtime pools or
//   destroys the owner.
// - Calls that would go through a missing object refuse null ("Error processing arguments"):
//   a bone's init, the texture an atlas adds, the armature a data set adds. A slot data may lose
//   its bone (or get another armature's): armatures built from it then leave that slot out.
//   A texture or armature data that another live atlas or data set holds is refused too: both
//   owners would give it back to the pool.
// - Display indexes from scripts are kept below 65,536 (the runtime grows a slot's display list
//   to the index). A slot shows no armature that holds it, nor one another slot shows.
// - A script-made bounding box belongs to the runtime's live list, not to its script object: it
//   stays until a script pools it or the engine is cleaned up.
//
// Threading: script engine thread (the main thread) only.
#pragma once

namespace se {
class Object;
}

#define KR_DRAGONBONES_POSE_CLASSES(X) \
    X(Slot) \
    X(Matrix) \
    X(BoundingBoxData) \
    X(PolygonBoundingBoxData) \
    X(Transform) \
    X(TextureData) \
    X(TextureAtlasData) \
    X(BoneData) \
    X(EllipseBoundingBoxData) \
    X(TransformObject) \
    X(Bone) \
    X(RectangleBoundingBoxData) \
    X(SkinData) \
    X(EventObject) \
    X(SlotData) \
    X(DragonBonesData)

#define KR_DETAIL_DRAGONBONES_POSE_REGISTER(Class) bool js_register_korrin_dragonbones_##Class(se::Object* ns);
KR_DRAGONBONES_POSE_CLASSES(KR_DETAIL_DRAGONBONES_POSE_REGISTER)
#undef KR_DETAIL_DRAGONBONES_POSE_REGISTER
