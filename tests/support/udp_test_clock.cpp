/*
 * Replaces the wait for a UDP answer with one that ends on a datagram, on a clock the test moves,
 * or on a real-time guard. Each wait registers a deadline and an eventfd; advance() and
 * uninstall() write to that eventfd, and the waiting thread then takes its own entry out. A test
 * calls waitForWaiters() before advance(), since a deadline counts from the clock's value at
 * registration.
 */
#include "support/udp_test_clock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "net/NetworkInterface.h"

namespace qftest {

namespace {

constexpr auto kGuard = std::chrono::seconds(10);

void wake(int fd) {
    const uint64_t one = 1;
    ssize_t written;
    do {
        written = ::write(fd, &one, sizeof(one));
    } while (written < 0 && errno == EINTR);
}

}  // namespace

std::shared_ptr<UdpTestClock> UdpTestClock::install(bool fakeTimeouts) {
    auto clock = std::make_shared<UdpTestClock>();
    NetworkInterface::UDPTestHooks hooks;
    // Without fake timeouts this hook stays unset, and only the queued answers are counted.
    if (fakeTimeouts) hooks.answerWait = [clock](int fd, double timeout) { return clock->wait(fd, timeout); };
    hooks.answerQueued = [clock] { clock->answerQueued(); };
    NetworkInterface::setUDPTestHooks(std::move(hooks));
    return clock;
}

void UdpTestClock::uninstall() {
    NetworkInterface::setUDPTestHooks({});
    std::lock_guard<std::mutex> lock(_mutex);
    // Catches a thread that is already inside wait() but not yet registered, which the loop below
    // cannot wake.
    _released = true;
    for (const Waiter& waiter : _waiters) wake(waiter.wakeFd);
}

void UdpTestClock::advance(double seconds) {
    std::lock_guard<std::mutex> lock(_mutex);
    _now += seconds;
    for (const Waiter& waiter : _waiters) {
        // A wait of 5 begun at 0 survives advance(3) and ends with a further advance(2).
        if (waiter.deadline <= _now) wake(waiter.wakeFd);
    }
}

bool UdpTestClock::waitForWaiters(size_t n) const {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, kGuard, [&] { return _waiters.size() >= n; });
}

bool UdpTestClock::waitForQueued(size_t n) const {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, kGuard, [&] { return _queued >= n; });
}

size_t UdpTestClock::queued() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _queued;
}

std::vector<double> UdpTestClock::timeouts() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _timeouts;
}

bool UdpTestClock::wait(int fd, double timeoutSeconds) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _timeouts.push_back(timeoutSeconds);
    }
    // The timeout is recorded before this test, so timeouts() lists zero and negative ones too.
    if (!(timeoutSeconds > 0.0)) return false;
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) return false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_released) {
            ::close(wakeFd);
            return false;
        }
        _waiters.push_back(Waiter{_now + timeoutSeconds, wakeFd});
        _changed.notify_all();
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(fds, 2, static_cast<int>(std::chrono::milliseconds(kGuard).count()));
    } while (ready < 0 && errno == EINTR);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Removed under the mutex before the descriptor is closed, so advance() and uninstall()
        // cannot write to a closed one.
        _waiters.erase(std::find_if(_waiters.begin(), _waiters.end(),
                                    [wakeFd](const Waiter& waiter) { return waiter.wakeFd == wakeFd; }));
        _changed.notify_all();
    }
    ::close(wakeFd);
    // A datagram or socket error wins even if the wake came as well.
    return ready > 0 && fds[0].revents != 0;
}

void UdpTestClock::answerQueued() {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_queued;
    _changed.notify_all();
}

}  // namespace qftest
