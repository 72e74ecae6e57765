#pragma once

#include <functional>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

namespace engine {
class Node;
class Scheduler;
}  // namespace engine
class PopupMenu;
class QfNotification;

// One popup waiting in PopupManager's queue: its id (handed out when the item is made), the factory
// that builds it, where its menu node goes and the parameters it gets as user info.
class PopupQueueItem : public engine::Ref {
  public:
    // Returns a new object (as a rule autoreleased); only a PopupMenu makes a popup.
    using Factory = std::function<engine::Ref*()>;

    // Autoreleased, or null.
    static PopupQueueItem* create(const Factory& factory, engine::Node* parent, QfMap* parameters);

    PopupQueueItem();
    ~PopupQueueItem() override;

    // parent is not retained (null: the root scene); parameters are retained and may be null.
    virtual bool init(const Factory& factory, engine::Node* parent, QfMap* parameters);
    // The factory's popup with the item's id and the parameters as its user info; null when the factory
    // makes no PopupMenu.
    virtual PopupMenu* createPopupMenu();
    virtual engine::Node* getParentNode();

    int getPopupID() const { return _popupID; }
    QfMap* getParameters() const { return _parameters.get(); }

  protected:
    int _popupID = -1;
    Factory _factory;
    engine::Node* _parentNode = nullptr;
    engine::RefPtr<QfMap> _parameters;
};

// Shows queued popups one at a time: a request is served on the next frame, and each further popup only
// after the current one has announced its did-hide, so popups requested together do not stack.
//
// Rendering thread only.
class PopupManager : public engine::Ref, public QfSingleton<PopupManager> {
  public:
    using Factory = PopupQueueItem::Factory;

    // Posted without sender, user info {"PopupID"}, when the current popup is taken down.
    static const char* const kPopupMenuRemovedNotification;  // "6"

    // Singleton (sharedManager, releaseManager, hasInstance), substitutable under this name.
    static const char* getClassName() { return "PopupManager"; }
    static PopupManager* createInstance();
    // Process-wide: 1, 2, 3, ...
    static int genPopupID();

    PopupManager();
    ~PopupManager() override;

    virtual bool init();
    // Appends a request and schedules the next frame's check; the new item.
    virtual PopupQueueItem* addPopupMenu(const Factory& factory, engine::Node* parent, QfMap* parameters);
    // The delegate and the number are not used.
    virtual PopupQueueItem* addPopupMenu(const Factory& factory, QfMap* parameters, engine::Node* parent,
                                         engine::Ref* delegate, int);
    // index 0 is the next to show; an index past the end appends, a negative one counts as 0.
    virtual PopupQueueItem* insertPopupMenuAtIndex(int index, const Factory& factory, engine::Node* parent,
                                                   QfMap* parameters);
    virtual PopupQueueItem* insertPopupMenuAtIndex(int index, const Factory& factory, QfMap* parameters,
                                                   engine::Node* parent, engine::Ref* delegate, int);
    virtual bool containsQueueItem(PopupQueueItem* item);
    // -1 for null or an item not queued.
    virtual int getIndexOfQueueItem(PopupQueueItem* item);
    // Out-of-range indexes remove nothing.
    virtual void removePopupMenuAtIndex(int index);
    virtual void removePopupMenuForQueueItem(PopupQueueItem* item);
    // Every queued item of the parent; with closeCurrent, also hides (without animation) the current
    // popup when its menu node is attached to a parent.
    virtual void removePopupMenuForParent(engine::Node* parent, bool closeCurrent);
    virtual void removePopupMenuForDelegate(engine::Ref* delegate, bool);
    virtual void removePopupMenuForAllQueueItems();
    virtual void removeDelegate(engine::Ref* delegate);
    // While pausing nothing new is shown; a popup on show carries on.
    virtual void pause();
    // Shows the next popup at once when none is current.
    virtual void resume();
    virtual bool isPausing();
    virtual bool isShowingPopupMenu();
    virtual int getQueueCount();
    virtual PopupMenu* getCurPopupMenu();
    // Closes the current popup as its close button would (so only when it has an enabled, visible one).
    virtual void closeCurrentPopupMenu();
    // Unschedules itself, then shows the next popup when none is current.
    virtual void update(float delta);
    // At priority 0 of the director's scheduler, once.
    virtual void scheduleUpdate();
    virtual void unscheduleUpdate();
    virtual void createNextPopupMenu();
    virtual void removeCurrentPopupMenu();
    virtual void handlePopupMenuDidHide(QfNotification* notification);

  protected:
    bool _pausing = false;
    bool _updateScheduled = false;
    engine::RefPtr<PopupMenu> _curPopupMenu;
    engine::RefPtr<QfTVector<PopupQueueItem*>> _queue;
    // The scheduler the update went to (retained while scheduled).
    engine::RefPtr<engine::Scheduler> _scheduler;

  private:
    void observeDidHide();
    void stopObservingDidHide();

    static int s_popupIDCounter;
};
