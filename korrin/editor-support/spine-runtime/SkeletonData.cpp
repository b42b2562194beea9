/*
 * Stores skins as per-slot lists of named attachments and looks up a skeleton's shared definitions
 * by name. A skin passes its attachment calls to its map, which takes a reference on what it
 * stores and releases it on replacement, removal or destruction. Merging, copying and switching
 * skins all walk another skin's map through the same iterator. The skeleton data owns its lists
 * and deletes their items when it is destroyed.
 */
#include "korrin/editor-support/spine-runtime/SkeletonData.h"

#include "korrin/editor-support/spine-runtime/Animation.h"
#include "korrin/editor-support/spine-runtime/Skeleton.h"

namespace spine {

namespace {
// Linear scan: the first match wins if names repeat, and null means that there is none.
template <typename T>
T* findByName(Vector<T*>& items, const String& name) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->getName() == name) return items[i];
    return nullptr;
}

template <typename T>
int findIndexByName(Vector<T*>& items, const String& name) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->getName() == name) return static_cast<int>(i);
    return -1;
}

// Counterpart of the reference() in put: gives up one reference and deletes the attachment once no
// holder is left.
void releaseAttachment(Attachment* attachment) {
    if (!attachment) return;
    attachment->dereference();
    if (attachment->getRefCount() <= 0) delete attachment;
}
}  // namespace

// ---- Skin::AttachmentMap ----

Skin::AttachmentMap::~AttachmentMap() {
    for (size_t slot = 0; slot < _buckets.size(); ++slot) {
        Vector<Entry>& bucket = _buckets[slot];
        for (size_t i = 0; i < bucket.size(); ++i) releaseAttachment(bucket[i]._attachment);
    }
}

// Returns a position within the slot's bucket, or -1, also for slots beyond the last bucket.
// Removing an entry shifts later positions, so the result should not be kept.
int Skin::AttachmentMap::find(size_t slotIndex, const String& name) {
    if (slotIndex >= _buckets.size()) return -1;
    Vector<Entry>& bucket = _buckets[slotIndex];
    for (size_t i = 0; i < bucket.size(); ++i)
        if (bucket[i]._name == name) return static_cast<int>(i);
    return -1;
}

// Adds an entry or replaces the one with the same slot and name. A null attachment is ignored and
// does not clear an existing entry.
void Skin::AttachmentMap::put(size_t slotIndex, const String& name, Attachment* attachment) {
    if (!attachment) return;
    // Buckets are indexed by slot, so slot 5 in an empty map creates six. This has to precede
    // taking the bucket reference, which growing the vector could invalidate.
    if (slotIndex >= _buckets.size()) _buckets.setSize(slotIndex + 1, Vector<Entry>());
    Vector<Entry>& bucket = _buckets[slotIndex];
    const int existing = find(slotIndex, name);
    // Taken before the old one is released: if the same attachment is stored again, its count goes
    // 1, 2, 1 instead of reaching 0 and deleting it.
    attachment->reference();
    if (existing >= 0) {
        Attachment* replaced = bucket[existing]._attachment;
        bucket[existing]._attachment = attachment;
        releaseAttachment(replaced);
        return;
    }
    bucket.add(Entry{slotIndex, name, attachment});
}

Attachment* Skin::AttachmentMap::get(size_t slotIndex, const String& name) {
    const int index = find(slotIndex, name);
    return index < 0 ? nullptr : _buckets[slotIndex][index]._attachment;
}

void Skin::AttachmentMap::remove(size_t slotIndex, const String& name) {
    const int index = find(slotIndex, name);
    if (index < 0) return;
    // The pointer is saved first because removeAt destroys the entry that holds it.
    Attachment* attachment = _buckets[slotIndex][index]._attachment;
    _buckets[slotIndex].removeAt(static_cast<size_t>(index));
    releaseAttachment(attachment);
}

// Does the actual advancing past exhausted and empty buckets. next() has no check of its own, so
// each next() needs a hasNext() that returned true before it.
bool Skin::AttachmentMap::Entries::hasNext() {
    while (_slot < _buckets.size()) {
        if (_index < _buckets[_slot].size()) return true;
        ++_slot;
        _index = 0;
    }
    return false;
}

Skin::AttachmentMap::Entry& Skin::AttachmentMap::Entries::next() { return _buckets[_slot][_index++]; }

// ---- Skin ----

Skin::~Skin() = default;

void Skin::setAttachment(size_t slotIndex, const String& name, Attachment* attachment) {
    _attachments.put(slotIndex, name, attachment);
}

Attachment* Skin::getAttachment(size_t slotIndex, const String& name) { return _attachments.get(slotIndex, name); }

void Skin::removeAttachment(size_t slotIndex, const String& name) { _attachments.remove(slotIndex, name); }

// Appends to names without clearing it; a slot with no bucket adds nothing.
void Skin::findNamesForSlot(size_t slotIndex, Vector<String>& names) {
    if (Vector<AttachmentMap::Entry>* bucket = _attachments.bucket(slotIndex))
        for (size_t i = 0; i < bucket->size(); ++i) names.add((*bucket)[i]._name);
}

// Appends plain pointers without taking references, so they are valid only while something else
// holds the attachments.
void Skin::findAttachmentsForSlot(size_t slotIndex, Vector<Attachment*>& attachments) {
    if (Vector<AttachmentMap::Entry>* bucket = _attachments.bucket(slotIndex))
        for (size_t i = 0; i < bucket->size(); ++i) attachments.add((*bucket)[i]._attachment);
}

void Skin::addBonesAndConstraints(Skin& other) {
    for (size_t i = 0; i < other._bones.size(); ++i)
        if (!_bones.contains(other._bones[i])) _bones.add(other._bones[i]);
    for (size_t i = 0; i < other._constraints.size(); ++i)
        if (!_constraints.contains(other._constraints[i])) _constraints.add(other._constraints[i]);
}

// Shares the attachments instead of copying them: both skins then hold a reference. Entries with
// the same slot and name are replaced by the other skin's.
void Skin::addSkin(Skin* other) {
    // Adding a skin to itself would write to the map while iterating over it.
    if (!other || other == this) return;
    addBonesAndConstraints(*other);
    AttachmentMap::Entries entries = other->getAttachments();
    while (entries.hasNext()) {
        AttachmentMap::Entry& entry = entries.next();
        setAttachment(entry._slotIndex, entry._name, entry._attachment);
    }
}

// Like addSkin, but stores new attachment objects, so the two skins don't share them.
void Skin::copySkin(Skin* other) {
    if (!other || other == this) return;
    addBonesAndConstraints(*other);
    AttachmentMap::Entries entries = other->getAttachments();
    while (entries.hasNext()) {
        AttachmentMap::Entry& entry = entries.next();
        Attachment* attachment = entry._attachment;
        // Meshes become linked meshes of the original, while other attachments go through their
        // own copy().
        Attachment* copy = isInstanceOf<MeshAttachment>(attachment)
                               ? static_cast<MeshAttachment*>(attachment)->newLinkedMesh()
                               : attachment->copy();
        setAttachment(entry._slotIndex, entry._name, copy);
    }
}

// Switches a skeleton from oldSkin to this skin, touching only slots that currently show oldSkin's
// attachment. Slots showing something else keep it, as do those for which this skin has no entry
// of that slot and name.
void Skin::attachAll(Skeleton& skeleton, Skin& oldSkin) {
    Vector<Slot*>& slots = skeleton.getSlots();
    AttachmentMap::Entries entries = oldSkin.getAttachments();
    while (entries.hasNext()) {
        AttachmentMap::Entry& entry = entries.next();
        // A skin may name slots that this skeleton does not have.
        if (entry._slotIndex >= slots.size()) continue;
        Slot* slot = slots[entry._slotIndex];
        if (slot->getAttachment() != entry._attachment) continue;
        if (Attachment* attachment = getAttachment(entry._slotIndex, entry._name)) slot->setAttachment(attachment);
    }
}

// ---- SkeletonData ----

SkeletonData::SkeletonData() = default;

SkeletonData::~SkeletonData() {
    deleteAll(_animations);  // their events and deform keys point into the rest
    deleteAll(_bones);
    deleteAll(_slots);
    deleteAll(_skins);
    // Only reset, never deleted here, as the skins are deleted through their list.
    _defaultSkin = nullptr;
    deleteAll(_events);
    deleteAll(_ikConstraints);
    deleteAll(_transformConstraints);
    deleteAll(_pathConstraints);
}

// The finders return pointers that remain owned by this object and end with it. Each call scans
// its list, so callers that need a result often should keep it.
BoneData* SkeletonData::findBone(const String& name) { return findByName(_bones, name); }
int SkeletonData::findBoneIndex(const String& name) { return findIndexByName(_bones, name); }
SlotData* SkeletonData::findSlot(const String& name) { return findByName(_slots, name); }
int SkeletonData::findSlotIndex(const String& name) { return findIndexByName(_slots, name); }
Skin* SkeletonData::findSkin(const String& name) { return findByName(_skins, name); }
EventData* SkeletonData::findEvent(const String& name) { return findByName(_events, name); }
IkConstraintData* SkeletonData::findIkConstraint(const String& name) { return findByName(_ikConstraints, name); }
TransformConstraintData* SkeletonData::findTransformConstraint(const String& name) {
    return findByName(_transformConstraints, name);
}
PathConstraintData* SkeletonData::findPathConstraint(const String& name) { return findByName(_pathConstraints, name); }
int SkeletonData::findPathConstraintIndex(const String& name) { return findIndexByName(_pathConstraints, name); }
Animation* SkeletonData::findAnimation(const String& name) { return findByName(_animations, name); }

}  // namespace spine
