// Attachments: what a slot shows or holds (regions, meshes, bounding boxes,
// paths, points, clipping polygons), the loader that makes them while
// skeleton data is read, and the atlas-backed loader that gives regions and
// meshes their texture coordinates.
//
// Design decisions:
// - Attachments are reference counted by the skins that hold them; a skin
//   deletes an attachment when its last reference goes.
// - Vertex attachments keep their vertices as the file holds them: x, y
//   pairs in the slot bone's space, or per vertex a bone count followed by
//   (bone index, x, y, weight) groups ("bones" then holds the counts and
//   indices, "vertices" the x, y, weight triples).
#pragma once

#include "korrin/editor-support/spine-runtime/Atlas.h"
#include "korrin/editor-support/spine-runtime/SpineCore.h"

namespace spine {

class Bone;
class Skin;
class Slot;
class SlotData;

enum AttachmentType {
    AttachmentType_Region,
    AttachmentType_Boundingbox,
    AttachmentType_Mesh,
    AttachmentType_Linkedmesh,
    AttachmentType_Path,
    AttachmentType_Point,
    AttachmentType_Clipping
};

class Attachment : public SpineObject {
    SPINE_RTTI_ROOT_DECL
public:
    explicit Attachment(const String& name);
    ~Attachment() override;
    const String& getName() const { return _name; }
    // A new attachment of the same kind with the same values.
    virtual Attachment* copy() = 0;

    int getRefCount() const { return _refCount; }
    void reference() { ++_refCount; }
    void dereference() { --_refCount; }

private:
    const String _name;
    int _refCount = 0;
};

class VertexAttachment : public Attachment {
    SPINE_RTTI_DECL
public:
    explicit VertexAttachment(const String& name);
    ~VertexAttachment() override;

    void computeWorldVertices(Slot& slot, float* worldVertices);
    void computeWorldVertices(Slot& slot, Vector<float>& worldVertices);
    // Transforms the vertices start / 2 ... (start + count) / 2 - 1 into
    // worldVertices, from offset, one x, y pair every stride floats.
    void computeWorldVertices(Slot& slot, size_t start, size_t count, float* worldVertices, size_t offset,
                              size_t stride = 2);
    void computeWorldVertices(Slot& slot, size_t start, size_t count, Vector<float>& worldVertices, size_t offset,
                              size_t stride = 2);

    int getId() const { return _id; }
    Vector<size_t>& getBones() { return _bones; }
    Vector<float>& getVertices() { return _vertices; }
    size_t getWorldVerticesLength() const { return _worldVerticesLength; }
    void setWorldVerticesLength(size_t length) { _worldVerticesLength = length; }
    // The attachment whose deform keys this one takes (itself by default).
    VertexAttachment* getDeformAttachment() { return _deformAttachment; }
    void setDeformAttachment(VertexAttachment* attachment) { _deformAttachment = attachment; }
    void copyTo(VertexAttachment* other);

protected:
    Vector<size_t> _bones;
    Vector<float> _vertices;
    size_t _worldVerticesLength = 0;
    VertexAttachment* _deformAttachment;

private:
    const int _id;
};

class RegionAttachment : public Attachment, public HasRendererObject {
    SPINE_RTTI_DECL
public:
    static const int BLX = 0, BLY = 1, ULX = 2, ULY = 3, URX = 4, URY = 5, BRX = 6, BRY = 7;

    explicit RegionAttachment(const String& name);
    ~RegionAttachment() override;

    // The corners from the size, scale, rotation, position and region trim.
    void updateOffset();
    // The UVs of the corners from a region's page coordinates, in the order computeWorldVertices
    // gives the corners (what the loader stores and the renderer pairs with the vertices).
    void setRegionUVs(float u, float v, float u2, float v2, bool rotate);
    // The UVs as scripts set them: without rotate (u2, v2), (u, v2), (u, v), (u2, v); with rotate
    // (u2, v), (u2, v2), (u, v2), (u, v). The renderer keeps the UVs the loader gave it.
    void setUVs(float u, float v, float u2, float v2, bool rotate);
    // The four corners (bottom-left, top-left, top-right, bottom-right) in
    // world space, from offset, one pair every stride floats.
    void computeWorldVertices(Bone& bone, float* worldVertices, size_t offset, size_t stride = 2);
    void computeWorldVertices(Bone& bone, Vector<float>& worldVertices, size_t offset, size_t stride = 2);

    float getX() const { return _x; }
    void setX(float v) { _x = v; }
    float getY() const { return _y; }
    void setY(float v) { _y = v; }
    float getRotation() const { return _rotation; }
    void setRotation(float v) { _rotation = v; }
    float getScaleX() const { return _scaleX; }
    void setScaleX(float v) { _scaleX = v; }
    float getScaleY() const { return _scaleY; }
    void setScaleY(float v) { _scaleY = v; }
    float getWidth() const { return _width; }
    void setWidth(float v) { _width = v; }
    float getHeight() const { return _height; }
    void setHeight(float v) { _height = v; }
    Color& getColor() { return _color; }
    const String& getPath() const { return _path; }
    void setPath(const String& path) { _path = path; }
    float getRegionOffsetX() const { return _regionOffsetX; }
    void setRegionOffsetX(float v) { _regionOffsetX = v; }
    float getRegionOffsetY() const { return _regionOffsetY; }
    void setRegionOffsetY(float v) { _regionOffsetY = v; }
    float getRegionWidth() const { return _regionWidth; }
    void setRegionWidth(float v) { _regionWidth = v; }
    float getRegionHeight() const { return _regionHeight; }
    void setRegionHeight(float v) { _regionHeight = v; }
    float getRegionOriginalWidth() const { return _regionOriginalWidth; }
    void setRegionOriginalWidth(float v) { _regionOriginalWidth = v; }
    float getRegionOriginalHeight() const { return _regionOriginalHeight; }
    void setRegionOriginalHeight(float v) { _regionOriginalHeight = v; }
    Vector<float>& getOffset() { return _vertexOffset; }
    Vector<float>& getUVs() { return _uvs; }

    Attachment* copy() override;

private:
    float _x = 0, _y = 0, _rotation = 0, _scaleX = 1, _scaleY = 1, _width = 0, _height = 0;
    float _regionOffsetX = 0, _regionOffsetY = 0, _regionWidth = 0, _regionHeight = 0;
    float _regionOriginalWidth = 0, _regionOriginalHeight = 0;
    Vector<float> _vertexOffset;
    Vector<float> _uvs;
    String _path;
    Color _color{1, 1, 1, 1};
};

class MeshAttachment : public VertexAttachment, public HasRendererObject {
    SPINE_RTTI_DECL
public:
    explicit MeshAttachment(const String& name);
    ~MeshAttachment() override;

    // The page coordinates of every vertex from the region UVs and the
    // region's place on its page.
    void updateUVs();

    int getHullLength() const { return _hullLength; }
    void setHullLength(int v) { _hullLength = v; }
    Vector<float>& getRegionUVs() { return _regionUVs; }
    Vector<float>& getUVs() { return _uvs; }
    Vector<unsigned short>& getTriangles() { return _triangles; }
    Vector<unsigned short>& getEdges() { return _edges; }
    Color& getColor() { return _color; }
    const String& getPath() const { return _path; }
    void setPath(const String& path) { _path = path; }

    float getRegionU() const { return _regionU; }
    void setRegionU(float v) { _regionU = v; }
    float getRegionV() const { return _regionV; }
    void setRegionV(float v) { _regionV = v; }
    float getRegionU2() const { return _regionU2; }
    void setRegionU2(float v) { _regionU2 = v; }
    float getRegionV2() const { return _regionV2; }
    void setRegionV2(float v) { _regionV2 = v; }
    bool getRegionRotate() const { return _regionRotate; }
    void setRegionRotate(bool v) { _regionRotate = v; }
    int getRegionDegrees() const { return _regionDegrees; }
    void setRegionDegrees(int v) { _regionDegrees = v; }
    float getRegionOffsetX() const { return _regionOffsetX; }
    void setRegionOffsetX(float v) { _regionOffsetX = v; }
    float getRegionOffsetY() const { return _regionOffsetY; }
    void setRegionOffsetY(float v) { _regionOffsetY = v; }
    float getRegionWidth() const { return _regionWidth; }
    void setRegionWidth(float v) { _regionWidth = v; }
    float getRegionHeight() const { return _regionHeight; }
    void setRegionHeight(float v) { _regionHeight = v; }
    float getRegionOriginalWidth() const { return _regionOriginalWidth; }
    void setRegionOriginalWidth(float v) { _regionOriginalWidth = v; }
    float getRegionOriginalHeight() const { return _regionOriginalHeight; }
    void setRegionOriginalHeight(float v) { _regionOriginalHeight = v; }
    float getWidth() const { return _width; }
    void setWidth(float v) { _width = v; }
    float getHeight() const { return _height; }
    void setHeight(float v) { _height = v; }

    MeshAttachment* getParentMesh() { return _parentMesh; }
    // Links this mesh to a parent: it takes the parent's bones, vertices,
    // region UVs, triangles, hull and edges.
    void setParentMesh(MeshAttachment* parentMesh);
    MeshAttachment* newLinkedMesh();

    Attachment* copy() override;

private:
    float _regionOffsetX = 0, _regionOffsetY = 0, _regionWidth = 0, _regionHeight = 0;
    float _regionOriginalWidth = 0, _regionOriginalHeight = 0;
    float _regionU = 0, _regionV = 0, _regionU2 = 0, _regionV2 = 0;
    MeshAttachment* _parentMesh = nullptr;
    Vector<float> _uvs;
    Vector<float> _regionUVs;
    Vector<unsigned short> _triangles;
    Vector<unsigned short> _edges;
    String _path;
    Color _color{1, 1, 1, 1};
    int _hullLength = 0;
    bool _regionRotate = false;
    int _regionDegrees = 0;
    float _width = 0, _height = 0;
};

class BoundingBoxAttachment : public VertexAttachment {
    SPINE_RTTI_DECL
public:
    explicit BoundingBoxAttachment(const String& name) : VertexAttachment(name) {}
    Color& getColor() { return _color; }
    Attachment* copy() override;

private:
    Color _color{0, 0, 0, 0};
};

class ClippingAttachment : public VertexAttachment {
    SPINE_RTTI_DECL
public:
    explicit ClippingAttachment(const String& name) : VertexAttachment(name) {}
    // The last slot clipped (inclusive); null clips to the end of the draw order.
    SlotData* getEndSlot() { return _endSlot; }
    void setEndSlot(SlotData* endSlot) { _endSlot = endSlot; }
    Color& getColor() { return _color; }
    Attachment* copy() override;

private:
    SlotData* _endSlot = nullptr;
    Color _color{0, 0, 0, 0};
};

class PathAttachment : public VertexAttachment {
    SPINE_RTTI_DECL
public:
    explicit PathAttachment(const String& name) : VertexAttachment(name) {}
    // The length of the path up to the end of each curve.
    Vector<float>& getLengths() { return _lengths; }
    bool isClosed() const { return _closed; }
    void setClosed(bool closed) { _closed = closed; }
    bool isConstantSpeed() const { return _constantSpeed; }
    void setConstantSpeed(bool constantSpeed) { _constantSpeed = constantSpeed; }
    Color& getColor() { return _color; }
    Attachment* copy() override;

private:
    Vector<float> _lengths;
    bool _closed = false;
    bool _constantSpeed = true;
    Color _color{0, 0, 0, 0};
};

class PointAttachment : public Attachment {
    SPINE_RTTI_DECL
public:
    explicit PointAttachment(const String& name) : Attachment(name) {}
    void computeWorldPosition(Bone& bone, float& outX, float& outY);
    float computeWorldRotation(Bone& bone);
    float getX() const { return _x; }
    void setX(float v) { _x = v; }
    float getY() const { return _y; }
    void setY(float v) { _y = v; }
    float getRotation() const { return _rotation; }
    void setRotation(float v) { _rotation = v; }
    Color& getColor() { return _color; }
    Attachment* copy() override;

private:
    float _x = 0, _y = 0, _rotation = 0;
    Color _color{0, 0, 0, 0};
};

// Makes the attachments a skeleton file asks for. A loader that returns null
// for a region or mesh makes the reader skip that attachment.
class AttachmentLoader : public SpineObject {
    SPINE_RTTI_ROOT_DECL
public:
    AttachmentLoader();
    ~AttachmentLoader() override;
    virtual RegionAttachment* newRegionAttachment(Skin& skin, const String& name, const String& path) = 0;
    virtual MeshAttachment* newMeshAttachment(Skin& skin, const String& name, const String& path) = 0;
    virtual BoundingBoxAttachment* newBoundingBoxAttachment(Skin& skin, const String& name) = 0;
    virtual PathAttachment* newPathAttachment(Skin& skin, const String& name) = 0;
    virtual PointAttachment* newPointAttachment(Skin& skin, const String& name) = 0;
    virtual ClippingAttachment* newClippingAttachment(Skin& skin, const String& name) = 0;
    // Called once the reader has filled an attachment in.
    virtual void configureAttachment(Attachment* attachment) = 0;
};

// Regions and meshes take their region from an atlas; one missing from the
// atlas is skipped (the reader then leaves the attachment out).
class AtlasAttachmentLoader : public AttachmentLoader {
    SPINE_RTTI_DECL
public:
    explicit AtlasAttachmentLoader(Atlas* atlas);
    RegionAttachment* newRegionAttachment(Skin& skin, const String& name, const String& path) override;
    MeshAttachment* newMeshAttachment(Skin& skin, const String& name, const String& path) override;
    BoundingBoxAttachment* newBoundingBoxAttachment(Skin& skin, const String& name) override;
    PathAttachment* newPathAttachment(Skin& skin, const String& name) override;
    PointAttachment* newPointAttachment(Skin& skin, const String& name) override;
    ClippingAttachment* newClippingAttachment(Skin& skin, const String& name) override;
    void configureAttachment(Attachment* attachment) override;
    AtlasRegion* findRegion(const String& name);

private:
    Atlas* _atlas;
};

}  // namespace spine
