/*
 * Sends UDP datagrams from short-lived threads, hands their answers to callers from a scheduled
 * poll, and derives network time from a time server's answer. A request for the time notes its own
 * send time and sends a packet; the thread that sent it waits, stamps the answer and queues it;
 * the poll passes it on to be checked and turned into a skew, which is then subtracted from the
 * local clock. Without polling no UDP answer reaches its caller. The answer queue is jointly owned
 * by the transport and its threads, so a late thread can still write to it. The same poll also
 * serves both HTTP pools.
 */
#include "net/NetworkInterface.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/director.h"
#include "engine/log.h"
#include "engine/scheduler.h"
#include "foundation/QfDirector.h"
#include "foundation/QfNotificationCenter.h"

const char* const NetworkInterface::kNTPSyncCompleteNotification = "NTPSyncCompleteNotification";
const char* const NetworkInterface::kNTPSyncFailNotification = "NTPSyncFailNotification";
const char* const NetworkInterface::kDefaultNTPHost = "pool.ntp.org";
const char* const NetworkInterface::kNTPHostVariable = "QF_NTP_HOST";
const char* const NetworkInterface::kNTPPortVariable = "QF_NTP_PORT";

namespace {

const char* const kLogTag = "NetworkInterface";
const char* const kPollKey = "NetworkInterface::poll";

// Seconds from 1900-01-01 (NTP's epoch) to 1970-01-01.
constexpr uint32_t kNtpUnixEpochDelta = 2208988800u;

// An empty source means the system clock. Locked because the UDP threads read the clock too, to
// stamp their answers.
std::mutex g_localTimeMutex;
std::function<timeval()> g_localTimeSource;

// Copied into each request when it is sent, so a change does not reach datagrams already under
// way.
std::mutex g_udpHooksMutex;
NetworkInterface::UDPTestHooks g_udpHooks;

// Longer waits are cut to this, which keeps the deadline and poll's int milliseconds clear of overflow.
constexpr double kMaxUDPWait = 24 * 3600.0;

// Most significant byte first, as NTP sends its numbers, whatever the machine's own order.
void putUInt32(unsigned char* at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

// The bytes are widened before the shift: as an int, a first byte of 0x80 or more would be shifted
// into the sign bit.
uint32_t getUInt32(const unsigned char* at) {
    return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
           (static_cast<uint32_t>(at[2]) << 8) | static_cast<uint32_t>(at[3]);
}

// Four bytes of seconds, then four of a fraction counted in 1/2^32 s, so 0x80000000 is half a
// second.
ntpTimestamp getTimestamp(const unsigned char* at) {
    return ntpTimestamp{getUInt32(at), getUInt32(at + 4)};
}

// Also keeps the later cast to 16 bits exact; 65536 would turn into port 0.
bool validPort(int port) {
    return port > 0 && port <= 65535;
}

}  // namespace

// hasData tells an empty datagram from no answer at all. A response is queued only with a non-null
// answer function, which poll calls without testing it.
struct NetworkInterface::SendUDP_Response {
    SendUDPAnswerFunction answer = nullptr;
    bool hasData = false;
    std::vector<unsigned char> data;
    timeval receiveTime{};
};

struct NetworkInterface::UDPAnswerQueue {
    std::mutex lock;
    std::vector<std::unique_ptr<SendUDP_Response>> answers;
};

// Holds copies of all the thread uses. The caller's buffers may go once sendUDP returns, and the
// thread needs no pointer to the transport.
struct NetworkInterface::SendUDP_Request {
    std::string host;
    int port = 0;
    std::vector<unsigned char> data;
    SendUDPAnswerFunction answer = nullptr;
    double timeout = 0.0;
    std::shared_ptr<UDPAnswerQueue> answers;
    UDPTestHooks hooks;
};

NetworkInterface::NetworkInterface()
    : _udpAnswers(std::make_shared<UDPAnswerQueue>()),
      _ntpHost(kDefaultNTPHost),
      _pools{std::make_shared<NIGetURLPool>(), std::make_shared<NIGetURLPool>()},
      _completedDownloads(std::make_shared<NICompletedDownloads>()) {}

// UDP threads still running are not waited for; they keep the answer queue alive through their own
// reference, and what they add after this is freed with it undelivered.
NetworkInterface::~NetworkInterface() {
    // The poll's timer names this object; a director outliving the transport must not call it.
    if (engine::Director::hasInstance())
        engine::Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
}

bool NetworkInterface::init() {
    const char* host = std::getenv(kNTPHostVariable);
    if (host && *host) _ntpHost = host;
    const char* port = std::getenv(kNTPPortVariable);
    if (port && *port) {
        char* end = nullptr;
        const long value = std::strtol(port, &end, 10);
        // The whole text must be a number: "123x" stops at the "x" and is refused. A number too
        // large for long comes back as the largest long and fails the range test.
        if (*end == '\0' && value > 0 && value <= 65535) {
            _ntpPort = static_cast<int>(value);
        } else {
            engine::log(kLogTag, "%s=\"%s\" is not a port; the time server's port stays %d", kNTPPortVariable,
                        port, _ntpPort);
        }
    }
    return true;
}

// Used from the next requestNetworkTime on. Nothing is checked here: an empty host or an
// impossible port ends as a missing answer and so as the fail notification.
void NetworkInterface::setNTPServer(const std::string& host, int port) {
    _ntpHost = host;
    _ntpPort = port;
}

// --- polling ---

void NetworkInterface::startPolling() {
    engine::Director* director = QfDirector::getInstance();
    if (!director) return;
    engine::Scheduler* scheduler = director->getScheduler();
    // Asked of the scheduler rather than remembered: a replaced director no longer runs the old timer.
    if (scheduler->isScheduled(kPollKey, this)) return;
    scheduler->schedule([this](float delta) { poll(delta); }, this, kPollInterval, false, kPollKey);
}

void NetworkInterface::stopPolling() {
    if (engine::Director::hasInstance())
        engine::Director::getInstance()->getScheduler()->unschedule(kPollKey, this);
}

bool NetworkInterface::isPolling() const {
    return engine::Director::hasInstance() &&
           engine::Director::getInstance()->getScheduler()->isScheduled(kPollKey, this);
}

void NetworkInterface::poll(float /*delta*/) {
    std::vector<std::unique_ptr<SendUDP_Response>> ready;
    {
        // The rendering thread does not wait for a UDP thread holding the lock; answers missed now
        // are taken by a later poll. The swap keeps the lock short.
        std::unique_lock<std::mutex> lock(_udpAnswers->lock, std::try_to_lock);
        if (lock.owns_lock()) ready.swap(_udpAnswers->answers);
    }
    // Called outside the lock: an answer function may send the next datagram.
    for (const auto& response : ready) {
        // An empty vector may have a null data pointer, and null tells the answer function that
        // nothing came. An empty datagram therefore gets the address of this byte, with size 0.
        static const unsigned char kNoBytes = 0;
        const unsigned char* data =
            response->hasData ? (response->data.empty() ? &kNoBytes : response->data.data()) : nullptr;
        // The bytes belong to the response and are gone when poll returns, so an answer function
        // must copy what it keeps.
        response->answer(data, static_cast<unsigned>(response->data.size()), response->receiveTime);
    }
    pollHTTP(NIGetURLThreadType0);
    pollHTTP(NIGetURLThreadType1);
}

// --- UDP ---

void NetworkInterface::sendUDP(const char* host, int port, const unsigned char* data, unsigned size,
                               SendUDPAnswerFunction answer) {
    // Returns without waiting: resolving the host, sending and receiving happen on a thread of
    // their own. With an answer function, failures are reported through it too, with null data.
    auto request = std::make_unique<SendUDP_Request>();
    request->host = host ? host : "";
    request->port = port;
    if (data && size) request->data.assign(data, data + size);
    request->answer = answer;
    request->timeout = _udpAnswerTimeout;
    request->answers = _udpAnswers;
    {
        std::lock_guard<std::mutex> lock(g_udpHooksMutex);
        request->hooks = g_udpHooks;
    }
    // Taken before the request is moved into the thread, since it cannot be read from here
    // afterwards, even if the thread fails to start.
    std::function<void()> queued = request->hooks.answerQueued;
    try {
        std::thread(sendUDPThreadMain, std::move(request)).detach();
    } catch (const std::system_error& error) {
        engine::log(kLogTag, "cannot start a UDP thread: %s", error.what());
        if (!answer) return;
        auto failure = std::make_unique<SendUDP_Response>();
        failure->answer = answer;
        failure->receiveTime = getLocalTimeVal();
        {
            std::lock_guard<std::mutex> lock(_udpAnswers->lock);
            _udpAnswers->answers.push_back(std::move(failure));
        }
        if (queued) queued();
    }
}

bool NetworkInterface::waitForDatagram(int fd, double timeoutSeconds) {
    // Also false for NaN.
    if (!(timeoutSeconds > 0.0)) return false;
    // A fixed deadline on the steady clock: a wait resumed after a signal gets only the time left,
    // and setting the system clock does not change it.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::min(timeoutSeconds, kMaxUDPWait)));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond counts as expired. Zero or less must not go on to poll,
        // where a negative timeout means waiting without end.
        if (left.count() <= 0) return false;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // An error on the socket also makes it ready; the recv that follows then fails at once,
        // which counts as no answer.
        return ready > 0;
    }
}

void NetworkInterface::setUDPTestHooks(UDPTestHooks hooks) {
    std::lock_guard<std::mutex> lock(g_udpHooksMutex);
    g_udpHooks = std::move(hooks);
}

void NetworkInterface::sendUDPThreadMain(std::unique_ptr<SendUDP_Request> request) {
    // Starts out as "no data", so a failure at any step below only has to fall through to the
    // queueing at the end.
    auto response = std::make_unique<SendUDP_Response>();
    response->answer = request->answer;
    const bool wantAnswer = request->answer != nullptr;

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (fd >= 0 && validPort(request->port) && !request->host.empty() &&
        ::getaddrinfo(request->host.c_str(), nullptr, &hints, &found) == 0 && found) {
        sockaddr_in address;
        std::memcpy(&address, found->ai_addr, sizeof(address));
        // The lookup was given no service name, so the port has to be filled in here, in network
        // byte order.
        address.sin_port = htons(static_cast<uint16_t>(request->port));
        ::freeaddrinfo(found);
        // Connected, so that only datagrams from the server's address and port reach this socket.
        const bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                          ::send(fd, request->data.data(), request->data.size(), MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(request->data.size());
        const auto& wait = request->hooks.answerWait;
        if (sent && wantAnswer &&
            (wait ? wait(fd, request->timeout) : waitForDatagram(fd, request->timeout))) {
            // A datagram longer than this buffer is cut to its size by recv.
            std::vector<unsigned char> buffer(kMaxUDPAnswerSize);
            ssize_t got;
            // A datagram, or the error the socket holds. Not blocking: a readiness that turns out false (a
            // datagram dropped for its checksum) is a missing answer, not a thread stuck for ever.
            do {
                got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            } while (got < 0 && errno == EINTR);
            // Zero is a success here: an empty datagram is an answer.
            if (got >= 0) {
                buffer.resize(static_cast<size_t>(got));
                response->data = std::move(buffer);
                response->hasData = true;
            }
        }
    }
    if (fd >= 0) ::close(fd);
    if (!wantAnswer) return;
    // Stamped on this thread rather than in poll, because time spent in the queue would go into
    // the skew in full: 0.1 s of waiting would shift network time by 0.1 s.
    response->receiveTime = getLocalTimeVal();
    {
        std::lock_guard<std::mutex> lock(request->answers->lock);
        request->answers->answers.push_back(std::move(response));
    }
    // Comes after the push and outside the lock, so whoever the hook wakes finds the answer in the
    // queue.
    if (request->hooks.answerQueued) request->hooks.answerQueued();
}

// --- network time ---

void NetworkInterface::requestNetworkTime() {
    // Polling has to run, or the answer would stay in the queue.
    startPolling();
    unsigned char packet[kNTPPacketSize] = {};
    packet[0] = 0x1B;                   // leap 0, version 3, mode 3 (client)
    packet[1] = 0;                      // stratum
    packet[2] = 4;                      // poll interval
    packet[3] = 0xFA;                   // precision, -6
    putUInt32(packet + 4, 0x00010000);  // root delay, 1.0 s
    putUInt32(packet + 8, 0x00010000);  // root dispersion, 1.0 s
    // Kept as well as sent: the server echoes this stamp, and handleNTPAnswer compares the two. A
    // second request replaces it, so a late answer to the first is refused and posts the fail
    // notification.
    _t1 = toNtpTimestamp(getLocalTimeVal());
    putUInt32(packet + 40, _t1.seconds);
    putUInt32(packet + 44, _t1.fraction);
    sendUDP(_ntpHost.c_str(), _ntpPort, packet, sizeof(packet), ntpCallback);
}

// The answer is a plain function pointer and carries no object, so the transport is looked up on
// delivery; if there is none by then, the answer is dropped.
void NetworkInterface::ntpCallback(const unsigned char* data, unsigned size, const timeval& receiveTime) {
    if (NetworkInterface* transport = sharedManager()) transport->handleNTPAnswer(data, size, receiveTime);
}

void NetworkInterface::handleNTPAnswer(const unsigned char* data, unsigned size, const timeval& receiveTime) {
    // Holds the first reason that applies. The order matters: null and length are tested before
    // any byte is read.
    const char* refused = nullptr;
    if (!data) {
        refused = "no answer from the time server";
    } else if (size < kNTPPacketSize) {
        refused = "the time server's answer is too short";
    } else if ((data[0] & 0x07) != 4) {
        // Mode is the low three bits of the first byte, leap the top two: 0x24 gives mode 4 and
        // leap 0 and passes both tests, 0xE4 gives leap 3 and fails the next.
        refused = "the answer is not from a server (mode is not 4)";
    } else if ((data[0] >> 6) == 3) {
        refused = "the time server's clock is not synchronised (leap indicator 3)";
    } else if (data[1] == 0 || data[1] > 15) {
        // Stratum 0 is a kiss-o'-death (the server asks us to back off), 16 an unsynchronised server.
        refused = "the time server refused or is unsynchronised (stratum 0 or above 15)";
    } else if (getTimestamp(data + 24) != _t1) {
        // An answer to an older request, or not to ours at all.
        refused = "the answer does not echo the last request's transmit time";
    } else if (getTimestamp(data + 40) == ntpTimestamp{}) {
        refused = "the answer has no transmit time";
    }
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    if (refused) {
        engine::log(kLogTag, "network time not updated: %s", refused);
        // No time field has been written at this point, so network time goes on with the skew of
        // the last accepted answer.
        if (center) center->postNotification(kNTPSyncFailNotification, this, nullptr);
        return;
    }
    _t4 = toNtpTimestamp(receiveTime);
    _reference = getTimestamp(data + 16);
    _t2 = getTimestamp(data + 32);
    // For example T2 = 10.0, T3 = 10.2 and T4 = 15.3 give 5.3 - 0.1 = 5.2: the local clock is 5.2
    // s ahead.
    _t3 = getTimestamp(data + 40);
    // Local minus server time, against the middle of the server's handling: T4 − (T2 + T3) / 2.
    _skew = ntpDiffSeconds(_t2, _t4) - ntpDiffSeconds(_t2, _t3) / 2.0;
    // Posted last, so an observer already reads the new network time.
    if (center) center->postNotification(kNTPSyncCompleteNotification, this, nullptr);
}

// A double near today's count of seconds has steps of about a quarter of a microsecond, so the
// microseconds survive.
double NetworkInterface::getNetworkTime() const {
    const timeval time = getNetworkTimeVal();
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

timeval NetworkInterface::getNetworkTimeVal() const {
    const timeval local = getLocalTimeVal();
    // Whole microseconds avoid rounding in the large sum. A positive skew means the local clock is
    // ahead, hence the subtraction.
    const long long micros = static_cast<long long>(local.tv_sec) * 1000000LL + local.tv_usec -
                             static_cast<long long>(std::llround(_skew * 1e6));
    long long seconds = micros / 1000000LL;
    long long rest = micros % 1000000LL;
    // Division rounds toward zero, but tv_usec must not be negative: -1 microsecond gives 0 and -1
    // here, corrected to -1 s and 999999.
    if (rest < 0) {
        rest += 1000000LL;
        --seconds;
    }
    timeval result{};
    result.tv_sec = static_cast<time_t>(seconds);
    result.tv_usec = static_cast<suseconds_t>(rest);
    return result;
}

timeval NetworkInterface::networkTimeLastUpdate() const {
    // A zero stamp means no answer has been accepted yet.
    if (_t4 == ntpTimestamp{}) return timeval{};
    return fromNtpTimestamp(_t4);
}

// Returns b minus a, negative when b is earlier.
double NetworkInterface::ntpDiffSeconds(const ntpTimestamp& a, const ntpTimestamp& b) {
    // The seconds are read modulo 2^32 as a signed difference, so that timestamps on either side of the
    // 2036 wrap still subtract.
    long long seconds = static_cast<int32_t>(b.seconds - a.seconds);
    // For a = 5.75 and b = 7.25 the seconds differ by 2 and the fraction wraps to 0.5; the borrow
    // below makes it 1.5.
    uint32_t fraction = b.fraction - a.fraction;
    if (b.fraction < a.fraction) --seconds;  // the unsigned subtraction already wrapped by 2^32
    return static_cast<double>(seconds) + static_cast<double>(fraction) / 4294967296.0;
}

ntpTimestamp NetworkInterface::toNtpTimestamp(const timeval& time) {
    const uint32_t micros = static_cast<uint32_t>(time.tv_usec);
    ntpTimestamp result;
    result.seconds = static_cast<uint32_t>(static_cast<uint64_t>(time.tv_sec) + kNtpUnixEpochDelta);
    // Integer form of micros * 2^32 / 10^6, about 4294.967 per microsecond, with 1981/2048 for the
    // part after the point. 500000 gives 2147000000 + 483642 = 2147483642, just under half of
    // 2^32. The sum stays within 32 bits up to 999999, so tv_usec must be below a million.
    result.fraction = 4294u * micros + ((1981u * micros) >> 11);
    return result;
}

timeval NetworkInterface::fromNtpTimestamp(const ntpTimestamp& time) {
    // Seconds below the 1970 mark belong to the era after the 2036 wrap.
    long long seconds = static_cast<long long>(time.seconds) - kNtpUnixEpochDelta;
    // Seconds 0 thus becomes 2085978496, in February 2036, instead of 1900.
    if (time.seconds < kNtpUnixEpochDelta) seconds += 4294967296LL;
    const uint32_t f = time.fraction;
    // The inverse scaling without a 64-bit product: f / 4096 is too large by 759 for every 2^26 of
    // f, rounded to the nearest. 0x80000000 gives 524288 - 759 * 32 = 500000, and the largest
    // fraction gives 1048575 - 759 * 64 = 999999, still below a full second.
    const uint32_t micros = (f >> 12) - 759u * (((f >> 10) + 32768u) >> 16);
    timeval result{};
    result.tv_sec = static_cast<time_t>(seconds);
    result.tv_usec = static_cast<suseconds_t>(micros);
    return result;
}

// An empty function brings the system clock back. The source may be called from UDP threads as
// well as the rendering thread.
void NetworkInterface::setLocalTimeSource(std::function<timeval()> source) {
    std::lock_guard<std::mutex> lock(g_localTimeMutex);
    g_localTimeSource = std::move(source);
}

timeval NetworkInterface::getLocalTimeVal() {
    std::function<timeval()> source;
    {
        std::lock_guard<std::mutex> lock(g_localTimeMutex);
        // Copied so that it runs outside the lock; a source that calls setLocalTimeSource itself
        // would otherwise deadlock.
        source = g_localTimeSource;
    }
    if (source) return source();
    timeval now{};
    ::gettimeofday(&now, nullptr);
    return now;
}
