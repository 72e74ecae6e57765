// The sample game's three popup files: each holds the nodes its popup looks up, and shows its texts in every
// language of the sample's language list.
#include <string>
#include <vector>

#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "foundation/Localization.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbLevelUpMenu.h"
#include "game/core/TbPauseMenu.h"
#include "game/core/TbUseCurrencyMenu.h"
#include "popups_fixture.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using SamplePopupsTest = popupstest::PopupsTest;

// The text a node shows: a label's string or a button's normal title.
std::string shown(engine::Node* menu, const char* name) {
    // The lookup goes by name, and the casts below decide how the text is read, so one table can
    // list titles and buttons alike.
    engine::Node* node = QfNodeKit::getChildByName(menu, name, true);
    if (auto* label = dynamic_cast<engine::Label*>(node)) return label->getString();
    if (auto* button = dynamic_cast<QfUIButton*>(node))
        return button->getTitleForState(QfUIButton::State::Normal);
    // A missing node, or one that is neither label nor button, gives a marker such as "<no node
    // title>", so the failed comparison names it instead of crashing.
    return std::string("<no node ") + name + ">";
}

}  // namespace

TEST_F(SamplePopupsTest, EachFileHasItsNodesAndItsTextsInEveryLanguage) {
    struct Text {
        const char* node;
        const char* key;
    };
    for (const char* language : {"en", "zh-Hant", "zh-Hans"}) {
        SCOPED_TRACE(language);
        Localization* localization = Localization::sharedManager();
        // The language is set before any popup is built. The assert matters because shown and
        // expected texts could still agree in a wrong language.
        localization->setCurrentLanguage(language);
        ASSERT_EQ(localization->getCurrentLanguage(), language);
        auto expectTexts = [&](engine::Node* menu, const std::vector<Text>& texts) {
            // A failed assert leaves only this lambda; the checks after the call still run.
            ASSERT_NE(menu, nullptr);
            for (const Text& t : texts) {
                const std::string translation = localization->localizedString(t.key, true);
                // Without this check an empty translation would match an empty label and pass.
                EXPECT_FALSE(translation.empty()) << t.key;
                EXPECT_EQ(shown(menu, t.node), translation) << t.node;
            }
        };

        TbLevelUpMenu* levelUp = TbLevelUpMenu::sharedManager();
        expectTexts(
            levelUp->getMenuNode(),
            {{"title", "LEVEL_UP_TITLE"}, {"content", "LEVEL_UP_CONTENT"}, {"closeButton", "BTN_OK"}});
        EXPECT_NE(levelUp->getLevelLabel(), nullptr);
        EXPECT_NE(levelUp->getCloseButton(), nullptr);
        // The level-up popup is a shared instance, so it is released here for the next language to
        // start with a new one; the other two are created on each pass.
        TbLevelUpMenu::releaseManager();

        engine::RefPtr<TbPauseMenu> pause(TbPauseMenu::create());
        expectTexts(pause->getMenuNode(),
                    {{"title", "PAUSE_TITLE"}, {"closeButton", "BTN_RESUME"}, {"quitButton", "BTN_QUIT"}});
        EXPECT_NE(pause->getQuitButton(), nullptr);
        EXPECT_NE(pause->getCloseButton(), nullptr);
        // setBlackBackground passes over a missing node without complaint, so the file's node is
        // checked here by name.
        EXPECT_NE(QfNodeKit::getChildByName(pause->getMenuNode(), "blackColorBg", true), nullptr);

        engine::RefPtr<TbUseCurrencyMenu> currency(TbUseCurrencyMenu::create());
        expectTexts(
            currency->getMenuNode(),
            {{"title", "USE_CURRENCY_TITLE"}, {"confirmButton", "CONFIRM"}, {"closeButton", "CANCEL"}});
        // These two labels are checked for presence only, with no text key to compare.
        EXPECT_NE(currency->getAmountLabel(), nullptr);
        EXPECT_NE(currency->getContentLabel(), nullptr);
        EXPECT_NE(currency->getConfirmButton(), nullptr);
        EXPECT_NE(currency->getCloseButton(), nullptr);
    }
}
