// The game, gift and news handlers: the two switches of an event's config, the hooks a subclass
// overrides, and their effect through the manager on events from the local server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/QfSerializeKit.h"
#include "net/RemoteEventHandlers.h"
#include "remote_events_fixture.h"

namespace {

// An application's handler: its hooks answer and log.
template <class Base>
class HookedHandler : public Base {
  public:
    static HookedHandler* create(std::vector<std::string>* log, bool answer) {
        auto* handler = new HookedHandler();
        handler->_log = log;
        handler->_answer = answer;
        handler->autorelease();
        return handler;
    }
    bool customProcessEvent(QfMap* event) override {
        _log->push_back(this->getEventType() + " custom " +
                        std::to_string(RemoteEventManager::eventIdOf(event)));
        return _answer;
    }
    void customClearEvent(QfMap* event) override {
        _log->push_back(this->getEventType() + " cleared " +
                        std::to_string(RemoteEventManager::eventIdOf(event)));
    }

  private:
    std::vector<std::string>* _log = nullptr;
    bool _answer = false;
};

QfMap* parsed(const std::string& json) {
    return dynamic_cast<QfMap*>(QfSerializeKit::deserialize(json, true));
}

TEST(EventHandlers, TypesAreFixed) {
    engine::AutoreleasePool pool;
    EXPECT_EQ(GameEventHandler::create()->eventType(), "gameEvent");
    EXPECT_EQ(GiftEventHandler::create()->eventType(), "gift");
    EXPECT_EQ(NewsEventHandler::create()->eventType(), "news");
}

// Only config's "delete" 1 retires; "disable" 1 keeps the event without asking the hook; an event without
// a config or a plain-value id is kept whatever else it holds; otherwise the hook answers. The plain
// handlers' hooks answer false.
TEST(EventHandlers, ConfigSwitchesComeBeforeTheHook) {
    engine::AutoreleasePool pool;
    struct Case {
        const char* event;
        bool retired;  // with a hook answering true
        bool hookAsked;
    } cases[] = {
        {R"({"event_id": 1, "delete": 1, "disable": 0})", false, false},
        {R"({"event_id": 1, "config": "delete"})", false, false},
        {R"({"event_id": [1], "config": {"delete": 1}})", false, false},
        {R"({"config": {"delete": 1}})", false, false},
        {R"({"event_id": 1, "config": {"delete": 1}})", true, false},
        {R"({"event_id": "a", "config": {"delete": "1", "disable": 1}})", true, false},
        {R"({"event_id": 1, "config": {"delete": 2}})", true, true},
        {R"({"event_id": 1, "config": {"disable": 1}})", false, false},
        {R"({"event_id": 1, "config": {"disable": 1, "delete": 1}})", true, false},
        {R"({"event_id": 1, "config": {"disable": 0}})", true, true},
        {R"({"event_id": 1, "config": {}})", true, true},
    };
    std::vector<std::string> log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        QfMap* event = parsed(c.event);
        log.clear();
        EXPECT_EQ(HookedHandler<GiftEventHandler>::create(&log, true)->onProcessEvent(event), c.retired);
        EXPECT_EQ(log.size(), c.hookAsked ? 1u : 0u);
        EXPECT_FALSE(GameEventHandler::create()->onProcessEvent(event) && c.hookAsked);
        EXPECT_FALSE(NewsEventHandler::create()->onProcessEvent(event) && c.hookAsked);
    }
    EXPECT_FALSE(HookedHandler<NewsEventHandler>::create(&log, true)->onProcessEvent(nullptr));

    log.clear();
    auto* handler = HookedHandler<NewsEventHandler>::create(&log, true);
    handler->onClearEvent(nullptr);
    handler->onClearEvent(parsed(R"({"config": {}})"));
    handler->onClearEvent(parsed(R"({"event_id": {"a": 1}})"));
    handler->onClearEvent(parsed(R"({"event_id": 4})"));
    EXPECT_EQ(log, std::vector<std::string>{"news cleared 4"});
}

// Through the manager: a game event the application's hook takes, a gift its config deletes, a news item
// its config disables; each retirement reaches the hook.
using EventHandlersOnServer = qftest::RemoteEventsTest;

TEST_F(EventHandlersOnServer, HandlersActOnServerEvents) {
    manager()->registerEventHandler(HookedHandler<GameEventHandler>::create(&log, true));
    manager()->registerEventHandler(HookedHandler<GiftEventHandler>::create(&log, false));
    manager()->registerEventHandler(HookedHandler<NewsEventHandler>::create(&log, false));
    serve(list({event(1, "gameEvent", 3600, R"("priority": 1, "config": {"reward": 5})"),
                event(2, "gift", 3600, R"("priority": 2, "config": {"delete": 1})"),
                event(3, "news", 3600, R"("priority": 3, "config": {"disable": 1})"),
                event(4, "gift", 3600, R"("priority": 4, "config": {"delete": 0})")}));
    ASSERT_NO_FATAL_FAILURE(check());
    EXPECT_EQ(log, (std::vector<std::string>{"gameEvent custom 1", "gameEvent cleared 1", "gift cleared 2",
                                             "gift custom 4"}));
    EXPECT_EQ(cachedIds(), (std::vector<int>{3, 4}));
}

}  // namespace
