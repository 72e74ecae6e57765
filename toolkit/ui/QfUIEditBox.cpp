/*
 * Builds an edit box over the engine's and keeps a nine-slice sprite behind its text. The create
 * overloads all end in the one that takes a sprite, whose init sets the input mode and adopts the
 * background. The sprite is held both by _background and as a protected child, so the two must
 * change together. Size changes reach it through adaptRenderers.
 */
#include "toolkit/ui/QfUIEditBox.h"

#include <new>

#include "toolkit/nodes/QfLocalizationHook.h"
#include "toolkit/nodes/QfSprite.h"

QfUIEditBox* QfUIEditBox::create() {
    return create(engine::Size::ZERO, InputMode::SINGLE_LINE, nullptr);
}

QfUIEditBox* QfUIEditBox::create(const engine::Size& size, InputMode inputMode,
                                 const std::string& backgroundFile, const QfEdgeInsets& insets) {
    QfSprite* background = nullptr;
    if (!backgroundFile.empty()) {
        background = QfSprite::create(backgroundFile);
        if (background) background->setScale9Insets(insets);
    }
    return create(size, inputMode, background);
}

QfUIEditBox* QfUIEditBox::create(const engine::Size& size, InputMode inputMode, QfSprite* background) {
    return engine::initAutoreleased(new (std::nothrow) QfUIEditBox(),
                                    [&](QfUIEditBox* box) { return box->init(size, inputMode, background); });
}

QfUIEditBox::~QfUIEditBox() {
    _localizationCallback = nullptr;
}

bool QfUIEditBox::init(const engine::Size& size, InputMode inputMode, QfSprite* background) {
    if (!initWithSize(size)) return false;
    setInputMode(inputMode);
    if (background && background->isScale9Sprite()) {
        _background.reset(background);
        fitBackground();
        addProtectedChild(background);
    }
    return true;
}

void QfUIEditBox::fitBackground() {
    if (!_background) return;
    // A 200 x 60 box puts the sprite at (100, 30) and stretches it to 200 x 60.
    const engine::Size& size = getContentSize();
    _background->setPosition(size.width / 2, size.height / 2);
    _background->setContentSize(size);
}

void QfUIEditBox::adaptRenderers() {
    fitBackground();
}

void QfUIEditBox::setBackground(const char* file) {
    if (!file) return;
    QfSprite* sprite = QfSprite::create(file);
    // Loaded before the old background is touched, so a failed load leaves that one in place.
    if (!sprite) return;
    sprite->setScale9Insets(QfEdgeInsets());
    // The old sprite must leave the tree before the reset, while _background still points to it.
    if (_background) removeProtectedChild(_background.get(), true);
    _background.reset(sprite);
    fitBackground();
    addProtectedChild(sprite);
}

void QfUIEditBox::openKeyboard() {
    // With no native field behind the box, the request is dropped.
    if (engine::EditBoxImpl* impl = getEditBoxImpl()) impl->openKeyboard();
}

void QfUIEditBox::closeKeyboard() {
    if (engine::EditBoxImpl* impl = getEditBoxImpl()) impl->closeKeyboard();
}

void QfUIEditBox::setColor(const engine::Color3B& colour) {
    setFontColor(colour);
}

void QfUIEditBox::setOnLocalizationChangeFunc(const LocalizationCallback& callback, bool callNow) {
    // Muting first ends the earlier registration, so a second call replaces the callback instead
    // of adding one.
    muteLocalizationChange();
    QfLocalizationHook::set(this, _localizationCallback, _observingLocalization, callback, callNow);
}

void QfUIEditBox::muteLocalizationChange() {
    QfLocalizationHook::mute(this, _localizationCallback, _observingLocalization);
}
