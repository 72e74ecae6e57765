// The settings popup and the language menu on the sample scene files and texts, with the real save and
// device switches: each switch reaching the audio engine, its icon and the saved switch (kept across a
// restart), the language menu opening in its container, its grid of languages with their icons, the
// confirmation, and a confirmed change reloading the texts, saving the choice and restarting at the title.

#include <algorithm>
#include <string>

#include "QfAudioEngine/QfAudioEngine.h"
#include "engine/jni_helper.h"
#include "engine/texture_cache.h"
#include "foundation/Localization.h"
#include "game/core/TbLanguageMenu.h"
#include "game/core/TbSettingMenu.h"
#include "game_screen_fixture.h"
#include "platform/VantorWrapper.h"
#include "support/jvm.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/ui/QfUICollectionNodeCell.h"

namespace {

using Log = gametest::Log;
const char* const kJava = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";

class SettingsTest : public gametest::GameScreenTest {
  protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"TbSettingMenu", "TbLanguageMenu"});
    }
    void TearDown() override {
        if (settings && settings->getParent()) settings->removeFromParent();
        settings = nullptr;
        GameScreenTest::TearDown();
    }

    // Opened as the home screen opens it, and shown to the end.
    TbSettingMenu* open() {
        settings = engine::RefPtr<TbSettingMenu>(TbSettingMenu::create());
        if (!settings) return nullptr;
        if (engine::Node* menu = settings->getMenuNode()) QfNodeKit::changeParent(menu, settings.get(), 0);
        root->addChild(settings.get(), 10);
        settings->showMenu(false);
        frames(2);
        played();
        return settings.get();
    }
    TbLanguageMenu* openLanguages() {
        tap(settings->getButton("langButton"));
        frames(12);
        played();
        return settings->getLanguageMenu();
    }
    static bool iconShows(engine::Node* parent, const char* name, const std::string& image) {
        auto* sprite = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(parent, name, true));
        return sprite && sprite->getTexture() &&
               sprite->getTexture() == engine::Director::getInstance()->getTextureCache()->addImage(image);
    }
    static engine::Node* cellPart(TbLanguageMenu* menu, int index, const char* name) {
        QfUICollectionNodeCell* cell = menu->getGrid() ? menu->getGrid()->cellAtIndex(index) : nullptr;
        return cell ? QfNodeKit::getChildByName(cell, name, true) : nullptr;
    }

    engine::RefPtr<TbSettingMenu> settings;
};

TEST(SettingRules, TextsOfTheMenus) {
    EXPECT_STREQ(TbSettingMenu::switchImage(true), "common_trigger_on.webp");
    EXPECT_STREQ(TbSettingMenu::switchImage(false), "common_trigger_off.webp");
    EXPECT_EQ(TbSettingMenu::versionText("1.4.2", 57), "v1.4.2(57)");
    // A version name is text, never a format of its own.
    EXPECT_EQ(TbSettingMenu::versionText("%s%d", 3), "v%s%d(3)");
}

// Each switch button flips its switch, the audio engine's matching switch and its icon; the switches are
// the device's saved ones, kept across a restart; two presses give everything back.
TEST_F(SettingsTest, SwitchesReachTheSoundApiAndTheSave) {
    start();
    TbSettingMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    GameStateManager* switches = GameStateManager::sharedManager();
    QfAudioEngine* audio = QfAudioEngine::getInstance();
    ASSERT_TRUE(switches->getBgmEnable() && switches->getSfxEnable() &&
                switches->getLocalNotificationEnable());
    engine::Node* content = menu->getContentNode();
    for (const char* icon : {"bgmIcon", "sfxIcon", "notificationIcon"})
        EXPECT_TRUE(iconShows(content, icon, "common_trigger_on.webp")) << icon;

    tap(menu->getButton("bgmButton"));
    tap(menu->getButton("sfxButton"));
    tap(menu->getButton("notificationButton"));
    frames(1);
    EXPECT_EQ(played(), (Log{"btn_click", "btn_click", "btn_click"}));
    EXPECT_FALSE(switches->getBgmEnable());
    EXPECT_FALSE(switches->getSfxEnable());
    EXPECT_FALSE(switches->getLocalNotificationEnable());
    EXPECT_FALSE(audio->isBackGroundMusicEnable());
    EXPECT_FALSE(audio->isSoundEffectEnable());
    for (const char* icon : {"bgmIcon", "sfxIcon", "notificationIcon"})
        EXPECT_TRUE(iconShows(content, icon, "common_trigger_off.webp")) << icon;

    settings->removeFromParent();
    settings = nullptr;
    restart();
    switches = GameStateManager::sharedManager();
    EXPECT_FALSE(switches->getBgmEnable());
    EXPECT_FALSE(switches->getSfxEnable());
    EXPECT_FALSE(switches->getLocalNotificationEnable());
    menu = open();
    ASSERT_NE(menu, nullptr);
    for (const char* icon : {"bgmIcon", "sfxIcon", "notificationIcon"})
        EXPECT_TRUE(iconShows(menu->getContentNode(), icon, "common_trigger_off.webp")) << icon;

    // Pressed from code, without a touch: the same switch, no sound.
    menu->bgmButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    menu->sfxButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    menu->notificationButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_EQ(played(), Log{});
    EXPECT_TRUE(switches->getBgmEnable() && switches->getSfxEnable() &&
                switches->getLocalNotificationEnable());
    EXPECT_TRUE(QfAudioEngine::getInstance()->isBackGroundMusicEnable());
    EXPECT_TRUE(QfAudioEngine::getInstance()->isSoundEffectEnable());
    for (const char* icon : {"bgmIcon", "sfxIcon", "notificationIcon"})
        EXPECT_TRUE(iconShows(menu->getContentNode(), icon, "common_trigger_on.webp")) << icon;
}

// The language button opens the language menu in the popup container, made once; the grid lists the
// languages in the table's order with their names, the current one's icon marked.
TEST_F(SettingsTest, TheLanguageMenuListsTheLanguages) {
    start();
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(textOf(settings->getMenuNode(), "versionLabel").rfind("v", 0), 0u);
    EXPECT_EQ(textOf(settings->getMenuNode(), "vantorIDLabel").rfind("Device: ", 0), 0u);
    TbLanguageMenu* languages = openLanguages();
    ASSERT_NE(languages, nullptr);
    EXPECT_TRUE(languages->getIsShowingMenu());
    EXPECT_EQ(languages->getMenuNode()->getParent(),
              QfNodeKit::getChildByName(settings->getMenuNode(), "popupContainer", true));
    EXPECT_FALSE(languages->getConfirmPopup()->isVisible());
    ASSERT_NE(languages->getGrid(), nullptr);
    EXPECT_EQ(languages->numberOfCellsInCollection(languages->getGrid()), 3);
    const char* names[] = {"English", "繁體中文", "简体中文"};
    const char* icons[] = {"setting_language_en_selected.webp", "setting_language_zh_hant.webp",
                           "setting_language_zh_hans.webp"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(textOf(cellPart(languages, i, "fontName")), names[i]) << i;
        EXPECT_TRUE(iconShows(cellPart(languages, i, "langIcon")->getParent(), "langIcon", icons[i])) << i;
        EXPECT_EQ(cellPart(languages, i, "langButton")->getTag(), i);
    }
    languages->hideMenu(false);
    frames(2);
    EXPECT_EQ(openLanguages(), languages);
    EXPECT_TRUE(languages->getIsShowingMenu());
}

// Choosing the current language asks nothing; another one asks first, and cancel keeps everything. The
// confirmation switches the language (the texts are reloaded), saves it at once and restarts at the
// title; a restart of the game finds it.
TEST_F(SettingsTest, ALanguageChangeReloadsTextsAndRestartsAtTheTitle) {
    start();
    ASSERT_NE(open(), nullptr);
    TbLanguageMenu* languages = openLanguages();
    ASSERT_NE(languages, nullptr);
    Localization* localization = Localization::sharedManager();
    ASSERT_EQ(localization->getCurrentLanguage(), "en");
    ASSERT_EQ(localization->localizedString("SETTING_TITLE"), "Settings");

    tap(cellPart(languages, 0, "langButton"));
    frames(1);
    EXPECT_EQ(played(), Log{"btn_click"});
    EXPECT_FALSE(languages->getConfirmPopup()->isVisible());

    tap(cellPart(languages, 1, "langButton"));
    frames(1);
    EXPECT_TRUE(languages->getConfirmPopup()->isVisible());
    EXPECT_EQ(languages->getSelectedLanguage(), "zh-Hant");
    played();
    tap(languages->getConfirmCancelButton());
    frames(1);
    EXPECT_EQ(played(), Log{"btn_back"});
    EXPECT_FALSE(languages->getConfirmPopup()->isVisible());
    EXPECT_EQ(localization->getCurrentLanguage(), "en");

    tap(cellPart(languages, 2, "langButton"));
    frames(1);
    tap(languages->getConfirmOKButton());
    EXPECT_EQ(localization->getCurrentLanguage(), "zh-Hans");
    EXPECT_EQ(localization->localizedString("SETTING_TITLE"), "设置");
    EXPECT_EQ(save()->getMainGameLanguage(), "zh-Hans");
    EXPECT_EQ(root->getNextProgramState(), TbLanguageMenu::kTitleProgramState);

    settings->removeFromParent();
    settings = nullptr;
    restart();
    EXPECT_EQ(Localization::sharedManager()->getCurrentLanguage(), "zh-Hans");
    EXPECT_EQ(save()->getMainGameLanguage(), "zh-Hans");
}

// The analytics event of a change carries both codes; the support button allows the bridge's page and
// reports its event without a sound; the install identifier comes from the bridge.
TEST_F(SettingsTest, AnalyticsOfTheMenus) {
    QFTEST_REQUIRE_JVM();
    qftest::JavaProperty installId("qf.vantor.installId", "dev-42");
    start();
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(textOf(settings->getMenuNode(), "vantorIDLabel"), "Device: dev-42");
    const auto calls = [] {
        return engine::JniHelper::callStaticStringMethod(kJava, "takeRecordedCalls", "()Ljava/lang/String;")
            .value_or("<no Java>");
    };
    calls();
    tap(settings->getButton("csButton"));
    frames(1);
    EXPECT_EQ(played(), Log{});
    EXPECT_NE(calls().find("reportAppEvent(\"customersupport\", \"\")"), std::string::npos);
    EXPECT_TRUE(VantorWrapper::getInstance()->getShouldShowTakeover());

    TbLanguageMenu* languages = openLanguages();
    ASSERT_NE(languages, nullptr);
    tap(cellPart(languages, 1, "langButton"));
    frames(1);
    tap(languages->getConfirmOKButton());
    const std::string recorded = calls();
    EXPECT_NE(recorded.find("Language: Changed via Language Menu"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("\"old language\":\"en\""), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("\"new language\":\"zh-Hant\""), std::string::npos) << recorded;
}

// Outside data: a language without "fileCode" shows the icons of "en"; a settings file without the popup
// container says so and opens no language menu.
TEST_F(SettingsTest, MissingFileCodeAndMissingContainer) {
    write("Languages.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>version</key><integer>2</integer><key>default</key><string>en</string>
<key>languages</key><dict>
  <key>en</key><dict><key>resource</key><string>strings_en.plist</string><key>name</key><string>English</string>
    <key>order</key><integer>0</integer><key>fileCode</key><string>en</string></dict>
  <key>xx</key><dict><key>resource</key><string>strings_en.plist</string><key>name</key><string>X</string>
    <key>order</key><integer>1</integer></dict>
  <key>yy</key><dict><key>resource</key><string>strings_en.plist</string><key>name</key><string>Y</string>
    <key>order</key><integer>2</integer><key>fileCode</key><integer>7</integer></dict>
</dict></dict></plist>)");
    scene("TbSettingMenu.ccb", R"({ node: { type: "CCNode", props: { name: "root" }, children: [
      { type: "CCNode", props: { name: "menuNode" }, children: [
        { type: "CCButton", props: { name: "langButton", preferredSize: [100, 40, 0, 0] } } ] } ] } })");
    start();
    EXPECT_EQ(TbLanguageMenu::iconFor("xx", false), "setting_language_en.webp");
    EXPECT_EQ(TbLanguageMenu::iconFor("xx", true), "setting_language_en_selected.webp");
    EXPECT_EQ(TbLanguageMenu::iconFor("unknown", false), "setting_language_en.webp");
    EXPECT_EQ(TbLanguageMenu::iconFor("en", true), "setting_language_en_selected.webp");
    reports();

    TbSettingMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    menu->languageButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_EQ(menu->getLanguageMenu(), nullptr);
    const Log logged = reports();
    EXPECT_NE(std::find(logged.begin(), logged.end(), "[TbSettingMenu] popupContainer is nullptr"),
              logged.end());
    // The missing switches and labels are skipped: pressing them from code still switches.
    menu->sfxButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_FALSE(GameStateManager::sharedManager()->getSfxEnable());
}

}  // namespace
