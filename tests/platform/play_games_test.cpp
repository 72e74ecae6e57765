// The Google Play Games bridge on the real JVM: the session and achievements against the stand-in's
// service, the achievement list as outside input, and the tie between the player id and the player's
// server account over HTTPS to a local game server.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bridge_test_support.h"
#include "engine/autorelease_pool.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "identity_server_support.h"
#include "platform/GooglePlayConnector.h"

using bridgetest::takeCalls;

namespace {

// Drives the connector against a Java class whose static state the tests set up through JNI and
// reset around each test. Connector calls reach Java, and its answers come back as notifications
// that wait until frames() runs, then land as text in `received` or, for achievement lists, in
// `loaded`. The link fixture adds a login and a local server, whose requests are checked along
// with the notifications. The checks made before a link or lookup request post their refusals at
// once, with no frame needed.
const char* const kJava = "com/quillfen/QfPortableGameClient/GooglePlay/GooglePlayConnector";

void setDevice(bool available, const char* player) {
    engine::JniHelper::callStaticVoidMethod(kJava, "setDevice", "(ZLjava/lang/String;)V", available, player);
}

void defineAchievement(const char* id, int totalSteps) {
    engine::JniHelper::callStaticVoidMethod(kJava, "defineAchievement", "(Ljava/lang/String;I)V", id,
                                            totalSteps);
}

// Flattens the list to one comparable line, such as "ach_a 3/5; ach_b 1/1 done". A missing list
// gives "no list" while an empty one gives "", so a test can tell the two apart.
std::string describeAchievements(const QfMap* info) {
    auto* list = info ? dynamic_cast<QfVector*>(info->at(kGooglePlayConnectorAchievementsArrayKey)) : nullptr;
    if (!list) return "no list";
    std::string out;
    for (engine::Ref* item : *list) {
        // The cast is checked because the list holds plain Ref pointers; a null item or one of
        // another class yields a fixed text that matches no expected line.
        auto* a = dynamic_cast<GooglePlayAchievement*>(item);
        if (!a) return "not an achievement";
        out += (out.empty() ? "" : "; ") + a->sAchievementID + " " + std::to_string(a->nCurrentStep) + "/" +
               std::to_string(a->nTotalStep) + (a->bIsCompleted ? " done" : "");
    }
    return out;
}

// The loaded notification is left out on purpose: its user info holds achievement objects, so
// SetUp gives it an observer of its own that describes them.
const char* const kAllNames[] = {
    kGooglePlayConnectorOnConnected,
    kGooglePlayConnectorOnConnectFailed,
    kGooglePlayConnectorAchievementOnLoadFailed,
    kGooglePlayConnectorAchievementOnShowFailed,
    kGooglePlayConnectorAchievementOnReported,
    kGooglePlayConnectorAchievementOnReportFailed,
};

class PlayGamesTest : public bridgetest::RenderingThreadTest {
  protected:
    void SetUp() override {
        RenderingThreadTest::SetUp();
        QFTEST_REQUIRE_JVM();
        // The Java side's state is static and outlives a test, so it is cleared both here and in
        // TearDown; otherwise a player or achievement from one test would show up in the next.
        engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
        for (const char* name : kAllNames) observe(name);
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                // Only a flag is set here; the tests check it after the frames have run, so one
                // delivery on the wrong thread is enough to fail them.
                if (std::this_thread::get_id() != renderingThread) offThread = true;
                loaded.push_back(describeAchievements(n->userInfo));
            },
            kGooglePlayConnectorAchievementOnLoaded, nullptr);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped the test, so the JVM has to be checked
        // again before the reset.
        if (qftest::startJvm()) engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
        RenderingThreadTest::TearDown();
    }

    // Fetched when the fixture is constructed, so before SetUp resets the Java side.
    GooglePlayConnector* play = GooglePlayConnector::getInstance();
    std::vector<std::string> loaded;
};

class PlayGamesLinkTest : public bridgetest::IdentityLinkTest {
  protected:
    void SetUp() override {
        IdentityLinkTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so this one
        // must stop by itself before it touches Java.
        if (IsSkipped() || HasFatalFailure()) return;
        engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
        for (const char* name : {kGooglePlayConnectorLinkGoogleGamePlayerIDOnSuccess,
                                 kGooglePlayConnectorLinkGoogleGamePlayerIDOnFailed,
                                 kGooglePlayConnectorGetQfUserByGoogleGamePlayerIDOnSuccess,
                                 kGooglePlayConnectorGetQfUserByGoogleGamePlayerIDOnFailed})
            observe(name);
    }
    void TearDown() override {
        if (qftest::startJvm()) engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
        IdentityLinkTest::TearDown();
    }

    // The frames deliver what connecting posted before a test goes on. A failed ASSERT here leaves
    // only this helper, not the calling test.
    void connect() {
        play->connect();
        frames();
        ASSERT_TRUE(play->isConnected());
    }

    GooglePlayConnector* play = GooglePlayConnector::getInstance();
};

// Kept apart from PlayGamesTest, whose SetUp calls into Java and so needs a JVM.
class PlayGamesOffThreadTest : public bridgetest::RenderingThreadTest {};

}  // namespace

TEST_F(PlayGamesTest, AchievementsAreReportedWhileConnectedAndListedBack) {
    setDevice(true, "g-player-1");
    defineAchievement("ach_first_mummy", 1);
    defineAchievement("ach_ten_scenes", 10);
    EXPECT_TRUE(play->isAvailable());
    EXPECT_FALSE(play->isConnected());
    // Both calls come before connect() and must fail; their "not connected" answers are the first
    // two entries expected below.
    play->unlockAchievement("ach_first_mummy");
    play->showAchievementView();
    play->connect();
    // The connected state can be read straight after the call, although the notification about it
    // is still waiting for a frame.
    EXPECT_TRUE(play->isConnected());
    play->unlockAchievement("ach_first_mummy");
    play->incrementAchievement("ach_ten_scenes", 3);
    play->incrementAchievement("ach_ten_scenes", 4);
    play->incrementAchievement("ach_unknown", 1);
    play->showAchievementView();
    play->loadAchievements();
    // Nothing may be delivered before a frame runs, even though every call above has already
    // returned.
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(loaded.empty());
    frames();
    const std::string failed = kGooglePlayConnectorAchievementOnReportFailed;
    const std::string reported = std::string(kGooglePlayConnectorAchievementOnReported) + " null";
    // The order follows the calls: two refusals, the connection, one report each for the unlock
    // and the two known increments, then the unknown id. Showing the view while connected adds no
    // entry, and the list goes to `loaded`.
    EXPECT_EQ(received,
              (std::vector<std::string>{
                  failed + " {kGooglePlayConnectorErrorReasonKey=text:not connected}",
                  std::string(kGooglePlayConnectorAchievementOnShowFailed) +
                      " {kGooglePlayConnectorErrorReasonKey=text:not connected}",
                  std::string(kGooglePlayConnectorOnConnected) + " null",
                  reported,
                  reported,
                  reported,
                  failed + " {kGooglePlayConnectorErrorReasonKey=text:unknown achievement ach_unknown}",
              }));
    // Increments add up: 3 and then 4 of 10 steps give 7/10, which is not yet done, while the
    // single-step achievement is complete after its unlock.
    EXPECT_EQ(loaded, std::vector<std::string>{"ach_first_mummy 1/1 done; ach_ten_scenes 7/10"});
    EXPECT_FALSE(offThread);
    // The calls made before connect() are in the log too, so the native side passes them on and
    // their refusal comes from Java.
    EXPECT_EQ(takeCalls(kJava),
              "unlockAchievement(\"ach_first_mummy\")\nshowAchievementView()\nconnect()\n"
              "unlockAchievement(\"ach_first_mummy\")\nincrementAchievement(\"ach_ten_scenes\", 3)\n"
              "incrementAchievement(\"ach_ten_scenes\", 4)\nincrementAchievement(\"ach_unknown\", 1)\n"
              "showAchievementView()\nloadAchievements()");

    play->disconnect();
    EXPECT_FALSE(play->isConnected());
    play->loadAchievements();
    frames();
    // `received` still holds the entries from the first half, so only the newest one is compared.
    EXPECT_EQ(received.back(), std::string(kGooglePlayConnectorAchievementOnLoadFailed) +
                                   " {kGooglePlayConnectorErrorReasonKey=text:not connected}");
}

TEST_F(PlayGamesTest, AnUnavailableServiceFailsToConnectWithItsReason) {
    // No device is set up first: after a reset the service counts as not available.
    play->connect();
    frames();
    EXPECT_EQ(received,
              std::vector<std::string>{std::string(kGooglePlayConnectorOnConnectFailed) +
                                       " {kGooglePlayConnectorErrorReasonKey=text:Google Play Games is "
                                       "not available}"});
    EXPECT_FALSE(play->isConnected());
    // From here the queries must answer neutrally without Java. The scope ends with the test body,
    // so the reset in TearDown reaches Java again.
    qftest::NoJvmScope noJvm;
    EXPECT_FALSE(play->isAvailable());
    EXPECT_FALSE(play->isConnected());
    EXPECT_EQ(play->getGoogleGamePlayerID(), "");
}

// The list is outside input: only objects of an array count, and a missing or mistyped field keeps its
// default.
TEST_F(PlayGamesTest, AnAchievementListThatIsNotAnArrayOfObjectsGivesFewerAchievements) {
    // Four texts, the last one joined from two literals. Of its six elements only the two objects
    // count; the second has no id, and its mistyped step fields stay 0.
    const char* const lists[] = {
        "not json",
        R"({"sAchievementID": "a"})",
        "[]",
        R"([{"sAchievementID": "a", "nCurrentStep": 2}, 5, "b", null, [1],)"
        R"( {"bIsCompleted": true, "nTotalStep": {"n": 3}, "nCurrentStep": "x"}])",
    };
    for (const char* list : lists)
        ASSERT_TRUE(engine::JniHelper::callStaticVoidMethod(kJava, "fireAchievementsLoaded",
                                                            "(Ljava/lang/String;)V", list));
    frames();
    // Each text still gives a loaded notification, and the unusable ones carry an empty list ("")
    // rather than none ("no list"). The double space in the last entry is the empty id in front of
    // " 0/0 done".
    EXPECT_EQ(loaded, (std::vector<std::string>{"", "", "", "a 2/0;  0/0 done"}));
    EXPECT_FALSE(offThread);
}

TEST_F(PlayGamesLinkTest, EachCheckRefusesAtOnceWithItsReasonAndSendsNothing) {
    const std::string link = std::string(kGooglePlayConnectorLinkGoogleGamePlayerIDOnFailed) +
                             " {kGooglePlayConnectorErrorReasonKey=text:";
    const std::string lookup = std::string(kGooglePlayConnectorGetQfUserByGoogleGamePlayerIDOnFailed) +
                               " {kGooglePlayConnectorErrorReasonKey=text:";
    // Compares without running a frame, which is what proves that the refusals are posted during
    // the calls. The exact comparison also rules out a second notification.
    auto both = [&](const std::string& reason) {
        received.clear();
        play->linkGoogleGamePlayerID();
        play->getQfUserByGoogleGamePlayerID();
        return received == std::vector<std::string>{link + reason + "}", lookup + reason + "}"};
    };
    setDevice(true, "g-player-1");
    connect();
    // From here each step leaves one condition unmet: first the login, then the connection, then
    // the player id.
    EXPECT_TRUE(both("session not valid"));
    login();
    play->disconnect();
    // The trailing space belongs to the reason text, and the comparison is exact.
    EXPECT_TRUE(both("GooglePlay not logged in "));
    setDevice(false, "g-player-1");
    EXPECT_TRUE(both("GooglePlay not logged in "));
    setDevice(true, "");
    connect();
    EXPECT_TRUE(both("no playerID"));
    {
        qftest::NoJvmScope noJvm;
        EXPECT_TRUE(both("GooglePlay not logged in "));
    }
    // A few frames give a request sent by mistake the chance to go out before the count is taken.
    frames(3);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(PlayGamesLinkTest, TheLinkAndTheLookupSendThePlayerIdAndReportEachAnswer) {
    setDevice(true, "g-player-1");
    connect();
    login();
    struct Case {
        bool isLink;
        int status;
        const char* body;
        const char* posted;
    };
    // A 409 is told apart by the number in "code"; when that is a string the failure carries an
    // empty map, and a 500 with no body carries none. A lookup answered with 200 but without a
    // user id still counts as failed.
    const Case cases[] = {
        {true, 200, "{}", "kGooglePlayConnectorLinkGoogleGamePlayerIDOnSuccess null"},
        {true, 409, R"({"code": 101409})",
         "kGooglePlayConnectorLinkGoogleGamePlayerIDOnFailed {kGooglePlayConnectorErrorReasonKey=text:Linked "
         "Other}"},
        {true, 409, R"({"code": 102409})",
         "kGooglePlayConnectorLinkGoogleGamePlayerIDOnFailed "
         "{kGooglePlayConnectorErrorReasonKey=text:Mismatch}"},
        {true, 409, R"({"code": "102409x"})", "kGooglePlayConnectorLinkGoogleGamePlayerIDOnFailed {}"},
        {true, 500, "", "kGooglePlayConnectorLinkGoogleGamePlayerIDOnFailed null"},
        {false, 200, R"({"body": {"qfuser_id": "U9"}})",
         "kGooglePlayConnectorGetQfUserByGoogleGamePlayerIDOnSuccess {kGooglePlayConnectorDataKey=text:U9}"},
        {false, 404, "",
         "kGooglePlayConnectorGetQfUserByGoogleGamePlayerIDOnFailed "
         "{kGooglePlayConnectorErrorReasonKey=text:not "
         "found}"},
        {false, 200, R"({"body": {}})", "kGooglePlayConnectorGetQfUserByGoogleGamePlayerIDOnFailed null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        received.clear();
        if (c.isLink) {
            // The answer has to be in place before the call that sends the request.
            server.setLinkAnswer(c.status, c.body);
            play->linkGoogleGamePlayerID();
        } else {
            server.setLookupAnswer(c.status, c.body);
            play->getQfUserByGoogleGamePlayerID();
        }
        // The answer comes over HTTPS in its own time, so this waits for the first notification;
        // the two frames after it would bring out an unwanted second one.
        ASSERT_TRUE(waitForReceived(1));
        frames(2);
        EXPECT_EQ(received, std::vector<std::string>{c.posted});
        // Each case is finished before the next begins, so the last request on the server is this
        // case's own.
        const qftest::HttpServer::Request request = server.requests().back();
        if (c.isLink) {
            QfMap* body = static_cast<QfMap*>(QfSerializeKit::deserialize(request.body, true));
            engine::Ref* identity = QfMapKit::getObject(body, "identity");
            EXPECT_EQ(QfMapKit::getString(identity, "provider"), "F1.GoogleGamePlayerID");
            EXPECT_EQ(QfMapKit::getString(identity, "provider_id"), "g-player-1");
            EXPECT_EQ(request.header("Content-type"), "application/json");
        } else {
            // The lookup carries provider and id in the request target instead of a JSON body,
            // hence no content type.
            EXPECT_NE(request.target.find("provider=F1.GoogleGamePlayerID"), std::string::npos)
                << request.target;
            EXPECT_NE(request.target.find("provider_id=g-player-1"), std::string::npos) << request.target;
            EXPECT_FALSE(request.hasHeader("Content-type"));
        }
    }
    // One request per case, eight in all: a repeat after the 500, for example, would break the
    // count.
    EXPECT_EQ(server.requestCount(), std::size(cases));
}

// Without the JVM too (so also in sanitizer builds): the list built on a thread of its own, nothing left
// in that thread's autorelease pool, arrives whole on the rendering thread.
TEST_F(PlayGamesOffThreadTest, AListBuiltOnAnotherThreadArrivesWhole) {
    std::vector<std::string> loaded;
    center->addObserver(
        &observer, [&loaded](QfNotification* n) { loaded.push_back(describeAchievements(n->userInfo)); },
        kGooglePlayConnectorAchievementOnLoaded, nullptr);
    // Starts at a value the check cannot accept, so the 0 expected below must have been written by
    // the thread.
    size_t pending = 99;
    std::thread java([&pending] {
        GooglePlayConnector::postAchievementsLoaded(
            R"([{"sAchievementID": "ach_a", "nCurrentStep": 3, "nTotalStep": 5}, {"sAchievementID": "ach_b",)"
            R"( "bIsCompleted": true, "nCurrentStep": 1, "nTotalStep": 1}])");
        // Text that breaks off is still posted, as an empty list; it is the "" in the expected
        // result.
        GooglePlayConnector::postAchievementsLoaded("[1, 2");
        // Read on the thread itself, since the pool in question is that thread's own. Asking
        // hasInstance() first lets a thread that never had a pool count as 0.
        pending =
            engine::PoolManager::hasInstance() ? engine::PoolManager::getInstance()->pendingCount() : 0u;
    });
    // Joining first makes `pending` readable without a race and has both lists posted before the
    // frames deliver them.
    java.join();
    EXPECT_EQ(pending, 0u);
    frames();
    EXPECT_EQ(loaded, (std::vector<std::string>{"ach_a 3/5; ach_b 1/1 done", ""}));
}
