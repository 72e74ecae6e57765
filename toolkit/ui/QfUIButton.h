#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "engine/geometry.h"
#include "engine/label.h"
#include "foundation/QfCallFunc.h"
#include "foundation/QfGeometry.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/nodes/QfTouchProtocol.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace engine {
class Event;
class Touch;
}  // namespace engine

class QfLabel;
class QfNotification;

// The push button of every screen: a sprite with a look per state, registered with the touch dispatcher
// from its init on, that reports touches as control events (QfTouchDispatcher::sendTouchEvent, with the
// button as sender).
//
// States are bits; the normal bit is always set. What shows is the look of the highest bit set
// (highlighted, then disabled, then selected, then normal); a state without a look of its own shows the
// invalid look, which changes nothing, so the previous appearance stays.
//
// A claimed touch highlights the button; the highlight follows the touch in and out of the
// (touch-tolerance widened) bounding box while it moves; ending or cancelling clears it.
//
// Inside clipping and scrolling parents (read from the visit flags, QfNode::FLAGS_INSIDE_CLIPPING_NODE and
// QfUIScrollNode::FLAGS_INSIDE_SCROLL_NODE): a touch outside the visible clip box is not accepted (nor is
// any touch before the first visit, which finds out the clip box); inside a scroll node the button does
// not swallow touches, so the scroll node still scrolls, and a release after the button moved more than
// 2 points is no tap and sends nothing.
//
// A titled button (configureTitle) is a nine-slice sprite sized around its title label, within
// preferred and maximum sizes; a title too large for the maximum shrinks its font to fit.
//
// Rendering thread only.
class QfUIButton : public QfSprite, public QfTouchProtocol {
  public:
    enum class State : uint8_t { Normal = 1, Selected = 2, Disabled = 4, Highlighted = 8 };

    struct Look {
        std::string image;  // file or sprite-frame name of the background; empty leaves it as it is
        int opacity = -1;   // 0-255; -1 leaves it as it is
        engine::Color3B colour = engine::Color3B::WHITE;
        std::string title;      // empty leaves it as it is
        int titleOpacity = -1;  // -1 leaves it as it is
        engine::Color3B titleColour = engine::Color3B::WHITE;
    };
    // The look of every state that has none of its own.
    static const Look invalidLook;

    // The farthest (points, along x or y) a button inside a scroll node may move between touch down and
    // touch up for the release to count as a tap.
    static constexpr float kScrollTapTolerance = 2.0f;

    using LocalizationCallback = std::function<void(QfNotification*)>;

    // Autoreleased, or null when init fails. The argument order differs from the bit order.
    static QfUIButton* create();
    static QfUIButton* createWithLooks(const Look& normal, const Look& highlighted, const Look& disabled,
                                       const Look& selected);
    static QfUIButton* createWithImages(const std::string& normal, const std::string& highlighted,
                                        const std::string& disabled, const std::string& selected);

    QfUIButton();
    // Removes its touch observer and its control-event observers from the dispatcher.
    ~QfUIButton() override;

    // Files the looks under the normal, highlighted, disabled and selected states (a state that already
    // has a look keeps it), then runs the plain sprite init.
    virtual bool initWithLooks(const Look& normal, const Look& highlighted, const Look& disabled,
                               const Look& selected);
    // Looks that carry only an image.
    virtual bool initWithImages(const std::string& normal, const std::string& highlighted,
                                const std::string& disabled, const std::string& selected);

    virtual void sendActionsForEvent(engine::Touch* touch, QfUIControlEvents event);
    virtual bool isPushed() const { return _pushed; }

    bool qfTouchBegan(engine::Touch* touch, engine::Event* event) override;
    void qfTouchMoved(engine::Touch* touch, engine::Event* event) override;
    void qfTouchEnded(engine::Touch* touch, engine::Event* event) override;
    void qfTouchCancelled(engine::Touch* touch, engine::Event* event) override;

    virtual bool isEnabled() const;
    virtual bool isHighlighted() const;
    virtual bool isSelected() const;
    virtual void setEnabled(bool enabled);
    virtual void setHighlighted(bool highlighted);
    virtual void setSelected(bool selected);

    // The look filed under exactly that state, else the invalid look.
    virtual Look getLookForState(State state) const;
    // With apply, a look of the state on show is applied at once (over the look it replaces).
    virtual void setLookForState(const Look& look, State state, bool apply);
    virtual std::string getImageForState(State state) const;
    virtual void setImageForState(const std::string& image, State state, bool apply);
    virtual int getOpacityForState(State state) const;
    virtual void setOpacityForState(int opacity, State state, bool apply);
    virtual engine::Color3B getColorForState(State state) const;
    virtual void setColorForState(const engine::Color3B& colour, State state, bool apply);
    virtual std::string getTitleForState(State state) const;
    virtual void setTitleForState(const std::string& title, State state, bool apply);
    virtual int getTitleOpacityForState(State state) const;
    virtual void setTitleOpacityForState(int opacity, State state, bool apply);
    virtual engine::Color3B getTitleColorForState(State state) const;
    virtual void setTitleColorForState(const engine::Color3B& colour, State state, bool apply);

    // Switches to the state bits, applying the look of the displayed state; nothing for the current ones.
    virtual void enterState(State state);
    // The highest bit set (0 for none).
    virtual State getDisplayedState(State state) const;
    // Applies what the new look says that the old one did not and the button does not show already.
    virtual void needsLayout(const Look& newLook, const Look& oldLook);
    // Called after every state change; for subclasses.
    virtual void stateOnSwitched(State newState, State oldState);

    // Makes the button a nine-slice sprite with a title label and lays it out at once.
    virtual void configureTitle(const QfEdgeInsets& insets, const engine::Size& preferredSize,
                                const engine::Size& maxSize, const std::string& title,
                                const std::string& fontName, float fontSize,
                                engine::TextHAlignment hAlignment, engine::TextVAlignment vAlignment,
                                float horizontalPadding, float verticalPadding);
    // Sizes, font size and paddings mark the title layout for the next visit when the value changes. The
    // font name, outline and shadow need a title label; they pass on to it and mark the layout.
    virtual void setPreferredSize(const engine::Size& size);
    virtual void setMaxSize(const engine::Size& size);
    virtual void setTitleFontName(const std::string& fontName);
    virtual void setTitleFontSize(float fontSize);
    virtual void setHorizontalPadding(float padding);
    virtual void setVerticalPadding(float padding);
    virtual void setTitleOutline(const engine::Color4B& colour, int size);
    virtual void setTitleShadow(const engine::Color4B& colour, const engine::Size& offset, int blur);
    // Replaces the title label (null does nothing) and takes its text, opacity, colour and font size as
    // the normal look's title and the layout's font size.
    virtual void assignTitleLabel(QfLabel* label);
    // Needs a title label; a new text marks the layout for the next visit.
    virtual void setTitle(const std::string& text);
    // Sizes a nine-slice button around its title label; nothing otherwise.
    virtual void needsTitleLayout();
    virtual const engine::Size& getPreferredSize() const { return _preferredSize; }
    virtual const engine::Size& getMaxSize() const { return _maxSize; }
    virtual float getHorizontalPadding() const { return _horizontalPadding; }
    virtual float getVerticalPadding() const { return _verticalPadding; }

    // At most one callback, called with each "LOCALIZATION_NOTIFICATION"; callNow calls it at once with
    // no notification. An empty callback mutes.
    virtual void setOnLocalizationChangeFunc(const LocalizationCallback& callback, bool callNow);
    virtual void muteLocalizationChange();

    // Reads the clip box and the scroll flag of the parents, and runs a pending title layout.
    void visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
               uint32_t parentFlags = 0) override;
    // Every init ends here: registers the button with the touch dispatcher and shows the normal look.
    using QfSprite::initWithTexture;
    bool initWithTexture(engine::Texture2D* texture, const engine::Rect& rect, bool rotated) override;

    State getState() const { return _state; }
    QfLabel* getTitleLabel() const { return _titleLabel.get(); }
    float getTitleFontSize() const { return _titleFontSize; }
    // World space: the visible clip box of the last visit, or QfGLView::NO_SCISSOR_RECT outside clipping.
    const engine::Rect& getHitRect() const { return _hitRect; }
    bool isInsideScroll() const { return _insideScroll; }
    bool isTitleLayoutPending() const { return _titleLayoutPending; }

  private:
    // The point whose movement tells a tap from a scroll.
    engine::Vec2 scrollReferencePoint() const;

    bool _pushed = false;
    engine::Vec2 _touchDownPoint;
    State _state = State::Normal;
    std::map<State, Look> _looks;
    engine::Rect _hitRect;
    bool _insideScroll = false;
    bool _titleLayoutPending = false;
    engine::RefPtr<QfLabel> _titleLabel;  // a child
    float _titleFontSize = 12.0f;
    engine::Size _preferredSize;
    engine::Size _maxSize;
    float _horizontalPadding = 0.0f;
    float _verticalPadding = 0.0f;
    LocalizationCallback _localizationCallback;
    bool _observingLocalization = false;
};

// True when the sets share a bit.
constexpr bool operator&(QfUIButton::State a, QfUIButton::State b) {
    return (static_cast<uint8_t>(a) & static_cast<uint8_t>(b)) != 0;
}
// Union.
constexpr QfUIButton::State operator+(QfUIButton::State a, QfUIButton::State b) {
    return static_cast<QfUIButton::State>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
// The left set without the bits of the right one.
constexpr QfUIButton::State operator-(QfUIButton::State a, QfUIButton::State b) {
    return static_cast<QfUIButton::State>(static_cast<uint8_t>(a) & ~static_cast<uint8_t>(b));
}
