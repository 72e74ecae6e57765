#pragma once

#include <cstdint>
#include <string>

#include "engine/geometry.h"
#include "engine/renderer.h"
#include "engine/scroll_view.h"
#include "foundation/QfGeometry.h"
#include "toolkit/nodes/QfNodeProtocol.h"
#include "toolkit/nodes/QfScissorClipping.h"

extern template class QfScissorClipping<engine::ScrollView>;

class QfUIScrollBar;
class QfUIScrollNode;

// Hears a scroll node. The engine's hooks forward to the scroll-node ones; a node also reports when its
// scrolling has settled (a drag, a fling or an animated offset came to rest inside the limits).
class QfUIScrollNodeDelegate : public engine::ScrollViewDelegate {
  public:
    ~QfUIScrollNodeDelegate() override = default;

    void scrollViewDidScroll(engine::ScrollView* view) override;
    void scrollViewDidZoom(engine::ScrollView* view) override;

    virtual void scrollNodeDidScroll(QfUIScrollNode* /*scrollNode*/) {}
    virtual void scrollNodeDidZoom(QfUIScrollNode* /*scrollNode*/) {}
    virtual void scrollNodeDidSettled(QfUIScrollNode* /*scrollNode*/) {}
};

// The toolkit's scrollable area: the engine's scroll view with
// - clipping by the nested scissor scheme of QfNode (QfScissorClipping: scroll nodes and clipping nodes
//   nest either way);
// - its content visited with FLAGS_INSIDE_SCROLL_NODE, plus FLAGS_INSIDE_CLIPPING_NODE where it set a
//   scissor box of its own: buttons stop swallowing touches there and drop taps that scrolled;
// - content insets that widen the scrollable range beyond the content (the minimum offset moves by
//   (-right, -top), the maximum by (left, bottom));
// - a deceleration factor of its own (0.95 per frame by default);
// - a settle report to its delegate (a QfUIScrollNodeDelegate), when relocation finds nothing to move or
//   an animated offset arrives;
// - optional scroll bars (children tagged 2 and 3) showing the visible fraction and position, fading out
//   when scrolling stops.
// It is positioned by its anchor point, unlike the engine's scroll view.
class QfUIScrollNode : public QfScissorClipping<engine::ScrollView>, public QfNodeProtocol {
  public:
    static constexpr uint32_t FLAGS_INSIDE_SCROLL_NODE = 0x80000000;
    static constexpr int HORIZONTAL_BAR_TAG = 2;
    static constexpr int VERTICAL_BAR_TAG = 3;
    static constexpr float DEFAULT_DECELERATE_RATE = 0.95f;

    // Autoreleased, null when init fails. Both have scroll bars in both directions until the direction is
    // set.
    static QfUIScrollNode* create();
    static QfUIScrollNode* create(const engine::Size& viewSize, engine::Node* container);
    ~QfUIScrollNode() override;

    // The engine's initialisation, then enableScrollBar(true).
    bool initWithViewSize(const engine::Size& viewSize, engine::Node* container = nullptr) override;

    // Stops the offset animation and its per-frame reports; no settle report.
    void stopAnimatedContentOffset() override;
    engine::Vec2 minContainerOffset() override;
    engine::Vec2 maxContainerOffset() override;
    // Resizes the bars to the new view.
    void setViewSize(const engine::Size& size) override;
    // Rebuilds the bars for a new direction.
    void setDirection(Direction direction) override;
    // Clamps on both axes whatever the direction; reports the settle when nothing has to move.
    void relocateContainer(bool animated) override;
    // As the engine's, with getScrollDecelerateRate() as the factor.
    void deaccelerateScrolling(float dt) override;
    // The clipped visit (QfScissorClipping::visitClipped, bypassing the engine scroll view's own
    // clipping), with FLAGS_INSIDE_SCROLL_NODE added to the subtree's flags.
    void visit(engine::Renderer* renderer, const engine::AffineTransform& parentTransform,
               uint32_t parentFlags = 0) override;
    // The view rectangle (0, 0, view size) in the parent's space.
    engine::Rect getBoundingBox() const;

    virtual void enableScrollBar(bool enabled);
    virtual void setScrollBarIsAutoHide(bool autoHide);
    // Moves the bars away from the view's edges: the horizontal bar's y becomes -offset, the vertical
    // bar's x view width + offset.
    virtual void setScrollBarPositionOffset(float offset);
    virtual void setScrollBarSliderImage(const std::string& capImage, const std::string& bodyImage);
    virtual void setScrollBarSliderColor(const engine::Color3B& color);
    virtual void setScrollBarShownOpacity(uint8_t opacity);
    // Removes the bars and, while they are enabled, makes those the direction needs.
    virtual void configureScrollBar(bool autoHide);
    virtual QfEdgeInsets getContentInsets() const { return _contentInsets; }
    virtual void setContentInsets(const QfEdgeInsets& insets) { _contentInsets = insets; }
    // The engine scroll view's clip-to-bounds flag.
    bool isClippingEnabled() const override { return isClippingToBounds(); }
    virtual void setClippingEnabled(bool enabled) { setClippingToBounds(enabled); }
    virtual float getScrollDecelerateRate() const { return _scrollDecelerateRate; }
    virtual void setScrollDecelerateRate(float rate) { _scrollDecelerateRate = rate; }
    // Into the content container.
    virtual void addChildToContainer(engine::Node* node);

    bool isScrollBarEnabled() const { return _scrollBarEnabled; }
    bool isScrollBarAutoHide() const { return _scrollBarAutoHide; }
    // Null when the bar does not exist.
    QfUIScrollBar* getHorizontalScrollBar() const;
    QfUIScrollBar* getVerticalScrollBar() const;

  protected:
    QfUIScrollNode();

    // The engine's step, then the settle report.
    void stoppedAnimatedScroll(engine::Node* node) override;
    // The delegate as a scroll-node delegate; null when there is none or it is only an engine one.
    QfUIScrollNodeDelegate* scrollNodeDelegate() const;
    void removeScrollBars();
    // The view rectangle.
    engine::Rect getScissorLocalRect() const override;

    bool _scrollBarEnabled = false;
    bool _scrollBarAutoHide = true;
    QfEdgeInsets _contentInsets;
    float _scrollDecelerateRate = DEFAULT_DECELERATE_RATE;
};
