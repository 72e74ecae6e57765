#pragma once

#include <string>

#include "engine/ref_ptr.h"
#include "game/core/natru/Popup.h"

class QfUIButton;
class TbLanguageMenu;
namespace engine {
class Label;
}

// The settings popup: the music, sound-effect and local-notification switches (each with its icon), the
// language menu, the customer-support page, and the install identifier and application version.
//
// Scene file "TbSettingMenu.ccb": below "menuNode" the buttons "langButton", "sfxButton", "bgmButton",
// "notificationButton", "csButton"; "contentNode" holding the icons "bgmIcon", "sfxIcon",
// "notificationIcon"; "popupContainer" (where the language menu goes); labels "vantorIDLabel",
// "versionLabel". Missing nodes are logged and skipped. Rendering thread only.
class TbSettingMenu : public natru::Popup {
  public:
    static const char* const kCCBFile;               // "TbSettingMenu.ccb"
    static const char* const kSwitchOnImage;         // "common_trigger_on.webp"
    static const char* const kSwitchOffImage;        // "common_trigger_off.webp"
    static const char* const kCustomerSupportEvent;  // "customersupport"

    static const char* switchImage(bool on) { return on ? kSwitchOnImage : kSwitchOffImage; }
    // "v<name>(<code>)".
    static std::string versionText(const std::string& name, int code);

    static TbSettingMenu* create();

    ~TbSettingMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    virtual void languageButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void sfxButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void bgmButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void notificationButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                           QfUIControlEvents event);
    virtual void csButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    // Null until the language button has been pressed.
    TbLanguageMenu* getLanguageMenu() const { return _languageMenu.get(); }
    engine::Node* getButton(const std::string& name) const;
    engine::Node* getContentNode() const { return _contentNode; }

  private:
    void forgetInterface();
    void showSwitch(const char* icon, bool on);

    // Below the menu node, which keeps them.
    engine::Node* _languageButton = nullptr;
    engine::Node* _sfxButton = nullptr;
    engine::Node* _bgmButton = nullptr;
    engine::Node* _notificationButton = nullptr;
    engine::Node* _csButton = nullptr;
    engine::Node* _contentNode = nullptr;
    engine::RefPtr<TbLanguageMenu> _languageMenu;
    engine::Node* _popupContainer = nullptr;
    engine::Label* _vantorIDLabel = nullptr;
    engine::Label* _versionLabel = nullptr;
};
