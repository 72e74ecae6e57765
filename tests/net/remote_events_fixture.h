/*
 * Drives one shared event manager from the request it sends to the notification it posts, with a
 * single canned answer held by a local server in between. A test registers recording handlers,
 * sets the answer with serve() and calls check(), which sends the request and runs frames until
 * the manager has finished. What happened is then read from two lists, handler calls in log and
 * notifications in posted, and from the profile's dictionary. The manager, profile store and
 * notification center are shared instances, so SetUp must install everything before the first
 * request and TearDown must take it out again.
 */
#pragma once

// The remote events against a local HTTPS server of the test's own that serves the test's event list,
// over the real profile store, with the manager's clock at a moment the test sets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/file_utils.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "framework/QfProfile.h"
#include "framework/QfProfileManager.h"
#include "ndk/android_log.h"
#include "net/QfAppConfigManager.h"
#include "net/RemoteEventManager.h"
#include "support/http_server.h"
#include "support/jvm.h"
#include "support/net_test_support.h"
#include "support/shared_state.h"

namespace qftest {

// A handler that logs "process <id>" and "clear <id>" and answers what the test says.
class RecordingHandler : public RemoteEventHandler {
  public:
    // The handler is autoreleased, so it must be registered or retained to outlive the current
    // pool. The log is borrowed and must outlive the handler.
    static RecordingHandler* create(const std::string& type, std::vector<std::string>* log) {
        auto* handler = new RecordingHandler();
        handler->_type = type;
        handler->_log = log;
        handler->autorelease();
        return handler;
    }
    std::string getEventType() override { return _type; }
    bool onProcessEvent(QfMap* event) override {
        // Logged before the callback runs, so a call is on record even when the callback
        // unregisters the handler or retires other events.
        _log->push_back("process " + std::to_string(RemoteEventManager::eventIdOf(event)));
        return process ? process(event) : false;
    }
    void onClearEvent(QfMap* event) override {
        _log->push_back("clear " + std::to_string(RemoteEventManager::eventIdOf(event)));
        if (clear) clear(event);
    }

    // Both callbacks are optional; without process the handler answers false.
    std::function<bool(QfMap*)> process;
    std::function<void(QfMap*)> clear;

  private:
    std::string _type;
    std::vector<std::string>* _log = nullptr;
};

// Serves only as the identity under which the notifications are registered, so that TearDown can
// remove them together.
struct Observer : engine::Ref {};

class RemoteEventsTest : public SharedStateTest {
  protected:
    // 2026-06-01 12:00:00 UTC.
    static constexpr double kNow = 1780315200.0;

    void SetUp() override {
        SharedStateTest::SetUp();
        // Without a JVM (sanitizer builds) the application's identifier and version are empty texts.
        startJvm();
        dir = std::filesystem::path(testing::TempDir()) / ("qf_events_" + std::to_string(::getpid()));
        // A process id can come round again, so a folder left by an earlier run is emptied first.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The system's file lookup first: installing it later would replace the writable folder set here.
        QfFileUtils::getInstance();
        engine::FileUtils::getInstance()->setWritablePath(dir.string() + "/");
        openStore();
        QfProfile* profile = QfProfileManager::sharedManager()->createProfile();
        ASSERT_NE(profile, nullptr);
        QfProfileManager::sharedManager()->setCurrentProfileIndex(profile->getIndex());

        server = std::make_unique<HttpServer>(
            [this](const HttpServer::Request&) {
                // Requests are answered apart from the test's own code, so the reply is copied out
                // under the lock.
                std::lock_guard<std::mutex> lock(replyLock);
                return reply;
            },
            true);
        ASSERT_TRUE(server->ok());
        std::ofstream(dir / "ca-bundle.crt") << server->caPem();
        // The lambda reads the member at each call, so a test moves time simply by changing clock.
        previousClock = RemoteEventManager::installClock([this] { return clock; });
        configure(server->baseUrl() + "events/%s/v%s.json");
        for (const char* name :
             {RemoteEventManager::kCheckForEventsOnSuccess, RemoteEventManager::kCheckForEventsOnFailed})
            QfNotificationCenter::sharedManager()->addObserver(
                &observer, [this, name](QfNotification*) { posted.push_back(name); }, name, nullptr);
        // Capturing starts last, which keeps the lines logged by the setup out of capturedLog().
        ndk::AndroidLog::startCapture();
    }

    void TearDown() override {
        ndk::AndroidLog::stopCapture();
        QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
        // The server is declared before replyLock and reply and would be destroyed after them,
        // while its callback uses both; it has to go here.
        server.reset();
        // The installed clock captures this fixture and must not stay behind once the fixture is
        // gone.
        RemoteEventManager::installClock(previousClock);
        SharedStateTest::TearDown();
        std::filesystem::remove_all(dir);
    }

    void openStore() {
        ASSERT_TRUE(QfProfileManager::sharedManager()->_open((dir / "profile.sqlite").string()));
    }

    // A new process on the same profile file.
    void restart() {
        // The manager goes first and the pending profile changes are committed before the store is
        // released, so what is read afterwards comes from the file. Handlers have to be registered
        // again, and manager() fetched anew.
        RemoteEventManager::releaseManager();
        ASSERT_TRUE(QfProfileManager::sharedManager()->commitNow());
        QfProfileManager::releaseManager();
        openStore();
    }

    void configure(const std::string& format, const std::string& key = "k", const std::string& secret = "s") {
        // The values are pasted into the JSON unescaped, so they must not hold quotes or
        // backslashes.
        QfAppConfigManager::sharedManager()->updateAppConfig(R"({"qf_eventsys": {"request_fmt": ")" + format +
                                                             R"(", "api_key": ")" + key +
                                                             R"(", "api_secret": ")" + secret + R"("}})");
    }

    void serve(const std::string& body, int status = 200) {
        // The answer stays in force for later requests until the next call.
        std::lock_guard<std::mutex> lock(replyLock);
        reply.status = status;
        reply.body = body;
    }

    // One request and its answer, delivered.
    void check() {
        const size_t before = server->requestCount();
        manager()->checkForEvents();
        // Fails when the settings allow no request; tests of that case call checkForEvents()
        // directly. A failed assertion leaves only this function, hence the
        // ASSERT_NO_FATAL_FAILURE around its callers.
        ASSERT_TRUE(manager()->isChecking());
        ASSERT_TRUE(runFramesUntil([] { return !RemoteEventManager::sharedManager()->isChecking(); }));
        ASSERT_EQ(server->requestCount(), before + 1);
    }

    static RemoteEventManager* manager() { return RemoteEventManager::sharedManager(); }

    // The UTC date text of the test's present moment moved by seconds.
    std::string date(double seconds) const {
        // With clock at kNow, date(-60) gives "2026-06-01 11:59:00"; a fraction of a second is cut
        // off.
        const time_t t = static_cast<time_t>(clock + seconds);
        std::tm parts{};
        gmtime_r(&t, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
        return text;
    }

    // An event's JSON with a valid "now" and the given end date; extra members follow.
    std::string event(int id, const std::string& type, double endsIn = 3600.0,
                      const std::string& extra = "") const {
        // A negative endsIn makes an event that has already ended. The extra text is raw JSON
        // members without a leading comma, such as "priority": 5.
        return R"({"event_id": )" + std::to_string(id) + R"(, "type": ")" + type + R"(", "now": ")" +
               date(0) + R"(", "end_date": ")" + date(endsIn) + "\"" + (extra.empty() ? "" : ", " + extra) +
               "}";
    }
    static std::string list(const std::vector<std::string>& events) {
        std::string out = "[";
        // Elements are joined as they stand, so a test can mix in malformed ones; no elements give
        // "[]".
        for (size_t i = 0; i < events.size(); ++i) out += (i ? ", " : "") + events[i];
        return out + "]";
    }

    std::vector<int> cachedIds() const {
        std::vector<int> ids = manager()->getCachedIds();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static QfMap* profileDict() { return QfProfileManager::sharedCurrentDict(); }
    // The profile's "SEClearedEvents" as ints.
    static std::vector<int> storedCleared() {
        std::vector<int> ids;
        // A missing or differently typed entry gives an empty result, and items that are not
        // values are passed over. The stored order is kept, so tests expecting several ids sort
        // them.
        if (auto* list = dynamic_cast<QfVector*>(
                QfMapKit::getObject(profileDict(), RemoteEventManager::kProfileClearedEventKey)))
            for (engine::Ref* item : *list)
                if (auto* value = dynamic_cast<QfValue*>(item)) ids.push_back(value->value().asInt());
        return ids;
    }
    static std::string capturedLog() {
        std::string text;
        for (const ndk::AndroidLog::Line& line : ndk::AndroidLog::takeCaptured()) text += line.message;
        return text;
    }

    std::filesystem::path dir;
    std::unique_ptr<HttpServer> server;
    std::mutex replyLock;
    HttpServer::Response reply;
    double clock = kNow;
    std::function<double()> previousClock;
    Observer observer;
    std::vector<std::string> posted;
    std::vector<std::string> log;
};

}  // namespace qftest
