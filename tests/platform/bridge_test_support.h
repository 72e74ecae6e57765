#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "engine/director.h"
#include "engine/jni_helper.h"
#include "engine/scheduler.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "support/jvm.h"
#include "support/shared_state.h"

namespace bridgetest {

constexpr float kFrame = 1.0f / 60.0f;

// The calls a Java stand-in recorded since the last take, one a line; forgets them.
inline std::string takeCalls(const char* javaClass) {
    return engine::JniHelper::callStaticStringMethod(javaClass, "takeRecordedCalls", "()Ljava/lang/String;")
        .value_or("<no Java>");
}

// A user-info map as sorted "key=kind:value" items; "null" for no map.
inline std::string describe(const QfMap* info) {
    if (!info) return "null";
    std::vector<std::string> items;
    for (const auto& entry : *info) {
        const auto* value = dynamic_cast<const QfValue*>(entry.second);
        std::string item = entry.first + "=";
        if (!value) {
            item += "object";
        } else if (value->value().getType() == engine::Value::Type::INTEGER) {
            item += "int:" + value->value().asString();
        } else if (value->value().getType() == engine::Value::Type::STRING) {
            item += "text:" + value->value().asString();
        } else {
            item += "other:" + value->value().asString();
        }
        items.push_back(item);
    }
    std::sort(items.begin(), items.end());
    std::string out = "{";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out + "}";
}

// The rendering thread as the host sets it up: a fresh director whose scheduler runs the notification
// centre's update every frame. Observers record what they receive, and on which thread.
class RenderingThreadTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        director = engine::Director::getInstance();
        center = QfNotificationCenter::sharedManager();
        QfNotificationCenter* c = center;
        director->getScheduler()->scheduleUpdate(center, 0, false, [c](float dt) { c->update(dt); });
    }
    void TearDown() override {
        center->removeAllObservers(&observer);
        director->getScheduler()->unscheduleUpdate(center);
        SharedStateTest::TearDown();
    }

    void frames(int count = 1) {
        for (int i = 0; i < count; ++i) director->runFrame(kFrame);
    }

    // Records "name user-info" for each delivery of the name.
    void observe(const char* name) {
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                if (std::this_thread::get_id() != renderingThread) offThread = true;
                received.push_back(std::string(n->name) + " " + describe(n->userInfo));
            },
            name, nullptr);
    }

    struct Observer : engine::Ref {};
    Observer observer;
    engine::Director* director = nullptr;
    QfNotificationCenter* center = nullptr;
    const std::thread::id renderingThread = std::this_thread::get_id();
    std::vector<std::string> received;
    bool offThread = false;
};

}  // namespace bridgetest
