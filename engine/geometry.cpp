/*
 * Defines the shared constants of the geometry and colour types and the two operations the header
 * only declares, tolerant size comparison and the union of rectangles.
 */
#include "engine/geometry.h"

#include <algorithm>
#include <cfloat>

namespace engine {

// The constexpr constructors let these be set before any dynamic initialiser runs.
const Vec2 Vec2::ZERO(0, 0);
const Vec2 Vec2::ANCHOR_MIDDLE(0.5f, 0.5f);
const Size Size::ZERO(0, 0);
const Rect Rect::ZERO(0, 0, 0, 0);
const Color3B Color3B::WHITE(255, 255, 255);
const Color3B Color3B::BLACK(0, 0, 0);
const Color4B Color4B::WHITE(255, 255, 255, 255);
const Color4B Color4B::BLACK(0, 0, 0, 255);
const Color4F Color4F::WHITE(1, 1, 1, 1);
const Color4F Color4F::BLACK(0, 0, 0, 1);

// The tolerance is absolute, so between values of 1 or more it amounts to exact equality.
bool Size::equals(const Size& o) const {
    return std::fabs(width - o.width) < FLT_EPSILON && std::fabs(height - o.height) < FLT_EPSILON;
}

Rect Rect::unionWithRect(const Rect& r) const {
    float minX = std::min(getMinX(), r.getMinX());
    float minY = std::min(getMinY(), r.getMinY());
    float maxX = std::max(getMaxX(), r.getMaxX());
    float maxY = std::max(getMaxY(), r.getMaxY());
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

}  // namespace engine
