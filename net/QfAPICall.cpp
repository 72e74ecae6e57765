/*
 * Assembles one HTTP request from its parts and passes it to the shared network interface. The
 * query text and URL are not stored but built from the fields at each call, so what is sent
 * reflects the last values set. The method is held as the transport's number, with -1 until a
 * known name arrives, and that is what lets init refuse an unknown one.
 */
#include "net/QfAPICall.h"

#include <cctype>
#include <cstring>
#include <new>

#include "foundation/QfValue.h"
#include "net/NetworkInterface.h"

QfAPICall* QfAPICall::create(const std::string& method, const std::string& host, const std::string& path) {
    return engine::initAutoreleased(new (std::nothrow) QfAPICall(),
                                    [&](QfAPICall* call) { return call->init(method, host, path); });
}

QfAPICall::QfAPICall() = default;

QfAPICall::~QfAPICall() = default;

bool QfAPICall::init(const std::string& method, const std::string& host, const std::string& path) {
    setMethod(method);
    _host = host;
    _path = path;
    // Relies on setMethod having run first: an unknown name leaves the initial -1, which fails
    // here.
    return _method >= 0 && !_host.empty();
}

void QfAPICall::setMethod(const std::string& name) {
    std::string upper = name;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 can be.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "GET") {
        _method = NIHTTPMethodGET;
    } else if (upper == "POST") {
        _method = NIHTTPMethodPOST;
    } else if (upper == "DELETE") {
        _method = NIHTTPMethodDELETE;
    }
}

std::string QfAPICall::getMethod() const {
    switch (_method) {
        case NIHTTPMethodGET:
            return "GET";
        case NIHTTPMethodPOST:
            return "POST";
        case NIHTTPMethodDELETE:
            return "DELETE";
        default:
            return "";
    }
}

void QfAPICall::setQuery(QfMap* query) {
    _query.reset(query);
}

std::string QfAPICall::getQueryString() const {
    // No query gives no text, while an empty map still gives "?".
    if (!_query) return "";
    std::string text = "?";
    bool first = true;
    for (const auto& entry : *_query) {
        // The separator is written before the value's type is known: a=1, b holding a map and c=3
        // give "?a=1&&c=3".
        if (!first) text += "&";
        first = false;
        if (auto* value = dynamic_cast<QfValue*>(entry.second))
            text += encodeQueryComponent(entry.first) + "=" + encodeQueryComponent(value->value().asString());
    }
    return text;
}

std::string QfAPICall::encodeQueryComponent(const std::string& text) {
    // Unreserved characters and the delimiters a query value may hold without meaning anything else;
    // what servers split or decode ("&", "=", "+", ";", "#", "%", blanks) is encoded.
    static const char* const kKept = "-._~!$'()*,:@/?";
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // strchr also finds the terminating zero of the list, so a zero byte is excluded first and
        // becomes "%00".
        if (alnum || (byte != 0 && std::strchr(kKept, c))) {
            out += c;
        } else {
            out += '%';
            // Each byte is encoded on its own, high half first: a blank is 0x20 and gives "%20",
            // and a two-byte UTF-8 letter gives two such groups.
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::string QfAPICall::getURL() const {
    return _host + _path + getQueryString();
}

int QfAPICall::execute() {
    const std::string url = getURL();
    // Empty header, body and download path go as null. The body's length travels separately, so it
    // may contain zero bytes.
    return NetworkInterface::sharedManager()->getURL(
        url.c_str(), static_cast<NIHTTPMethod>(_method), _header.empty() ? nullptr : _header.c_str(),
        _body.empty() ? nullptr : reinterpret_cast<const unsigned char*>(_body.data()),
        static_cast<unsigned>(_body.size()), _downloadPath.empty() ? nullptr : _downloadPath.c_str(), _cargo,
        _complete, _progress, false);
}
