#pragma once

#include <string>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/scheduler.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfNotificationCenter.h"
#include "game/core/TbRootScene.h"

// What the game's screen tests share: a sound-event manager that records instead of playing, and the
// game's root scene without the framework's start.
namespace gametest {

// A power of two, so that durations add up exactly (a 0.25 s fade is 8 frames).
constexpr float kFrame = 1.0f / 32.0f;

// Plays nothing; records the events asked for, in order.
class RecordingSounds : public QfSoundEventManager {
  public:
    static RecordingSounds* createInstance() { return qfCreateInstance<RecordingSounds>(); }
    bool playSoundEvent(const std::string& name) override {
        played.push_back(name);
        return true;
    }
    std::vector<std::string> played;
};

// The game's root scene without the profile, server and player-state start of the framework's init;
// only the notification drain is scheduled.
class TestRoot : public TbRootScene {
  public:
    static TestRoot* createInstance() { return qfCreateInstance<TestRoot>(); }
    bool init() override {
        if (!engine::Scene::init()) return false;
        getScheduler()->scheduleUpdate(QfNotificationCenter::sharedManager(), 0, false);
        return true;
    }
};

}  // namespace gametest
