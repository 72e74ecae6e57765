/*
 * Reads typed values out of a node's custom properties, falling back to the caller's default. Each
 * reader first fetches the raw value, then converts it by its stored type or parses its text, and
 * reports once if neither works. Points and name lists are built on readText, so a wrongly typed
 * entry is reported there and reaches them as empty text. The two parsers write their output only
 * on success.
 */
#include "game/tasks/TbTaskProperties.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbCommon.h"

namespace tbprops {

namespace {

// Null stands both for a missing entry and for one that is not a QfValue; the readers call present
// to tell them apart, since only the second is reported.
const engine::Value* entry(const QfMap* properties, const char* key) {
    if (!properties || !key) return nullptr;
    const QfValue* value = dynamic_cast<const QfValue*>(properties->at(key));
    return value ? &value->value() : nullptr;
}

bool present(const QfMap* properties, const char* key) {
    return properties && key && properties->at(key) != nullptr;
}

void report(const std::string& owner, const char* key, const std::string& what) {
    TbCommon::showErrorAlertPopup("\"" + owner + "\": custom property \"" + std::string(key) + "\" " + what +
                                  "; its default is used");
}

// Types outside this list are not converted to numbers, so readInt reports them unless they are
// text.
bool isNumber(engine::Value::Type type) {
    using Type = engine::Value::Type;
    return type == Type::BYTE || type == Type::INTEGER || type == Type::UNSIGNED || type == Type::FLOAT ||
           type == Type::DOUBLE;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool parseInt(const std::string& text, int* value) {
    const std::string t = trimmed(text);
    // Needed because strtol on an empty text stops at the terminator and gives 0, which would pass
    // the checks below.
    if (t.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(t.c_str(), &end, 10);
    // The whole text must be used up: "12" passes, "12a" stops at the a and fails. The INT limits
    // matter where long is wider than int, as 3000000000 then parses without ERANGE.
    if (*end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
    *value = static_cast<int>(parsed);
    return true;
}

bool parseFloat(const std::string& text, float* value) {
    std::istringstream in(trimmed(text));
    // The classic locale keeps the point as decimal separator whatever the global locale is.
    in.imbue(std::locale::classic());
    float parsed = 0.0f;
    // The peek rejects leftovers, so "1.5x" fails although 1.5 was read.
    if (!(in >> parsed) || in.peek() != std::char_traits<char>::eof() || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

std::string readText(const QfMap* properties, const char* key, const std::string& def,
                     const std::string& owner) {
    const engine::Value* value = entry(properties, key);
    if (!value) {
        if (present(properties, key)) report(owner, key, "is no text");
        return def;
    }
    if (value->getType() == engine::Value::Type::STRING) return value->asString();
    if (value->getType() == engine::Value::Type::INTEGER ||
        value->getType() == engine::Value::Type::UNSIGNED || value->getType() == engine::Value::Type::BYTE)
        return QfStringKit::stringify(value->asInt());
    if (isNumber(value->getType())) return QfStringKit::stringify(value->asDouble());
    report(owner, key, "is no text");
    return def;
}

int readInt(const QfMap* properties, const char* key, int def, const std::string& owner) {
    const engine::Value* value = entry(properties, key);
    if (!value) {
        if (present(properties, key)) report(owner, key, "is no integer");
        return def;
    }
    if (isNumber(value->getType())) {
        const double number = value->asDouble();
        // The range is tested before the cast because converting a double that does not fit in an
        // int is undefined. 2.9 gives 2 and -2.9 gives -2, but the text "2.9" is refused by
        // parseInt.
        if (std::isfinite(number) && number >= INT_MIN && number <= INT_MAX) return static_cast<int>(number);
    } else if (value->getType() == engine::Value::Type::STRING) {
        int parsed = 0;
        if (parseInt(value->asString(), &parsed)) return parsed;
    }
    report(owner, key, "is no integer");
    return def;
}

engine::Vec2 readPoint(const QfMap* properties, const char* key, const engine::Vec2& def,
                       const std::string& owner) {
    // With an empty default, a missing entry, an empty text and an entry readText has already
    // reported all return def below without a second report.
    const std::string text = readText(properties, key, std::string(), owner);
    if (trimmed(text).empty()) return def;
    const std::vector<std::string> parts = QfStringKit::stringSplit(text, ",", true);
    engine::Vec2 point;
    // "10, 20" gives (10, 20), as parseFloat drops the blank. A lone "10", or a numeric entry, has
    // one part and is reported. The local point keeps a half-read pair from reaching the caller.
    if (parts.size() == 2 && parseFloat(parts[0], &point.x) && parseFloat(parts[1], &point.y)) return point;
    report(owner, key, "is no \"x,y\" pair (\"" + text + "\")");
    return def;
}

std::vector<std::string> readNames(const QfMap* properties, const char* key, const std::string& owner) {
    std::vector<std::string> names;
    for (const std::string& part :
         QfStringKit::stringSplit(readText(properties, key, "", owner), ",", true)) {
        // "a, ,b" gives a and b. A missing entry gives an empty list.
        std::string name = trimmed(part);
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace tbprops
