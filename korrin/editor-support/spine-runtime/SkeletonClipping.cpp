/*
 * Cuts drawn triangles down to a clipping polygon and answers point and segment queries against
 * bounding-box polygons. Clipping is a session: clipStart computes the world polygon and has it
 * triangulated and merged into convex pieces, clipTriangles intersects triangles with those
 * pieces, and clipEnd drops the session and empties the results. The pieces belong to the
 * triangulator member, and the session holds just a pointer to them. The hit-test half works on a
 * snapshot, so update has to run before the queries and again whenever the skeleton has moved.
 */
#include "korrin/editor-support/spine-runtime/SkeletonClipping.h"

#include <cfloat>

namespace spine {

namespace {

// Twice the signed area of triangle a, b, c: positive when c lies left of the line from a to b,
// zero when the three are collinear. For (0,0), (1,0), (0,1) it gives 1.
float cross(float ax, float ay, float bx, float by, float cx, float cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Shoelace sum, with j trailing i so that the closing edge is included; positive for
// counter-clockwise points. The unit square (0,0), (1,0), (1,1), (0,1) sums to 2 and returns 1.
float signedArea(const float* points, size_t count) {
    float area = 0;
    for (size_t i = 0, j = count - 1; i < count; j = i++) area += points[j * 2] * points[i * 2 + 1] - points[i * 2] * points[j * 2 + 1];
    return area / 2;
}

// Requires a counter-clockwise triangle, because the point must lie left of all three edges.
// Points exactly on an edge or corner count as inside.
bool pointInTriangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy) {
    return cross(ax, ay, bx, by, px, py) >= 0 && cross(bx, by, cx, cy, px, py) >= 0 && cross(cx, cy, ax, ay, px, py) >= 0;
}

// Convex when every turn goes left (collinear points allowed).
bool isConvex(const Vector<float>& polygon) {
    const size_t n = polygon.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n, k = (i + 2) % n;
        // The small negative tolerance lets rounding noise on nearly straight runs pass as
        // collinear. It is an absolute limit on the cross product and does not scale with the
        // polygon's size.
        if (cross(polygon[i * 2], polygon[i * 2 + 1], polygon[j * 2], polygon[j * 2 + 1], polygon[k * 2], polygon[k * 2 + 1]) < -1e-6f)
            return false;
    }
    return true;
}

}  // namespace

// ---- Triangulator ----

Triangulator::~Triangulator() { deleteAll(_convexPolygons); }

// Repeatedly cuts off a corner whose triangle holds no other point, until three points remain, so
// n points give n - 2 triplets. The result is a member that the next call overwrites; fewer than
// three points leave it empty.
Vector<int>& Triangulator::triangulate(Vector<float>& vertices) {
    _triangles.clear();
    const size_t count = vertices.size() / 2;
    if (count < 3) return _triangles;
    const float* points = vertices.buffer();
    _indices.clear();
    // Ear clipping needs counter-clockwise order.
    if (signedArea(points, count) >= 0) {
        for (size_t i = 0; i < count; ++i) _indices.add(static_cast<int>(i));
    } else {
        // Walks the points backwards to flip the winding, so four points give 3, 2, 1, 0. The
        // counter stops at 1 and is reduced inside the body because an unsigned index can't go
        // below zero.
        for (size_t i = count; i > 0; --i) _indices.add(static_cast<int>(i - 1));
    }
    // Counts the corners rejected in a row since the last cut. Once it reaches the number of
    // remaining points, the next corner is cut whatever its shape, which guarantees that the loop
    // terminates.
    size_t misses = 0;
    size_t i = 0;
    while (_indices.size() > 3) {
        const size_t n = _indices.size();
        // Adding n before subtracting 1 keeps the unsigned index from wrapping: with i = 0 and n =
        // 5, prev is entry 4.
        const int prev = _indices[(i + n - 1) % n], current = _indices[i % n], next = _indices[(i + 1) % n];
        const float ax = points[prev * 2], ay = points[prev * 2 + 1];
        const float bx = points[current * 2], by = points[current * 2 + 1];
        const float cx = points[next * 2], cy = points[next * 2 + 1];
        // Strictly positive, so reflex and collinear corners are not taken as ears.
        bool ear = cross(ax, ay, bx, by, cx, cy) > 0;
        for (size_t k = 0; ear && k < n; ++k) {
            const int other = _indices[k];
            // The triangle's own corners lie on its boundary and would count as inside. They are
            // skipped by index, so a different point at the same position still blocks the ear.
            if (other == prev || other == current || other == next) continue;
            if (pointInTriangle(points[other * 2], points[other * 2 + 1], ax, ay, bx, by, cx, cy)) ear = false;
        }
        // A polygon with no ear left (self-touching or degenerate) still ends.
        if (ear || misses >= n) {
            _triangles.add(prev);
            _triangles.add(current);
            _triangles.add(next);
            _indices.removeAt(i % n);
            misses = 0;
            // After the removal i already names the following point, except when the last entry
            // was cut; then it wraps to the start.
            if (i >= _indices.size()) i = 0;
            continue;
        }
        ++misses;
        i = (i + 1) % n;
    }
    _triangles.add(_indices[0]);
    _triangles.add(_indices[1]);
    _triangles.add(_indices[2]);
    return _triangles;
}

// Merges consecutive triangles into one piece for as long as it stays convex. A convex
// counter-clockwise pentagon triangulates to (4,0,1), (4,1,2), (2,3,4): the second triangle starts
// at the piece's first point and continues from its last, giving 4,0,1,2, while the third doesn't
// fit and opens a new piece. Pieces of the previous call are deleted first, so references to them
// must not be kept.
Vector<Vector<float>*>& Triangulator::decompose(Vector<float>& vertices, Vector<int>& triangles) {
    deleteAll(_convexPolygons);
    const float* points = vertices.buffer();
    Vector<float>* polygon = nullptr;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const int a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
        // Ear clipping emits neighbouring ears in fan order: try to grow the
        // current polygon by the new point when it shares the edge c-a.
        if (polygon && polygon->size() >= 6) {
            Vector<float>& p = *polygon;
            const size_t n = p.size();
            // Exact float comparison works here because the piece's coordinates were copied
            // unchanged from the same points array.
            const bool sharesEdge = p[0] == points[a * 2] && p[1] == points[a * 2 + 1] && p[n - 2] == points[b * 2] &&
                                    p[n - 1] == points[b * 2 + 1];
            if (sharesEdge) {
                p.add(points[c * 2]);
                p.add(points[c * 2 + 1]);
                if (isConvex(p)) continue;
                // The added point made the piece concave, so its two floats are dropped again and
                // the triangle starts a piece of its own below.
                p.setSize(n, 0);
            }
        }
        polygon = new Vector<float>();
        polygon->add(points[a * 2]);
        polygon->add(points[a * 2 + 1]);
        polygon->add(points[b * 2]);
        polygon->add(points[b * 2 + 1]);
        polygon->add(points[c * 2]);
        polygon->add(points[c * 2 + 1]);
        _convexPolygons.add(polygon);
    }
    // Every piece counter-clockwise.
    for (size_t i = 0; i < _convexPolygons.size(); ++i) {
        Vector<float>& p = *_convexPolygons[i];
        if (signedArea(p.buffer(), p.size() / 2) < 0) {
            // Reverses the point order by swapping whole x, y pairs from both ends. A piece has at
            // least six floats, so size - 2 cannot underflow. The clipping step depends on this
            // winding, since it treats the left side of each edge as inside.
            for (size_t lo = 0, hi = p.size() - 2; lo < hi; lo += 2, hi -= 2) {
                std::swap(p[lo], p[hi]);
                std::swap(p[lo + 1], p[hi + 1]);
            }
        }
    }
    return _convexPolygons;
}

// ---- SkeletonClipping ----

SkeletonClipping::SkeletonClipping() = default;
SkeletonClipping::~SkeletonClipping() = default;

// Returns 0 and changes nothing when a session is already open, clip is null, or the polygon has
// fewer than three points (six floats). Sessions therefore don't nest: the first one stays in
// force until clipEnd.
size_t SkeletonClipping::clipStart(Slot& slot, ClippingAttachment* clip) {
    if (_clipAttachment || !clip) return 0;
    const size_t n = clip->getWorldVerticesLength();
    if (n < 6) return 0;
    _clipAttachment = clip;
    _clippingPolygon.setSize(n, 0);
    clip->computeWorldVertices(slot, 0, n, _clippingPolygon, 0, 2);
    // The stored pointer refers to the triangulator's own list, which stays unchanged until the
    // next clipStart decomposes another polygon.
    _clippingPolygons = &_triangulator.decompose(_clippingPolygon, _triangulator.triangulate(_clippingPolygon));
    return _clippingPolygons->size();
}

// The end slot is matched by the address of its data, not by name or index.
void SkeletonClipping::clipEnd(Slot& slot) {
    if (_clipAttachment && _clipAttachment->getEndSlot() == &slot.getData()) clipEnd();
}

// Empties the result vectors too, so clipped output has to be consumed before this call. The
// convex pieces stay allocated in the triangulator until they are replaced or it is destroyed.
void SkeletonClipping::clipEnd() {
    if (!_clipAttachment) return;
    _clipAttachment = nullptr;
    _clippingPolygons = nullptr;
    _clippedVertices.clear();
    _clippedUVs.clear();
    _clippedTriangles.clear();
    _clippingPolygon.clear();
}

void SkeletonClipping::clipTriangles(Vector<float>& vertices, Vector<unsigned short>& triangles, Vector<float>& uvs,
                                     size_t stride) {
    clipTriangles(vertices.buffer(), triangles.buffer(), triangles.size(), uvs.buffer(), stride);
}

// Clips each triangle against each convex piece and appends whatever is left as a fan. Results are
// replaced on every call, and are empty when no session is open. The inputs must not point into
// the result vectors, which are cleared and refilled while the inputs are being read.
void SkeletonClipping::clipTriangles(float* vertices, unsigned short* triangles, size_t trianglesLength, float* uvs,
                                     size_t stride) {
    _clippedVertices.clear();
    _clippedUVs.clear();
    _clippedTriangles.clear();
    if (!_clippingPolygons) return;
    Vector<Vector<float>*>& polygons = *_clippingPolygons;
    for (size_t t = 0; t + 2 < trianglesLength; t += 3) {
        // Turns vertex indices into float offsets that serve both arrays: with stride 2, index 3
        // reads x at 6 and y at 7. The uvs pointer must already address the first vertex's u.
        const size_t i1 = triangles[t] * stride, i2 = triangles[t + 1] * stride, i3 = triangles[t + 2] * stride;
        const float x1 = vertices[i1], y1 = vertices[i1 + 1], u1 = uvs[i1], v1 = uvs[i1 + 1];
        const float x2 = vertices[i2], y2 = vertices[i2 + 1], u2 = uvs[i2], v2 = uvs[i2 + 1];
        const float x3 = vertices[i3], y3 = vertices[i3 + 1], u3 = uvs[i3], v3 = uvs[i3 + 1];
        // Barycentric weights of a point in the source triangle, for UVs.
        const float d0 = y2 - y3, d1 = x3 - x2, d2 = x1 - x3, d4 = y3 - y1;
        const float det = d0 * d2 + d1 * (y1 - y3);
        // A triangle without area has det 0. Using 0 here avoids the division and gives such a
        // triangle the UVs of its third corner.
        const float inverse = det != 0 ? 1 / det : 0;

        for (size_t p = 0; p < polygons.size(); ++p) {
            const Vector<float>& clip = *polygons[p];
            const size_t clipCount = clip.size() / 2;
            // Sutherland-Hodgman of the triangle (made counter-clockwise) by
            // the convex piece.
            _clipOutput.clear();
            if (cross(x1, y1, x2, y2, x3, y3) >= 0) {
                _clipOutput.add(x1), _clipOutput.add(y1), _clipOutput.add(x2), _clipOutput.add(y2);
                _clipOutput.add(x3), _clipOutput.add(y3);
            } else {
                _clipOutput.add(x1), _clipOutput.add(y1), _clipOutput.add(x3), _clipOutput.add(y3);
                _clipOutput.add(x2), _clipOutput.add(y2);
            }
            // Stays false only if no point fell outside any edge of the piece, which means that
            // the triangle is entirely inside it.
            bool clipped = false;
            for (size_t e = 0; e < clipCount && _clipOutput.size() >= 6; ++e) {
                const float ex1 = clip[e * 2], ey1 = clip[e * 2 + 1];
                const float ex2 = clip[((e + 1) % clipCount) * 2], ey2 = clip[((e + 1) % clipCount) * 2 + 1];
                _scratch.clear();
                const size_t n = _clipOutput.size() / 2;
                for (size_t k = 0; k < n; ++k) {
                    const float ax = _clipOutput[k * 2], ay = _clipOutput[k * 2 + 1];
                    const float bx = _clipOutput[((k + 1) % n) * 2], by = _clipOutput[((k + 1) % n) * 2 + 1];
                    // The sign tells the side of the clip edge, and the size grows with the
                    // distance from it. Zero, a point exactly on the edge, counts as inside.
                    const float sideA = cross(ex1, ey1, ex2, ey2, ax, ay), sideB = cross(ex1, ey1, ex2, ey2, bx, by);
                    const bool insideA = sideA >= 0, insideB = sideB >= 0;
                    if (insideA) {
                        _scratch.add(ax);
                        _scratch.add(ay);
                    }
                    if (insideA != insideB) {
                        // Fraction of the way from a to b where the side value reaches zero: sides
                        // 3 and -1 give 3 / 4. One value is negative and the other is not, so the
                        // divisor can't be zero.
                        const float s = sideA / (sideA - sideB);
                        _scratch.add(ax + (bx - ax) * s);
                        _scratch.add(ay + (by - ay) * s);
                        clipped = true;
                    } else if (!insideA) {
                        clipped = true;
                    }
                }
                // The result of this edge becomes the input for the next; a second buffer is
                // needed because the polygon is read while the new one is built.
                _clipOutput.clearAndAddAll(_scratch);
            }
            if (!clipped) {
                // The whole triangle lies in this piece (and so in no other).
                const unsigned short base = static_cast<unsigned short>(_clippedVertices.size() / 2);
                // Original corners, order and UVs are kept as they are, with no interpolation.
                _clippedVertices.add(x1), _clippedVertices.add(y1), _clippedVertices.add(x2), _clippedVertices.add(y2);
                _clippedVertices.add(x3), _clippedVertices.add(y3);
                _clippedUVs.add(u1), _clippedUVs.add(v1), _clippedUVs.add(u2), _clippedUVs.add(v2);
                _clippedUVs.add(u3), _clippedUVs.add(v3);
                _clippedTriangles.add(base);
                _clippedTriangles.add(static_cast<unsigned short>(base + 1));
                _clippedTriangles.add(static_cast<unsigned short>(base + 2));
                break;
            }
            const size_t outCount = _clipOutput.size() / 2;
            // Nothing of the triangle is left in this piece, but later pieces may still overlap
            // it.
            if (outCount < 3) continue;
            const unsigned short base = static_cast<unsigned short>(_clippedVertices.size() / 2);
            for (size_t k = 0; k < outCount; ++k) {
                const float x = _clipOutput[k * 2], y = _clipOutput[k * 2 + 1];
                _clippedVertices.add(x);
                _clippedVertices.add(y);
                const float c0 = x - x3, c1 = y - y3;
                // Weights of corners 1, 2 and 3, which sum to 1. At corner 3 both c0 and c1 are 0,
                // so a = b = 0, c = 1 and the result is exactly u3, v3.
                const float a = (d0 * c0 + d1 * c1) * inverse, b = (d4 * c0 + d2 * c1) * inverse, c = 1 - a - b;
                _clippedUVs.add(u1 * a + u2 * b + u3 * c);
                _clippedUVs.add(v1 * a + v2 * b + v3 * c);
            }
            // A triangle cut by a convex piece stays convex, so a fan from its first point covers
            // it: five points give (0,1,2), (0,2,3), (0,3,4), each offset by base.
            for (size_t k = 1; k + 1 < outCount; ++k) {
                _clippedTriangles.add(base);
                _clippedTriangles.add(static_cast<unsigned short>(base + k));
                _clippedTriangles.add(static_cast<unsigned short>(base + k + 1));
            }
        }
    }
}

// ---- SkeletonBounds ----

SkeletonBounds::SkeletonBounds() = default;

// Both lists own their polygons, and update moves each polygon between them, so none is deleted
// twice.
SkeletonBounds::~SkeletonBounds() {
    deleteAll(_polygonPool);
    deleteAll(_polygons);
}

// Polygons are recycled through the pool, so a Polygon pointer from before this call may
// afterwards describe another box. Without updateAabb the earlier bounds stay in place and no
// longer match the new polygons.
void SkeletonBounds::update(Skeleton& skeleton, bool updateAabb) {
    for (size_t i = 0; i < _polygons.size(); ++i) _polygonPool.add(_polygons[i]);
    _polygons.clear();
    _boundingBoxes.clear();
    Vector<Slot*>& slots = skeleton.getSlots();
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = *slots[i];
        if (!slot.getBone().isActive()) continue;
        Attachment* attachment = slot.getAttachment();
        if (!isInstanceOf<BoundingBoxAttachment>(attachment)) continue;
        BoundingBoxAttachment* box = static_cast<BoundingBoxAttachment*>(attachment);
        // Box and polygon are added in step, so equal indices belong together; the queries below
        // rely on that.
        _boundingBoxes.add(box);
        Polygon* polygon;
        if (_polygonPool.size() > 0) {
            polygon = _polygonPool.last();
            _polygonPool.removeAt(_polygonPool.size() - 1);
        } else {
            polygon = new Polygon();
        }
        _polygons.add(polygon);
        const size_t count = box->getWorldVerticesLength();
        // Counts floats, not points: a four-cornered box has 8.
        polygon->_count = static_cast<int>(count);
        polygon->_vertices.setSize(count, 0);
        box->computeWorldVertices(slot, polygon->_vertices);
    }
    if (!updateAabb) return;
    // Inverted start values let the first vertex set all four bounds. If there was no vertex, minX
    // is still above maxX and the bounds become zero.
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (size_t i = 0; i < _polygons.size(); ++i) {
        const Polygon& polygon = *_polygons[i];
        for (int ii = 0; ii + 1 < polygon._count; ii += 2) {
            minX = std::fmin(minX, polygon._vertices[ii]);
            minY = std::fmin(minY, polygon._vertices[ii + 1]);
            maxX = std::fmax(maxX, polygon._vertices[ii]);
            maxY = std::fmax(maxY, polygon._vertices[ii + 1]);
        }
    }
    if (minX > maxX) minX = minY = maxX = maxY = 0;
    _minX = minX, _minY = minY, _maxX = maxX, _maxY = maxY;
}

bool SkeletonBounds::aabbcontainsPoint(float x, float y) { return x >= _minX && x <= _maxX && y >= _minY && y <= _maxY; }

// Rejects segments lying wholly on or beyond one side, then checks where the infinite line meets
// each side of the box. After that rejection, a line crossing the interior means the segment does
// too.
bool SkeletonBounds::aabbintersectsSegment(float x1, float y1, float x2, float y2) {
    if ((x1 <= _minX && x2 <= _minX) || (y1 <= _minY && y2 <= _minY) || (x1 >= _maxX && x2 >= _maxX) ||
        (y1 >= _maxY && y2 >= _maxY))
        return false;
    // A vertical segment gives an infinite slope. The y tests then fail, and dividing by it below
    // yields x = x1, which is the right value to compare.
    const float m = (y2 - y1) / (x2 - x1);
    float y = m * (_minX - x1) + y1;
    if (y > _minY && y < _maxY) return true;
    y = m * (_maxX - x1) + y1;
    if (y > _minY && y < _maxY) return true;
    float x = (_minY - y1) / m + x1;
    if (x > _minX && x < _maxX) return true;
    x = (_maxY - y1) / m + x1;
    return x > _minX && x < _maxX;
}

// Strict comparisons: boxes that merely touch do not overlap.
bool SkeletonBounds::aabbIntersectsSkeleton(SkeletonBounds& bounds) {
    return _minX < bounds._maxX && _maxX > bounds._minX && _minY < bounds._maxY && _maxY > bounds._minY;
}

// Even-odd test that toggles for each edge crossing the point's height to its left. In the square
// from (0,0) to (4,4), point (2,2) has only the edge at x = 0 on its left, so one toggle makes it
// inside.
bool SkeletonBounds::containsPoint(Polygon* polygon, float x, float y) {
    if (!polygon) return false;
    const Vector<float>& vertices = polygon->_vertices;
    const int count = polygon->_count;
    if (count < 2) return false;
    int previous = count - 2;
    bool inside = false;
    for (int i = 0; i + 1 < count; i += 2) {
        const float vertexY = vertices[i + 1], prevY = vertices[previous + 1];
        // One end must be strictly below y and the other at or above it. A vertex exactly at that
        // height is thus not counted twice, and horizontal edges are skipped, which keeps the
        // division below from hitting zero.
        if ((vertexY < y && prevY >= y) || (prevY < y && vertexY >= y)) {
            const float vertexX = vertices[i];
            if (vertexX + (y - vertexY) / (prevY - vertexY) * (vertices[previous] - vertexX) < x) inside = !inside;
        }
        previous = i;
    }
    return inside;
}

BoundingBoxAttachment* SkeletonBounds::containsPoint(float x, float y) {
    for (size_t i = 0; i < _polygons.size(); ++i)
        if (containsPoint(_polygons[i], x, y)) return _boundingBoxes[i];
    return nullptr;
}

// Returns the first hit in slot order, not the one nearest to the segment's start.
BoundingBoxAttachment* SkeletonBounds::intersectsSegment(float x1, float y1, float x2, float y2) {
    for (size_t i = 0; i < _polygons.size(); ++i)
        if (intersectsSegment(_polygons[i], x1, y1, x2, y2)) return _boundingBoxes[i];
    return nullptr;
}

// Tests the polygon's edges only, so a segment lying entirely inside without touching an edge
// gives false.
bool SkeletonBounds::intersectsSegment(Polygon* polygon, float x1, float y1, float x2, float y2) {
    if (!polygon || polygon->_count < 2) return false;
    const Vector<float>& vertices = polygon->_vertices;
    const int count = polygon->_count;
    const float width12 = x1 - x2, height12 = y1 - y2, det1 = x1 * y2 - y1 * x2;
    // Starting from the last point makes the first pass test the closing edge.
    float x3 = vertices[count - 2], y3 = vertices[count - 1];
    for (int i = 0; i + 1 < count; i += 2) {
        const float x4 = vertices[i], y4 = vertices[i + 1];
        const float det2 = x3 * y4 - y3 * x4, width34 = x3 - x4, height34 = y3 - y4;
        const float det3 = width12 * height34 - height12 * width34;
        if (det3 != 0) {
            // Intersection of the two infinite lines by determinants; det3 is 0 for parallel ones.
            // Segment (0,2)-(6,2) and edge (4,0)-(4,4) give det3 = 24 and x = 96 / 24 = 4.
            const float x = (det1 * width34 - width12 * det2) / det3;
            if (((x >= x3 && x <= x4) || (x >= x4 && x <= x3)) && ((x >= x1 && x <= x2) || (x >= x2 && x <= x1))) {
                const float y = (det1 * height34 - height12 * det2) / det3;
                // The y ranges are needed as well, because for a vertical segment or edge the x
                // range is a single value and says nothing about its extent.
                if (((y >= y3 && y <= y4) || (y >= y4 && y <= y3)) && ((y >= y1 && y <= y2) || (y >= y2 && y <= y1)))
                    return true;
            }
        }
        x3 = x4;
        y3 = y4;
    }
    return false;
}

// Null for a box that the last update did not collect. The polygon remains owned by this object.
Polygon* SkeletonBounds::getPolygon(BoundingBoxAttachment* attachment) {
    const int index = _boundingBoxes.indexOf(attachment);
    return index < 0 ? nullptr : _polygons[static_cast<size_t>(index)];
}

}  // namespace spine
