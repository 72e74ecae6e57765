/*
 * Implements a text box as two cooperating layers: a node that handles touches and drawing, and a
 * field that holds the text, the settings and the keyboard state. A tap goes from the touch
 * listener through onTouchBegan, onTouchEnded and touchDownAction to openKeyboard; native input
 * then edits the text and reports to the delegate. Settings are stored only once initWithSize has
 * made the field. Protected children sit in a list of their own that Node does not know, so
 * entering, exiting, cleanup, drawing and removal each handle them explicitly.
 */
#include "engine/edit_box.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/event_dispatcher.h"
#include "engine/event_listener_touch.h"
#include "engine/touch.h"

namespace engine {

namespace {

// Shared by all boxes and read only when a field is initialised, so switching it off leaves
// existing fields working.
bool g_nativeInputAvailable = true;

bool isContinuationByte(char c) {
    // UTF-8 continuation bytes have the top bits 10: 0xA9 & 0xC0 is 0x80, while the lead byte 0xC3
    // gives 0xC0.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t countCodePoints(const std::string& text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !isContinuationByte(c); }));
}

// The byte length of the first `count` code points.
size_t prefixBytes(const std::string& text, size_t count) {
    // Takes a lead byte and its continuation bytes together, so a cut never splits a character.
    // For the bytes 61 C3 A9, a count of 1 gives 1 and a count of 2 gives 3; a larger count gives
    // the whole length.
    size_t i = 0;
    while (i < text.size() && count > 0) {
        ++i;
        while (i < text.size() && isContinuationByte(text[i])) ++i;
        --count;
    }
    return i;
}

}  // namespace

// EditBoxImpl

void EditBoxImpl::setNativeInputAvailable(bool available) {
    g_nativeInputAvailable = available;
}

bool EditBoxImpl::isNativeInputAvailable() {
    return g_nativeInputAvailable;
}

bool EditBoxImpl::initWithSize(const Size& size) {
    if (!g_nativeInputAvailable) return false;
    // The finiteness test is needed because NaN passes both comparisons with 0. A side of exactly
    // 0 is accepted.
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 0 || size.height < 0)
        return false;
    _size = size;
    return true;
}

void EditBoxImpl::openKeyboard() {
    if (_keyboardOpen) return;
    // The state changes before the delegate is told, so a delegate that calls openKeyboard again
    // gets no second notice, and one that closes the keyboard from the callback takes effect.
    // closeKeyboard follows the same order.
    _keyboardOpen = true;
    ++_openCount;
    if (EditBoxDelegate* delegate = _box->getDelegate()) delegate->editBoxEditingDidBegin(_box);
}

void EditBoxImpl::closeKeyboard() {
    if (!_keyboardOpen) return;
    _keyboardOpen = false;
    ++_closeCount;
    if (EditBoxDelegate* delegate = _box->getDelegate()) delegate->editBoxEditingDidEnd(_box);
}

void EditBoxImpl::textChanged() {
    // The delegate receives a reference to the stored text itself, so a setText made inside the
    // callback also changes the argument it was given.
    if (EditBoxDelegate* delegate = _box->getDelegate()) delegate->editBoxTextChanged(_box, _text);
}

void EditBoxImpl::nativeInsertText(const std::string& text) {
    if (!_keyboardOpen || text.empty()) return;
    std::string added = text;
    if (_maxLength > 0) {
        const size_t have = countCodePoints(_text);
        // With a maximum of 5 and 3 characters present, room is 2 and typing "abcd" adds "ab". The
        // text may already exceed the maximum through setText; room is then 0, where a plain
        // unsigned subtraction would wrap to a huge number.
        const size_t room =
            have >= static_cast<size_t>(_maxLength) ? 0 : static_cast<size_t>(_maxLength) - have;
        added.resize(prefixBytes(added, room));
    }
    // Input cut down to nothing is no change, so the delegate hears nothing.
    if (added.empty()) return;
    _text += added;
    textChanged();
}

void EditBoxImpl::nativeDeleteBackward() {
    if (!_keyboardOpen || _text.empty()) return;
    // Steps back from the last byte to the lead byte of its character: for 61 C3 A9, end goes from
    // 2 to 1 and the erase leaves 61. A character made of several code points takes several
    // deletes.
    size_t end = _text.size() - 1;
    while (end > 0 && isContinuationByte(_text[end])) --end;
    _text.erase(end);
    textChanged();
}

void EditBoxImpl::nativeReturn() {
    if (!_keyboardOpen) return;
    // Keeps the box (and with it the field) alive across delegate calls that may release it.
    RefPtr<EditBox> hold(_box);
    if (EditBoxDelegate* delegate = _box->getDelegate()) delegate->editBoxReturn(_box);
    // The delegate may have closed the keyboard itself, or replaced the box's field.
    if (EditBoxImpl* impl = _box->getEditBoxImpl()) impl->closeKeyboard();
}

void EditBoxImpl::nativeDismissKeyboard() {
    closeKeyboard();
}

// EditBox

EditBox* EditBox::create(const Size& size) {
    return initAutoreleased(new (std::nothrow) EditBox(),
                            [&](EditBox* box) { return box->initWithSize(size); });
}

EditBox::~EditBox() {
    // The listener's callbacks capture this box as a bare pointer, so it has to leave the
    // dispatcher before the box is gone.
    if (_touchListener) {
        if (EventDispatcher* dispatcher = eventDispatcherIfAny())
            dispatcher->removeEventListener(_touchListener.get());
        _touchListener = nullptr;
    }
    // The node's own teardown detaches and releases them with the ordinary children.
    _children.insert(_children.end(), _protectedChildren.begin(), _protectedChildren.end());
    _protectedChildren.clear();
}

bool EditBox::initWithSize(const Size& size) {
    if (!Node::init()) return false;
    auto impl = std::unique_ptr<EditBoxImpl>(new (std::nothrow) EditBoxImpl(this));
    if (!impl || !impl->initWithSize(size)) return false;
    // Stored only after the field's own init succeeded, so a failed init leaves no field behind.
    // It precedes setContentSize, which passes the size on to the field.
    _impl = std::move(impl);
    setContentSize(size);
    setTouchEnabled(true);
    return true;
}

// Settings

void EditBox::setText(const std::string& text) {
    // Without a field the text is dropped, not kept for later. The delegate is not told of text
    // set by the game.
    if (_impl) _impl->setText(text);
}

std::string EditBox::getText() const {
    return _impl ? _impl->getText() : std::string();
}

void EditBox::setPlaceHolder(const std::string& text) {
    if (_impl) _impl->setPlaceHolder(text);
}

std::string EditBox::getPlaceHolder() const {
    return _impl ? _impl->getPlaceHolder() : std::string();
}

void EditBox::setFont(const std::string& name, int size) {
    setFontName(name);
    setFontSize(size);
}

void EditBox::setFontName(const std::string& name) {
    if (_impl) _impl->setFontName(name);
}

void EditBox::setFontSize(int size) {
    if (_impl) _impl->setFontSize(size);
}

void EditBox::setFontColor(const Color3B& colour) {
    setFontColor(Color4B(colour.r, colour.g, colour.b, 255));
}

void EditBox::setFontColor(const Color4B& colour) {
    if (_impl) _impl->setFontColor(colour);
}

Color4B EditBox::getFontColor() const {
    // Here and in the other getters, the fallback equals the initial value of a new field, so a
    // box reads the same before init as right after it.
    return _impl ? _impl->getFontColor() : Color4B::WHITE;
}

void EditBox::setPlaceholderFont(const std::string& name, int size) {
    setPlaceholderFontName(name);
    setPlaceholderFontSize(size);
}

void EditBox::setPlaceholderFontName(const std::string& name) {
    if (_impl) _impl->setPlaceholderFontName(name);
}

void EditBox::setPlaceholderFontSize(int size) {
    if (_impl) _impl->setPlaceholderFontSize(size);
}

void EditBox::setPlaceholderFontColor(const Color3B& colour) {
    setPlaceholderFontColor(Color4B(colour.r, colour.g, colour.b, 255));
}

void EditBox::setPlaceholderFontColor(const Color4B& colour) {
    if (_impl) _impl->setPlaceholderFontColor(colour);
}

void EditBox::setInputMode(InputMode mode) {
    if (_impl) _impl->setInputMode(mode);
}

EditBox::InputMode EditBox::getInputMode() const {
    return _impl ? _impl->getInputMode() : InputMode::SINGLE_LINE;
}

void EditBox::setInputFlag(InputFlag flag) {
    if (_impl) _impl->setInputFlag(flag);
}

EditBox::InputFlag EditBox::getInputFlag() const {
    return _impl ? _impl->getInputFlag() : InputFlag::INITIAL_CAPS_ALL_CHARACTERS;
}

void EditBox::setReturnType(ReturnType type) {
    if (_impl) _impl->setReturnType(type);
}

EditBox::ReturnType EditBox::getReturnType() const {
    return _impl ? _impl->getReturnType() : ReturnType::DEFAULT;
}

void EditBox::setMaxLength(int length) {
    if (_impl) _impl->setMaxLength(length);
}

int EditBox::getMaxLength() const {
    return _impl ? _impl->getMaxLength() : -1;
}

// Touches

void EditBox::setTouchEnabled(bool enabled) {
    // The listener's presence is the enabled state, so repeated calls never register a second one.
    if (enabled == isTouchEnabled()) return;
    EventDispatcher* dispatcher = getEventDispatcher();
    if (!enabled) {
        if (dispatcher) dispatcher->removeEventListener(_touchListener.get());
        _touchListener = nullptr;
        return;
    }
    if (!dispatcher) return;
    EventListenerTouchOneByOne* listener = EventListenerTouchOneByOne::create();
    if (!listener) return;
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    dispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    // Kept only once the dispatcher has accepted it; otherwise isTouchEnabled() would report a
    // listener that hears nothing.
    if (!listener->isRegistered()) return;
    _touchListener.reset(listener);
}

bool EditBox::isTouchOnBox(const Touch* touch) const {
    if (!touch) return false;
    // A hidden ancestor hides the box too, although the box's own flag stays true.
    for (const Node* node = this; node; node = node->getParent())
        if (!node->isVisible()) return false;
    return Rect(Vec2::ZERO, getContentSize()).containsPoint(convertTouchToNodeSpace(touch));
}

bool EditBox::onTouchBegan(Touch* touch, Event*) {
    return _impl && isTouchOnBox(touch);
}

void EditBox::onTouchEnded(Touch* touch, Event*) {
    // Tested again because the finger may have moved off, or the box been hidden, since the touch
    // began.
    if (isTouchOnBox(touch)) touchDownAction(touch);
}

void EditBox::touchDownAction(Touch*) {
    if (_impl) _impl->openKeyboard();
}

// Protected children

void EditBox::addProtectedChild(Node* child, int localZOrder, int tag) {
    if (!canAdopt(child)) return;
    // insertChild works on the ordinary list, so the child is attached there first and its pointer
    // then moved across. The reference taken on insertion moves with it, which is why nothing is
    // retained or released here.
    insertChild(child, localZOrder, tag, std::string(), false);
    auto it = std::find(_children.begin(), _children.end(), child);
    if (it == _children.end()) return;  // its onEnter took it out again
    _children.erase(it);
    _protectedChildren.push_back(child);
}

void EditBox::removeProtectedChild(Node* child, bool cleanup) {
    auto it = std::find(_protectedChildren.begin(), _protectedChildren.end(), child);
    if (it == _protectedChildren.end()) return;
    _protectedChildren.erase(it);
    // Removed the ordinary way, which exits, cleans up, detaches and releases it.
    _children.push_back(child);
    Node::removeChild(child, cleanup);
}

void EditBox::removeChild(Node* child, bool cleanup) {
    // Node's removal searches the ordinary children, where a protected child is not listed.
    if (std::find(_protectedChildren.begin(), _protectedChildren.end(), child) != _protectedChildren.end()) {
        removeProtectedChild(child, cleanup);
        return;
    }
    Node::removeChild(child, cleanup);
}

Node* EditBox::getProtectedChildByTag(int tag) const {
    // Untagged children carry this value, so searching for it would return an arbitrary one of
    // them.
    if (tag == INVALID_TAG) return nullptr;
    for (Node* child : _protectedChildren)
        if (child->getTag() == tag) return child;
    return nullptr;
}

// Node

void EditBox::setContentSize(const Size& size) {
    if (size == getContentSize()) return;
    Node::setContentSize(size);
    if (_impl) _impl->setSize(size);
    // Only marks the layout as stale; several size changes between two visits cost one
    // adaptRenderers() call. The flag starts true, so the first visit lays out as well.
    _renderersDirty = true;
}

void EditBox::visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags) {
    if (!isVisible()) {
        // The parent's flags are handed over for a later visit, so changes made while the box is
        // hidden are not lost.
        deferParentFlags(parentFlags);
        return;
    }
    if (_renderersDirty) {
        // Cleared before the call, so a size change made inside adaptRenderers() marks the box for
        // another layout at the next visit.
        _renderersDirty = false;
        adaptRenderers();
    }
    // Read after the layout step, so a change it makes to the box counts in this same visit.
    const uint32_t flags = processParentFlags(parentFlags);
    const AffineTransform transform = parentTransform * getNodeToParentTransform();
    // Held for the walk: a visit may detach one.
    std::vector<Node*> held = _protectedChildren;
    // Sorts the copy; the member list keeps its order of insertion.
    sortNodesInDrawOrder(held);
    for (Node* child : held) child->retain();
    for (Node* child : held)
        if (child->getParent() == this) child->visit(renderer, transform, flags);
    for (Node* child : held) child->release();

    sortAllChildren();
    std::vector<Node*> children = _children;
    for (Node* child : children) child->retain();
    size_t i = 0;
    // Relies on the sort above, as it stops at the first child that is not negative. With z orders
    // -1, 0 and 2, one child is drawn before the box's own draw() and the second loop continues
    // with the other two.
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
        children[i]->visit(renderer, transform, flags);
    draw(renderer, transform);
    for (; i < children.size(); ++i) children[i]->visit(renderer, transform, flags);
    for (Node* child : children) child->release();
}

void EditBox::onEnter() {
    Node::onEnter();
    std::vector<Node*> held = _protectedChildren;
    // The state is read again for each child, since entering one may take the box out of the scene
    // or detach a sibling. A child that is already running is skipped, so it is not entered twice.
    for (Node* child : held)
        if (isRunning() && child->getParent() == this && !child->isRunning()) child->onEnter();
}

void EditBox::onExit() {
    Node::onExit();
    std::vector<Node*> held = _protectedChildren;
    // Mirrors onEnter: the loop stops exiting children if one of them causes the box to be entered
    // again.
    for (Node* child : held)
        if (!isRunning() && child->getParent() == this && child->isRunning()) child->onExit();
}

void EditBox::cleanup() {
    Node::cleanup();
    std::vector<Node*> held = _protectedChildren;
    for (Node* child : held) child->cleanup();
}

}  // namespace engine
