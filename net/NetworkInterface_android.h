#pragma once

#include <curl/curl.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/NIGetURL.h"

// Performs the HTTP requests of one transport worker with libcurl: URL, method, body and header lines,
// the answer into memory or resumably into a file ("<path>.part" until complete, one transfer per path at
// a time), the answer's header lines, progress reports.
// One performer per worker, used on that worker's thread only; its handle is reset for each request.
class NetworkInterface_android {
  public:
    NetworkInterface_android();
    virtual ~NetworkInterface_android();
    NetworkInterface_android(const NetworkInterface_android&) = delete;
    NetworkInterface_android& operator=(const NetworkInterface_android&) = delete;

    // Performs the request and fills the response; returns its result (1 completed, 5 failed).
    int getURL(NIGetURLThreadInfo* threadInfo, NIGetURLCallbackInfo* callbackInfo);

    // user: the performer.
    static size_t _s_curl_write(char* bytes, size_t size, size_t count, void* user);
    static size_t _s_curl_header(char* bytes, size_t size, size_t count, void* user);
    // Header lines as a JSON object text (a later line of a name replaces an earlier one).
    static std::string headersAsJSON(const std::vector<std::pair<std::string, std::string>>& headers);
    static int _s_curl_progress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow,
                                curl_off_t uploadTotal, curl_off_t uploadNow);
    // Queues a progress report for a request being performed that has a progress function.
    static void _s_progress_callback(int requestId, double done, double total);
    // Copies header and text lines and drops them; never installed.
    static int _s_curl_debug(CURL* handle, curl_infotype type, char* text, size_t length, void* user);

  private:
    CURL* _curl = nullptr;
    int _requestId = 0;  // its address is the user pointer of the write and progress functions
    char* _errorBuffer = nullptr;
    // The transfer under way: resuming a part file (then only a 206 answer may append to it), whether
    // its first bytes have been seen, and the last answer's header lines.
    bool _resuming = false;
    bool _bodyStarted = false;
    std::vector<std::pair<std::string, std::string>> _headers;
    static std::set<std::string> _s_part_files;  // under _s_cache_lock

    static std::map<int, NIGetURLThreadInfo*> _s_thread_cache;
    static std::map<int, NIGetURLCallbackInfo*> _s_callback_cache;
    static std::mutex _s_cache_lock;
};
