#pragma once

#include <string>

#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "game/core/natru/Popup.h"

class QfLabel;

// The one generic message popup: a title, a text and one or two buttons, each posting a caller-given
// notification (on the next frame, from the caller-given target) before the popup hides. There is no
// queue: a message asked for while one shows is dropped. Between two messages it keeps no names and no
// targets.
//
// Scene file "TbCommonPopupMenu.ccb": below "menuNode" the buttons "button1" and "button2", the
// placeholders "buttonPos" (one button), "buttonLeftPos" and "buttonRightPos" (two buttons), and the
// labels "title" and "content". Missing nodes are passed over.
//
// Rendering thread only.
class TbCommonPopupMenu : public natru::Popup, public QfSingleton<TbCommonPopupMenu> {
  public:
    static const char* const kCCBFile;  // "TbCommonPopupMenu.ccb"
    // Keys of show(map, ...).
    static const char* const kTitleKey;                  // "title"
    static const char* const kContentKey;                // "content"
    static const char* const kButtonOneTextKey;          // "buttonOneText"
    static const char* const kButtonOneNotificationKey;  // "buttonOneNotification"
    static const char* const kButtonTwoTextKey;          // "buttonTwoText"
    static const char* const kButtonTwoNotificationKey;  // "buttonTwoNotification"
    // The z-order above the root scene's highest child at which the message goes.
    static constexpr int kZOrderAboveTop = 12;

    // Singleton (sharedManager, releaseManager, hasInstance), substitutable under this name.
    static const char* getClassName() { return "TbCommonPopupMenu"; }
    static TbCommonPopupMenu* createInstance();

    TbCommonPopupMenu() = default;
    ~TbCommonPopupMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    // Finds the buttons, placeholders and labels and hooks the buttons' touch-up-inside.
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;

    // Shows a message unless targetOne is null or a message is already showing. With targetTwo, two
    // buttons (button one on the right); without, button one alone at "buttonPos". An empty notification
    // name posts nothing.
    virtual void show(const std::string& title, const std::string& content, engine::Ref* targetOne,
                      const std::string& buttonOneText, const std::string& buttonOneNotification,
                      engine::Ref* targetTwo, const std::string& buttonTwoText,
                      const std::string& buttonTwoNotification);
    // The texts and names from the map's strings (missing: empty; the button-two keys read only with
    // targetTwo). Nothing for a null map or targetOne.
    virtual void show(QfMap* map, engine::Ref* targetOne, engine::Ref* targetTwo);
    // Forgets both names and both targets, then hides.
    virtual void hide(bool animated);

    // The buttons' touch-up-inside handlers: the click sound for a real touch, the button's notification
    // (when named) queued for the next frame with its target as sender, then hide(true).
    virtual void buttonOneOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void buttonTwoOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    const std::string& getButtonOneNotification() const { return _buttonOneNotification; }
    const std::string& getButtonTwoNotification() const { return _buttonTwoNotification; }
    engine::Ref* getButtonOneTarget() const { return _buttonOneTarget.get(); }
    engine::Ref* getButtonTwoTarget() const { return _buttonTwoTarget.get(); }
    QfUIButton* getButtonOne() const { return _buttonOne; }
    QfUIButton* getButtonTwo() const { return _buttonTwo; }

  private:
    void forgetInterface();
    // The click sound, the queued notification and the hide, for either button.
    void answer(const std::string& notification, engine::Ref* target, engine::Ref* sender,
                engine::Touch* touch);

    std::string _buttonOneNotification;
    std::string _buttonTwoNotification;
    engine::RefPtr<engine::Ref> _buttonOneTarget;
    engine::RefPtr<engine::Ref> _buttonTwoTarget;
    // Below the menu node, which keeps them.
    QfUIButton* _buttonOne = nullptr;
    QfUIButton* _buttonTwo = nullptr;
    engine::Node* _singlePosition = nullptr;
    engine::Node* _leftPosition = nullptr;
    engine::Node* _rightPosition = nullptr;
    QfLabel* _title = nullptr;
    QfLabel* _content = nullptr;
};
