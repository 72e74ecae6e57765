#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "engine/ref.h"

namespace engine {

class Action;
class ActionManager;
class Scheduler;

// An element of the scene tree.
//
// Tree: a node retains its children. A node has at most one parent; adding a node that already has a
// parent, the node itself or one of its ancestors is refused. Children are kept in the order they were
// added (the local z order is stored, not yet used for sorting).
//
// Running: a node runs between onEnter() and onExit(); children enter and exit with their parent, and a
// child added to a running parent enters at once. onEnter resumes the node's actions and schedules,
// onExit pauses them, so actions run or schedules made on a node that is not running (or is paused) wait
// until it enters (or resumes).
//
// Actions and schedules go through the action manager and scheduler of the director that existed when the
// node was made (both retained). A node stops its actions and unschedules everything when destroyed.
class Node : public Ref {
  public:
    static constexpr int INVALID_TAG = -1;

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
    virtual void setLocalZOrder(int z) { _localZOrder = z; }
    // Order in which nodes were added to a parent; ties between equal z orders follow it.
    unsigned int getOrderOfArrival() const { return _orderOfArrival; }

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

    // Pauses or resumes this node's actions and schedules (not its children's).
    virtual void pause();
    virtual void resume();

    ActionManager* getActionManager() const { return _actionManager; }
    // Moves to another action manager; running actions are stopped.
    void setActionManager(ActionManager* manager);
    Scheduler* getScheduler() const { return _scheduler; }
    // Moves to another scheduler; the update and timers are unscheduled.
    void setScheduler(Scheduler* scheduler);

    // Any object, retained while set.
    Ref* getUserObject() const { return _userObject; }
    void setUserObject(Ref* object);

    // Plain properties for now.
    const Vec2& getPosition() const { return _position; }
    void setPosition(const Vec2& position) { _position = position; }
    void setPosition(float x, float y) { _position = Vec2(x, y); }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    // The X scale; equal to Y after setScale.
    float getScale() const { return _scaleX; }
    void setScale(float scale) { _scaleX = _scaleY = scale; }
    void setScaleX(float scale) { _scaleX = scale; }
    void setScaleY(float scale) { _scaleY = scale; }
    float getRotation() const { return _rotation; }
    void setRotation(float degrees) { _rotation = degrees; }
    bool isVisible() const { return _visible; }
    void setVisible(bool visible) { _visible = visible; }

  protected:
    // Adds without the checks of addChild; used by the public overloads.
    void insertChild(Node* child, int localZOrder, int tag, const std::string& name, bool setName);
    bool canAdopt(const Node* child) const;
    // Paused state handed to the managers for new actions and schedules.
    bool waitsForRun() const { return !_running || _paused; }

    Node* _parent = nullptr;
    std::vector<Node*> _children;
    int _tag = INVALID_TAG;
    std::string _name;
    int _localZOrder = 0;
    unsigned int _orderOfArrival = 0;

    bool _running = false;
    bool _paused = false;

    ActionManager* _actionManager = nullptr;
    Scheduler* _scheduler = nullptr;
    Ref* _userObject = nullptr;

    Vec2 _position;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _rotation = 0.0f;
    bool _visible = true;
};

}  // namespace engine
