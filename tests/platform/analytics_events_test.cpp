// Analytics events as the Java side of the Vantor SDK receives them: the name and the parameters' compact
// JSON, or an empty text without parameters; an event the SDK throws on is dropped, cleared and logged.
#include <gtest/gtest.h>

#include <string>

#include "bridge_test_support.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "platform/QfJavaBridge.h"
#include "platform/VantorWrapper.h"

using bridgetest::takeCalls;

namespace {

std::string sent(const std::string& name, const std::string& json) {
    return "reportAppEvent(\"" + name + "\", \"" + json + "\")";
}

class AnalyticsEventsTest : public bridgetest::RenderingThreadTest {
  protected:
    void SetUp() override {
        RenderingThreadTest::SetUp();
        QFTEST_REQUIRE_JVM();
        takeCalls(QfJavaBridge::kVantorClass);
    }
};

// Maps built in code as the callers build them: every value kind, nesting, and texts that must be escaped.
// One key per map, so that the text does not depend on the map's iteration order.
TEST_F(AnalyticsEventsTest, ParametersGoAsCompactJson) {
    auto one = [](const char* key, engine::Ref* value) {
        QfMap* map = QfMap::create();
        map->insert(key, value);
        return map;
    };
    QfVector* list = QfVector::create();
    list->pushBack(QfValue::create(-7));
    list->pushBack(QfValue::create(true));
    list->pushBack(QfValue::create(2.5));
    list->pushBack(one("name", QfValue::create("ankh")));
    struct Case {
        const char* name;
        QfMap* params;
        const char* json;
    };
    const Case cases[] = {
        {"Level Up", one("level", QfValue::create(3)), R"({"level":3})"},
        {"Got Item", one("items", list), R"({"items":[-7,true,2.5,{"name":"ankh"}]})"},
        {"Tutorial Step", one("step", one("done", QfValue::create(false))), R"({"step":{"done":false}})"},
        {"Quote", one("text", QfValue::create("say \"hi\"\\\n")), R"({"text":"say \"hi\"\\\n"})"},
        {"Empty", QfMap::create(), "{}"},
        {"pressToStart", nullptr, ""},
    };
    for (const Case& c : cases) {
        VantorWrapper::reportAppEvent(c.name, c.params);
        EXPECT_EQ(takeCalls(QfJavaBridge::kVantorClass), sent(c.name, c.json)) << c.name;
    }

    // Several keys: compact in whatever order the map gives them, and the same parameters when read back.
    QfMap* params = QfMap::create();
    params->insert("energy", QfValue::create(5));
    params->insert("gems", QfValue::create(12));
    params->insert("source", QfValue::create("shop"));
    VantorWrapper::reportAppEvent("Buy Energy", params);
    const std::string call = takeCalls(QfJavaBridge::kVantorClass);
    const std::string prefix = "reportAppEvent(\"Buy Energy\", \"";
    ASSERT_EQ(call.rfind(prefix, 0), 0u) << call;
    const std::string json = call.substr(prefix.size(), call.size() - prefix.size() - 2);
    EXPECT_EQ(json.find_first_of(" \n\t"), std::string::npos) << json;
    EXPECT_EQ(json.size(), std::string(R"({"energy":5,"gems":12,"source":"shop"})").size());
    auto* back = dynamic_cast<QfMap*>(QfSerializeKit::deserialize(json, true));
    ASSERT_NE(back, nullptr) << json;
    EXPECT_EQ(back->size(), 3u);
    EXPECT_EQ(QfMapKit::getInt(back, "energy", 0), 5);
    EXPECT_EQ(QfMapKit::getInt(back, "gems", 0), 12);
    EXPECT_EQ(QfMapKit::getString(back, "source"), "shop");
}

// The SDK throwing on one event loses that event only: nothing is left pending, the log names the call,
// and the next event goes out.
TEST_F(AnalyticsEventsTest, AnEventTheSdkThrowsOnIsDroppedAndLogged) {
    qftest::JavaProperty failing("qf.vantor.failingEvent", "Level Up");
    testing::internal::CaptureStderr();
    VantorWrapper::reportAppEvent("Level Up", nullptr);
    const bool pending = engine::JniHelper::getEnv()->ExceptionCheck();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(pending);
    EXPECT_NE(logged.find("com/quillfen/QfPortableGameClient/Vantor/VantorWrapper.reportAppEvent threw "
                          "java.lang.IllegalStateException: the SDK refused Level Up"),
              std::string::npos)
        << logged;
    VantorWrapper::reportAppEvent("privacypolicy", nullptr);
    EXPECT_EQ(takeCalls(QfJavaBridge::kVantorClass), sent("Level Up", "") + "\n" + sent("privacypolicy", ""));
}

}  // namespace
