// The top bar from the sample game's scene file on frames of the real director: what it shows of the
// save, the count-ups the save's change notifications start (the level-up and the top level included),
// the end callback, the fixed state, the energy countdown under the trusted clock's test sources, the
// settings button through an injected touch, and the guards of bars whose maximum is 0 or missing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/director.h"
#include "engine/label.h"
#include "engine/scheduler.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfGLView.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/GameStateManager.h"
#include "framework/RealtimeClock.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbRootScene.h"
#include "game/core/TbTopBar.h"
#include "game/core/natru/TapticBtn.h"
#include "game/game_test_support.h"
#include "support/image_fixtures.h"
#include "support/touch_injector.h"
#include "toolkit/scene_loader_support.h"
#include "toolkit/scenefiles/RapidCCB.h"

namespace {

using gametest::RecordingSounds;
using gametest::TestRoot;

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

// A power of two, so that the 0.3 s, 0.2 s and 1 s steps fall on known frames.
constexpr float kFrame = 1.0f / 64.0f;
// The sample file's full bar widths.
constexpr float kFullExp = 200.0f;
constexpr float kFullEnergy = 160.0f;

// Four levels: 0, 100, 300 and 600 experience; the fourth is the top.
const char* const kLevels = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>LevelData</key><dict>
<key>1</key><dict><key>totalExp</key><integer>0</integer><key>maxEnergy</key><integer>30</integer></dict>
<key>2</key><dict><key>totalExp</key><integer>100</integer><key>maxEnergy</key><integer>30</integer></dict>
<key>3</key><dict><key>totalExp</key><integer>300</integer><key>maxEnergy</key><integer>30</integer></dict>
<key>4</key><dict><key>totalExp</key><integer>600</integer><key>maxEnergy</key><integer>30</integer></dict>
</dict></dict></plist>)";

// The game's root scene with only the notification drain scheduled.
std::string textOf(engine::Node* node) {
    auto* label = dynamic_cast<engine::Label*>(node);
    return label ? label->getString() : "<no label>";
}
float widthOf(engine::Node* node) {
    return node ? node->getContentSize().width : -1.0f;
}

class TopBarTest : public qftest::SceneFileTest {
  protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        engine::Director::getInstance()->setOpenGLView(
            QfGLView::createWithRect("topbar", engine::Rect(0, 0, 960, 720)));
        scene("TbTopBar.ccb",
              qftest::readFixture(fs::path(QF_SAMPLE_RESOURCES) / ".." / "scenes" / "TbTopBar.json"));
        for (const char* image : {"topbar_bg.png", "topbar_bar_exp.png", "topbar_bar_energy.png",
                                  "icon_energy.png", "icon_gem.png", "btn_plus.png", "icon_settings.png"})
            dir.write(image, qftest::encodePng(16, 16, std::vector<unsigned char>(16 * 16 * 4, 160), 4));
        if (withLevels()) write("PlayerInfoData.plist", kLevels);
        RealtimeClock::setSecondsSinceBootSource([this] { return boot; });
        RealtimeClock::setNetworkTimeSource([this] { return device + (boot - 5000.0); });
        RealtimeClock::setSystemTimeSource([this] { return device + (boot - 5000.0); });
        RealtimeClock::setNetworkTimeRequest([] {});

        openProfile();
        AutoClassManager* classes = AutoClassManager::sharedManager();
        classes->registerAutoClass("GameStateManager",
                                   []() -> engine::Ref* { return TbGameStateManager::createInstance(); });
        classes->registerAutoClass("RootScene", []() -> engine::Ref* { return TestRoot::createInstance(); });
        classes->registerAutoClass("QfSoundEventManager",
                                   []() -> engine::Ref* { return RecordingSounds::createInstance(); });
        RapidCCB::registerClass(
            "TapticBtn", [] { return natru::TapticBtn::create(); }, natru::TapticBtn::onCCBCreated);
        RapidCCB::registerClass(
            "TbTopBar", [] { return TbTopBar::node(); }, TbTopBar::onCCBCreated);
        ASSERT_TRUE(GameStateManager::sharedManager()->autoCreateProfile());
        root = dynamic_cast<TestRoot*>(RootScene::sharedManager());
        ASSERT_NE(root, nullptr);
        engine::Director::getInstance()->runWithScene(root);
        frames(1);
    }

    virtual bool withLevels() const { return true; }

    // The player state the bar reads, with the change notifications of setting it drained.
    void setPlayer(int exp, int energy, int maxEnergy, int gems) {
        GameStateManager::sharedManager()->setExp(exp);
        save()->setMaxEnergy(maxEnergy);
        save()->setEnergy(energy);
        save()->spendGamePoint(save()->getGamePoint() - gems);
        QfNotificationCenter::sharedManager()->update(0);
    }
    // A bar from the sample scene file, on the scene.
    TbTopBar* makeBar() {
        auto* bar = dynamic_cast<TbTopBar*>(RapidCCB::node("TbTopBar.ccb"));
        if (bar) root->addChild(bar);
        return bar;
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) engine::Director::getInstance()->runFrame(kFrame);
    }
    void seconds(float s) { frames(static_cast<int>(std::lround(s / kFrame))); }
    void postExp(int oldExp, int newExp) {
        QfMap* info = QfMap::create();
        info->insert("oldExp", QfValue::create(oldExp));
        info->insert("newExp", QfValue::create(newExp));
        QfNotificationCenter::sharedManager()->postNotification(
            TbGameSaveManager::kGameSaveManagerExpDidChange, save(), info);
    }
    static Log& played() {
        return static_cast<RecordingSounds*>(QfSoundEventManager::sharedManager())->played;
    }
    static TbGameSaveManager* save() { return TbGameSaveManager::sharedManager(); }

    TestRoot* root = nullptr;
    double device = 1700000000.0;
    double boot = 5000.0;
};

// The arithmetic the bar is drawn with. A maximum of 0 (a broken energy cap) or -2 (no level data) must
// not divide; a value past the maximum must not draw the bar past its frame; the countdown wraps at the
// interval and never counts from a start that lies ahead of the clock.
TEST_F(TopBarTest, BarWidthsAndCountdownFollowTheirRules) {
    struct Width {
        float full;
        int value, maximum;
        float expected;
    } widths[] = {{200, 50, 100, 100}, {200, 0, 100, 0.1f}, {200, 100, 100, 200}, {200, 150, 100, 200},
                  {200, 5, 0, 0.1f},   {200, 5, -2, 0.1f},  {0, 5, 10, 0.1f},     {160, -3, 30, 0.1f}};
    for (const Width& w : widths)
        EXPECT_FLOAT_EQ(TbTopBar::barWidth(w.full, w.value, w.maximum), w.expected)
            << w.value << " of " << w.maximum;

    struct Left {
        int interval;
        double now, start;
        int expected;
    } lefts[] = {{120, 1125, 1000, 115}, {120, 1000, 1000, 120}, {120, 1239.9, 1000, 1},
                 {120, 1240, 1000, 120}, {120, 900, 1000, 120},  {0, 1125, 1000, 0},
                 {-5, 1125, 1000, 0}};
    for (const Left& l : lefts)
        EXPECT_EQ(TbTopBar::secondsToNextEnergy(l.interval, l.now, l.start), l.expected)
            << l.interval << " s, " << l.now - l.start << " s elapsed";
    EXPECT_EQ(TbTopBar::countdownText(115), "01:55");
    EXPECT_EQ(TbTopBar::countdownText(7), "00:07");
    EXPECT_EQ(TbTopBar::countdownText(3725), "02:05");
    EXPECT_EQ(TbTopBar::countdownText(-1), "00:00");
}

// Loaded from its scene file the bar finds its children, keeps the bars' full widths and shows the save.
TEST_F(TopBarTest, ShowsTheSaveWhenLoaded) {
    setPlayer(150, 12, 30, 77);
    TbTopBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->getFullExpBarWidth(), kFullExp);
    EXPECT_FLOAT_EQ(bar->getFullEnergyBarWidth(), kFullEnergy);
    EXPECT_EQ(textOf(bar->getLevelLabel()), "2");
    EXPECT_EQ(textOf(bar->getExpLabel()), "50/200");
    EXPECT_FLOAT_EQ(widthOf(bar->getExpBar()), 50.0f);
    EXPECT_EQ(textOf(bar->getEnergyLabel()), "12/30");
    EXPECT_FLOAT_EQ(widthOf(bar->getEnergyBar()), 64.0f);
    EXPECT_EQ(textOf(bar->getGamePointLabel()), "77");
    EXPECT_TRUE(bar->isExpAnimEnded() && bar->isEnergyAnimEnded() && bar->isGamePointAnimEnded());

    // At the top level the experience reads "MAX".
    setPlayer(600, 0, 30, 0);
    TbTopBar* top = makeBar();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(textOf(top->getLevelLabel()), "4");
    EXPECT_EQ(textOf(top->getExpLabel()), "MAX");
    EXPECT_FLOAT_EQ(widthOf(top->getEnergyBar()), 0.1f);
}

// Experience gained inside a level counts up over one second with the bar; the stored callback runs once,
// only after the count has ended, and may take the bar off the screen.
TEST_F(TopBarTest, ExpInsideALevelCountsUpThenRunsTheCallbackOnce) {
    setPlayer(150, 30, 30, 0);
    TbTopBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    frames(1);  // the scene is the bar's only owner from here on
    Log atEnd;
    bar->setAnimationEndCallback([&atEnd, bar] {
        atEnd.push_back(textOf(bar->getExpLabel()) + " " + std::to_string(widthOf(bar->getExpBar())));
        // The screen leaves: the bar goes while its own count-up calls back.
        bar->removeFromParent();
    });
    save()->addPlayerExp(40);  // 150 -> 190: 50/200 -> 90/200
    frames(1);                 // the notification's drain starts the count
    EXPECT_FALSE(bar->isExpAnimEnded());
    seconds(0.5f);
    const int halfway = std::stoi(textOf(bar->getExpLabel()));
    EXPECT_GT(halfway, 55);
    EXPECT_LT(halfway, 85);
    EXPECT_GT(widthOf(bar->getExpBar()), 50.0f);
    EXPECT_TRUE(atEnd.empty());
    seconds(0.6f);
    EXPECT_EQ(atEnd, Log{"90/200 90.000000"});
    seconds(1.0f);
    EXPECT_EQ(atEnd.size(), 1u);
    for (engine::Node* child : root->getChildren()) EXPECT_EQ(dynamic_cast<TbTopBar*>(child), nullptr);
}

// Crossing a level: the 0.3 s fill to the old requirement, the level label's pop with the bar reset, the
// 0.3 s refill in the new level; an award that reaches the top level ends on "MAX".
TEST_F(TopBarTest, ALevelUpFillsPopsAndRefillsAndTheTopLevelEndsOnMax) {
    setPlayer(50, 30, 30, 0);
    TbTopBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    bool ended = false;
    bar->setAnimationEndCallback([&ended] { ended = true; });
    postExp(50, 150);  // level 1 at 50/100 -> level 2 at 50/200
    seconds(0.3f + kFrame * 2);
    EXPECT_EQ(textOf(bar->getExpLabel()), "100/100");
    EXPECT_EQ(textOf(bar->getLevelLabel()), "2");
    seconds(0.15f);
    EXPECT_GT(bar->getLevelLabel()->getScale(), 1.1f);
    EXPECT_GT(bar->getExpLabel()->getScale(), 1.1f);
    seconds(0.2f);
    EXPECT_LT(bar->getLevelLabel()->getScale(), 1.1f);
    EXPECT_FALSE(ended);
    seconds(0.4f);
    EXPECT_FLOAT_EQ(bar->getLevelLabel()->getScale(), 1.0f);
    EXPECT_EQ(textOf(bar->getExpLabel()), "50/200");
    EXPECT_FLOAT_EQ(widthOf(bar->getExpBar()), 50.0f);
    EXPECT_TRUE(ended);

    // Level 3 at 100/300 -> past the top: the label ends on "MAX" and the bar stays inside its frame.
    ended = false;
    bar->setAnimationEndCallback([&ended] { ended = true; });
    postExp(400, 700);
    seconds(1.5f);
    EXPECT_EQ(textOf(bar->getExpLabel()), "MAX");
    EXPECT_EQ(textOf(bar->getLevelLabel()), "4");
    EXPECT_FLOAT_EQ(widthOf(bar->getExpBar()), kFullExp);
    EXPECT_TRUE(ended);
}

// Already at the top level nothing counts, and the end is still reported: a screen that waits for the
// bar's callback after an award at the top level would otherwise wait for ever.
TEST_F(TopBarTest, AnAwardAtTheTopLevelShowsMaxAndStillEnds) {
    setPlayer(600, 30, 30, 0);
    TbTopBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    const float width = widthOf(bar->getExpBar());
    int calls = 0;
    bar->setAnimationEndCallback([&calls] { ++calls; });
    postExp(600, 650);
    EXPECT_EQ(textOf(bar->getExpLabel()), "MAX");
    EXPECT_TRUE(bar->isExpAnimEnded());
    EXPECT_EQ(calls, 1);
    seconds(1.0f);
    EXPECT_FLOAT_EQ(widthOf(bar->getExpBar()), width);
}

// Energy: a change counts up over a second; an unchanged value and a new maximum (posted without
// values) refresh at once.
TEST_F(TopBarTest, EnergyCountsUpAndRefreshesAtOnceWithoutAChange) {
    setPlayer(0, 12, 30, 0);
    TbTopBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    save()->setEnergy(24);
    frames(1);
    EXPECT_FALSE(bar->isEnergyAnimEnded());
    seconds(0.5f);
    const int halfway = std::stoi(textOf(bar->getEnergyLabel()));
    EXPECT_GT(halfway, 13);
    EXPECT_LT(halfway, 23);
    seconds(0.6f);
    EXPECT_EQ(textOf(bar->getEnergyLabel()), "24/30");
    EXPECT_FLOAT_EQ(widthOf(bar->getEnergyBar()), 128.0f);
    EXPECT_TRUE(bar->isEnergyAnimEnded());

    save()->setMaxEnergy(40);
    frames(1);
    EXPECT_EQ(textOf(bar->getEnergyLabel()), "24/40");
    EXPECT_FLOAT_EQ(widthOf(bar->getEnergyBar()), 96.0f);
    EXPECT_TRUE(bar->isEnergyAnimEnded());

    QfMap* same = QfMap::create();
    same->insert("oldEnergy", QfValue::create(24));
    same->insert("newEnergy", QfValue::create(24));
    QfNotificationCenter::sharedManager()->postNotification(
        TbGameStateManager::kGameSaveManagerEnergyDidChange, nullptr, same);
    EXPECT_TRUE(bar->isEnergyAnimEnded());
    EXPECT_EQ(textOf(bar->getEnergyLabel()), "24/40");
}

// While fixed the bar keeps what it shows; each refresh still counts as ended for the callback.
TEST_F(TopBarTest, AFixedBarKeepsItsNumbersAndStillEnds) {
    setPlayer(150, 30, 30, 77);
    TbTopBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    bar->setFixStatus(true);
    int calls = 0;
    bar->setAnimationEndCallback([&calls] { ++calls; });
    save()->addGamePoint(10);
    frames(1);
    EXPECT_EQ(textOf(bar->getGamePointLabel()), "77");
    EXPECT_TRUE(bar->isGamePointAnimEnded());
    EXPECT_EQ(calls, 1);

    // The screen's own count-up still runs on a fixed bar.
    bar->updateGamePointLabelWithAnim(77, 87);
    EXPECT_FALSE(bar->isGamePointAnimEnded());
    seconds(1.1f);
    EXPECT_EQ(textOf(bar->getGamePointLabel()), "87");
    EXPECT_TRUE(bar->isGamePointAnimEnded());
}

// The countdown to the next energy point under the trusted clock: 120 s a point, 125 s since the recovery
// started leaves 01:55; it follows the clock every half second and hides at full energy.
TEST_F(TopBarTest, TheEnergyCountdownFollowsTheTrustedClockAndHidesWhenFull) {
    setPlayer(0, 10, 30, 0);
    GameStateManager* state = GameStateManager::sharedManager();
    state->setEnergyStartRecoverTime(RealtimeClock::sharedManager()->getRealTime() - 125);
    TbTopBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    engine::Node* countdown = bar->getEnergyTimeLabel();
    ASSERT_NE(countdown, nullptr);
    EXPECT_TRUE(countdown->isVisible());
    EXPECT_EQ(textOf(countdown), "01:55");
    boot += 10;
    seconds(0.5f + kFrame);
    EXPECT_EQ(textOf(countdown), "01:45");

    save()->setEnergy(30);
    seconds(0.5f + kFrame);
    EXPECT_FALSE(countdown->isVisible());
}

// The settings button posts its notification at once (a tap, so with the click sound).
TEST_F(TopBarTest, TheSettingsButtonPostsItsNotification) {
    TbTopBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    struct Observer : engine::Ref {
    } observer;
    int posted = 0;
    QfNotificationCenter::sharedManager()->addObserver(
        &observer, [&posted](QfNotification* n) { posted += n->sender == nullptr && n->userInfo == nullptr; },
        TbTopBar::kTbTopBarSettingButtonOnClickNotification, nullptr);
    engine::Node* button = QfNodeKit::getChildByName(bar, "settingButton", true);
    ASSERT_NE(button, nullptr);
    const engine::Size size = button->getContentSize();
    const engine::Vec2 p =
        TouchInjector::toScreen(button->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2)));
    frames(1);
    played().clear();
    TouchInjector(false).tap(p.x, p.y);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(played(), Log{"btn_click"});
    QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
}

// Without level data the maximum level is 0, the requirement -2 and the energy cap 0: the bar draws
// empty bars and never divides by them, and a count-up ends at once.
class TopBarWithoutLevelsTest : public TopBarTest {
  protected:
    bool withLevels() const override { return false; }
};

TEST_F(TopBarWithoutLevelsTest, ShowsEmptyBarsAndEnds) {
    save()->setMaxEnergy(0);
    save()->setEnergy(0);
    QfNotificationCenter::sharedManager()->update(0);
    TbTopBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(widthOf(bar->getExpBar()), 0.1f);
    EXPECT_FLOAT_EQ(widthOf(bar->getEnergyBar()), 0.1f);
    EXPECT_EQ(textOf(bar->getEnergyLabel()), "0/0");
    EXPECT_FALSE(bar->getEnergyTimeLabel()->isVisible());

    int calls = 0;
    bar->setAnimationEndCallback([&calls] { ++calls; });
    postExp(0, 50);
    bar->updateEnergyNodeWithAnim(0, 3);
    seconds(1.5f);
    EXPECT_TRUE(bar->isExpAnimEnded() && bar->isEnergyAnimEnded());
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(widthOf(bar->getExpBar()), 0.1f);
    EXPECT_FLOAT_EQ(widthOf(bar->getEnergyBar()), 0.1f);
}

}  // namespace
