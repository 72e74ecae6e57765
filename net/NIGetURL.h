#pragma once

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The two shapes in which every network result reaches its caller, on the rendering thread.
//
// Completion: (request id, HTTP status (0 when no connection or transfer could be completed), is-file,
// data, size, cargo). In memory (is-file false) data and size are the received bytes, followed by a zero
// byte that size does not count (data null for an empty answer); for a download (is-file true) data is
// the file's path, zero-terminated, and size its length plus one. A failed transfer gives null, 0, false.
// The data belongs to the transport and lives only while the function runs. The cargo is the caller's
// text, returned unchanged.
using NIGetURLCompleteCallback = std::function<void(int requestId, int status, bool isFile, const void* data,
                                                    unsigned size, const std::string& cargo)>;
using NIGetURLProgressCallback = std::function<void(int requestId, double done, double total)>;

enum NIHTTPMethod { NIHTTPMethodGET = 0, NIHTTPMethodPOST = 1, NIHTTPMethodDELETE = 2 };

// Two worker pools; every caller of the system uses pool 0.
enum NIGetURLThreadType { NIGetURLThreadType0 = 0, NIGetURLThreadType1 = 1 };

// One queued request: owned by its pool's queue, then by the worker performing it. Once queued it is
// never touched by the thread that made it.
struct NIGetURLRequest_t {
    int requestId = 0;
    std::string url;
    NIHTTPMethod method = NIHTTPMethodGET;
    bool hasHeader = false;
    std::string header;  // a JSON object: header name -> value
    std::vector<unsigned char> body;
    bool hasDownloadPath = false;
    std::string downloadPath;
    std::string cargo;
    NIGetURLCompleteCallback complete;
    NIGetURLProgressCallback progress;
    // Working fields of the transfer.
    FILE* downloadFile = nullptr;
    size_t received = 0;
    std::vector<unsigned char> buffer;  // its size is the capacity; `received` bytes are used
};

// One finished transfer, waiting for delivery on the rendering thread.
struct NIGetURLResponse_t {
    static constexpr int kCompleted = 1;
    static constexpr int kFailed = 5;

    int requestId = 0;
    int result = 0;
    int status = 0;
    bool hasHeader = false;
    std::string header;
    bool isFile = false;
    std::vector<unsigned char> data;  // bytes and their zero byte, or the path and its zero byte
    unsigned size = 0;
    std::string cargo;
    // Both of the caller's functions, handed over by the worker with the answer: whatever they capture is
    // released on the rendering thread, which deletes the answer, never on the worker.
    NIGetURLCompleteCallback complete;
    NIGetURLProgressCallback progress;
};

struct NIGetURLProgress_t {
    int requestId = 0;
    NIGetURLProgressCallback progress;
    double done = 0.0;
    double total = 0.0;
};

// The locks, condition and queues of one pool. Shared with its workers, which outlive nothing else but
// must never find it gone.
struct NIGetURLPool {
    static constexpr int kWorkerLimit = 5;

    int runningWorkers = 0;
    int workerLimit = kWorkerLimit;
    std::mutex workerCountLock;
    std::mutex requestLock;  // also the wake-up condition's mutex
    std::condition_variable wakeUp;
    std::vector<NIGetURLRequest_t*> requests;
    std::mutex responseLock;
    std::vector<NIGetURLResponse_t*> responses;
    std::mutex progressLock;
    std::vector<NIGetURLProgress_t*> progressReports;
    std::mutex spareLock;  // taken by nothing; part of every pool

    ~NIGetURLPool();
};

// Ids of downloads seen complete: shared by the workers and the rendering thread.
struct NICompletedDownloads {
    std::mutex lock;
    std::vector<int> ids;

    void add(int id);
    // True when it was there.
    bool remove(int id);
    bool contains(int id);
};

// What a worker is started with.
struct NIGetURLThreadInfo {
    NIGetURLThreadType type = NIGetURLThreadType0;
    std::shared_ptr<NIGetURLPool> pool;
    std::shared_ptr<NICompletedDownloads> completedDownloads;
};

// The request being performed and the response being filled.
struct NIGetURLCallbackInfo {
    NIGetURLRequest_t* request = nullptr;
    NIGetURLResponse_t* response = nullptr;
};
