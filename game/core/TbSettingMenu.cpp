/*
 * Shows the stored sound, music and notification switches and changes them when their buttons are
 * pressed. updateInterface finds the nodes, connects five buttons to their handlers and draws the
 * switches from GameStateManager, which holds the real values; the icons only mirror them. Each
 * switch handler inverts the stored value, writes it back and redraws its icon. forgetInterface
 * removes the observers and clears the pointers, and runs before each new lookup, before the menu
 * node is removed and on destruction.
 */
#include "game/core/TbSettingMenu.h"

#include "QfAudioEngine/QfAudioEngine.h"
#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/label.h"
#include "foundation/AutoClassManager.h"
#include "foundation/Localization.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfTextFormat.h"
#include "framework/GameStateManager.h"
#include "game/core/TbCommon.h"
#include "game/core/TbLanguageMenu.h"
#include "game/core/TbMenuKit.h"
#include "ndk/android_log.h"
#include "platform/VantorWrapper.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbSettingMenu::kCCBFile = "TbSettingMenu.ccb";
const char* const TbSettingMenu::kSwitchOnImage = "common_trigger_on.webp";
const char* const TbSettingMenu::kSwitchOffImage = "common_trigger_off.webp";
const char* const TbSettingMenu::kCustomerSupportEvent = "customersupport";

namespace {
const char* const kTag = "TbSettingMenu";

using tbmenu::play;
using tbmenu::unobserve;

engine::Node* find(engine::Node* parent, const char* name) {
    return tbmenu::find(kTag, parent, name);
}

GameStateManager* switches() {
    return GameStateManager::sharedManager();
}
}  // namespace

// Joins the version name and code: "1.2" and 34 give "v1.2(34)".
std::string TbSettingMenu::versionText(const std::string& name, int code) {
    return QfTextFormat::format("v%s(%d)", {name, code});
}

TbSettingMenu* TbSettingMenu::create() {
    return qfCreateInstance<TbSettingMenu>();
}

TbSettingMenu::~TbSettingMenu() {
    // Needed here because a base destructor does not reach this class's removeMenuNode, and the
    // button callbacks hold a raw this.
    forgetInterface();
}

bool TbSettingMenu::init() {
    return engine::Node::init();
}

std::string TbSettingMenu::getCCBFile() {
    return kCCBFile;
}

void TbSettingMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    // Has to run before the lookups overwrite the pointers, as the old ones are needed to take the
    // old observers off. Without it, a second load could leave buttons observed twice.
    forgetInterface();
    engine::Node* menu = _menuNode.get();
    _languageButton = find(menu, "langButton");
    _sfxButton = find(menu, "sfxButton");
    _bgmButton = find(menu, "bgmButton");
    _notificationButton = find(menu, "notificationButton");
    _csButton = find(menu, "csButton");
    _contentNode = find(menu, "contentNode");
    _popupContainer = find(menu, "popupContainer");
    _vantorIDLabel = dynamic_cast<engine::Label*>(find(menu, "vantorIDLabel"));
    _versionLabel = dynamic_cast<engine::Label*>(find(menu, "versionLabel"));

    using Handler = void (TbSettingMenu::*)(engine::Ref*, engine::Touch*, QfUIControlEvents);
    // Pairs each button with its member function, so one loop connects them all. A further button
    // needs a lookup above, a row here and a place in both lists of forgetInterface.
    const std::pair<engine::Node*, Handler> buttons[] = {
        {_languageButton, &TbSettingMenu::languageButtonOnClick},
        {_sfxButton, &TbSettingMenu::sfxButtonOnClick},
        {_bgmButton, &TbSettingMenu::bgmButtonOnClick},
        {_notificationButton, &TbSettingMenu::notificationButtonOnClick},
        {_csButton, &TbSettingMenu::csButtonOnClick},
    };
    for (const auto& entry : buttons) {
        // Copied so that the callback keeps its own value; the table is gone once this method
        // returns.
        const Handler handler = entry.second;
        tbmenu::observe(entry.first,
                        [this, handler](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                            (this->*handler)(sender, touch, event);
                        });
    }
    // Must follow the lookup of "contentNode", below which showSwitch searches for the icons.
    showSwitch("bgmIcon", switches()->getBgmEnable());
    showSwitch("sfxIcon", switches()->getSfxEnable());
    showSwitch("notificationIcon", switches()->getLocalNotificationEnable());

    if (_vantorIDLabel) {
        VantorWrapper* bridge = VantorWrapper::getInstance();
        // Without a bridge the label still shows its caption, with nothing after the colon.
        _vantorIDLabel->setString(
            QfTextFormat::format("%s: %s", {Localization::sharedManager()->localizedString("DEVICE_ID_LABEL"),
                                            bridge ? bridge->getInstallId() : std::string()}));
    }
    if (_versionLabel)
        _versionLabel->setString(versionText(QfPlatformKit::getApplicationVersionString(),
                                             QfPlatformKit::getApplicationVersionCode()));
}

void TbSettingMenu::removeMenuNode() {
    // The observers are removed while the buttons still exist, so this comes before the base call.
    forgetInterface();
    natru::Popup::removeMenuNode();
}

void TbSettingMenu::forgetInterface() {
    for (engine::Node* button : {_languageButton, _sfxButton, _bgmButton, _notificationButton, _csButton})
        unobserve(button);
    _languageButton = _sfxButton = _bgmButton = _notificationButton = _csButton = nullptr;
    _contentNode = _popupContainer = nullptr;
    _vantorIDLabel = _versionLabel = nullptr;
}

// Looks the name up afresh below the menu node, so it also finds nodes that have no pointer of
// their own. Before the scene file is loaded it returns null.
engine::Node* TbSettingMenu::getButton(const std::string& name) const {
    return _menuNode ? QfNodeKit::getChildByName(_menuNode.get(), name, true) : nullptr;
}

// Swaps the sprite's image for the on or off one. A missing content node or sprite is only logged,
// so the setting itself still changes when its icon cannot be drawn.
void TbSettingMenu::showSwitch(const char* icon, bool on) {
    if (auto* sprite = dynamic_cast<QfSprite*>(
            _contentNode ? QfNodeKit::getChildByName(_contentNode, icon, true) : nullptr))
        sprite->setTextureWithFileOrFrame(switchImage(on));
    else
        __android_log_print(ANDROID_LOG_WARN, kTag, "no sprite \"%s\" below \"contentNode\"", icon);
}

void TbSettingMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
    // Keeps the menu alive until the base close returns, as the close may lead its holder to
    // release it.
    const engine::RefPtr<TbSettingMenu> keep(this);
    play(sender, touch, "btn_back");
    natru::Popup::closeOnClick(sender, touch, event);
}

void TbSettingMenu::languageButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    play(sender, touch, "btn_click");
    // The language menu is built at the first press and reused afterwards, so its move into the
    // container happens once.
    if (!_languageMenu) {
        // Tested before anything is created: without a container _languageMenu stays null, and the
        // next press tries again from the start.
        if (!_popupContainer) {
            TbCommon::showErrorAlertPopup("[TbSettingMenu] popupContainer is nullptr");
            return;
        }
        _languageMenu = engine::RefPtr<TbLanguageMenu>(TbLanguageMenu::create());
        if (!_languageMenu) return;
        // Moves the language menu's own node below this menu's container, so it is drawn as part
        // of the settings popup.
        if (engine::Node* menu = _languageMenu->getMenuNode())
            QfNodeKit::changeParent(menu, _popupContainer, 0);
    }
    _languageMenu->showMenu(true);
}

void TbSettingMenu::sfxButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // Played before the switch changes, so the press that turns effects off still asks for its
    // click while they are on.
    play(sender, touch, "btn_click");
    const bool on = !switches()->getSfxEnable();
    // The stored value is what the next load shows, and the audio engine call makes the change
    // heard at once. From enabled, on becomes false: false is stored, effects stop and the off
    // image appears.
    switches()->setSfxEnable(on);
    QfAudioEngine::getInstance()->enableSoundEffect(on);
    showSwitch("sfxIcon", on);
}

void TbSettingMenu::bgmButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    play(sender, touch, "btn_click");
    const bool on = !switches()->getBgmEnable();
    // Both calls are needed: the first keeps the choice, the second applies it to the music now.
    switches()->setBgmEnable(on);
    QfAudioEngine::getInstance()->enableBackGroundMusic(on);
    showSwitch("bgmIcon", on);
}

void TbSettingMenu::notificationButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    play(sender, touch, "btn_click");
    // Read when the game goes to the background, where the reminders are scheduled.
    const bool on = !switches()->getLocalNotificationEnable();
    // Storing the value is enough here; unlike the two sound switches, nothing has to be applied
    // at once.
    switches()->setLocalNotificationEnable(on);
    showSwitch("notificationIcon", on);
}

void TbSettingMenu::csButtonOnClick(engine::Ref*, engine::Touch*, QfUIControlEvents) {
    // The flag is set before the event is reported, so it is in place when the event goes out. The
    // event itself is static and is reported even without a bridge.
    if (VantorWrapper* bridge = VantorWrapper::getInstance()) bridge->setShouldShowTakeover(true);
    VantorWrapper::reportAppEvent(kCustomerSupportEvent, nullptr);
}
