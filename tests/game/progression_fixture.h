#pragma once

// The progression rules' tests: the design data's fixture with the files of tests/fixtures/game/
// progression/ (six levels, chapter "chA" with stepped, equal, missing and partial star thresholds, two
// knowledge items and one skill adding 3 maximum energy), a player profile, the trusted clock on test
// sources, and the three DidChange notifications recorded as they are delivered.

#include <string>
#include <vector>

#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/GameStateManager.h"
#include "framework/RealtimeClock.h"
#include "game_data_fixture.h"

namespace progressiontest {

namespace fs = std::filesystem;

class ProgressionTest : public gamedatatest::GameDataTest {
  protected:
    void SetUp() override {
        GameDataTest::SetUp();
        RealtimeClock::setSecondsSinceBootSource([this] { return boot; });
        RealtimeClock::setNetworkTimeSource([this] { return device; });
        RealtimeClock::setSystemTimeSource([this] { return device; });
        RealtimeClock::setNetworkTimeRequest([] {});
        ASSERT_TRUE(player()->autoCreateProfile());
        listen();
    }

    fs::path resourceFolder() const override {
        return fs::path(__FILE__).parent_path() / ".." / "fixtures" / "game" / "progression";
    }

    GameStateManager* player() { return GameStateManager::sharedManager(); }

    // Moves the trusted clock on.
    void advance(double seconds) {
        device += seconds;
        boot += seconds;
    }
    double now() { return RealtimeClock::sharedManager()->getRealTime(); }

    // The notifications delivered since the last call, as "energy 5->33", "maxEnergy", "exp 260->760" and
    // "gamePoint 0->30".
    std::vector<std::string> heard() {
        std::vector<std::string> taken;
        taken.swap(_heard);
        return taken;
    }
    // The next frame's drain of the notifications queued for the rendering thread.
    void drain() { QfNotificationCenter::sharedManager()->update(0); }

    double device = 1700000000.0;
    double boot = 5000.0;

  private:
    struct Observer : engine::Ref {};

    void listen() {
        QfNotificationCenter* center = QfNotificationCenter::sharedManager();
        // The sender is looked up at delivery: a test may register its own save class before first use.
        auto record = [this](std::string label, const char* oldKey, const char* newKey, bool fromData) {
            return [=](QfNotification* n) {
                engine::Ref* sender = fromData ? static_cast<engine::Ref*>(data()) : save();
                EXPECT_EQ(n->sender, sender) << label;
                if (!n->userInfo) {
                    // Only setMaxEnergy posts without values.
                    _heard.push_back(label == "energy" ? "maxEnergy" : label + " without values");
                    return;
                }
                _heard.push_back(label + " " + std::to_string(QfMapKit::getInt(n->userInfo, oldKey, -999)) +
                                 "->" + std::to_string(QfMapKit::getInt(n->userInfo, newKey, -999)));
            };
        };
        center->addObserver(&_observer, record("energy", "oldEnergy", "newEnergy", true),
                            TbGameStateManager::kGameSaveManagerEnergyDidChange, nullptr);
        center->addObserver(&_observer, record("exp", "oldExp", "newExp", false),
                            TbGameSaveManager::kGameSaveManagerExpDidChange, nullptr);
        center->addObserver(&_observer, record("gamePoint", "oldGamePoint", "newGamePoint", false),
                            TbGameSaveManager::kGameSaveManagerGamePointDidChange, nullptr);
    }

    Observer _observer;
    std::vector<std::string> _heard;
};

}  // namespace progressiontest
