// The engine's slot for the DragonBones runtime: per slot a small triangle
// mesh in the 20-byte vertex layout of vertex format 5 (local vertices with
// texture coordinates, indices), a local matrix (y flipped), a 4x4 world
// matrix relative to the root armature and an 8-bit colour. The armature
// display writes them into the shared mesh buffer. The slot is its own raw
// and mesh display.
//
// Design decisions:
// - An image's quad has the region's size and stands on its bottom edge,
//   y up: the runtime's pivot, measured from the top edge at the texture's
//   scale, is flipped by the region's height at that scale, or by its width
//   when the region is stored rotated in the atlas.
//
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "base/math/Mat4.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/Slot.h"

namespace dragonBones {

class KRSlot : public Slot {
    BIND_CLASS_TYPE_A(KRSlot);

public:
    struct Vertex {
        float x = 0.0f, y = 0.0f, u = 0.0f, v = 0.0f;
        uint8_t r = 0, g = 0, b = 0, a = 0;
    };
    static_assert(sizeof(Vertex) == 20, "vertex format 5 is 20 bytes");

    // What every update writes first, beside the runtime's slot: with many
    // armatures an update is a walk through memory no longer cached. The
    // local matrix is the flipped form (flippedMatrix) kept as the six
    // entries that vary: a = m0, b = m1, c = m4, d = m5, tx = m12, ty = m13.
    Matrix localMatrix;
    bool worldMatrixDirty = true;
    struct { uint8_t r, g, b, a; } color{255, 255, 255, 255};
    std::vector<Vertex> vertices;
    korrin::Mat4 worldMatrix;
    std::vector<uint16_t> indices;
    unsigned vertexCount = 0;
    unsigned indexCount = 0;
    std::vector<Vertex> worldVertices;

    korrin::middleware::Texture2D* getTexture() const;
    // Local matrix times the holding slot's world matrix, brought up to date
    // through the child armatures' holding slots first.
    void updateWorldMatrix();
    void updateVisible() override;
    void updateBlendMode() override;
    void _updateColor() override;

protected:
    void resetForPool() override;
    void initDisplay(void*, bool) override {}
    void disposeDisplay(void*, bool) override {}
    void onUpdateDisplay() override {}
    void addDisplay() override { _visible = true; }
    void replaceDisplay(void*, bool) override {}
    void removeDisplay() override { _visible = false; }
    void updateZOrder() override {}
    void updateFrame() override;
    void updateMesh() override;
    void updateTransform() override;
    void identityTransform() override;

private:
    void adjustTriangles(unsigned newVertexCount, unsigned newIndexCount);
};

// The 4x4 form of a runtime matrix (a, b, c, d, tx, ty) with the y axis
// flipped, as a slot's local matrix takes it: m0 = a, m1 = b, m4 = -c,
// m5 = -d, m12 = tx, m13 = ty. Bones reach the cache's frames and the
// attached nodes in this form.
korrin::Mat4 flippedMatrix(const Matrix& m);

}  // namespace dragonBones
