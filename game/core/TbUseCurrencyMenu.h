#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "foundation/QfTextFormat.h"
#include "game/core/natru/Popup.h"

namespace engine {
class Label;
}
class QfUIButton;

// The confirmation before spending gems (the instant finish of a loot box or a task countdown, buying
// energy): the amount, a text, a confirm button and a close button. The caller creates it, sets the
// amount, the text and the callbacks, and shows it; the popup keeps the callbacks as long as it exists.
//
// Confirming does not spend anything: the confirm callback does, through spendGamePointIfEnough, which
// checks the balance at that moment.
//
// Scene file "TbUseCurrencyMenu.ccb": below "menuNode" the labels "amount" and "content", the
// "confirmButton" and the "closeButton". Missing nodes are passed over.
//
// Rendering thread only.
class TbUseCurrencyMenu : public natru::Popup {
  public:
    using Callback = std::function<void()>;

    static const char* const kCCBFile;            // "TbUseCurrencyMenu.ccb"
    static const char* const kAmountLabelName;    // "amount"
    static const char* const kConfirmButtonName;  // "confirmButton"
    static const char* const kContentLabelName;   // "content"

    // Autoreleased, or null.
    static TbUseCurrencyMenu* create();

    // Spends the gems when the player holds at least that many and returns true (0 spends nothing and
    // holds); false, changing nothing, with too few gems or a negative cost (logged).
    static bool spendGamePointIfEnough(int cost);

    TbUseCurrencyMenu() = default;
    ~TbUseCurrencyMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    // Finds the labels and the confirm button, shows the amount (and a text set before loading) and hooks
    // the confirm button's touch-up-inside.
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    // The base will-show, and a confirm button that a hide cut short left disabled works again.
    void menuWillShow() override;
    // The base did-hide, the confirm button enabled again, then the hide callback (when set). The hide
    // callback runs once per completed hide, after a confirm as after a close.
    void menuDidHide() override;
    // "btn_back" when pressed by a touch, then the base close; no callback of its own.
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    // Stores the amount and shows it in decimal in the amount label (once loaded).
    virtual void setCurrencyAmount(int amount);
    // Each replaces the earlier callback; an empty one clears it.
    virtual void setHideMenuCallback(Callback callback);
    virtual void setConfirmCallback(Callback callback);
    // The content label's text; a text set before the menu node loads shows once it has.
    virtual void setContentLabel(const std::string& text);
    // Once per show: "sfx_openBox_instantFinish" when pressed by a touch, the confirm button disabled
    // until the popup has hidden, the confirm callback (when set), then an animated hide (unless the
    // callback hid it). Nothing while the popup is not showing or its confirm button is disabled.
    virtual void confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    // The content from the localised text of the key, its placeholders filled from the arguments by
    // QfTextFormat (a translation is never used as a printf format).
    void setLocalizedContent(const std::string& key, std::initializer_list<QfFormatArg> args);

    int getCurrencyAmount() const { return _amount; }
    engine::Label* getAmountLabel() const { return _amountLabel; }
    engine::Label* getContentLabel() const { return _contentLabel; }
    QfUIButton* getConfirmButton() const { return _confirmButton; }

  private:
    void forgetInterface();

    Callback _hideCallback;
    Callback _confirmCallback;
    int _amount = 0;
    std::string _content;
    bool _hasContent = false;
    // Below the menu node, which keeps them.
    engine::Label* _amountLabel = nullptr;
    QfUIButton* _confirmButton = nullptr;
    engine::Label* _contentLabel = nullptr;
};
