#pragma once

// The chapter home screen's menus (task list, item collection, next steps, not-enough-stars popup) on the
// sample game's scene files and texts, the task manager's fixture (trusted clock on test sources, the
// stand-in game screen) and a chapter of the test's own in place of the sample's second one: seven open
// tasks (one with a star price, one a countdown), a scene with key and ordinary objects, an empty scene
// position and scenes the suggestions must skip. A stand-in home screen keeps the next-step list and
// builds it as the screen does; the screen's notifications are logged.

#include <string>
#include <vector>

#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfVector.h"
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "game/hiddenobject/TbNextStepObject.h"
#include "game/home_menu_fixture.h"
#include "game/home_stand_in.h"
#include "task_fixture.h"

namespace homemenustest {

// The home screen builds its next-step list as the chapter home does.
struct StandInHomeScreen : gametest::HomeScreenStandIn {
    StandInHomeScreen() {
        chapter = "mainCH2";
        buildNextSteps = [](const std::string& id, QfVector* list) {
            TbNextStepObject::buildNextStepList(id, list);
        };
    }
};

inline std::string task(const std::string& id, const std::string& games, int stars) {
    return "<key>" + id + "</key><dict><key>name</key><string>TASK_CH1_S1_MN1</string>" +
           "<key>thumbnail</key><string>task_wash.png</string><key>nextStepTips</key><string>TIPS_" + id +
           "</string><key>requireStar</key><integer>" + std::to_string(stars) +
           "</integer><key>prerequisite</key><array/><key>miniGames</key><array>" + games +
           "</array><key>reward</key><dict><key>energy</key><dict><key>min</key><integer>2</integer>"
           "<key>max</key><integer>2</integer></dict></dict></dict>";
}

// An object record under the key; no "ID" when id is empty.
inline std::string object(const std::string& key, const std::string& id, const std::string& name,
                          const std::string& more) {
    return "<key>" + key + "</key><dict>" + (id.empty() ? "" : "<key>ID</key><string>" + id + "</string>") +
           "<key>objectName</key><string>" + name + "</string>" + more + "</dict>";
}

inline std::string homeChapter() {
    const std::string puzzle = "<dict><key>gameType</key><string>Puzzle</string></dict>";
    const std::string wait =
        "<dict><key>gameType</key><string>CountDown</string><key>gameConfig</key><dict><key>time</key>"
        "<integer>3600</integer></dict></dict>";
    std::string tasks;
    for (const char* id : {"t1", "t2", "t3", "t4", "t5", "t6", "t7"})
        tasks += task(id, std::string(id) == "t3" ? wait : puzzle, std::string(id) == "t1" ? 3 : 0);
    const std::string keyTips = "<key>isKey</key><true/><key>nextStepTips</key><string>TIPS_KEY</string>";
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
      <key>ChapterName</key><string>CH2_NAME</string>
      <key>TaskList</key><array><string>t1</string><string>t2</string><string>t3</string><string>t4</string>
        <string>t5</string><string>t6</string><string>t7</string></array>
      <key>SceneList</key><dict><key>1</key><string>s_one</string><key>2</key><string>s_unknown</string>
        <key>3</key><string>s_two</string><key>7</key><string>s_far</string></dict>
      <key>TaskData</key><dict>)" +
           tasks + R"(</dict>
      <key>SceneData</key><dict>
        <key>s_one</key><dict><key>thumbnail</key><string>ho1_thumb.png</string>
          <key>StarRequireScore</key><array><integer>10</integer><integer>20</integer><integer>30</integer></array>
          <key>KeyObjectList</key><dict>)" +
           object("k10", "10", "OBJ_KNIFE", keyTips + "<key>fileName</key><string>obj_wide.png</string>") +
           object("k3", "3", "OBJ_ANKH", keyTips) + object("k11", "11", "OBJ_CAT", keyTips) + R"(</dict>
          <key>ObjectList</key><dict>)" +
           object("o12", "12", "OBJ_CAT",
                  "<key>fileName</key><string>obj_bowl.png</string><key>spriteSheetFile</key>"
                  "<string>ho_cat_anim.plist</string>") +
           object("o1", "1", "OBJ_BOWL", "<key>fileName</key><string>obj_tall.png</string>") +
           object("o2", "2", "OBJ_BREAD", "") + object("noid", "", "OBJ_AMULET", "") + R"(</dict></dict>
        <key>s_two</key><dict><key>thumbnail</key><string>ho2_thumb.png</string>
          <key>StarRequireScore</key><array><integer>10</integer><integer>20</integer><integer>30</integer></array>
        </dict>
        <key>s_far</key><dict><key>thumbnail</key><string>ho3_thumb.png</string>
          <key>KeyObjectList</key><dict>)" +
           object("k99", "99", "OBJ_AMULET", keyTips) + R"(</dict></dict>
      </dict>
    </dict></plist>)";
}

class HomeMenusTest : public gametest::HomeMenuFixture<tasktest::TaskTest, StandInHomeScreen> {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        installScenes({"TbSelectTaskMenu", "TbSceneItemCollectionMenu", "TbNextStepMenu",
                       "TbNotEnoughStarMenu", "px_task_timer", "px_streak_star"});
        write("Chapter_mainCH2.plist", homeChapter());
        // Pictures of their own sizes: wider than the collection's fit, and within it.
        dir.write("obj_wide.png",
                  qftest::encodePng(260, 100, std::vector<unsigned char>(260 * 100 * 4, 90), 4));
        dir.write("obj_tall.png",
                  qftest::encodePng(120, 130, std::vector<unsigned char>(120 * 130 * 4, 90), 4));
        const auto tasksListen = listen;
        listen = [this, tasksListen] {
            if (tasksListen) tasksListen();
            record(TbMainMenuLayer::kChangeMenuStateNotification, [](QfNotification* n) {
                std::string line =
                    "menu state " +
                    std::to_string(QfMapKit::getInt(n->userInfo, TbMainMenuLayer::kTargetMenuStateKey, -1));
                const std::string scene =
                    QfMapKit::getString(n->userInfo, TbMainMenuLayer::kSelectedSceneNameKey, "");
                return scene.empty() ? line : line + " " + scene;
            });
            record(TbMainMenuLayer::kShowNotEnoughStarMenuNotification,
                   [](QfNotification*) { return std::string("not enough stars"); });
            record(TbMainMenuLayer::kShowInviteFriendMenuNotification,
                   [](QfNotification*) { return std::string("invite friends"); });
        };
    }

    // Stars earned in the chapter's first scene (0 to 3).
    static void earnStars(int stars) {
        static const int scores[] = {0, 10, 20, 30};
        save()->addSceneTotalScore("s_one", scores[stars]);
    }
};

}  // namespace homemenustest
