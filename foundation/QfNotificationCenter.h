#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/QfCallFunc.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

// A named event: the name is held by address (names are program-lifetime constants), the sender and
// the user info are retained for the notification's life.
class QfNotification : public engine::Ref {
  public:
    QfNotification(const char* name, engine::Ref* sender, QfMap* userInfo);
    ~QfNotification() override;

    static QfNotification* create(const char* name, engine::Ref* sender, QfMap* userInfo);
    static QfNotification* notificationWithName(const char* name, engine::Ref* sender, QfMap* userInfo) {
        return create(name, sender, userInfo);
    }

    const char* const name;
    engine::Ref* const sender;
    QfMap* const userInfo;

  private:
    // The references behind sender and userInfo.
    const engine::RefPtr<engine::Ref> _heldSender;
    const engine::RefPtr<QfMap> _heldUserInfo;
};

class QfNotificationProtocol;

// One registration: who registered (not retained, only for removal), under which name address, with
// which sender filter (not retained; null for none) and the callback action it holds.
class QfNotificationObserver : public engine::Ref {
  public:
    QfNotificationObserver(engine::Ref* target, QfNotificationProtocol* protocolTarget, const char* name,
                           engine::Ref* sender, QfCallFunc* callback);
    ~QfNotificationObserver() override;

    // Calls the callback with the notification, or with the "param" arguments of its user info.
    void sendNotification(QfNotification* notification);

    engine::Ref* const target;
    QfNotificationProtocol* const protocolTarget;
    const char* const name;
    engine::Ref* const sender;
    const engine::RefPtr<QfCallFunc> callback;
    bool registered = true;
};

// Objects deriving from this are unsubscribed from every name when they are destroyed.
class QfNotificationProtocol {
  public:
    virtual ~QfNotificationProtocol();
};

// The publish/subscribe bus. Delivery is synchronous on the rendering thread: first the observers
// filtered on the notification's sender, then the unfiltered ones, each group in registration order.
// Other threads queue with postNotificationToMainThread; the rendering thread drains the queue once a
// frame and never waits for the queue's lock.
class QfNotificationCenter : public engine::Ref {
  public:
    static QfNotificationCenter* sharedManager();
    static QfNotificationCenter* createInstance();
    static void releaseManager();
    // The centre is never substituted through the class registry.
    static const char* getClassName() { return nullptr; }

    ~QfNotificationCenter() override;
    virtual bool init() { return true; }
    // The per-frame drain, scheduled on the engine scheduler.
    virtual void update(float delta);
    void tick();

    // Registration with a notification callback; a null sender registers unfiltered.
    void addObserver(engine::Ref* target, QfCallFuncNotification::Function callback, const char* name,
                     engine::Ref* sender);
    void addObserver(QfSelectorProtocol* target, SEL_QfCallFuncNotification selector, const char* name,
                     engine::Ref* sender);

    // Registration with a callback taking the "param" arguments of sendActionForEvent. Always filtered:
    // a null sender filters on the target itself.
    void addTarget(engine::Ref* target, QfCallFunc::Function callback, const char* name, engine::Ref* sender);
    void addTarget(engine::Ref* target, QfCallFuncBool::Function callback, const char* name,
                   engine::Ref* sender);
    void addTarget(engine::Ref* target, QfCallFuncInt::Function callback, const char* name,
                   engine::Ref* sender);
    void addTarget(engine::Ref* target, QfCallFuncObject::Function callback, const char* name,
                   engine::Ref* sender);
    void addTarget(engine::Ref* target, QfCallFuncObjectInt::Function callback, const char* name,
                   engine::Ref* sender);
    void addTarget(engine::Ref* target, QfCallFuncObjectString::Function callback, const char* name,
                   engine::Ref* sender);
    void addTarget(engine::Ref* target, QfCallFuncTouch::Function callback, const char* name,
                   engine::Ref* sender);
    // Lambdas pick the overload of their exact parameter list (a bool lambda would otherwise also
    // match the int overload).
    template <class F>
    void addTarget(engine::Ref* target, F&& callback, const char* name, engine::Ref* sender);

    void postNotification(QfNotification* notification);
    void postNotification(const char* name, engine::Ref* sender, QfMap* userInfo);

    // Posts with user info {"param": {...arguments}}; nothing when sender is null.
    void sendActionForEvent(const char* name, engine::Ref* sender);
    void sendActionForEvent(const char* name, engine::Ref* sender, bool value);
    void sendActionForEvent(const char* name, engine::Ref* sender, int value);
    void sendActionForEvent(const char* name, engine::Ref* sender, engine::Ref* object);
    void sendActionForEvent(const char* name, engine::Ref* sender, engine::Ref* object, int value);
    void sendActionForEvent(const char* name, engine::Ref* sender, engine::Ref* object,
                            const std::string& text);
    // Posts the "param" dictionary as built by the caller (the touch dispatcher adds its own entries).
    void sendActionWithParam(const char* name, engine::Ref* sender, QfMap* param);

    // Any thread. The notification is queued and delivered on the rendering thread at its next drain.
    void postNotificationToMainThread(QfNotification* notification);
    void postNotificationToMainThread(const char* name, engine::Ref* sender, QfMap* userInfo);

    // Removal compares the name by address. With a sender, only the filtered registrations of that
    // sender are searched; without, only the unfiltered ones. A null name matches every name.
    void removeObserver(engine::Ref* target, const char* name, engine::Ref* sender);
    // Every registration of the name text, filtered or not.
    void removeObserver(const char* name);
    void removeAllObservers(engine::Ref* target);
    void removeAllObserversWithProtocol(QfNotificationProtocol* object);

    // The queue's lock, for callers that must hold off the drain (the drain skips a frame then).
    std::mutex& getQueueMutex() { return _queueMutex; }
    size_t getQueuedCount();

  protected:
    QfNotificationCenter();

  private:
    using ObserverList = QfTVector<QfNotificationObserver*>;
    using ObserverTable = QfTMap<std::string, ObserverList*>;

    void registerObserver(engine::Ref* target, const char* name, engine::Ref* sender, QfCallFunc* callback);
    void deliver(ObserverTable& table, QfNotification* notification, bool filtered);
    template <class Match>
    void removeWhere(ObserverTable& table, Match match);

    ObserverTable _filtered;
    ObserverTable _unfiltered;
    // Each queued notification carries one reference owned by the queue, so that a notification
    // made on another thread is handed over whole and only ever released on the rendering thread.
    std::vector<engine::RefPtr<QfNotification>> _queue;
    std::mutex _queueMutex;
};

namespace qf_detail {
template <class T, class... U>
struct IsOneOf : std::disjunction<std::is_same<T, U>...> {};
template <class F>
struct CallableSignature : CallableSignature<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct CallableSignature<R (C::*)(A...) const> {
    using type = std::function<void(A...)>;
};
template <class C, class R, class... A>
struct CallableSignature<R (C::*)(A...)> {
    using type = std::function<void(A...)>;
};
template <class R, class... A>
struct CallableSignature<R (*)(A...)> {
    using type = std::function<void(A...)>;
};
template <class R, class... A>
struct CallableSignature<R(A...)> {
    using type = std::function<void(A...)>;
};
}  // namespace qf_detail

template <class F>
void QfNotificationCenter::addTarget(engine::Ref* target, F&& callback, const char* name,
                                     engine::Ref* sender) {
    using Function = typename qf_detail::CallableSignature<std::decay_t<F>>::type;
    static_assert(
        qf_detail::IsOneOf<Function, QfCallFunc::Function, QfCallFuncBool::Function, QfCallFuncInt::Function,
                           QfCallFuncObject::Function, QfCallFuncObjectInt::Function,
                           QfCallFuncObjectString::Function, QfCallFuncTouch::Function>::value,
        "addTarget callbacks take (), (bool), (int), (Ref*), (Ref*, int), (Ref*, const std::string&) "
        "or (Ref*, Touch*, QfUIControlEvents)");
    addTarget(target, Function(std::forward<F>(callback)), name, sender);
}
