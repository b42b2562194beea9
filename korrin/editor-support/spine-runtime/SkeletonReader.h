// Readers of the 3.8 skeleton files: JSON text (SkeletonJson) and the
// binary export (SkeletonBinary). Both build the same SkeletonData, with
// attachments made by an AttachmentLoader (an AtlasAttachmentLoader over the
// atlas by default).
//
// Design decisions:
// - The files come from outside: every count, index and length is checked
//   before it is used. A fault gives null and an error text (getError); an
//   attachment whose region the loader cannot supply is left out.
// - Every 3.8.x version is read; other lines are refused with an error text.
// - Positions, lengths and sizes are multiplied by the scale (setScale);
//   UVs, weights and scale factors are not.
// - Animations are read after the linked meshes are resolved (deform keys
//   name the mesh they deform); a deform key for an attachment the loader
//   left out is dropped with it.
#pragma once

#include "korrin/editor-support/spine-runtime/Animation.h"
#include "korrin/editor-support/spine-runtime/SkeletonData.h"

namespace spine {

// A linked mesh waits for its parent until every skin is read.
struct LinkedMesh {
    MeshAttachment* mesh;
    String skin;
    size_t slotIndex;
    String parent;
    bool inheritDeform;
};

class SkeletonReader : public SpineObject {
public:
    explicit SkeletonReader(Atlas* atlas);
    explicit SkeletonReader(AttachmentLoader* attachmentLoader, bool ownsLoader = false);
    ~SkeletonReader() override;

    void setScale(float scale) { _scale = scale; }
    const String& getError() const { return _error; }
    // Any 3.8.x version string (or none).
    static bool isReadableVersion(const String& version);

protected:
    // Returns false after recording the error.
    bool fail(const char* message, const char* detail = nullptr);
    // Links every pending mesh to its parent; false (with the error) when a
    // skin or parent is missing.
    bool resolveLinkedMeshes(SkeletonData& data);
    void clearLinkedMeshes();

public:
    // The setup index drawn at each place, from (slot, offset) moves listed
    // in setup order; false when a move is out of order, lands outside the
    // slots or on a place another move took.
    static bool drawOrderFromOffsets(size_t slotCount, const Vector<int>& slots, const Vector<int>& offsets,
                                     Vector<int>& drawOrder);
    // One deform key: `count` values from index `start`, scaled, over zeros
    // (weighted) or the setup vertices; false when they do not fit.
    static bool deformKey(VertexAttachment& attachment, size_t start, const float* values, size_t count, float scale,
                          Vector<float>& out);
    // The number of floats a deform key of the attachment holds.
    static size_t deformLength(VertexAttachment& attachment);
    // Adds the timeline (taken) and its last frame time (`frames` holds
    // `entries` floats a frame) to the duration; an empty timeline keys
    // nothing and is deleted.
    static void keepTimeline(Timeline* timeline, const Vector<float>& frames, int entries, Vector<Timeline*>& timelines,
                             float& duration);

protected:

    AttachmentLoader* _attachmentLoader;
    bool _ownsLoader;
    float _scale = 1;
    String _error;
    Vector<LinkedMesh*> _linkedMeshes;
};

class SkeletonJson : public SkeletonReader {
public:
    using SkeletonReader::SkeletonReader;

    SkeletonData* readSkeletonDataFile(const String& path);
    SkeletonData* readSkeletonData(const char* json);
    SkeletonData* readSkeletonData(const char* json, size_t length);
};

class SkeletonBinary : public SkeletonReader {
public:
    using SkeletonReader::SkeletonReader;

    SkeletonData* readSkeletonDataFile(const String& path);
    SkeletonData* readSkeletonData(const unsigned char* binary, int length);
};

}  // namespace spine
