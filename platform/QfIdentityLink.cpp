/*
 * Builds signed game-server requests for linking or looking up an SDK account, and turns each
 * answer into one of the caller's notifications. link and lookup create the call and give it a
 * body or a query; send then signs and executes it, and its completion passes status and text to
 * linkComplete or lookupComplete. Answers that those two do not recognise go through otherAnswer
 * to the client's error handling. No state is kept here between calls: the notification names
 * travel inside the completion.
 */
#include "platform/QfIdentityLink.h"

#include <functional>
#include <typeinfo>

#include "engine/log.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "net/QfAPICall.h"
#include "net/QfAPIClient.h"

const char* const QfIdentityLink::kSessionNotValid = "session not valid";
const char* const QfIdentityLink::kLinkedOther = "Linked Other";
const char* const QfIdentityLink::kMismatch = "Mismatch";
const char* const QfIdentityLink::kNotFound = "not found";

namespace {

void post(const char* name, QfMap* info) {
    QfNotificationCenter::sharedManager()->postNotification(name, nullptr, info);
}

// Gives both requests the same two fields: link nests this map under "identity" in its body, while
// lookup sends it as the query itself.
QfMap* identity(const std::string& provider, const std::string& providerId) {
    QfMap* map = QfMap::create();
    map->insert("provider", QfValue::create(provider));
    map->insert("provider_id", QfValue::create(providerId));
    return map;
}

// Signs the call over its query and body (set before) and sends it; the completion gets the status and
// the answer text. The client stays alive until the completion has run.
void send(QfAPICall* call, bool jsonBody, const std::function<void(int, const std::string&)>& complete) {
    QfAPIClient* client = QfAPIClient::sharedManager();
    QfMap* header = QfMap::create();
    // The header holds a credential: neither it nor the request is logged.
    header->insert("Authorization", QfValue::create(client->getQFCSNSign(call)));
    // Only link has a JSON body to declare; the lookup's GET passes false and goes out without
    // this field.
    if (jsonBody) header->insert("Content-type", QfValue::create("application/json"));
    call->setHeader(QfSerializeKit::serialize(header, false));
    // The lambda owns a reference to the client and a copy of complete, so neither depends on the
    // caller's scope once send has returned.
    call->setCompleteCallback(
        [keep = engine::RefPtr<QfAPIClient>(client), complete](int, int status, bool, const void* data,
                                                               unsigned size, const std::string&) {
            // The text is built from pointer and size, so the data needs no terminating zero; null
            // data becomes an empty answer.
            complete(status, data ? std::string(static_cast<const char*>(data), size) : std::string());
        });
    call->execute();
}

// The client's handling of an unexpected answer; the failure without user info unless a session error
// was handled there (which has posted its own notifications).
void otherAnswer(const QfIdentityLink::Names& names, const std::string& answer) {
    if (QfAPIClient::sharedManager()->handleResponseError(answer)) return;
    QfIdentityLink::postFailure(names, nullptr);
}

// The answer's "code" when it is a JSON integer; 0 otherwise (a text such as "102409x" is no code).
int answerCode(const std::string& answer) {
    engine::Ref* parsed = QfSerializeKit::deserialize(answer, true);
    // The null test must come first, because typeid on a dereferenced null pointer throws. The
    // comparison asks for exactly QfMap, so an answer that is a JSON array or a bare number gives
    // 0.
    if (!parsed || typeid(*parsed) != typeid(QfMap)) return 0;
    const QfValue* code = QfMapKit::getScalar(parsed, "code");
    // {"code": 101409} gives 101409, while {"code": "101409"} gives 0 because its type is a
    // string.
    return code && code->value().getType() == engine::Value::Type::INTEGER ? code->value().asInt() : 0;
}

}  // namespace

bool QfIdentityLink::isSessionValid() {
    return QfAPIClient::sharedManager()->isLoggedIn();
}

std::string QfIdentityLink::familyID() {
    return QfAPIClient::sharedManager()->getFamilyID();
}

void QfIdentityLink::postFailure(const Names& names, const char* text) {
    if (!text) {
        post(names.onFailed, nullptr);
        return;
    }
    QfMap* info = QfMap::create();
    // An empty text still leads to a map, only without the error key, so observers can tell a
    // refused link with an unknown code from a failure without any details.
    if (*text) info->insert(names.errorKey, QfValue::create(text));
    post(names.onFailed, info);
}

void QfIdentityLink::link(const Names& names, const std::string& provider, const std::string& providerId) {
    QfAPICall* call = QfAPICall::create("POST", QfAPIClient::sServerUrl,
                                        QfAPIClient::pathForRoute("Identity_BundleVersion"));
    if (!call) {
        engine::log("QfIdentityLink", "no server address: the account link fails");
        // Posted before link returns, so the caller's observers run inside this call and must be
        // registered beforehand.
        postFailure(names, nullptr);
        return;
    }
    QfMap* body = QfMap::create();
    body->insert("identity", identity(provider, providerId));
    call->setBody(QfSerializeKit::serialize(body, false));
    // The lambda copies names, but its members are bare pointers: the texts they point to must
    // outlive the request, as string literals do.
    send(call, true, [names](int status, const std::string& answer) { linkComplete(names, status, answer); });
}

void QfIdentityLink::lookup(const Names& names, const std::string& provider, const std::string& providerId) {
    QfAPICall* call =
        QfAPICall::create("GET", QfAPIClient::sServerUrl, QfAPIClient::pathForRoute("QfUser_BundleVersion"));
    if (!call) {
        engine::log("QfIdentityLink", "no server address: the account lookup fails");
        postFailure(names, nullptr);
        return;
    }
    // The query has to be in place before send, which computes the signature from the call as it
    // stands.
    call->setQuery(identity(provider, providerId));
    send(call, false,
         [names](int status, const std::string& answer) { lookupComplete(names, status, answer); });
}

void QfIdentityLink::linkComplete(const Names& names, int status, const std::string& answer) {
    if (status == 200) {
        post(names.onSuccess, nullptr);
        return;
    }
    if (status == 409) {
        const int code = answerCode(answer);
        // Code 102409 gives "Mismatch"; a missing or different code gives "", which postFailure
        // turns into an empty map rather than no map.
        postFailure(names, code == kLinkedOtherCode ? kLinkedOther : code == kMismatchCode ? kMismatch : "");
        return;
    }
    otherAnswer(names, answer);
}

void QfIdentityLink::lookupComplete(const Names& names, int status, const std::string& answer) {
    // Tested ahead of the general handling, so an unknown account is reported as "not found" and
    // its answer never reaches the client's error handler.
    if (status == 404) {
        postFailure(names, kNotFound);
        return;
    }
    if (status == 200) {
        QfMap* body = QfAPIClient::sharedManager()->getResponseBodyAsMap(answer);
        // A 200 without "qfuser_id" falls through to otherAnswer, so success is posted only when
        // there is an id to hand over.
        if (QfMapKit::getScalar(body, "qfuser_id")) {
            QfMap* info = QfMap::create();
            info->insert(names.dataKey, QfValue::create(QfMapKit::getString(body, "qfuser_id")));
            post(names.onSuccess, info);
            return;
        }
    }
    otherAnswer(names, answer);
}
