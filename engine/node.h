#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/affine_transform.h"
#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"

namespace engine {

class Action;
class ActionManager;
class EventDispatcher;
class Renderer;
class Scheduler;
class Touch;

// An element of the scene tree.
//
// Tree: a node retains its children. A node has at most one parent; adding a node that already has a
// parent, the node itself or one of its ancestors is refused. Children are kept in the order they were
// added until sortAllChildren (run by visit) sorts them by local z order and arrival.
//
// Running: a node runs between onEnter() and onExit(); children enter and exit with their parent, and a
// child added to a running parent enters at once. onEnter resumes the node's actions and schedules,
// onExit pauses them, so actions run or schedules made on a node that is not running (or is paused) wait
// until it enters (or resumes).
//
// Actions and schedules go through the node's action manager and scheduler, scene-graph listeners through
// its event dispatcher: the ones set on it, else the current director's, looked up (and retained) the first
// time the node needs them while a director exists. Only acting, scheduling or asking for one of them makes
// a director, so a node that is built, arranged, visited and destroyed without doing so needs none. A node
// stops its actions and unschedules everything when destroyed.
class Node : public Ref {
  public:
    static constexpr int INVALID_TAG = -1;

    // Visit flags. A node visits its children with its parent's flags plus its own changes since its
    // last visit: FLAGS_TRANSFORM_DIRTY when its position, scale, rotation, skew, anchor point or parent
    // changed (so its world transform may have), FLAGS_CONTENT_SIZE_DIRTY when its content size did.
    // Bits from 16 up belong to subclasses, which add them to the flags of their own subtree (the
    // toolkit's clipping node sets 0x40000000); they reach every descendant of that visit.
    static constexpr uint32_t FLAGS_TRANSFORM_DIRTY = 1u << 0;
    static constexpr uint32_t FLAGS_CONTENT_SIZE_DIRTY = 1u << 1;
    static constexpr uint32_t FLAGS_DIRTY_MASK = FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY;

    static Node* create();
    Node();
    ~Node() override;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    virtual bool init();

    // Tree
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    // With cleanup, the child's actions and schedules are stopped too (recursively). Ignored for a node
    // that is not a child of this one.
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);

    const std::vector<Node*>& getChildren() const { return _children; }
    size_t getChildrenCount() const { return _children.size(); }
    Node* getParent() const { return _parent; }
    // The first child with the tag or name; nullptr when none.
    virtual Node* getChildByTag(int tag) const;
    virtual Node* getChildByName(const std::string& name) const;

    int getTag() const { return _tag; }
    virtual void setTag(int tag) { _tag = tag; }
    const std::string& getName() const { return _name; }
    virtual void setName(const std::string& name) { _name = name; }
    int getLocalZOrder() const { return _localZOrder; }
    // A node with a parent is re-ordered through the parent (reorderChild), which renews its arrival.
    // Setting the z order it already has changes nothing.
    virtual void setLocalZOrder(int z);
    // Order in which nodes were added to a parent; ties between equal z orders follow it.
    unsigned int getOrderOfArrival() const { return _orderOfArrival; }
    // Stamps the node as the latest arrival: it draws after every sibling of the same z order.
    void updateOrderOfArrival();
    // Gives a child a new z order and a new arrival stamp (even for its current z order). Ignored for a
    // node that is not a child of this one.
    virtual void reorderChild(Node* child, int localZOrder);
    // Sorts the children list by (local z order, arrival); visiting does this first. The list keeps the
    // order children were added in until then.
    virtual void sortAllChildren();
    static void sortNodesInDrawOrder(std::vector<Node*>& nodes);
    // Changes whenever a node is added to or removed from a parent or re-ordered, anywhere: caches of
    // the draw order (the event dispatcher's) compare it. Change z orders through setLocalZOrder or
    // reorderChild, never by writing the field, or such caches go stale.
    static unsigned int getTreeStamp();
    // Draw order among all nodes: the renderer's draws are recorded with it.
    float getGlobalZOrder() const { return _globalZOrder; }
    virtual void setGlobalZOrder(float z) { _globalZOrder = z; }

    // Running state
    virtual void onEnter();
    virtual void onExit();
    bool isRunning() const { return _running; }
    // Stops actions and schedules of this node and its descendants.
    virtual void cleanup();

    // Actions
    // Returns the action; it waits while the node is not running or paused. Null is ignored.
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    Action* getActionByTag(int tag) const;
    size_t getNumberOfRunningActions() const;

    // Schedules
    // Calls update(dt) every frame, at priority 0 or the given one.
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    virtual void update(float dt);
    // Timers of this node (see Scheduler for the timing rules).
    void schedule(std::function<void(float)> fn, float interval, const std::string& key);
    void schedule(std::function<void(float)> fn, float interval, unsigned int repeat, float delay,
                  const std::string& key);
    void scheduleOnce(std::function<void(float)> fn, float delay, const std::string& key);
    void unschedule(const std::string& key);
    bool isScheduled(const std::string& key) const;
    // The update and every timer.
    void unscheduleAllCallbacks();

    // Pauses or resumes this node's actions, schedules and scene-graph event listeners (not its
    // children's). onExit pauses, onEnter resumes.
    virtual void pause();
    virtual void resume();
    bool isPaused() const { return _paused; }

    // The one set, else the current director's (made if there is none), kept from then on.
    ActionManager* getActionManager() const;
    // Moves to another action manager; running actions are stopped.
    void setActionManager(ActionManager* manager);
    // The one set, else the current director's (made if there is none), kept from then on.
    Scheduler* getScheduler() const;
    // Moves to another scheduler; the update and timers are unscheduled.
    void setScheduler(Scheduler* scheduler);

    // Any object, retained while set.
    Ref* getUserObject() const { return _userObject.get(); }
    void setUserObject(Ref* object);

    // Geometry.
    //
    // A node's content is the rectangle (0, 0, content size) of its own space. The anchor point is a
    // point of that rectangle in fractions of its size; the node scales, skews and rotates around it, and
    // the position says where it sits in the parent, unless the anchor is ignored for positioning, in
    // which case the position is where the unrotated, unscaled content's origin sits.
    //
    // Node to parent: p -> position + L * (p - anchorInPoints), with L = R * S * K, where
    //   R rotates clockwise by the rotation in degrees (y points up): [cos r, sin r; -sin r, cos r],
    //   S = [scaleX, 0; 0, scaleY],
    //   K = [1, tan(skewX); tan(skewY), 1] (skews in degrees),
    // and, when the anchor is ignored for positioning, anchorInPoints is added to the position.
    // Transforms are 2D affine (AffineTransform), computed when asked for.
    const Size& getContentSize() const { return _contentSize; }
    // Overrides call this one: it marks the size (and the transform, which depends on it through the
    // anchor point) changed for the next visit.
    virtual void setContentSize(const Size& size);
    const Vec2& getAnchorPoint() const { return _anchorPoint; }
    virtual void setAnchorPoint(const Vec2& point);
    Vec2 getAnchorPointInPoints() const {
        return Vec2(_anchorPoint.x * _contentSize.width, _anchorPoint.y * _contentSize.height);
    }
    virtual void ignoreAnchorPointForPosition(bool ignore);
    void setIgnoreAnchorPointForPosition(bool ignore) { ignoreAnchorPointForPosition(ignore); }
    bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }
    float getSkewX() const { return _skewX; }
    float getSkewY() const { return _skewY; }
    virtual void setSkewX(float degrees);
    virtual void setSkewY(float degrees);

    AffineTransform getNodeToParentTransform() const;
    AffineTransform getParentToNodeTransform() const { return getNodeToParentTransform().inverse(); }
    // Through every ancestor up to the root: the parent's world transform times this node's. Both are
    // kept until any node's placement or the tree changes (every touch converts through them).
    AffineTransform getNodeToWorldTransform() const {
        return _worldStamp == s_transformStamp.load(std::memory_order_relaxed)
                   ? _worldTransform
                   : computeNodeToWorldTransform();
    }
    AffineTransform getWorldToNodeTransform() const {
        return _worldInverseStamp == s_transformStamp.load(std::memory_order_relaxed)
                   ? _worldInverse
                   : computeWorldToNodeTransform();
    }
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const {
        return getWorldToNodeTransform().apply(worldPoint);
    }
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const {
        return getNodeToWorldTransform().apply(nodePoint);
    }
    // Node points relative to the anchor point.
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
    // The touch's location (world space); null gives the zero point.
    Vec2 convertTouchToNodeSpace(const Touch* touch) const;
    Vec2 convertTouchToNodeSpaceAR(const Touch* touch) const;
    // The content rectangle through the node-to-parent transform: the axis-aligned box around it, in the
    // parent's space.
    Rect getBoundingBox() const;

    // Drawing: draw() queues the node's draw commands in the renderer (Renderer::addDraw with the node's
    // global z); the renderer records them when it renders.
    //
    // visit skips an invisible node and its children (keeping the dirty bits of parentFlags for its next
    // visit); otherwise it works out its flags (above), sorts the children, visits those below z 0, draws
    // the node, then visits the rest, passing each the node-to-world transform so far and its flags.
    // Overrides repeat the default argument.
    virtual void visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags = 0);
    // Draws this node alone; a plain node draws nothing.
    virtual void draw(Renderer* renderer, const AffineTransform& transform);
    // This node's own changes since its last visit, as visit flags (FLAGS_DIRTY_MASK bits).
    uint32_t getDirtyFlags() const { return _dirtyFlags; }

    // Opacity and colour. The displayed value is the node's own times its parent's displayed value when
    // the parent cascades (per channel, / 255), else its own. A node passes its displayed value on to its
    // children while its cascade flag is on; both flags are off by default.
    uint8_t getOpacity() const { return _realOpacity; }
    uint8_t getDisplayedOpacity() const { return _displayedOpacity; }
    virtual void setOpacity(uint8_t opacity);
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    bool isCascadeOpacityEnabled() const { return _cascadeOpacityEnabled; }
    virtual void setCascadeOpacityEnabled(bool enabled);
    const Color3B& getColor() const { return _realColor; }
    const Color3B& getDisplayedColor() const { return _displayedColor; }
    virtual void setColor(const Color3B& color);
    virtual void updateDisplayedColor(const Color3B& parentColor);
    bool isCascadeColorEnabled() const { return _cascadeColorEnabled; }
    virtual void setCascadeColorEnabled(bool enabled);

    // The current director's dispatcher (made if there is none), kept from the first call on; the node's
    // scene-graph listeners are removed from it when the node is destroyed.
    EventDispatcher* getEventDispatcher() const;

    // Plain properties.
    const Vec2& getPosition() const { return _position; }
    float getPositionX() const { return _position.x; }
    float getPositionY() const { return _position.y; }
    void setPositionX(float x) { setPosition(Vec2(x, _position.y)); }
    void setPositionY(float y) { setPosition(Vec2(_position.x, y)); }
    void setPosition(const Vec2& position) {
        if (position == _position) return;
        _position = position;
        markTransformDirty();
    }
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    // The X scale; equal to Y after setScale.
    float getScale() const { return _scaleX; }
    void setScale(float scale) {
        _scaleX = _scaleY = scale;
        markTransformDirty();
    }
    void setScaleX(float scale) {
        _scaleX = scale;
        markTransformDirty();
    }
    void setScaleY(float scale) {
        _scaleY = scale;
        markTransformDirty();
    }
    float getRotation() const { return _rotation; }
    void setRotation(float degrees) {
        _rotation = degrees;
        markTransformDirty();
    }
    bool isVisible() const { return _visible; }
    // Virtual: actions, timelines and the scene loader reach subclasses that react to being shown (an
    // emitter restarts) through a plain Node pointer.
    virtual void setVisible(bool visible) { _visible = visible; }

  protected:
    // The node's placement changed: FLAGS_TRANSFORM_DIRTY for its next visit, and every cached world
    // transform is stale. Subclasses writing the geometry fields themselves call it.
    void markTransformDirty() {
        _dirtyFlags |= FLAGS_TRANSFORM_DIRTY;
        transformsChanged();
    }
    // Cached world transforms are checked against one stamp, moved on by any change of placement or of
    // the tree anywhere. Atomic: trees are also built on loader threads.
    static void transformsChanged() { s_transformStamp.fetch_add(1, std::memory_order_relaxed); }

    // Adds without the checks of addChild; used by the public overloads.
    void insertChild(Node* child, int localZOrder, int tag, const std::string& name, bool setName);
    bool canAdopt(const Node* child) const;
    // Paused state handed to the managers for new actions and schedules.
    bool waitsForRun() const { return !_running || _paused; }
    // Called when the displayed colour or opacity changed; for nodes that keep vertex colours.
    virtual void updateColor() {}
    // The displayed values from the parent's, and on to the children.
    void updateCascadeOpacity();
    void updateCascadeColor();
    // The flags a visit passes to the children: parentFlags plus this node's own changes, which are then
    // cleared. Subclasses that visit on their own call it once per visit.
    uint32_t processParentFlags(uint32_t parentFlags);
    // For a visit that is skipped: the parent's changes are kept until the node is visited again, so
    // that the subtree hears of them then.
    void deferParentFlags(uint32_t parentFlags) { _dirtyFlags |= parentFlags & FLAGS_DIRTY_MASK; }
    // For stopping, pausing and forgetting: the node's own, else the current director's (then kept), null
    // when there is neither. They never make a director, so teardown cannot bring a destroyed one back.
    ActionManager* actionManagerIfAny() const;
    Scheduler* schedulerIfAny() const;
    EventDispatcher* eventDispatcherIfAny() const;

    Node* _parent = nullptr;
    std::vector<Node*> _children;
    int _tag = INVALID_TAG;
    std::string _name;
    int _localZOrder = 0;
    unsigned int _orderOfArrival = 0;

    Vec2 _position;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _rotation = 0.0f;
    bool _visible = true;

    // What a touch reads of every node it passes (running, user object, size, world inverse), together.
    bool _running = false;
    bool _paused = false;
    RefPtr<Ref> _userObject;
    Size _contentSize;

  private:
    mutable AffineTransform _worldInverse;
    mutable uint64_t _worldInverseStamp = 0;

  protected:
    Vec2 _anchorPoint;
    bool _ignoreAnchorPointForPosition = false;
    float _skewX = 0.0f;
    float _skewY = 0.0f;
    float _globalZOrder = 0.0f;
    uint32_t _dirtyFlags = FLAGS_DIRTY_MASK;  // nothing was visited yet

    uint8_t _realOpacity = 255;
    uint8_t _displayedOpacity = 255;
    Color3B _realColor = Color3B::WHITE;
    Color3B _displayedColor = Color3B::WHITE;
    bool _cascadeOpacityEnabled = false;
    bool _cascadeColorEnabled = false;

  private:
    AffineTransform computeNodeToWorldTransform() const;
    AffineTransform computeWorldToNodeTransform() const;

    static std::atomic<uint64_t> s_transformStamp;
    // The world transform (its inverse is kept with the size, above), valid while its stamp equals
    // s_transformStamp (a new node's 0 never does).
    mutable AffineTransform _worldTransform;
    mutable uint64_t _worldStamp = 0;

    // Bound on first need (above); reached only through the accessors, never read directly.
    mutable RefPtr<ActionManager> _actionManager;
    mutable RefPtr<Scheduler> _scheduler;
    mutable RefPtr<EventDispatcher> _eventDispatcher;
};

}  // namespace engine
