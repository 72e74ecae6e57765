#pragma once

#include <cstdint>
#include <string>

#include "engine/geometry.h"
#include "engine/node.h"

namespace engine {
class FadeOut;
}
class QfSprite;
class QfUIScrollNode;

// A scroll node's bar along one axis: a slider of two end caps and a stretched body whose length is the
// visible fraction of the content and whose place is the scrolled position; it shrinks while the
// content is pulled past an end. Laid out at every visit from the scroll node's view, container, offset
// and insets. An auto-hiding bar starts transparent, shows while the player drags and fades out over
// FADE_DURATION once the offset stayed put for a frame.
//
// The slider is drawn upright (along y); a horizontal bar turns it by 90 degrees. A horizontal bar is
// anchored at its bottom middle, a vertical one at its right middle.
class QfUIScrollBar : public engine::Node {
  public:
    static constexpr uint8_t DEFAULT_SHOWN_OPACITY = 102;
    static constexpr float FADE_DURATION = 0.2f;
    static const engine::Color3B DEFAULT_SLIDER_COLOR;  // (52, 65, 87)

    // Autoreleased; null when init fails.
    static QfUIScrollBar* create(QfUIScrollNode* scrollNode, bool horizontal, bool autoHide);
    ~QfUIScrollBar() override;

    using engine::Node::init;
    // The scroll node is not retained (the bar is its child).
    virtual bool init(QfUIScrollNode* scrollNode, bool horizontal, bool autoHide);
    // Lays the slider out, then visits as a node does.
    void visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
               uint32_t parentFlags = 0) override;

    // Both names must be given (files or sprite frames); stops at the first that gives no texture.
    void setSliderImage(const std::string& capImage, const std::string& bodyImage);
    void setSliderColor(const engine::Color3B& color);
    uint8_t getShownOpacity() const { return _shownOpacity; }
    void setShownOpacity(uint8_t opacity) { _shownOpacity = opacity; }
    bool isAutoHide() const { return _autoHide; }
    void setAutoHide(bool autoHide) { _autoHide = autoHide; }

    // Along the bar's axis, without resizing.
    void locateSlider(float position);
    void resizeSlider(float length);
    void needsLayout();

    bool isHorizontal() const { return _horizontal; }
    QfUIScrollNode* getScrollNode() const { return _scrollNode; }
    // The scroll node lets go of a bar it removes, which may outlive it in someone else's hands.
    void detachFromScrollNode() { _scrollNode = nullptr; }
    engine::Node* getSlider() const { return _slider; }
    QfSprite* getTopCap() const { return _topCap; }
    QfSprite* getBottomCap() const { return _bottomCap; }
    QfSprite* getBody() const { return _body; }
    float getCapHeight() const { return _capHeight; }

  protected:
    QfUIScrollBar() = default;

    // Caps and body in their places for the current cap height.
    void placeSliderParts();

    bool _horizontal = false;
    QfUIScrollNode* _scrollNode = nullptr;
    engine::Node* _slider = nullptr;  // children, held by the tree
    QfSprite* _topCap = nullptr;
    QfSprite* _bottomCap = nullptr;
    QfSprite* _body = nullptr;
    bool _autoHide = true;
    float _lastOffset = -1.0f;
    float _capHeight = 0.0f;
    uint8_t _shownOpacity = DEFAULT_SHOWN_OPACITY;
    // The fade, run again each time the list comes to rest once the slider is done with it.
    engine::RefPtr<engine::FadeOut> _fadeOut;
};
