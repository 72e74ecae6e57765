/*
 * Runs a small threaded web server for tests, over plain sockets or OpenSSL. The constructor
 * prepares the certificates and the listening socket, then starts a thread that accepts clients
 * and gives each one its own thread. That thread parses one request, records it, asks the handler
 * for an answer and writes it out, whole, in gated pieces or cut short. One mutex guards the
 * recorded requests, the gate and the list of connection threads, and one condition variable
 * announces both new requests and gate changes. Tear-down opens the gate first, so that threads
 * held there can end and be joined.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace qftest {

namespace {

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
    // can hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A value OpenSSL cannot parse gives a null extension, which is left out without an error.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        // X509_add_ext stores a copy (-1 appends it), so the extension is still ours to free.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// With a null issuer the certificate is self-signed: its own name serves as issuer and its own key
// signs. The caller owns the result.
X509* makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
               bool ca) {
    X509* cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the first version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago, so that a small clock difference does not make it "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (ca) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "CA:FALSE");
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    // Signing comes last because the signature covers every field set above.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

std::string pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text is copied before the BIO is freed.
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    return text;
}

// Reads and writes one connection, plain or through TLS.
struct Connection {
    int fd;
    SSL* ssl = nullptr;
    // Both branches return the byte count, or 0 or less at the end of the stream or on an error,
    // so callers need one test only.
    long read(char* buffer, size_t size) {
        if (ssl) return SSL_read(ssl, buffer, static_cast<int>(size));
        return ::recv(fd, buffer, size, 0);
    }
    // One call may take only part of the bytes, so it loops until all are gone. An empty string
    // succeeds without touching the socket.
    bool write(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const long n = ssl ? SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                               : ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
};

}  // namespace

std::string HttpServer::Request::header(const std::string& name) const {
    const std::string wanted = lower(name);
    for (const auto& h : headers)
        if (lower(h.first) == wanted) return h.second;
    return "";
}

bool HttpServer::Request::hasHeader(const std::string& name) const {
    // Unlike header(), this tells a header with an empty value from one that is absent.
    const std::string wanted = lower(name);
    for (const auto& h : headers)
        if (lower(h.first) == wanted) return true;
    return false;
}

HttpServer::HttpServer(Handler handler, bool tls) : _handler(std::move(handler)), _tls(tls) {
    // TLS writes to a client that hung up must fail, not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    if (tls) {
        // The transport's workers outlive every test: the TLS library must not tear itself down at exit
        // under one of them (the first set-up in the process decides).
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
        EVP_PKEY* caKey = EVP_EC_gen("P-256");
        EVP_PKEY* serverKey = EVP_EC_gen("P-256");
        X509* ca = makeCert(caKey, "Test Authority", nullptr, nullptr, 1, true);
        X509* server = makeCert(serverKey, "127.0.0.1", ca, caKey, 2, false);
        _caPem = pem(ca);
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        // The context takes its own references to the certificate and key, so the local ones can
        // be freed below. The authority is not added to the chain; a client has to trust caPem()
        // to verify the server.
        SSL_CTX_use_certificate(ctx, server);
        SSL_CTX_use_PrivateKey(ctx, serverKey);
        _ssl = ctx;
        X509_free(server);
        X509_free(ca);
        EVP_PKEY_free(serverKey);
        EVP_PKEY_free(caKey);
    }
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(_fd, 64) != 0 ||
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(_fd);
        // A negative descriptor is what makes ok() false. No accept thread is started then, hence
        // the joinable() test in the destructor.
        _fd = -1;
        return;
    }
    _port = ntohs(address.sin_port);
    // Started last, since the thread uses the socket and the TLS context at once.
    _acceptThread = std::thread(&HttpServer::acceptLoop, this);
}

HttpServer::~HttpServer() {
    _stopping = true;
    setGateOpen(true);
    // Once the accept thread has ended, no further connection thread can be added to the list.
    if (_acceptThread.joinable()) _acceptThread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The list is moved out so that the joins happen without the mutex: connection threads
        // need it to record a request or pass the gate, and would deadlock otherwise.
        connections.swap(_connections);
    }
    for (auto& t : connections) t.join();
    if (_fd >= 0) ::close(_fd);
    if (_ssl) SSL_CTX_free(static_cast<SSL_CTX*>(_ssl));
}

std::string HttpServer::baseUrl() const {
    return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port) + "/";
}

std::vector<HttpServer::Request> HttpServer::requests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

size_t HttpServer::requestCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests.size();
}

bool HttpServer::waitForRequests(size_t n, double timeoutSeconds) const {
    std::unique_lock<std::mutex> lock(_mutex);
    // Gives the condition's value at the time-out, so a request that arrives just then still
    // counts.
    return _changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                             [&] { return _requests.size() >= n; });
}

void HttpServer::setGateOpen(bool open) {
    std::lock_guard<std::mutex> lock(_mutex);
    _gateOpen = open;
    // Wakes all waiters, because threads at the gate and callers of waitForRequests share this
    // condition variable.
    _changed.notify_all();
}

HttpServer::Response HttpServer::serveBytes(const Request& request, const std::string& bytes) {
    Response response;
    const std::string range = request.header("Range");
    size_t from = 0;
    // strtoul stops at the dash. With 10 bytes, "bytes=4-" gives from = 4, the header "bytes
    // 4-9/10" and a body of 6 bytes. No Range header, or a start of 0, leads to the full body with
    // status 200.
    if (range.compare(0, 6, "bytes=") == 0) from = std::strtoul(range.c_str() + 6, nullptr, 10);
    if (from > 0 && from <= bytes.size()) {
        response.status = 206;
        response.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                         std::to_string(bytes.size() - 1) + "/" +
                                                         std::to_string(bytes.size())});
        response.body = bytes.substr(from);
    } else {
        response.body = bytes;
    }
    return response;
}

void HttpServer::acceptLoop() {
    while (!_stopping) {
        pollfd waiting{_fd, POLLIN, 0};
        // The 20 ms time-out lets the loop notice _stopping even when no client comes.
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int client = ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard<std::mutex> lock(_mutex);
        _connections.emplace_back(&HttpServer::serve, this, client);
    }
}

void HttpServer::serve(int fd) {
    Connection connection{fd};
    if (_tls) {
        connection.ssl = SSL_new(static_cast<SSL_CTX*>(_ssl));
        SSL_set_fd(connection.ssl, fd);
        // A failed handshake, such as a client that rejects the certificate, ends here: nothing is
        // recorded and the handler is not called.
        if (SSL_accept(connection.ssl) <= 0) {
            SSL_free(connection.ssl);
            ::close(fd);
            return;
        }
    }
    std::string data;
    char buffer[4096];
    size_t headerEnd = std::string::npos;
    // The header may arrive over several reads, so the whole text is searched again after each. If
    // the client closes before the blank line, headerEnd stays npos and the request is dropped
    // unrecorded.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const long n = connection.read(buffer, sizeof(buffer));
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    Request request;
    if (headerEnd != std::string::npos) {
        const std::string head = data.substr(0, headerEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const size_t sp1 = requestLine.find(' ');
        const size_t sp2 = requestLine.find(' ', sp1 + 1);
        request.method = requestLine.substr(0, sp1);
        // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
        // from position 4.
        request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (at < head.size()) {
            size_t end = head.find("\r\n", at);
            // The last header line has no line break left in head, so it runs to the end, and the
            // step of 2 then ends the loop.
            if (end == std::string::npos) end = head.size();
            const std::string line = head.substr(at, end - at);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                size_t valueStart = colon + 1;
                while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
                request.headers.push_back({line.substr(0, colon), line.substr(valueStart)});
            }
            at = end + 2;
        }
        // Skips the 4 bytes of the blank line; the reads above may already have taken part of the
        // body.
        request.body = data.substr(headerEnd + 4);
        const size_t length = std::strtoul(request.header("Content-Length").c_str(), nullptr, 10);
        while (request.body.size() < length) {
            const long n = connection.read(buffer, sizeof(buffer));
            if (n <= 0) break;
            request.body.append(buffer, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // Recorded before the handler runs, so a test can wait for a request whose handler is
            // still busy.
            _requests.push_back(request);
            _changed.notify_all();
        }
        // Called without the mutex, so the handler may use requests() or setGateOpen(). Several
        // connections can be in it at the same time.
        const Response response = _handler(request);
        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " Answer\r\n";
        for (const auto& h : response.headers) out += h.first + ": " + h.second + "\r\n";
        // States the full body size even when dropAfter cuts the body: with 10 bytes and dropAfter
        // 4, the client is promised 10 and gets 4. dropAfter also wins over chunk.
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        bool sent = connection.write(out);
        if (response.dropAfter > 0) {
            connection.write(response.body.substr(0, response.dropAfter));
        } else if (response.chunk == 0) {
            sent = sent && connection.write(response.body);
        } else {
            // A body of 10 with chunk 4 goes out as 4, 4 and 2 bytes, with the gate checked before
            // the second and third. A failed write ends the loop.
            for (size_t at = 0; sent && at < response.body.size(); at += response.chunk) {
                if (at > 0) {
                    std::unique_lock<std::mutex> lock(_mutex);
                    _changed.wait(lock, [this] { return _gateOpen; });
                }
                sent = connection.write(response.body.substr(at, response.chunk));
            }
        }
    }
    if (connection.ssl) {
        // Sends the TLS close notice before the socket goes. SSL_free leaves a descriptor given by
        // SSL_set_fd open, so it is closed separately.
        SSL_shutdown(connection.ssl);
        SSL_free(connection.ssl);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace qftest
