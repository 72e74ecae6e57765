/*
 * Turns popup requests into a queue and shows them one after another. A request becomes a
 * PopupQueueItem and schedules a one-shot update; update() hands over to createNextPopupMenu(),
 * which has the front item build its popup, attaches the menu node, listens for did-hide and
 * starts the show. When did-hide comes with the current popup's id, the popup is taken down, the
 * removal is announced and the next item is served. _curPopupMenu gates update() and resume(), and
 * _pausing holds back new popups without touching the one on show.
 */
#include "framework/PopupManager.h"

#include <new>

#include "engine/director.h"
#include "engine/node.h"
#include "engine/scheduler.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/PopupMenu.h"
#include "framework/RootScene.h"
#include "toolkit/ui/QfUIControlEvents.h"

// PopupQueueItem

PopupQueueItem* PopupQueueItem::create(const Factory& factory, engine::Node* parent, QfMap* parameters) {
    return engine::initAutoreleased(new (std::nothrow) PopupQueueItem(), [&](PopupQueueItem* item) {
        return item->init(factory, parent, parameters);
    });
}

PopupQueueItem::PopupQueueItem() = default;

PopupQueueItem::~PopupQueueItem() = default;

bool PopupQueueItem::init(const Factory& factory, engine::Node* parent, QfMap* parameters) {
    // Numbered when queued, not when built, so the caller can know the id before the popup exists.
    _popupID = PopupManager::genPopupID();
    _factory = factory;
    _parentNode = parent;
    _parameters.reset(parameters);
    return true;
}

PopupMenu* PopupQueueItem::createPopupMenu() {
    // Calling an empty std::function would throw, so a missing factory ends here as null.
    if (!_factory) return nullptr;
    auto* popup = dynamic_cast<PopupMenu*>(_factory());
    if (!popup) return nullptr;
    // Set before the popup draws an id of its own, so its notifications carry the id the caller
    // got with the item.
    popup->setPopupID(_popupID);
    popup->setUserInfo(_parameters.get());
    return popup;
}

engine::Node* PopupQueueItem::getParentNode() {
    return _parentNode;
}

// PopupManager

const char* const PopupManager::kPopupMenuRemovedNotification = "6";

int PopupManager::s_popupIDCounter = 0;

PopupManager* PopupManager::createInstance() {
    return qfCreateInstance<PopupManager>();
}

int PopupManager::genPopupID() {
    // Incremented before use, so the first id is 1 and -1 stays free to mean that no id was given.
    return ++s_popupIDCounter;
}

PopupManager::PopupManager()
    : _queue(engine::RefPtr<QfTVector<PopupQueueItem*>>::adopt(new QfTVector<PopupQueueItem*>())) {}

PopupManager::~PopupManager() {
    // The scheduler and the observers are let go first, so neither can call into the manager while
    // the last popup is taken down.
    unscheduleUpdate();
    if (QfNotificationCenter* center = QfNotificationCenter::sharedManager())
        center->removeAllObservers(this);
    removeCurrentPopupMenu();
}

bool PopupManager::init() {
    return true;
}

PopupQueueItem* PopupManager::addPopupMenu(const Factory& factory, engine::Node* parent, QfMap* parameters) {
    return insertPopupMenuAtIndex(getQueueCount(), factory, parent, parameters);
}

PopupQueueItem* PopupManager::addPopupMenu(const Factory& factory, QfMap* parameters, engine::Node* parent,
                                           engine::Ref*, int) {
    return addPopupMenu(factory, parent, parameters);
}

PopupQueueItem* PopupManager::insertPopupMenuAtIndex(int index, const Factory& factory, engine::Node* parent,
                                                     QfMap* parameters) {
    PopupQueueItem* item = PopupQueueItem::create(factory, parent, parameters);
    if (!item) return nullptr;
    const int count = getQueueCount();
    // With three items queued, index 7 becomes 3 and appends, and -2 becomes 0 and goes to the
    // front.
    if (index < 0) index = 0;
    if (index > count) index = count;
    _queue->insert(static_cast<size_t>(index), item);
    // Also requested while a popup is on show: update() then shows nothing and the item waits for
    // the did-hide.
    scheduleUpdate();
    return item;
}

PopupQueueItem* PopupManager::insertPopupMenuAtIndex(int index, const Factory& factory, QfMap* parameters,
                                                     engine::Node* parent, engine::Ref*, int) {
    return insertPopupMenuAtIndex(index, factory, parent, parameters);
}

bool PopupManager::containsQueueItem(PopupQueueItem* item) {
    return item && _queue->contains(item);
}

int PopupManager::getIndexOfQueueItem(PopupQueueItem* item) {
    if (!item) return -1;
    return static_cast<int>(_queue->getIndex(item));
}

void PopupManager::removePopupMenuAtIndex(int index) {
    if (index < 0 || index >= getQueueCount()) return;
    _queue->erase(static_cast<size_t>(index));
}

void PopupManager::removePopupMenuForQueueItem(PopupQueueItem* item) {
    if (item) _queue->eraseObject(item);
}

void PopupManager::removePopupMenuForParent(engine::Node* parent, bool closeCurrent) {
    // Walks backwards, since erasing at i - 1 shifts just the entries already visited. A null
    // parent matches the items queued without one.
    for (size_t i = _queue->size(); i > 0; --i) {
        if (_queue->at(i - 1)->getParentNode() == parent) _queue->erase(i - 1);
    }
    if (!closeCurrent || !_curPopupMenu) return;
    engine::Node* menu = _curPopupMenu->getMenuNode();
    // The popup is not taken down here: that follows when its did-hide reaches
    // handlePopupMenuDidHide().
    if (menu && menu->getParent()) _curPopupMenu->hideMenu(false);
}

void PopupManager::removePopupMenuForDelegate(engine::Ref*, bool) {}

void PopupManager::removePopupMenuForAllQueueItems() {
    _queue->clear();
}

void PopupManager::removeDelegate(engine::Ref*) {}

void PopupManager::pause() {
    _pausing = true;
}

void PopupManager::resume() {
    _pausing = false;
    // An update or a did-hide that came during the pause started nothing, so the queue has to be
    // picked up again here.
    if (!_curPopupMenu) createNextPopupMenu();
}

bool PopupManager::isPausing() {
    return _pausing;
}

bool PopupManager::isShowingPopupMenu() {
    // Turns false as soon as hiding begins, while the popup stays current until its did-hide.
    return _curPopupMenu && _curPopupMenu->getIsShowingMenu();
}

int PopupManager::getQueueCount() {
    return static_cast<int>(_queue->size());
}

PopupMenu* PopupManager::getCurPopupMenu() {
    return _curPopupMenu.get();
}

void PopupManager::closeCurrentPopupMenu() {
    if (_curPopupMenu) _curPopupMenu->closeOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
}

void PopupManager::update(float) {
    // The update is one-shot: after three requests in a frame it shows the first, and the other
    // two follow by did-hide.
    unscheduleUpdate();
    if (!_curPopupMenu) createNextPopupMenu();
}

void PopupManager::scheduleUpdate() {
    // Requests made in the same frame share one update. Without a scheduler the flag stays off, so
    // the next request tries again.
    if (_updateScheduled) return;
    _scheduler.reset(engine::Director::getInstance()->getScheduler());
    if (!_scheduler) return;
    _scheduler->scheduleUpdate(this, 0, false);
    _updateScheduled = true;
}

void PopupManager::unscheduleUpdate() {
    if (!_updateScheduled) return;
    _updateScheduled = false;
    _scheduler->unscheduleUpdate(this);
    _scheduler = nullptr;
}

void PopupManager::createNextPopupMenu() {
    if (_pausing || _queue->empty()) return;
    // Holds the item through the factory call and the show, either of which may change the queue.
    // The item also stays queued meanwhile, so getQueueCount() still includes it.
    const engine::RefPtr<PopupQueueItem> item(_queue->front());
    // update() and resume() come here without a current popup; a direct call may find one.
    if (_curPopupMenu) {
        // Replaced: forgotten as after its did-hide, rather than left alive and unreferenced.
        stopObservingDidHide();
        removeCurrentPopupMenu();
    }

    PopupMenu* popup = item->createPopupMenu();
    if (popup) {
        _curPopupMenu.reset(popup);
        engine::Node* parent = item->getParentNode();
        if (!parent) parent = RootScene::sharedManager();
        // Loads the content, which has to come before showMenu(): PopupMenu returns from that at
        // once while nothing is loaded.
        engine::Node* menu = popup->getMenuNode();
        if (menu && parent) parent->addChild(menu);
        // Registered before showMenu(), so a did-hide that follows from it is not missed.
        observeDidHide();
        popup->showMenu(true);
    }
    // By identity: the factory may have changed the queue.
    _queue->eraseObject(item.get());
}

void PopupManager::removeCurrentPopupMenu() {
    if (!_curPopupMenu) return;
    // Moved out before the notification, so observers find no current popup and a nested call
    // returns at once. The local reference keeps the popup alive until its id has been sent.
    const engine::RefPtr<PopupMenu> popup = std::move(_curPopupMenu);
    popup->removeMenuNode();
    QfMap* userInfo = QfMap::create();
    userInfo->insert(PopupMenu::kPopupIDKey, QfValue::create(popup->getPopupID()));
    QfNotificationCenter::sharedManager()->postNotification(kPopupMenuRemovedNotification, nullptr, userInfo);
}

void PopupManager::handlePopupMenuDidHide(QfNotification* notification) {
    if (!_curPopupMenu || !notification) return;
    // PopupMenu posts did-hide under the same name for popups shown outside the queue too; the id
    // tells them apart.
    const QfValue* id = QfMapKit::getScalar(notification->userInfo, PopupMenu::kPopupIDKey);
    if (!id ||
        QfMapKit::getInt(notification->userInfo, PopupMenu::kPopupIDKey) != _curPopupMenu->getPopupID())
        return;
    stopObservingDidHide();
    removeCurrentPopupMenu();
    if (!_pausing) createNextPopupMenu();
}

void PopupManager::observeDidHide() {
    QfNotificationCenter::sharedManager()->addObserver(
        this, [this](QfNotification* notification) { handlePopupMenuDidHide(notification); },
        PopupMenu::kMenuDidHideNotification, nullptr);
}

void PopupManager::stopObservingDidHide() {
    QfNotificationCenter::sharedManager()->removeObserver(this, PopupMenu::kMenuDidHideNotification, nullptr);
}
