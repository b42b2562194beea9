// Clipping of attachments by a clipping attachment's polygon (which may be
// concave): the polygon is triangulated by ear clipping, the triangles are
// merged into convex pieces, and every drawn triangle is clipped against
// each piece, with texture coordinates carried over barycentrically.
// Bounding-box hit tests (SkeletonBounds) live here too.
#pragma once

#include "korrin/editor-support/spine-runtime/Skeleton.h"

namespace spine {

class Triangulator : public SpineObject {
public:
    ~Triangulator() override;
    // Index triplets into the polygon's points (x, y pairs, either winding).
    Vector<int>& triangulate(Vector<float>& vertices);
    // Convex polygons (x, y pairs, counter-clockwise) covering the triangles.
    Vector<Vector<float>*>& decompose(Vector<float>& vertices, Vector<int>& triangles);

private:
    Vector<Vector<float>*> _convexPolygons;
    Vector<int> _indices;
    Vector<int> _triangles;
};

class SkeletonClipping : public SpineObject {
public:
    SkeletonClipping();
    ~SkeletonClipping() override;

    // Starts clipping with the slot's clipping attachment; returns the
    // number of convex pieces (0 when already clipping).
    size_t clipStart(Slot& slot, ClippingAttachment* clip);
    // Ends clipping when the slot is the clipping attachment's end slot.
    void clipEnd(Slot& slot);
    void clipEnd();

    // Clips triangles whose positions are x, y pairs `stride` floats apart
    // in vertices and whose UVs are pairs `stride` floats apart in uvs. The
    // results are packed pairs and index triplets.
    void clipTriangles(float* vertices, unsigned short* triangles, size_t trianglesLength, float* uvs, size_t stride);
    void clipTriangles(Vector<float>& vertices, Vector<unsigned short>& triangles, Vector<float>& uvs, size_t stride);

    bool isClipping() const { return _clipAttachment != nullptr; }
    Vector<float>& getClippedVertices() { return _clippedVertices; }
    Vector<unsigned short>& getClippedTriangles() { return _clippedTriangles; }
    Vector<float>& getClippedUVs() { return _clippedUVs; }

private:
    Triangulator _triangulator;
    Vector<float> _clippingPolygon;
    Vector<float> _clipOutput, _scratch;
    Vector<float> _clippedVertices;
    Vector<unsigned short> _clippedTriangles;
    Vector<float> _clippedUVs;
    Vector<Vector<float>*>* _clippingPolygons = nullptr;
    ClippingAttachment* _clipAttachment = nullptr;
};

class Polygon : public SpineObject {
public:
    Vector<float> _vertices;
    int _count = 0;
};

class SkeletonBounds : public SpineObject {
public:
    SkeletonBounds();
    ~SkeletonBounds() override;

    // Collects the world polygons of every active slot's bounding box, and
    // with updateAabb their axis-aligned bounds.
    void update(Skeleton& skeleton, bool updateAabb);
    bool aabbcontainsPoint(float x, float y);
    bool aabbintersectsSegment(float x1, float y1, float x2, float y2);
    bool aabbIntersectsSkeleton(SkeletonBounds& bounds);
    bool containsPoint(Polygon* polygon, float x, float y);
    BoundingBoxAttachment* containsPoint(float x, float y);
    BoundingBoxAttachment* intersectsSegment(float x1, float y1, float x2, float y2);
    bool intersectsSegment(Polygon* polygon, float x1, float y1, float x2, float y2);
    Polygon* getPolygon(BoundingBoxAttachment* attachment);
    Vector<BoundingBoxAttachment*>& getBoundingBoxes() { return _boundingBoxes; }
    Vector<Polygon*>& getPolygons() { return _polygons; }
    float getWidth() const { return _maxX - _minX; }
    float getHeight() const { return _maxY - _minY; }
    float getMinX() const { return _minX; }
    float getMinY() const { return _minY; }
    float getMaxX() const { return _maxX; }
    float getMaxY() const { return _maxY; }

private:
    Vector<Polygon*> _polygonPool;
    Vector<BoundingBoxAttachment*> _boundingBoxes;
    Vector<Polygon*> _polygons;
    float _minX = 0, _minY = 0, _maxX = 0, _maxY = 0;
};

}  // namespace spine
