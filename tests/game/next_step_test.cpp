// The next-step suggestions and the not-enough-stars popup on the sample scene files: the suggestion
// records, the list for a fresh and an advanced save of the sample's first chapter and for a chapter of
// the test's own (open tasks before unfound key objects, empty and unknown scene positions skipped), the
// three cards and where each leads, a menu without its delegate, and the popup's way to the scene list.

#include <string>
#include <vector>

#include "engine/label.h"
#include "foundation/QfValue.h"
#include "game/hiddenobject/TbNextStepMenu.h"
#include "game/hiddenobject/TbNextStepObject.h"
#include "game/hiddenobject/TbNotEnoughStarMenu.h"
#include "home_menus_fixture.h"

namespace {

using gametest::Log;
using homemenustest::HomeMenusTest;

class NextStepTest : public HomeMenusTest {
  protected:
    void TearDown() override {
        menu = nullptr;
        popup = nullptr;
        HomeMenusTest::TearDown();
    }
    // The list as "type thumb tips [scene]" lines.
    std::vector<std::string> steps() {
        home.updateNextStepDataList();
        std::vector<std::string> out;
        for (engine::Ref* item : *home.getNextStepDataList()) {
            auto* step = dynamic_cast<TbNextStepObject*>(item);
            if (!step) {
                out.push_back("<not a step>");
                continue;
            }
            std::string line =
                std::to_string(step->getStepType()) + " " + step->getThumbFileName() + " " + step->getTips();
            if (!step->getSceneName().empty()) line += " " + step->getSceneName();
            out.push_back(line);
        }
        return out;
    }
    engine::Node* card(int n, const char* name) {
        return below(below(menu->getContentNode(), "nextStepNode_" + std::to_string(n)), name);
    }

    engine::RefPtr<TbNextStepMenu> menu;
    engine::RefPtr<TbNotEnoughStarMenu> popup;
};

engine::RefPtr<QfMap> info(int type, const char* scene) {
    engine::RefPtr<QfMap> map(QfMap::create());
    map->insert("stepType", QfValue::create(type));
    map->insert("thumb", QfValue::create("t.png"));
    map->insert("tips", QfValue::create("TIPS"));
    if (scene) map->insert("sceneName", QfValue::create(scene));
    return map;
}

}  // namespace

// A suggestion from its map: the scene is kept for a key object only, the background follows the type,
// and a mistyped type keeps the default; no map, no suggestion.
TEST(NextStepObject, FromItsMap) {
    EXPECT_EQ(TbNextStepObject::objectWithUserInfo(nullptr), nullptr);
    struct Case {
        int type;
        const char* scene;
        const char* bg;
    };
    const Case cases[] = {{0, "", "next_step_findTools.webp"},
                          {1, "", "next_step_identify.webp"},
                          {2, "s", "next_step_findTools.webp"},
                          {7, "", "next_step_findTools.webp"}};
    for (const Case& c : cases) {
        engine::RefPtr<TbNextStepObject> step(TbNextStepObject::objectWithUserInfo(info(c.type, "s").get()));
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->getStepType(), c.type);
        EXPECT_EQ(step->getSceneName(), c.scene) << c.type;
        EXPECT_EQ(step->getBgFileName(), c.bg) << c.type;
        EXPECT_EQ(step->getThumbFileName(), "t.png");
        EXPECT_EQ(step->getTips(), "TIPS");
    }
    engine::RefPtr<QfMap> bad = info(1, nullptr);
    bad->insert("stepType", QfValue::create("task"));
    bad->erase("thumb");
    engine::RefPtr<TbNextStepObject> step(TbNextStepObject::objectWithUserInfo(bad.get()));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->getStepType(), 0);
    EXPECT_EQ(step->getThumbFileName(), "empty.png");
}

// The sample's first chapter: a fresh save has no open task and both key objects to find, in scene
// order; the first key object found opens the first task, which comes first; with every task completed
// and every key object found one default card with the first scene's picture remains.
TEST_F(NextStepTest, AFreshAndAnAdvancedSave) {
    home.chapter = "mainCH1";
    startOn("mainCH1");
    EXPECT_EQ(steps(), (std::vector<std::string>{"2 ho1_thumb.png TIPS_FIND_EMBALMING_KNIFE ch1_ho1_main",
                                                 "2 ho2_thumb.png TIPS_FIND_NATRON ch1_ho2_main"}));

    save()->setSceneKeyObjectUnlocked("ch1_ho1_main", "33");
    tasks()->updateChapterActivatedTaskList("mainCH1");
    EXPECT_EQ(steps(), (std::vector<std::string>{"1 task_wash.png TIPS_CH1_S1_MN1",
                                                 "2 ho2_thumb.png TIPS_FIND_NATRON ch1_ho2_main"}));

    save()->setSceneKeyObjectUnlocked("ch1_ho2_main", "59");
    for (const char* task : {"ch1_s1_mn1", "ch1_s1_mn2", "ch1_s2_mn1", "ch1_s2_mn2"})
        save()->setTaskState(task, 2);
    tasks()->updateChapterActivatedTaskList("mainCH1");
    EXPECT_EQ(steps(), (std::vector<std::string>{"0 ho1_thumb.png DEFAULT_NEXT_STEP_TIPS"}));
}

// Two open tasks and three unfound key objects of the first scene (by ID; the unknown scene, the scene
// without key objects and the one past position 6 give nothing): the menu shows the two tasks and the
// first object. A task card opens the task list, an object card its scene's detail, a card without a
// suggestion nothing.
TEST_F(NextStepTest, TasksThenKeyObjectsOnThreeCards) {
    startOn("mainCH2");
    for (const char* task : {"t3", "t4", "t5", "t6", "t7"}) save()->setTaskState(task, 2);
    save()->setSceneKeyObjectUnlocked("s_one", "11");
    tasks()->updateChapterActivatedTaskList("mainCH2");
    EXPECT_EQ(steps(),
              (std::vector<std::string>{"1 task_wash.png TIPS_t1", "1 task_wash.png TIPS_t2",
                                        "2 ho1_thumb.png TIPS_KEY s_one", "2 ho1_thumb.png TIPS_KEY s_one"}));

    earnStars(2);
    ASSERT_NE(open(menu), nullptr);
    EXPECT_EQ(textOf(below(menu->getMenuNode(), "totalStarLabel")), "2");
    EXPECT_FALSE(shown(below(menu->getMenuNode(), "triggerAdBtn")));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(shown(card(n, "stepContent"))) << n;
        EXPECT_TRUE(shown(card(n, "thumb"))) << n;
    }
    EXPECT_EQ(textOf(card(1, "desc")), "TIPS_t1");
    auto* bg = dynamic_cast<QfSprite*>(card(3, "nextStepBg"));
    auto* taskBg = dynamic_cast<QfSprite*>(card(1, "nextStepBg"));
    ASSERT_NE(bg, nullptr);
    ASSERT_NE(taskBg, nullptr);
    EXPECT_NE(bg->getTexture(), taskBg->getTexture());
    take();
    played();

    tap(card(3, "stepButton"));
    tap(card(1, "stepButton"));
    EXPECT_EQ(take(), (Log{"menu state 5 s_one", "menu state 2"}));
    EXPECT_EQ(played(), (Log{"btn_click", "btn_click"}));

    // Every key object found as well: one default card, the others empty; the empty ones lead nowhere.
    for (const char* task : {"t1", "t2"}) save()->setTaskState(task, 2);
    for (const char* object : {"3", "10"}) save()->setSceneKeyObjectUnlocked("s_one", object);
    tasks()->updateChapterActivatedTaskList("mainCH2");
    menu->hideMenu(false);
    frames(2);
    open(menu);
    EXPECT_TRUE(shown(card(1, "stepContent")));
    EXPECT_FALSE(shown(card(2, "stepContent")));
    EXPECT_FALSE(shown(card(3, "stepContent")));
    EXPECT_EQ(textOf(card(1, "desc")), "Play a scene to find new objects.");
    take();
    tap(card(2, "stepButton"));
    tap(card(1, "stepButton"));
    EXPECT_EQ(take(), Log{"menu state 1"});

    tap(below(menu->getMenuNode(), "closeButton"));
    frames(12);
    EXPECT_FALSE(menu->getIsShowingMenu());
}

// Without a delegate the menu reports it and draws nothing.
TEST_F(NextStepTest, WithoutADelegateNothingIsDrawn) {
    startOn("mainCH2");
    ASSERT_NE(open(menu, false), nullptr);
    const Log warnings = reports();
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "[TbNextStepMenu] delegate is null"),
              warnings.end());
    EXPECT_TRUE(take().empty());
}

// The not-enough-stars popup's button switches the home screen to the scene list and hides the popup.
TEST_F(NextStepTest, TheNotEnoughStarsPopupLeadsToTheScenes) {
    startOn("mainCH2");
    popup = engine::RefPtr<TbNotEnoughStarMenu>(TbNotEnoughStarMenu::create());
    ASSERT_NE(popup, nullptr);
    root->addChild(popup.get(), 20);
    popup->addChild(popup->getMenuNode());
    popup->showMenu(false);
    frames(2);
    take();
    played();
    tap(below(popup->getMenuNode(), "gotoSceneBtn"));
    EXPECT_EQ(take(), Log{"menu state 1"});
    EXPECT_EQ(played(), (Log{"btn_click", "btn_back"}));
    frames(16);
    EXPECT_FALSE(popup->getIsShowingMenu());
    EXPECT_FALSE(popup->getMenuNode()->isVisible());
}
