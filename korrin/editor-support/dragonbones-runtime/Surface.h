// A surface bone of a live armature: a lattice (SurfaceData) whose vertices,
// with the offsets its surface timelines blend in, follow the parent bone
// (each vertex through the parent's lattice when the parent is a surface
// too). What hangs on it is placed in the lattice's own square (-200 .. 200
// on both axes): a point there moves with the triangle of the lattice cell
// it falls in (each cell is cut from its top-right to its bottom-left
// corner), and points outside the square, up to 1000 away, with strips of
// cells reaching out to where the surface's overall matrix puts them.
//
// The overall matrix (globalTransformMatrix) maps the square onto the
// lattice's four corners on average; it places what lies further out.
#pragma once

#include <vector>

#include "korrin/editor-support/dragonbones-runtime/Bone.h"

namespace dragonBones {

class Surface : public Bone {
    BIND_CLASS_TYPE_A(Surface);

public:
    // The matrix that places a point (x, y) of the lattice's square.
    Matrix matrixAt(float x, float y) const;
    const SurfaceData& surfaceData() const { return *static_cast<const SurfaceData*>(_boneData); }

    // Offsets of the lattice vertices (x, y pairs, in the parent's space)
    // that the animation states blended in.
    std::vector<float> _deformVertices;
    // The lattice vertices in armature space.
    std::vector<float> _vertices;

protected:
    void resetForPool() override;
    void updateGlobalTransformMatrix() override;
    // A cached frame holds the surface's matrix (and what hangs on it): the
    // lattice follows the cached parent and the offsets its timelines blend
    // on that frame, for meshes drawn through it.
    void onCachedFrame() override;

private:
    // Places the lattice vertices: offsets added, through the parent.
    void updateLattice();
    Point latticePoint(unsigned column, unsigned row) const;
    Point outerPoint(float x, float y) const;
};

// The matrix of `bone` as a parent sees it at its child's position (x, y):
// a surface's cell there, any other bone's global matrix.
Matrix parentMatrixAt(const Bone& bone, float x, float y);

}  // namespace dragonBones
