// The task reward popup on the sample scene file: the energy counted up in one second, the hand-back to
// the task manager when it hides, and a scene file without its label.

#include <regex>
#include <string>

#include "engine/label.h"
#include "foundation/QfNodeKit.h"
#include "game/tasks/TbTaskRewardMenu.h"
#include "task_fixture.h"

namespace {

using gametest::Log;
using tasktest::TaskTest;

class TaskRewardMenuTest : public TaskTest {
  protected:
    // A popup of its own (not the manager's), on the scene and shown.
    TbTaskRewardMenu* showReward(int energy) {
        menu = engine::RefPtr<TbTaskRewardMenu>(TbTaskRewardMenu::create());
        if (!menu) return nullptr;
        menu->setGainEnergy(energy);
        root->addChild(menu->getMenuNode(), 50);
        menu->showMenu(false);
        return menu.get();
    }
    engine::RefPtr<TbTaskRewardMenu> menu;
};

// 13 energy: "+0" until it has shown, then every value up to "+13" written "+%d", rising, the last one
// reached at one second and not before.
TEST_F(TaskRewardMenuTest, CountsTheEnergyUpInOneSecond) {
    start();
    TbTaskRewardMenu* reward = showReward(13);
    ASSERT_NE(reward, nullptr);
    ASSERT_NE(reward->getRewardLabel(), nullptr);
    EXPECT_EQ(reward->getRewardLabel()->getString(), "+0");
    frames(1);  // did-show
    std::vector<int> seen;
    const std::regex format(R"(\+(\d+))");
    for (int frame = 0; frame < 40; ++frame) {
        frames(1);
        const std::string text = reward->getRewardLabel()->getString();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, format)) << text;
        seen.push_back(std::stoi(match[1]));
    }
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << i;
    EXPECT_LT(seen[static_cast<size_t>(1.0f / gametest::kFrame) - 3], 13);
    EXPECT_EQ(seen[static_cast<size_t>(1.0f / gametest::kFrame)], 13);
    EXPECT_EQ(seen.back(), 13);
    EXPECT_NEAR(seen[15], 6, 1) << "half way at half a second";
}

// Hidden, it hands back to the manager: the game screen hidden with it, the state idle, the popup let go,
// the hide announced with the rewarded task.
TEST_F(TaskRewardMenuTest, HidingHandsBackToTheTaskManager) {
    start();
    ASSERT_NE(data()->getChapterDataWithChapterID("mainCH2"), nullptr);
    tasks()->startTask("t_two");
    tasks()->gameCompleted("t_two", 0, 0.0f);
    tasks()->gameCompleted("t_two", 1, 0.0f);
    engine::RefPtr<TbTaskRewardMenu> reward(tasks()->getTaskRewardMenu());
    ASSERT_TRUE(reward);
    engine::Node* node = reward->getMenuNode();
    EXPECT_EQ(node->getParent(), root);
    frames(12);
    take();
    reward->hideMenu(true);
    frames(12);
    EXPECT_EQ(take(), Log{"reward hidden t_two"});
    EXPECT_EQ(tasks()->getTaskRewardMenu(), nullptr);
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateIdle);
    EXPECT_EQ(reward->getMenuNode(), nullptr) << "its node left the scene";
    EXPECT_FALSE(screen()->getIsShowingMenu());
}

// A popup shown by no task (the manager holds none) hides without harm.
TEST_F(TaskRewardMenuTest, APopupOfNoTaskHidesWithoutHarm) {
    start();
    ASSERT_NE(showReward(2), nullptr);
    frames(40);
    menu->hideMenu(false);
    frames(2);
    EXPECT_EQ(take(), Log{"reward hidden "});
}

// A scene file without "rewardLabel": reported, and the popup still shows and hides.
TEST_F(TaskRewardMenuTest, ASceneFileWithoutItsLabelIsReported) {
    scene(TbTaskRewardMenu::kCCBFile, R"({ node: { type: "CCNode", props: { name: "root" }, children: [
        { type: "CCNode", props: { name: "menuNode", contentSize: [960, 720, 0, 0] } } ] } })");
    start();
    ASSERT_NE(showReward(5), nullptr);
    EXPECT_EQ(menu->getRewardLabel(), nullptr);
    frames(40);
    const Log warnings = reports();
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings[0].find("rewardLabel"), std::string::npos) << warnings[0];
    menu->hideMenu(false);
    frames(2);
    EXPECT_EQ(take(), Log{"reward hidden "});
}

}  // namespace
