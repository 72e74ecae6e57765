/*
 * Asks the server for a list of events, caches the usable ones by id and hands them to handlers
 * registered by type. checkForEvents builds the request from the application configuration,
 * checkForEventsComplete parses the answer, and updateCache merges it, retires what has ended,
 * saves, then runs the handlers in priority order. A handler that returns true retires its event
 * through clearEvent. Cached events and cleared ids are stored in the current profile, while locks
 * live only in memory. Handlers must be registered before an answer arrives, because an event
 * whose type has none is cleared.
 */
#include "net/RemoteEventManager.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "engine/wall_clock.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "framework/QfProfile.h"
#include "framework/QfProfileManager.h"
#include "ndk/android_log.h"
#include "net/QfAPICall.h"
#include "net/QfAppConfigManager.h"

extern "C" {
#include <b64/cencode.h>
}

const char* const RemoteEventManager::kEventIDKey = "event_id";
const char* const RemoteEventManager::kEventTypeKey = "type";
const char* const RemoteEventManager::kEventPriorityKey = "priority";
const char* const RemoteEventManager::kEventEndTimeKey = "end_date";
const char* const RemoteEventManager::kEventServerTimeKey = "now";
const char* const RemoteEventManager::kEventDeleteKey = "delete";
const char* const RemoteEventManager::kEventDisableKey = "disable";
const char* const RemoteEventManager::kEventConfigKey = "config";
// Stamped by updateCache with now() in seconds, over whatever the event carried under this key.
const char* const RemoteEventManager::kEventReceivedDateKey = "received_date";
// What typeOf reports for an event without a text type; a handler registered under this name
// receives such events.
const char* const RemoteEventManager::kNoType = "NO TYPE";
const char* const RemoteEventManager::kProfileRemoteEventKey = "SERemoteEvents";
const char* const RemoteEventManager::kProfileClearedEventKey = "SEClearedEvents";
const char* const RemoteEventManager::kCheckForEventsOnSuccess = "kCheckForEventsOnSuccess";
const char* const RemoteEventManager::kCheckForEventsOnFailed = "kCheckForEventsOnFailed";
// The entry of the configuration that must hold the three keys below, each with a plain value, or
// checkForEvents sends nothing.
const char* const RemoteEventManager::kConfigEntryKey = "qf_eventsys";
const char* const RemoteEventManager::kConfigFormatKey = "request_fmt";
const char* const RemoteEventManager::kConfigApiKeyKey = "api_key";
const char* const RemoteEventManager::kConfigSecretKey = "api_secret";

namespace {

const char* const kTag = "RemoteEventManager";

// Built on first use, so a clock can be installed even during static initialisation.
std::function<double()>& clockFunction() {
    static std::function<double()> clock;
    return clock;
}

bool contains(const std::vector<int>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void post(const char* name) {
    QfNotificationCenter::sharedManager()->postNotification(name, nullptr, nullptr);
}

// A plain value that is neither a container nor nothing.
const QfValue* plainValue(const engine::Ref* map, const char* key) {
    const auto* value = dynamic_cast<const QfValue*>(QfMapKit::getObject(map, key));
    if (!value) return nullptr;
    switch (value->value().getType()) {
        case engine::Value::Type::NONE:
        case engine::Value::Type::VECTOR:
        case engine::Value::Type::MAP:
        case engine::Value::Type::INT_KEY_MAP:
            return nullptr;
        default:
            return value;
    }
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

RemoteEventHandler::~RemoteEventHandler() = default;

// Returns the clock it replaces so that the caller can put it back; an empty function restores the
// engine's time.
std::function<double()> RemoteEventManager::installClock(std::function<double()> clock) {
    std::function<double()> previous = std::move(clockFunction());
    clockFunction() = std::move(clock);
    return previous;
}

double RemoteEventManager::now() {
    const std::function<double()>& clock = clockFunction();
    return clock ? clock() : engine::getTimeInSeconds();
}

bool RemoteEventManager::formatRequestAddress(const std::string& format, const std::string& first,
                                              const std::string& second, std::string* address) {
    std::string out;
    int used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        if (next == '%') {
            out += '%';
        } else if (next == 's' && used < 2) {
            // Inserted text is not scanned again, so a percent sign inside it stays as it is.
            out += used == 0 ? first : second;
            ++used;
        } else {
            return false;
        }
        ++i;
    }
    // A third %s has already failed above, so this catches formats with none or one.
    if (used != 2) return false;
    // The request carries credentials: only an encrypted connection to a named host may see them.
    if (!startsWithNoCase(out, "https://")) return false;
    const size_t hostEnd = out.find_first_of("/?#", 8);
    const std::string host = out.substr(8, hostEnd == std::string::npos ? std::string::npos : hostEnd - 8);
    if (host.empty() || host.find('@') != std::string::npos) return false;
    // This looks at the filled-in address, so white space in either inserted value is refused as
    // well.
    if (out.find_first_of(" \t\r\n") != std::string::npos) return false;
    if (address) *address = out;
    return true;
}

// Builds the credentials of HTTP Basic authentication: "a" and "b" are joined to "a:b", which
// encodes to "YTpi". The key must not contain a colon, because the receiver splits at the first
// one.
std::string RemoteEventManager::encodeCredentials(const std::string& key, const std::string& secret) {
    const std::string plain = key + ":" + secret;
    // The encoder writes at most 4 characters per 3 bytes plus a line break every 72 characters.
    std::string encoded(plain.size() * 2 + 8, '\0');
    // The state carries leftover bytes from base64_encode_block to base64_encode_blockend, which
    // must follow at the offset reached to write the rest and the padding.
    base64_encodestate state;
    base64_init_encodestate(&state);
    int length = base64_encode_block(plain.data(), static_cast<int>(plain.size()), &encoded[0], &state);
    length += base64_encode_blockend(&encoded[static_cast<size_t>(length)], &state);
    encoded.resize(static_cast<size_t>(length));
    // The result goes into a header value, which a line break would cut short.
    encoded.erase(
        std::remove_if(encoded.begin(), encoded.end(), [](char c) { return c == '\n' || c == '\r'; }),
        encoded.end());
    return encoded;
}

// Only a map with a non-negative integer "event_id" has an id. A text "7" or the number -3 gives
// -1, which callers take as the mark of a malformed event.
int RemoteEventManager::eventIdOf(const engine::Ref* event) {
    if (!dynamic_cast<const QfMap*>(event)) return -1;
    const auto* value = dynamic_cast<const QfValue*>(QfMapKit::getObject(event, kEventIDKey));
    if (!value) return -1;
    const engine::Value& v = value->value();
    if (v.getType() != engine::Value::Type::INTEGER) return -1;
    const int id = v.asInt();
    return id >= 0 ? id : -1;
}

// On failure seconds is left untouched; it may be null when only the check matters.
bool RemoteEventManager::endTimeOf(const engine::Ref* event, double* seconds) {
    const QfValue* value = plainValue(event, kEventEndTimeKey);
    if (!value || value->value().getType() != engine::Value::Type::STRING) return false;
    const time_t time = QfStringKit::parseDateTime(value->value().asString(), 0);
    // The reader gives 0 for a text that is not a date; the epoch itself is long past either way.
    if (time == 0) return false;
    if (seconds) *seconds = static_cast<double>(time);
    return true;
}

std::string RemoteEventManager::typeOf(const engine::Ref* event) {
    const QfValue* value = plainValue(event, kEventTypeKey);
    if (!value || value->value().getType() != engine::Value::Type::STRING) return kNoType;
    return value->value().asString();
}

// Stored events are loaded but not processed here; they wait for the next answer or for fireEvent.
RemoteEventManager::RemoteEventManager() {
    loadData();
    _handlers = engine::RefPtr<QfMap>(QfMap::create());
}

RemoteEventManager::~RemoteEventManager() = default;

// Handlers of one type share a list and are called in the order of their registration.
void RemoteEventManager::registerEventHandler(RemoteEventHandler* handler) {
    if (!handler || !_handlers) return;
    const std::string type = handler->getEventType();
    auto* list = dynamic_cast<QfVector*>(_handlers->at(type));
    if (!list) {
        list = QfVector::create();
        if (!list) return;
        _handlers->insert(type, list);
    }
    list->pushBack(handler);
}

void RemoteEventManager::unregisterEventHandler(RemoteEventHandler* handler) {
    if (!handler || !_handlers) return;
    // Kept alive: the registry may hold the last reference.
    const engine::RefPtr<RemoteEventHandler> keep(handler);
    // The list is found through the type the handler reports now, so getEventType must keep giving
    // the text it gave at registration. An emptied list stays in the registry, which is why
    // updateCache tests for an empty list as well as a missing one.
    if (auto* list = dynamic_cast<QfVector*>(_handlers->at(handler->getEventType())))
        list->eraseObject(handler);
}

QfVector* RemoteEventManager::getEventHandlers(const std::string& type) const {
    return _handlers ? dynamic_cast<QfVector*>(_handlers->at(type)) : nullptr;
}

// A snapshot that holds references, so handlers may register or unregister others while it is
// walked. One unregistered meanwhile stays alive until the walk ends.
std::vector<engine::RefPtr<RemoteEventHandler>> RemoteEventManager::handlersFor(
    const std::string& type) const {
    std::vector<engine::RefPtr<RemoteEventHandler>> out;
    if (QfVector* list = getEventHandlers(type))
        for (engine::Ref* item : *list)
            if (auto* handler = dynamic_cast<RemoteEventHandler*>(item)) out.emplace_back(handler);
    return out;
}

void RemoteEventManager::checkForEvents() {
    // One request at a time: a second answer would only repeat the first.
    if (_checking) return;
    // Without a configuration nothing is sent and neither notification is posted; the refusals
    // below also end without one.
    QfMap* config = QfAppConfigManager::sharedManager()->getAppConfig();
    if (!config) return;
    auto* settings = dynamic_cast<QfMap*>(config->at(kConfigEntryKey));
    const QfValue* format = plainValue(settings, kConfigFormatKey);
    const QfValue* key = plainValue(settings, kConfigApiKeyKey);
    const QfValue* secret = plainValue(settings, kConfigSecretKey);
    if (!format || !key || !secret) {
        __android_log_print(ANDROID_LOG_WARN, kTag,
                            "the configuration's \"%s\" lacks its request settings: no events asked for",
                            kConfigEntryKey);
        return;
    }
    std::string address;
    // The application identifier fills the first %s and the version the second, so their order in
    // the format matters.
    if (!formatRequestAddress(format->value().asString(), QfPlatformKit::getApplicationIdentifier(),
                              QfPlatformKit::getApplicationVersionString(), &address)) {
        // Not even the format is written out: a refused one may hold credentials of its own.
        __android_log_print(ANDROID_LOG_WARN, kTag,
                            "the event request format is refused: it must give an https address with exactly "
                            "two %%s");
        return;
    }
    QfAPICall* call = QfAPICall::create("get", address, "");
    if (!call) return;
    QfMap* header = QfMap::create();
    if (!header) return;
    header->insert(
        "Authorization",
        QfValue::create("Basic " + encodeCredentials(key->value().asString(), secret->value().asString())));
    call->setHeader(QfSerializeKit::serialize(header, false));
    // A plain pointer, so a pending request does not keep the manager alive; the callback compares
    // it before using it.
    RemoteEventManager* self = this;
    call->setCompleteCallback([self](int requestId, int status, bool isFile, const void* data, unsigned size,
                                     const std::string& cargo) {
        // A manager released (or replaced) meanwhile has nobody to tell.
        if (!hasInstance() || sharedManager() != self) return;
        self->checkForEventsComplete(requestId, status, isFile, data, size, cargo);
    });
    call->execute();
    _checking = true;
}

// Ends the request that checkForEvents started. A status other than 200, an oversized body or a
// list that updateCache refuses posts the failure; the success is posted by updateCache itself.
void RemoteEventManager::checkForEventsComplete(int /*requestId*/, int status, bool isFile, const void* data,
                                                unsigned size, const std::string& /*cargo*/) {
    const engine::RefPtr<RemoteEventManager> keep(this);
    // Reset before anything is posted, so an observer of either notification can start the next
    // check at once.
    _checking = false;
    if (status != 200) {
        post(kCheckForEventsOnFailed);
        return;
    }
    if (isFile || !data || size == 0) return;
    // Checked before the bytes are copied and parsed, so an oversized answer costs neither.
    if (size > kMaxAnswerBytes) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "an event list of %u bytes is refused", size);
        post(kCheckForEventsOnFailed);
        return;
    }
    engine::Ref* parsed =
        QfSerializeKit::deserialize(std::string(static_cast<const char*>(data), size), true);
    auto* events = dynamic_cast<QfVector*>(parsed);
    if (!events) {
        if (parsed) __android_log_print(ANDROID_LOG_WARN, kTag, "the event answer is not a list: ignored");
        return;
    }
    if (!updateCache(events)) post(kCheckForEventsOnFailed);
}

// Treats the answer as the server's complete list. New events go in first, then old cleared marks
// and unusable events go out, and the handlers run last, on a cache that is settled and saved.
// False means that nothing was changed.
bool RemoteEventManager::updateCache(QfVector* events) {
    if (!events || !_cache) return false;
    if (events->size() > kMaxEventsPerAnswer) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "an event list of %zu events is refused (at most %zu)",
                            events->size(), kMaxEventsPerAnswer);
        return false;
    }
    const engine::RefPtr<RemoteEventManager> keep(this);
    const double received = now();
    // The well-formed ids of this answer, cleared and locked ones included; a cached id missing
    // here counts as withdrawn.
    std::unordered_set<int> seen;
    size_t skipped = 0;
    for (engine::Ref* item : *events) {
        auto* event = dynamic_cast<QfMap*>(item);
        const int id = eventIdOf(event);
        const QfValue* type = event ? plainValue(event, kEventTypeKey) : nullptr;
        // A missing type is accepted and becomes kNoType, while one that is present but not text
        // makes the event malformed.
        const bool typeOk = !event || !event->at(kEventTypeKey) ||
                            (type && type->value().getType() == engine::Value::Type::STRING);
        if (id < 0 || !typeOk) {
            ++skipped;
            continue;
        }
        // Must come before the test for cleared ids: a cleared id left out here would lose its
        // mark below, and the next answer would bring the event back.
        seen.insert(id);
        if (isCleared(id) || isLocked(id)) continue;
        event->insert(kEventReceivedDateKey, QfValue::create(received));
        // A repeated id replaces the earlier entry: of two events with id 7 the later one stays.
        _cache->insert(std::to_string(id), event);
    }
    if (skipped) __android_log_print(ANDROID_LOG_WARN, kTag, "%zu malformed events skipped", skipped);

    // A mark is needed only while the server still lists the id; dropping the others keeps the
    // list from growing with every event ever cleared.
    _clearedIds.erase(
        std::remove_if(_clearedIds.begin(), _clearedIds.end(), [&](int id) { return seen.count(id) == 0; }),
        _clearedIds.end());

    // Retiring erases from the cache: walk a snapshot of its ids.
    for (int id : getCachedIds()) {
        QfMap* event = getEvent(id);
        // A handler told of an earlier id may have removed this one.
        if (!event) continue;
        if (!seen.count(id)) {
            // clearEvent tells the handlers and removes the event but also marks the id.
            // resetEvent takes the mark back, so the id is accepted if the server lists it again.
            clearEvent(id);
            resetEvent(id);
            continue;
        }
        if (QfMapKit::getInt(event, kEventDeleteKey) != 0 || QfMapKit::getInt(event, kEventDisableKey) != 0) {
            // Unlike a withdrawn event, one retired here or below keeps its mark and is skipped
            // for as long as the server lists it.
            clearEvent(id);
            continue;
        }
        double end = 0.0;
        const bool dated =
            event->at(kEventServerTimeKey) && event->at(kEventReceivedDateKey) && endTimeOf(event, &end);
        // With an end of 1000 and now() at 1000 the difference is 0 and the event stays; at 1000.5
        // it is -0.5 and the event goes.
        if (!dated || end - now() < 0.0) {
            clearEvent(id);
            continue;
        }
        if (!getEventHandlers(typeOf(event)) || getEventHandlers(typeOf(event))->empty()) clearEvent(id);
    }
    // clearEvent saves only when it retires something; this also stores the newly inserted events
    // and the pruned marks.
    saveData();

    // Holds references, because a handler may retire an event that is still waiting its turn here.
    std::vector<engine::RefPtr<QfMap>> ordered;
    for (int id : getCachedIds())
        if (QfMap* event = getEvent(id)) ordered.emplace_back(event);
    // Events of equal priority keep the order in which the cache was walked.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const engine::RefPtr<QfMap>& a, const engine::RefPtr<QfMap>& b) {
                         return compareEventPriority(a.get(), b.get());
                     });
    for (const engine::RefPtr<QfMap>& event : ordered)
        // A handler may have retired another event meanwhile.
        if (getEvent(eventIdOf(event.get())) == event.get()) processEvent(event.get());
    post(kCheckForEventsOnSuccess);
    return true;
}

QfMap* RemoteEventManager::getEvent(int id) const {
    if (id < 0 || !_cache) return nullptr;
    return dynamic_cast<QfMap*>(_cache->at(std::to_string(id)));
}

// Gives a new list in priority order, empty when nothing matches. Its entries are the cached maps
// themselves, so a change to one shows in the cache.
QfVector* RemoteEventManager::getEventsForType(const std::string& type) const {
    QfVector* out = QfVector::create();
    if (!out || !_cache) return out;
    std::vector<engine::Ref*> events;
    for (const auto& entry : *_cache)
        if (typeOf(entry.second) == type) events.push_back(entry.second);
    std::stable_sort(events.begin(), events.end(), compareEventPriority);
    for (engine::Ref* event : events) out->pushBack(event);
    return out;
}

std::vector<int> RemoteEventManager::getCachedIds() const {
    std::vector<int> ids;
    if (!_cache) return ids;
    for (const auto& entry : *_cache) {
        const int id = eventIdOf(entry.second);
        if (id >= 0) ids.push_back(id);
    }
    return ids;
}

// True means that the event is cached, not that a handler ran: a locked event gives true as well.
bool RemoteEventManager::fireEvent(int id) {
    QfMap* event = getEvent(id);
    if (!event) return false;
    const engine::RefPtr<QfMap> keepEvent(event);
    processEvent(event);
    return true;
}

// Offers the event to the handlers of its type until one returns true. clearEvent then marks the
// id and the test at the top of the next round ends the loop, so later handlers are not asked to
// process it, though clearEvent has called their onClearEvent.
void RemoteEventManager::processEvent(QfMap* event) {
    const int id = eventIdOf(event);
    if (id < 0 || isLocked(id)) return;
    const engine::RefPtr<RemoteEventManager> keep(this);
    const engine::RefPtr<QfMap> keepEvent(event);
    for (const engine::RefPtr<RemoteEventHandler>& handler : handlersFor(typeOf(event))) {
        if (isLocked(id) || isCleared(id)) break;
        if (handler->onProcessEvent(event)) clearEvent(id);
    }
}

// The handlers are told first, while the event is still cached; then the id is marked and the
// event removed. An id that is not cached just gets the mark, which keeps a later answer from
// adding it.
void RemoteEventManager::clearEvent(int id) {
    if (id < 0 || isCleared(id) || isLocked(id)) return;
    const engine::RefPtr<RemoteEventManager> keep(this);
    if (QfMap* event = getEvent(id)) {
        const engine::RefPtr<QfMap> keepEvent(event);
        for (const engine::RefPtr<RemoteEventHandler>& handler : handlersFor(typeOf(event))) {
            if (isLocked(id)) break;
            handler->onClearEvent(event);
        }
    }
    // Checked again: a handler may have cleared it itself.
    if (!isCleared(id)) _clearedIds.push_back(id);
    if (_cache) _cache->erase(std::to_string(id));
    saveData();
}

// Only the mark is removed; the event itself returns when a later answer lists it.
void RemoteEventManager::resetEvent(int id) {
    _clearedIds.erase(std::remove(_clearedIds.begin(), _clearedIds.end(), id), _clearedIds.end());
    saveData();
}

// Until unlockEvent a locked event is not replaced, processed or cleared. Locks are not counted,
// so one unlock undoes repeated locks.
void RemoteEventManager::lockEvent(int id) {
    if (!isLocked(id)) _lockedIds.push_back(id);
}

void RemoteEventManager::unlockEvent(int id) {
    _lockedIds.erase(std::remove(_lockedIds.begin(), _lockedIds.end(), id), _lockedIds.end());
}

bool RemoteEventManager::isLocked(int id) const {
    return contains(_lockedIds, id);
}

bool RemoteEventManager::isCleared(int id) const {
    return contains(_clearedIds, id);
}

void RemoteEventManager::loadData() {
    // Created before the profile is looked at, so the manager can work from memory when there is
    // none.
    _cache = engine::RefPtr<QfMap>(QfMap::create());
    QfProfile* profile = QfProfileManager::sharedManager()->getCurrentProfile();
    QfMap* dict = profile ? profile->dict() : nullptr;
    if (!dict) return;
    // The stored copy is ours, but older runs and other builds wrote it too: only well-formed entries
    // filed under their own id come back.
    if (auto* stored = dynamic_cast<QfMap*>(dict->at(kProfileRemoteEventKey))) {
        size_t dropped = 0;
        for (const auto& entry : *stored) {
            const int id = eventIdOf(entry.second);
            // Id 7 filed under "7" is kept, but under "07" or "8" it is dropped, because getEvent
            // looks for the id's own text and would not find it.
            if (id >= 0 && entry.first == std::to_string(id))
                _cache->insert(entry.first, entry.second);
            else
                ++dropped;
        }
        if (dropped)
            __android_log_print(ANDROID_LOG_WARN, kTag, "%zu malformed stored events dropped", dropped);
    }
    _clearedIds.clear();
    if (auto* cleared = dynamic_cast<QfVector*>(dict->at(kProfileClearedEventKey))) {
        for (engine::Ref* item : *cleared) {
            const auto* value = dynamic_cast<const QfValue*>(item);
            if (!value || value->value().getType() != engine::Value::Type::INTEGER) continue;
            const int id = value->value().asInt();
            // Repeated ids are kept once, and loading stops at the largest number of events an
            // answer may hold.
            if (id >= 0 && !isCleared(id) && _clearedIds.size() < kMaxEventsPerAnswer)
                _clearedIds.push_back(id);
        }
    }
}

// Stores the cache and the marks together, so that they match when loadData reads them. Without a
// current profile nothing is saved.
void RemoteEventManager::saveData() {
    QfProfileManager* store = QfProfileManager::sharedManager();
    QfProfile* profile = store->getCurrentProfile();
    QfMap* dict = profile ? profile->dict() : nullptr;
    if (!dict) return;
    // The profile is given a separate map, because _cache goes on changing with later answers.
    QfMap* copy = _cache && !_cache->empty() ? QfMap::create(_cache.get()) : QfMap::create();
    QfVector* cleared = QfVector::create();
    // Both containers exist before either is stored, so a failed creation leaves the previous pair
    // in place.
    if (!copy || !cleared) return;
    for (int id : _clearedIds) cleared->pushBack(QfValue::create(id));
    dict->insert(kProfileRemoteEventKey, copy);
    dict->insert(kProfileClearedEventKey, cleared);
    store->commit();
}

// A strict order, as std::stable_sort requires: maps come before anything else and two non-maps
// count as equal. Lower numbers go first, so priority 1 is handled before 5.
bool compareEventPriority(const engine::Ref* a, const engine::Ref* b) {
    const bool aMap = dynamic_cast<const QfMap*>(a) != nullptr;
    const bool bMap = dynamic_cast<const QfMap*>(b) != nullptr;
    if (!bMap) return aMap;
    if (!aMap) return false;
    auto priority = [](const engine::Ref* event) {
        const auto* value =
            dynamic_cast<const QfValue*>(QfMapKit::getObject(event, RemoteEventManager::kEventPriorityKey));
        if (!value) return RemoteEventManager::kNoPriority;
        // Only numbers count: a priority sent as the text "5" is not converted and ranks as
        // kNoPriority.
        switch (value->value().getType()) {
            case engine::Value::Type::INTEGER:
            case engine::Value::Type::UNSIGNED:
            case engine::Value::Type::FLOAT:
            case engine::Value::Type::DOUBLE:
                return value->value().asInt();
            default:
                return RemoteEventManager::kNoPriority;
        }
    };
    return priority(a) < priority(b);
}
