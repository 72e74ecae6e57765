// The level-up popup on the sample game's scene file and levels: where it goes, the level it shows (the
// player's at the moment of showing, from the real save), its reuse, and its close by button and back key.
#include <string>

#include "engine/label.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbCommon.h"
#include "game/core/TbLevelUpMenu.h"
#include "popups_fixture.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using popupstest::Log;

class LevelUpPopupTest : public popupstest::PopupsTest {
  protected:
    static TbLevelUpMenu* popup() { return TbLevelUpMenu::sharedManager(); }
    static std::string shownLevel() {
        engine::Label* label = popup()->getLevelLabel();
        return label ? label->getString() : "<no label>";
    }
};

}  // namespace

// The level is read when the popup shows, not when the level-up happened: a player who has levelled
// again in between sees the newer level. The popup goes on the root scene 9 above its top child, and a
// later show (after more experience) reuses it where it is, with the new level.
TEST_F(LevelUpPopupTest, ShowsThePlayersLevelAtTheMomentOfShowing) {
    save()->addPlayerExp(100);  // the sample's level 2
    ASSERT_EQ(save()->getPlayerLevel(), 2);
    save()->addPlayerExp(200);  // level 3 before the result screen gets to show the popup
    const int top = QfNodeKit::getMaxZOrderOfChild(root);
    popup()->showMenu(true);
    engine::Node* menu = popup()->getMenuNode();
    EXPECT_EQ(menu->getParent(), root);
    EXPECT_EQ(menu->getLocalZOrder(), top + 9);
    EXPECT_EQ(shownLevel(), "3");
    frames(8);
    EXPECT_EQ(take(), (Log{"willShow", "didShow"}));
    EXPECT_EQ(root->getPopupStack(), std::vector<natru::Popup*>{popup()});

    popup()->hideMenu(false);
    frames(1);
    take();
    // Something new above it meanwhile: the popup stays where it was put.
    root->addChild(engine::Node::create(), top + 20);
    save()->addPlayerExp(300);  // level 4
    popup()->showMenu(false);
    EXPECT_EQ(menu->getParent(), root);
    EXPECT_EQ(menu->getLocalZOrder(), top + 9);
    EXPECT_EQ(shownLevel(), "4");
    frames(1);
    EXPECT_EQ(take(), (Log{"willShow", "didShow"}));
}

// Its button closes it with "btn_back"; the back key's helper closes it silently and uses the key up;
// once it is hidden the key goes to the screen again.
TEST_F(LevelUpPopupTest, ClosesByItsButtonWithTheBackSoundOrSilentlyByTheBackKey) {
    popup()->showMenu(true);
    frames(8);
    take();
    played();
    tap(popup()->getCloseButton());
    EXPECT_EQ(played(), Log{"btn_back"});
    frames(8);
    EXPECT_EQ(take(), (Log{"willHide", "didHide"}));
    EXPECT_FALSE(popup()->getIsShowingMenu());
    EXPECT_TRUE(root->getPopupStack().empty());

    popup()->showMenu(true);
    frames(8);
    take();
    EXPECT_TRUE(TbCommon::hideCommonPopup());
    EXPECT_FALSE(popup()->getIsShowingMenu());
    frames(8);
    EXPECT_EQ(take(), (Log{"willHide", "didHide"}));
    EXPECT_TRUE(played().empty());
    EXPECT_FALSE(TbCommon::hideCommonPopup());
    EXPECT_EQ(touchBlocks(), 0);
}
