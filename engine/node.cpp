/*
 * Maintains a tree of reference-counted nodes and carries running state, transforms, colour and
 * opacity down it. A parent holds one reference to each child, while the child's parent pointer is
 * a plain back link, cleared whenever the two separate. Linking goes through insertChild, which
 * also starts the child if the parent is running; removeChild stops it, optionally cleans it up,
 * and only then unlinks it. Drawing is a recursive visit that sorts the children, passes the
 * accumulated transform and dirty flags down, and draws the node between its negative and its
 * other children. World transforms are cached against a global stamp, and actions, schedules and
 * listeners are delegated to managers looked up on first need.
 */
#include "engine/node.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <new>

#include "engine/action.h"
#include "engine/action_manager.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/renderer.h"
#include "engine/scheduler.h"
#include "engine/touch.h"

namespace engine {

namespace {

// Nodes are built and arranged on the rendering thread only.
unsigned int g_orderOfArrival = 0;
// Moves on whenever children are linked, unlinked or reordered in any tree, so a holder of an
// earlier value can tell that something changed by comparing for equality. It does not say which
// tree changed.
unsigned int g_treeStamp = 0;

// Children retained for the length of a walk that runs user code (onEnter, onExit, cleanup), which may
// add or remove children meanwhile.
class ChildrenSnapshot {
  public:
    // The copy fixes which nodes the walk covers, and the references keep them alive. A node in it
    // may have left the parent by the time its turn comes, so walks that care check the parent
    // again.
    explicit ChildrenSnapshot(const std::vector<Node*>& children) : _nodes(children) {
        for (Node* node : _nodes) node->retain();
    }
    ~ChildrenSnapshot() {
        for (Node* node : _nodes) node->release();
    }
    ChildrenSnapshot(const ChildrenSnapshot&) = delete;
    ChildrenSnapshot& operator=(const ChildrenSnapshot&) = delete;
    const std::vector<Node*>& nodes() const { return _nodes; }

  private:
    std::vector<Node*> _nodes;
};

// The same for a visit, which runs every frame for every node with children: its lists come from a
// per-thread stack of buffers, one per depth of the walk, that keep their storage between frames.
class VisitSnapshot {
  public:
    explicit VisitSnapshot(const std::vector<Node*>& children) {
        // True only the first time this thread reaches the depth. A root's walk uses buffer 0, a
        // child's walk inside it buffer 1, and the next sibling's walk buffer 1 again.
        if (t_depth == t_buffers.size()) t_buffers.emplace_back();
        _nodes = &t_buffers[t_depth++];
        _nodes->assign(children.begin(), children.end());
        for (Node* node : *_nodes) node->retain();
    }
    ~VisitSnapshot() {
        // Released before the depth is given back: a release may run a destructor that visits.
        for (Node* node : *_nodes) node->release();
        // Clearing keeps the vector's capacity, so the next walk at this depth allocates only if
        // it has more children than any before it.
        _nodes->clear();
        --t_depth;
    }
    VisitSnapshot(const VisitSnapshot&) = delete;
    VisitSnapshot& operator=(const VisitSnapshot&) = delete;
    const std::vector<Node*>& nodes() const { return *_nodes; }

  private:
    // A deque: buffers must not move while shallower walks hold them.
    static thread_local std::deque<std::vector<Node*>> t_buffers;
    static thread_local size_t t_depth;
    std::vector<Node*>* _nodes;
};

thread_local std::deque<std::vector<Node*>> VisitSnapshot::t_buffers;
thread_local size_t VisitSnapshot::t_depth = 0;

}  // namespace

// Starts above every node's 0 ("never computed").
std::atomic<uint64_t> Node::s_transformStamp{1};

Node* Node::create() {
    return initAutoreleased(new (std::nothrow) Node(), [&](Node* node) { return node->init(); });
}

Node::Node() = default;

Node::~Node() {
    // Through the IfAny lookups: a node outliving the director must not make a new one on its way out.
    if (ActionManager* actions = actionManagerIfAny()) actions->removeAllActionsFromTarget(this);
    _actionManager = nullptr;
    if (Scheduler* scheduler = schedulerIfAny()) scheduler->unscheduleAllForTarget(this);
    _scheduler = nullptr;
    // Emptied before the walk, so that code run by a child's exit or destructor finds no children
    // here instead of a list being torn down.
    std::vector<Node*> children;
    children.swap(_children);
    if (!children.empty()) {
        ++g_treeStamp;
        transformsChanged();  // the children lose their parent
    }
    for (Node* child : children) {
        // Only reachable for a node destroyed while running, which no parent exited.
        if (child->_running) child->onExit();
        // A child with other owners outlives this node, and its back link would dangle if it were
        // not cleared before the release.
        child->_parent = nullptr;
        child->release();
    }
    _userObject = nullptr;
    if (EventDispatcher* dispatcher = eventDispatcherIfAny()) dispatcher->removeEventListenersForTarget(this);
}

// Managers

ActionManager* Node::getActionManager() const {
    // The manager is cached on first use, so a node keeps it even if the director later hands out
    // a different one.
    if (!_actionManager) _actionManager.reset(Director::getInstance()->getActionManager());
    return _actionManager.get();
}

Scheduler* Node::getScheduler() const {
    if (!_scheduler) _scheduler.reset(Director::getInstance()->getScheduler());
    return _scheduler.get();
}

EventDispatcher* Node::getEventDispatcher() const {
    if (!_eventDispatcher) _eventDispatcher.reset(Director::getInstance()->getEventDispatcher());
    return _eventDispatcher.get();
}

// With nothing cached and no director the result is null, and callers then skip their work. With a
// director it goes through the caching getter.
ActionManager* Node::actionManagerIfAny() const {
    if (!_actionManager && Director::hasInstance()) return getActionManager();
    return _actionManager.get();
}

Scheduler* Node::schedulerIfAny() const {
    if (!_scheduler && Director::hasInstance()) return getScheduler();
    return _scheduler.get();
}

EventDispatcher* Node::eventDispatcherIfAny() const {
    if (!_eventDispatcher && Director::hasInstance()) return getEventDispatcher();
    return _eventDispatcher.get();
}

bool Node::init() {
    return true;
}

// Tree

bool Node::canAdopt(const Node* child) const {
    if (!child || child->_parent) return false;
    // The walk runs from this node up to the root, so a node can adopt neither itself nor one of
    // its ancestors. Such a cycle would make the recursive walks endless.
    for (const Node* node = this; node; node = node->_parent)
        if (node == child) return false;
    return true;
}

// A child that cannot be adopted, including one that still has a parent, is ignored without a
// report: it must be removed from its old parent first. With setName false the child keeps the
// name it has.
void Node::insertChild(Node* child, int localZOrder, int tag, const std::string& name, bool setName) {
    if (!canAdopt(child)) return;
    child->retain();
    _children.push_back(child);
    child->_parent = this;
    child->markTransformDirty();  // a new parent, a new world transform
    child->_localZOrder = localZOrder;
    child->_tag = tag;
    if (setName) child->_name = name;
    // Numbers only grow, so siblings of equal z draw in the order they were added: of two at z 0
    // with arrivals 7 and 8, the first is drawn first and the second over it.
    child->_orderOfArrival = ++g_orderOfArrival;
    ++g_treeStamp;
    // A child takes its displayed colour from the new parent, not from whatever parent it had before.
    child->updateDisplayedOpacity(_cascadeOpacityEnabled ? _displayedOpacity : 255);
    child->updateDisplayedColor(_cascadeColorEnabled ? _displayedColor : Color3B::WHITE);
    // Kept last because onEnter runs user code, which has to see a fully linked child and may even
    // remove it. Nothing here touches the child afterwards.
    if (_running && !child->_running) child->onEnter();
}

void Node::addChild(Node* child) {
    if (child) insertChild(child, child->_localZOrder, child->_tag, std::string(), false);
}

void Node::addChild(Node* child, int localZOrder) {
    if (child) insertChild(child, localZOrder, child->_tag, std::string(), false);
}

void Node::addChild(Node* child, int localZOrder, int tag) {
    // No null test is needed here, since canAdopt rejects null. The other overloads read fields of
    // the child before that check is reached.
    insertChild(child, localZOrder, tag, std::string(), false);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name) {
    if (child) insertChild(child, localZOrder, child->_tag, name, true);
}

void Node::removeChild(Node* child, bool cleanup) {
    if (!child || child->_parent != this) return;
    RefPtr<Node> keep(child);  // onExit and cleanup may drop every other reference
    // Exit and cleanup run while the child is still attached, so their handlers can reach the
    // parent. Without cleanup, its actions and schedules stay registered but paused, and go on
    // when the node enters a tree again.
    if (child->_running) child->onExit();
    if (cleanup) child->cleanup();
    // onExit and cleanup ran user code: look the child up again.
    auto it = std::find(_children.begin(), _children.end(), child);
    if (it != _children.end() && child->_parent == this) {
        _children.erase(it);
        child->_parent = nullptr;
        child->markTransformDirty();
        ++g_treeStamp;
        child->release();  // the tree's reference
    }
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (tag == INVALID_TAG) return;
    removeChild(getChildByTag(tag), cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
    removeChild(getChildByName(name), cleanup);
}

void Node::removeFromParent() {
    removeFromParentAndCleanup(true);
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (_parent) _parent->removeChild(this, cleanup);
}

void Node::removeAllChildren() {
    removeAllChildrenWithCleanup(true);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    ChildrenSnapshot snapshot(_children);
    // Children that a handler has already detached fail removeChild's parent check and are passed
    // over. Children added during the walk are not in the snapshot and stay.
    for (Node* child : snapshot.nodes()) removeChild(child, cleanup);
}

Node* Node::getChildByTag(int tag) const {
    if (tag == INVALID_TAG) return nullptr;
    for (Node* child : _children)
        if (child->_tag == tag) return child;
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (Node* child : _children)
        if (child->_name == name) return child;
    return nullptr;
}

// Running state

void Node::onEnter() {
    if (_running) return;
    // Set before the children are walked: a child added by one of their handlers is then entered
    // by insertChild, as the snapshot does not contain it. It also makes a nested call return at
    // once.
    _running = true;
    resume();
    ChildrenSnapshot snapshot(_children);
    for (Node* child : snapshot.nodes()) {
        if (!_running) break;  // a child's onEnter took this node out again
        // A handler of an earlier sibling may have moved this child elsewhere or entered it
        // already.
        if (child->_parent == this && !child->_running) child->onEnter();
    }
}

void Node::onExit() {
    if (!_running) return;
    pause();
    _running = false;
    ChildrenSnapshot snapshot(_children);
    for (Node* child : snapshot.nodes()) {
        // A child's onExit brought this node back in. Going on would take out children that the
        // nested onEnter has just started.
        if (_running) break;
        if (child->_parent == this && child->_running) child->onExit();
    }
}

void Node::cleanup() {
    stopAllActions();
    unscheduleAllCallbacks();
    ChildrenSnapshot snapshot(_children);
    // Unlike entering and exiting, this has no parent check: a child detached during the walk is
    // still cleaned up.
    for (Node* child : snapshot.nodes()) child->cleanup();
}

// Actions

Action* Node::runAction(Action* action) {
    if (!action) return nullptr;
    // Adding needs a manager, so this lookup may bring up the director. The stopping and querying
    // methods below use the IfAny lookup and do without one.
    if (ActionManager* actions = getActionManager()) actions->addAction(action, this, waitsForRun());
    return action;
}

void Node::stopAllActions() {
    if (ActionManager* actions = actionManagerIfAny()) actions->removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action) {
    if (ActionManager* actions = actionManagerIfAny()) actions->removeAction(action);
}

void Node::stopActionByTag(int tag) {
    if (ActionManager* actions = actionManagerIfAny()) actions->removeActionByTag(tag, this);
}

void Node::stopAllActionsByTag(int tag) {
    if (ActionManager* actions = actionManagerIfAny()) actions->removeAllActionsByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const {
    ActionManager* actions = actionManagerIfAny();
    return actions ? actions->getActionByTag(tag, this) : nullptr;
}

size_t Node::getNumberOfRunningActions() const {
    ActionManager* actions = actionManagerIfAny();
    return actions ? actions->getNumberOfRunningActionsInTarget(this) : 0;
}

// Schedules

void Node::scheduleUpdate() {
    scheduleUpdateWithPriority(0);
}

// The callback captures this node without retaining it, so it must not outlive the node. The
// destructor therefore unschedules everything, and setScheduler does so before it switches.
void Node::scheduleUpdateWithPriority(int priority) {
    if (Scheduler* scheduler = getScheduler())
        scheduler->scheduleUpdate(this, priority, waitsForRun(), [this](float dt) { update(dt); });
}

void Node::unscheduleUpdate() {
    if (Scheduler* scheduler = schedulerIfAny()) scheduler->unscheduleUpdate(this);
}

void Node::update(float) {}

void Node::schedule(std::function<void(float)> fn, float interval, const std::string& key) {
    schedule(std::move(fn), interval, Scheduler::REPEAT_FOREVER, 0.0f, key);
}

void Node::schedule(std::function<void(float)> fn, float interval, unsigned int repeat, float delay,
                    const std::string& key) {
    if (Scheduler* scheduler = getScheduler())
        scheduler->schedule(std::move(fn), this, interval, repeat, delay, waitsForRun(), key);
}

// A repeat count of 0 stands for a single run after the delay, which makes the interval
// irrelevant.
void Node::scheduleOnce(std::function<void(float)> fn, float delay, const std::string& key) {
    schedule(std::move(fn), 0.0f, 0, delay, key);
}

void Node::unschedule(const std::string& key) {
    if (Scheduler* scheduler = schedulerIfAny()) scheduler->unschedule(key, this);
}

bool Node::isScheduled(const std::string& key) const {
    Scheduler* scheduler = schedulerIfAny();
    return scheduler && scheduler->isScheduled(key, this);
}

void Node::unscheduleAllCallbacks() {
    if (Scheduler* scheduler = schedulerIfAny()) scheduler->unscheduleAllForTarget(this);
}

// The node keeps its own flag besides telling the managers, so the state is recorded even when
// there is no manager to tell.
void Node::pause() {
    _paused = true;
    if (Scheduler* scheduler = schedulerIfAny()) scheduler->pauseTarget(this);
    if (ActionManager* actions = actionManagerIfAny()) actions->pauseTarget(this);
    if (EventDispatcher* dispatcher = eventDispatcherIfAny()) dispatcher->pauseEventListenersForTarget(this);
}

// onEnter calls this, so a pause made before the node entered the running tree does not survive
// entering.
void Node::resume() {
    _paused = false;
    if (Scheduler* scheduler = schedulerIfAny()) scheduler->resumeTarget(this);
    if (ActionManager* actions = actionManagerIfAny()) actions->resumeTarget(this);
    if (EventDispatcher* dispatcher = eventDispatcherIfAny()) dispatcher->resumeEventListenersForTarget(this);
}

// Looked up first, so that moving to the manager the node would have used anyway stops nothing.
void Node::setActionManager(ActionManager* manager) {
    ActionManager* current = actionManagerIfAny();
    if (!manager || manager == current) return;
    if (current) current->removeAllActionsFromTarget(this);
    _actionManager.reset(manager);
}

void Node::setScheduler(Scheduler* scheduler) {
    Scheduler* current = schedulerIfAny();
    if (!scheduler || scheduler == current) return;
    // Existing schedules are dropped, not carried over to the new scheduler; whoever needs them
    // has to schedule again.
    if (current) current->unscheduleAllForTarget(this);
    _scheduler.reset(scheduler);
}

void Node::setUserObject(Ref* object) {
    _userObject.reset(object);
}

// Z order

void Node::setLocalZOrder(int z) {
    if (z == _localZOrder) return;
    if (_parent) {
        _parent->reorderChild(this, z);
    } else {
        // A detached node needs no new arrival number, because insertChild assigns one when it is
        // added.
        _localZOrder = z;
    }
}

void Node::updateOrderOfArrival() {
    _orderOfArrival = ++g_orderOfArrival;
    ++g_treeStamp;
}

unsigned int Node::getTreeStamp() {
    return g_treeStamp;
}

// Even with an unchanged z the child gets a new arrival number and so moves in front of its
// siblings of equal z. setLocalZOrder returns early in that case and leaves the order alone.
void Node::reorderChild(Node* child, int localZOrder) {
    if (!child || child->_parent != this) return;
    child->_localZOrder = localZOrder;
    child->updateOrderOfArrival();
}

// Lower z comes first, then earlier arrival: (z 0, arrival 5), (z -1, arrival 9), (z 0, arrival 3)
// become (-1, 9), (0, 3), (0, 5). The check beforehand spares the sort in the usual frame, where
// nothing moved.
void Node::sortNodesInDrawOrder(std::vector<Node*>& nodes) {
    auto before = [](const Node* a, const Node* b) {
        return a->_localZOrder != b->_localZOrder ? a->_localZOrder < b->_localZOrder
                                                  : a->_orderOfArrival < b->_orderOfArrival;
    };
    if (!std::is_sorted(nodes.begin(), nodes.end(), before))
        std::stable_sort(nodes.begin(), nodes.end(), before);
}

void Node::sortAllChildren() {
    sortNodesInDrawOrder(_children);
}

// Geometry

void Node::setContentSize(const Size& size) {
    if (size == _contentSize) return;
    _contentSize = size;
    // The flag reaches the descendants with the next visit. The transform is marked as well,
    // because the anchor in points depends on the size.
    _dirtyFlags |= FLAGS_CONTENT_SIZE_DIRTY;
    markTransformDirty();
}

void Node::setAnchorPoint(const Vec2& point) {
    if (point == _anchorPoint) return;
    _anchorPoint = point;
    markTransformDirty();
}

void Node::ignoreAnchorPointForPosition(bool ignore) {
    if (ignore == _ignoreAnchorPointForPosition) return;
    _ignoreAnchorPointForPosition = ignore;
    markTransformDirty();
}

void Node::setSkewX(float degrees) {
    _skewX = degrees;
    markTransformDirty();
}

void Node::setSkewY(float degrees) {
    _skewY = degrees;
    markTransformDirty();
}

AffineTransform Node::getNodeToParentTransform() const {
    constexpr float kRadiansPerDegree = 3.14159265358979323846f / 180.0f;
    // Most nodes are neither rotated nor skewed, and every touch and visit asks for the transform.
    const float r = _rotation * kRadiansPerDegree;
    const float cr = _rotation == 0.0f ? 1.0f : std::cos(r);
    const float sr = _rotation == 0.0f ? 0.0f : std::sin(r);
    const float kx = _skewX == 0.0f ? 0.0f : std::tan(_skewX * kRadiansPerDegree);
    const float ky = _skewY == 0.0f ? 0.0f : std::tan(_skewY * kRadiansPerDegree);
    // L = R * S * K as columns (a, b) and (c, d).
    const AffineTransform rotate(cr, -sr, sr, cr, 0, 0);
    // Points are skewed first, then scaled, then rotated. Positive rotation is clockwise with y
    // pointing up: at 90 degrees the x axis maps to (0, -1).
    const AffineTransform scaleSkew(_scaleX, _scaleY * ky, _scaleX * kx, _scaleY, 0, 0);
    AffineTransform t = rotate * scaleSkew;
    const Vec2 anchor = getAnchorPointInPoints();
    Vec2 position = _position;
    // Makes the position mean the unscaled lower-left corner. At position (100, 50) with anchor
    // (20, 10) and scale 2, the anchor stays at (120, 60) and the scaled corner lands at (80, 40).
    if (_ignoreAnchorPointForPosition) position += anchor;
    const Vec2 moved = t.applyToVector(anchor);
    // The translation is chosen so that the anchor lands on the position. At position (100, 50)
    // with anchor (20, 10) and scale 2, moved is (40, 20) and the translation (60, 30), which puts
    // the anchor at (100, 50).
    t.tx = position.x - moved.x;
    t.ty = position.y - moved.y;
    return t;
}

AffineTransform Node::computeNodeToWorldTransform() const {
    // Read before composing: if the stamp moves meanwhile, the result is stored under the older
    // value and counts as outdated instead of current.
    const uint64_t stamp = s_transformStamp.load(std::memory_order_relaxed);
    // Composed parent first, as a visit composes it.
    _worldTransform = _parent ? _parent->getNodeToWorldTransform() * getNodeToParentTransform()
                              : getNodeToParentTransform();
    _worldStamp = stamp;
    return _worldTransform;
}

// The inverse has a stamp of its own, so callers that need only the world transform do not pay for
// an inversion.
AffineTransform Node::computeWorldToNodeTransform() const {
    const uint64_t stamp = s_transformStamp.load(std::memory_order_relaxed);
    _worldInverse = getNodeToWorldTransform().inverse();
    _worldInverseStamp = stamp;
    return _worldInverse;
}

// Measured from the anchor instead of the lower-left corner: a local point (25, 10) with anchor
// (20, 10) gives (5, 0). convertToWorldSpaceAR adds the anchor back before converting.
Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const {
    return convertToNodeSpace(worldPoint) - getAnchorPointInPoints();
}

Vec2 Node::convertToWorldSpaceAR(const Vec2& nodePoint) const {
    return convertToWorldSpace(nodePoint + getAnchorPointInPoints());
}

// A null touch gives the zero point, which a caller cannot tell from a real touch at the node's
// origin.
Vec2 Node::convertTouchToNodeSpace(const Touch* touch) const {
    return touch ? convertToNodeSpace(touch->getLocation()) : Vec2::ZERO;
}

Vec2 Node::convertTouchToNodeSpaceAR(const Touch* touch) const {
    return touch ? convertToNodeSpaceAR(touch->getLocation()) : Vec2::ZERO;
}

// The box is in the parent's space and covers this node's content size only; children reaching
// beyond it do not enlarge it.
Rect Node::getBoundingBox() const {
    return getNodeToParentTransform().apply(Rect(Vec2::ZERO, _contentSize));
}

// Drawing

uint32_t Node::processParentFlags(uint32_t parentFlags) {
    // The node's own flags are cleared before its children and draw run, so a change made during
    // the walk is kept for the next visit.
    const uint32_t flags = parentFlags | _dirtyFlags;
    _dirtyFlags = 0;
    return flags;
}

void Node::visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags) {
    if (!_visible) {
        // The parent has already cleared its flags and will not send these again, so they are
        // handed over for later before the subtree is skipped.
        deferParentFlags(parentFlags);
        return;
    }
    // Children are held for the walk, so a draw that detaches one (or this node, which its parent's walk
    // holds) frees nothing under it; the root of a visit is held by whoever visits it.
    const uint32_t flags = processParentFlags(parentFlags);
    // Sorting has to precede the snapshot, which copies the order, and the split around draw
    // relies on negative z coming first.
    sortAllChildren();
    const AffineTransform transform = parentTransform * getNodeToParentTransform();
    VisitSnapshot snapshot(_children);
    const std::vector<Node*>& children = snapshot.nodes();
    size_t i = 0;
    // With children at z -1, 0 and 3 the loop stops at index 1: the first child is drawn behind
    // this node, the other two over it.
    for (; i < children.size() && children[i]->_localZOrder < 0; ++i)
        children[i]->visit(renderer, transform, flags);
    draw(renderer, transform);
    for (; i < children.size(); ++i) children[i]->visit(renderer, transform, flags);
}

void Node::draw(Renderer*, const AffineTransform&) {}

// Opacity and colour

void Node::setOpacity(uint8_t opacity) {
    _realOpacity = opacity;
    updateCascadeOpacity();
}

void Node::updateCascadeOpacity() {
    // A parent that does not cascade counts as fully opaque, whatever its own opacity is.
    uint8_t parentOpacity = _parent && _parent->_cascadeOpacityEnabled ? _parent->_displayedOpacity : 255;
    updateDisplayedOpacity(parentOpacity);
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity) {
    // The product is computed as int, so it cannot overflow, and the division rounds down: 128
    // under a parent at 128 gives 16384 / 255 = 64. A parent at 255 leaves the value exact.
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255);
    updateColor();
    if (!_cascadeOpacityEnabled) return;
    for (Node* child : _children) child->updateDisplayedOpacity(_displayedOpacity);
}

void Node::setCascadeOpacityEnabled(bool enabled) {
    if (enabled == _cascadeOpacityEnabled) return;
    _cascadeOpacityEnabled = enabled;
    if (enabled) {
        updateCascadeOpacity();
    } else {
        // The children are recomputed as if under an opaque parent. This node's own displayed
        // opacity does not depend on its flag and stays.
        for (Node* child : _children) child->updateDisplayedOpacity(255);
    }
}

void Node::setColor(const Color3B& color) {
    _realColor = color;
    updateCascadeColor();
}

void Node::updateCascadeColor() {
    // White is the neutral colour, used when there is no parent or it does not cascade.
    Color3B parentColor =
        _parent && _parent->_cascadeColorEnabled ? _parent->_displayedColor : Color3B::WHITE;
    updateDisplayedColor(parentColor);
}

void Node::updateDisplayedColor(const Color3B& parentColor) {
    // Each channel is scaled separately and rounded down: red 200 under a parent's red 100 gives
    // 20000 / 255 = 78.
    _displayedColor = Color3B(static_cast<uint8_t>(_realColor.r * parentColor.r / 255),
                              static_cast<uint8_t>(_realColor.g * parentColor.g / 255),
                              static_cast<uint8_t>(_realColor.b * parentColor.b / 255));
    // Called before the children are updated, so an override sees this node's new colour while its
    // children still show the old one.
    updateColor();
    if (!_cascadeColorEnabled) return;
    for (Node* child : _children) child->updateDisplayedColor(_displayedColor);
}

void Node::setCascadeColorEnabled(bool enabled) {
    if (enabled == _cascadeColorEnabled) return;
    _cascadeColorEnabled = enabled;
    if (enabled) {
        updateCascadeColor();
    } else {
        // Undoes the tint in the children, which pass their recomputed colour further down if they
        // cascade themselves.
        for (Node* child : _children) child->updateDisplayedColor(Color3B::WHITE);
    }
}

}  // namespace engine
