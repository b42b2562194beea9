// korrin::Size, korrin::Rect and the scene renderer's korrin::renderer::Rect.
//
// Only unionWithRect normalises negative sizes; every other Rect operation
// takes origin and size as they are.
//
// Threading: plain value types; safe on any thread.
#pragma once

#include "base/math/Vec2.h"

namespace korrin {

struct Size {
    float width;
    float height;

    constexpr Size() : width(0.0f), height(0.0f) {}
    constexpr Size(float w, float h) : width(w), height(h) {}
    explicit Size(const Vec2& point) : width(point.x), height(point.y) {}
    Size(const Size& other) = default;
    Size& operator=(const Size& other) = default;
    Size& operator=(const Vec2& point) { width = point.x; height = point.y; return *this; }

    static const Size ZERO;

    explicit operator Vec2() const { return Vec2(width, height); }

    Size operator+(const Size& right) const { return Size(width + right.width, height + right.height); }
    Size operator-(const Size& right) const { return Size(width - right.width, height - right.height); }
    Size operator*(float a) const { return Size(width * a, height * a); }
    // No check for division by zero.
    Size operator/(float a) const { return Size(width / a, height / a); }

    void setSize(float w, float h) { width = w; height = h; }
    // |dw| < FLT_EPSILON and |dh| < FLT_EPSILON.
    bool equals(const Size& target) const;
};

struct Rect {
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float width, float height) : origin(x, y), size(width, height) {}
    Rect(const Vec2& pos, const Size& dimension) : origin(pos), size(dimension) {}
    Rect(const Rect& other) = default;
    Rect& operator=(const Rect& other) = default;

    static const Rect ZERO;

    void setRect(float x, float y, float width, float height);

    float getMinX() const { return origin.x; }
    float getMidX() const { return origin.x + size.width * 0.5f; }
    float getMaxX() const { return origin.x + size.width; }
    float getMinY() const { return origin.y; }
    float getMidY() const { return origin.y + size.height * 0.5f; }
    float getMaxY() const { return origin.y + size.height; }

    bool equals(const Rect& rect) const;
    // Edges belong to the rectangle.
    bool containsPoint(const Vec2& point) const;
    // Touching rectangles intersect.
    bool intersectsRect(const Rect& rect) const;
    bool intersectsCircle(const Vec2& center, float radius) const;
    // This becomes the span of both, taken as they are (no normalising).
    void merge(const Rect& rect);
    // Bounding rectangle of both after normalising each.
    Rect unionWithRect(const Rect& rect) const;
};

namespace renderer {

// The scene renderer's camera and view rectangle.
struct Rect {
    float x;
    float y;
    float w;
    float h;

    constexpr Rect() : x(0.0f), y(0.0f), w(0.0f), h(0.0f) {}
    constexpr Rect(float xx, float yy, float ww, float hh) : x(xx), y(yy), w(ww), h(hh) {}
    void set(float xx, float yy, float ww, float hh) { x = xx; y = yy; w = ww; h = hh; }
};

} // namespace renderer
} // namespace korrin
