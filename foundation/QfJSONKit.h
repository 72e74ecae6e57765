#pragma once

#include <rapidjson/document.h>

#include <string>

#include "engine/geometry.h"
#include "foundation/QfGeometry.h"

// Typed reads straight from a RapidJSON document, for callers that do not want a value tree.
class QfJSONKit {
  public:
    QfJSONKit() = delete;

    // The resource file (resolved like every other resource, packages first) parsed with the default flags;
    // a null document for an empty name, a missing or empty file, invalid JSON, or containers nested deeper
    // than QfSerializeKit::kMaxDepth.
    static rapidjson::Document parseDocument(const std::string& name);

    // Each getter gives the default when the value is not an object, the key is empty or missing, or the
    // member has the wrong JSON type: getObject wants an object, getArray an array, getString and the
    // geometry getters a string, the number getters any number, getBool true or false. Geometry is parsed
    // from "a,b,..." text; unlike QfMapKit an empty text is parsed (zeros), not replaced by the default.
    // getInt gives the low 32 bits of an integer and a fraction truncated toward zero, clamped to the int
    // range; getFloat narrows the double, beyond the float range to an infinity.
    class Map {
      public:
        Map() = delete;
        static const rapidjson::Value* getObject(const rapidjson::Value& object, const std::string& key,
                                                 const rapidjson::Value* def = nullptr);
        static const rapidjson::Value* getArray(const rapidjson::Value& object, const std::string& key,
                                                const rapidjson::Value* def = nullptr);
        static std::string getString(const rapidjson::Value& object, const std::string& key,
                                     const std::string& def = "");
        static int getInt(const rapidjson::Value& object, const std::string& key, int def = 0);
        static float getFloat(const rapidjson::Value& object, const std::string& key, float def = 0.0f);
        static bool getBool(const rapidjson::Value& object, const std::string& key, bool def = false);
        static double getDouble(const rapidjson::Value& object, const std::string& key, double def = 0.0);
        static engine::Vec2 getVec2(const rapidjson::Value& object, const std::string& key,
                                    const engine::Vec2& def = engine::Vec2::ZERO);
        static engine::Size getSize(const rapidjson::Value& object, const std::string& key,
                                    const engine::Size& def = engine::Size::ZERO);
        static engine::Rect getRect(const rapidjson::Value& object, const std::string& key,
                                    const engine::Rect& def = engine::Rect::ZERO);
        static engine::Color3B getColor3B(const rapidjson::Value& object, const std::string& key,
                                          const engine::Color3B& def = engine::Color3B::WHITE);
        static engine::Color4B getColor4B(const rapidjson::Value& object, const std::string& key,
                                          const engine::Color4B& def = engine::Color4B::WHITE);
        static QfEdgeInsets getEdgeInsets(const rapidjson::Value& object, const std::string& key,
                                          const QfEdgeInsets& def = QfEdgeInsets());
        static QfColorTransform getColorTransform(const rapidjson::Value& object, const std::string& key,
                                                  const QfColorTransform& def = QfColorTransform());
    };

    // The same reads by index; a negative index or one past the end gives the default.
    class Array {
      public:
        Array() = delete;
        static const rapidjson::Value* getObject(const rapidjson::Value& array, int index,
                                                 const rapidjson::Value* def = nullptr);
        static const rapidjson::Value* getArray(const rapidjson::Value& array, int index,
                                                const rapidjson::Value* def = nullptr);
        static std::string getString(const rapidjson::Value& array, int index, const std::string& def = "");
        static int getInt(const rapidjson::Value& array, int index, int def = 0);
        static float getFloat(const rapidjson::Value& array, int index, float def = 0.0f);
        static bool getBool(const rapidjson::Value& array, int index, bool def = false);
        static double getDouble(const rapidjson::Value& array, int index, double def = 0.0);
        static engine::Vec2 getVec2(const rapidjson::Value& array, int index,
                                    const engine::Vec2& def = engine::Vec2::ZERO);
        static engine::Size getSize(const rapidjson::Value& array, int index,
                                    const engine::Size& def = engine::Size::ZERO);
        static engine::Rect getRect(const rapidjson::Value& array, int index,
                                    const engine::Rect& def = engine::Rect::ZERO);
        static engine::Color3B getColor3B(const rapidjson::Value& array, int index,
                                          const engine::Color3B& def = engine::Color3B::WHITE);
        static engine::Color4B getColor4B(const rapidjson::Value& array, int index,
                                          const engine::Color4B& def = engine::Color4B::WHITE);
        static QfEdgeInsets getEdgeInsets(const rapidjson::Value& array, int index,
                                          const QfEdgeInsets& def = QfEdgeInsets());
        static QfColorTransform getColorTransform(const rapidjson::Value& array, int index,
                                                  const QfColorTransform& def = QfColorTransform());
    };

    // parseDocument without the file: the same flags and depth limit, for text already in memory.
    static rapidjson::Document parseText(const char* text, size_t length);
};
