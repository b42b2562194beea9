/*
 * Turns attachments into geometry: vertex positions from bone space to world space, and texture
 * coordinates from a region's place on its atlas page. AtlasAttachmentLoader creates regions and
 * meshes with the atlas values filled in; after the remaining fields are set, updateOffset
 * (regions) or updateUVs (meshes) must run to derive the corner offsets or the page coordinates.
 * The computeWorldVertices methods then combine those stored values with the current bone
 * transforms and write into the caller's buffer. Copies get their own value arrays but keep
 * pointing at the same slot data and deform source.
 */
#include "korrin/editor-support/spine-runtime/Attachment.h"

#include "korrin/editor-support/spine-runtime/Skeleton.h"

namespace spine {

// The second name is the direct base within the attachment family. Regions and meshes also derive
// from HasRendererObject, which is not listed.
SPINE_RTTI_IMPL_NOPARENT(Attachment)
SPINE_RTTI_IMPL(VertexAttachment, Attachment)
SPINE_RTTI_IMPL(RegionAttachment, Attachment)
SPINE_RTTI_IMPL(MeshAttachment, VertexAttachment)
SPINE_RTTI_IMPL(BoundingBoxAttachment, VertexAttachment)
SPINE_RTTI_IMPL(ClippingAttachment, VertexAttachment)
SPINE_RTTI_IMPL(PathAttachment, VertexAttachment)
SPINE_RTTI_IMPL(PointAttachment, Attachment)
SPINE_RTTI_IMPL_NOPARENT(AttachmentLoader)
SPINE_RTTI_IMPL(AtlasAttachmentLoader, AttachmentLoader)

Attachment::Attachment(const String& name) : _name(name) {}
Attachment::~Attachment() = default;

// ---- VertexAttachment ----

namespace {
// Ids step by 2048 (0, 2048, 4096 and so on), which leaves the low 11 bits zero. The mask brings
// the count back to 0 after 65536 attachments, so ids are unique only within such a run.
int nextVertexAttachmentId() {
    static int next = 0;
    return (next++ & 65535) << 11;
}
}  // namespace

// Each attachment takes its own deform keys until told otherwise. Copies also pass through here,
// so they get a fresh id.
VertexAttachment::VertexAttachment(const String& name)
    : Attachment(name), _deformAttachment(this), _id(nextVertexAttachmentId()) {}

VertexAttachment::~VertexAttachment() = default;

void VertexAttachment::computeWorldVertices(Slot& slot, float* worldVertices) {
    computeWorldVertices(slot, 0, _worldVerticesLength, worldVertices, 0);
}

// Writes through the raw buffer and does not grow the vector, which must already hold
// getWorldVerticesLength() floats.
void VertexAttachment::computeWorldVertices(Slot& slot, Vector<float>& worldVertices) {
    computeWorldVertices(slot, 0, _worldVerticesLength, worldVertices.buffer(), 0);
}

void VertexAttachment::computeWorldVertices(Slot& slot, size_t start, size_t count, Vector<float>& worldVertices,
                                            size_t offset, size_t stride) {
    computeWorldVertices(slot, start, count, worldVertices.buffer(), offset, stride);
}

// Without bones, the slot's own bone moves every vertex; with bones, each vertex is the weighted
// sum of its positions under several bones. Both start and count are in floats, two per vertex,
// while offset and stride apply to the output.
void VertexAttachment::computeWorldVertices(Slot& slot, size_t start, size_t count, float* worldVertices,
                                            size_t offset, size_t stride) {
    // The output index at which to stop: a count of 8 with stride 5 and offset 0 gives 20, so
    // pairs go to 0, 5, 10 and 15.
    const size_t end = offset + (count >> 1) * stride;
    Skeleton& skeleton = slot.getBone().getSkeleton();
    Vector<float>& deform = slot.getDeform();
    const float* vertices = _vertices.buffer();
    if (_bones.size() == 0) {
        // Deform values replace the setup vertices only when they cover them.
        if (deform.size() > 0 && deform.size() >= _vertices.size()) vertices = deform.buffer();
        const Bone& bone = slot.getBone();
        const float x = bone.getWorldX(), y = bone.getWorldY();
        const float a = bone.getA(), b = bone.getB(), c = bone.getC(), d = bone.getD();
        // The second test stops at the end of the stored vertices even when the caller asks for
        // more.
        for (size_t v = start, w = offset; w < end && v + 1 < _vertices.size(); v += 2, w += stride) {
            const float vx = vertices[v], vy = vertices[v + 1];
            worldVertices[w] = vx * a + vy * b + x;
            worldVertices[w + 1] = vx * c + vy * d + y;
        }
        return;
    }
    // Weighted records vary in length, so reaching vertex start / 2 means walking over the ones
    // before it. With bones {2, 0, 1, 1, 3} and start 2, one record is passed: v becomes 3 and
    // skip becomes 2, the number of bone influences passed.
    size_t v = 0, skip = 0;
    for (size_t i = 0; i < start && v < _bones.size(); i += 2) {
        const size_t n = _bones[v];
        v += n + 1;
        skip += n;
    }
    Vector<Bone*>& skeletonBones = skeleton.getBones();
    const bool deformed = deform.size() > 0;
    // Three cursors move together: v over counts and bone indices, b over x, y, weight triples,
    // and f over deform pairs. After skipping 2 influences, b starts at 6 and f at 4.
    for (size_t w = offset, b = skip * 3, f = skip << 1; w < end && v < _bones.size(); w += stride) {
        float wx = 0, wy = 0;
        size_t n = _bones[v++];
        // From here n is no longer a count but the index just past this vertex's bone indices.
        n += v;
        for (; v < n; v++, b += 3, f += 2) {
            // An attachment moved to another skeleton may name bones it lacks.
            if (_bones[v] >= skeletonBones.size()) continue;
            const Bone& bone = *skeletonBones[_bones[v]];
            float vx = vertices[b], vy = vertices[b + 1];
            const float weight = vertices[b + 2];
            // Here deform values are added to the setup position, one pair per influence, unlike
            // the boneless case, where they replace it. Influences past the end of the deform data
            // keep their setup position.
            if (deformed && f + 1 < deform.size()) {
                vx += deform[f];
                vy += deform[f + 1];
            }
            // The sum is not divided by the total weight, so the weights of a vertex have to add
            // up to 1 for it to land where its bones put it.
            wx += (vx * bone.getA() + vy * bone.getB() + bone.getWorldX()) * weight;
            wy += (vx * bone.getC() + vy * bone.getD() + bone.getWorldY()) * weight;
        }
        worldVertices[w] = wx;
        worldVertices[w + 1] = wy;
    }
}

// The name and id of the target stay its own. The deform source is carried over, so a copy keeps
// following the keys of the attachment it came from.
void VertexAttachment::copyTo(VertexAttachment* other) {
    if (!other) return;
    other->_bones.clearAndAddAll(_bones);
    other->_vertices.clearAndAddAll(_vertices);
    other->_worldVerticesLength = _worldVerticesLength;
    other->_deformAttachment = _deformAttachment;
}

// ---- RegionAttachment ----

RegionAttachment::RegionAttachment(const String& name) : Attachment(name) {
    // Four corners of x and y. The methods below write these eight floats through raw pointers, so
    // the size must be set before any of them runs.
    _vertexOffset.setSize(8, 0);
    _uvs.setSize(8, 0);
}

RegionAttachment::~RegionAttachment() = default;

// The setters only store values, so call this after changing size, scale, rotation, position or
// trim; until then the corners stay as they were. The result is in the bone's space.
void RegionAttachment::updateOffset() {
    // Units of attachment size per original image pixel. A zero original size gives scale 0
    // instead of a division by zero.
    const float regionScaleX = _regionOriginalWidth != 0 ? _width / _regionOriginalWidth * _scaleX : 0;
    const float regionScaleY = _regionOriginalHeight != 0 ? _height / _regionOriginalHeight * _scaleY : 0;
    // The trimmed rectangle is placed inside the full, centred image. With width 100, original
    // width 50, trim offset 5, region width 40 and scale 1, the region scale is 2, so the left
    // edge is -50 + 10 = -40 and the right edge is -40 + 80 = 40.
    const float localX = -_width / 2 * _scaleX + _regionOffsetX * regionScaleX;
    const float localY = -_height / 2 * _scaleY + _regionOffsetY * regionScaleY;
    const float localX2 = localX + _regionWidth * regionScaleX;
    const float localY2 = localY + _regionHeight * regionScaleY;
    // The corners turn about the attachment's own centre first, and _x and _y are added
    // afterwards, so the position is not rotated.
    const float cosine = MathUtil::cosDeg(_rotation), sine = MathUtil::sinDeg(_rotation);
    const float localXCos = localX * cosine + _x, localXSin = localX * sine;
    const float localYCos = localY * cosine + _y, localYSin = localY * sine;
    const float localX2Cos = localX2 * cosine + _x, localX2Sin = localX2 * sine;
    const float localY2Cos = localY2 * cosine + _y, localY2Sin = localY2 * sine;
    float* offset = _vertexOffset.buffer();
    offset[BLX] = localXCos - localYSin;
    offset[BLY] = localYCos + localXSin;
    offset[ULX] = localXCos - localY2Sin;
    offset[ULY] = localY2Cos + localXSin;
    offset[URX] = localX2Cos - localY2Sin;
    offset[URY] = localY2Cos + localX2Sin;
    offset[BRX] = localX2Cos - localYSin;
    offset[BRY] = localYCos + localX2Sin;
}

// Overwrites the same array setRegionUVs fills, in a different corner order, so whichever is
// called last decides what getUVs returns.
void RegionAttachment::setUVs(float u, float v, float u2, float v2, bool rotate) {
    float* uvs = _uvs.buffer();
    const float order[2][8] = {{u2, v2, u, v2, u, v, u2, v}, {u2, v, u2, v2, u, v2, u, v}};
    for (int i = 0; i < 8; ++i) uvs[i] = order[rotate ? 1 : 0][i];
}

// The pairing with the corners relies on the BLX ... BRY indices being the same ones updateOffset
// uses.
void RegionAttachment::setRegionUVs(float u, float v, float u2, float v2, bool rotate) {
    float* uvs = _uvs.buffer();
    if (rotate) {
        // Stored a quarter turn clockwise on the page: the image's bottom-left
        // corner is the packed rectangle's bottom-right.
        uvs[BLX] = u2, uvs[BLY] = v2;
        uvs[ULX] = u, uvs[ULY] = v2;
        uvs[URX] = u, uvs[URY] = v;
        uvs[BRX] = u2, uvs[BRY] = v;
    } else {
        uvs[BLX] = u, uvs[BLY] = v2;
        uvs[ULX] = u, uvs[ULY] = v;
        uvs[URX] = u2, uvs[URY] = v;
        uvs[BRX] = u2, uvs[BRY] = v2;
    }
}

// Makes room for four corners at the default stride of 2. A vector that is already larger is not
// shrunk.
void RegionAttachment::computeWorldVertices(Bone& bone, Vector<float>& worldVertices, size_t offset, size_t stride) {
    if (worldVertices.size() < offset + 8) worldVertices.setSize(offset + 8, 0);
    computeWorldVertices(bone, worldVertices.buffer(), offset, stride);
}

// Applies the bone's matrix and position to the corners stored by updateOffset, which must have
// run. Only two floats per corner are written, so with a wider stride the floats between them,
// such as texture coordinates or colours, are left alone.
void RegionAttachment::computeWorldVertices(Bone& bone, float* worldVertices, size_t offset, size_t stride) {
    const float x = bone.getWorldX(), y = bone.getWorldY();
    const float a = bone.getA(), b = bone.getB(), c = bone.getC(), d = bone.getD();
    const float* vertexOffset = _vertexOffset.buffer();
    for (int corner = 0; corner < 4; ++corner) {
        const float ox = vertexOffset[corner * 2], oy = vertexOffset[corner * 2 + 1];
        worldVertices[offset] = ox * a + oy * b + x;
        worldVertices[offset + 1] = ox * c + oy * d + y;
        offset += stride;
    }
}

// The derived corners and UVs are copied as they stand, so the copy needs no updateOffset. Its
// reference count starts at 0, whatever the count of the original.
Attachment* RegionAttachment::copy() {
    RegionAttachment* copy = new RegionAttachment(getName());
    copy->_x = _x, copy->_y = _y, copy->_rotation = _rotation, copy->_scaleX = _scaleX, copy->_scaleY = _scaleY;
    copy->_width = _width, copy->_height = _height;
    copy->_regionOffsetX = _regionOffsetX, copy->_regionOffsetY = _regionOffsetY;
    copy->_regionWidth = _regionWidth, copy->_regionHeight = _regionHeight;
    copy->_regionOriginalWidth = _regionOriginalWidth, copy->_regionOriginalHeight = _regionOriginalHeight;
    copyRendererObjectTo(*copy);
    copy->_path = _path;
    copy->_color.set(_color);
    copy->_uvs.clearAndAddAll(_uvs);
    copy->_vertexOffset.clearAndAddAll(_vertexOffset);
    return copy;
}

// ---- MeshAttachment ----

MeshAttachment::MeshAttachment(const String& name) : VertexAttachment(name) {}
MeshAttachment::~MeshAttachment() = default;

// Maps each region UV, a fraction of the upright image, into the region's rectangle on the page.
// Run it again after the region's rectangle, its degrees or the region UVs change.
void MeshAttachment::updateUVs() {
    const size_t n = _regionUVs.size();
    if (_uvs.size() != n) _uvs.setSize(n, 0);
    const float u = _regionU, v = _regionV, width = _regionU2 - _regionU, height = _regionV2 - _regionV;
    const float* regionUVs = _regionUVs.buffer();
    float* uvs = _uvs.buffer();
    switch (_regionDegrees) {
        // Agrees with RegionAttachment::setRegionUVs for a rotated region: the image's bottom-left
        // corner, region UV (0, 1), lands on (u2, v2), and its top-left corner, (0, 0), on (u,
        // v2).
        case 90:
            for (size_t i = 0; i + 1 < n; i += 2) {
                uvs[i] = u + regionUVs[i + 1] * width;
                uvs[i + 1] = v + (1 - regionUVs[i]) * height;
            }
            return;
        // Both axes are reversed, so the image's top-left corner lands on (u2, v2).
        case 180:
            for (size_t i = 0; i + 1 < n; i += 2) {
                uvs[i] = u + (1 - regionUVs[i]) * width;
                uvs[i + 1] = v + (1 - regionUVs[i + 1]) * height;
            }
            return;
        // The axes swap in the opposite sense to 90: the image's top-left corner lands on (u2, v).
        case 270:
            for (size_t i = 0; i + 1 < n; i += 2) {
                uvs[i] = u + (1 - regionUVs[i + 1]) * width;
                uvs[i + 1] = v + regionUVs[i] * height;
            }
            return;
        // Upright regions, and any angle not listed above. With u = 0.25 and u2 = 0.75, a region
        // UV of 0.5 gives 0.25 + 0.5 * 0.5 = 0.5.
        default:
            for (size_t i = 0; i + 1 < n; i += 2) {
                uvs[i] = u + regionUVs[i] * width;
                uvs[i + 1] = v + regionUVs[i + 1] * height;
            }
            return;
    }
}

// The geometry is copied, so later edits to the parent do not reach this mesh. Null only drops the
// link and keeps the geometry already taken. The page coordinates are not refreshed; call
// updateUVs afterwards.
void MeshAttachment::setParentMesh(MeshAttachment* parentMesh) {
    _parentMesh = parentMesh;
    if (!parentMesh) return;
    _bones.clearAndAddAll(parentMesh->_bones);
    _vertices.clearAndAddAll(parentMesh->_vertices);
    _worldVerticesLength = parentMesh->_worldVerticesLength;
    _regionUVs.clearAndAddAll(parentMesh->_regionUVs);
    _triangles.clearAndAddAll(parentMesh->_triangles);
    _hullLength = parentMesh->_hullLength;
    _edges.clearAndAddAll(parentMesh->_edges);
    _width = parentMesh->_width;
    _height = parentMesh->_height;
}

namespace {
// Carries over the region's place, trim and renderer object, but neither the region UVs nor the
// page coordinates, which the callers handle in their own ways.
void copyRegion(const MeshAttachment& from, MeshAttachment& to) {
    from.copyRendererObjectTo(to);
    to.setRegionU(from.getRegionU());
    to.setRegionV(from.getRegionV());
    to.setRegionU2(from.getRegionU2());
    to.setRegionV2(from.getRegionV2());
    to.setRegionRotate(from.getRegionRotate());
    to.setRegionDegrees(from.getRegionDegrees());
    to.setRegionOffsetX(from.getRegionOffsetX());
    to.setRegionOffsetY(from.getRegionOffsetY());
    to.setRegionWidth(from.getRegionWidth());
    to.setRegionHeight(from.getRegionHeight());
    to.setRegionOriginalWidth(from.getRegionOriginalWidth());
    to.setRegionOriginalHeight(from.getRegionOriginalHeight());
}
}  // namespace

// Makes a mesh that shares this one's deform source and takes its geometry from a parent, while
// region, path and colour come from this mesh.
MeshAttachment* MeshAttachment::newLinkedMesh() {
    MeshAttachment* copy = new MeshAttachment(getName());
    copyRegion(*this, *copy);
    copy->_path = _path;
    copy->_color.set(_color);
    copy->_deformAttachment = _deformAttachment;
    // A mesh that is itself linked passes on its own parent, so the new mesh becomes its sibling
    // and not its child.
    copy->setParentMesh(_parentMesh ? _parentMesh : this);
    // Needs both the region from copyRegion and the region UVs from the parent, so it comes last.
    copy->updateUVs();
    return copy;
}

// A linked mesh stays linked in its copy. Any other mesh gets a full copy of its geometry with no
// parent, and the page coordinates are copied rather than worked out again.
Attachment* MeshAttachment::copy() {
    if (_parentMesh) return newLinkedMesh();
    MeshAttachment* copy = new MeshAttachment(getName());
    copyRegion(*this, *copy);
    copy->_path = _path;
    copy->_color.set(_color);
    copyTo(copy);
    copy->_regionUVs.clearAndAddAll(_regionUVs);
    copy->_uvs.clearAndAddAll(_uvs);
    copy->_triangles.clearAndAddAll(_triangles);
    copy->_hullLength = _hullLength;
    copy->_edges.clearAndAddAll(_edges);
    copy->_width = _width;
    copy->_height = _height;
    return copy;
}

// ---- the other attachments ----

Attachment* BoundingBoxAttachment::copy() {
    BoundingBoxAttachment* copy = new BoundingBoxAttachment(getName());
    copyTo(copy);
    copy->_color.set(_color);
    return copy;
}

Attachment* ClippingAttachment::copy() {
    ClippingAttachment* copy = new ClippingAttachment(getName());
    copyTo(copy);
    // The slot data is shared, not duplicated, so the copy ends clipping at the same slot.
    copy->_endSlot = _endSlot;
    copy->_color.set(_color);
    return copy;
}

Attachment* PathAttachment::copy() {
    PathAttachment* copy = new PathAttachment(getName());
    copyTo(copy);
    // The curve lengths are copied along with the vertices they measure; nothing here recomputes
    // them.
    copy->_lengths.clearAndAddAll(_lengths);
    copy->_closed = _closed;
    copy->_constantSpeed = _constantSpeed;
    copy->_color.set(_color);
    return copy;
}

void PointAttachment::computeWorldPosition(Bone& bone, float& outX, float& outY) {
    bone.localToWorld(_x, _y, outX, outY);
}

// Turns a unit vector by the point's rotation, sends it through the bone's matrix without the
// position, and measures the resulting angle. Adding angles would fail on a mirrored or sheared
// bone: with a = -1, b = 0, c = 0, d = 1, a rotation of 30 comes out as 150. The result is in
// degrees, between -180 and 180.
float PointAttachment::computeWorldRotation(Bone& bone) {
    const float cosine = MathUtil::cosDeg(_rotation), sine = MathUtil::sinDeg(_rotation);
    const float x = cosine * bone.getA() + sine * bone.getB();
    const float y = cosine * bone.getC() + sine * bone.getD();
    return std::atan2(y, x) * MathUtil::Rad_Deg;
}

Attachment* PointAttachment::copy() {
    PointAttachment* copy = new PointAttachment(getName());
    copy->_x = _x, copy->_y = _y, copy->_rotation = _rotation;
    copy->_color.set(_color);
    return copy;
}

// ---- loaders ----

AttachmentLoader::AttachmentLoader() = default;
AttachmentLoader::~AttachmentLoader() = default;

// The atlas is not owned, and the attachments made from it refer to its regions, so it must
// outlive them. A null atlas is accepted; every region and mesh request then yields null.
AtlasAttachmentLoader::AtlasAttachmentLoader(Atlas* atlas) : _atlas(atlas) {}

AtlasRegion* AtlasAttachmentLoader::findRegion(const String& name) { return _atlas ? _atlas->findRegion(name) : nullptr; }

RegionAttachment* AtlasAttachmentLoader::newRegionAttachment(Skin&, const String& name, const String& path) {
    // The region is found by path, not by name, so attachments with different names can show the
    // same region.
    AtlasRegion* region = findRegion(path);
    if (!region) return nullptr;
    RegionAttachment* attachment = new RegionAttachment(name);
    attachment->setRendererObject(region);
    // The coordinates are copied and final at this point, but the corners are not: size and
    // placement are still at their defaults, and updateOffset has to follow once they are set.
    attachment->setRegionUVs(region->u, region->v, region->u2, region->v2, region->rotate);
    attachment->setRegionOffsetX(region->offsetX);
    attachment->setRegionOffsetY(region->offsetY);
    attachment->setRegionWidth(static_cast<float>(region->width));
    attachment->setRegionHeight(static_cast<float>(region->height));
    attachment->setRegionOriginalWidth(static_cast<float>(region->originalWidth));
    attachment->setRegionOriginalHeight(static_cast<float>(region->originalHeight));
    return attachment;
}

// Only records the region's place on the page. The new mesh has no region UVs yet, so updateUVs
// must wait until they are filled in.
MeshAttachment* AtlasAttachmentLoader::newMeshAttachment(Skin&, const String& name, const String& path) {
    AtlasRegion* region = findRegion(path);
    if (!region) return nullptr;
    MeshAttachment* attachment = new MeshAttachment(name);
    attachment->setRendererObject(region);
    attachment->setRegionU(region->u);
    attachment->setRegionV(region->v);
    attachment->setRegionU2(region->u2);
    attachment->setRegionV2(region->v2);
    attachment->setRegionRotate(region->rotate);
    // This is the value updateUVs switches on, which lets meshes follow turns of 180 and 270 that
    // the rotate flag does not show.
    attachment->setRegionDegrees(region->degrees);
    attachment->setRegionOffsetX(region->offsetX);
    attachment->setRegionOffsetY(region->offsetY);
    attachment->setRegionWidth(static_cast<float>(region->width));
    attachment->setRegionHeight(static_cast<float>(region->height));
    attachment->setRegionOriginalWidth(static_cast<float>(region->originalWidth));
    attachment->setRegionOriginalHeight(static_cast<float>(region->originalHeight));
    return attachment;
}

// This and the three makers below need no atlas region, so they do not return null for a missing
// one.
BoundingBoxAttachment* AtlasAttachmentLoader::newBoundingBoxAttachment(Skin&, const String& name) {
    return new BoundingBoxAttachment(name);
}

PathAttachment* AtlasAttachmentLoader::newPathAttachment(Skin&, const String& name) { return new PathAttachment(name); }

PointAttachment* AtlasAttachmentLoader::newPointAttachment(Skin&, const String& name) {
    return new PointAttachment(name);
}

ClippingAttachment* AtlasAttachmentLoader::newClippingAttachment(Skin&, const String& name) {
    return new ClippingAttachment(name);
}

// Nothing is left to do once the reader has filled an attachment in, but the base class requires
// an override.
void AtlasAttachmentLoader::configureAttachment(Attachment*) {}

}  // namespace spine
