// What every bridge to the Java layer shares, on the real JVM: static calls carrying each kind of value,
// the neutral results of a missing class or method, a throwing call cleared and logged, and callbacks from
// Java threads handed to the rendering thread in the order they were queued.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bridge_test_support.h"
#include "platform/QfAlertDialog.h"
#include "platform/QfJavaBridge.h"
#include "platform/VantorWrapper.h"

namespace {

using Calls = std::vector<std::string>;

class BridgeConventionsTest : public bridgetest::RenderingThreadTest {};

class BridgeConventionsJvmTest : public BridgeConventionsTest {
  protected:
    void SetUp() override {
        BridgeConventionsTest::SetUp();
        QFTEST_REQUIRE_JVM();
        env = engine::JniHelper::getEnv();
        ASSERT_NE(env, nullptr);
    }
    JNIEnv* env = nullptr;
};

// Each native type crosses as its signature letter says, in both directions (JDK classes stand in for the
// application's: the calling sequence is the same).
TEST_F(BridgeConventionsJvmTest, StaticCallsCarryEveryMappedType) {
    using engine::JniHelper;
    EXPECT_EQ(JniHelper::callStaticIntMethod("java/lang/Integer", "parseInt", "(Ljava/lang/String;)I", "-42"),
              -42);
    EXPECT_EQ(JniHelper::callStaticIntMethod("java/lang/Math", "max", "(II)I", 3, 7), 7);
    EXPECT_EQ(JniHelper::callStaticBooleanMethod("java/lang/Boolean", "parseBoolean", "(Ljava/lang/String;)Z",
                                                 std::string("TRUE")),
              true);
    EXPECT_EQ(
        JniHelper::callStaticStringMethod("java/lang/String", "valueOf", "(Z)Ljava/lang/String;", false),
        "false");
    // Milliseconds since 1970 beyond 32 bits, both ways.
    const long long ms = 4102444800123LL;  // 2100-01-01
    EXPECT_EQ(JniHelper::callStaticStringMethod("java/lang/String", "valueOf", "(J)Ljava/lang/String;", ms),
              "4102444800123");
    EXPECT_EQ(JniHelper::callStaticLongMethod("java/lang/Long", "parseLong", "(Ljava/lang/String;)J",
                                              "4102444800123"),
              ms);
    // Every byte of an image buffer, high bytes as Java's signed bytes.
    const unsigned char bytes[] = {0, 1, 127, 128, 255};
    EXPECT_EQ(JniHelper::callStaticStringMethod("java/util/Arrays", "toString", "([B)Ljava/lang/String;",
                                                engine::JniBytes{bytes, sizeof(bytes)}),
              "[0, 1, 127, -128, -1]");
    // UTF-8 text, also outside the Basic Multilingual Plane, and the empty text.
    for (const std::string text : {"Zoë 🎮 木乃伊", ""})
        EXPECT_EQ(JniHelper::callStaticStringMethod("java/lang/String", "valueOf",
                                                    "(Ljava/lang/Object;)Ljava/lang/String;", text),
                  text);
    EXPECT_TRUE(JniHelper::callStaticVoidMethod("java/lang/Thread", "yield", "()V"));
    EXPECT_FALSE(env->ExceptionCheck());
}

// A missing class or method (a build without the SDK) is no error: void calls do nothing, queries give
// false, 0 or "", and no exception is left behind.
TEST_F(BridgeConventionsJvmTest, AMissingClassOrMethodGivesTheNeutralResult) {
    using engine::JniHelper;
    const char* const missingClass = "com/quillfen/QfPortableGameClient/GooglePlay/GooglePlayConnector";
    struct Target {
        const char* cls;
        const char* method;
    };
    for (const Target& t :
         {Target{missingClass, "isSignedIn"}, Target{QfJavaBridge::kVantorClass, "noSuchMethod"},
          Target{"java/lang/Integer", "parseInt"}}) {
        SCOPED_TRACE(std::string(t.cls) + "." + t.method);
        // Integer.parseInt exists, but not with these signatures.
        EXPECT_FALSE(JniHelper::callStaticVoidMethod(t.cls, t.method, "()V"));
        EXPECT_FALSE(JniHelper::callStaticBooleanMethod(t.cls, t.method, "()Z").value_or(false));
        EXPECT_EQ(JniHelper::callStaticIntMethod(t.cls, t.method, "(Z)I", true).value_or(0), 0);
        EXPECT_EQ(JniHelper::callStaticStringMethod(t.cls, t.method, "()Ljava/lang/String;").value_or(""),
                  "");
        EXPECT_FALSE(env->ExceptionCheck());
    }
    EXPECT_STREQ(QfJavaBridge::kGooglePlayClass, missingClass);
}

// A Java method that throws leaves no pending exception (every later JNI call of the thread would be
// undefined): the call gives no result, the log names the call and what it threw, and the next call works.
TEST_F(BridgeConventionsJvmTest, AThrowingCallIsClearedAndLogged) {
    using engine::JniHelper;
    testing::internal::CaptureStderr();
    const auto parsed =
        JniHelper::callStaticIntMethod("java/lang/Integer", "parseInt", "(Ljava/lang/String;)I", "x");
    const bool pending = env->ExceptionCheck();
    const bool voidCall =
        JniHelper::callStaticVoidMethod("java/lang/Long", "parseLong", "(Ljava/lang/String;)J", "");
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(parsed.has_value());
    EXPECT_FALSE(pending);
    EXPECT_FALSE(voidCall);
    EXPECT_NE(
        logged.find("JniHelper: java/lang/Integer.parseInt threw java.lang.NumberFormatException: For input "
                    "string: \"x\"; the exception was cleared"),
        std::string::npos)
        << logged;
    EXPECT_NE(logged.find("java/lang/Long.parseLong threw java.lang.NumberFormatException"),
              std::string::npos)
        << logged;
    EXPECT_EQ(JniHelper::callStaticIntMethod("java/lang/Integer", "parseInt", "(Ljava/lang/String;)I", "7"),
              7);
}

// Callbacks run on Java threads of their own and only queue: observers see nothing until the rendering
// thread's next frame, then every notification in the order the callbacks posted, on that thread.
TEST_F(BridgeConventionsJvmTest, CallbacksFromJavaThreadsArriveOnTheRenderingThreadInOrder) {
    using engine::JniHelper;
    ASSERT_NE(VantorWrapper::getInstance(), nullptr);
    observe(QfAlertDialog::kQfAlertDialogDidDismissNotification);
    observe(VantorWrapper::kVantorWrapperOnTakeoverDidFailNotification);
    const char* const alertHandler = "com/quillfen/QfPortableGameClient/QfAlertDialog/QfAlertDialogHandler";
    ASSERT_TRUE(JniHelper::callStaticVoidMethod(alertHandler, "fireDismiss", "(II)V", 4, 1));
    ASSERT_TRUE(JniHelper::callStaticVoidMethod(QfJavaBridge::kVantorClass, "fireTakeoverDidFail",
                                                "(Ljava/lang/String;)V", "customersupport"));
    ASSERT_TRUE(JniHelper::callStaticVoidMethod(alertHandler, "fireDismiss", "(II)V", 5, 0));
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(center->getQueuedCount(), 3u);
    frames();
    EXPECT_EQ(
        received,
        (Calls{"QfAlertDialogDidDismissNotification {alertID=int:4, buttonID=int:1}",
               "kVantorWrapperOnTakeoverDidFailNotification {kVantorWrapperTakeoverKey=text:customersupport}",
               "QfAlertDialogDidDismissNotification {alertID=int:5, buttonID=int:0}"}));
    EXPECT_FALSE(offThread);
}

// The callback side without Java (it runs under the sanitizers too): texts, ints and booleans become
// values of their kind, a callback without arguments posts no user info, and the queued notification is
// what keeps the map.
TEST_F(BridgeConventionsTest, CallbackUserInfoHoldsPlainValuesOrNothing) {
    observe("kBridgeProbeNotification");
    std::thread java([] {
        QfMap* info = QfJavaBridge::newUserInfo();
        QfJavaBridge::putText(info, "kTextKey", "Zoë");
        QfJavaBridge::putInt(info, "kIntKey", -3);
        QfJavaBridge::putBool(info, "kBoolKey", true);
        QfJavaBridge::postToRenderingThread("kBridgeProbeNotification", info);
        QfJavaBridge::postToRenderingThread("kBridgeProbeNotification", nullptr);
    });
    java.join();
    EXPECT_TRUE(received.empty());
    frames();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0],
              "kBridgeProbeNotification {kBoolKey=other:true, kIntKey=int:-3, kTextKey=text:Zoë}");
    EXPECT_EQ(received[1], "kBridgeProbeNotification null");
    EXPECT_FALSE(offThread);
}

}  // namespace
