/*
 * Copies a folder into memory once and answers HTTPS requests from that copy. start() reads the
 * event list, then the other files, draws the credentials, and brings up the server; the address
 * is stored last, since it is known only once the server listens. The server's threads run
 * answer(), which reads members set at construction, plus the address, which _addressLock guards.
 * The server is handed a raw pointer to this object, so it has to end before the other members do.
 */
#include "app/event_server.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <utility>

#include "net/RemoteEventManager.h"

const char* const HostEventServer::kListFile = "events.json";
const char* const HostEventServer::kAddressToken = "{{server}}";

namespace {

namespace fs = std::filesystem;

// An empty file counts as read and leaves *bytes empty; false means that the file could not be
// opened or that its stream went bad.
bool readWhole(const fs::path& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Gives two digits per byte, high half first: a draw ending in 0xa7 adds "a7", so randomHex(8) is
// 16 characters long.
std::string randomHex(size_t bytes) {
    std::random_device device;
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned v = device() & 0xff;
        out += hex[v >> 4];
        out += hex[v & 15];
    }
    return out;
}

// Goes by what follows the last dot, and case counts: "a.b.png" is image/png, while "a.PNG" falls
// through to application/octet-stream.
std::string contentType(const std::string& name) {
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "webp") return "image/webp";
    if (ext == "json") return "application/json";
    return "application/octet-stream";
}

qftest::HttpServer::Response status(int code, const char* text) {
    qftest::HttpServer::Response response;
    response.status = code;
    response.body = text;
    return response;
}

}  // namespace

// Used both when the folder is loaded and when a request comes in. With '/' refused and a leading
// '.' refused, a name cannot lead into another folder. The ranges are spelled out so that the
// locale has no say in what passes.
bool HostEventServer::isServableName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name[0] == '.') return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        if (!plain) return false;
    }
    return true;
}

// The search goes on behind each token in the list itself, so an inserted address is not searched
// again. With "x{{server}}/y" and the address "A", the token is found at 1, out becomes "xA", from
// becomes 11, and the tail "/y" is added after the loop.
std::string HostEventServer::expandList(const std::string& list, const std::string& address) {
    const std::string token = kAddressToken;
    std::string out;
    size_t from = 0;
    for (size_t at; (at = list.find(token, from)) != std::string::npos; from = at + token.size())
        out += list.substr(from, at - from) + address;
    return out + list.substr(from);
}

HostEventServer::HostEventServer(std::string list, std::map<std::string, std::string> files, std::string key,
                                 std::string secret)
    : _list(std::move(list)), _files(std::move(files)), _key(std::move(key)), _secret(std::move(secret)) {}

HostEventServer::~HostEventServer() {
    // The server's threads use this object: they end first.
    _server.reset();
}

std::unique_ptr<HostEventServer> HostEventServer::start(const std::string& folder, std::string* error) {
    std::string list;
    if (!readWhole(fs::path(folder) / kListFile, &list)) {
        *error = "the event server cannot read " + (fs::path(folder) / kListFile).string();
        return nullptr;
    }
    std::map<std::string, std::string> files;
    std::error_code ec;
    // The calls on an entry share ec with the iteration, but increment() sets it anew. So a failed
    // query costs that one entry, and ec after the loop tells only of a folder that could not be
    // opened or walked.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Plain files by plain names only: no links, no folders, nothing hidden.
        if (name == kListFile || !isServableName(name) || !it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        // Files beyond the 64th, or larger than 8 MiB, are left out without an error. A size that
        // cannot be read comes back as the largest value, so it is left out too.
        if (files.size() >= kMaxFiles || it->file_size(ec) > kMaxFileBytes) continue;
        std::string bytes;
        if (readWhole(it->path(), &bytes)) files.emplace(name, std::move(bytes));
    }
    if (ec) {
        *error = "the event server cannot list the folder " + folder + ": " + ec.message();
        return nullptr;
    }
    std::unique_ptr<HostEventServer> server(
        new HostEventServer(std::move(list), std::move(files), randomHex(8), randomHex(16)));
    // The pointer stays good when the unique_ptr is moved to the caller, because the object itself
    // does not move.
    HostEventServer* self = server.get();
    server->_server = std::make_unique<qftest::HttpServer>(
        [self](const qftest::HttpServer::Request& request) { return self->answer(request); }, true);
    if (!server->_server->ok()) {
        *error = "the event server cannot listen on 127.0.0.1";
        return nullptr;
    }
    std::string address = server->_server->baseUrl();
    // Without this, "{{server}}/a.png" in the list would expand to an address with two slashes.
    if (!address.empty() && address.back() == '/') address.pop_back();
    std::lock_guard<std::mutex> lock(server->_addressLock);
    server->_address = address;
    return server;
}

// The method is checked first, then the path without its query. Paths under "/events/" need the
// credentials; the rest are looked up as file names and need none.
qftest::HttpServer::Response HostEventServer::answer(const qftest::HttpServer::Request& request) const {
    if (request.method != "GET") return status(405, "only GET");
    // Without a '?' find() gives npos, and substr() then keeps the whole target.
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path.rfind("/events/", 0) == 0) {
        const std::string expected = "Basic " + RemoteEventManager::encodeCredentials(_key, _secret);
        // The header must match character for character, so a different spelling of the scheme is
        // answered with 401 as well.
        if (request.header("Authorization") != expected) return status(401, "not authorised");
        qftest::HttpServer::Response response;
        response.headers.emplace_back("Content-Type", "application/json");
        response.body = expandList(_list, address());
        return response;
    }
    // substr(1) drops the leading '/'; on an empty path it would throw, hence the test.
    const std::string name = path.empty() ? "" : path.substr(1);
    const auto file = isServableName(name) ? _files.find(name) : _files.end();
    if (file == _files.end()) return status(404, "not here");
    qftest::HttpServer::Response response;
    response.headers.emplace_back("Content-Type", contentType(name));
    response.body = file->second;
    return response;
}

std::string HostEventServer::address() const {
    std::lock_guard<std::mutex> lock(_addressLock);
    return _address;
}

// There is no server when the object was made directly through its constructor; this then gives an
// empty string, and requestCount() gives 0.
std::string HostEventServer::authorityPem() const {
    return _server ? _server->caPem() : std::string();
}

size_t HostEventServer::requestCount() const {
    return _server ? _server->requestCount() : 0;
}
