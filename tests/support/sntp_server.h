#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/NetworkInterface.h"

namespace qftest {

using Bytes = std::vector<unsigned char>;

// A UDP time server of the test's own on 127.0.0.1, on a port the system picks. Every datagram it
// receives is recorded and handed to the responder; the bytes the responder returns go back to the
// sender (none: no answer).
class SntpServer {
  public:
    // Gets the request and its index (0 for the first).
    using Responder = std::function<Bytes(const Bytes& request, size_t index)>;

    explicit SntpServer(Responder responder);
    ~SntpServer();
    SntpServer(const SntpServer&) = delete;
    SntpServer& operator=(const SntpServer&) = delete;

    bool ok() const { return _fd >= 0; }
    int port() const { return _port; }

    std::vector<Bytes> requests() const;
    size_t requestCount() const;
    // Answers sent so far.
    size_t answerCount() const;
    // True once n requests have arrived; false after timeoutSeconds (a guard against hanging, not a
    // measurement).
    bool waitForRequests(size_t n, double timeoutSeconds = 5.0) const;

    // A well-formed server answer (version 3, mode 4, stratum 2) to request: the request's transmit
    // timestamp echoed as originate, then the given receive (T2) and transmit (T3) timestamps.
    static Bytes answer(const Bytes& request, const ntpTimestamp& received, const ntpTimestamp& transmitted);
    // The answer a correct server with the given clock gives: T2 = T3 = now.
    static Responder answeringAt(std::function<ntpTimestamp()> now);

    static ntpTimestamp readTimestamp(const Bytes& packet, size_t at);
    static void writeTimestamp(Bytes& packet, size_t at, const ntpTimestamp& time);

  private:
    void run();

    Responder _responder;
    int _fd = -1;
    int _wakeFd = -1;  // written once the server goes
    int _port = 0;
    std::atomic<bool> _stop{false};
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<Bytes> _requests;
    size_t _answers = 0;
    std::thread _thread;
};

}  // namespace qftest
