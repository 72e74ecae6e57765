#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace qftest {

// Installed into the transport's UDP seams: counts the answers (and failures) the UDP threads queue for
// the poll, so that a test waits for those instead of polling, and, with fake timeouts, runs the wait for
// an answer on a clock the test advances. A datagram or a socket error still ends a wait at once, as in
// the product. The hooks share this object, so a UDP thread still waiting when the test ends finds it
// alive; uninstall() lets every such thread go.
class UdpTestClock {
  public:
    static std::shared_ptr<UdpTestClock> install(bool fakeTimeouts = true);
    // Removes the hooks and ends every wait still running as a timeout.
    void uninstall();

    // Moves the clock on; a wait whose timeout has now passed ends.
    void advance(double seconds);
    // True once n waits are running (false after a guard of some seconds, which is not a measurement).
    bool waitForWaiters(size_t n) const;
    // True once the UDP threads have queued n answers in all, counted from install().
    bool waitForQueued(size_t n) const;
    size_t queued() const;
    // The timeout each wait was given, in order.
    std::vector<double> timeouts() const;

  private:
    struct Waiter {
        double deadline;
        int wakeFd;
    };
    bool wait(int fd, double timeoutSeconds);
    void answerQueued();

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    double _now = 0.0;
    std::vector<Waiter> _waiters;
    std::vector<double> _timeouts;
    size_t _queued = 0;
    bool _released = false;
};

}  // namespace qftest
