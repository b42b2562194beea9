#include "korrin/editor-support/dragonbones-runtime/Surface.h"

#include <algorithm>
#include <cmath>

namespace dragonBones {

namespace {

// Half the side of the lattice's square, and how far out its strips reach.
constexpr float kHalfSide = 200.0f;
constexpr float kReach = 1000.0f;

// The affine matrix taking the triangle (p0, p1, p2) of the square, given by
// its corner (x0, y0) with p1 at x1 on the same row and p2 at y2 on the same
// column, onto (q0, q1, q2).
Matrix triangleMatrix(float x0, float y0, float x1, float y2, const Point& q0, const Point& q1, const Point& q2) {
    Matrix m;
    m.a = (q1.x - q0.x) / (x1 - x0);
    m.b = (q1.y - q0.y) / (x1 - x0);
    m.c = (q2.x - q0.x) / (y2 - y0);
    m.d = (q2.y - q0.y) / (y2 - y0);
    m.tx = q0.x - m.a * x0 - m.c * y0;
    m.ty = q0.y - m.b * x0 - m.d * y0;
    return m;
}

// Where a point falls along one axis of the square: the index of its cell (0
// off the square) and the cell's ends; off the square, the strip on the side
// the point leaves by.
struct Span {
    unsigned index;
    float low, high;
};

Span spanAt(float at, bool inside, unsigned segments) {
    if (!inside) return at < 0.0f ? Span{0, -kReach, -kHalfSide} : Span{0, kHalfSide, kReach};
    const float cell = 2.0f * kHalfSide / segments;
    const unsigned index = std::min(segments - 1, static_cast<unsigned>((at + kHalfSide) / cell));
    const float low = -kHalfSide + index * cell;
    return {index, low, low + cell};
}

}  // namespace

void Surface::resetForPool() {
    Bone::resetForPool();
    _deformVertices.clear();
    _vertices.clear();
}

Point Surface::latticePoint(unsigned column, unsigned row) const {
    const std::size_t i = (static_cast<std::size_t>(row) * (surfaceData().segmentX + 1) + column) * 2;
    return Point(_vertices[i], _vertices[i + 1]);
}

Point Surface::outerPoint(float x, float y) const {
    Point out;
    globalTransformMatrix.transformPoint(x, y, out);
    return out;
}

Matrix Surface::matrixAt(float x, float y) const {
    const SurfaceData& data = surfaceData();
    const bool insideX = x >= -kHalfSide && x < kHalfSide, insideY = y >= -kHalfSide && y < kHalfSide;
    // Beyond the strips, or off both sides of the square at once: the overall matrix.
    if (_vertices.empty() || !(std::fabs(x) <= kReach && std::fabs(y) <= kReach) || (!insideX && !insideY))
        return globalTransformMatrix;
    // The cell's column and row in the square (a strip takes the row or
    // column of the side it leaves by), its corners in the square and where
    // they are now.
    const Span across = spanAt(x, insideX, data.segmentX), down = spanAt(y, insideY, data.segmentY);
    const unsigned column = across.index, row = down.index;
    const float left = across.low, right = across.high, top = down.low, bottom = down.high;
    Point topLeft, topRight, bottomLeft, bottomRight;
    if (insideX && insideY) {
        topLeft = latticePoint(column, row);
        topRight = latticePoint(column + 1, row);
        bottomLeft = latticePoint(column, row + 1);
        bottomRight = latticePoint(column + 1, row + 1);
    } else if (!insideX) {
        // Left or right strip: the lattice's side column and points out at the reach.
        const unsigned side = x < 0.0f ? 0 : data.segmentX;
        const Point nearTop = latticePoint(side, row), nearBottom = latticePoint(side, row + 1);
        const Point farTop = outerPoint(x < 0.0f ? left : right, top), farBottom = outerPoint(x < 0.0f ? left : right, bottom);
        topLeft = x < 0.0f ? farTop : nearTop;
        bottomLeft = x < 0.0f ? farBottom : nearBottom;
        topRight = x < 0.0f ? nearTop : farTop;
        bottomRight = x < 0.0f ? nearBottom : farBottom;
    } else {
        // Top or bottom strip.
        const unsigned side = y < 0.0f ? 0 : data.segmentY;
        const Point nearLeft = latticePoint(column, side), nearRight = latticePoint(column + 1, side);
        const Point farLeft = outerPoint(left, y < 0.0f ? top : bottom), farRight = outerPoint(right, y < 0.0f ? top : bottom);
        topLeft = y < 0.0f ? farLeft : nearLeft;
        topRight = y < 0.0f ? farRight : nearRight;
        bottomLeft = y < 0.0f ? nearLeft : farLeft;
        bottomRight = y < 0.0f ? nearRight : farRight;
    }
    // Above the cell's diagonal (top-right to bottom-left) the top-left
    // triangle, below it the bottom-right one.
    const float diagonal = top + (right - x) * (bottom - top) / (right - left);
    if (y > diagonal) return triangleMatrix(right, bottom, left, top, bottomRight, bottomLeft, topRight);
    return triangleMatrix(left, top, right, bottom, topLeft, topRight, bottomLeft);
}

void Surface::updateLattice() {
    const SurfaceData& data = surfaceData();
    const std::size_t count = data.vertices.size();
    _deformVertices.resize(count, 0.0f);
    _vertices.resize(count);
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        const float x = data.vertices[i] + _deformVertices[i], y = data.vertices[i + 1] + _deformVertices[i + 1];
        Point at(x, y);
        if (_parent) parentMatrixAt(*_parent, x, y).transformPoint(x, y, at);
        _vertices[i] = at.x;
        _vertices[i + 1] = at.y;
    }
}

void Surface::onCachedFrame() {
    // The surface's timelines blend anew on every cached frame.
    _blendState.dirty = false;
    updateLattice();
    _childrenTransformDirty = true;
}

void Surface::updateGlobalTransformMatrix() {
    const SurfaceData& data = surfaceData();
    updateLattice();
    // The square's corners on average onto the lattice's corners.
    const Point tl = latticePoint(0, 0), tr = latticePoint(data.segmentX, 0);
    const Point bl = latticePoint(0, data.segmentY), br = latticePoint(data.segmentX, data.segmentY);
    const float side = 4.0f * kHalfSide;
    globalTransformMatrix.a = (tr.x - tl.x + br.x - bl.x) / side;
    globalTransformMatrix.b = (tr.y - tl.y + br.y - bl.y) / side;
    globalTransformMatrix.c = (bl.x - tl.x + br.x - tr.x) / side;
    globalTransformMatrix.d = (bl.y - tl.y + br.y - tr.y) / side;
    globalTransformMatrix.tx = (tl.x + tr.x + bl.x + br.x) * 0.25f;
    globalTransformMatrix.ty = (tl.y + tr.y + bl.y + br.y) * 0.25f;
    _globalDirty = true;
}

Matrix parentMatrixAt(const Bone& bone, float x, float y) {
    if (bone.getBoneData()->type == BoneType::Surface) return static_cast<const Surface&>(bone).matrixAt(x, y);
    return bone.globalTransformMatrix;
}

}  // namespace dragonBones
