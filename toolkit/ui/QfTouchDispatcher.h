#pragma once

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfCallFunc.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace engine {
class Event;
class EventListenerTouchAllAtOnce;
class EventListenerTouchOneByOne;
class Node;
class Touch;
}  // namespace engine
class QfTouchProtocol;

// Stands between the engine's touch events and the widgets.
//
// Single-touch observers live in a stack of levels; only the top level receives touches, so a modal
// phase opens a level of its own (pushRawTouchObservers) and closes it when done. Each observer is an
// engine one-by-one listener registered for its node with scene-graph priority (front to back in draw
// order) that swallows the touches it claims; it claims a touch when its node's record in the top level
// is enabled, the touch lies in the node's content rectangle widened by its "touchTolerance", and its
// began callback says so. With multi-touch off only the first finger (touch id 0) is served.
// Multi-touch observers (all-at-once listeners) hear only while multi-touch is on. A block counter lets
// popups and transitions switch every touch off while they animate; each block needs its own release.
//
// Control events travel as notifications of the notification centre, named after the event (the
// table's constant text, the same address every time: the centre matches names of removals by
// address), with the widget as sender.
//
// Records do not retain their nodes. A node destroyed without removing its observers takes its engine
// listeners with it; its records are then recognised as dead (their listener is no longer registered for
// the node) and dropped without the node being touched, so a new node at the same address starts afresh.
//
// Rendering thread only.
class QfTouchDispatcher : public engine::Ref, public QfSingleton<QfTouchDispatcher> {
  public:
    using TouchBeganCallback = std::function<bool(engine::Touch*, engine::Event*)>;
    using TouchCallback = std::function<void(engine::Touch*, engine::Event*)>;
    using TouchesCallback = std::function<void(const std::vector<engine::Touch*>&, engine::Event*)>;

    // One single-touch observer. Its listener calls back with the record itself, so a touch finds the
    // node's record without a lookup while the record is filed in the top level.
    struct TouchCallbackInfo {
        bool enabled = true;
        engine::Node* node = nullptr;         // not retained
        QfTouchProtocol* protocol = nullptr;  // the node as a touchable widget (null if it is none)
        size_t level = 0;                     // the level it is filed in
        QfTouchDispatcher* owner = nullptr;   // the dispatcher it is filed with
        engine::RefPtr<engine::EventListenerTouchOneByOne> listener;
        TouchBeganCallback began;
        TouchCallback moved;
        TouchCallback ended;
        TouchCallback cancelled;
    };
    // One multi-touch observer.
    struct TouchesCallbackInfo {
        bool enabled = true;
        engine::Node* node = nullptr;
        QfTouchProtocol* protocol = nullptr;
        engine::RefPtr<engine::EventListenerTouchAllAtOnce> listener;
        TouchesCallback began;
        TouchesCallback moved;
        TouchesCallback ended;
        TouchesCallback cancelled;
    };

    // Singleton (sharedManager, releaseManager, hasInstance), substitutable under this name.
    static const char* getClassName() { return "QfTouchDispatcher"; }
    static QfTouchDispatcher* createInstance();

    QfTouchDispatcher();
    ~QfTouchDispatcher() override;
    // Fills the event-name table.
    virtual bool init();

    void setMultiTouchEnable(bool enable) { _multiTouchEnabled = enable; }
    bool isMultiTouchEnable() const { return _multiTouchEnabled; }
    // false blocks (counts up); true releases one block (counts down, not below 0).
    void setDispatchTouchEnable(bool enable);
    bool isDispatchTouchEnable() const { return _dispatchEnabled; }
    int getDispatchTouchBlockCount() const { return _blockCount; }

    // Levels. A level argument that is negative or past the top means the top level.
    void pushRawTouchObservers();
    // Removes the top level and its observers (unregistered from the engine); the bottom level stays.
    void popRawTouchObservers();
    int getTopRawTouchObserversLevel() const { return static_cast<int>(_levels.size()) - 1; }

    // Single-touch observers. A node keeps the first record it got in a level. Add after the node is
    // fully constructed (from init): the node is recognised as a QfTouchProtocol then.
    void addRawTouchObserver(engine::Node* node, TouchBeganCallback began, TouchCallback moved,
                             TouchCallback ended, TouchCallback cancelled, int level = -1);
    void removeRawTouchObserver(engine::Node* node, int level = -1);
    bool isRawTouchObserverEnable(engine::Node* node, int level = -1);
    void setRawTouchObserverEnable(engine::Node* node, bool enable, int level = -1);
    // The engine listener of the node's record (to switch swallowing); null when there is none.
    engine::EventListenerTouchOneByOne* getRawTouchListener(engine::Node* node, int level = -1);
    // By widget: the enable forms look at the top level only, the removals at every level.
    bool isRawTouchObserverEnableWithProtocol(const QfTouchProtocol* protocol);
    void setRawTouchObserverEnableWithProtocol(const QfTouchProtocol* protocol, bool enable);
    void removeRawTouchObserverWithProtocol(const QfTouchProtocol* protocol);
    void removeRawTouchesObserverWithProtocol(const QfTouchProtocol* protocol);

    // Multi-touch observers.
    void addRawTouchesObserver(engine::Node* node, TouchesCallback began, TouchesCallback moved,
                               TouchesCallback ended, TouchesCallback cancelled);
    void removeRawTouchesObserver(engine::Node* node);
    bool isRawTouchesObserverEnable(engine::Node* node);
    void setRawTouchesObserverEnable(engine::Node* node, bool enable);

    // Control events. Unknown values are named "QfUIControlEventNone"; unknown names give 0.
    const char* getEventNameForEventIndex(QfUIControlEvents value) const;
    QfUIControlEvents getEventIndexForEventName(const char* name) const;
    // The callback hears the event exactly when it is sent with `node` as sender.
    void addQfTouchObserver(engine::Ref* node, QfCallFuncTouch::Function callback, QfUIControlEvents value);
    // Posts the event's notification: sender as sender, param {"object": node, "touch", "controlEvent"}.
    void sendTouchEvent(engine::Ref* node, engine::Ref* sender, engine::Touch* touch,
                        QfUIControlEvents value);
    // The notification centre's sendActionForEvent with an object and a touch: nothing without a sender;
    // otherwise user info {"param": {"object", "touch", "controlEvent": the value of the name}}, leaving
    // out a null object or touch.
    void sendActionForEvent(const char* name, engine::Ref* sender, engine::Ref* object, engine::Touch* touch);
    void removeQfTouchObservers(engine::Ref* node);
    void removeQfTouchObserversForEvent(engine::Ref* node, QfUIControlEvents value);
    // By the event's name text; a text that names no event removes nothing.
    void removeQfTouchObserversForEvent(engine::Ref* node, const char* name);
    // Every observer of the event, whoever registered it.
    void removeAllQfTouchObserversForEvent(QfUIControlEvents value);
    void removeAllQfTouchObserversForEvent(const char* name);
    // Every control-event observer of the table's names, and every single- and multi-touch record.
    void removeAllTouchObservers();

  private:
    using Record = std::shared_ptr<TouchCallbackInfo>;
    using TouchesRecord = std::shared_ptr<TouchesCallbackInfo>;
    using Level = std::unordered_map<engine::Node*, Record>;

    size_t levelIndex(int level) const;
    // The node's live record in the level; a dead one found on the way is dropped.
    Record findRecord(Level& level, engine::Node* node);
    TouchesRecord findTouchesRecord(engine::Node* node);
    void dropRecord(TouchCallbackInfo& info);
    void dropTouchesRecord(TouchesCallbackInfo& info);
    // The engine listeners' callbacks; `own` is the record the listener was made for, the node the
    // event's current target.
    static bool touchBegan(TouchCallbackInfo* own, const engine::Node* node, engine::Touch* touch,
                           engine::Event* event);
    bool touchBeganNear(TouchCallbackInfo* own, engine::Touch* touch, engine::Event* event);
    // The single-touch callback of the current target's top-level record, for moved, ended, cancelled.
    void forwardTouch(TouchCallbackInfo* own, engine::Touch* touch, engine::Event* event,
                      TouchCallback TouchCallbackInfo::*phase);
    // The record of the node in the top level: the listener's own when it is filed there.
    TouchCallbackInfo* topRecord(TouchCallbackInfo* own, engine::Node* node);
    // The began callback of a touch that hit the record's node.
    bool claimFor(TouchCallbackInfo* info, engine::Touch* touch, engine::Event* event);
    void forwardTouches(const std::vector<engine::Touch*>& touches, engine::Event* event,
                        TouchesCallback TouchesCallbackInfo::*phase);

    bool _multiTouchEnabled = false;
    int _blockCount = 0;
    bool _dispatchEnabled = true;
    std::map<QfUIControlEvents, const char*> _eventNames;
    std::vector<Level> _levels;
    std::unordered_map<engine::Node*, TouchesRecord> _touchesObservers;
};
