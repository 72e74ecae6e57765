#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/event_listener_touch.h"
#include "engine/geometry.h"
#include "engine/node.h"

namespace engine {

class EditBox;
class Event;
class Touch;

// Hears the native input of an edit box. Not retained by the box.
class EditBoxDelegate {
  public:
    virtual ~EditBoxDelegate() = default;
    // The keyboard opened for the box.
    virtual void editBoxEditingDidBegin(EditBox* /*box*/) {}
    // The player changed the text.
    virtual void editBoxTextChanged(EditBox* /*box*/, const std::string& /*text*/) {}
    // The return key; editing ends right after.
    virtual void editBoxReturn(EditBox* /*box*/) {}
    // The keyboard closed, whoever closed it.
    virtual void editBoxEditingDidEnd(EditBox* /*box*/) {}
};

enum class EditBoxInputMode { ANY, EMAIL_ADDRESS, NUMERIC, PHONE_NUMBER, URL, DECIMAL, SINGLE_LINE };
enum class EditBoxInputFlag {
    PASSWORD,
    SENSITIVE,
    INITIAL_CAPS_WORD,
    INITIAL_CAPS_SENTENCE,
    INITIAL_CAPS_ALL_CHARACTERS,
    LOWERCASE_ALL_CHARACTERS,
};
enum class EditBoxReturnType { DEFAULT, DONE, SEND, SEARCH, GO, NEXT };

// The platform side of an edit box: the native text field and its keyboard. Nothing is shown; the field
// keeps what the game configures (text, placeholder, fonts, colours, input mode and flag, return type,
// maximum length) and whether its keyboard is open.
//
// What the player does on the native side is fed in by the host, or by a test: typing, deleting, the
// return key, dismissing the keyboard. These reach the box's delegate as the platform's callbacks would.
//
// Rendering thread only.
class EditBoxImpl {
  public:
    // Whether the platform can make a native text field; without one, initWithSize fails. On by default.
    static void setNativeInputAvailable(bool available);
    static bool isNativeInputAvailable();

    explicit EditBoxImpl(EditBox* box) : _box(box) {}
    virtual ~EditBoxImpl() = default;
    EditBoxImpl(const EditBoxImpl&) = delete;
    EditBoxImpl& operator=(const EditBoxImpl&) = delete;

    // False when the platform has no native field, or for a size with a negative or non-finite side.
    virtual bool initWithSize(const Size& size);
    const Size& getSize() const { return _size; }
    void setSize(const Size& size) { _size = size; }

    // Opening begins editing, closing ends it (delegate told); each does nothing when already so.
    virtual void openKeyboard();
    virtual void closeKeyboard();
    bool isKeyboardOpen() const { return _keyboardOpen; }
    // How often the keyboard actually opened and closed.
    unsigned int getKeyboardOpenCount() const { return _openCount; }
    unsigned int getKeyboardCloseCount() const { return _closeCount; }

    // The native side, while the keyboard is open (ignored otherwise). Typed text is cut at the maximum
    // length, counted in characters (UTF-8 code points); a change reaches the delegate.
    void nativeInsertText(const std::string& text);
    // Removes the last character.
    void nativeDeleteBackward();
    // The delegate hears the return key, then the keyboard closes.
    void nativeReturn();
    // The player closed the keyboard (back key, tap elsewhere).
    void nativeDismissKeyboard();

    // State. setText is the game's: it is stored as given, whatever the maximum length.
    void setText(const std::string& text) { _text = text; }
    const std::string& getText() const { return _text; }
    void setPlaceHolder(const std::string& text) { _placeHolder = text; }
    const std::string& getPlaceHolder() const { return _placeHolder; }
    void setFontName(const std::string& name) { _fontName = name; }
    const std::string& getFontName() const { return _fontName; }
    void setFontSize(int size) { _fontSize = size; }
    int getFontSize() const { return _fontSize; }
    void setFontColor(const Color4B& colour) { _fontColor = colour; }
    const Color4B& getFontColor() const { return _fontColor; }
    void setPlaceholderFontName(const std::string& name) { _placeholderFontName = name; }
    const std::string& getPlaceholderFontName() const { return _placeholderFontName; }
    void setPlaceholderFontSize(int size) { _placeholderFontSize = size; }
    int getPlaceholderFontSize() const { return _placeholderFontSize; }
    void setPlaceholderFontColor(const Color4B& colour) { _placeholderFontColor = colour; }
    const Color4B& getPlaceholderFontColor() const { return _placeholderFontColor; }
    void setInputMode(EditBoxInputMode mode) { _inputMode = mode; }
    EditBoxInputMode getInputMode() const { return _inputMode; }
    void setInputFlag(EditBoxInputFlag flag) { _inputFlag = flag; }
    EditBoxInputFlag getInputFlag() const { return _inputFlag; }
    void setReturnType(EditBoxReturnType type) { _returnType = type; }
    EditBoxReturnType getReturnType() const { return _returnType; }
    // Zero or less: no limit.
    void setMaxLength(int length) { _maxLength = length; }
    int getMaxLength() const { return _maxLength; }

  private:
    void textChanged();

    EditBox* _box;
    Size _size;
    bool _keyboardOpen = false;
    unsigned int _openCount = 0;
    unsigned int _closeCount = 0;
    std::string _text;
    std::string _placeHolder;
    std::string _fontName;
    int _fontSize = -1;
    Color4B _fontColor = Color4B::WHITE;
    std::string _placeholderFontName;
    int _placeholderFontSize = -1;
    Color4B _placeholderFontColor = Color4B(127, 127, 127, 255);
    EditBoxInputMode _inputMode = EditBoxInputMode::SINGLE_LINE;
    EditBoxInputFlag _inputFlag = EditBoxInputFlag::INITIAL_CAPS_ALL_CHARACTERS;
    EditBoxReturnType _returnType = EditBoxReturnType::DEFAULT;
    int _maxLength = -1;
};

// The text-entry widget: a box of a given size that opens the platform's native text field when tapped
// (a touch that begins and ends on the box), with the field's settings forwarded to it.
//
// As a widget it has protected children: drawn below its ordinary children (before them, whatever their
// z order), entering and exiting with it, not listed among getChildren(). When its content size changed,
// adaptRenderers() runs at the next visit, before anything is drawn, so that backgrounds follow the size.
//
// Rendering thread only.
class EditBox : public Node {
  public:
    using InputMode = EditBoxInputMode;
    using InputFlag = EditBoxInputFlag;
    using ReturnType = EditBoxReturnType;

    // Autoreleased, after initWithSize; null when that fails.
    static EditBox* create(const Size& size);
    ~EditBox() override;

    // The widget's init, the platform field made for the size, the size as content size, touches on.
    virtual bool initWithSize(const Size& size);

    EditBoxImpl* getEditBoxImpl() const { return _impl.get(); }
    void setDelegate(EditBoxDelegate* delegate) { _delegate = delegate; }
    EditBoxDelegate* getDelegate() const { return _delegate; }

    // Forwarded to the platform field (nothing, or empty values, before init).
    void setText(const std::string& text);
    std::string getText() const;
    void setPlaceHolder(const std::string& text);
    std::string getPlaceHolder() const;
    void setFont(const std::string& name, int size);
    void setFontName(const std::string& name);
    void setFontSize(int size);
    void setFontColor(const Color3B& colour);
    void setFontColor(const Color4B& colour);
    Color4B getFontColor() const;
    void setPlaceholderFont(const std::string& name, int size);
    void setPlaceholderFontName(const std::string& name);
    void setPlaceholderFontSize(int size);
    void setPlaceholderFontColor(const Color3B& colour);
    void setPlaceholderFontColor(const Color4B& colour);
    void setInputMode(InputMode mode);
    InputMode getInputMode() const;
    void setInputFlag(InputFlag flag);
    InputFlag getInputFlag() const;
    void setReturnType(ReturnType type);
    ReturnType getReturnType() const;
    void setMaxLength(int length);
    int getMaxLength() const;

    // A touch listener on the box (swallowing what it claims) while enabled.
    virtual void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _touchListener != nullptr; }
    // Run when a touch that began on the box ends on it: opens the native field.
    virtual void touchDownAction(Touch* touch);

    // Protected children. Adding retains, a node that has a parent already is refused.
    virtual void addProtectedChild(Node* child, int localZOrder = 0, int tag = INVALID_TAG);
    virtual void removeProtectedChild(Node* child, bool cleanup = true);
    // Also takes protected children (removeFromParent reaches them through it).
    void removeChild(Node* child, bool cleanup = true) override;
    const std::vector<Node*>& getProtectedChildren() const { return _protectedChildren; }
    Node* getProtectedChildByTag(int tag) const;

    // The widget's layout step, run at the visit after a content-size change.
    virtual void adaptRenderers() {}

    void setContentSize(const Size& size) override;
    void visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags = 0) override;
    void onEnter() override;
    void onExit() override;
    void cleanup() override;

  protected:
    EditBox() = default;

    bool onTouchBegan(Touch* touch, Event* event);
    void onTouchEnded(Touch* touch, Event* event);
    bool isTouchOnBox(const Touch* touch) const;

    std::unique_ptr<EditBoxImpl> _impl;
    EditBoxDelegate* _delegate = nullptr;
    RefPtr<EventListenerTouchOneByOne> _touchListener;
    std::vector<Node*> _protectedChildren;  // retained
    bool _renderersDirty = true;
};

}  // namespace engine
