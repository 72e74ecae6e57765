#pragma once

#include <sys/time.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/ref.h"
#include "foundation/AutoClassManager.h"
#include "net/NIGetURL.h"

// An NTP timestamp in host order: seconds since 1900-01-01 (modulo 2^32) and the binary fraction of a
// second (units of 2^-32 s).
struct ntpTimestamp {
    uint32_t seconds = 0;
    uint32_t fraction = 0;

    bool operator==(const ntpTimestamp& other) const {
        return seconds == other.seconds && fraction == other.fraction;
    }
    bool operator!=(const ntpTimestamp& other) const { return !(*this == other); }
};

// The function a UDP answer is handed to on the rendering thread: the answer's bytes (null when none
// arrived) and the local time of arrival (or of the failure).
using SendUDPAnswerFunction = void (*)(const unsigned char* data, unsigned size, const timeval& receiveTime);

// The system's one transport: HTTP requests performed on worker pools (up to five workers each), single
// UDP datagrams, each sent from a short-lived thread that waits for one answer, and the network clock built
// on them (SNTP).
//
// Threads: every public call and the delivery of results happen on the rendering thread; results and
// progress travel from the other threads through queues that the scheduled poll drains with try-locks,
// so the rendering thread never waits for a worker.
class NetworkInterface : public engine::Ref, public QfSingleton<NetworkInterface> {
  public:
    static const char* const kNTPSyncCompleteNotification;  // "NTPSyncCompleteNotification"
    static const char* const kNTPSyncFailNotification;      // "NTPSyncFailNotification"

    // The time server: a public SNTP server unless the environment names another (read when the
    // transport is made), or setNTPServer does.
    static const char* const kDefaultNTPHost;  // "pool.ntp.org"
    static constexpr int kDefaultNTPPort = 123;
    static const char* const kNTPHostVariable;  // "QF_NTP_HOST"
    static const char* const kNTPPortVariable;  // "QF_NTP_PORT"
    // How long a UDP thread waits for its answer; then the exchange fails as a receive error.
    static constexpr double kDefaultUDPAnswerTimeout = 5.0;
    static constexpr float kPollInterval = 0.01f;
    static constexpr size_t kNTPPacketSize = 48;
    static constexpr size_t kMaxUDPAnswerSize = 4096;

    // Never substituted through the class registry.
    static const char* getClassName() { return nullptr; }
    static NetworkInterface* createInstance() { return qfCreateInstance<NetworkInterface>(); }

    NetworkInterface();
    ~NetworkInterface() override;
    virtual bool init();

    void setNTPServer(const std::string& host, int port);
    const std::string& getNTPHost() const { return _ntpHost; }
    int getNTPPort() const { return _ntpPort; }
    void setUDPAnswerTimeout(double seconds) { _udpAnswerTimeout = seconds; }
    double getUDPAnswerTimeout() const { return _udpAnswerTimeout; }

    // Schedules the poll on the director's scheduler (every kPollInterval s); again after the director
    // was replaced.
    void startPolling();
    void stopPolling();
    bool isPolling() const;
    // Delivers the queued UDP answers; skips them for this round when a UDP thread holds the queue.
    void poll(float delta);

    // Copies host and data and sends them from a detached thread; returns at once. With an answer
    // function, the thread waits for one datagram from host:port and the function gets it (or the
    // failure) on the rendering thread; without one nothing comes back.
    void sendUDP(const char* host, int port, const unsigned char* data, unsigned size,
                 SendUDPAnswerFunction answer);

    // A UDP thread's wait for its answer: true once the connected socket fd can be read (a datagram or a
    // pending error), false once timeoutSeconds have passed on the steady clock (at once for 0 or less).
    static bool waitForDatagram(int fd, double timeoutSeconds);

    // Seams for the UDP threads, all empty in the product. answerWait replaces waitForDatagram, so that a
    // test runs the answer timeout on a clock of its own; answerQueued runs once a thread has queued its
    // answer (or failure) for the poll. Both run on the UDP threads (answerQueued on the caller when no
    // thread could be started). A thread keeps the hooks that were set when its datagram was handed over;
    // setting empty hooks removes them.
    struct UDPTestHooks {
        std::function<bool(int fd, double timeoutSeconds)> answerWait;
        std::function<void()> answerQueued;
    };
    static void setUDPTestHooks(UDPTestHooks hooks);

    // Sends an SNTP request to the time server. The outcome is posted on the rendering thread, with the
    // transport as sender: kNTPSyncCompleteNotification after an answer that passes every check of
    // ntpCallback, kNTPSyncFailNotification after any failure or refused answer.
    void requestNetworkTime();
    // The answer function of the SNTP request.
    static void ntpCallback(const unsigned char* data, unsigned size, const timeval& receiveTime);

    // The local time corrected by the last accepted answer (the local time before any).
    double getNetworkTime() const;
    timeval getNetworkTimeVal() const;
    // Local minus server time, seconds; 0 before any accepted answer.
    double getNetworkTimeSkew() const { return _skew; }
    // The local arrival time of the last accepted answer.
    timeval networkTimeLastUpdate() const;

    // b − a in seconds; a difference of up to 68 years either way, across the 2036 wrap of the seconds.
    static double ntpDiffSeconds(const ntpTimestamp& a, const ntpTimestamp& b);
    // Conversions between the local clock (seconds and microseconds since 1970) and NTP timestamps, in
    // the 32-bit integer arithmetic of the protocol's reference code (a few fraction units of error).
    static ntpTimestamp toNtpTimestamp(const timeval& time);
    static timeval fromNtpTimestamp(const ntpTimestamp& time);

    // The local clock: gettimeofday, or the test's source. The source is called from UDP threads as
    // well, so it must be safe to call from any thread. An empty function restores gettimeofday.
    static void setLocalTimeSource(std::function<timeval()> source);
    static timeval getLocalTimeVal();

    // --- HTTP ---

    // Queues a request and returns its id at once (ids start at 1 and are never reused). header (a JSON
    // object text) and downloadPath may be null; a body size of 0 means no body. The completion and the
    // progress reports arrive in the poll.
    int getURL(const char* url, NIHTTPMethod method, const char* header, const unsigned char* body,
               unsigned bodySize, const char* downloadPath, const std::string& cargo,
               const NIGetURLCompleteCallback& complete, const NIGetURLProgressCallback& progress,
               bool secondPool);
    bool isSessionInProgress(int requestId) const;
    bool isURLInProgress(const char* url) const;
    // The header text of the response being delivered; "{}" when none (or outside its completion).
    std::string getResponseHeaders(int requestId) const;
    // Drops the requests still waiting in both pools; they are never answered.
    void clearHTTPRequestQueue();

    static NIGetURLRequest_t* createGetURLRequest();
    static NIGetURLResponse_t* createGetURLResponse();
    static void cleanupGetURLRequest(NIGetURLRequest_t* request);
    static void cleanupGetURLResponse(NIGetURLResponse_t* response);
    NIGetURLThreadInfo* createGetURLThreadInfo(NIGetURLThreadType type);
    // A worker's body: performs requests of its pool for ever.
    static void getURLThreadMain(NIGetURLThreadInfo* info);

    // Workers of a pool now running (tests).
    int runningWorkers(NIGetURLThreadType type) const;

    // Seams that let a test order the hand-over between the calling thread and a worker; all empty in the
    // product. requestQueued runs on the calling thread once getURL has handed the request to its pool;
    // answerPublished on the worker once the answer waits for delivery, before the worker lets go of the
    // request; requestReleased on the worker once it has. Setting empty hooks removes them.
    struct HTTPTestHooks {
        std::function<void(int requestId)> requestQueued;
        std::function<void(int requestId)> answerPublished;
        std::function<void(int requestId)> requestReleased;
    };
    static void setHTTPTestHooks(HTTPTestHooks hooks);

  private:
    void pollHTTP(NIGetURLThreadType type);

    struct UDPAnswerQueue;
    struct SendUDP_Request;
    struct SendUDP_Response;

    static void sendUDPThreadMain(std::unique_ptr<SendUDP_Request> request);
    void handleNTPAnswer(const unsigned char* data, unsigned size, const timeval& receiveTime);

    // Shared with the UDP threads, so that a thread still waiting when the transport goes away has a
    // queue to drop its answer into.
    std::shared_ptr<UDPAnswerQueue> _udpAnswers;

    std::string _ntpHost;
    int _ntpPort = kDefaultNTPPort;
    double _udpAnswerTimeout = kDefaultUDPAnswerTimeout;

    // Network clock.
    ntpTimestamp _t1;  // transmit time of the last request
    ntpTimestamp _t4;  // arrival of the last accepted answer
    ntpTimestamp _reference;
    ntpTimestamp _t2;  // server's receive time
    ntpTimestamp _t3;  // server's transmit time
    double _skew = 0.0;

    // HTTP.
    std::mutex _requestIdLock;
    std::shared_ptr<NIGetURLPool> _pools[2];
    std::shared_ptr<NICompletedDownloads> _completedDownloads;
    std::map<int, std::string> _responseHeaders;  // rendering thread
    std::map<int, std::string> _urlsInProgress;   // rendering thread
};
