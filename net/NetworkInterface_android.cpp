/*
 * Performs HTTP requests one after another on a libcurl handle that its worker keeps, blocking
 * until the answer or failure is written into the response. While a transfer runs, its request is
 * registered by id in static caches, where the write and progress callbacks find it again. Body
 * bytes go to a growing memory buffer or to a part file that is renamed to its destination after a
 * 200 or 206. Progress takes another way: reports are queued in the worker's pool for the
 * rendering thread. The caches and the set of claimed part files are shared by the workers under
 * one lock.
 */
#include "net/NetworkInterface_android.h"

#include <jni.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/log.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfMap.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"

// Keyed by request id; an entry exists from the start of a getURL to its end. Ids are unique
// within the process, so transfers running side by side cannot overwrite each other's entries.
std::map<int, NIGetURLThreadInfo*> NetworkInterface_android::_s_thread_cache;
std::map<int, NIGetURLCallbackInfo*> NetworkInterface_android::_s_callback_cache;
// Guards both caches and the set of part files. It is held for lookups and changes, not across a
// transfer, so workers do not hold each other up.
std::mutex NetworkInterface_android::_s_cache_lock;
// The part paths now being written. A path is claimed before its file is opened and given back
// after the file is closed.
std::set<std::string> NetworkInterface_android::_s_part_files;

namespace {

const char* const kLogTag = "NetworkInterface";
// libcurl requires at least CURL_ERROR_SIZE bytes here, which is 256.
constexpr size_t kErrorBufferSize = 256;
constexpr size_t kFirstBufferSize = 1024;

// Finds both entries of a request, or returns false and leaves the outputs untouched. The caller
// must hold _s_cache_lock, since the maps are read without locking here.
bool lookUp(int requestId, NIGetURLThreadInfo** threadInfo, NIGetURLCallbackInfo** callbackInfo,
            std::map<int, NIGetURLThreadInfo*>& threads, std::map<int, NIGetURLCallbackInfo*>& callbacks) {
    auto t = threads.find(requestId);
    auto c = callbacks.find(requestId);
    if (t == threads.end() || c == callbacks.end()) return false;
    *threadInfo = t->second;
    *callbackInfo = c->second;
    return true;
}

// The header object's string members as "name: value" lines, in member order, then "Expect:" so that
// libcurl sends no "Expect: 100-continue" of its own with a body.
curl_slist* headerLines(const std::string& header) {
    curl_slist* lines = nullptr;
    // A text that does not parse to a map adds no lines, and members that are not strings are
    // skipped, so a number must be given as a string to be sent. The caller frees the returned
    // list.
    if (auto* object = dynamic_cast<QfMap*>(QfSerializeKit::deserialize(header, true))) {
        for (const auto& member : *object) {
            auto* value = dynamic_cast<QfValue*>(member.second);
            if (!value || value->value().getType() != engine::Value::Type::STRING) continue;
            const std::string line = member.first + ": " + value->value().asString();
            lines = curl_slist_append(lines, line.c_str());
        }
    }
    // A name with nothing after the colon tells libcurl to leave that header out, rather than to
    // send it empty.
    return curl_slist_append(lines, "Expect:");
}

}  // namespace

// curl_easy_init may return null; getURL checks for that on each call and fails the request
// instead of crashing the worker.
NetworkInterface_android::NetworkInterface_android()
    : _curl(curl_easy_init()), _errorBuffer(new char[kErrorBufferSize]()) {}

NetworkInterface_android::~NetworkInterface_android() {
    // The handle goes first because it still holds a pointer to the error buffer.
    if (_curl) curl_easy_cleanup(_curl);
    delete[] _errorBuffer;
}

// Must run on the worker that owns this object, since the handle and the per-transfer members have
// no lock. The request and response stay the caller's; the outcome is both returned and stored in
// response->result.
int NetworkInterface_android::getURL(NIGetURLThreadInfo* threadInfo, NIGetURLCallbackInfo* callbackInfo) {
    NIGetURLRequest_t* request = callbackInfo->request;
    NIGetURLResponse_t* response = callbackInfo->response;
    if (!_curl) {
        engine::log(kLogTag, "[NetworkInterface] Connection Failed");
        response->result = NIGetURLResponse_t::kFailed;
        response->status = 0;
        return response->result;
    }

    // Clears the previous request's options, such as its DELETE verb, range or body pointer, but
    // keeps live connections and the DNS cache for reuse. Every option therefore has to be set
    // again below.
    curl_easy_reset(_curl);
    // Kept in a member because the progress callback is given its address, which has to stay valid
    // for the whole transfer.
    _requestId = request->requestId;
    _errorBuffer[0] = '\0';
    {
        // Has to happen before the transfer starts: the write callback aborts it when the id is
        // not registered.
        std::lock_guard<std::mutex> lock(_s_cache_lock);
        _s_thread_cache[_requestId] = threadInfo;
        _s_callback_cache[_requestId] = callbackInfo;
    }

    curl_easy_setopt(_curl, CURLOPT_URL, request->url.c_str());
    // Limits the connection phase to 30 seconds; it sets no limit on the transfer that follows.
    curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // Keeps libcurl from using signals for its timeouts, which are process-wide and unsuited to
    // several worker threads.
    curl_easy_setopt(_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(_curl, CURLOPT_ERRORBUFFER, _errorBuffer);
    // Copied there at start-up from the shipped resources only.
    const std::string caBundle = QfFileKit::getPathForSavedData("ca-bundle.crt");
    curl_easy_setopt(_curl, CURLOPT_CAINFO, caBundle.c_str());
    curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, &NetworkInterface_android::_s_curl_write);
    curl_easy_setopt(_curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(_curl, CURLOPT_HEADERFUNCTION, &NetworkInterface_android::_s_curl_header);
    curl_easy_setopt(_curl, CURLOPT_HEADERDATA, this);
    _headers.clear();
    _resuming = false;
    _bodyStarted = false;

    if (request->method == NIHTTPMethodPOST) {
        curl_easy_setopt(_curl, CURLOPT_POST, 1L);
    } else if (request->method == NIHTTPMethodDELETE) {
        curl_easy_setopt(_curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    }
    if (!request->body.empty()) {
        // The explicit size lets a body contain zero bytes; without it libcurl would measure the
        // body with strlen. The data is not copied, so request->body must stay unchanged until the
        // transfer ends. For DELETE the custom verb set above still replaces POST.
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->body.size()));
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, request->body.data());
    } else if (request->method == NIHTTPMethodPOST) {
        // A POST without a body has to say so: with no post fields set, libcurl would ask its read
        // callback, which reads standard input by default.
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, "");
    }

    curl_slist* lines = nullptr;
    if (request->hasHeader) {
        lines = headerLines(request->header);
        // libcurl keeps the pointer without copying the list, so the list is freed only after the
        // transfer.
        curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, lines);
    }

    // The part file is named by its destination alone: request ids start again every launch, so a name
    // made from one would meet another download's leftover. Two transfers never share one.
    std::string partPath;
    bool partClaimed = false;
    if (request->hasDownloadPath) {
        partPath = request->downloadPath + ".part";
        {
            std::lock_guard<std::mutex> lock(_s_cache_lock);
            // The insertion tests and claims in one step under the lock. When the path is already
            // taken, no file is opened, the null downloadFile turns into a write error below, and
            // the other transfer's part file is left alone.
            partClaimed = _s_part_files.insert(partPath).second;
        }
        struct stat existing {};
        if (!partClaimed) {
            engine::log(kLogTag, "[NetworkInterface] Another transfer is downloading into %s",
                        request->downloadPath.c_str());
        } else if (::stat(partPath.c_str(), &existing) == 0 && existing.st_size > 0) {
            // With 1000 bytes already in the part file the range is "1000-", which asks for
            // everything from offset 1000. Mode "a+" then puts the new bytes after the old ones.
            const std::string range = std::to_string(static_cast<long long>(existing.st_size)) + "-";
            curl_easy_setopt(_curl, CURLOPT_RANGE, range.c_str());  // copied by libcurl
            request->downloadFile = std::fopen(partPath.c_str(), "a+");
            _resuming = true;
        } else {
            request->downloadFile = std::fopen(partPath.c_str(), "w+");
        }
        if (!request->downloadFile) engine::log(kLogTag, "[NetworkInterface] Cannot Open File!!!");
    } else {
        request->received = 0;
        request->buffer.clear();
    }

    // libcurl calls the progress function only when NOPROGRESS is 0.
    curl_easy_setopt(_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(_curl, CURLOPT_XFERINFOFUNCTION, &NetworkInterface_android::_s_curl_progress);
    curl_easy_setopt(_curl, CURLOPT_XFERINFODATA, &_requestId);

    // Without an open file no request is sent; the made-up code leads into the same failure path
    // as a real write error.
    const CURLcode code =
        request->hasDownloadPath && !request->downloadFile ? CURLE_WRITE_ERROR : curl_easy_perform(_curl);
    if (lines) curl_slist_free_all(lines);
    // The header list is gone: the handle must not keep pointing at it.
    curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, nullptr);

    // Covers transport failures only: an HTTP error such as 404 is a completed transfer and takes
    // the other branch. The part file is not removed here, so the next download to the same path
    // can resume from it. Clearing isFile matters too, because pollHTTP would hold a file answer
    // back until its id is marked complete.
    if (code != CURLE_OK) {
        engine::log(kLogTag, "[NetworkInterface] Connection Failed");
        engine::log(kLogTag, "RetCode %d", static_cast<int>(code));
        engine::log(kLogTag, "%s", _errorBuffer);
        response->result = NIGetURLResponse_t::kFailed;
        response->status = 0;
        response->data.clear();
        response->size = 0;
        response->isFile = false;
    } else {
        long status = 0;
        curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, &status);
        response->result = NIGetURLResponse_t::kCompleted;
        response->status = static_cast<int>(status);
        response->hasHeader = true;
        response->header = headersAsJSON(_headers);
        if (request->hasDownloadPath) {
            // A resume answered without a body: what the part file holds is not the answer.
            if (_resuming && status != 206 && !_bodyStarted && request->downloadFile &&
                ::ftruncate(::fileno(request->downloadFile), 0) != 0)
                engine::log(kLogTag, "[NetworkInterface] Cannot empty %s", partPath.c_str());
            if (request->downloadFile) {
                // Closed before the rename and the stat, so that buffered bytes are written out
                // and counted.
                std::fclose(request->downloadFile);
                request->downloadFile = nullptr;
            }
            // Only a successful answer becomes the file: an error page is not the content asked for.
            if (status == 200 || status == 206) {
                std::rename(partPath.c_str(), request->downloadPath.c_str());
            } else {
                std::remove(partPath.c_str());
            }
            struct stat done {};
            double size = 0.0;
            if (status != 200 && status != 206) {
                // Nothing to count: the answer was not kept.
            } else if (::stat(request->downloadPath.c_str(), &done) == 0) {
                size = static_cast<double>(done.st_size);
            } else {
                engine::log(kLogTag, "[NetworkInterface] Cannot Stat File %s", request->downloadPath.c_str());
            }
            // Equal values are the mark by which pollHTTP releases a file answer, and 0 of 0
            // counts as well, so a refused status is delivered too. This must come before the
            // cache entries are erased, or the report would be dropped and the answer would wait.
            // Without a progress function nothing is queued and getURLThreadMain sets the mark
            // itself.
            _s_progress_callback(request->requestId, size, size);
            const std::string& path = request->downloadPath;
            // A download answers with its destination path instead of content, and the size
            // includes the closing zero: a path of 20 characters gives 21. This holds for a
            // refused status as well, so the status tells whether the file was kept.
            response->data.assign(path.begin(), path.end());
            response->data.push_back(0);
            response->size = static_cast<unsigned>(path.size() + 1);
            response->isFile = true;
        } else {
            response->isFile = false;
            if (request->received > 0) {
                // The buffer is usually larger than what arrived, so it is cut to the content plus
                // a closing zero. Unlike for a path, the size leaves that zero out. An empty body
                // leaves size 0, for which pollHTTP passes null data.
                request->buffer.resize(request->received + 1);
                request->buffer[request->received] = 0;
                response->data.swap(request->buffer);
                response->size = static_cast<unsigned>(request->received);
            }
            request->received = 0;
            request->buffer.clear();
        }
    }
    // Still open only after a failure; the success path has closed the file and cleared the
    // pointer.
    if (request->downloadFile) {
        std::fclose(request->downloadFile);
        request->downloadFile = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(_s_cache_lock);
        _s_thread_cache.erase(_requestId);
        _s_callback_cache.erase(_requestId);
        // A transfer that was refused the path must not release the claim of the one that holds
        // it.
        if (partClaimed) _s_part_files.erase(partPath);
    }
    return response->result;
}

// Collects one header line per call. It returns the full length even for lines it ignores, because
// libcurl takes any other count as an error and ends the transfer.
size_t NetworkInterface_android::_s_curl_header(char* bytes, size_t size, size_t count, void* user) {
    auto* self = static_cast<NetworkInterface_android*>(user);
    const size_t length = size * count;
    std::string line(bytes, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Each status line starts the header block of another answer (a redirect, an interim answer).
    if (line.compare(0, 5, "HTTP/") == 0) {
        self->_headers.clear();
        return length;
    }
    const size_t colon = line.find(':');
    // Skips lines without a name, including the blank line that ends a header block.
    if (colon == std::string::npos || colon == 0) return length;
    std::string value = line.substr(colon + 1);
    const size_t first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? "" : value.substr(first);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    self->_headers.emplace_back(line.substr(0, colon), value);
    return length;
}

std::string NetworkInterface_android::headersAsJSON(
    const std::vector<std::pair<std::string, std::string>>& headers) {
    // The map sorts the names and keeps one value for each: when a name is repeated, the last
    // value wins. Names that differ in case stay separate.
    std::map<std::string, std::string> members;
    for (const auto& header : headers) members[header.first] = header.second;
    auto quoted = [](const std::string& text) {
        static const char* hex = "0123456789abcdef";
        std::string out = "\"";
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c >= 0x80) {
                // Header bytes need not be UTF-8; as escapes they stay valid JSON.
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    };
    std::string out = "{";
    for (const auto& member : members) {
        // A size above 1 means that a member already follows the opening brace, so a comma is due.
        if (out.size() > 1) out += ",";
        out += quoted(member.first) + ":" + quoted(member.second);
    }
    return out + "}";
}

// Takes a piece of the body. Returning less than the length offered makes libcurl end the transfer
// with a write error, which is how the failures below reach getURL. The pointers remain usable
// after the lock is released because this runs inside curl_easy_perform, before getURL erases the
// entries.
size_t NetworkInterface_android::_s_curl_write(char* bytes, size_t size, size_t count, void* user) {
    auto* self = static_cast<NetworkInterface_android*>(user);
    const int requestId = self->_requestId;
    NIGetURLThreadInfo* threadInfo = nullptr;
    NIGetURLCallbackInfo* callbackInfo = nullptr;
    {
        std::lock_guard<std::mutex> lock(_s_cache_lock);
        if (!lookUp(requestId, &threadInfo, &callbackInfo, _s_thread_cache, _s_callback_cache)) return 0;
    }
    NIGetURLRequest_t* request = callbackInfo->request;
    const size_t length = size * count;
    if (request->hasDownloadPath) {
        if (!request->downloadFile) return 0;
        // Checked on the first piece alone: the status is known by then, and a later check would
        // throw away bytes of the current answer.
        if (!self->_bodyStarted) {
            self->_bodyStarted = true;
            long status = 0;
            curl_easy_getinfo(self->_curl, CURLINFO_RESPONSE_CODE, &status);
            // A server that ignores the range sends the whole body: start the file over rather than
            // appending it to the part already there.
            if (self->_resuming && status != 206) {
                if (::ftruncate(::fileno(request->downloadFile), 0) != 0) return 0;
                std::rewind(request->downloadFile);
            }
        }
        const size_t written = std::fwrite(bytes, 1, length, request->downloadFile);
        // Hands the bytes to the system at once, so that they are in the part file for a later
        // resume even if the process dies.
        std::fflush(request->downloadFile);
        return written;
    }
    if (length == 0) return 0;
    std::vector<unsigned char>& buffer = request->buffer;
    // The vector's size serves as capacity while received counts the bytes filled. Doubling keeps
    // copying rare, and the extra byte leaves room for the closing zero. A first piece of 3000
    // bytes grows 1024 to 4096; another 2000 need 5001 and grow it to 8192.
    size_t capacity = buffer.empty() ? kFirstBufferSize : buffer.size();
    while (capacity < request->received + length + 1) capacity *= 2;
    if (capacity != buffer.size()) {
        try {
            buffer.resize(capacity);
        } catch (const std::bad_alloc&) {
            engine::log(kLogTag, "[NetworkInterface] Unable to allocate memory for buffer");
            // Swapping with an empty vector really frees the memory, which clear() would not do.
            std::vector<unsigned char>().swap(buffer);
            request->received = 0;
            return 0;
        }
    }
    std::memcpy(buffer.data() + request->received, bytes, length);
    request->received += length;
    return length;
}

// Reports with equal values are held back because pollHTTP would take one as the completion mark
// and could deliver the answer before the file is in place. An unknown total is 0, so it fails the
// comparison too.
int NetworkInterface_android::_s_curl_progress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow,
                                               curl_off_t, curl_off_t) {
    // Nothing while the total is unknown or once it is reached: the last report comes after the file is
    // complete.
    if (downloadNow < downloadTotal)
        _s_progress_callback(*static_cast<int*>(user), static_cast<double>(downloadNow),
                             static_cast<double>(downloadTotal));
    // Any other value would abort the transfer.
    return 0;
}

// Queues a report for the rendering thread, which calls the function and deletes the report in
// pollHTTP. An id whose transfer has ended, or a request without a progress function, is ignored.
void NetworkInterface_android::_s_progress_callback(int requestId, double done, double total) {
    NIGetURLThreadInfo* threadInfo = nullptr;
    NIGetURLCallbackInfo* callbackInfo = nullptr;
    NIGetURLProgressCallback progress;
    {
        std::lock_guard<std::mutex> lock(_s_cache_lock);
        if (!lookUp(requestId, &threadInfo, &callbackInfo, _s_thread_cache, _s_callback_cache)) return;
        // Copied under the lock, since the request may be freed once getURL has erased its entry.
        progress = callbackInfo->request->progress;
    }
    if (!progress) return;
    auto* report = new NIGetURLProgress_t();
    report->requestId = requestId;
    report->progress = progress;
    report->done = done;
    report->total = total;
    NIGetURLPool& pool = *threadInfo->pool;
    // The cache lock is already released here, so the two locks are never held together.
    std::lock_guard<std::mutex> lock(pool.progressLock);
    pool.progressReports.push_back(report);
}

int NetworkInterface_android::_s_curl_debug(CURL*, curl_infotype type, char* text, size_t length, void*) {
    std::string headers;
    std::string body;
    if (type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT) headers.assign(text, length);
    if (type == CURLINFO_TEXT) body.assign(text, length);
    return 0;
}

// The Java layer's progress report for a request.
extern "C" JNIEXPORT void JNICALL Java_com_quillfen_QfPortableGameClient_utility_SysUtils_progress_1callback(
    JNIEnv*, jclass, jint requestId, jdouble done, jdouble total) {
    // Joins the same queue as libcurl's reports, so equal values count as completion here as well.
    NetworkInterface_android::_s_progress_callback(static_cast<int>(requestId), done, total);
}
