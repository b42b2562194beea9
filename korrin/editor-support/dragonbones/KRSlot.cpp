#include "korrin/editor-support/dragonbones/KRSlot.h"

#include "base/IntegerConversion.h"
#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"
#include "korrin/editor-support/dragonbones-runtime/Surface.h"
#include "korrin/editor-support/dragonbones/KRTextureAtlasData.h"

namespace dragonBones {

namespace {

// The 4x4 matrix whose varying entries `m` keeps (m0, m1, m4, m5, m12, m13).
korrin::Mat4 mat4Of(const Matrix& m) {
    korrin::Mat4 out;
    out.m[0] = m.a;
    out.m[1] = m.b;
    out.m[4] = m.c;
    out.m[5] = m.d;
    out.m[12] = m.tx;
    out.m[13] = m.ty;
    return out;
}

}  // namespace

korrin::Mat4 flippedMatrix(const Matrix& m) {
    Matrix flipped = m;
    flipped.c = -m.c;
    flipped.d = -m.d;
    return mat4Of(flipped);
}

void KRSlot::resetForPool() {
    Slot::resetForPool();
    vertices = {};
    indices = {};
    worldVertices = {};
    vertexCount = 0;
    indexCount = 0;
    worldMatrix = korrin::Mat4::IDENTITY;
    localMatrix = Matrix();
    worldMatrixDirty = true;
    color = {255, 255, 255, 255};
}

korrin::middleware::Texture2D* KRSlot::getTexture() const {
    const auto* texture = static_cast<const KRTextureData*>(_textureData);
    if (!texture || !texture->spriteFrame) return nullptr;
    return texture->spriteFrame->getTexture();
}

void KRSlot::adjustTriangles(unsigned newVertexCount, unsigned newIndexCount) {
    if (newVertexCount > vertexCount) {
        vertices.assign(newVertexCount, Vertex());
        worldVertices.assign(newVertexCount, Vertex());
    }
    vertexCount = newVertexCount;
    if (newIndexCount > indexCount) indices.assign(newIndexCount, 0);
    indexCount = newIndexCount;
}

void KRSlot::updateFrame() {
    const VerticesData* meshData = nullptr;
    if (_deformVertices && _display == _meshDisplay) meshData = _deformVertices->verticesData;
    const auto* texture = static_cast<const KRTextureData*>(_textureData);
    if (_displayIndex < 0 || !_display || !texture || !texture->spriteFrame) return;
    const korrin::middleware::Texture2D* page = texture->spriteFrame->getTexture();
    const float pageWidth = page ? static_cast<float>(page->getPixelsWide()) : 0.0f;
    const float pageHeight = page ? static_cast<float>(page->getPixelsHigh()) : 0.0f;
    if (pageWidth <= 0.0f || pageHeight <= 0.0f) return;
    const Rectangle& region = texture->region;

    if (meshData) {
        const int16_t* ints = meshData->data->intArray;
        const float* floats = meshData->data->floatArray;
        const unsigned n = static_cast<unsigned>(ints[meshData->offset + static_cast<int>(BinaryOffset::MeshVertexCount)]);
        const unsigned t = static_cast<unsigned>(ints[meshData->offset + static_cast<int>(BinaryOffset::MeshTriangleCount)]);
        const unsigned f = static_cast<uint16_t>(ints[meshData->offset + static_cast<int>(BinaryOffset::MeshFloatOffset)]);
        adjustTriangles(n, t * 3);
        for (unsigned i = 0; i < n; ++i) {
            Vertex& vertex = vertices[i];
            vertex.x = floats[f + i * 2];
            vertex.y = -floats[f + i * 2 + 1];
            const float u = floats[f + n * 2 + i * 2], v = floats[f + n * 2 + i * 2 + 1];
            if (texture->rotated) {
                vertex.u = (region.x + (1.0f - v) * region.width) / pageWidth;
                vertex.v = (region.y + u * region.height) / pageHeight;
            } else {
                vertex.u = (region.x + u * region.width) / pageWidth;
                vertex.v = (region.y + v * region.height) / pageHeight;
            }
            vertex.r = vertex.g = vertex.b = vertex.a = 255;
        }
        for (unsigned i = 0; i < t * 3; ++i)
            indices[i] = static_cast<uint16_t>(ints[meshData->offset + static_cast<int>(BinaryOffset::MeshVertexIndices) + i]);
        if (meshData->weight) identityTransform();
    } else {
        adjustTriangles(4, 6);
        const float l = region.x / pageWidth, r = (region.x + region.width) / pageWidth;
        const float t = region.y / pageHeight, b = (region.y + region.height) / pageHeight;
        const float quad[4][4] = {{0, 0, l, b}, {region.width, 0, r, b}, {0, region.height, l, t}, {region.width, region.height, r, t}};
        for (int i = 0; i < 4; ++i) {
            vertices[i].x = quad[i][0];
            vertices[i].y = quad[i][1];
            vertices[i].u = quad[i][2];
            vertices[i].v = quad[i][3];
        }
        const uint16_t quadIndices[6] = {0, 1, 2, 1, 3, 2};
        for (int i = 0; i < 6; ++i) indices[i] = quadIndices[i];
    }
    for (unsigned i = 0; i < vertexCount; ++i) worldVertices[i] = vertices[i];
    _visibleDirty = true;
    _blendModeDirty = true;
    _colorDirty = true;
}

namespace {

// Each vertex of a weighted mesh in armature space: per vertex its count of
// influences, then per influence the bone's index (ints) and its weight and
// position on that bone (floats), plus the deform offset of that influence
// when `offsets` is given. An index naming no live bone skips its influence
// and reads none of its numbers. Written with the cursors and the bone list
// in locals: the vertices written could alias them as far as the compiler
// knows, and it would read them again for every influence.
template <bool kDeformed>
void weighVertices(unsigned vertexCount, const int16_t* influences, const float* values, const float* offsets,
                   const std::vector<Bone*>& bones, float scale, KRSlot::Vertex* out) {
    Bone* const* boneList = bones.data();
    const std::size_t boneCount = bones.size();
    for (unsigned i = 0; i < vertexCount; ++i) {
        const int count = *influences++;
        float x = 0.0f, y = 0.0f;
        for (int k = 0; k < count; ++k) {
            const auto boneIndex = static_cast<std::size_t>(*influences++);
            const Bone* bone = boneIndex < boneCount ? boneList[boneIndex] : nullptr;
            if (!bone) continue;
            const Matrix& m = bone->globalTransformMatrix;
            const float w = values[0];
            float xL = values[1] * scale;
            float yL = values[2] * scale;
            values += 3;
            if (kDeformed) {
                xL += offsets[0];
                yL += offsets[1];
                offsets += 2;
            }
            x += (m.a * xL + m.c * yL + m.tx) * w;
            y += (m.b * xL + m.d * yL + m.ty) * w;
        }
        out[i].x = x;
        out[i].y = -y;
    }
}

}  // namespace

void KRSlot::updateMesh() {
    const float scale = _armature->_armatureData->scale;
    if (!_textureData || !_deformVertices || !_deformVertices->verticesData) return;
    const VerticesData& meshData = *_deformVertices->verticesData;
    const int16_t* ints = meshData.data->intArray;
    const float* floats = meshData.data->floatArray;
    const std::vector<float>& deform = _deformVertices->vertices;
    const unsigned n = static_cast<unsigned>(ints[meshData.offset + static_cast<int>(BinaryOffset::MeshVertexCount)]);
    if (n > vertexCount) return;
    if (const WeightData* weight = meshData.weight) {
        const std::vector<Bone*>& bones = _deformVertices->bones;
        const int16_t* influences =
            ints + weight->offset + static_cast<int>(BinaryOffset::WeigthBoneIndices) + static_cast<unsigned>(bones.size());
        const float* values = floats + static_cast<uint16_t>(ints[weight->offset + static_cast<int>(BinaryOffset::WeigthFloatOffset)]);
        if (deform.empty()) weighVertices<false>(n, influences, values, nullptr, bones, scale, vertices.data());
        else weighVertices<true>(n, influences, values, deform.data(), bones, scale, vertices.data());
        identityTransform();
        return;
    }
    // On a surface each vertex moves with the lattice cell it lies in, into the armature's space
    // (the runtime keeps the slot's own matrix the identity).
    const Surface* surface = _parent && _parent->getBoneData()->type == BoneType::Surface ? static_cast<const Surface*>(_parent) : nullptr;
    if (!surface && deform.empty()) return;
    const unsigned f = static_cast<uint16_t>(ints[meshData.offset + static_cast<int>(BinaryOffset::MeshFloatOffset)]);
    for (unsigned i = 0; i < n; ++i) {
        float x = floats[f + i * 2] * scale, y = floats[f + i * 2 + 1] * scale;
        if (!deform.empty()) {
            x += deform[i * 2];
            y += deform[i * 2 + 1];
        }
        if (surface) {
            const Matrix m = surface->matrixAt(x, y);
            const float lx = x;
            x = m.a * lx + m.c * y + m.tx;
            y = m.b * lx + m.d * y + m.ty;
        }
        vertices[i].x = x;
        vertices[i].y = -y;
    }
}

void KRSlot::updateTransform() {
    const Matrix& g = globalTransformMatrix;
    localMatrix.a = g.a;
    localMatrix.b = g.b;
    localMatrix.c = -g.c;
    localMatrix.d = -g.d;
    if (_childArmature) {
        localMatrix.tx = g.tx;
        localMatrix.ty = g.ty;
    } else {
        // The runtime gives an image's pivot from its top edge, y down, at the image's scale; the
        // quad stands on its bottom edge, so the pivot is measured from there: the region's height
        // at that scale, or its width when the region is stored rotated in the atlas.
        float pivotY = _pivotY;
        if (_displayData && _displayData->type == DisplayType::Image && _textureData) {
            const float atlasScale = _textureData->parent ? _textureData->parent->scale : 1.0f;
            const float scale = atlasScale * _armature->_armatureData->scale;
            const Rectangle& region = _textureData->region;
            pivotY = (_textureData->rotated ? region.width : region.height) * scale - _pivotY;
        }
        localMatrix.tx = g.tx - (_pivotX * g.a - pivotY * g.c);
        localMatrix.ty = g.ty - (_pivotX * g.b - pivotY * g.d);
    }
    worldMatrixDirty = true;
}

void KRSlot::identityTransform() {
    localMatrix.a = 1.0f;
    localMatrix.b = 0.0f;
    localMatrix.c = -0.0f;
    localMatrix.d = -1.0f;
    localMatrix.tx = 0.0f;
    localMatrix.ty = 0.0f;
    worldMatrixDirty = true;
}

void KRSlot::updateWorldMatrix() {
    if (!_armature) return;
    auto* holder = static_cast<KRSlot*>(_armature->getParent());
    if (holder) holder->updateWorldMatrix();
    if (!worldMatrixDirty) return;
    if (holder) korrin::Mat4::multiply(holder->worldMatrix, mat4Of(localMatrix), &worldMatrix);
    else worldMatrix = mat4Of(localMatrix);
    worldMatrixDirty = false;
    if (_childArmature) {
        for (Slot* slot : _childArmature->getSlots()) static_cast<KRSlot*>(slot)->worldMatrixDirty = true;
    }
}

void KRSlot::updateVisible() { _visible = _parent->getVisible(); }

void KRSlot::updateBlendMode() {
    if (!_childArmature) return;
    for (Slot* slot : _childArmature->getSlots()) {
        slot->_blendMode = _blendMode;
        slot->updateBlendMode();
    }
}

namespace {

// The multipliers come from files unchecked: a byte keeps the low 8 bits of the truncated product
// whatever its size (the product of 2.0 is 510, byte 254). Products an int holds, every colour
// of a file, take that byte from the int; the rest go through the general rule.
uint8_t colourByte(float multiplier) {
    const float product = multiplier * 255.0f;
    if (product > -2147483648.0f && product < 2147483648.0f) return static_cast<uint8_t>(static_cast<int>(product));
    return korrin::truncateToInteger<uint8_t>(product);
}

}  // namespace

void KRSlot::_updateColor() {
    color.r = colourByte(_colorTransform.redMultiplier);
    color.g = colourByte(_colorTransform.greenMultiplier);
    color.b = colourByte(_colorTransform.blueMultiplier);
    color.a = colourByte(_colorTransform.alphaMultiplier);
}

}  // namespace dragonBones
