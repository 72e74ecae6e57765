/*
 * Runs a UDP responder on loopback in a thread of its own and builds the 48-byte packets it can
 * answer with. The constructor starts the thread last; run() then records each datagram, signals
 * the waiting test, asks the responder for a reply and sends it. The request list and the answer
 * count are shared between that thread and the test under the mutex. The destructor wakes and
 * joins the thread before it closes the descriptors the thread polls.
 */
#include "support/sntp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

namespace qftest {

SntpServer::SntpServer(Responder responder) : _responder(std::move(responder)) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname() below reads the chosen port back into address.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return;
    }
    _wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (_wakeFd < 0) {
        ::close(fd);
        return;
    }
    // Set only after every step has succeeded, so an early return leaves ok() false and no thread
    // running.
    _fd = fd;
    _port = ntohs(address.sin_port);
    _thread = std::thread([this] { run(); });
}

SntpServer::~SntpServer() {
    _stop = true;
    if (_wakeFd >= 0) {
        const uint64_t one = 1;
        // Nothing reads the eventfd, so it stays readable: the wake is not lost if run() is busy
        // with a datagram at this moment.
        while (::write(_wakeFd, &one, sizeof(one)) < 0 && errno == EINTR) {
        }
    }
    if (_thread.joinable()) _thread.join();
    if (_fd >= 0) ::close(_fd);
    if (_wakeFd >= 0) ::close(_wakeFd);
}

void SntpServer::run() {
    while (!_stop) {
        // The wake descriptor ends the wait when the server goes, so it never waits on a clock.
        pollfd waiting[2] = {{_fd, POLLIN, 0}, {_wakeFd, POLLIN, 0}};
        // An interrupted poll, or a wake without a datagram, goes back to the test of _stop.
        if (::poll(waiting, 2, -1) <= 0 || waiting[0].revents == 0) continue;
        Bytes buffer(4096);
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t got =
            ::recvfrom(_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0) continue;
        // Cut to the bytes received; a datagram longer than 4096 bytes is recorded truncated.
        buffer.resize(static_cast<size_t>(got));
        size_t index;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            index = _requests.size();
            _requests.push_back(buffer);
        }
        // Sent before the responder runs, so waitForRequests() can return while the answer is
        // still to come.
        _changed.notify_all();
        // Called without the mutex, so a responder may itself use requests() or requestCount().
        const Bytes reply = _responder ? _responder(buffer, index) : Bytes();
        if (reply.empty()) continue;
        ::sendto(_fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), length);
        {
            std::lock_guard<std::mutex> lock(_mutex);
            ++_answers;
        }
        _changed.notify_all();
    }
}

std::vector<Bytes> SntpServer::requests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

size_t SntpServer::requestCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests.size();
}

size_t SntpServer::answerCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _answers;
}

bool SntpServer::waitForRequests(size_t n, double timeoutSeconds) const {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                             [&] { return _requests.size() >= n; });
}

ntpTimestamp SntpServer::readTimestamp(const Bytes& packet, size_t at) {
    auto word = [&](size_t i) {
        return (uint32_t(packet[i]) << 24) | (uint32_t(packet[i + 1]) << 16) |
               (uint32_t(packet[i + 2]) << 8) | uint32_t(packet[i + 3]);
    };
    // Eight bytes are needed: in a 48-byte packet, 40 still fits and 41 gives a zero timestamp.
    if (packet.size() < at + 8) return ntpTimestamp{};
    return ntpTimestamp{word(at), word(at + 4)};
}

// Big-endian: 0x01020304 is stored as 01 02 03 04. The packet must already hold at + 8 bytes.
void SntpServer::writeTimestamp(Bytes& packet, size_t at, const ntpTimestamp& time) {
    const uint32_t words[2] = {time.seconds, time.fraction};
    for (int w = 0; w < 2; ++w) {
        for (int b = 0; b < 4; ++b)
            packet[at + 4 * w + b] = static_cast<unsigned char>(words[w] >> (24 - 8 * b));
    }
}

Bytes SntpServer::answer(const Bytes& request, const ntpTimestamp& received,
                         const ntpTimestamp& transmitted) {
    Bytes packet(48, 0);
    packet[0] = 0x1C;  // leap 0, version 3, mode 4 (server)
    packet[1] = 2;     // stratum
    packet[2] = 4;
    packet[3] = 0xEC;
    writeTimestamp(packet, 16, received);  // reference: when the server's clock was last set
    // A request shorter than 48 bytes has no timestamp at 40, so zeros are echoed.
    writeTimestamp(packet, 24, readTimestamp(request, 40));
    writeTimestamp(packet, 32, received);
    writeTimestamp(packet, 40, transmitted);
    return packet;
}

SntpServer::Responder SntpServer::answeringAt(std::function<ntpTimestamp()> now) {
    return [now = std::move(now)](const Bytes& request, size_t) {
        // The clock is read once per request, on the server's thread.
        const ntpTimestamp time = now();
        return answer(request, time, time);
    };
}

}  // namespace qftest
