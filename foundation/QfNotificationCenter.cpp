/*
 * Delivers named notifications to registered callbacks. Registration wraps a callback in an
 * observer and files it by name in one of two tables, depending on whether it is tied to a sender.
 * Posting runs the matching observers at once, and each observer unpacks the notification's
 * "param" dictionary into the arguments its callback type takes. Notifications from other threads
 * go into a queue guarded by a mutex, which tick() empties and posts on its own thread. The tables
 * are used without that mutex, so registering, removing and direct posting belong on the thread
 * that calls tick().
 */
#include "foundation/QfNotificationCenter.h"

#include <new>

#include "engine/touch.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"

namespace {
// Carries one reference, taken in sharedManager() and given back in releaseManager().
QfNotificationCenter* s_center = nullptr;
}

// QfNotification

QfNotification::QfNotification(const char* name_, engine::Ref* sender_, QfMap* userInfo_)
    : name(name_), sender(sender_), userInfo(userInfo_), _heldSender(sender_), _heldUserInfo(userInfo_) {}

QfNotification::~QfNotification() = default;

QfNotification* QfNotification::create(const char* name, engine::Ref* sender, QfMap* userInfo) {
    return engine::initAutoreleased(new (std::nothrow) QfNotification(name, sender, userInfo));
}

// QfNotificationObserver

QfNotificationObserver::QfNotificationObserver(engine::Ref* target_, QfNotificationProtocol* protocolTarget_,
                                               const char* name_, engine::Ref* sender_, QfCallFunc* callback_)
    : target(target_), protocolTarget(protocolTarget_), name(name_), sender(sender_), callback(callback_) {}

QfNotificationObserver::~QfNotificationObserver() = default;

// Chooses how to hand over arguments by the callback's dynamic type. A dynamic_cast also accepts
// derived classes, so a callback type that derives from another one tested here must come before
// it.
void QfNotificationObserver::sendNotification(QfNotification* notification) {
    if (!callback) return;
    if (auto* byNotification = dynamic_cast<QfCallFuncNotification*>(callback.get())) {
        // This kind gets the whole notification, whatever its user info holds. It is set just for
        // the call and cleared afterwards, so the callback does not go on referring to a finished
        // notification.
        byNotification->setNotification(notification);
        byNotification->execute();
        byNotification->setNotification(nullptr);
        return;
    }

    // The arguments sit one level down: sending the int 7 arrives as user info {"param":
    // {"integer": 7}}. Missing user info counts as a miss and gives null.
    engine::Ref* paramObject = QfMapKit::getObject(notification->userInfo, "param", nullptr);
    // An exact type match, the same rule QfMapKit applies, so a subclass of QfMap does not count
    // as arguments.
    if (!paramObject || typeid(*paramObject) != typeid(QfMap)) {
        // No arguments delivered: the callback runs with what it holds.
        callback->execute();
        return;
    }
    QfMap* param = static_cast<QfMap*>(paramObject);
    engine::Ref* object = QfMapKit::getObject(param, "object", nullptr);

    if (auto* touch = dynamic_cast<QfCallFuncTouch*>(callback.get())) {
        touch->setObject(object);
        // An entry that is absent or not a touch reaches the callback as null.
        touch->setTouch(dynamic_cast<engine::Touch*>(QfMapKit::getObject(param, "touch", nullptr)));
        touch->controlEvents = static_cast<QfUIControlEvents>(QfMapKit::getInt(param, "controlEvent", 0));
        touch->execute();
        touch->setObject(nullptr);
        touch->setTouch(nullptr);
        touch->controlEvents = 0;
    } else if (auto* objectString = dynamic_cast<QfCallFuncObjectString*>(callback.get())) {
        objectString->setObject(object);
        // The object is cleared after the call, but the string stays in the callback until the
        // next delivery replaces it.
        objectString->setString(QfMapKit::getString(param, "string", ""));
        objectString->execute();
        objectString->setObject(nullptr);
    } else if (auto* objectInt = dynamic_cast<QfCallFuncObjectInt*>(callback.get())) {
        objectInt->setObject(object);
        objectInt->intValue = QfMapKit::getInt(param, "integer", 0);
        objectInt->execute();
        objectInt->setObject(nullptr);
    } else if (auto* byObject = dynamic_cast<QfCallFuncObject*>(callback.get())) {
        byObject->setObject(object);
        byObject->execute();
        byObject->setObject(nullptr);
    } else if (auto* byInt = dynamic_cast<QfCallFuncInt*>(callback.get())) {
        // A missing "integer" entry delivers 0, not the value of the previous call.
        byInt->intValue = QfMapKit::getInt(param, "integer", 0);
        byInt->execute();
    } else if (auto* byBool = dynamic_cast<QfCallFuncBool*>(callback.get())) {
        byBool->boolValue = QfMapKit::getBool(param, "boolean", false);
        byBool->execute();
    } else {
        callback->execute();
    }
}

// QfNotificationProtocol

QfNotificationProtocol::~QfNotificationProtocol() {
    // Uses the existing center rather than sharedManager(), which would create one just to search
    // it. With no shared center there is nothing to remove, so listeners may outlive it.
    if (s_center) s_center->removeAllObserversWithProtocol(this);
}

// QfNotificationCenter

QfNotificationCenter* QfNotificationCenter::sharedManager() {
    if (!s_center) {
        QfNotificationCenter* center = createInstance();
        if (!center) return nullptr;
        // createInstance() returns an autoreleased object; without this reference the pool would
        // free the center while s_center still points to it.
        center->retain();
        s_center = center;
    }
    return s_center;
}

// Gives a center separate from the shared one. The protocol destructor cleans up only the shared
// center, so observers added to another instance have to be removed explicitly.
QfNotificationCenter* QfNotificationCenter::createInstance() {
    return engine::initAutoreleased(new (std::nothrow) QfNotificationCenter(),
                                    [&](QfNotificationCenter* center) { return center->init(); });
}

void QfNotificationCenter::releaseManager() {
    QfNotificationCenter* center = s_center;
    // Cleared before the release, so listeners destroyed along with the center find no shared
    // center and do not call back into one that is being torn down.
    s_center = nullptr;
    if (center) center->release();
}

QfNotificationCenter::QfNotificationCenter() = default;

QfNotificationCenter::~QfNotificationCenter() {
    // The comparison keeps the end of a separate instance from clearing the shared pointer.
    if (s_center == this) s_center = nullptr;
}

void QfNotificationCenter::update(float) {
    tick();
}

void QfNotificationCenter::tick() {
    std::vector<engine::RefPtr<QfNotification>> pending;
    {
        std::unique_lock<std::mutex> lock(_queueMutex, std::try_to_lock);
        // Another thread is appending: the queue waits for the next frame rather than the frame
        // waiting for the lock.
        if (!lock.owns_lock() || _queue.empty()) return;
        // Taking the whole queue lets the lock go before any callback runs. A callback that queues
        // another notification would otherwise lock a mutex its own thread already holds; as it
        // is, the new entry waits for the next tick.
        pending.swap(_queue);
    }
    for (const engine::RefPtr<QfNotification>& notification : pending) postNotification(notification.get());
}

// Takes over the callback's creation reference on every path, early returns included. Duplicates
// are not detected: registering the same callback twice means two deliveries.
void QfNotificationCenter::registerObserver(engine::Ref* target, const char* name, engine::Ref* sender,
                                            QfCallFunc* callback) {
    const auto made = engine::RefPtr<QfCallFunc>::adopt(callback);  // the caller's new callback
    // A null callback is what arrives when its allocation failed; the registration is then
    // dropped.
    if (!made || !name) return;
    // Resolved now, while the target is a complete object. During the protocol's destructor only
    // this base pointer is left to match against.
    QfNotificationProtocol* protocolTarget = dynamic_cast<QfNotificationProtocol*>(target);
    const auto observer = engine::RefPtr<QfNotificationObserver>::adopt(
        new (std::nothrow) QfNotificationObserver(target, protocolTarget, name, sender, callback));
    if (!observer) return;
    ObserverTable& table = sender ? _filtered : _unfiltered;
    ObserverList* list = table.at(name);
    if (!list) {
        const auto fresh = engine::RefPtr<ObserverList>::adopt(new ObserverList());
        // The table's reference keeps the list alive once fresh goes out of scope. Lists stay in
        // the table even after their last observer is removed.
        table.insert(name, fresh.get());
        list = fresh.get();
    }
    list->pushBack(observer.get());
}

namespace {
// A callback owned by its observer: one reference, not autoreleased.
template <class Action, class... Args>
Action* newCallback(Args&&... args) {
    Action* action = new (std::nothrow) Action();
    if (action) action->initWithFunction(std::forward<Args>(args)...);
    return action;
}
}  // namespace

// With a null sender the observer hears the name from every sender, unlike addTarget(), which
// falls back to the target.
void QfNotificationCenter::addObserver(engine::Ref* target, QfCallFuncNotification::Function callback,
                                       const char* name, engine::Ref* sender) {
    // The null notification is a placeholder; sendNotification() sets the real one for each call.
    registerObserver(
        target, name, sender,
        newCallback<QfCallFuncNotification>(std::move(callback), static_cast<QfNotification*>(nullptr)));
}

void QfNotificationCenter::addObserver(QfSelectorProtocol* target, SEL_QfCallFuncNotification selector,
                                       const char* name, engine::Ref* sender) {
    auto* action = new (std::nothrow) QfCallFuncNotification();
    if (action) action->initWithTarget(target, selector, nullptr);
    // A cross-cast to the engine::Ref side, so that removal by target compares the same kind of
    // pointer as for the other registrations.
    registerObserver(dynamic_cast<engine::Ref*>(target), name, sender, action);
}

// Without a sender the target listens to itself: addTarget(button, f, "tap") runs f for "tap" sent
// by that button only. Such an observer lands in the filtered table, and removeObserver() finds it
// only when given the target as sender too.
void QfNotificationCenter::addTarget(engine::Ref* target, QfCallFunc::Function callback, const char* name,
                                     engine::Ref* sender) {
    registerObserver(target, name, sender ? sender : target, newCallback<QfCallFunc>(std::move(callback)));
}

void QfNotificationCenter::addTarget(engine::Ref* target, QfCallFuncBool::Function callback, const char* name,
                                     engine::Ref* sender) {
    // The false here, like the zeros, nulls and empty string in the overloads below, is what the
    // callback holds until a delivery brings arguments.
    registerObserver(target, name, sender ? sender : target,
                     newCallback<QfCallFuncBool>(std::move(callback), false));
}

void QfNotificationCenter::addTarget(engine::Ref* target, QfCallFuncInt::Function callback, const char* name,
                                     engine::Ref* sender) {
    registerObserver(target, name, sender ? sender : target,
                     newCallback<QfCallFuncInt>(std::move(callback), 0));
}

void QfNotificationCenter::addTarget(engine::Ref* target, QfCallFuncObject::Function callback,
                                     const char* name, engine::Ref* sender) {
    registerObserver(target, name, sender ? sender : target,
                     newCallback<QfCallFuncObject>(std::move(callback), static_cast<engine::Ref*>(nullptr)));
}

void QfNotificationCenter::addTarget(engine::Ref* target, QfCallFuncObjectInt::Function callback,
                                     const char* name, engine::Ref* sender) {
    registerObserver(
        target, name, sender ? sender : target,
        newCallback<QfCallFuncObjectInt>(std::move(callback), static_cast<engine::Ref*>(nullptr), 0));
}

void QfNotificationCenter::addTarget(engine::Ref* target, QfCallFuncObjectString::Function callback,
                                     const char* name, engine::Ref* sender) {
    registerObserver(target, name, sender ? sender : target,
                     newCallback<QfCallFuncObjectString>(std::move(callback),
                                                         static_cast<engine::Ref*>(nullptr), std::string()));
}

void QfNotificationCenter::addTarget(engine::Ref* target, QfCallFuncTouch::Function callback,
                                     const char* name, engine::Ref* sender) {
    registerObserver(
        target, name, sender ? sender : target,
        newCallback<QfCallFuncTouch>(std::move(callback), static_cast<engine::Ref*>(nullptr),
                                     static_cast<engine::Touch*>(nullptr), QfUIControlEvents(0)));
}

// Runs the callbacks before returning. The extra reference keeps the notification alive even if a
// callback drops the last other one.
void QfNotificationCenter::postNotification(QfNotification* notification) {
    if (!notification) return;
    const engine::RefPtr<QfNotification> keep(notification);
    deliver(_filtered, notification, true);
    // This table is copied only after the filtered pass, so an unfiltered observer added by a
    // filtered callback still hears this notification.
    deliver(_unfiltered, notification, false);
}

void QfNotificationCenter::postNotification(const char* name, engine::Ref* sender, QfMap* userInfo) {
    postNotification(QfNotification::create(name, sender, userInfo));
}

void QfNotificationCenter::deliver(ObserverTable& table, QfNotification* notification, bool filtered) {
    if (!notification->name) return;
    ObserverList* list = table.at(notification->name);
    if (!list || list->empty()) return;
    // Observers registered meanwhile wait for the next notification; removed ones are skipped.
    const std::vector<engine::RefPtr<QfNotificationObserver>> snapshot(list->begin(), list->end());
    for (const engine::RefPtr<QfNotificationObserver>& observer : snapshot) {
        // removeWhere() clears this flag, so an observer removed by an earlier callback of the
        // same pass is not called although the snapshot still holds it.
        if (!observer->registered) continue;
        if (filtered && observer->sender != notification->sender) continue;
        observer->sendNotification(notification);
    }
}

// Wraps the arguments under "param", the key sendNotification() looks for. Without them the user
// info stays null and argument callbacks run with the values they hold.
void QfNotificationCenter::sendActionWithParam(const char* name, engine::Ref* sender, QfMap* param) {
    if (!sender) return;
    postNotification(name, sender, param ? QfMapKit::mapWithPairs(param, "param", nullptr) : nullptr);
}

void QfNotificationCenter::sendActionForEvent(const char* name, engine::Ref* sender) {
    if (!sender) return;
    postNotification(name, sender, nullptr);
}

// The keys used by these overloads must match those read in sendNotification(): "boolean",
// "integer", "string" and "object".
void QfNotificationCenter::sendActionForEvent(const char* name, engine::Ref* sender, bool value) {
    sendActionWithParam(name, sender, QfMapKit::mapWithPairs(QfValue::create(value), "boolean", nullptr));
}

void QfNotificationCenter::sendActionForEvent(const char* name, engine::Ref* sender, int value) {
    sendActionWithParam(name, sender, QfMapKit::mapWithPairs(QfValue::create(value), "integer", nullptr));
}

void QfNotificationCenter::sendActionForEvent(const char* name, engine::Ref* sender, engine::Ref* object) {
    QfMap* param = QfMap::create();
    if (param) param->insert("object", object);
    sendActionWithParam(name, sender, param);
}

void QfNotificationCenter::sendActionForEvent(const char* name, engine::Ref* sender, engine::Ref* object,
                                              int value) {
    // One dictionary serves several callback types: for an object and 7, an object-and-int
    // callback gets both, an int callback just the 7.
    QfMap* param = QfMapKit::mapWithPairs(QfValue::create(value), "integer", nullptr);
    if (param) param->insert("object", object);
    sendActionWithParam(name, sender, param);
}

void QfNotificationCenter::sendActionForEvent(const char* name, engine::Ref* sender, engine::Ref* object,
                                              const std::string& text) {
    QfMap* param = QfMapKit::mapWithPairs(QfValue::create(text), "string", nullptr);
    if (param) param->insert("object", object);
    sendActionWithParam(name, sender, param);
}

void QfNotificationCenter::postNotificationToMainThread(QfNotification* notification) {
    if (!notification) return;
    // Waits for the lock, unlike tick(), so a notification is not dropped when the queue is busy.
    std::lock_guard<std::mutex> lock(_queueMutex);
    _queue.emplace_back(notification);
}

void QfNotificationCenter::postNotificationToMainThread(const char* name, engine::Ref* sender,
                                                        QfMap* userInfo) {
    // Made with its creation reference handed straight to the queue, so the posting thread's pool
    // (which a Java or worker thread may never drain) holds no part of it.
    auto notification =
        engine::RefPtr<QfNotification>::adopt(new (std::nothrow) QfNotification(name, sender, userInfo));
    if (!notification) return;
    std::lock_guard<std::mutex> lock(_queueMutex);
    // Moved, not copied: a copy would leave this thread a reference to release after the lock is
    // gone, while tick() may already be using the notification.
    _queue.push_back(std::move(notification));
}

// The count can be out of date as soon as it is returned, since other threads may append.
size_t QfNotificationCenter::getQueuedCount() {
    std::lock_guard<std::mutex> lock(_queueMutex);
    return _queue.size();
}

// Removes matching observers from every name's list, leaving emptied lists in place. Observers are
// destroyed only after the loops, so a destructor that comes back here to remove more does not
// disturb the iterators.
template <class Match>
void QfNotificationCenter::removeWhere(ObserverTable& table, Match match) {
    // Retired observers stay alive until the end so that callbacks running right now are not freed.
    std::vector<engine::RefPtr<QfNotificationObserver>> retired;
    for (auto& entry : table) {
        ObserverList* list = entry.second;
        for (auto it = list->begin(); it != list->end();) {
            QfNotificationObserver* observer = *it;
            if (match(observer)) {
                // Marked and retained before the erase, which drops the list's own reference.
                observer->registered = false;
                retired.emplace_back(observer);
                it = list->erase(it);
            } else {
                ++it;
            }
        }
    }
}

// The sender picks the table, so a null sender removes only observers registered for every sender,
// not all of the target's. A null name matches any name.
void QfNotificationCenter::removeObserver(engine::Ref* target, const char* name, engine::Ref* sender) {
    if (sender) {
        removeWhere(_filtered, [&](QfNotificationObserver* o) {
            return o->target == target && o->sender == sender && (!name || o->name == name);
        });
    } else {
        removeWhere(_unfiltered, [&](QfNotificationObserver* o) {
            return o->target == target && (!name || o->name == name);
        });
    }
}

void QfNotificationCenter::removeObserver(const char* name) {
    if (!name) return;
    // Compares by content, and the copy stays valid for the second table even if the caller's
    // pointer belonged to something freed with the first table's observers.
    const std::string text(name);
    auto byText = [&](QfNotificationObserver* o) { return text == o->name; };
    removeWhere(_filtered, byText);
    removeWhere(_unfiltered, byText);
}

// Both tables are searched because one target can be registered with and without a sender.
void QfNotificationCenter::removeAllObservers(engine::Ref* target) {
    auto byTarget = [&](QfNotificationObserver* o) { return o->target == target; };
    removeWhere(_filtered, byTarget);
    removeWhere(_unfiltered, byTarget);
}

void QfNotificationCenter::removeAllObserversWithProtocol(QfNotificationProtocol* object) {
    // Observers whose target does not implement the protocol hold null here, so a null argument
    // would match and remove all of them.
    if (!object) return;
    // Compares addresses only and never uses the object, as this also runs from its destructor.
    auto byProtocol = [&](QfNotificationObserver* o) { return o->protocolTarget == object; };
    removeWhere(_filtered, byProtocol);
    removeWhere(_unfiltered, byProtocol);
}
