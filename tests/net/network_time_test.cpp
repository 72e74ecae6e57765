// The network clock against a local SNTP server of the test's own: the request on the wire, the skew from
// answers, the checks that refuse bad answers, and delivery of the outcome on the rendering thread.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "foundation/QfNotificationCenter.h"
#include "net/NetworkInterface.h"
#include "support/env_var.h"
#include "support/sntp_server.h"
#include "support/udp_test_clock.h"

using qftest::Bytes;
using qftest::EnvVar;
using qftest::SntpServer;
using qftest::UdpTestClock;

namespace {

// A moment with no microseconds, so that offsets of a quarter second are exact in microseconds.
constexpr time_t kLocalSeconds = 1700000000;

timeval tv(long long seconds, long micros) {
    timeval t{};
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_usec = static_cast<suseconds_t>(micros);
    return t;
}

ntpTimestamp ntp(long long seconds, long micros) {
    return NetworkInterface::toNtpTimestamp(tv(seconds, micros));
}

struct Observer : engine::Ref {};

class NetworkTimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        udp = UdpTestClock::install();
        setLocalTime(tv(kLocalSeconds, 0));
        // The clock is shared with the source, not owned by the test: a UDP thread still waiting when the
        // test ends reads it afterwards.
        NetworkInterface::setLocalTimeSource([clock = _clock] {
            std::lock_guard<std::mutex> lock(clock->mutex);
            return clock->time;
        });
        QfNotificationCenter* center = QfNotificationCenter::sharedManager();
        for (const char* name :
             {NetworkInterface::kNTPSyncCompleteNotification, NetworkInterface::kNTPSyncFailNotification}) {
            center->addObserver(
                &observer,
                [this, name](QfNotification* n) {
                    outcomes.push_back(name);
                    senders.push_back(n->sender);
                    ++delivered;
                },
                name, nullptr);
        }
    }
    void TearDown() override {
        udp->uninstall();
        NetworkInterface::releaseManager();
        NetworkInterface::setLocalTimeSource({});
        QfNotificationCenter::releaseManager();
        engine::Director::destroyInstance();
        pool.clear();
    }

    void setLocalTime(const timeval& time) {
        std::lock_guard<std::mutex> lock(_clock->mutex);
        _clock->time = time;
    }

    NetworkInterface* transport(const SntpServer& server, double timeout = 2.0) {
        NetworkInterface* net = NetworkInterface::sharedManager();
        net->setNTPServer("127.0.0.1", server.port());
        net->setUDPAnswerTimeout(timeout);
        return net;
    }

    // Runs frames of 0.01 s until n outcomes were posted. Each answer a UDP thread queues becomes one
    // outcome, so while every queued answer has been delivered this waits for the next instead of
    // running frames; false after a generous guard.
    bool runUntilOutcomes(size_t n) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (outcomes.size() < n) {
            if (std::chrono::steady_clock::now() > guard || !udp->waitForQueued(delivered + 1)) return false;
            engine::Director::getInstance()->runFrame(0.01f);
        }
        return true;
    }

    // One exchange with a server answering through responder; the outcome's name.
    std::string exchange(SntpServer::Responder responder, double timeout = 2.0) {
        SntpServer server(std::move(responder));
        EXPECT_TRUE(server.ok());
        outcomes.clear();
        transport(server, timeout)->requestNetworkTime();
        if (!runUntilOutcomes(1)) return "no outcome";
        return outcomes.front();
    }

    engine::AutoreleasePool pool;
    Observer observer;
    std::shared_ptr<UdpTestClock> udp;
    std::vector<std::string> outcomes;
    std::vector<engine::Ref*> senders;
    size_t delivered = 0;  // outcomes since the test began

  private:
    struct Clock {
        std::mutex mutex;
        timeval time{};
    };
    std::shared_ptr<Clock> _clock = std::make_shared<Clock>();
};

const std::string kComplete = NetworkInterface::kNTPSyncCompleteNotification;
const std::string kFail = NetworkInterface::kNTPSyncFailNotification;

}  // namespace

TEST(NetworkTimeConversions, TimestampsAndDifferences) {
    // Seconds move to the 1900 epoch; microseconds become binary fractions by the integer formula, a few
    // units below the exact product, so the largest comes back one microsecond short.
    EXPECT_EQ(ntp(0, 0), (ntpTimestamp{2208988800u, 0}));
    EXPECT_EQ(ntp(kLocalSeconds, 500000).fraction, 2147483648u - 6u);
    const ntpTimestamp last = ntp(kLocalSeconds, 999999);
    const double exact = 999999.0 * 4294967296.0 / 1e6;
    EXPECT_LT(last.fraction, exact);
    EXPECT_GT(last.fraction, exact - 16);
    EXPECT_EQ(NetworkInterface::fromNtpTimestamp(last).tv_usec, 999998);
    EXPECT_EQ(NetworkInterface::fromNtpTimestamp(last).tv_sec, kLocalSeconds);
    for (long us : {0L, 1L, 250000L, 500000L, 750000L, 999998L}) {
        const timeval back = NetworkInterface::fromNtpTimestamp(ntp(kLocalSeconds, us));
        EXPECT_NEAR(back.tv_usec, us, 1) << us;
    }
    // After the 2036 wrap of the seconds field.
    const long long after2036 = 4294967296LL - 2208988800LL + 100;
    EXPECT_EQ(ntp(after2036, 0).seconds, 100u);
    EXPECT_EQ(NetworkInterface::fromNtpTimestamp(ntp(after2036, 0)).tv_sec, after2036);

    struct Case {
        ntpTimestamp a, b;
        double expected;
    } cases[] = {
        {{10, 0}, {12, 0}, 2.0},
        {{12, 0}, {10, 0}, -2.0},
        {{10, 0x80000000u}, {12, 0x40000000u}, 1.75},  // borrows a second
        {{12, 0x40000000u}, {10, 0x80000000u}, -1.75},
        {{0xFFFFFFFFu, 0}, {1, 0}, 2.0},  // across the wrap
        {{5, 1}, {5, 0}, -1.0 / 4294967296.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(NetworkInterface::ntpDiffSeconds(c.a, c.b), c.expected)
            << c.a.seconds << "." << c.a.fraction << " -> " << c.b.seconds << "." << c.b.fraction;
    }
}

// Every other UDP test runs the answer timeout on the test's clock; this is the product's wait.
TEST(NetworkTimeAnswerWait, EndsAtOnceOnADatagramAndNeverWaitsWithoutTime) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds), 0);
    for (double timeout : {0.0, -1.0, std::nan("")})
        EXPECT_FALSE(NetworkInterface::waitForDatagram(fds[0], timeout)) << timeout;
    // However long the wait may last.
    ASSERT_EQ(::send(fds[1], "x", 1, 0), 1);
    EXPECT_TRUE(NetworkInterface::waitForDatagram(fds[0], 5.0));
    EXPECT_TRUE(NetworkInterface::waitForDatagram(fds[0], 1e9));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(NetworkTimeTest, BeforeAnyAnswerNetworkTimeIsTheLocalClock) {
    setLocalTime(tv(kLocalSeconds, 123456));
    NetworkInterface* net = NetworkInterface::sharedManager();
    EXPECT_EQ(net->getNetworkTimeSkew(), 0.0);
    EXPECT_EQ(net->getNetworkTimeVal().tv_sec, kLocalSeconds);
    EXPECT_EQ(net->getNetworkTimeVal().tv_usec, 123456);
    EXPECT_DOUBLE_EQ(net->getNetworkTime(), kLocalSeconds + 0.123456);
    EXPECT_EQ(net->networkTimeLastUpdate().tv_sec, 0);
}

TEST_F(NetworkTimeTest, TheRequestOnTheWire) {
    SntpServer server(nullptr);  // never answers
    ASSERT_TRUE(server.ok());
    setLocalTime(tv(kLocalSeconds, 654321));
    NetworkInterface* net = transport(server, 0.2);
    net->requestNetworkTime();
    EXPECT_TRUE(net->isPolling());
    ASSERT_TRUE(server.waitForRequests(1));
    const Bytes request = server.requests().front();
    ASSERT_EQ(request.size(), 48u);
    const Bytes head = {0x1B, 0, 4, 0xFA, 0, 1, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 12), head);
    EXPECT_EQ(Bytes(request.begin() + 12, request.begin() + 40), Bytes(28, 0));
    EXPECT_EQ(SntpServer::readTimestamp(request, 40), ntp(kLocalSeconds, 654321));
    // The silent server makes the exchange a receive failure once the wait is over.
    ASSERT_TRUE(udp->waitForWaiters(1));
    EXPECT_EQ(udp->timeouts(), std::vector<double>{0.2});
    EXPECT_EQ(udp->queued(), 0u);
    udp->advance(0.2);
    ASSERT_TRUE(runUntilOutcomes(1));
    EXPECT_EQ(outcomes, std::vector<std::string>{kFail});
    EXPECT_EQ(senders.front(), net);
}

TEST_F(NetworkTimeTest, SkewFromAnswers) {
    // The local clock stands still at kLocalSeconds, so T4 is exact; the server's clock is offset by
    // `ahead` seconds, and T2 = T3.
    struct Case {
        long long aheadSeconds;
        long aheadMicros;  // added to aheadSeconds
        double skew;
        long long networkSeconds;
        long networkMicros;
    } cases[] = {
        {0, 0, 0.0, kLocalSeconds, 0},
        {10, 0, -10.0, kLocalSeconds + 10, 0},
        // A server a quarter second behind: the network time is x − 1 s + 0.75 s.
        {-1, 750000, 0.25, kLocalSeconds - 1, 750000},
        {1, 250000, -1.25, kLocalSeconds + 1, 250000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skew);
        NetworkInterface::releaseManager();
        const ntpTimestamp serverTime = ntp(kLocalSeconds + c.aheadSeconds, c.aheadMicros);
        ASSERT_EQ(exchange(SntpServer::answeringAt([=] { return serverTime; })), kComplete);
        NetworkInterface* net = NetworkInterface::sharedManager();
        EXPECT_EQ(senders.back(), net);
        EXPECT_NEAR(net->getNetworkTimeSkew(), c.skew, 1e-6);
        const timeval network = net->getNetworkTimeVal();
        EXPECT_EQ(network.tv_sec, c.networkSeconds);
        EXPECT_EQ(network.tv_usec, c.networkMicros);
        EXPECT_EQ(net->networkTimeLastUpdate().tv_sec, kLocalSeconds);
    }

    // The skew is taken against the middle of the server's handling: T4 − (T2 + T3) / 2.
    NetworkInterface::releaseManager();
    ASSERT_EQ(exchange([](const Bytes& request, size_t) {
                  return SntpServer::answer(request, ntp(kLocalSeconds + 4, 0), ntp(kLocalSeconds + 6, 0));
              }),
              kComplete);
    EXPECT_NEAR(NetworkInterface::sharedManager()->getNetworkTimeSkew(), -5.0, 1e-6);
}

TEST_F(NetworkTimeTest, BadAnswersAreFailuresAndKeepTheClock) {
    // First a good answer, so that a refused one visibly leaves the skew alone.
    ASSERT_EQ(exchange(SntpServer::answeringAt([] { return ntp(kLocalSeconds + 30, 0); })), kComplete);
    const double skew = NetworkInterface::sharedManager()->getNetworkTimeSkew();
    ASSERT_NEAR(skew, -30.0, 1e-6);

    auto good = [](const Bytes& request) { return SntpServer::answer(request, ntp(1, 0), ntp(1, 0)); };
    struct Case {
        const char* what;
        std::function<Bytes(Bytes)> edit;
    } cases[] = {
        {"47 bytes", [](Bytes a) { return Bytes(a.begin(), a.begin() + 47); }},
        {"mode 3 (a client)",
         [](Bytes a) {
             a[0] = 0x1B;
             return a;
         }},
        {"mode 5 (broadcast)",
         [](Bytes a) {
             a[0] = 0x1D;
             return a;
         }},
        {"leap indicator 3 (unsynchronised)",
         [](Bytes a) {
             a[0] |= 0xC0;
             return a;
         }},
        {"stratum 0 (kiss-o'-death)",
         [](Bytes a) {
             a[1] = 0;
             return a;
         }},
        {"stratum 16",
         [](Bytes a) {
             a[1] = 16;
             return a;
         }},
        {"originate one fraction unit off",
         [](Bytes a) {
             ntpTimestamp originate = SntpServer::readTimestamp(a, 24);
             ++originate.fraction;
             SntpServer::writeTimestamp(a, 24, originate);
             return a;
         }},
        {"no transmit time",
         [](Bytes a) {
             SntpServer::writeTimestamp(a, 40, ntpTimestamp{});
             return a;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exchange([&](const Bytes& request, size_t) { return c.edit(good(request)); }), kFail);
        EXPECT_EQ(NetworkInterface::sharedManager()->getNetworkTimeSkew(), skew);
    }
    // A longer answer (extension fields) is fine.
    EXPECT_EQ(exchange([&](const Bytes& request, size_t) {
                  Bytes a = good(request);
                  a.resize(68, 0);
                  return a;
              }),
              kComplete);
}

TEST_F(NetworkTimeTest, UnreachableServersFail) {
    NetworkInterface* net = NetworkInterface::sharedManager();
    net->setUDPAnswerTimeout(0.2);
    // A closed port on this host (the server is gone before the request), a port that is not one, no host.
    int closedPort;
    {
        SntpServer gone(nullptr);
        closedPort = gone.port();
    }
    struct Case {
        std::string host;
        int port;
    } cases[] = {{"127.0.0.1", closedPort}, {"127.0.0.1", 0}, {"127.0.0.1", 70000}, {"", 123}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
        outcomes.clear();
        net->setNTPServer(c.host, c.port);
        net->requestNetworkTime();
        ASSERT_TRUE(runUntilOutcomes(1));
        EXPECT_EQ(outcomes, std::vector<std::string>{kFail});
    }
    EXPECT_EQ(net->getNetworkTimeSkew(), 0.0);
}

TEST_F(NetworkTimeTest, OnlyTheLatestRequestIsAnswered) {
    // Each answer is 100 s ahead for the first request and 10 s for the second; both requests leave before
    // a frame delivers anything, so the answer to the first no longer echoes the stored transmit time.
    SntpServer server([](const Bytes& request, size_t index) {
        const ntpTimestamp sent = SntpServer::readTimestamp(request, 40);
        const ntpTimestamp time{sent.seconds + (index == 0 ? 100u : 10u), sent.fraction};
        return SntpServer::answer(request, time, time);
    });
    ASSERT_TRUE(server.ok());
    NetworkInterface* net = transport(server);
    net->requestNetworkTime();
    ASSERT_TRUE(server.waitForRequests(1));
    setLocalTime(tv(kLocalSeconds + 1, 0));
    net->requestNetworkTime();
    ASSERT_TRUE(runUntilOutcomes(2));
    std::vector<std::string> sorted = outcomes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{kComplete, kFail}));
    EXPECT_NEAR(net->getNetworkTimeSkew(), -10.0, 1e-6);
}

TEST_F(NetworkTimeTest, OutcomesArriveOnlyThroughTheFramePoll) {
    SntpServer server(SntpServer::answeringAt([] { return ntp(kLocalSeconds, 0); }));
    ASSERT_TRUE(server.ok());
    NetworkInterface* net = transport(server);
    net->requestNetworkTime();
    ASSERT_TRUE(udp->waitForQueued(1));
    EXPECT_TRUE(outcomes.empty());  // queued by the UDP thread, not delivered
    ASSERT_TRUE(runUntilOutcomes(1));
    EXPECT_EQ(outcomes, std::vector<std::string>{kComplete});

    // A replaced director gets the poll again with the next request.
    engine::Director::destroyInstance();
    EXPECT_FALSE(net->isPolling());
    net->requestNetworkTime();
    EXPECT_TRUE(net->isPolling());
    ASSERT_TRUE(runUntilOutcomes(2));
    EXPECT_EQ(outcomes.back(), kComplete);
}

TEST_F(NetworkTimeTest, ServerSettingsComeFromTheEnvironment) {
    // Whatever the shell running the tests has set, the variables are back as they were at the end.
    EnvVar noHost(NetworkInterface::kNTPHostVariable, nullptr);
    EnvVar noPort(NetworkInterface::kNTPPortVariable, nullptr);
    NetworkInterface* net = NetworkInterface::sharedManager();
    EXPECT_EQ(net->getNTPHost(), NetworkInterface::kDefaultNTPHost);
    EXPECT_EQ(net->getNTPPort(), 123);
    NetworkInterface::releaseManager();

    SntpServer server(SntpServer::answeringAt([] { return ntp(kLocalSeconds, 0); }));
    ASSERT_TRUE(server.ok());
    EnvVar host(NetworkInterface::kNTPHostVariable, "127.0.0.1");
    EnvVar port(NetworkInterface::kNTPPortVariable, std::to_string(server.port()).c_str());
    net = NetworkInterface::sharedManager();
    EXPECT_EQ(net->getNTPHost(), "127.0.0.1");
    EXPECT_EQ(net->getNTPPort(), server.port());
    net->requestNetworkTime();
    ASSERT_TRUE(runUntilOutcomes(1));
    EXPECT_EQ(outcomes, std::vector<std::string>{kComplete});
    NetworkInterface::releaseManager();

    EnvVar badPort(NetworkInterface::kNTPPortVariable, "12x");
    EXPECT_EQ(NetworkInterface::sharedManager()->getNTPPort(), 123);
}

TEST_F(NetworkTimeTest, ATransportReleasedWhileAThreadWaitsIsNotTouched) {
    SntpServer server(nullptr);
    ASSERT_TRUE(server.ok());
    transport(server, 0.1)->requestNetworkTime();
    ASSERT_TRUE(udp->waitForWaiters(1));
    NetworkInterface::releaseManager();
    pool.clear();
    // The thread's wait ends and it queues its failure for a transport that is gone; nothing is delivered.
    udp->advance(0.1);
    ASSERT_TRUE(udp->waitForQueued(1));
    for (int i = 0; i < 5; ++i) engine::Director::getInstance()->runFrame(0.01f);
    EXPECT_TRUE(outcomes.empty());
}
