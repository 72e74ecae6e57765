/*
 * Settles what happens to a server event before an application's subclass is asked.
 * decideFromConfig reduces the event to 1, 0 or -1, and onProcessEvent hands only -1 to
 * customProcessEvent. The clearing path checks nothing but the id, so customClearEvent also hears
 * of events that their config retired.
 */
#include "net/RemoteEventHandlers.h"

#include <new>

#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"

namespace {

bool isPlainValue(const engine::Ref* object) {
    const auto* value = dynamic_cast<const QfValue*>(object);
    if (!value) return false;
    switch (value->value().getType()) {
        case engine::Value::Type::NONE:
        case engine::Value::Type::VECTOR:
        case engine::Value::Type::MAP:
        case engine::Value::Type::INT_KEY_MAP:
            return false;
        default:
            return true;
    }
}

// The handler comes back autoreleased, so a caller that wants to keep it must register or retain
// it.
template <class T>
T* made() {
    return engine::initAutoreleased(new (std::nothrow) T());
}

}  // namespace

int TypedEventHandler::decideFromConfig(const QfMap* event) {
    if (!event || !isPlainValue(QfMapKit::getObject(event, RemoteEventManager::kEventIDKey))) return 0;
    const auto* config =
        dynamic_cast<const QfMap*>(QfMapKit::getObject(event, RemoteEventManager::kEventConfigKey));
    if (!config) return 0;
    // Only 1 counts here, where the manager's own top-level switches take any value but 0.
    if (QfMapKit::getInt(config, RemoteEventManager::kEventDeleteKey) == 1) return 1;
    // Delete is tested first, so a config with both switches at 1 retires the event. With delete
    // at 2 and disable at 0 neither matches and the hook decides.
    if (QfMapKit::getInt(config, RemoteEventManager::kEventDisableKey) == 1) return 0;
    return -1;
}

bool TypedEventHandler::onProcessEvent(QfMap* event) {
    const int decision = decideFromConfig(event);
    if (decision >= 0) return decision == 1;
    return customProcessEvent(event);
}

void TypedEventHandler::onClearEvent(QfMap* event) {
    if (event && isPlainValue(QfMapKit::getObject(event, RemoteEventManager::kEventIDKey)))
        customClearEvent(event);
}

GameEventHandler* GameEventHandler::create() {
    return made<GameEventHandler>();
}

GiftEventHandler* GiftEventHandler::create() {
    return made<GiftEventHandler>();
}

NewsEventHandler* NewsEventHandler::create() {
    return made<NewsEventHandler>();
}
