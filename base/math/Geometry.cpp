/*
 * Compares, tests and joins sizes and rectangles held as plain floats. The point and overlap tests
 * and merge take the edges straight from origin and origin plus size, so a negative width puts the
 * minimum to the right of the maximum; unionWithRect orders the edges of local copies first.
 */
#include "base/math/Geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace korrin {

const Size Size::ZERO(0.0f, 0.0f);
const Rect Rect::ZERO(0.0f, 0.0f, 0.0f, 0.0f);

bool Size::equals(const Size& target) const
{
    // The tolerance is absolute. Floats from 1 upward lie at least FLT_EPSILON apart, so for such
    // values this amounts to exact equality.
    return std::fabs(width - target.width) < FLT_EPSILON && std::fabs(height - target.height) < FLT_EPSILON;
}

void Rect::setRect(float x, float y, float width, float height)
{
    origin.x = x;
    origin.y = y;
    size.width = width;
    size.height = height;
}

bool Rect::equals(const Rect& rect) const
{
    return origin.equals(rect.origin) && size.equals(rect.size);
}

bool Rect::containsPoint(const Vec2& point) const
{
    // A zero-sized rectangle contains its own origin; one with a negative width or height contains
    // no point.
    return point.x >= getMinX() && point.x <= getMaxX() && point.y >= getMinY() && point.y <= getMaxY();
}

bool Rect::intersectsRect(const Rect& rect) const
{
    return !(rect.getMinX() > getMaxX() || getMinX() > rect.getMaxX() ||
             rect.getMinY() > getMaxY() || getMinY() > rect.getMaxY());
}

bool Rect::intersectsCircle(const Vec2& center, float radius) const
{
    const float halfWidth = size.width / 2;
    const float halfHeight = size.height / 2;
    const float dx = std::fabs(center.x - (origin.x + halfWidth));
    const float dy = std::fabs(center.y - (origin.y + halfHeight));

    if (dx > halfWidth + radius || dy > halfHeight + radius)
        return false;
    // The centre lies within the span of one side, and the reach test above has passed, so the
    // circle meets that side or the interior.
    if (dx <= halfWidth || dy <= halfHeight)
        return true;
    // Only the nearest corner is left to decide. For a 4 x 4 rectangle at 0,0 and a circle at (5,
    // 6) with radius 2, the corner offsets are 1 and 2, and 1 + 4 > 4 means no contact.
    const float cornerX = dx - halfWidth;
    const float cornerY = dy - halfHeight;
    return cornerX * cornerX + cornerY * cornerY <= radius * radius;
}

void Rect::merge(const Rect& rect)
{
    const float minX = std::min(getMinX(), rect.getMinX());
    const float minY = std::min(getMinY(), rect.getMinY());
    const float maxX = std::max(getMaxX(), rect.getMaxX());
    const float maxY = std::max(getMaxY(), rect.getMaxY());
    setRect(minX, minY, maxX - minX, maxY - minY);
}

namespace {

struct Edges {
    float left, right, bottom, top;
};

Edges normalisedEdges(const Rect& r)
{
    Edges e{r.origin.x, r.origin.x + r.size.width, r.origin.y, r.origin.y + r.size.height};
    // x 10 with width -4 gives 10 and 6, swapped to 6 and 10.
    if (e.left > e.right)
        std::swap(e.left, e.right);
    if (e.bottom > e.top)
        std::swap(e.bottom, e.top);
    return e;
}

} // namespace

Rect Rect::unionWithRect(const Rect& rect) const
{
    const Edges a = normalisedEdges(*this);
    const Edges b = normalisedEdges(rect);
    const float left = std::min(a.left, b.left);
    const float right = std::max(a.right, b.right);
    const float bottom = std::min(a.bottom, b.bottom);
    const float top = std::max(a.top, b.top);
    return Rect(left, bottom, right - left, top - bottom);
}

} // namespace korrin
