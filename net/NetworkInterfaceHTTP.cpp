// The HTTP side of the transport: request queues, worker pools and delivery in the poll.
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <sched.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "net/NetworkInterface.h"
#include "net/NetworkInterface_android.h"

namespace {

// Process-wide, so ids are never reused while the process lives; the first id is 1.
int g_lastRequestId = 0;

std::mutex g_testHooksLock;
NetworkInterface::HTTPTestHooks g_testHooks;

// Called outside the lock: a hook may wait for another thread that runs hooks too.
void runTestHook(std::function<void(int)> NetworkInterface::HTTPTestHooks::*which, int requestId) {
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(g_testHooksLock);
        hook = g_testHooks.*which;
    }
    if (hook) hook(requestId);
}

// Once, on the first caller's thread, before any worker exists: libcurl's implicit set-up in each
// worker's first handle is not meant to run on several threads at once, and the workers are never joined,
// so the TLS library must not tear itself down at exit under a worker that may still be in it.
void initTransportLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

}  // namespace

void NetworkInterface::setHTTPTestHooks(HTTPTestHooks hooks) {
    std::lock_guard<std::mutex> lock(g_testHooksLock);
    g_testHooks = std::move(hooks);
}

NIGetURLPool::~NIGetURLPool() {
    for (NIGetURLRequest_t* request : requests) NetworkInterface::cleanupGetURLRequest(request);
    for (NIGetURLResponse_t* response : responses) NetworkInterface::cleanupGetURLResponse(response);
    for (NIGetURLProgress_t* report : progressReports) delete report;
}

void NICompletedDownloads::add(int id) {
    std::lock_guard<std::mutex> guard(lock);
    ids.push_back(id);
}

bool NICompletedDownloads::remove(int id) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return false;
    ids.erase(it);
    return true;
}

bool NICompletedDownloads::contains(int id) {
    std::lock_guard<std::mutex> guard(lock);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

NIGetURLRequest_t* NetworkInterface::createGetURLRequest() {
    return new NIGetURLRequest_t();
}

NIGetURLResponse_t* NetworkInterface::createGetURLResponse() {
    return new NIGetURLResponse_t();
}

void NetworkInterface::cleanupGetURLRequest(NIGetURLRequest_t* request) {
    if (!request) return;
    if (request->downloadFile) std::fclose(request->downloadFile);
    delete request;
}

void NetworkInterface::cleanupGetURLResponse(NIGetURLResponse_t* response) {
    delete response;
}

NIGetURLThreadInfo* NetworkInterface::createGetURLThreadInfo(NIGetURLThreadType type) {
    auto* info = new NIGetURLThreadInfo();
    info->type = type;
    info->pool = _pools[type];
    info->completedDownloads = _completedDownloads;
    return info;
}

int NetworkInterface::getURL(const char* url, NIHTTPMethod method, const char* header,
                             const unsigned char* body, unsigned bodySize, const char* downloadPath,
                             const std::string& cargo, const NIGetURLCompleteCallback& complete,
                             const NIGetURLProgressCallback& progress, bool secondPool) {
    startPolling();
    int requestId = 0;
    {
        std::lock_guard<std::mutex> lock(_requestIdLock);
        requestId = ++g_lastRequestId;
    }

    NIGetURLRequest_t* request = createGetURLRequest();
    request->requestId = requestId;
    request->url = url ? url : "";
    request->method = method;
    if (header) {
        request->hasHeader = true;
        request->header = header;
    }
    if (body && bodySize > 0) request->body.assign(body, body + bodySize);
    if (downloadPath) {
        request->hasDownloadPath = true;
        request->downloadPath = downloadPath;
    }
    request->cargo = cargo;
    request->complete = complete;
    request->progress = progress;
    // Recorded before the hand-over: from then on the request is the pool's, and a fast worker may have
    // performed and freed it before this function returns.
    _urlsInProgress[requestId] = request->url;

    initTransportLibraries();
    const NIGetURLThreadType type = secondPool ? NIGetURLThreadType1 : NIGetURLThreadType0;
    NIGetURLPool& pool = *_pools[type];
    {
        std::lock_guard<std::mutex> requestLock(pool.requestLock);
        pool.requests.push_back(request);
        std::lock_guard<std::mutex> countLock(pool.workerCountLock);
        // A worker per request until the pool is full, even while one is idle.
        if (pool.runningWorkers < pool.workerLimit) {
            ++pool.runningWorkers;
            std::thread(&NetworkInterface::getURLThreadMain, createGetURLThreadInfo(type)).detach();
        }
    }
    pool.wakeUp.notify_one();
    runTestHook(&HTTPTestHooks::requestQueued, requestId);
    return requestId;
}

void NetworkInterface::getURLThreadMain(NIGetURLThreadInfo* info) {
    std::unique_ptr<NIGetURLThreadInfo> owned(info);
    NIGetURLPool& pool = *info->pool;
    NetworkInterface_android performer;
    for (;;) {
        NIGetURLRequest_t* request = nullptr;
        {
            std::unique_lock<std::mutex> lock(pool.requestLock);
            pool.wakeUp.wait(lock, [&] { return !pool.requests.empty(); });
            request = pool.requests.front();
            pool.requests.erase(pool.requests.begin());
        }
        const int requestId = request->requestId;
        NIGetURLResponse_t* response = createGetURLResponse();
        response->requestId = requestId;
        response->cargo = request->cargo;

        NIGetURLCallbackInfo callbackInfo{request, response};
        performer.getURL(info, &callbackInfo);
        if (response->isFile && !request->progress) info->completedDownloads->add(requestId);
        // The caller's functions leave with the answer (swapped, so the request surely holds none): the
        // last copy of what they capture, such as a caller's keep-alive reference, must not die here.
        response->complete.swap(request->complete);
        response->progress.swap(request->progress);
        {
            std::lock_guard<std::mutex> lock(pool.responseLock);
            pool.responses.push_back(response);
        }
        // The answer is the rendering thread's from here on.
        runTestHook(&HTTPTestHooks::answerPublished, requestId);
        cleanupGetURLRequest(request);
        runTestHook(&HTTPTestHooks::requestReleased, requestId);
        sched_yield();
    }
}

void NetworkInterface::pollHTTP(NIGetURLThreadType type) {
    NIGetURLPool& pool = *_pools[type];
    {
        std::unique_lock<std::mutex> lock(pool.progressLock, std::try_to_lock);
        if (lock.owns_lock()) {
            for (NIGetURLProgress_t* report : pool.progressReports) {
                if (report->progress) report->progress(report->requestId, report->done, report->total);
                if (report->done == report->total) _completedDownloads->add(report->requestId);
                delete report;
            }
            pool.progressReports.clear();
        }
    }

    std::unique_lock<std::mutex> lock(pool.responseLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (auto it = pool.responses.begin(); it != pool.responses.end();) {
        NIGetURLResponse_t* response = *it;
        const int id = response->requestId;
        // A download waits until its last progress report (or its worker) has marked it complete.
        if (response->isFile && !_completedDownloads->contains(id)) {
            ++it;
            continue;
        }
        _completedDownloads->remove(id);
        if (response->complete) {
            _responseHeaders[id] = response->hasHeader ? response->header : "{}";
            const void* data = response->size > 0 ? response->data.data() : nullptr;
            response->complete(id, response->status, response->isFile, data, response->size, response->cargo);
        }
        _responseHeaders.erase(id);
        _urlsInProgress.erase(id);
        cleanupGetURLResponse(response);
        it = pool.responses.erase(it);
    }
}

bool NetworkInterface::isSessionInProgress(int requestId) const {
    return _urlsInProgress.count(requestId) > 0;
}

bool NetworkInterface::isURLInProgress(const char* url) const {
    if (!url) return false;
    for (const auto& entry : _urlsInProgress)
        if (entry.second == url) return true;
    return false;
}

std::string NetworkInterface::getResponseHeaders(int requestId) const {
    auto it = _responseHeaders.find(requestId);
    return it == _responseHeaders.end() ? "{}" : it->second;
}

void NetworkInterface::clearHTTPRequestQueue() {
    for (auto& pool : _pools) {
        std::vector<NIGetURLRequest_t*> dropped;
        {
            std::lock_guard<std::mutex> lock(pool->requestLock);
            dropped.swap(pool->requests);
        }
        for (NIGetURLRequest_t* request : dropped) {
            // Never answered, so nothing may report them as in progress.
            _urlsInProgress.erase(request->requestId);
            cleanupGetURLRequest(request);
        }
    }
}

int NetworkInterface::runningWorkers(NIGetURLThreadType type) const {
    NIGetURLPool& pool = *_pools[type];
    std::lock_guard<std::mutex> lock(pool.workerCountLock);
    return pool.runningWorkers;
}
