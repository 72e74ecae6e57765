#pragma once

#include <string>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "net/NIGetURL.h"

// One HTTP request to a server, built piece by piece and sent with execute(). It does not sign itself:
// the server client computes the Authorization value from the path, query and body, so those are set
// before the header.
class QfAPICall : public engine::Ref {
  public:
    // Autoreleased; null for a method other than GET, POST or DELETE (any letter case) or an empty host.
    static QfAPICall* create(const std::string& method, const std::string& host, const std::string& path);

    QfAPICall();
    ~QfAPICall() override;
    QfAPICall(const QfAPICall&) = delete;
    QfAPICall& operator=(const QfAPICall&) = delete;

    bool init(const std::string& method, const std::string& host, const std::string& path);

    // An unknown name leaves the method as it was.
    void setMethod(const std::string& name);
    // "GET", "POST", "DELETE", or "" while none is set.
    std::string getMethod() const;
    int getMethodValue() const { return _method; }

    void setHost(const std::string& host) { _host = host; }
    void setPath(const std::string& path) { _path = path; }
    void setQuery(QfMap* query);
    void setHeader(const std::string& json) { _header = json; }
    void setBody(const std::string& body) { _body = body; }
    void setDownloadPath(const std::string& path) { _downloadPath = path; }
    void setCargo(const std::string& cargo) { _cargo = cargo; }
    void setCompleteCallback(const NIGetURLCompleteCallback& callback) { _complete = callback; }
    void setProgressCallback(const NIGetURLProgressCallback& callback) { _progress = callback; }

    const std::string& getHost() const { return _host; }
    const std::string& getPath() const { return _path; }
    QfMap* getQuery() const { return _query.get(); }
    const std::string& getHeader() const { return _header; }
    const std::string& getBody() const { return _body; }
    const std::string& getDownloadPath() const { return _downloadPath; }
    const std::string& getCargo() const { return _cargo; }

    // "" without a query; else "?" and key=value pairs joined by "&", in the map's order (a value that is
    // not a scalar writes nothing but keeps its separator). Keys and values are percent-encoded where they
    // would change the query's meaning or are not URL characters; the rest, "," and "~" included, goes as
    // it is. This is the text sent and the text signed.
    std::string getQueryString() const;
    // The query encoding of one key or value.
    static std::string encodeQueryComponent(const std::string& text);
    // host + path + query string.
    std::string getURL() const;

    // Hands everything to the transport (pool 0) and returns the request id; transfer failures arrive
    // as status 0 in the completion.
    int execute();

  private:
    std::string _host;
    std::string _path;
    engine::RefPtr<QfMap> _query;
    int _method = -1;
    std::string _header;
    std::string _body;
    std::string _downloadPath;
    std::string _cargo;
    NIGetURLCompleteCallback _complete;
    NIGetURLProgressCallback _progress;
};
