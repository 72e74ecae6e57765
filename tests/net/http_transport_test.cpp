// HTTP through the real transport and libcurl against a local server of the test's own: ids, header
// lines, answers in memory and in files (resumed from a part file), progress before completion, failures,
// the worker limit, HTTPS with the test's own certificate authority, the hand-over between the rendering
// thread and the workers, and the request object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "foundation/QfMap.h"
#include "foundation/QfValue.h"
#include "net/NetworkInterface.h"
#include "net/QfAPICall.h"
#include "support/http_server.h"
#include "support/net_test_support.h"
#include "support/shared_state.h"

namespace fs = std::filesystem;
using qftest::HttpServer;

namespace {

// The starting values mean "not delivered yet". Real ids are above 0, so tests wait for id > 0,
// and a status of -1 stays distinct from the 0 that a failed connection delivers.
struct Delivery {
    int id = -1;
    int status = -1;
    bool isFile = false;
    bool dataNull = true;
    std::string data;
    unsigned size = 0;
    bool zeroAfter = false;
    std::string cargo;
    std::string responseHeaders;
};

// A file that cannot be opened gives an empty string, so only a comparison with non-empty content
// proves that the file is there.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets an empty directory as the writable path and the shared transport. Requests go out
// through get, their outcome lands in a Delivery, and runUntil runs the frames in which it is
// delivered.
class HttpTransportTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        // The process id keeps test programs running side by side out of each other's files; what
        // an earlier process with the same id left is removed next.
        dir = fs::path(testing::TempDir()) / ("qf_http_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        engine::FileUtils::getInstance()->setWritablePath(dir.string() + "/");
        net = NetworkInterface::sharedManager();
    }
    void TearDown() override {
        SharedStateTest::TearDown();
        fs::remove_all(dir);
    }

    bool runUntil(const std::function<bool()>& done) { return qftest::runFramesUntil(done); }

    // The callback keeps the bare pointer, so the Delivery must stay in place until the completion
    // has run. Tests therefore wait for it before they leave the scope.
    NIGetURLCompleteCallback recordInto(Delivery* d) {
        return [d, this](int id, int status, bool isFile, const void* data, unsigned size,
                         const std::string& cargo) {
            d->id = id;
            d->status = status;
            d->isFile = isFile;
            d->dataNull = data == nullptr;
            if (data) {
                // For a file the data is its path and size counts the closing zero, so one is
                // taken off; for an answer in memory size is the length alone. "hello" arrives
                // with size 5, a path of 20 characters with size 21.
                d->data.assign(static_cast<const char*>(data), isFile ? size - 1 : size);
                // For an answer in memory this reads the byte just past size, which the transport
                // promises to be zero. For "hello" that is index 5.
                d->zeroAfter = static_cast<const char*>(data)[isFile ? size - 1 : size] == 0;
            }
            d->size = size;
            d->cargo = cargo;
            // Read inside the completion because the header lines are gone once it has returned; a
            // later call gives "{}".
            d->responseHeaders = net->getResponseHeaders(id);
        };
    }

    int get(const std::string& url, Delivery* d, const char* header = nullptr, const std::string& body = "",
            NIHTTPMethod method = NIHTTPMethodGET, const char* downloadPath = nullptr,
            NIGetURLProgressCallback progress = nullptr) {
        // The URL goes into the cargo, so that a delivery can be matched with the request that
        // asked for it.
        return net->getURL(url.c_str(), method, header, reinterpret_cast<const unsigned char*>(body.data()),
                           static_cast<unsigned>(body.size()), downloadPath, "cargo-" + url, recordInto(d),
                           progress, false);
    }

    fs::path dir;
    NetworkInterface* net = nullptr;
};

// The body is captured by value, since the server calls the handler long after the argument of
// this function is gone.
HttpServer::Handler answer(const std::string& body, int status = 200) {
    return [body, status](const HttpServer::Request&) {
        HttpServer::Response r;
        r.status = status;
        r.body = body;
        return r;
    };
}

TEST_F(HttpTransportTest, AnswersInMemoryReachTheRenderingThreadWithTheirCargo) {
    HttpServer server(answer("hello"));
    ASSERT_TRUE(server.ok());
    Delivery a, b;
    const std::thread::id renderingThread = std::this_thread::get_id();
    std::thread::id deliveredOn;
    // Ids run on over the whole process, from 1: other tests may have taken some.
    const int first = get(server.baseUrl() + "a", &a);
    EXPECT_GT(first, 0);
    // This request goes to the transport directly, because its completion also has to note the
    // thread it runs on.
    const int second =
        net->getURL((server.baseUrl() + "b").c_str(), NIHTTPMethodGET, nullptr, nullptr, 0, nullptr, "",
                    [&](int id, int status, bool, const void*, unsigned, const std::string&) {
                        b.id = id;
                        b.status = status;
                        deliveredOn = std::this_thread::get_id();
                    },
                    nullptr, false);
    EXPECT_EQ(second, first + 1);
    // No frame has run yet, so the request still counts as in progress even if a worker already
    // has the answer: it ends with the delivery, not with the transfer.
    EXPECT_TRUE(net->isURLInProgress((server.baseUrl() + "a").c_str()));
    EXPECT_FALSE(net->isURLInProgress(nullptr));
    ASSERT_TRUE(runUntil([&] { return a.id > 0 && b.id > 0; }));
    EXPECT_EQ(a.status, 200);
    EXPECT_FALSE(a.isFile);
    EXPECT_EQ(a.data, "hello");
    EXPECT_EQ(a.size, 5u);
    EXPECT_TRUE(a.zeroAfter) << "text callers may read the data as a C string";
    EXPECT_EQ(a.cargo, "cargo-" + server.baseUrl() + "a");
    // The answer's header lines, as a JSON object, while its completion runs.
    EXPECT_NE(a.responseHeaders.find("\"Content-Length\":\"5\""), std::string::npos) << a.responseHeaders;
    EXPECT_EQ(deliveredOn, renderingThread);
    EXPECT_FALSE(net->isURLInProgress((server.baseUrl() + "a").c_str()));
    EXPECT_FALSE(net->isSessionInProgress(first));
    // An id that has ended gives an empty JSON object instead of failing.
    EXPECT_EQ(net->getResponseHeaders(first), "{}");
}

TEST_F(HttpTransportTest, MethodsBodiesAndHeaderLines) {
    HttpServer server(answer(""));
    ASSERT_TRUE(server.ok());
    const std::string big(3000, 'x');  // large enough for libcurl to ask for 100-continue on its own
    Delivery get1, header1, post1, post2, del;
    get(server.baseUrl() + "plain", &get1);
    get(server.baseUrl() + "empty-header", &header1, "{}");
    get(server.baseUrl() + "post", &post1, R"({"A": "1", "B": 2, "Content-type": "application/json"})", big,
        NIHTTPMethodPOST);
    get(server.baseUrl() + "post-empty", &post2, nullptr, "", NIHTTPMethodPOST);
    get(server.baseUrl() + "delete", &del, nullptr, "", NIHTTPMethodDELETE);
    // Workers may finish in any order, so all five deliveries are awaited before the server's
    // records are read.
    ASSERT_TRUE(runUntil(
        [&] { return get1.id > 0 && header1.id > 0 && post1.id > 0 && post2.id > 0 && del.id > 0; }));
    EXPECT_TRUE(get1.dataNull) << "an empty answer has no data";
    EXPECT_EQ(get1.size, 0u);

    // The requests reach the server in no fixed order, so they are looked up by target. The count
    // of 5 must be asserted first, because operator[] would quietly add an empty request for a
    // missing one.
    std::map<std::string, HttpServer::Request> byPath;
    for (const auto& r : server.requests()) byPath[r.target] = r;
    ASSERT_EQ(byPath.size(), 5u);
    EXPECT_EQ(byPath["/plain"].method, "GET");
    EXPECT_FALSE(byPath["/plain"].hasHeader("Expect"));
    EXPECT_FALSE(byPath["/empty-header"].hasHeader("Expect"));
    const HttpServer::Request& post = byPath["/post"];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, big);
    EXPECT_EQ(post.header("A"), "1");
    EXPECT_FALSE(post.hasHeader("B")) << "only string members become lines";
    EXPECT_EQ(post.header("Content-type"), "application/json");
    EXPECT_FALSE(post.hasHeader("Expect"));
    EXPECT_EQ(byPath["/post-empty"].method, "POST");
    // A POST without a body still states its length of 0, so that the server does not wait for
    // more.
    EXPECT_EQ(byPath["/post-empty"].header("Content-Length"), "0");
    EXPECT_EQ(byPath["/delete"].method, "DELETE");
}

TEST_F(HttpTransportTest, AFailedConnectionIsDeliveredAsStatusZero) {
    int port = 0;
    {
        // The server takes a free port and gives it up when this block ends, which leaves a port
        // where nobody listens and the connection is refused.
        HttpServer closed(answer(""));
        port = closed.port();
    }
    Delivery d;
    // Capturing has to begin before the request is made, because the failure may be logged before
    // this thread goes on.
    testing::internal::CaptureStderr();
    get("http://127.0.0.1:" + std::to_string(port) + "/x", &d);
    ASSERT_TRUE(runUntil([&] { return d.id > 0; }));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.status, 0);
    EXPECT_TRUE(d.dataNull);
    EXPECT_FALSE(d.isFile);
    EXPECT_NE(log.find("[NetworkInterface] Connection Failed"), std::string::npos) << log;
    // 7 is libcurl's code for a connection that could not be made, so this tells a refused port
    // from other failures that are also delivered as status 0.
    EXPECT_NE(log.find("RetCode 7"), std::string::npos) << log;
}

TEST_F(HttpTransportTest, DownloadsResumeTheirPartFileAndArriveAfterTheirLastProgress) {
    std::string content;
    // The letters repeat every 26 bytes, so byte 1000 is an 'm' (1000 % 26 is 12). A download that
    // started over from 'a' or joined the pieces at the wrong place would show in the comparison.
    for (int i = 0; i < 20000; ++i) content += static_cast<char>('a' + i % 26);
    HttpServer server([&](const HttpServer::Request& r) {
        HttpServer::Response response = HttpServer::serveBytes(r, content);
        // Small pieces spread the remaining 19000 bytes over five sends, which gives progress
        // something to report before the end.
        response.chunk = 4096;
        return response;
    });
    ASSERT_TRUE(server.ok());
    const fs::path target = dir / "pack.zip";
    // The part file is named by its target alone: request ids start again every launch, so a part left
    // by an earlier launch is found whatever id the new request gets.
    const fs::path partFile = dir / "pack.zip.part";
    {
        // The stream closes at the end of this block, so the 1000 bytes are on disk before the
        // transport looks at the part file.
        std::ofstream part(partFile, std::ios::binary);
        part << content.substr(0, 1000);
    }
    Delivery d;
    std::vector<std::pair<double, double>> progress;
    bool progressAfterDelivery = false;
    const int id = get(server.baseUrl() + "pack.zip", &d, nullptr, "", NIHTTPMethodGET, target.c_str(),
                       [&](int, double done, double total) {
                           progress.push_back({done, total});
                           // The completion sets d.id, so a report that finds it set came too
                           // late; a caller may drop its progress display on completion.
                           if (d.id > 0) progressAfterDelivery = true;
                       });
    ASSERT_GT(id, 0);
    ASSERT_TRUE(runUntil([&] { return d.id > 0; }));
    ASSERT_EQ(server.requestCount(), 1u);
    // The part holds bytes 0 to 999, so the request asks for everything from 1000 on.
    EXPECT_EQ(server.requests()[0].header("Range"), "bytes=1000-");
    // The server's 206 is passed on as it is, so a caller that downloads to a file must take it
    // for a success as well as 200.
    EXPECT_EQ(d.status, 206);
    EXPECT_TRUE(d.isFile);
    EXPECT_EQ(d.data, target.string());
    EXPECT_EQ(d.size, target.string().size() + 1);
    // The target holds the old 1000 bytes followed by the 19000 new ones, and the part file is
    // gone once it is complete.
    EXPECT_EQ(readFile(target), content);
    EXPECT_FALSE(fs::exists(partFile));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, progress.back().second) << "the last report is the complete file";
    // Progress counts the whole file, 20000 bytes, and not just the 19000 that were transferred
    // this time.
    EXPECT_EQ(progress.back().first, static_cast<double>(content.size()));
    // Only the last report may have done equal to total; an earlier one would announce a complete
    // file too soon.
    for (size_t i = 0; i + 1 < progress.size(); ++i) EXPECT_LT(progress[i].first, progress[i].second);
    EXPECT_FALSE(progressAfterDelivery);
}

TEST_F(HttpTransportTest, ADownloadThatFindsNothingLeavesTheTargetAlone) {
    HttpServer server(answer("missing", 404));
    ASSERT_TRUE(server.ok());
    const fs::path target = dir / "gone.bin";
    Delivery d;
    get(server.baseUrl() + "gone.bin", &d, nullptr, "", NIHTTPMethodGET,
        target.c_str());  // no progress function
    ASSERT_TRUE(runUntil([&] { return d.id > 0; }));
    EXPECT_EQ(d.status, 404);
    // isFile follows from the download path of the request and not from success, so a caller has
    // to look at the status before it opens the file.
    EXPECT_TRUE(d.isFile);
    // An error page is not the content asked for: neither the target nor a part file holds it.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

TEST_F(HttpTransportTest, APoolStartsAtMostFiveWorkersAndServesEveryRequest) {
    HttpServer server([](const HttpServer::Request& r) {
        HttpServer::Response response;
        response.body = r.target;
        return response;
    });
    ASSERT_TRUE(server.ok());
    // Sized in advance, because each request keeps a pointer to its element and a growing vector
    // would move them.
    std::vector<Delivery> d(10);
    std::vector<int> ids(10);
    for (int i = 0; i < 10; ++i) ids[i] = get(server.baseUrl() + std::to_string(i), &d[i]);
    // Ten requests are waiting but only five workers start; the other five requests are picked up
    // as workers come free. Another thread type has a pool of its own, which stays empty.
    EXPECT_EQ(net->runningWorkers(NIGetURLThreadType0), 5);
    EXPECT_EQ(net->runningWorkers(NIGetURLThreadType1), 0);
    ASSERT_TRUE(runUntil([&] {
        for (const auto& x : d)
            if (x.id < 0) return false;
        return true;
    }));
    for (int i = 0; i < 10; ++i) {
        // The server echoes the target, so a matching id and text show that each completion got
        // its own answer, in whatever order the workers finished.
        EXPECT_EQ(d[i].id, ids[i]);
        EXPECT_EQ(ids[i], ids[0] + i);
        EXPECT_EQ(d[i].data, "/" + std::to_string(i));
    }
    // The workers stay when their queue is empty, ready for the next request.
    EXPECT_EQ(net->runningWorkers(NIGetURLThreadType0), 5);
}

TEST_F(HttpTransportTest, ARequestWithoutCompletionLeavesNoTrace) {
    HttpServer server(answer("x"));
    ASSERT_TRUE(server.ok());
    const int id = net->getURL((server.baseUrl() + "quiet").c_str(), NIHTTPMethodGET, nullptr, nullptr, 0,
                               nullptr, "", nullptr, nullptr, false);
    EXPECT_TRUE(net->isSessionInProgress(id));
    ASSERT_TRUE(server.waitForRequests(1));
    // There is no completion to wait for, so the end shows only in the session. Frames have to run
    // for it even though nothing is delivered to the caller.
    ASSERT_TRUE(runUntil([&] { return !net->isSessionInProgress(id); }));
}

TEST_F(HttpTransportTest, HttpsTrustsOnlyTheCopiedCertificateBundle) {
    HttpServer server(answer("secure"), true);
    ASSERT_TRUE(server.ok());
    Delivery untrusted;
    get(server.baseUrl() + "a", &untrusted);  // no ca-bundle.crt yet
    ASSERT_TRUE(runUntil([&] { return untrusted.id > 0; }));
    // The certificate is refused before any HTTP answer, so it looks like a failed connection:
    // status 0.
    EXPECT_EQ(untrusted.status, 0);

    // The temporary stream is closed at the end of the statement, so the bundle is complete on
    // disk before the next request. That request succeeds in the same process, so a missing bundle
    // is not remembered.
    std::ofstream(dir / "ca-bundle.crt") << server.caPem();
    Delivery trusted;
    get(server.baseUrl() + "b", &trusted);
    ASSERT_TRUE(runUntil([&] { return trusted.id > 0; }));
    EXPECT_EQ(trusted.status, 200);
    EXPECT_EQ(trusted.data, "secure");
}

// A flag one thread raises and another waits for, at most 10 s so that a broken hand-over fails the test
// instead of hanging it.
class Signal {
  public:
    // The flag changes under the lock, so a waiter cannot miss it between its check and its sleep.
    // It stays raised, and a wait that begins later returns at once.
    void raise() {
        std::lock_guard<std::mutex> lock(_mutex);
        _raised = true;
        _condition.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(_mutex);
        // The condition is tested again after each wake-up, so a spurious one does not end the
        // wait. The result is false only when the time ran out with the flag still down.
        return _condition.wait_for(lock, std::chrono::seconds(10), [this] { return _raised; });
    }

  private:
    std::mutex _mutex;
    std::condition_variable _condition;
    bool _raised = false;
};

TEST_F(HttpTransportTest, TheCallerNeverReadsARequestItHasQueued) {
    HttpServer server(answer("fast"));
    ASSERT_TRUE(server.ok());
    // Long enough to live on the heap, so that a read of the freed request copies freed memory.
    const std::string url = server.baseUrl() + "a-path-long-enough-for-the-heap/" + std::string(40, 'p');
    Signal released;
    bool workerDoneFirst = false;
    NetworkInterface::HTTPTestHooks hooks;
    // The worker performs and frees the request before getURL returns.
    hooks.requestQueued = [&](int) { workerDoneFirst = released.wait(); };
    hooks.requestReleased = [&](int) { released.raise(); };
    // The hooks have to be in place before the request is made, since the first of them runs
    // inside getURL.
    NetworkInterface::setHTTPTestHooks(hooks);
    Delivery d;
    const int id = get(url, &d);
    // False means that the wait ran out, and then the order this test is about did not happen and
    // the checks below would prove nothing.
    ASSERT_TRUE(workerDoneFirst);
    // The request object is already freed here, yet both questions are answered, so the
    // bookkeeping of running requests must not read from it.
    EXPECT_TRUE(net->isSessionInProgress(id));
    EXPECT_TRUE(net->isURLInProgress(url.c_str()));
    ASSERT_TRUE(runUntil([&] { return d.id == id; }));
    EXPECT_EQ(d.data, "fast");
    EXPECT_FALSE(net->isURLInProgress(url.c_str()));
}

TEST_F(HttpTransportTest, TheCallersFunctionsDieOnTheRenderingThread) {
    HttpServer server(answer(std::string(100000, 'b')));
    ASSERT_TRUE(server.ok());
    // Stands for what a caller's functions capture, such as the server client's keep-alive reference.
    struct Probe {
        std::atomic<int>* dead;
        std::thread::id* diedOn;
        ~Probe() {
            *diedOn = std::this_thread::get_id();
            // The count goes up last: the atomic increment publishes the thread id written before
            // it, so whoever sees the count at 2 can read both ids without a lock.
            ++*dead;
        }
    };
    std::atomic<int> dead{0};
    std::thread::id completionDiedOn, progressDiedOn;
    // std::function needs captures that can be copied, and a shared_ptr lets all copies share one
    // probe, which dies once with the last of them. It is moved into the lambda below, so the test
    // keeps no reference of its own.
    std::shared_ptr<Probe> completionProbe(new Probe{&dead, &completionDiedOn});
    std::shared_ptr<Probe> progressProbe(new Probe{&dead, &progressDiedOn});
    Signal delivered;
    NetworkInterface::HTTPTestHooks hooks;
    // The worker lets go of the request only after the answer was delivered and deleted.
    hooks.answerPublished = [&](int) { delivered.wait(); };
    NetworkInterface::setHTTPTestHooks(hooks);
    bool completed = false;
    net->getURL(
        server.baseUrl().c_str(), NIHTTPMethodGET, nullptr, nullptr, 0, nullptr, "",
        [&completed, p = std::move(completionProbe)](int, int, bool, const void*, unsigned,
                                                     const std::string&) { completed = true; },
        [p = std::move(progressProbe)](int, double, double) {}, false);
    ASSERT_TRUE(runUntil([&] { return completed; }));
    // The order matters: the worker is let go only once the completion has run, so it is the last
    // to hold the request. Frames must then go on, since this thread is where the functions have
    // to be destroyed.
    delivered.raise();
    ASSERT_TRUE(runUntil([&] { return dead == 2; }));
    EXPECT_EQ(completionDiedOn, std::this_thread::get_id()) << "the completion's captures died on a worker";
    EXPECT_EQ(progressDiedOn, std::this_thread::get_id())
        << "the progress function's captures died on a worker";
}

TEST(QfAPICallTest, MethodsHostsAndQueryStrings) {
    // Method names are taken in any case and kept in capitals. PUT and an empty host give no call
    // at all, so their name column is not read.
    struct Case {
        const char* method;
        const char* host;
        bool made;
        const char* name;
    } cases[] = {{"get", "h/", true, "GET"},
                 {"Post", "h/", true, "POST"},
                 {"DELETE", "h/", true, "DELETE"},
                 {"PUT", "h/", false, ""},
                 {"GET", "", false, ""}};
    for (const Case& c : cases) {
        QfAPICall* call = QfAPICall::create(c.method, c.host, "a/b");
        EXPECT_EQ(call != nullptr, c.made) << c.method << " " << c.host;
        if (call) {
            EXPECT_EQ(call->getMethod(), c.name);
        }
    }
    QfAPICall* call = QfAPICall::create("GET", "h/", "a/b");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->getURL(), "h/a/b");
    call->setMethod("patch");
    EXPECT_EQ(call->getMethod(), "GET") << "an unknown name changes nothing";

    QfMap* query = QfMap::create();
    // The comma sets the query first and then reads its text. An empty map still gives the bare
    // "?".
    EXPECT_EQ((call->setQuery(query), call->getQueryString()), "?");
    // The entry is added after setQuery and still appears in the URL, so the call reads the map
    // when asked and a later change to it changes the request.
    query->insert("x", QfValue::create(1));
    EXPECT_EQ(call->getURL(), "h/a/b?x=1");
    QfMap* raw = QfMap::create();
    raw->insert("q", QfValue::create("a b&c"));
    call->setQuery(raw);
    EXPECT_EQ(call->getQueryString(), "?q=a%20b%26c") << "a value cannot add entries to the query";
    QfMap* mixed = QfMap::create();
    mixed->insert("m", QfMap::create());
    mixed->insert("n", QfValue::create("v"));
    call->setQuery(mixed);
    const std::string text = call->getQueryString();
    // The map under "m" adds no text but its "&" stays. Both orders are accepted because a map's
    // entries come in no fixed order: "?&n=v" when it is first, "?n=v&" when it is last.
    EXPECT_TRUE(text == "?&n=v" || text == "?n=v&") << text << ": a non-scalar keeps its separator";
    // The calls and maps made above belong to this pool, so none of them may be used after it is
    // cleared.
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
}

TEST_F(HttpTransportTest, ACallSendsItsPiecesThroughTheTransport) {
    HttpServer server(answer(R"({"body": {}})"));
    ASSERT_TRUE(server.ok());
    QfAPICall* call = QfAPICall::create("post", server.baseUrl(), "app/login");
    ASSERT_NE(call, nullptr);
    QfMap* query = QfMap::create();
    query->insert("x", QfValue::create(1));
    call->setQuery(query);
    call->setBody(R"({"k": "v"})");
    call->setHeader(R"({"Authorization": "QFCSN a:b:c:d"})");
    call->setCargo("mine");
    Delivery d;
    call->setCompleteCallback(recordInto(&d));
    const int id = call->execute();
    // Waiting for the id that execute returned also shows that the completion is given the same
    // one.
    ASSERT_TRUE(runUntil([&] { return d.id == id; }));
    EXPECT_EQ(d.cargo, "mine");
    ASSERT_EQ(server.requestCount(), 1u);
    const HttpServer::Request r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    // The base address ends with a slash and the path has none in front; host, path and query are
    // joined as they are, with nothing put between them.
    EXPECT_EQ(r.target, "/app/login?x=1");
    EXPECT_EQ(r.body, R"({"k": "v"})");
    EXPECT_EQ(r.header("Authorization"), "QFCSN a:b:c:d");
}

}  // namespace
