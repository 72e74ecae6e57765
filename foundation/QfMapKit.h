#pragma once

#include <cstdarg>
#include <string>

#include "engine/geometry.h"
#include "foundation/QfGeometry.h"
#include "foundation/QfMap.h"

class QfValue;

// Typed reads from dictionaries with a caller's default. A container is read only when it is exactly a
// QfMap, and an entry only when it is exactly a QfValue of a scalar kind; anything else is a miss.
class QfMapKit {
  public:
    static engine::Ref* getObject(const engine::Ref* map, const std::string& key, engine::Ref* def = nullptr);
    static std::string getString(const engine::Ref* map, const std::string& key, const std::string& def = "");
    static int getInt(const engine::Ref* map, const std::string& key, int def = 0);
    static float getFloat(const engine::Ref* map, const std::string& key, float def = 0.0f);
    static double getDouble(const engine::Ref* map, const std::string& key, double def = 0.0);
    static bool getBool(const engine::Ref* map, const std::string& key, bool def = false);

    static engine::Vec2 getVec2(const engine::Ref* map, const std::string& key,
                                const engine::Vec2& def = engine::Vec2::ZERO);
    static engine::Size getSize(const engine::Ref* map, const std::string& key,
                                const engine::Size& def = engine::Size::ZERO);
    static engine::Rect getRect(const engine::Ref* map, const std::string& key,
                                const engine::Rect& def = engine::Rect::ZERO);
    static engine::Color3B getColor3B(const engine::Ref* map, const std::string& key,
                                      const engine::Color3B& def = engine::Color3B::WHITE);
    static engine::Color4B getColor4B(const engine::Ref* map, const std::string& key,
                                      const engine::Color4B& def = engine::Color4B::WHITE);
    static QfEdgeInsets getEdgeInsets(const engine::Ref* map, const std::string& key,
                                      const QfEdgeInsets& def = QfEdgeInsets());
    static QfColorTransform getColorTransform(const engine::Ref* map, const std::string& key,
                                              const QfColorTransform& def = QfColorTransform());

    // A dictionary from alternating object and key arguments, object first, ending at the first null
    // object or empty key. A repeated key keeps the later object.
    static QfMap* mapWithPairs(engine::Ref* object, const char* key, ...);
    static QfMap* mapWithVariableList(engine::Ref* object, const char* key, va_list list);

    // The scalar entry under key, or null when there is none that the typed getters may read.
    static const QfValue* getScalar(const engine::Ref* map, const std::string& key);
};
