/*
 * A popup that asks the player to confirm spending an amount and reports the answer through
 * callbacks. Amount and text are stored as well as shown, so they can be set before or after the
 * interface is loaded; updateInterface applies what is stored. Confirming disables the button,
 * runs the confirm callback and hides the popup; menuDidHide then enables the button again and
 * runs the hide callback. The popup itself takes no gems: spendGamePointIfEnough is a separate
 * helper.
 */
#include "game/core/TbUseCurrencyMenu.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "foundation/Localization.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbGameSaveManager.h"
#include "ndk/android_log.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUIControlEvents.h"

const char* const TbUseCurrencyMenu::kCCBFile = "TbUseCurrencyMenu.ccb";
const char* const TbUseCurrencyMenu::kAmountLabelName = "amount";
const char* const TbUseCurrencyMenu::kConfirmButtonName = "confirmButton";
const char* const TbUseCurrencyMenu::kContentLabelName = "content";

namespace {
const char* const kTag = "TbUseCurrencyMenu";
const char* const kConfirmSound = "sfx_openBox_instantFinish";
const char* const kCloseSound = "btn_back";

void play(const char* sound) {
    QfSoundEventManager::sharedManager()->playSoundEvent(sound);
}
}  // namespace

TbUseCurrencyMenu* TbUseCurrencyMenu::create() {
    return qfCreateInstance<TbUseCurrencyMenu>();
}

bool TbUseCurrencyMenu::spendGamePointIfEnough(int cost) {
    if (cost < 0) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "refused to spend %d gems", cost);
        return false;
    }
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    // The save's own spend does not look at the balance and would go below zero.
    if (save->getGamePoint() < cost) return false;
    // A cost of 0 succeeds without touching the save.
    if (cost > 0) save->spendGamePoint(cost);
    return true;
}

TbUseCurrencyMenu::~TbUseCurrencyMenu() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbUseCurrencyMenu::init() {
    return engine::Node::init();
}

std::string TbUseCurrencyMenu::getCCBFile() {
    return kCCBFile;
}

void TbUseCurrencyMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    engine::Node* menu = _menuNode.get();
    _amountLabel = dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(menu, kAmountLabelName, true));
    // Always overwrites the text from the scene file, unlike the content label below, which keeps
    // it until a content has been set. An empty content counts as set.
    if (_amountLabel) _amountLabel->setString(std::to_string(_amount));
    _confirmButton = dynamic_cast<QfUIButton*>(QfNodeKit::getChildByName(menu, kConfirmButtonName, true));
    if (_confirmButton) {
        // The handler captures a plain this, so forgetInterface must remove it before the popup or
        // its button goes.
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            _confirmButton,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                confirmButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
    _contentLabel = dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(menu, kContentLabelName, true));
    if (_contentLabel && _hasContent) _contentLabel->setString(_content);
}

void TbUseCurrencyMenu::removeMenuNode() {
    // Comes before the base call because the observer has to be taken off while the button still
    // exists.
    forgetInterface();
    natru::Popup::removeMenuNode();
}

void TbUseCurrencyMenu::forgetInterface() {
    // May run twice, from removeMenuNode and then from the destructor: the second time the button
    // is null and nothing is removed.
    if (_confirmButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObserversForEvent(_confirmButton,
                                                                           QfUIControlEventTouchUpInside);
    _amountLabel = nullptr;
    _confirmButton = nullptr;
    _contentLabel = nullptr;
}

void TbUseCurrencyMenu::menuWillShow() {
    natru::Popup::menuWillShow();
    // A show that cuts a hide short drops its did-hide, which would have enabled the button.
    if (_confirmButton) _confirmButton->setEnabled(true);
}

void TbUseCurrencyMenu::menuDidHide() {
    // The hide callback may drop the caller's last reference to this popup.
    const engine::RefPtr<TbUseCurrencyMenu> keep(this);
    natru::Popup::menuDidHide();
    if (_confirmButton) _confirmButton->setEnabled(true);
    // Runs last, when the button is ready again, so the callback may show the popup anew or let go
    // of it.
    if (_hideCallback) {
        // A copy: the callback may replace itself while it runs.
        const Callback hidden = _hideCallback;
        hidden();
    }
}

void TbUseCurrencyMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
    const engine::RefPtr<TbUseCurrencyMenu> keep(this);
    // A close without sender and touch, as from code, stays silent.
    if (sender && touch) play(kCloseSound);
    natru::Popup::closeOnClick(sender, touch, event);
}

void TbUseCurrencyMenu::setCurrencyAmount(int amount) {
    _amount = amount;
    if (_amountLabel) _amountLabel->setString(std::to_string(amount));
}

void TbUseCurrencyMenu::setHideMenuCallback(Callback callback) {
    _hideCallback = std::move(callback);
}

void TbUseCurrencyMenu::setConfirmCallback(Callback callback) {
    _confirmCallback = std::move(callback);
}

void TbUseCurrencyMenu::setContentLabel(const std::string& text) {
    _content = text;
    _hasContent = true;
    if (_contentLabel) _contentLabel->setString(text);
}

void TbUseCurrencyMenu::confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    const engine::RefPtr<TbUseCurrencyMenu> keep(this);
    // One answer per show: a second press before the popup has hidden would pay twice.
    if (!getIsShowingMenu() || (_confirmButton && !_confirmButton->isEnabled())) return;
    if (sender && touch) play(kConfirmSound);
    // Disabled before the callback runs, so a press arriving from within it is stopped by the
    // check above.
    if (_confirmButton) _confirmButton->setEnabled(false);
    if (_confirmCallback) {
        const Callback confirm = _confirmCallback;
        confirm();
    }
    // Unless the callback hid it already: a second did-hide would run the hide callback twice.
    if (getIsShowingMenu()) hideMenu(true);
}

void TbUseCurrencyMenu::setLocalizedContent(const std::string& key, std::initializer_list<QfFormatArg> args) {
    // The text is looked up and formatted now and stored as plain text; a later change of language
    // does not alter it.
    setContentLabel(QfTextFormat::format(Localization::sharedManager()->localizedString(key), args));
}
