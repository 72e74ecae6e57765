/*
 * Exercises the shared notification center from registration to delivery, on one thread and across
 * several. The tests register callbacks with an optional sender filter, post under one name and
 * compare a log of what ran, so both the choice of receivers and their order are checked. Direct
 * posts deliver before they return. Posts meant for the main thread wait in a queue until tick()
 * drains it. The last two tests run that queue against other threads and check order, locking and
 * the release of queued objects.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/autorelease_pool.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "support/shared_state.h"

namespace {

const char* const kPing = "PingNotification";

struct Object : engine::Ref {};

// A subscriber that unsubscribes itself by dying.
struct Subscriber : engine::Ref, QfNotificationProtocol {};

// Counts its own destruction, to see that nothing queued is leaked.
struct Tracked : engine::Ref {
    // Atomic because the worker threads create these objects while the thread that drains the
    // queue may drop the last reference to them.
    static std::atomic<int> alive;
    Tracked() { ++alive; }
    ~Tracked() override { --alive; }
};
std::atomic<int> Tracked::alive{0};

class NotificationCenterTest : public qftest::SharedStateTest {
  protected:
    QfNotificationCenter* center() { return QfNotificationCenter::sharedManager(); }

    // Plain identities: the tests use only their addresses, as observer, target or sender. As
    // members they outlive each post in a test body.
    Object s, t, observerA, observerB;
    std::vector<std::string> log;
    // The callback keeps its own copy of the text, so a temporary string may be passed. It writes
    // to the fixture's log and must not run after the fixture is gone.
    auto record(const std::string& what) {
        return [this, what](QfNotification*) { log.push_back(what); };
    }
};

}  // namespace

TEST_F(NotificationCenterTest, SenderFilterAndGroupOrder) {
    // Filtered and unfiltered registrations alternate on purpose. Delivery in plain registration
    // order would give a different log from the one expected below.
    center()->addObserver(&observerA, record("unfiltered-1"), kPing, nullptr);
    center()->addObserver(&observerA, record("filtered-S-1"), kPing, &s);
    center()->addObserver(&observerB, record("unfiltered-2"), kPing, nullptr);
    center()->addObserver(&observerB, record("filtered-S-2"), kPing, &s);

    center()->postNotification(kPing, &s, nullptr);
    // Callbacks filtered on the sender run first, then the unfiltered ones, each group in the
    // order of registration.
    EXPECT_EQ(log,
              (std::vector<std::string>{"filtered-S-1", "filtered-S-2", "unfiltered-1", "unfiltered-2"}));

    // Neither another sender nor a null sender matches the filter on s. The log covers both posts,
    // so the unfiltered pair appears twice.
    log.clear();
    center()->postNotification(kPing, &t, nullptr);
    center()->postNotification(kPing, nullptr, nullptr);
    EXPECT_EQ(log,
              (std::vector<std::string>{"unfiltered-1", "unfiltered-2", "unfiltered-1", "unfiltered-2"}));
}

TEST_F(NotificationCenterTest, DuplicatesAreKeptAndNamesMatchByText) {
    // Observer, name and sender are the same both times, yet each registration counts, so one post
    // gives two log entries.
    center()->addObserver(&observerA, record("a"), kPing, nullptr);
    center()->addObserver(&observerA, record("a"), kPing, nullptr);
    std::string sameText(kPing);  // another address, same text
    center()->postNotification(sameText.c_str(), nullptr, nullptr);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(NotificationCenterTest, RemovalRules) {
    // The string holds its own copy of the characters: equal text at an address other than
    // kPing's. The two forms of removeObserver below treat it differently.
    std::string sameText(kPing);
    center()->addObserver(&observerA, record("plain"), kPing, nullptr);
    // With a null sender, addTarget filters on the target itself. The posts below therefore name
    // observerA as the sender, or this callback would not run.
    center()->addTarget(
        &observerA, [this]() { log.push_back("target"); }, kPing, nullptr);

    // Removal compares the name by address.
    center()->removeObserver(&observerA, sameText.c_str(), nullptr);
    center()->postNotification(kPing, &observerA, nullptr);
    // Both survived the removal by the copied name. "target" comes first although it was
    // registered second, because it belongs to the filtered group.
    EXPECT_EQ(log, (std::vector<std::string>{"target", "plain"}));

    // Without a sender only unfiltered registrations go; addTarget ones are filtered on the target.
    log.clear();
    center()->removeObserver(&observerA, kPing, nullptr);
    center()->postNotification(kPing, &observerA, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"target"}));

    log.clear();
    // This also takes the filtered registration that the removal without a sender left in place.
    center()->removeAllObservers(&observerA);
    center()->postNotification(kPing, &observerA, nullptr);
    EXPECT_TRUE(log.empty());

    // By name text, whatever the address, filtered or not.
    center()->addObserver(&observerA, record("x"), kPing, &s);
    center()->addObserver(&observerB, record("y"), kPing, nullptr);
    // The form without an observer takes every registration under the name, here x filtered on s
    // and y unfiltered. The post from s would have reached both.
    center()->removeObserver(sameText.c_str());
    center()->postNotification(kPing, &s, nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(NotificationCenterTest, ChangesDuringDelivery) {
    // The first removes itself and the third; the second registers a newcomer.
    center()->addObserver(
        &observerA,
        [this](QfNotification*) {
            log.push_back("A");
            // A callback may remove its own registration while it runs; delivery still goes on to
            // the next one.
            center()->removeObserver(&observerA, kPing, nullptr);
            center()->removeObserver(&t, kPing, nullptr);
        },
        kPing, nullptr);
    center()->addObserver(
        &observerB,
        [this](QfNotification*) {
            log.push_back("B");
            // In the first post the log holds A and B here, so size 2 lets the newcomer in. In the
            // second it holds only B, so another newcomer is added, which that post does not call
            // either.
            if (log.size() < 3) center()->addObserver(&s, record("new"), kPing, nullptr);
        },
        kPing, nullptr);
    center()->addObserver(&t, record("T"), kPing, nullptr);

    center()->postNotification(kPing, nullptr, nullptr);
    // T was removed before its turn and is not called. The newcomer was added during this post and
    // has to wait for the next one.
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B"}));
    log.clear();
    center()->postNotification(kPing, nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"B", "new"}));
}

TEST_F(NotificationCenterTest, ParamArgumentsReachTheirCallbackShapes) {
    int ints = 0, lastInt = -1;
    // Filtered on s, so the posts from t further down do not reach this counter.
    center()->addTarget(
        &observerA, [&](int v) { ++ints, lastInt = v; }, kPing, &s);
    center()->sendActionForEvent(kPing, &s, 5);
    EXPECT_EQ(ints, 1);
    EXPECT_EQ(lastInt, 5);
    // A plain post keeps the int of the last delivery.
    center()->postNotification(kPing, &s, nullptr);
    EXPECT_EQ(ints, 2);
    EXPECT_EQ(lastInt, 5);

    std::vector<std::string> seen;
    // Four callback shapes on one sender. Each gets the arguments it can take, and they run in
    // registration order, which fixes the order of the entries in seen.
    center()->addTarget(
        &observerB, [&](bool b) { seen.push_back(b ? "true" : "false"); }, kPing, &t);
    center()->addTarget(
        &observerB, [&](engine::Ref* o) { seen.push_back(o ? "object" : "null"); }, kPing, &t);
    center()->addTarget(
        &observerB, [&](engine::Ref* o, int v) { seen.push_back((o ? "o" : "-") + std::to_string(v)); },
        kPing, &t);
    center()->addTarget(
        &observerB,
        [&](engine::Ref* o, const std::string& text) { seen.push_back((o ? "o:" : "-:") + text); }, kPing,
        &t);
    Object payload;
    // No bool or int is sent here, so those shapes show false and 0, while the object and the text
    // reach the callbacks that take them.
    center()->sendActionForEvent(kPing, &t, &payload, std::string("hi"));
    EXPECT_EQ(seen, (std::vector<std::string>{"false", "object", "o0", "o:hi"}));
    // The object is not kept after delivery; the text is.
    seen.clear();
    center()->postNotification(kPing, &t, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"false", "null", "-0", "-:hi"}));
    // Once the pool is drained, only the reference the payload was created with may remain. A
    // higher count would mean that the center still holds it.
    pool.clear();
    EXPECT_EQ(payload.getReferenceCount(), 1u);

    seen.clear();
    center()->sendActionForEvent(kPing, &t, true);
    EXPECT_EQ(seen.front(), "true");
    // No sender, no notification at all.
    seen.clear();
    center()->sendActionForEvent(kPing, nullptr, 7);
    EXPECT_TRUE(seen.empty());
}

TEST_F(NotificationCenterTest, NotificationCallbacksGetTheVeryNotification) {
    QfNotification* received = nullptr;
    center()->addObserver(
        &observerA, [&](QfNotification* n) { received = n; }, kPing, nullptr);
    QfMap* info = QfMapKit::mapWithPairs(QfValue::create(1), "k", nullptr);
    QfNotification* posted = QfNotification::create(kPing, &s, info);
    center()->postNotification(posted);
    // Pointers are compared, so the callback has to receive the posted object itself and not a
    // copy with equal contents.
    EXPECT_EQ(received, posted);
    EXPECT_EQ(received->userInfo, info);
    EXPECT_EQ(received->sender, &s);
}

TEST_F(NotificationCenterTest, MemberFunctionObservers) {
    struct Listener : engine::Ref, QfSelectorProtocol {
        int calls = 0;
        void onPing(QfNotification*) { ++calls; }
    } listener;
    // The cast turns a pointer to a Listener member into the general callback type. The call is
    // made on the object passed as the observer, so that object has to be a Listener.
    center()->addObserver(&listener, static_cast<SEL_QfCallFuncNotification>(&Listener::onPing), kPing,
                          nullptr);
    center()->postNotification(kPing, nullptr, nullptr);
    EXPECT_EQ(listener.calls, 1);
    // The listener is a local, so its registration has to go before the scope ends. The second
    // post shows that the count stays at 1.
    center()->removeAllObservers(&listener);
    center()->postNotification(kPing, nullptr, nullptr);
    EXPECT_EQ(listener.calls, 1);
}

TEST_F(NotificationCenterTest, DestroyedProtocolObjectsAreUnsubscribed) {
    auto* subscriber = new Subscriber();
    center()->addObserver(subscriber, record("unfiltered"), kPing, nullptr);
    center()->addTarget(
        subscriber, [this]() { log.push_back("filtered"); }, kPing, &s);
    // Drops the only reference. Had a registration retained the subscriber, it would live on and
    // the post from s would reach both callbacks.
    subscriber->release();
    center()->postNotification(kPing, &s, nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(NotificationCenterTest, DrainSkipsAFrameWhileAnotherThreadHoldsTheQueue) {
    center()->addObserver(
        &observerA, [this](QfNotification* n) { log.push_back(QfMapKit::getString(n->userInfo, "i")); },
        kPing, nullptr);
    std::mutex m;
    std::condition_variable cv;
    bool holding = false, release = false;
    std::thread holder([&] {
        // Taken before the flag is set, so once the test sees holding, the queue mutex is surely
        // locked. The wait below gives up only m and keeps the queue locked.
        std::lock_guard<std::mutex> queueLock(center()->getQueueMutex());
        std::unique_lock<std::mutex> lock(m);
        holding = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return holding; });
    }
    // Queued before the holder took the lock would be the usual case; here the queue is filled right
    // after, and the drain must not wait for the holder.
    center()->tick();
    EXPECT_TRUE(log.empty());
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    // After the join the holder has left its scope and freed the queue mutex, so the next tick()
    // can take it.
    holder.join();

    for (int i = 0; i < 3; ++i)
        center()->postNotificationToMainThread(kPing, nullptr,
                                               QfMapKit::mapWithPairs(QfValue::create(i), "i", nullptr));
    EXPECT_TRUE(log.empty());  // nothing is delivered before the drain
    center()->tick();
    EXPECT_EQ(log, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(NotificationCenterTest, CrossThreadHandOffUnderContention) {
    constexpr int kThreads = 4, kEach = 500;
    // One list for each worker, filled by the callback during tick() on this thread, so it needs
    // no lock.
    std::vector<std::vector<int>> received(kThreads);
    center()->addObserver(
        &observerA,
        [&](QfNotification* n) {
            received[QfMapKit::getInt(n->userInfo, "thread")].push_back(QfMapKit::getInt(n->userInfo, "i"));
        },
        kPing, nullptr);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The worker number is captured by value because the loop goes on changing t while the
        // threads run.
        threads.emplace_back([t, &done] {
            for (int i = 0; i < kEach; ++i) {
                // Worker threads give themselves a pool, as the system's threads do.
                engine::AutoreleasePool threadPool;
                auto* sender = new Tracked();
                QfMap* info =
                    QfMapKit::mapWithPairs(QfValue::create(t), "thread", QfValue::create(i), "i", nullptr);
                QfNotificationCenter::sharedManager()->postNotificationToMainThread(kPing, sender, info);
                // The worker gives up its reference right after posting, so the queue has to keep
                // the sender alive until delivery.
                sender->release();
            }
            engine::PoolManager::destroyInstance();
            // Counted last, so when done reaches kThreads all 2000 posts have been made.
            ++done;
        });
    }
    // The rendering thread keeps draining while the workers post.
    while (done.load() < kThreads) {
        center()->tick();
        std::this_thread::yield();
    }
    for (auto& thread : threads) thread.join();
    // Posts may have arrived after the loop's last drain, or that drain may have found the queue
    // locked. With the workers joined, nothing competes for the lock and this call empties the
    // queue.
    center()->tick();

    for (int t = 0; t < kThreads; ++t) {
        // Stops the test on a wrong count, since the loop below would otherwise read past the end
        // of a short list.
        ASSERT_EQ(received[t].size(), static_cast<size_t>(kEach)) << "thread " << t;
        // Order is checked within each worker only; the workers' posts may interleave in any way.
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(received[t][i], i);
    }
    EXPECT_EQ(center()->getQueuedCount(), 0u);
    // Releases what this thread's pool still holds before the count of living senders is checked.
    pool.clear();
    EXPECT_EQ(Tracked::alive.load(), 0);
}
