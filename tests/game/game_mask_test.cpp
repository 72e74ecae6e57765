// Choosing the mask and closing the sarcophagus on the sample's tasks and scenes, driven by a finger
// through the touch dispatcher: the choice passed from one game to the other through the task's shared
// data, the linen an earlier wrapping left, the closing scenes of the mode (the run's ending, then the
// thanks) and the plain end outside it, and broken configurations.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/sprite.h"
#include "engine/texture_cache.h"
#include "game/tasks/TbPlaceMaskMenu.h"
#include "game/tasks/TbSarcophagusMenu.h"
#include "game/tasks/TbSnapObject.h"
#include "scratch_game_fixture.h"

namespace {

using scratchtest::ScratchGameTest;

const char* const kChapterTask = "ch2_s3_mn1";
const char* const kFullRun = "Mummification-FullStep";
const char* const kMask3 = "mummification_mask03_dragable.png";
const char* const kLinen5 = "mummification_final_linen_5.png";

TEST(MaskRules, EachPointHasItsMask) {
    EXPECT_EQ(TbPlaceMaskMenu::maskImageOfPoint("point_a"), "mummification_mask01_dragable.png");
    EXPECT_EQ(TbPlaceMaskMenu::maskImageOfPoint("point_b"), "mummification_mask02_dragable.png");
    EXPECT_EQ(TbPlaceMaskMenu::maskImageOfPoint("point_c"), kMask3);
    EXPECT_EQ(TbPlaceMaskMenu::maskImageOfPoint("point_d"), "mummification_mask04_dragable.png");
    for (const char* other : {"", "point_e", "point_table", "POINT_A"})
        EXPECT_EQ(TbPlaceMaskMenu::maskImageOfPoint(other), "") << other;
}

class MaskTest : public ScratchGameTest {
  protected:
    void SetUp() override {
        ScratchGameTest::SetUp();
        installScenes({"TbPlaceMaskMenu", "TbSarcophagusMenu", "Mummification_ThanksForPlay",
                       "ani_mummification_result", "ani_mummification_ending"});
    }
    int indexOf(const std::string& taskID, int type, bool inMode = false) {
        TbTaskManager* manager = inMode ? static_cast<TbTaskManager*>(mode()) : tasks();
        TbTaskObject* task = manager->getTaskObject(taskID);
        for (int i = 0; task && i < task->getGameCount(); ++i)
            if (task->getGameType(i) == type) return i;
        return -1;
    }
    TbPlaceMaskMenu* maskGame(const std::string& taskID = kChapterTask, bool inMode = false) {
        return play<TbPlaceMaskMenu>(taskID, indexOf(taskID, kMiniGameTypePlaceMask, inMode), inMode);
    }
    TbSarcophagusMenu* coffinGame(const std::string& taskID = kChapterTask, bool inMode = false) {
        return play<TbSarcophagusMenu>(taskID, indexOf(taskID, kMiniGameTypeSarcophagus, inMode), inMode);
    }
    static QfMap* shared(const std::string& taskID) {
        return mode()->getTaskObject(taskID)->getSharedGameData();
    }
    static std::string chosen(const std::string& taskID = kChapterTask) {
        return QfMapKit::getString(shared(taskID), TbTaskObject::kSelectedMaskImageKey, "<none>");
    }
    static bool showsImage(engine::Node* node, const std::string& image) {
        auto* sprite = dynamic_cast<engine::Sprite*>(node);
        return sprite && sprite->getTexture() &&
               sprite->getTexture() == engine::Director::getInstance()->getTextureCache()->addImage(image);
    }
    static engine::Node* inGroup(TbMiniGameMenu* menu, const char* group, const char* name) {
        engine::Node* g = nodeOf(menu, group);
        return g ? QfNodeKit::getChildByName(g, name, true) : nullptr;
    }
    static engine::Vec2 worldOf(engine::Node* node) {
        return node->getParent()->convertToWorldSpace(node->getPosition());
    }
    // Drags the piece (from its middle, in short steps) so that its point lands on the target's point of
    // the same name, or by `miss` beside it.
    void dropOn(TbMiniGameMenu* menu, const std::string& piece, const std::string& target,
                const std::string& point, const engine::Vec2& miss = engine::Vec2()) {
        auto* mover = dynamic_cast<TbSnapObject*>(nodeOf(menu, piece));
        auto* onto = dynamic_cast<TbSnapObject*>(nodeOf(menu, target));
        ASSERT_TRUE(mover && onto) << piece << " " << target;
        engine::Node* from = mover->getSnapPointNode()->getChildByName(point);
        engine::Node* to = onto->getSnapPointNode()->getChildByName(point);
        ASSERT_TRUE(from && to) << point;
        const engine::Vec2 by = worldOf(to) - worldOf(from) + miss;
        const engine::Size size = mover->getContentSize();
        const engine::Vec2 start = mover->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
        const int steps = std::max(1, static_cast<int>(std::ceil(by.length() / 20.0f)));
        down(start);
        frames(1);
        for (int i = 1; i <= steps; ++i) {
            move(start + by * (static_cast<float>(i) / steps));
            frames(1);
        }
        up(start + by);
        frames(1);
    }
    // The seconds in whole frames.
    void wait(float seconds) { MiniGameTest::play(seconds); }
    bool tapScene(TbMiniGameMenu* menu, const std::string& name) {
        frames(1);
        engine::Node* shown = nodeOf(menu, name);
        engine::Node* button = shown ? QfNodeKit::getChildByName(shown, "button", true) : nullptr;
        if (!button) return false;
        tap(button);
        frames(1);
        return true;
    }
    int gameIndexOf(const std::string& taskID) {
        return tasks()->getTaskObject(taskID)->getCurrentGameIndex();
    }
};

// The perfect play of a chapter task: mask 3 dropped on the face is stored, the game ends a second later
// (reported to the task manager); the sarcophagus of the same task shows mask 3 on the body and keeps the
// scene's own linen, and outside the mode it ends as the lid closes, without the task's end actions.
TEST_F(MaskTest, TheChosenMaskDressesTheBodyInTheSarcophagus) {
    startSample();
    // An end action the task configures for the sarcophagus, which drops it.
    QfMap* end = QfMap::create();
    end->insert("action", QfValue::create(std::string("ShowCCBWithBtn")));
    end->insert(TbMiniGameObject::kCCBNameKey,
                QfValue::create(std::string("ani_mummification_ending_good.ccb")));
    tasks()
        ->getTaskObject(kChapterTask)
        ->getGameObject(indexOf(kChapterTask, kMiniGameTypeSarcophagus))
        ->getEndActions()
        ->pushBack(TbMiniGameAction::miniGameActionWithDict(end));
    const engine::RefPtr<TbPlaceMaskMenu> mask(maskGame());
    ASSERT_NE(mask, nullptr);
    const int index = gameIndexOf(kChapterTask);
    EXPECT_EQ(chosen(), "<none>");
    EXPECT_TRUE(showsImage(nodeOf(mask.get(), "linen"), "mummification_linen_plain.png")) << "none stored";

    dropOn(mask.get(), "mask_c", "face", "point_c");
    EXPECT_EQ(chosen(), kMask3);
    EXPECT_TRUE(dynamic_cast<TbSnapObject*>(nodeOf(mask.get(), "mask_c"))->getIsStatic());
    wait(0.9f);
    EXPECT_EQ(gameIndexOf(kChapterTask), index) << "the mask is seen a second first";
    wait(0.2f);
    EXPECT_EQ(gameIndexOf(kChapterTask), index + 1) << "reported";
    frames(20);

    // The task's next game.
    const engine::RefPtr<TbSarcophagusMenu> coffin(
        dynamic_cast<TbSarcophagusMenu*>(tasks()->getCurrentGameMenu()));
    ASSERT_NE(coffin, nullptr);
    ASSERT_EQ(coffin->getEndActions()->size(), 1u);
    EXPECT_TRUE(showsImage(inGroup(coffin.get(), "coffin", "mask"), kMask3));
    EXPECT_TRUE(showsImage(inGroup(coffin.get(), "coffin", "linen"), "mummification_linen_plain.png"));
    dropOn(coffin.get(), "lid", "coffinLid", "point_lid");
    frames(2);
    EXPECT_EQ(nodeOf(coffin.get(), "ani_mummification_ending_good"), nullptr) << "no end actions outside";
    EXPECT_EQ(save()->getTaskState(kChapterTask), 2) << "the last game: the task is completed";
    EXPECT_TRUE(reports().empty());
}

// Without a choice the sarcophagus keeps the scene file's mask; a linen an earlier wrapping stored dresses
// the body in both games.
TEST_F(MaskTest, WithoutAChoiceTheSceneMaskStaysAndTheStoredLinenDresses) {
    startSample();
    shared(kChapterTask)->insert(TbTaskObject::kFinalLinenImageKey, QfValue::create(std::string(kLinen5)));
    {
        const engine::RefPtr<TbSarcophagusMenu> coffin(coffinGame());
        ASSERT_NE(coffin, nullptr);
        EXPECT_TRUE(showsImage(inGroup(coffin.get(), "coffin", "mask"), "mummification_mask_plain.png"));
        EXPECT_TRUE(showsImage(inGroup(coffin.get(), "coffin", "linen"), kLinen5));
        dropOn(coffin.get(), "lid", "coffinLid", "point_lid");
        frames(20);
        ASSERT_EQ(tasks()->getCurrentTaskID(), "");
    }
    const engine::RefPtr<TbPlaceMaskMenu> mask(maskGame());
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(showsImage(nodeOf(mask.get(), "linen"), kLinen5));
}

// A poor play: a mask dropped beside the face glides back and chooses nothing. With two drops needed a
// second mask on another point replaces the choice and completes the object; a third drop, during the
// second before the end, changes nothing.
TEST_F(MaskTest, AMissChoosesNothingAndALaterMaskReplacesTheChoice) {
    startSample();
    setInt(objectEntry(kChapterTask, indexOf(kChapterTask, kMiniGameTypePlaceMask)),
           TbDragToTargetMenu::kSnapCountNeedKey, 2);
    const engine::RefPtr<TbPlaceMaskMenu> mask(maskGame());
    ASSERT_NE(mask, nullptr);
    const int index = gameIndexOf(kChapterTask);
    dropOn(mask.get(), "mask_b", "face", "point_b", engine::Vec2(0, -200));
    wait(0.5f);
    EXPECT_EQ(chosen(), "<none>");
    EXPECT_TRUE(mask->getFilledSnapPoints().empty());
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);

    dropOn(mask.get(), "mask_a", "face", "point_a");
    EXPECT_EQ(chosen(), "mummification_mask01_dragable.png");
    EXPECT_FALSE(mask->getIsCompletePending());
    dropOn(mask.get(), "mask_b", "face", "point_b");
    EXPECT_EQ(chosen(), "mummification_mask02_dragable.png");
    EXPECT_TRUE(mask->getIsCompletePending());
    dropOn(mask.get(), "mask_d", "face", "point_d");
    EXPECT_EQ(chosen(), "mummification_mask02_dragable.png") << "the object is done";
    wait(1.0f);
    EXPECT_EQ(gameIndexOf(kChapterTask), index + 1);
}

// A whole run in the mode ending with the mask and the sarcophagus: after the mask's good result, the
// sarcophagus shows the run's ending (from its score and faults), then the thanks, each until tapped;
// then the mode is over. The task's sums count both games' maximum.
TEST_F(MaskTest, AFullRunEndsWithItsEndingAndTheThanks) {
    struct Case {
        const char* ending;
        int extraMax;
        bool overWrapped;
    } cases[] = {{"ani_mummification_ending_good", 0, false},
                 {"ani_mummification_ending_bad", 1000, false},
                 {"ani_mummification_ending_fat", 0, true}};
    startSample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        const engine::RefPtr<TbPlaceMaskMenu> mask(maskGame(kFullRun, true));
        ASSERT_NE(mask, nullptr);
        mode()->addMummificationMaxScore(c.extraMax);
        mode()->setMummificationOverWrapped(c.overWrapped);
        dropOn(mask.get(), "mask_c", "face", "point_c");
        wait(1.0f);
        ASSERT_TRUE(tapScene(mask.get(), "ani_mummification_result_good"));
        frames(20);
        auto* coffin = dynamic_cast<TbSarcophagusMenu*>(mode()->getCurrentGameMenu());
        ASSERT_NE(coffin, nullptr) << "the next game of the run";
        const engine::RefPtr<TbSarcophagusMenu> held(coffin);
        EXPECT_TRUE(showsImage(inGroup(coffin, "coffin", "mask"), kMask3));
        dropOn(coffin, "lid", "coffinLid", "point_lid");
        EXPECT_EQ(nodeOf(coffin, "ani_mummification_result_good"), nullptr);
        ASSERT_TRUE(tapScene(coffin, c.ending));
        EXPECT_TRUE(mode()->getIsMummificationMode()) << "the thanks is still to come";
        ASSERT_TRUE(tapScene(coffin, "Mummification_ThanksForPlay"));
        frames(2);
        EXPECT_FALSE(mode()->getIsMummificationMode());
        EXPECT_EQ(mode()->getMummificationScore(), 200);
        EXPECT_EQ(mode()->getMummificationMaxScore(), 200 + c.extraMax);
        frames(20);
    }
}

// Broken data: a stored mask that is no text, and a coffin group the scene lacks, are logged or read as
// nothing; the game plays on without a crash and can be left by its pause menu.
TEST_F(MaskTest, BrokenDataIsReadAsNothing) {
    startSample();
    shared(kChapterTask)->insert(TbTaskObject::kSelectedMaskImageKey, QfValue::create(12));
    objectEntry(kChapterTask, indexOf(kChapterTask, kMiniGameTypeSarcophagus))
        ->insert(TbDragToTargetMenu::kObjectNameKey, QfValue::create(std::string("nowhere")));
    const engine::RefPtr<TbSarcophagusMenu> coffin(coffinGame());
    ASSERT_NE(coffin, nullptr);
    EXPECT_TRUE(showsImage(inGroup(coffin.get(), "coffin", "mask"), "mummification_mask_plain.png"));
    bool logged = false;
    for (const std::string& line : reports()) logged |= line.find("\"nowhere\"") != std::string::npos;
    EXPECT_TRUE(logged);
    dropOn(coffin.get(), "lid", "coffinLid", "point_lid");
    EXPECT_EQ(tasks()->getCurrentGameMenu(), coffin.get()) << "no object: nothing completes";
}

}  // namespace
