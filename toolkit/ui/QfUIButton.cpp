/*
 * Implements a push button as a sprite whose appearance follows a set of state flags and which
 * reports touches as control events. A successful initWithTexture registers four touch callbacks
 * with the dispatcher; they change the flags and post events with the button as sender. Each real
 * change of flags passes through enterState, which hands the new and old looks of the displayed
 * state to needsLayout. Changes to title text, font or padding only mark the layout as pending,
 * and visit carries it out before drawing. visit also records clipping and scroll membership,
 * which the touch callbacks read later.
 */
#include "toolkit/ui/QfUIButton.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/director.h"
#include "engine/event_listener_touch.h"
#include "engine/touch.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNodeKit.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/nodes/QfLocalizationHook.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIScrollNode.h"

// Returned for a state without a stored look, and used as the old look when the button is first
// dressed.
const QfUIButton::Look QfUIButton::invalidLook{};

namespace {

template <class Init>
QfUIButton* make(Init init) {
    return engine::initAutoreleased(new (std::nothrow) QfUIButton(), init);
}

// Through the look accessors, so that a subclass overriding them sees every per-field change.
template <class T>
void setLookField(QfUIButton& button, T QfUIButton::Look::*field, const T& value, QfUIButton::State state,
                  bool apply) {
    // Works on a copy of the whole look. For a state with no entry the copy is invalidLook, so
    // setting one field creates an entry whose other fields have their defaults.
    QfUIButton::Look look = button.getLookForState(state);
    look.*field = value;
    button.setLookForState(look, state, apply);
}

}  // namespace

QfUIButton* QfUIButton::create() {
    return make([](QfUIButton* b) { return b->init(); });
}

QfUIButton* QfUIButton::createWithLooks(const Look& normal, const Look& highlighted, const Look& disabled,
                                        const Look& selected) {
    return make([&](QfUIButton* b) { return b->initWithLooks(normal, highlighted, disabled, selected); });
}

QfUIButton* QfUIButton::createWithImages(const std::string& normal, const std::string& highlighted,
                                         const std::string& disabled, const std::string& selected) {
    return make([&](QfUIButton* b) { return b->initWithImages(normal, highlighted, disabled, selected); });
}

QfUIButton::QfUIButton() = default;

QfUIButton::~QfUIButton() {
    // A dispatcher is not made just to find that it holds nothing.
    if (QfTouchDispatcher::hasInstance()) {
        QfTouchDispatcher* dispatcher = QfTouchDispatcher::sharedManager();
        // The registered callbacks hold a bare `this`, so they must be gone before the button is.
        // Removal by widget covers every level, whichever one was on top at creation.
        dispatcher->removeRawTouchObserverWithProtocol(this);
        dispatcher->removeQfTouchObservers(this);
    }
    // The notification mix-in removes the localisation observer.
    _localizationCallback = nullptr;
}

bool QfUIButton::initWithLooks(const Look& normal, const Look& highlighted, const Look& disabled,
                               const Look& selected) {
    // Filed before init because initWithTexture reads the normal look. emplace keeps an entry that
    // already exists for a state.
    _looks.emplace(State::Normal, normal);
    _looks.emplace(State::Highlighted, highlighted);
    _looks.emplace(State::Disabled, disabled);
    _looks.emplace(State::Selected, selected);
    return init();
}

bool QfUIButton::initWithImages(const std::string& normal, const std::string& highlighted,
                                const std::string& disabled, const std::string& selected) {
    // Only the images are set. An empty image name makes needsLayout keep the current picture.
    Look n, h, d, s;
    n.image = normal;
    h.image = highlighted;
    d.image = disabled;
    s.image = selected;
    return initWithLooks(n, h, d, s);
}

bool QfUIButton::initWithTexture(engine::Texture2D* texture, const engine::Rect& rect, bool rotated) {
    if (!QfSprite::initWithTexture(texture, rect, rotated)) return false;
    // Registered only after the base succeeded, so a failed button leaves no observer behind.
    // Level -1 files it in the level on top at this moment; once a modal level is pushed above it,
    // the button hears nothing until that level is popped.
    QfTouchDispatcher::sharedManager()->addRawTouchObserver(
        this, [this](engine::Touch* t, engine::Event* e) { return qfTouchBegan(t, e); },
        [this](engine::Touch* t, engine::Event* e) { qfTouchMoved(t, e); },
        [this](engine::Touch* t, engine::Event* e) { qfTouchEnded(t, e); },
        [this](engine::Touch* t, engine::Event* e) { qfTouchCancelled(t, e); }, -1);
    // Measured against invalidLook, so the normal look's set fields that differ from the defaults
    // are applied.
    needsLayout(getLookForState(State::Normal), invalidLook);
    return true;
}

void QfUIButton::sendActionsForEvent(engine::Touch* touch, QfUIControlEvents event) {
    QfTouchDispatcher::sharedManager()->sendTouchEvent(this, this, touch, event);
}

// Touches

engine::Vec2 QfUIButton::scrollReferencePoint() const {
    // Only the difference between two results is used: it shows how far the button's ancestors,
    // such as scrolled content, have moved between touch down and touch up.
    return convertToWorldSpace(getPosition());
}

// A touch refused by the first two checks is answered with _pushed: false for an idle button, true
// while an earlier touch still holds it.
bool QfUIButton::qfTouchBegan(engine::Touch* touch, engine::Event* event) {
    if (!touch || !event) return _pushed;
    if (!isEnabled() || !isVisible() || !QfNodeKit::hasVisibleParents(this) ||
        !QfNodeKit::isTouchInside(this, touch))
        return _pushed;
    // Part of a clipped button can lie outside the visible area; a touch there is left to others.
    // The rectangle dates from the last visit.
    if (!(_hitRect == QfGLView::NO_SCISSOR_RECT) && !_hitRect.containsPoint(touch->getLocation()))
        return false;
    if (_insideScroll) _touchDownPoint = scrollReferencePoint();
    // _pushed says that a touch is being held, the Highlighted flag that the finger is over the
    // button. They part when the finger slides off: _pushed stays true, so sliding back can
    // highlight again.
    _pushed = true;
    setHighlighted(true);
    sendActionsForEvent(touch, QfUIControlEventTouchDown);
    return true;
}

void QfUIButton::qfTouchMoved(engine::Touch* touch, engine::Event*) {
    // A button disabled or selected during the press sends no drag events. _pushed is left alone
    // here; the end or cancel of the touch clears it.
    if (!isEnabled() || !_pushed || isSelected()) {
        setHighlighted(false);
        return;
    }
    // The highlight doubles as the memory of where the last move was, so it is read before it
    // changes. A finger that presses, slides out, moves on outside and returns gives TouchDown,
    // DragExit, DragOutside, DragEnter.
    const bool wasHighlighted = isHighlighted();
    if (QfNodeKit::isTouchInside(this, touch)) {
        if (wasHighlighted) {
            sendActionsForEvent(touch, QfUIControlEventTouchDragInside);
        } else {
            setHighlighted(true);
            sendActionsForEvent(touch, QfUIControlEventTouchDragEnter);
        }
    } else if (wasHighlighted) {
        setHighlighted(false);
        sendActionsForEvent(touch, QfUIControlEventTouchDragExit);
    } else {
        sendActionsForEvent(touch, QfUIControlEventTouchDragOutside);
    }
}

void QfUIButton::qfTouchEnded(engine::Touch* touch, engine::Event*) {
    // Flags are reset before the scroll test, so a press that turns into a scroll also leaves the
    // button released, though it then sends no event at all.
    _pushed = false;
    setHighlighted(false);
    if (_insideScroll) {
        const engine::Vec2 now = scrollReferencePoint();
        // The content scrolled under the finger: no tap.
        if (std::fabs(now.x - _touchDownPoint.x) > kScrollTapTolerance ||
            std::fabs(now.y - _touchDownPoint.y) > kScrollTapTolerance)
            return;
    }
    // Sent last, so observers find the button already released.
    sendActionsForEvent(touch, QfNodeKit::isTouchInside(this, touch) ? QfUIControlEventTouchUpInside
                                                                     : QfUIControlEventTouchUpOutside);
}

void QfUIButton::qfTouchCancelled(engine::Touch* touch, engine::Event*) {
    // Unlike a normal end, a cancel is reported even when the content has scrolled.
    _pushed = false;
    setHighlighted(false);
    sendActionsForEvent(touch, QfUIControlEventTouchCancel);
}

// States

bool QfUIButton::isEnabled() const {
    // Flags are tested singly because several can be set at once; getDisplayedState decides which
    // one shows.
    return !(_state & State::Disabled);
}

bool QfUIButton::isHighlighted() const {
    return _state & State::Highlighted;
}

bool QfUIButton::isSelected() const {
    return _state & State::Selected;
}

void QfUIButton::setEnabled(bool enabled) {
    enterState(enabled ? _state - State::Disabled : _state + State::Disabled);
}

void QfUIButton::setHighlighted(bool highlighted) {
    enterState(highlighted ? _state + State::Highlighted : _state - State::Highlighted);
}

void QfUIButton::setSelected(bool selected) {
    enterState(selected ? _state + State::Selected : _state - State::Selected);
}

void QfUIButton::enterState(State state) {
    // Setting a flag that is already set causes neither a layout nor a call of stateOnSwitched.
    if (state == _state) return;
    const State old = _state;
    // Stored first, so that needsLayout and stateOnSwitched run with the new state in place.
    _state = state;
    // Compares displayed states, not the raw flags: when a flag hidden behind a higher one
    // changes, both looks are the same. stateOnSwitched still gets the full flag sets.
    needsLayout(getLookForState(getDisplayedState(state)), getLookForState(getDisplayedState(old)));
    stateOnSwitched(_state, old);
}

QfUIButton::State QfUIButton::getDisplayedState(State state) const {
    const auto bits = static_cast<uint8_t>(state);
    // Without this exit the loop below would never end, as no bit could match.
    if (bits == 0) return static_cast<State>(0);
    // Searches from the highest bit down, so the flag with the greatest value wins. Bits 0x06 give
    // 0x04: the mask moves from 0x80 to 0x04, the first bit they share.
    uint8_t top = 0x80;
    while (!(bits & top)) top >>= 1;
    return static_cast<State>(top);
}

// Does nothing here; enterState calls it after the new look has been applied.
void QfUIButton::stateOnSwitched(State, State) {}

// An empty text or an opacity of -1 means "not set" and leaves what is there: going from a look
// with an image to one without keeps that image. Comparing with the old look spares values that
// both looks share, so one set directly on the sprite survives such a switch.
void QfUIButton::needsLayout(const Look& newLook, const Look& oldLook) {
    if (!newLook.image.empty() && newLook.image != oldLook.image) {
        // The size is remembered across the change of picture, because a scale-9 button is sized
        // by its layout and not by its image.
        const engine::Size size = getContentSize();
        setTextureWithFileOrFrame(newLook.image);
        if (isScale9Sprite()) setContentSize(size);
    }
    if (newLook.opacity != -1 && newLook.opacity != oldLook.opacity && newLook.opacity != getOpacity())
        setOpacity(static_cast<uint8_t>(newLook.opacity));
    // Colours have no "not set" value: leaving a red look for one with the default colour paints
    // the default.
    if (!(newLook.colour == oldLook.colour) && !(newLook.colour == getColor())) setColor(newLook.colour);
    if (!_titleLabel) return;
    // Not compared with the old look, since setTitle itself ignores an unchanged text.
    if (!newLook.title.empty()) setTitle(newLook.title);
    if (newLook.titleOpacity != -1 && newLook.titleOpacity != oldLook.titleOpacity &&
        newLook.titleOpacity != _titleLabel->getOpacity())
        _titleLabel->setOpacity(static_cast<uint8_t>(newLook.titleOpacity));
    if (!(newLook.titleColour == oldLook.titleColour) && !(newLook.titleColour == _titleLabel->getColor()))
        _titleLabel->setColor(newLook.titleColour);
}

// Looks

QfUIButton::Look QfUIButton::getLookForState(State state) const {
    // Hands out a copy, so callers may alter it without touching the stored look.
    auto it = _looks.find(state);
    return it == _looks.end() ? invalidLook : it->second;
}

void QfUIButton::setLookForState(const Look& look, State state, bool apply) {
    // Must be read before the store below, or needsLayout would find no difference and apply
    // little.
    const Look previous = getLookForState(state);
    const Look replacement = look;  // `look` may be the stored one
    _looks[state] = replacement;
    // Looks of other states wait until their state is displayed. A look filed under a combination
    // of flags is never shown, as getDisplayedState yields a single flag at most.
    if (apply && state == getDisplayedState(_state)) needsLayout(replacement, previous);
}

std::string QfUIButton::getImageForState(State state) const {
    return getLookForState(state).image;
}

void QfUIButton::setImageForState(const std::string& image, State state, bool apply) {
    setLookField(*this, &Look::image, image, state, apply);
}

int QfUIButton::getOpacityForState(State state) const {
    return getLookForState(state).opacity;
}

// Useful values are 0 to 255, and -1 for "leave as is". needsLayout narrows to eight bits, so 256
// would become 0.
void QfUIButton::setOpacityForState(int opacity, State state, bool apply) {
    setLookField(*this, &Look::opacity, opacity, state, apply);
}

engine::Color3B QfUIButton::getColorForState(State state) const {
    return getLookForState(state).colour;
}

void QfUIButton::setColorForState(const engine::Color3B& colour, State state, bool apply) {
    setLookField(*this, &Look::colour, colour, state, apply);
}

std::string QfUIButton::getTitleForState(State state) const {
    return getLookForState(state).title;
}

// Without a title label the text is only stored, and assignTitleLabel later replaces the normal
// state's text with the label's own.
void QfUIButton::setTitleForState(const std::string& title, State state, bool apply) {
    setLookField(*this, &Look::title, title, state, apply);
}

int QfUIButton::getTitleOpacityForState(State state) const {
    return getLookForState(state).titleOpacity;
}

void QfUIButton::setTitleOpacityForState(int opacity, State state, bool apply) {
    setLookField(*this, &Look::titleOpacity, opacity, state, apply);
}

engine::Color3B QfUIButton::getTitleColorForState(State state) const {
    return getLookForState(state).titleColour;
}

void QfUIButton::setTitleColorForState(const engine::Color3B& colour, State state, bool apply) {
    setLookField(*this, &Look::titleColour, colour, state, apply);
}

// Title

void QfUIButton::configureTitle(const QfEdgeInsets& insets, const engine::Size& preferredSize,
                                const engine::Size& maxSize, const std::string& title,
                                const std::string& fontName, float fontSize,
                                engine::TextHAlignment hAlignment, engine::TextVAlignment vAlignment,
                                float horizontalPadding, float verticalPadding) {
    // Insets, sizes and font size are kept even if the label cannot be created; the paddings are
    // not.
    setScale9Insets(insets);
    _preferredSize = preferredSize;
    _maxSize = maxSize;
    _titleFontSize = fontSize;
    QfLabel* label =
        QfLabel::createWithFontName(title, fontName, fontSize, engine::Size::ZERO, hAlignment, vAlignment);
    if (!label) return;
    // The label must carry the normal look's opacity and colour before it is assigned, because
    // assignTitleLabel copies them back from the label into that look.
    const Look normal = getLookForState(State::Normal);
    if (normal.titleOpacity != 255 && normal.titleOpacity != -1)
        label->setOpacity(static_cast<uint8_t>(normal.titleOpacity));
    if (!(normal.titleColour == engine::Color3B::WHITE)) label->setColor(normal.titleColour);
    assignTitleLabel(label);
    _horizontalPadding = horizontalPadding;
    _verticalPadding = verticalPadding;
    // Laid out at once instead of at the next visit, so the caller can read the final size
    // straight away.
    needsTitleLayout();
}

void QfUIButton::assignTitleLabel(QfLabel* label) {
    if (!label) return;
    // Keeps the label alive through the swap. The old label leaves its parent before addChild, so
    // passing the current label again works too.
    engine::RefPtr<QfLabel> next(label);
    if (_titleLabel) _titleLabel->removeFromParentAndCleanup(true);
    addChild(label);
    _titleLabel = std::move(next);
    // The normal look takes over the label's values, so that returning to the normal state does
    // not undo them.
    Look& normal = _looks[State::Normal];
    normal.title = label->getString();
    normal.titleOpacity = label->getOpacity();
    normal.titleColour = label->getColor();
    _titleFontSize = label->getFontSize();
}

// Changes the label and not the stored looks; a look with a title of its own puts that back when
// needsLayout next applies it.
void QfUIButton::setTitle(const std::string& text) {
    if (!_titleLabel || _titleLabel->getString() == text) return;
    _titleLabel->setString(text);
    _titleLayoutPending = true;
}

void QfUIButton::needsTitleLayout() {
    if (!isScale9Sprite() || !_titleLabel) return;
    // Starts from the full font size, since an earlier pass may have shrunk the label; otherwise
    // the shrinking would add up.
    _titleLabel->setFontSize(_titleFontSize);
    const engine::Size text = _titleLabel->getContentSize();
    engine::Size size = _preferredSize;
    // The preferred size is a minimum that grows with the text. Preferred 100x40, text 120x20 and
    // paddings 10 and 5 give 140x40.
    size.width = std::max(size.width, text.width + 2 * _horizontalPadding);
    size.height = std::max(size.height, text.height + 2 * _verticalPadding);
    bool clamped = false;
    // A maximum of zero or less means no limit on that axis.
    if (_maxSize.width > 0 && _maxSize.width < size.width) {
        size.width = _maxSize.width;
        clamped = true;
    }
    if (_maxSize.height > 0 && _maxSize.height < size.height) {
        size.height = _maxSize.height;
        clamped = true;
    }
    // A text without width or height has nothing to shrink (and would divide by zero).
    if (clamped && text.width > 0 && text.height > 0) {
        // Capping at the text's size keeps the ratio at 1 or below, so the font never grows; the
        // lower bound covers padding wider than the button. In the example above, a maximum width
        // of 120 leaves room for 100x20, the smaller ratio is 100/120, and font size 24 becomes
        // 20.
        const float roomWidth = std::clamp(size.width - 2 * _horizontalPadding, 0.0f, text.width);
        const float roomHeight = std::clamp(size.height - 2 * _verticalPadding, 0.0f, text.height);
        _titleLabel->setFontSize(_titleFontSize * std::min(roomWidth / text.width, roomHeight / text.height));
    }
    // The dispatcher tests touches against the content rectangle, so this also changes where the
    // button can be pressed.
    setContentSize(size);
    _titleLabel->setPosition(size.width / 2, size.height / 2);
}

void QfUIButton::setPreferredSize(const engine::Size& size) {
    if (size == _preferredSize) return;
    _preferredSize = size;
    // Setters only raise the flag, so several changes between two visits cost one measurement.
    _titleLayoutPending = true;
}

void QfUIButton::setMaxSize(const engine::Size& size) {
    if (size == _maxSize) return;
    _maxSize = size;
    _titleLayoutPending = true;
}

void QfUIButton::setTitleFontName(const std::string& fontName) {
    if (!_titleLabel) return;
    _titleLabel->setFontName(fontName);
    _titleLayoutPending = true;
}

void QfUIButton::setTitleFontSize(float fontSize) {
    if (fontSize == _titleFontSize) return;
    // Kept as the unshrunk size; it reaches the label in needsTitleLayout.
    _titleFontSize = fontSize;
    _titleLayoutPending = true;
}

void QfUIButton::setHorizontalPadding(float padding) {
    if (padding == _horizontalPadding) return;
    _horizontalPadding = padding;
    _titleLayoutPending = true;
}

void QfUIButton::setVerticalPadding(float padding) {
    if (padding == _verticalPadding) return;
    _verticalPadding = padding;
    _titleLayoutPending = true;
}

void QfUIButton::setTitleOutline(const engine::Color4B& colour, int size) {
    if (!_titleLabel) return;
    _titleLabel->enableOutline(colour, size);
    _titleLayoutPending = true;
}

void QfUIButton::setTitleShadow(const engine::Color4B& colour, const engine::Size& offset, int blur) {
    if (!_titleLabel) return;
    _titleLabel->enableShadow(colour, offset, blur);
    _titleLayoutPending = true;
}

// Localisation

void QfUIButton::setOnLocalizationChangeFunc(const LocalizationCallback& callback, bool callNow) {
    // The former callback is muted before the new one is set; both calls work on the same two
    // members.
    muteLocalizationChange();
    QfLocalizationHook::set(this, _localizationCallback, _observingLocalization, callback, callNow);
}

void QfUIButton::muteLocalizationChange() {
    QfLocalizationHook::mute(this, _localizationCallback, _observingLocalization);
}

// Visit

void QfUIButton::visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
                       uint32_t parentFlags) {
    // Reset at each visit, so a button moved out of a clipping node does not keep an old
    // rectangle.
    _hitRect = QfGLView::NO_SCISSOR_RECT;
    if (parentFlags & QfNode::FLAGS_INSIDE_CLIPPING_NODE) {
        // The scissor rectangle is the one in force while this node is visited, so it has to be
        // saved now for later touches. With another kind of view the button counts as unclipped.
        if (auto* view = dynamic_cast<QfGLView*>(engine::Director::getInstance()->getOpenGLView()))
            _hitRect = view->getCurrentScissorRect();
    }
    const bool insideScroll = (parentFlags & QfUIScrollNode::FLAGS_INSIDE_SCROLL_NODE) != 0;
    // The listener is looked up only when membership changes, not in each frame.
    if (insideScroll != _insideScroll) {
        _insideScroll = insideScroll;
        // The scroll node under the button must hear the touch too.
        if (engine::EventListenerTouchOneByOne* listener =
                QfTouchDispatcher::sharedManager()->getRawTouchListener(this, -1))
            listener->setSwallowTouches(!_insideScroll);
    }
    if (_titleLayoutPending) {
        // Cleared before the layout, so a request raised during it is kept for the next visit.
        _titleLayoutPending = false;
        needsTitleLayout();
    }
    // Comes last, so this frame is already drawn with the new size and title.
    QfSprite::visit(renderer, parentTransform, parentFlags);
}
