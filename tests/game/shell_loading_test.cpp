// The loading screens of program states 2, 4, 6 and 9 on the built sample game: the screen with its logo
// animation, the groups released and queued, the images in the texture cache when the next state comes,
// the user info handed on, and a loading state without its scene file.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "engine/director.h"
#include "engine/ref_ptr.h"
#include "engine/texture_cache.h"
#include "foundation/QfMap.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "framework/QfPreloadManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbLoadingLayer.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game/tasks/TbMummificationGameLayer.h"
#include "shell_fixture.h"
#include "toolkit/nodes/QfSprite.h"

namespace {

namespace fs = std::filesystem;
using shelltest::ShellTest;

class ShellLoadingTest : public ShellTest {
  protected:
    // A map the test holds, with the chapter the chapter home reads.
    engine::RefPtr<QfMap> chapterInfo() {
        engine::RefPtr<QfMap> info = engine::RefPtr<QfMap>::adopt(new QfMap());
        info->insert("curChapterID", QfValue::create("mainCH1"));
        return info;
    }
    // What the chapter home does before a round: its chapter loaded, the round's scene chosen.
    void chooseScene(const std::string& scene) {
        ASSERT_NE(TbGameStateManager::sharedGameStateManager()->getChapterDataWithChapterID("mainCH1"),
                  nullptr);
        TbHiddenObjectManager::sharedManager()->setSceneName(scene);
    }
    bool cached(const std::string& image) {
        return engine::Director::getInstance()->getTextureCache()->getTextureForKey(image) != nullptr;
    }
    bool grouped(const std::string& group) {
        return QfPreloadManager::sharedManager()->isKeyPreloaded(group);
    }
    TbLoadingLayer* loadingScreen() { return dynamic_cast<TbLoadingLayer*>(root->getCurLayer()); }
    // The request and its two steps: the loading screen has appeared and queued, the preloader not started.
    void request(int state, QfMap* info) {
        root->goToProgramState(state, info);
        frames(2);
    }
};

// Each loading state shows the logo animation, queues "common" and its own group, and when the workers
// are done moves on to the next state with the very map it was given; the images are in the cache by
// then.
TEST_F(ShellLoadingTest, EachLoadingStateQueuesItsGroupsAndHandsItsUserInfoOn) {
    struct Case {
        int state;
        const char* scene;  // chosen before a hidden-object round
        const char* group;
        const char* image;  // one of the group's images
    };
    const Case cases[] = {
        {2, nullptr, "selectChapter", "thumb_ch1.png"},
        {4, nullptr, "mainMenu", "char_anubis.png"},
        {6, "ch1_ho1_main", "hiddenObject", "obj_knife.png"},
        {9, nullptr, "mummificationGame", "mu_task_full.png"},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE("loading state " + std::to_string(c.state));
        if (c.scene) chooseScene(c.scene);
        const engine::RefPtr<QfMap> info = chapterInfo();
        request(c.state, info.get());
        TbLoadingLayer* screen = loadingScreen();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->getLoadingState(), c.state);
        auto* logo = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(screen, "logo", true));
        ASSERT_NE(logo, nullptr);
        EXPECT_TRUE(logo->isPlayingAnim("LOOP"));
        EXPECT_TRUE(grouped("common"));
        EXPECT_TRUE(grouped(c.group));

        ASSERT_TRUE(runUntil(c.state + 1));
        EXPECT_EQ(root->getCurrentProgramStateUserInfo(), info.get());
        EXPECT_EQ(QfMapKit::getString(info.get(), "curChapterID"), "mainCH1");
        EXPECT_EQ(info->size(), 1u);
        EXPECT_TRUE(cached(c.image));
        EXPECT_TRUE(cached("icon_energy.png"));  // of "common"
    }
    EXPECT_EQ(root->getStateHistory(), std::deque<int>({1, 2, 3, 4, 5, 6, 7, 9, 10}));
    ASSERT_NE(root->getCurLayer(), nullptr);
    EXPECT_EQ(typeid(*root->getCurLayer()), typeid(TbMummificationGameLayer));
}

// Leaving a round through state 4: the selection's group and the round's images are gone before the
// chapter home's group is even decoded.
TEST_F(ShellLoadingTest, TheChapterHomeLoadingReleasesTheSelectionAndTheRoundFirst) {
    start();
    ASSERT_TRUE(enterAndRunUntil(2, nullptr, 3));
    chooseScene("ch1_ho1_main");
    ASSERT_TRUE(enterAndRunUntil(6, nullptr, 7));
    ASSERT_TRUE(grouped("selectChapter"));
    ASSERT_TRUE(grouped("hiddenObject"));
    ASSERT_TRUE(cached("obj_knife.png"));

    request(4, chapterInfo().get());
    ASSERT_NE(loadingScreen(), nullptr);
    EXPECT_FALSE(grouped("selectChapter"));
    EXPECT_FALSE(grouped("hiddenObject"));
    EXPECT_FALSE(cached("obj_knife.png"));
    EXPECT_TRUE(grouped("mainMenu"));
    EXPECT_FALSE(cached("char_anubis.png"));
    ASSERT_TRUE(runUntil(5));
    EXPECT_TRUE(cached("char_anubis.png"));
}

// Two rounds of different scenes: each hidden-object loading releases the chapter home's group and
// brings the new scene's images; the first scene's went with the chapter home's loading between them.
TEST_F(ShellLoadingTest, EveryRoundLoadingReleasesTheHomeAndQueuesItsOwnScene) {
    start();
    const struct {
        const char* scene;
        const char* image;
        const char* otherImage;
    } rounds[] = {{"ch1_ho1_main", "obj_knife.png", "obj_natron.png"},
                  {"ch1_ho2_main", "obj_natron.png", "obj_knife.png"}};
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.scene);
        ASSERT_TRUE(enterAndRunUntil(4, chapterInfo().get(), 5));
        ASSERT_TRUE(cached("char_anubis.png"));
        chooseScene(round.scene);
        request(6, nullptr);
        ASSERT_NE(loadingScreen(), nullptr);
        EXPECT_FALSE(grouped("mainMenu"));
        EXPECT_FALSE(cached("char_anubis.png"));
        ASSERT_TRUE(runUntil(7));
        EXPECT_TRUE(cached(round.image));
        EXPECT_FALSE(cached(round.otherImage));
    }
}

// A package without the loading screen's file: the state cannot show its screen, but the program goes
// on to the next state rather than staying in the loading state for good.
class ShellLoadingWithoutSceneFileTest : public ShellTest {
  protected:
    fs::path assetFolder() override {
        const fs::path folder = tempFolder() / "assets";
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(QF_SAMPLE_RESOURCES))
            if (entry.path().extension() == ".plist")
                fs::copy_file(entry.path(), folder / entry.path().filename());
        return folder;
    }
};

TEST_F(ShellLoadingWithoutSceneFileTest, TheLoadingStateGoesOnToTheNextWithItsUserInfo) {
    start();
    logged("");
    const engine::RefPtr<QfMap> info = engine::RefPtr<QfMap>::adopt(new QfMap());
    info->insert("curChapterID", QfValue::create("mainCH1"));
    ASSERT_TRUE(enterAndRunUntil(4, info.get(), 5));
    EXPECT_EQ(root->getCurrentProgramStateUserInfo(), info.get());
    EXPECT_EQ(root->getStateHistory(), std::deque<int>({1, 4, 5}));

    std::vector<std::string> lines;
    for (const auto& line : ndk::AndroidLog::takeCaptured())
        if (line.tag == "TbLoadingLayer" || line.priority >= ANDROID_LOG_ERROR)
            lines.push_back(line.tag + ": " + line.message);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "TbLoadingLayer: \"TbLoadingLayer.ccb\" cannot be loaded: no loading screen",
                         "TbRootScene: program state 4: the loading screen cannot be built; going on to 5"}));
}

}  // namespace
