#pragma once

// The host's own event server: a loopback HTTPS server that plays the game's remote-event endpoint from
// a folder of files. The folder's "events.json" is the event list, answered to every "/events/..." request
// that carries the server's credentials; "{{server}}" in it stands for the server's address, so that the
// banners' picture addresses point back at it. The other plain files of the folder are served by name
// ("/banner_hd.png"), as a picture server would.
//
// The folder is read once, at start: a file that changes later is served as it was.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/http_server.h"

class HostEventServer {
  public:
    static const char* const kListFile;      // "events.json"
    static const char* const kAddressToken;  // "{{server}}"
    static constexpr size_t kMaxFileBytes = 8u << 20;
    static constexpr size_t kMaxFiles = 64;

    // The folder's files, read; credentials drawn at random. Null, with the reason in *error, when the
    // folder has no readable list or the server cannot listen.
    static std::unique_ptr<HostEventServer> start(const std::string& folder, std::string* error);

    // A name the server may serve from the folder: letters, digits, '.', '-' and '_', not beginning with
    // '.', at most 128 characters.
    static bool isServableName(const std::string& name);
    // The list with every address token replaced by the address.
    static std::string expandList(const std::string& list, const std::string& address);

    // The answer to one request, as the server's threads give it. Only GET; the list only with the
    // credentials (401 without them, so that a client that leaves them out is seen to fail).
    qftest::HttpServer::Response answer(const qftest::HttpServer::Request& request) const;

    // "https://127.0.0.1:<port>" (no trailing '/').
    std::string address() const;
    // The authority that signed the server's certificate, to be trusted by the client.
    std::string authorityPem() const;
    // The credentials the list asks for. Never printed or logged.
    const std::string& key() const { return _key; }
    const std::string& secret() const { return _secret; }
    // Files served beside the list.
    size_t fileCount() const { return _files.size(); }
    // How many requests came, list and files.
    size_t requestCount() const;

    // Made by start(), or by tests with files of their own and no server.
    HostEventServer(std::string list, std::map<std::string, std::string> files, std::string key,
                    std::string secret);
    ~HostEventServer();
    HostEventServer(const HostEventServer&) = delete;
    HostEventServer& operator=(const HostEventServer&) = delete;

  private:
    std::string _list;
    std::map<std::string, std::string> _files;
    std::string _key;
    std::string _secret;
    // Known once the server listens; its threads may answer before start() has returned.
    mutable std::mutex _addressLock;
    std::string _address;
    std::unique_ptr<qftest::HttpServer> _server;
};
