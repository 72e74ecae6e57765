#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qftest {

// An HTTP/1.1 server of the test's own on 127.0.0.1, on a port the system picks; with TLS it serves a
// certificate for 127.0.0.1 signed by a certificate authority made for the test (caPem()). One request
// per connection. Every request is recorded, then handed to the handler on a thread of the server.
class HttpServer {
  public:
    struct Request {
        std::string method;
        std::string target;                                        // path and query, as sent
        std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
        std::string body;
        // The first header of that name (case-insensitive), or "" when none.
        std::string header(const std::string& name) const;
        bool hasHeader(const std::string& name) const;
    };
    struct Response {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // Sent in pieces of this size (0: at once), with the gate (if any) waited on before each piece
        // after the first.
        size_t chunk = 0;
        // When not 0: the connection closes after this many bytes of the body (a dropped transfer).
        size_t dropAfter = 0;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit HttpServer(Handler handler, bool tls = false);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool ok() const { return _fd >= 0; }
    int port() const { return _port; }
    // "http://127.0.0.1:<port>/" or "https://..."
    std::string baseUrl() const;
    // The authority's certificate (PEM) with TLS, else "".
    const std::string& caPem() const { return _caPem; }

    std::vector<Request> requests() const;
    size_t requestCount() const;
    // A guard against hanging, not a measurement.
    bool waitForRequests(size_t n, double timeoutSeconds = 5.0) const;

    // While closed, answers in pieces stop after their first piece until it opens.
    void setGateOpen(bool open);

    // Serves a file's bytes with Range support ("bytes=N-" gives 206 and the rest).
    static Response serveBytes(const Request& request, const std::string& bytes);

  private:
    void acceptLoop();
    void serve(int fd);

    Handler _handler;
    bool _tls;
    int _fd = -1;
    int _port = 0;
    std::string _caPem;
    void* _ssl = nullptr;  // SSL_CTX
    std::atomic<bool> _stopping{false};
    std::thread _acceptThread;
    std::vector<std::thread> _connections;
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<Request> _requests;
    bool _gateOpen = true;
};

}  // namespace qftest
