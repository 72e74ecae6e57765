#pragma once

// The chapter home screen's scene list and scene detail on the sample scene files, texts and design data,
// with a chapter of the test's own in place of the sample's second one: a free scene, scenes priced 5 and
// 6 stars, one behind an unmet prerequisite, a free challenge scene and an empty position. A stand-in home
// screen records what the menus ask of it and may hand them a top bar; the screen's notifications are
// logged.

#include <string>
#include <vector>

#include "engine/ref_ptr.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbTopBar.h"
#include "game/game_screen_fixture.h"
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "game/home_menu_fixture.h"
#include "game/home_stand_in.h"
#include "toolkit/scenefiles/RapidCCB.h"

namespace scenemenustest {

using gametest::Log;

// The home screen of the test's own chapter.
struct StandInHomeScreen : gametest::HomeScreenStandIn {
    StandInHomeScreen() { chapter = "mainCH2"; }
};

// A scene record: stars at 10, 20 and 30 points; `more` is added to the dictionary.
inline std::string sceneRecord(const std::string& id, int cost, int energy, const std::string& more = "") {
    return "<key>" + id + "</key><dict><key>sceneName</key><string>SCENE_CH1_HO1_MAIN</string>" +
           "<key>thumbnail</key><string>ho1_thumb.png</string><key>StarRequireScore</key><array>" +
           "<integer>10</integer><integer>20</integer><integer>30</integer></array><key>cost</key><integer>" +
           std::to_string(cost) + "</integer><key>energyRequirement</key><integer>" + std::to_string(energy) +
           "</integer>" + more + "</dict>";
}

inline std::string sceneChapter() {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
      <key>ChapterName</key><string>CH2_NAME</string>
      <key>TaskList</key><array/>
      <key>SceneList</key><dict><key>1</key><string>s_free</string><key>2</key><string>s_five</string>
        <key>3</key><string>s_six</string><key>4</key><string>s_hidden</string>
        <key>5</key><string>s_challenge</string></dict>
      <key>SceneData</key><dict>)" +
           sceneRecord("s_free", 0, 5) + sceneRecord("s_five", 5, 1) + sceneRecord("s_six", 6, 0) +
           sceneRecord("s_hidden", 2, 3,
                       "<key>prerequisite</key><dict><key>cmd</key><string>taskFinished</string>"
                       "<key>taskID</key><string>t_never</string></dict>") +
           sceneRecord("s_challenge", 0, 8, "<key>isChallenge</key><true/>") + R"(</dict>
    </dict></plist>)";
}

class SceneMenusTest : public gametest::HomeMenuFixture<gametest::GameScreenTest, StandInHomeScreen> {
  protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"TbSelectScene", "TbSceneDetailMenu", "TbSceneStarNode", "TbTopBar",
                       "TbCommonPopupMenu", "px_spendStar", "px_streak_energy"});
        write("Chapter_mainCH2.plist", sceneChapter());
        listen = [this] {
            record(TbMainMenuLayer::kChangeMenuStateNotification, [](QfNotification* n) {
                return "menu state " + std::to_string(QfMapKit::getInt(
                                           n->userInfo, TbMainMenuLayer::kTargetMenuStateKey, -1));
            });
            record(TbMainMenuLayer::kShowNotEnoughStarMenuNotification,
                   [](QfNotification*) { return std::string("not enough stars"); });
        };
    }
    void TearDown() override {
        home.topBar = nullptr;
        GameScreenTest::TearDown();
    }

    void startOnChapter() {
        start();
        ASSERT_NE(data()->getChapterDataWithChapterID("mainCH2"), nullptr);
    }

    // The home screen's top bar, on the root scene.
    void giveTopBar() {
        auto* bar = dynamic_cast<TbTopBar*>(RapidCCB::node("TbTopBar.ccb"));
        ASSERT_NE(bar, nullptr);
        home.topBar = engine::RefPtr<TbTopBar>(bar);
        root->addChild(bar, 10);
    }

    // Stars earned in a scene of the chapter (0 to 3).
    static void earnStars(const std::string& scene, int stars) {
        save()->setSceneTotalScore(scene, stars * 10);
    }
};

}  // namespace scenemenustest
