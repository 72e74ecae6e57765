#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/renderer.h"

namespace engine {

class Action;
class CallFunc;
class Event;
class MoveTo;
class Sequence;
class EventListenerTouchOneByOne;
class ScrollView;
class Touch;

// Hears a scroll view move its content (each offset change, each frame of an animated offset) and zoom.
class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView* /*view*/) {}
    virtual void scrollViewDidZoom(ScrollView* /*view*/) {}
};

// A rectangle of the view size through which a larger container is seen. The player drags the container
// with one finger (pinches it with two, between the minimum and maximum zoom scale); after a drag the
// container keeps the speed of the last move and slows down frame by frame, then springs back inside its
// limits.
//
// Geometry: the content offset is the container's position in this node's space; the view shows
// (0, 0, view size). The container is anchored at its bottom-left corner, so offset (0, 0) shows its
// bottom-left part, and the offsets that keep the view covered run from minContainerOffset() (view size
// minus the scaled container size) to maxContainerOffset() (0, 0). When the container is smaller than the
// view the maximum wins. This node's own content size is always the view size.
//
// Children added to a scroll view go into the container (addChild forwards), except the container itself.
//
// The numbers the behaviour rests on:
// - a touch drags only once it has moved MOVE_THRESHOLD points from where it went down, along the
//   scrolled axes; the content follows the finger from that point on, without jumping by the threshold;
// - deceleration runs once per frame (not per second: a step is a frame): the offset moves by the last
//   move's distance, which is then multiplied by DECELERATE_RATE; it ends once neither component exceeds
//   DECELERATE_STOP_SPEED, or when the offset leaves the limits widened by BOUNCE_RATIO of the view size
//   (bouncing) or reaches them (not bouncing);
// - an animated offset, including the spring back, takes BOUNCE_DURATION seconds;
// - at most MAX_TRACKED_TOUCHES touches are tracked; none is taken once a drag has started moving.
//
// Rendering thread only.
class ScrollView : public Node {
  public:
    enum class Direction { NONE = -1, HORIZONTAL = 0, VERTICAL = 1, BOTH = 2 };

    static constexpr float MOVE_THRESHOLD = 7.0f;
    static constexpr float DECELERATE_RATE = 0.95f;
    static constexpr float DECELERATE_STOP_SPEED = 1.0f;
    static constexpr float BOUNCE_RATIO = 0.2f;
    static constexpr float BOUNCE_DURATION = 0.15f;
    static constexpr size_t MAX_TRACKED_TOUCHES = 2;
    // The view size of a scroll view made without one.
    static constexpr float DEFAULT_VIEW_SIDE = 200.0f;

    // Autoreleased, after initWithViewSize; null when that fails. Without a container one is made.
    static ScrollView* create();
    static ScrollView* create(const Size& viewSize, Node* container = nullptr);
    ~ScrollView() override;

    // A default view size.
    bool init() override;
    // Leaves clipping, bouncing and touches on and the direction BOTH.
    virtual bool initWithViewSize(const Size& viewSize, Node* container = nullptr);

    // Content offset. Not animated, the container moves at once (clamped to the limits when not
    // bouncing) and the delegate hears of it even when it did not move; animated, it takes
    // BOUNCE_DURATION.
    virtual void setContentOffset(const Vec2& offset, bool animated = false);
    Vec2 getContentOffset() const;
    // Moves there over `duration` seconds, reporting every frame, then once more at the end
    // (stoppedAnimatedScroll). Replaces an animation that is running.
    virtual void setContentOffsetInDuration(const Vec2& offset, float duration);
    // Stops an animated offset where it is, without the final report.
    virtual void stopAnimatedContentOffset();
    bool isAnimatingContentOffset() const { return _animatedScroll != nullptr; }
    // Records a running action as the animated scroll (retained), which stopAnimatedContentOffset and a
    // new drag remove: offset animations of subclasses run their own actions. Null forgets the current
    // one without stopping it.
    void setAnimatedScroll(Action* action);
    Action* getAnimatedScroll() const { return _animatedScroll.get(); }

    // The container's scale, within [min scale, max scale] (both 1 unless set): the point of the
    // container at the view's centre stays there.
    virtual void setZoomScale(float scale);
    float getZoomScale() const;
    float getMinScale() const { return _minScale; }
    float getMaxScale() const { return _maxScale; }
    void setMinScale(float scale) { _minScale = scale; }
    void setMaxScale(float scale) { _maxScale = scale; }

    virtual Vec2 minContainerOffset();
    virtual Vec2 maxContainerOffset();

    const Size& getViewSize() const { return _viewSize; }
    virtual void setViewSize(const Size& size);
    // The view size, so that the two never disagree.
    void setContentSize(const Size& size) override;
    // The view rectangle in world space.
    Rect getViewRect() const;

    Node* getContainer() const { return _container; }
    // Replaces (and cleans up) the current container; null is ignored. The new one is anchored at its
    // bottom-left corner at offset (0, 0).
    void setContainer(Node* container);

    Direction getDirection() const { return _direction; }
    virtual void setDirection(Direction direction) { _direction = direction; }

    // Not retained.
    ScrollViewDelegate* getDelegate() const { return _delegate; }
    void setDelegate(ScrollViewDelegate* delegate) { _delegate = delegate; }

    bool isBounceable() const { return _bounceable; }
    void setBounceable(bool bounceable) { _bounceable = bounceable; }
    bool isClippingToBounds() const { return _clippingToBounds; }
    void setClippingToBounds(bool clipping) { _clippingToBounds = clipping; }

    // Touches are on after init. Switching them off forgets the tracked touches and the drag.
    bool isTouchEnabled() const { return _touchListener != nullptr; }
    void setTouchEnabled(bool enabled);
    // Touches this view claims go no further (on by default).
    void setSwallowTouches(bool swallow);
    EventListenerTouchOneByOne* getTouchListener() const { return _touchListener.get(); }

    // A finger is on the view and may drag it.
    bool isDragging() const { return _dragging; }
    // The current drag has passed the movement threshold.
    bool isTouchMoved() const { return _touchMoved; }
    size_t getTrackedTouchCount() const { return _touches.size(); }
    // The distance of the last drag move, which deceleration starts from.
    Vec2 getScrollDistance() const { return _scrollDistance; }
    bool isDecelerating() const;

    // Touch handling, overridable by subclasses that add their own (the listener calls these).
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);

    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;

    // With clipping, the subtree is drawn under the view rectangle as scissor box (intersected with the
    // box already in force).
    void visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags = 0) override;
    void onExit() override;

    // Clamps the offset into the limits along the scrolled axes; moves there (animated or not) when
    // that changes it.
    virtual void relocateContainer(bool animated);
    // One frame of deceleration (scheduled every frame after a drag with movement ends).
    virtual void deaccelerateScrolling(float dt);

  protected:
    ScrollView();

    // Run by the animated offset when it arrives.
    virtual void stoppedAnimatedScroll(Node* node);
    // Every frame while an animated offset runs.
    virtual void performedAnimatedScroll(float dt);

    // One frame of deceleration with the given factor: the step of deaccelerateScrolling, which
    // subclasses with a factor of their own call with theirs.
    void decelerate(float rate);
    void scheduleDeceleration();
    void unscheduleDeceleration();
    // The direction includes the horizontal (vertical) axis.
    bool scrollsX() const { return _direction == Direction::HORIZONTAL || _direction == Direction::BOTH; }
    bool scrollsY() const { return _direction == Direction::VERTICAL || _direction == Direction::BOTH; }
    // Whether the node and every ancestor are visible.
    bool isVisibleInHierarchy() const;
    bool isTracked(const Touch* touch) const;
    void forgetTouch(Touch* touch);
    void forgetAllTouches();
    Vec2 clampOffset(const Vec2& offset, bool x, bool y);

    Node* _container = nullptr;  // also a child
    Size _viewSize;
    Direction _direction = Direction::BOTH;
    ScrollViewDelegate* _delegate = nullptr;
    bool _bounceable = true;
    bool _clippingToBounds = true;
    bool _dragging = false;
    bool _touchMoved = false;
    bool _pinched = false;  // two fingers were down during the current touch sequence
    Vec2 _touchStart;       // this node's space
    Vec2 _touchPoint;
    Vec2 _scrollDistance;
    float _touchLength = 0.0f;  // distance of two pinching fingers
    float _minScale = 1.0f;
    float _maxScale = 1.0f;
    std::vector<RefPtr<Touch>> _touches;
    RefPtr<EventListenerTouchOneByOne> _touchListener;
    bool _swallowTouches = true;
    RefPtr<Action> _animatedScroll;

  private:
    // Takes the container's place: the old one is removed, the new one taken from its parent and put at
    // the origin by its bottom-left corner.
    void adoptContainer(Node* container);
    void onBeforeDraw();
    void onAfterDraw();

    CustomCommand _beforeDrawCommand;
    CustomCommand _afterDrawCommand;
    Rect _clipRect;  // the view rectangle in world space, as visited
    bool _scissorRestore = false;
    Rect _parentScissor;
    // The last animated offset change (a move, then the report): made over for the next one once the
    // action manager is done with it, as lists spring back after every fling.
    RefPtr<MoveTo> _offsetMove;
    RefPtr<CallFunc> _offsetDone;
    RefPtr<Sequence> _offsetScroll;
};

}  // namespace engine
