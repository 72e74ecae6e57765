#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

// Acts on the server's events of one type. The manager calls it on the rendering thread, for each cached
// event of its type, on every merge and on fireEvent.
class RemoteEventHandler : public engine::Ref {
  public:
    ~RemoteEventHandler() override;

    virtual std::string getEventType() = 0;
    virtual std::string eventType() { return getEventType(); }
    // True asks the manager to retire the event.
    virtual bool onProcessEvent(QfMap* event) = 0;
    // The event has been retired.
    virtual void onClearEvent(QfMap* event) = 0;
};

// Server-driven events (game events, gifts, news, banners): fetched from the endpoint the application
// configuration names ("qf_eventsys"), kept in the current profile between sessions, retired when they
// expire or the server withdraws them, and handed to the handlers registered for their type in priority
// order. A locked event (shown by the application) is neither refreshed, processed nor retired.
//
// The answer is outside input: a list that is not an array, is larger than kMaxEventsPerAnswer or
// kMaxAnswerBytes is refused (kCheckForEventsOnFailed); elements that are not maps, have no integer
// "event_id" of 0 or more, or a "type" that is not text are skipped. An event whose end date does not
// read as a date counts as expired, and one of a type no handler is registered for is retired on the
// merge that brings it, so that the profile holds only events somebody acts on: register the handlers
// before the first check.
//
// The request carries HTTP Basic credentials, so its address must be https; neither they nor the request
// header are ever logged.
//
// Rendering thread only.
class RemoteEventManager : public engine::Ref, public QfSingleton<RemoteEventManager> {
  public:
    static const char* const kEventIDKey;            // "event_id"
    static const char* const kEventTypeKey;          // "type"
    static const char* const kEventPriorityKey;      // "priority"
    static const char* const kEventEndTimeKey;       // "end_date"
    static const char* const kEventServerTimeKey;    // "now"
    static const char* const kEventDeleteKey;        // "delete"
    static const char* const kEventDisableKey;       // "disable"
    static const char* const kEventConfigKey;        // "config"
    static const char* const kEventReceivedDateKey;  // "received_date"
    static const char* const kNoType;                // "NO TYPE"

    static const char* const kProfileRemoteEventKey;   // "SERemoteEvents"
    static const char* const kProfileClearedEventKey;  // "SEClearedEvents"

    static const char* const kCheckForEventsOnSuccess;  // "kCheckForEventsOnSuccess"
    static const char* const kCheckForEventsOnFailed;   // "kCheckForEventsOnFailed"

    // The configuration entry and its three fields.
    static const char* const kConfigEntryKey;   // "qf_eventsys"
    static const char* const kConfigFormatKey;  // "request_fmt"
    static const char* const kConfigApiKeyKey;  // "api_key"
    static const char* const kConfigSecretKey;  // "api_secret"

    static constexpr int kNoPriority = 2147483647;
    static constexpr size_t kMaxEventsPerAnswer = 256;
    static constexpr size_t kMaxAnswerBytes = 1 << 20;

    static const char* getClassName() { return "RemoteEventManager"; }
    static RemoteEventManager* createInstance() { return qfCreateInstance<RemoteEventManager>(); }

    // The present moment in seconds since 1970: the trusted clock, which lives above this layer and is
    // installed by the library's start-up glue (tests install their own); the engine's wall clock until
    // then. Returns the function it replaces; an empty one restores the wall clock.
    static std::function<double()> installClock(std::function<double()> clock);
    static double now();

    // The request address: the format's two "%s" replaced by the values in order ("%%" is a "%"). False
    // for any other conversion, a count other than two, or a result that is not an https address.
    static bool formatRequestAddress(const std::string& format, const std::string& first,
                                     const std::string& second, std::string* address);
    // Base64 of "key:secret" without line breaks.
    static std::string encodeCredentials(const std::string& key, const std::string& secret);
    // The event's id: an integer "event_id" of 0 or more, else -1.
    static int eventIdOf(const engine::Ref* event);
    // The end date as epoch seconds; false when absent or not a date.
    static bool endTimeOf(const engine::Ref* event, double* seconds);

    RemoteEventManager();
    ~RemoteEventManager() override;
    RemoteEventManager(const RemoteEventManager&) = delete;
    RemoteEventManager& operator=(const RemoteEventManager&) = delete;

    virtual bool init() { return true; }

    void registerEventHandler(RemoteEventHandler* handler);
    void unregisterEventHandler(RemoteEventHandler* handler);
    QfVector* getEventHandlers(const std::string& type) const;

    void checkForEvents();
    void checkForEventsComplete(int requestId, int status, bool isFile, const void* data, unsigned size,
                                const std::string& cargo);
    // Merges a server answer; false (nothing changed) when it is refused as a whole.
    bool updateCache(QfVector* events);

    QfMap* getEvent(int id) const;
    // Autoreleased, sorted by priority.
    QfVector* getEventsForType(const std::string& type) const;
    bool fireEvent(int id);

    void processEvent(QfMap* event);
    void clearEvent(int id);
    void resetEvent(int id);
    void lockEvent(int id);
    void unlockEvent(int id);

    void loadData();
    void saveData();

    bool isChecking() const { return _checking; }
    bool isLocked(int id) const;
    bool isCleared(int id) const;
    const std::vector<int>& getClearedIds() const { return _clearedIds; }
    const std::vector<int>& getLockedIds() const { return _lockedIds; }
    // The cache's ids, in no particular order.
    std::vector<int> getCachedIds() const;

  private:
    // Copies, so that handlers may register, unregister or release themselves while they are called.
    std::vector<engine::RefPtr<RemoteEventHandler>> handlersFor(const std::string& type) const;
    static std::string typeOf(const engine::Ref* event);

    bool _checking = false;
    engine::RefPtr<QfMap> _handlers;
    engine::RefPtr<QfMap> _cache;
    std::vector<int> _lockedIds;
    std::vector<int> _clearedIds;
};

// True when a sorts before b: both maps and a's priority below b's (absent counts as kNoPriority), or
// a map before anything that is not one.
bool compareEventPriority(const engine::Ref* a, const engine::Ref* b);
