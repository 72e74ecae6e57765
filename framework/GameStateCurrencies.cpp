// The player state's currency helpers: conversions of Currency values and the totals per currency type.
#include "framework/GameStateManager.h"

#include <new>
#include <vector>

#include "engine/ref_ptr.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "framework/GameStateSupport.h"

using gamestate::exactly;
using gamestate::saturate;

float GameStateManager::getCurrencyValue(int) {
    return 0.0f;
}

std::string GameStateManager::getCurrencyIcon(int) {
    return "empty.png";
}

std::string GameStateManager::getCurrencyIcon(int, int) {
    return "empty.png";
}

void GameStateManager::addCurrency(const Currency&) {}

void GameStateManager::spendCurrency(const Currency&, bool) {}

bool GameStateManager::hasEnoughCurrency(const Currency& currency) {
    // With the balance of 0 that getCurrencyValue returns above, a price of 5 fails and only a
    // price of 0 or less passes.
    return currency.value <= getCurrencyValue(currency.type);
}

Currency GameStateManager::currencyFromDict(QfMap* dict) {
    if (!dict) return Currency();
    // A missing type becomes -1, which keeps it apart from type 0, the one currencyTypeFromString
    // returns.
    return Currency(QfMapKit::getInt(dict, "type", -1), QfMapKit::getFloat(dict, "value", 0.0f));
}

// Writes the same two keys that currencyFromDict reads, so the two must change together; the final
// null ends the argument list.
QfMap* GameStateManager::currencyToDict(const Currency& currency) {
    return QfMapKit::mapWithPairs(QfValue::create(currency.type), "type", QfValue::create(currency.value),
                                  "value", nullptr);
}

// Reads text such as "{gold, 25.5}": the braces come off, the comma splits the rest, and the
// trimmed halves give the type and the value 25.5. Text without both braces or without exactly two
// fields gives a default Currency.
Currency GameStateManager::currencyFromString(const std::string& text) {
    // The length test comes first because front and back are undefined on an empty string.
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return Currency();
    const std::vector<std::string> fields =
        QfStringKit::stringSplit(text.substr(1, text.size() - 2), ",", true);
    if (fields.size() != 2) return Currency();
    const auto trimmed = [](const std::string& field) {
        const size_t first = field.find_first_not_of(" \t");
        if (first == std::string::npos) return std::string();
        return field.substr(first, field.find_last_not_of(" \t") - first + 1);
    };
    return Currency(currencyTypeFromString(trimmed(fields[0])),
                    static_cast<float>(QfStringKit::toDouble(trimmed(fields[1]))));
}

// The fraction is cut, not rounded: 12.7 gives 12, and with the empty type name returned below the
// text is "12 " with its trailing space.
std::string GameStateManager::currencyToText(const Currency& currency) {
    // "%d" needs an int: a float passed for it would be undefined.
    return QfStringKit::stringWithFormat("%d %s", saturate(static_cast<long long>(currency.value)),
                                         currencyTypeToString(currency.type).c_str());
}

int GameStateManager::currencyTypeFromString(const std::string&) {
    return 0;
}

std::string GameStateManager::currencyTypeToString(int) {
    return std::string();
}

void GameStateManager::addProductMessageTotal(const std::string& name, float amount) {
    // Totals are stored under the type number turned into text; getProductMessageTotal must build
    // its key the same way or it would read 0.
    const std::string typeKey = QfStringKit::stringify(currencyTypeFromString(name));
    auto totals = engine::RefPtr<QfMap>::adopt(new (std::nothrow) QfMap());
    if (!totals) return;
    // A copy: the stored map may be shared with a pending commit's view of the dictionary.
    if (QfMap* stored = exactly<QfMap>(getSystemProfileValueForKey(kProductMessageLogKey))) {
        for (const auto& entry : *stored) totals->insert(entry.first, entry.second);
    }
    // An absent key counts as 0: a first amount of 2.5 stores 2.5, and a second of 4 stores 6.5.
    const float total = QfMapKit::getFloat(totals.get(), typeKey, 0.0f) + amount;
    totals->insert(typeKey, QfValue::create(total));
    setSystemProfileValueForKey(kProductMessageLogKey, totals.get(), true);
}

float GameStateManager::getProductMessageTotal(const std::string& name) {
    return getProductMessageTotal(currencyTypeFromString(name));
}

float GameStateManager::getProductMessageTotal(int type) {
    return QfMapKit::getFloat(exactly<QfMap>(getSystemProfileValueForKey(kProductMessageLogKey)),
                              QfStringKit::stringify(type), 0.0f);
}
