// The remote event manager against a local HTTPS event server: the request the configuration's format
// gives with its Basic credentials, the merge in priority order, the cache across a restart, expiry,
// withdrawal, locks, and lists that are malformed or hostile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/QfPlatformKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "remote_events_fixture.h"

namespace {

using qftest::RecordingHandler;
using qftest::RemoteEventsTest;

// The address is the format with its two values in order; any other conversion, count or scheme is
// refused, so that a configuration can neither read past the arguments nor send the credentials in the
// clear.
TEST(RemoteEventRequest, FormatTakesExactlyItsTwoPlaceholders) {
    struct Case {
        const char* format;
        const char* address;  // nullptr: refused
    } cases[] = {
        {"https://ev.example/%s/%s", "https://ev.example/com.app/1.2"},
        {"https://ev.example/?app=%s&v=%s&pct=100%%", "https://ev.example/?app=com.app&v=1.2&pct=100%"},
        {"HTTPS://ev.example/%s-%s", "HTTPS://ev.example/com.app-1.2"},
        {"https://ev.example/%s", nullptr},
        {"https://ev.example/%s/%s/%s", nullptr},
        {"https://ev.example/%d/%s", nullptr},
        {"https://ev.example/%s/%n", nullptr},
        {"https://ev.example/%s/%s%", nullptr},
        {"https://ev.example/%10s/%s", nullptr},
        {"http://ev.example/%s/%s", nullptr},
        {"%s%s", nullptr},
        {"https:///%s/%s", nullptr},
        {"https://user@ev.example/%s/%s", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::string address = "untouched";
        EXPECT_EQ(RemoteEventManager::formatRequestAddress(c.format, "com.app", "1.2", &address),
                  c.address != nullptr);
        EXPECT_EQ(address, c.address ? c.address : "untouched");
    }
    // A value may not smuggle in the scheme either: the result is what is checked.
    EXPECT_FALSE(RemoteEventManager::formatRequestAddress("%s://ev.example/%s", "http", "1", nullptr));
}

TEST(RemoteEventRequest, CredentialsAreBase64WithoutLineBreaks) {
    EXPECT_EQ(RemoteEventManager::encodeCredentials("k", "s"), "azpz");
    EXPECT_EQ(RemoteEventManager::encodeCredentials("key-1", "s3cr3t"), "a2V5LTE6czNjcjN0");
    // libb64 breaks its lines every 72 characters.
    const std::string encoded =
        RemoteEventManager::encodeCredentials(std::string(100, 'a'), std::string(100, 'b'));
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(encoded.size(), 268u);
}

TEST(RemoteEventOrder, ComparesPrioritiesWithAbsentLast) {
    auto parsed = [](const char* json) { return QfSerializeKit::deserialize(json, true); };
    engine::AutoreleasePool pool;
    engine::Ref* one = parsed(R"({"priority": 1})");
    engine::Ref* five = parsed(R"({"priority": 5})");
    engine::Ref* none = parsed(R"({})");
    engine::Ref* text = parsed(R"({"priority": "high"})");
    engine::Ref* notMap = QfValue::create(3);
    EXPECT_TRUE(compareEventPriority(one, five));
    EXPECT_FALSE(compareEventPriority(five, one));
    EXPECT_TRUE(compareEventPriority(five, none));
    EXPECT_FALSE(compareEventPriority(none, none));
    EXPECT_FALSE(compareEventPriority(text, none));
    EXPECT_TRUE(compareEventPriority(none, nullptr));
    EXPECT_TRUE(compareEventPriority(none, notMap));
    EXPECT_FALSE(compareEventPriority(notMap, none));
    EXPECT_FALSE(compareEventPriority(nullptr, nullptr));
}

// The request goes to the format's address with the Basic credentials; the events are cached with their
// received date and processed lowest priority first, the one without a priority last.
TEST_F(RemoteEventsTest, FetchesFromTheServerAndProcessesInPriorityOrder) {
    configure(server->baseUrl() + "events/%s/v%s.json", "key-1", "s3cr3t");
    manager()->registerEventHandler(RecordingHandler::create("gameEvent", &log));
    serve(list({event(30, "gameEvent", 3600, R"("priority": 5)"), event(31, "gameEvent"),
                event(32, "gameEvent", 3600, R"("priority": 1, "custom": {"x": [1, 2]})")}));
    ASSERT_NO_FATAL_FAILURE(check());

    const qftest::HttpServer::Request request = server->requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/events/" + QfPlatformKit::getApplicationIdentifier() + "/v" +
                                  QfPlatformKit::getApplicationVersionString() + ".json");
    EXPECT_EQ(request.header("Authorization"), "Basic a2V5LTE6czNjcjN0");
    EXPECT_EQ(log, (std::vector<std::string>{"process 32", "process 30", "process 31"}));
    EXPECT_EQ(posted, (std::vector<std::string>{RemoteEventManager::kCheckForEventsOnSuccess}));
    EXPECT_EQ(cachedIds(), (std::vector<int>{30, 31, 32}));
    EXPECT_DOUBLE_EQ(QfMapKit::getDouble(manager()->getEvent(31), RemoteEventManager::kEventReceivedDateKey),
                     kNow);
    // Fields the manager does not read go to the handlers untouched.
    EXPECT_EQ(QfSerializeKit::serialize(QfMapKit::getObject(manager()->getEvent(32), "custom"), false),
              R"({"x":[1,2]})");
    // Neither the credentials nor the header are ever written to the log.
    const std::string logged = capturedLog();
    EXPECT_EQ(logged.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(logged.find("a2V5LTE6czNjcjN0"), std::string::npos);

    QfVector* games = manager()->getEventsForType("gameEvent");
    ASSERT_EQ(games->size(), 3u);
    EXPECT_EQ(RemoteEventManager::eventIdOf(games->at(0)), 32);
    EXPECT_EQ(manager()->getEventsForType("news")->size(), 0u);
    log.clear();
    EXPECT_TRUE(manager()->fireEvent(30));
    EXPECT_FALSE(manager()->fireEvent(99));
    EXPECT_EQ(log, (std::vector<std::string>{"process 30"}));
}

// The cache and the cleared ids live in the profile: a new process finds them, and a merge there goes on
// from them.
TEST_F(RemoteEventsTest, CacheSurvivesARestart) {
    manager()->registerEventHandler(RecordingHandler::create("news", &log));
    serve(list({event(1, "news"), event(2, "news", -60)}));
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_EQ(cachedIds(), (std::vector<int>{1}));
    EXPECT_EQ(storedCleared(), (std::vector<int>{2}));

    restart();
    EXPECT_EQ(cachedIds(), (std::vector<int>{1}));
    EXPECT_EQ(manager()->getClearedIds(), (std::vector<int>{2}));
    EXPECT_EQ(QfMapKit::getString(manager()->getEvent(1), "type"), "news");

    // A retired id the server still lists is not taken again.
    log.clear();
    manager()->registerEventHandler(RecordingHandler::create("news", &log));
    serve(list({event(1, "news"), event(2, "news", 60)}));
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_EQ(cachedIds(), (std::vector<int>{1}));
    EXPECT_EQ(log, (std::vector<std::string>{"process 1"}));
}

// An expired event is retired on the merge that brings it and its id kept while the server lists it; one
// the server stops sending is retired and not kept; delete and disable retire at once.
TEST_F(RemoteEventsTest, ExpiredWithdrawnDeletedAndDisabledEventsRetire) {
    manager()->registerEventHandler(RecordingHandler::create("gift", &log));
    serve(list({event(1, "gift"), event(2, "gift", -1), event(3, "gift", 3600, R"("delete": 2)"),
                event(4, "gift", 3600, R"("disable": 1)"), event(5, "gift")}));
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_EQ(cachedIds(), (std::vector<int>{1, 5}));
    std::vector<int> cleared = storedCleared();
    std::sort(cleared.begin(), cleared.end());
    EXPECT_EQ(cleared, (std::vector<int>{2, 3, 4}));
    for (const char* line : {"clear 2", "clear 3", "clear 4"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;

    // Time passes: event 5 ends while it is cached; event 1 is withdrawn; 2 is no longer listed.
    log.clear();
    clock += 7200;
    serve(list({event(3, "gift", 3600, R"("delete": 2)"), event(4, "gift", 3600, R"("disable": 1)"),
                R"({"event_id": 5, "type": "gift", "now": "x", "end_date": ")" + date(-3600) + R"("})"}));
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_EQ(cachedIds(), std::vector<int>{});
    cleared = storedCleared();
    std::sort(cleared.begin(), cleared.end());
    EXPECT_EQ(cleared, (std::vector<int>{3, 4, 5}));
    EXPECT_NE(std::find(log.begin(), log.end(), "clear 1"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "clear 5"), log.end());
}

// A locked event keeps its cached copy, is neither processed nor retired; once unlocked, the next merge
// treats it as any other. Unlocking an id that is not locked changes nothing.
TEST_F(RemoteEventsTest, LockedEventsAreLeftAlone) {
    manager()->registerEventHandler(RecordingHandler::create("gameEvent", &log));
    serve(list({event(7, "gameEvent", 3600, R"("priority": 1)")}));
    ASSERT_NO_FATAL_FAILURE(check());
    manager()->lockEvent(7);
    manager()->lockEvent(7);
    manager()->unlockEvent(8);
    EXPECT_EQ(manager()->getLockedIds(), std::vector<int>{7});

    log.clear();
    serve(list({event(7, "gameEvent", -10, R"("priority": 9)")}));
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_EQ(QfMapKit::getInt(manager()->getEvent(7), "priority"), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(manager()->fireEvent(7));
    EXPECT_TRUE(log.empty());
    manager()->clearEvent(7);
    EXPECT_NE(manager()->getEvent(7), nullptr);

    manager()->unlockEvent(7);
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_EQ(manager()->getEvent(7), nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"clear 7"});
}

// An event of a type nobody handles would never retire and would grow the profile: it is retired on the
// merge that brings it, and its id forgotten once the server stops listing it.
TEST_F(RemoteEventsTest, EventsWithoutAHandlerAreRetired) {
    manager()->registerEventHandler(RecordingHandler::create("news", &log));
    serve(list({event(1, "unknown"), R"({"event_id": 2, "now": 1, "end_date": ")" + date(60) + R"("})",
                event(3, "news")}));
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_EQ(cachedIds(), std::vector<int>{3});
    auto* stored =
        dynamic_cast<QfMap*>(QfMapKit::getObject(profileDict(), RemoteEventManager::kProfileRemoteEventKey));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->size(), 1u);
    serve(list({event(3, "news")}));
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_EQ(storedCleared(), std::vector<int>{});
}

// A server answer is outside input: failures leave the cache as it was; a list that is not one, or too
// large, is refused whole; elements of the wrong shape are skipped, the rest merged.
TEST_F(RemoteEventsTest, MalformedAndHostileListsAreRefusedOrSkipped) {
    manager()->registerEventHandler(RecordingHandler::create("news", &log));
    serve(list({event(1, "news")}));
    ASSERT_NO_FATAL_FAILURE(check());
    ASSERT_EQ(cachedIds(), std::vector<int>{1});

    std::string huge = "[";
    for (size_t i = 0; i <= RemoteEventManager::kMaxEventsPerAnswer; ++i)
        huge += (i ? ", " : "") + event(static_cast<int>(100 + i), "news");
    huge += "]";
    struct Case {
        int status;
        std::string body;
        const char* posted;  // "" for nothing
    } whole[] = {
        {500, list({event(9, "news")}), RemoteEventManager::kCheckForEventsOnFailed},
        {404, "", RemoteEventManager::kCheckForEventsOnFailed},
        {200, R"({"event_id": 9})", ""},
        {200, "not json", ""},
        {200, "", ""},
        {200, huge, RemoteEventManager::kCheckForEventsOnFailed},
    };
    for (const Case& c : whole) {
        SCOPED_TRACE(c.body.substr(0, 40));
        posted.clear();
        serve(c.body, c.status);
        ASSERT_NO_FATAL_FAILURE(check());
        EXPECT_EQ(cachedIds(), std::vector<int>{1});
        EXPECT_EQ(posted, c.posted[0] ? std::vector<std::string>{c.posted} : std::vector<std::string>{});
    }

    posted.clear();
    serve(list(
        {event(1, "news"), "3", "null", R"(["x"])", R"({"type": "news"})",
         R"({"event_id": "4", "type": "news"})", R"({"event_id": -5, "type": "news"})",
         R"({"event_id": 4294967295, "type": "news"})", R"({"event_id": 1.5, "type": "news"})",
         R"({"event_id": 6, "type": {"a": 1}})",
         R"({"event_id": 7, "type": "news", "now": 1, "end_date": "tomorrow"})",
         R"({"event_id": 8, "type": "news", "now": 1, "end_date": "9999-12-31 23:59:59", "priority": "x"})",
         R"({"event_id": 9, "type": "news", "now": 1, "end_date": 12})"}));
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_EQ(posted, std::vector<std::string>{RemoteEventManager::kCheckForEventsOnSuccess});
    EXPECT_EQ(cachedIds(), (std::vector<int>{1, 8}));
    EXPECT_NE(capturedLog().find("malformed events skipped"), std::string::npos);
}

// A stored copy written by another build may hold anything: entries that are not events filed under their
// own id are dropped as it is read.
TEST_F(RemoteEventsTest, MalformedStoredCopyIsDroppedOnLoad) {
    QfMap* stored = dynamic_cast<QfMap*>(QfSerializeKit::deserialize(
        R"({"1": {"event_id": 1, "type": "news"}, "2": {"event_id": 3}, "x": 5, "4": [1], "../5": {"event_id": 5}})",
        true));
    profileDict()->insert(RemoteEventManager::kProfileRemoteEventKey, stored);
    profileDict()->insert(RemoteEventManager::kProfileClearedEventKey,
                          QfSerializeKit::deserialize(R"([2, "3", -1, {"a": 1}, 2])", true));
    EXPECT_EQ(cachedIds(), std::vector<int>{1});
    EXPECT_EQ(manager()->getClearedIds(), std::vector<int>{2});
}

// Without the three settings, with a refused format or an address in the clear, nothing is sent.
TEST_F(RemoteEventsTest, NoRequestWithoutUsableSettings) {
    const std::string base = server->baseUrl();
    const std::string clear = "http" + base.substr(5);
    const std::vector<std::string> configs = {
        R"({})",
        R"({"qf_eventsys": {"request_fmt": ")" + base + R"(%s/%s", "api_key": "k"}})",
        R"({"qf_eventsys": {"request_fmt": ")" + base + R"(%s/%s", "api_key": "k", "api_secret": {"a": 1}}})",
        R"({"qf_eventsys": {"request_fmt": ")" + base + R"(%s", "api_key": "k", "api_secret": "s3cr3t"}})",
        R"({"qf_eventsys": {"request_fmt": ")" + clear +
            R"(%s/%s", "api_key": "k", "api_secret": "s3cr3t"}})",
        R"({"qf_eventsys": "on"})",
    };
    for (const std::string& config : configs) {
        SCOPED_TRACE(config);
        QfAppConfigManager::sharedManager()->updateAppConfig(config);
        manager()->checkForEvents();
        EXPECT_FALSE(manager()->isChecking());
    }
    EXPECT_EQ(server->requestCount(), 0u);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(capturedLog().find("s3cr3t"), std::string::npos);
}

// Handlers that retire other events while the merge walks the cache, or unregister themselves while
// they are called.
TEST_F(RemoteEventsTest, HandlersMayChangeTheCacheWhileItIsWalked) {
    RecordingHandler* handler = RecordingHandler::create("news", &log);
    handler->clear = [](QfMap* event) {
        if (RemoteEventManager::eventIdOf(event) == 1)
            for (int other : {2, 3, 4}) RemoteEventManager::sharedManager()->clearEvent(other);
    };
    handler->process = [handler](QfMap* event) {
        if (RemoteEventManager::eventIdOf(event) == 5)
            RemoteEventManager::sharedManager()->unregisterEventHandler(handler);
        return false;
    };
    manager()->registerEventHandler(handler);
    serve(list({event(1, "news"), event(2, "news"), event(3, "news"), event(4, "news")}));
    ASSERT_NO_FATAL_FAILURE(check());
    // Event 1 is withdrawn; its handler retires the other three meanwhile.
    serve(list({event(2, "news"), event(3, "news"), event(4, "news")}));
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_EQ(cachedIds(), std::vector<int>{});
    std::vector<int> cleared = manager()->getClearedIds();
    std::sort(cleared.begin(), cleared.end());
    EXPECT_EQ(cleared, (std::vector<int>{2, 3, 4}));

    log.clear();
    serve(list({event(5, "news", 60, R"("priority": 0)"), event(6, "news", 60, R"("priority": 1)")}));
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_EQ(log, std::vector<std::string>{"process 5"});
    EXPECT_EQ(manager()->getEventHandlers("news")->size(), 0u);
}

}  // namespace
