/*
 * Tests the native wrapper against its Java side over a real JVM, in both directions. Outgoing
 * calls are recorded by the Java class and read back as text with takeCalls, while incoming
 * takeover events are fired through JNI and come back as notifications. Those are queued first and
 * delivered only when the test runs frames, so state that changes within the JNI call is checked
 * before frames() and the received list after it.
 */
#include "platform/VantorWrapper.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge_test_support.h"
#include "foundation/QfSerializeKit.h"

using bridgetest::takeCalls;

namespace {

// Slash form, as JNI looks classes up; the same string selects the recorded calls in takeCalls.
const char* const kJava = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";
const char* const kPlace = "IAPMenuVideoAd";

// The answer says whether the takeover may be shown. A JNI call that yields no value counts as a
// refusal.
bool fireLoad(const char* place) {
    return engine::JniHelper::callStaticBooleanMethod(kJava, "fireTakeoverDidLoad", "(Ljava/lang/String;)Z",
                                                      place)
        .value_or(false);
}

// The result covers only the JNI call itself; what the event did has to be checked through the
// wrapper, the director or the notices.
bool fire(const char* method, const char* place) {
    return engine::JniHelper::callStaticVoidMethod(kJava, method, "(Ljava/lang/String;)V", place);
}

// The cast is unchecked, so the text must be a JSON object, not an array or a bare value.
QfMap* json(const char* text) {
    return static_cast<QfMap*>(QfSerializeKit::deserialize(text, true));
}

std::string notice(const char* name, const char* place) {
    return std::string(name) + " {kVantorWrapperTakeoverKey=text:" + place + "}";
}

class VantorWrapperTest : public bridgetest::RenderingThreadTest {
  protected:
    void SetUp() override {
        RenderingThreadTest::SetUp();
        QFTEST_REQUIRE_JVM();
        wrapper = VantorWrapper::getInstance();
        ASSERT_NE(wrapper, nullptr);
        // The wrapper is shared between tests, so the permission is set anew here; with it off,
        // loads are refused.
        wrapper->setShouldShowTakeover(true);
        // Drops what was recorded so far, such as the init() of a wrapper just made, so that a
        // test compares only its own calls.
        takeCalls(kJava);
        observe(VantorWrapper::kVantorWrapperOnTakeoverDidLoadNotification);
        observe(VantorWrapper::kVantorWrapperOnTakeoverDidFailNotification);
        observe(VantorWrapper::kVantorWrapperOnTakeoverDidDismissNotification);
        observe(VantorWrapper::kVantorWrapperOnTakeoverRequestDidEndNotification);
    }

    // Not owned: a test that releases the instance must fetch it again before using this pointer.
    VantorWrapper* wrapper = nullptr;
};

}  // namespace

TEST_F(VantorWrapperTest, FirstUseInitialisesTheJavaSideOnce) {
    auto initCount = [] {
        // If both reads failed, before would be -1 and the expected 0 would not match the second
        // -1, so a broken call cannot pass as an unchanged count.
        return engine::JniHelper::callStaticIntMethod(kJava, "getInitCount", "()I").value_or(-1);
    };
    const int before = initCount();
    VantorWrapper::releaseInstance();
    wrapper = VantorWrapper::getInstance();
    EXPECT_EQ(initCount(), before + 1);
    EXPECT_EQ(VantorWrapper::getInstance(), wrapper);
    EXPECT_EQ(initCount(), before + 1);
    EXPECT_EQ(takeCalls(kJava), "init()");
}

TEST_F(VantorWrapperTest, EventsReachJavaAsNameAndCompactJson) {
    struct Case {
        const char* name;
        const char* params;  // null: no map
        const char* sent;
    };
    // No map is sent as an empty string but an empty map as {}, so Java can tell them apart. No
    // map has more than one key, as key order is not fixed. The emoji lies outside the basic
    // plane, where JNI's modified UTF-8 differs from standard UTF-8.
    const Case cases[] = {
        {"Level Up", R"({ "level" : 3 })", R"({"level":3})"},
        {"Purchase", R"({"items": [1, "gem pack", {"price": 0.5}]})",
         R"({"items":[1,"gem pack",{"price":0.5}]})"},
        {"privacypolicy", nullptr, ""},
        {"Empty", "{}", "{}"},
        {"Zoë 🎮", R"({"who": "Zoë"})", R"({"who":"Zoë"})"},
    };
    for (const Case& c : cases) {
        VantorWrapper::reportAppEvent(c.name, c.params ? json(c.params) : nullptr);
        EXPECT_EQ(takeCalls(kJava), std::string("reportAppEvent(\"") + c.name + "\", \"" + c.sent + "\")")
            << c.name;
    }
}

TEST_F(VantorWrapperTest, QueriesTakeTheJavaSidesAnswers) {
    qftest::JavaProperty installId("qf.vantor.installId", "install-42");
    qftest::JavaProperty takeovers("qf.vantor.takeovers", "IAPMenuVideoAd,customersupport");
    EXPECT_EQ(wrapper->getInstallId(), "install-42");
    EXPECT_TRUE(wrapper->hasTakeover("IAPMenuVideoAd"));
    EXPECT_TRUE(wrapper->hasTakeover("customersupport"));
    EXPECT_FALSE(wrapper->hasTakeover("privacypolicy"));
}

TEST_F(VantorWrapperTest, WithoutJavaQueriesAreNeutralAndEventsAreDropped) {
    {
        // The scope closes before takeCalls, which needs the JVM again to show that nothing was
        // recorded.
        qftest::NoJvmScope noJvm;
        EXPECT_EQ(wrapper->getInstallId(), "");
        EXPECT_FALSE(wrapper->hasTakeover(kPlace));
        VantorWrapper::reportAppEvent("Level Up", json(R"({"level":3})"));
    }
    EXPECT_EQ(takeCalls(kJava), "");
}

// A shown takeover stops the game on the rendering thread's next frame, which delivers the load; nothing
// more is delivered until it is dismissed.
TEST_F(VantorWrapperTest, ALoadedTakeoverStopsTheGameUntilItIsDismissed) {
    EXPECT_TRUE(fireLoad(kPlace));
    EXPECT_TRUE(wrapper->isShowingTakeover());
    frames();
    EXPECT_FALSE(director->isAnimating());
    EXPECT_EQ(received, (std::vector<std::string>{
                            notice(VantorWrapper::kVantorWrapperOnTakeoverDidLoadNotification, kPlace)}));

    EXPECT_FALSE(fireLoad("privacypolicy"));  // one at a time
    // With the game stopped this notice stays queued: ten frames later the received count is still
    // 1, the load, and the queue holds 1.
    ASSERT_TRUE(fire("fireTakeoverRequestDidEnd", kPlace));
    frames(10);
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(center->getQueuedCount(), 1u);

    // The dismissal restarts the game within the call, before a frame runs. The held notice then
    // arrives ahead of the dismissal, in the order they were posted.
    ASSERT_TRUE(fire("fireTakeoverDidDismiss", kPlace));
    EXPECT_TRUE(director->isAnimating());
    EXPECT_FALSE(wrapper->isShowingTakeover());
    EXPECT_TRUE(wrapper->getShouldShowTakeover());
    frames();
    EXPECT_EQ(received, (std::vector<std::string>{
                            notice(VantorWrapper::kVantorWrapperOnTakeoverDidLoadNotification, kPlace),
                            notice(VantorWrapper::kVantorWrapperOnTakeoverRequestDidEndNotification, kPlace),
                            notice(VantorWrapper::kVantorWrapperOnTakeoverDidDismissNotification, kPlace),
                        }));
    EXPECT_TRUE(director->isAnimating());
    EXPECT_FALSE(offThread);
}

TEST_F(VantorWrapperTest, ATakeoverThatIsNotAllowedIsNotShown) {
    wrapper->setShouldShowTakeover(false);
    EXPECT_FALSE(fireLoad(kPlace));
    EXPECT_FALSE(wrapper->isShowingTakeover());
    EXPECT_TRUE(director->isAnimating());
    EXPECT_EQ(center->getQueuedCount(), 0u);

    wrapper->setShouldShowTakeover(true);
    EXPECT_TRUE(fireLoad(kPlace));
    // No frame runs between load and failure, so both notices are still queued and arrive
    // together, load first.
    ASSERT_TRUE(fire("fireTakeoverDidFail", kPlace));
    EXPECT_TRUE(director->isAnimating());
    EXPECT_FALSE(wrapper->isShowingTakeover());
    frames();
    EXPECT_EQ(received, (std::vector<std::string>{
                            notice(VantorWrapper::kVantorWrapperOnTakeoverDidLoadNotification, kPlace),
                            notice(VantorWrapper::kVantorWrapperOnTakeoverDidFailNotification, kPlace),
                        }));
}

TEST_F(VantorWrapperTest, ADismissalRestartsTheGameEvenWithoutALoad) {
    // Stops the game by hand, with no takeover loaded, so the restart can only come from the
    // dismissal.
    director->stopAnimation();
    ASSERT_TRUE(fire("fireTakeoverDidDismiss", "customersupport"));
    EXPECT_TRUE(director->isAnimating());
    frames();
    EXPECT_EQ(received,
              (std::vector<std::string>{
                  notice(VantorWrapper::kVantorWrapperOnTakeoverDidDismissNotification, "customersupport")}));
}
