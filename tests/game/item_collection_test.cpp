// The scene item collection on the sample scene files and a chapter of the test's own: the fit of a
// picture into 130 x 130, the order of key and ordinary objects by numeric ID, collected objects with
// their picture or animation and name against uncollected ones, the list rebuilt on each showing, and
// the way back to the scene's detail.

#include <string>
#include <vector>

#include "engine/label.h"
#include "game/hiddenobject/TbSceneItemCollectionMenu.h"
#include "home_menus_fixture.h"
#include "toolkit/actions/QfAnimate.h"
#include "toolkit/ui/QfUICollectionNodeCell.h"

namespace {

using gametest::Log;
using homemenustest::HomeMenusTest;

class ItemCollectionTest : public HomeMenusTest {
  protected:
    void SetUp() override {
        HomeMenusTest::SetUp();
        home.scene = "s_one";
    }
    void TearDown() override {
        menu = nullptr;
        HomeMenusTest::TearDown();
    }
    engine::Node* cell(int index, const char* name) {
        QfUICollectionNodeCell* found =
            menu->getCollectionNode() ? menu->getCollectionNode()->cellAtIndex(index) : nullptr;
        return below(found, name);
    }
    QfSprite* icon(int index) { return dynamic_cast<QfSprite*>(cell(index, "objIcon")); }
    std::string name(int index) { return textOf(cell(index, "nameLabel")); }
    std::vector<int> ids() {
        std::vector<int> out;
        for (engine::Ref* item : *menu->getItemList()) out.push_back(QfMapKit::getInt(item, "ID", -1));
        return out;
    }

    engine::RefPtr<TbSceneItemCollectionMenu> menu;
};

}  // namespace

// Bigger pictures shrink to the fit by their larger side's ratio; smaller ones and a missing size keep 1.
TEST(ItemCollectionRules, APictureFitsIn130) {
    struct Case {
        float width, height, scale;
    };
    const Case cases[] = {{260, 100, 0.5f},     {120, 130, 1},           {130, 130, 1}, {100, 260, 0.5f},
                          {390, 195, 1.0f / 3}, {131, 10, 130.0f / 131}, {0, 0, 1},     {0, 260, 0.5f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(TbSceneItemCollectionMenu::iconScale(engine::Size(c.width, c.height)), c.scale)
            << c.width << " x " << c.height;
}

// Key objects 3, 10 and 11 with ordinary objects 1, 2 and 12 and one without an ID list by number, not
// by text or list; a missing scene gives an empty list.
TEST_F(ItemCollectionTest, ObjectsInTheOrderOfTheirIDs) {
    startOn("mainCH2");
    engine::RefPtr<QfVector> items(QfVector::create());
    TbSceneItemCollectionMenu::collectItems(data()->getSceneData("s_one"), items.get());
    std::vector<int> order;
    for (engine::Ref* item : *items) order.push_back(QfMapKit::getInt(item, "ID", -1));
    EXPECT_EQ(order, (std::vector<int>{-1, 1, 2, 3, 10, 11, 12}));
    EXPECT_EQ(QfMapKit::getString(items->at(0), "objectName"), "OBJ_AMULET") << "no ID counts as 0";
    TbSceneItemCollectionMenu::collectItems(data()->getSceneData("no_such_scene"), items.get());
    EXPECT_TRUE(items->empty());
}

// Collected objects show their picture fitted (260 x 100 at 0.5, 120 x 130 at 1) or their animation, and
// their name; the others the question mark at 1 and "???", without their animation. Found since the last
// showing, an object shows collected at the next.
TEST_F(ItemCollectionTest, CollectedObjectsShowThemselves) {
    startOn("mainCH2");
    save()->setIsSceneCollectionItemUnlocked("s_one", "10", true);
    save()->setIsSceneCollectionItemUnlocked("s_one", "1", true);
    ASSERT_NE(open(menu), nullptr);
    EXPECT_EQ(ids(), (std::vector<int>{-1, 1, 2, 3, 10, 11, 12}));
    ASSERT_EQ(menu->numberOfCellsInCollection(menu->getCollectionNode()), 7);

    ASSERT_NE(icon(4), nullptr);
    EXPECT_FLOAT_EQ(icon(4)->getScale(), 0.5f);
    EXPECT_EQ(name(4), "Obsidian knife");
    ASSERT_NE(icon(1), nullptr);
    EXPECT_FLOAT_EQ(icon(1)->getScale(), 1.0f);
    EXPECT_EQ(name(1), "Clay bowl");

    ASSERT_NE(icon(6), nullptr);
    EXPECT_EQ(name(6), "???");
    EXPECT_FLOAT_EQ(icon(6)->getScale(), 1.0f);
    EXPECT_EQ(icon(6)->getActionByTag(QfAnimate::kTag), nullptr) << "no animation before it is found";
    EXPECT_EQ(name(0), "???");

    save()->setIsSceneCollectionItemUnlocked("s_one", "12", true);
    menu->hideMenu(false);
    frames(2);
    open(menu);
    EXPECT_EQ(name(6), "Cat statue");
    ASSERT_NE(icon(6), nullptr);
    EXPECT_EQ(icon(6)->getPlayingAnim(), "Play");
    EXPECT_NE(icon(6)->getActionByTag(QfAnimate::kTag), nullptr);
    EXPECT_EQ(name(4), "Obsidian knife");
}

// Back returns to the scene's detail; a scene without a record leaves the grid empty.
TEST_F(ItemCollectionTest, BackToTheSceneDetail) {
    startOn("mainCH2");
    ASSERT_NE(open(menu), nullptr);
    take();
    played();
    tap(below(menu->getMenuNode(), "backButton"));
    EXPECT_EQ(take(), Log{"menu state 5 s_one"});
    EXPECT_EQ(played(), Log{"btn_back"});

    home.scene = "no_such_scene";
    menu->updateCollectionContent();
    EXPECT_EQ(menu->numberOfCellsInCollection(menu->getCollectionNode()), 0);
}
