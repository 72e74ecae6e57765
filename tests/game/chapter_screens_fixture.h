#pragma once

// The chapter selection and the chapter home screen on the real root scene, the sample game's scene files,
// texts and design data, a real profile and the trusted clock on test sources. `fourChapters()` puts two
// small chapters of the test's own after the sample's two: "ch3" (one task, open once chapter 2 is done)
// and "ch4" (one task, open once "ch3" is done).

#include <string>

#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "framework/RealtimeClock.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbTutorialManager.h"
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "game/hiddenobject/TbSelectChapterLayer.h"
#include "game_screen_fixture.h"
#include "toolkit/ui/QfUIButton.h"

namespace chaptertest {

constexpr int kSelectionState = 3;
constexpr int kHomeState = 5;
// The selection's unlock wait and a frame more.
constexpr int kUnlockFrames = static_cast<int>(TbSelectChapterLayer::kUnlockDelay / gametest::kFrame) + 2;

inline std::string smallChapter(const std::string& id, const std::string& after) {
    const std::string task = id + "_t1";
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
      <key>ChapterName</key><string>CH2_NAME</string>
      <key>ThumbnailName</key><string>thumb_ch2.png</string>
      <key>prerequisite</key><array><dict><key>cmd</key><string>ChapterCompleted</string>
        <key>chapterID</key><string>)" +
           after + R"(</string></dict></array>
      <key>SceneList</key><dict/>
      <key>SceneData</key><dict/>
      <key>KnowledgeList</key><array/>
      <key>TaskList</key><array><string>)" +
           task + R"(</string></array>
      <key>MainStoryData</key><dict><key>tasks</key><array><string>)" +
           task + R"(</string></array><key>scenes</key><array/></dict>
      <key>TaskData</key><dict><key>)" +
           task + R"(</key><dict><key>name</key><string>TASK_CH1_S1_MN1</string>
        <key>thumbnail</key><string>task_wash.png</string><key>requireStar</key><integer>0</integer>
        <key>prerequisite</key><array/>
        <key>miniGames</key><array><dict><key>gameType</key><string>Puzzle</string></dict></array>
        <key>reward</key><dict><key>energy</key><dict><key>min</key><integer>2</integer>
          <key>max</key><integer>2</integer></dict></dict></dict></dict>
    </dict></plist>)";
}

class ChapterScreensTest : public gametest::GameScreenTest {
  protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"Tb", "px_"});
        RealtimeClock::setSecondsSinceBootSource([this] { return boot; });
        RealtimeClock::setNetworkTimeSource([this] { return device; });
        RealtimeClock::setSystemTimeSource([this] { return device; });
        RealtimeClock::setNetworkTimeRequest([] {});
    }

    // Before start().
    void fourChapters() {
        write("ChapterList.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
          <key>chapterList</key><array><string>mainCH1</string><string>mainCH2</string><string>ch3</string>
            <string>ch4</string></array>
          <key>ChapterFiles</key><dict><key>mainCH1</key><string>Chapter_mainCH1.plist</string>
            <key>mainCH2</key><string>Chapter_mainCH2.plist</string><key>ch3</key><string>Chapter_ch3.plist</string>
            <key>ch4</key><string>Chapter_ch4.plist</string></dict>
        </dict></plist>)");
        write("Chapter_ch3.plist", smallChapter("ch3", "mainCH2"));
        write("Chapter_ch4.plist", smallChapter("ch4", "ch3"));
    }

    // The game started with the first-run tutorial done (unless told otherwise).
    // Chapter 1's opening start actions count as shown either way (tests of them clear the mark).
    void startGame(bool tutorialDone = true) {
        start();
        save()->setChapterStartActionShowed("mainCH1", true);
        if (!tutorialDone) return;
        save()->setFinishedTutorialStep(TbTutorialManager::kFinishedTutorial);
        save()->setCurTutorialStep(TbTutorialManager::kFinishedTutorial);
    }

    // A chapter unlocked with its animation shown, as the selection leaves it.
    static void open(const std::string& chapter) {
        save()->setIsChapterUnlocked(chapter, true);
        save()->setIsUnlockChapterAnimShowed(chapter, true);
    }

    // Asks for the state and runs frames until its screen is on.
    template <class Layer>
    Layer* enter(int state, QfMap* info) {
        root->goToProgramState(state, info);
        return waitFor<Layer>(state);
    }
    template <class Layer>
    Layer* waitFor(int state) {
        for (int i = 0; i < 12; ++i) {
            frames(1);
            auto* layer = dynamic_cast<Layer*>(root->getCurLayer());
            if (layer && root->getCurrentProgramState() == state && root->getNextProgramState() == 0)
                return layer;
        }
        return nullptr;
    }
    TbMainMenuLayer* enterHome(const std::string& chapter, int menuState = 0) {
        QfMap* info = QfMap::create();
        info->insert(TbMainMenuLayer::kCurChapterIDKey, QfValue::create(chapter));
        if (menuState) info->insert(TbMainMenuLayer::kTargetMenuStateKey, QfValue::create(menuState));
        TbMainMenuLayer* home = enter<TbMainMenuLayer>(kHomeState, info);
        frames(12);  // the first menu's fade
        return home;
    }
    TbSelectChapterLayer* enterSelection() { return enter<TbSelectChapterLayer>(kSelectionState, nullptr); }

    static engine::Node* below(engine::Node* node, const std::string& name) {
        return node ? QfNodeKit::getChildByName(node, name, true) : nullptr;
    }
    static QfUIButton* button(engine::Node* node, const std::string& name) {
        return dynamic_cast<QfUIButton*>(below(node, name));
    }
    static bool shown(engine::Node* node) { return node && node->isVisible(); }
    static bool commonPopupShowing() {
        return TbCommonPopupMenu::hasInstance() && TbCommonPopupMenu::sharedManager()->getIsShowingMenu();
    }

    double device = 1700000000.25;
    double boot = 1000.0;
};

}  // namespace chaptertest
