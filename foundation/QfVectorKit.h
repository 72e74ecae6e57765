/*
 * Declares getters that read one element of an array by index and take a fallback value from the
 * caller. The array comes in as a plain engine::Ref, so an object fetched by getObject can be
 * passed on as the next array without a cast. getScalar stands apart: it returns the box itself
 * and has no fallback.
 */
#pragma once

#include <string>

#include "engine/geometry.h"
#include "foundation/QfGeometry.h"
#include "foundation/QfVector.h"

class QfValue;

// Typed reads from arrays by index, with the same exact-type rules as QfMapKit.
class QfVectorKit {
  public:
    static engine::Ref* getObject(const engine::Ref* vector, int index, engine::Ref* def = nullptr);
    static std::string getString(const engine::Ref* vector, int index, const std::string& def = "");
    static int getInt(const engine::Ref* vector, int index, int def = 0);
    static float getFloat(const engine::Ref* vector, int index, float def = 0.0f);
    static double getDouble(const engine::Ref* vector, int index, double def = 0.0);
    static bool getBool(const engine::Ref* vector, int index, bool def = false);

    static engine::Vec2 getVec2(const engine::Ref* vector, int index,
                                const engine::Vec2& def = engine::Vec2::ZERO);
    static engine::Size getSize(const engine::Ref* vector, int index,
                                const engine::Size& def = engine::Size::ZERO);
    static engine::Rect getRect(const engine::Ref* vector, int index,
                                const engine::Rect& def = engine::Rect::ZERO);
    // Colours fall back to white while positions and sizes fall back to zero, so pass def where a
    // missing colour must not show as white.
    static engine::Color3B getColor3B(const engine::Ref* vector, int index,
                                      const engine::Color3B& def = engine::Color3B::WHITE);
    static engine::Color4B getColor4B(const engine::Ref* vector, int index,
                                      const engine::Color4B& def = engine::Color4B::WHITE);
    static QfEdgeInsets getEdgeInsets(const engine::Ref* vector, int index,
                                      const QfEdgeInsets& def = QfEdgeInsets());
    static QfColorTransform getColorTransform(const engine::Ref* vector, int index,
                                              const QfColorTransform& def = QfColorTransform());

    // Non-null tells a caller that a box is there, which a getter's default cannot: getInt
    // returning 0 may mean a stored 0 or none.
    static const QfValue* getScalar(const engine::Ref* vector, int index);
};
