// The client's identity and user calls: look the server user up by install, device, player id or player
// credential, tie those identities to it, and change the device's server user.
#include "net/QfAPIClientIdentity.h"

#include "foundation/QfCryptoKit.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfSerializeKit.h"
#include "framework/QfProfileManager.h"
#include "net/QfAPIAnswer.h"
#include "net/QfAPICall.h"

#ifndef QF_PLAYER_CREDENTIAL_KEY
#define QF_PLAYER_CREDENTIAL_KEY "73958147"
#endif
static_assert(sizeof(QF_PLAYER_CREDENTIAL_KEY) == 9, "the player credential key is 8 digits");

const char* const kQfAPIClientGetQfUserByInstallIDOnSuccess = "kQfAPIClientGetQfUserByInstallIDOnSuccess";
const char* const kQfAPIClientGetQfUserByInstallIDOnFailed = "kQfAPIClientGetQfUserByInstallIDOnFailed";
const char* const kQfAPIClientChangeQfUserOnSuccess = "kQfAPIClientChangeQfUserOnSuccess";
const char* const kQfAPIClientChangeQfUserOnFailed = "kQfAPIClientChangeQfUserOnFailed";
const char* const kQfAPIClientLinkDeviceOnSuccess = "kQfAPIClientLinkDeviceOnSuccess";
const char* const kQfAPIClientLinkDeviceOnFailed = "kQfAPIClientLinkDeviceOnFailed";
const char* const kQfAPIClientUnlinkDeviceOnSuccess = "kQfAPIClientUnlinkDeviceOnSuccess";
const char* const kQfAPIClientUnlinkDeviceOnFailed = "kQfAPIClientUnlinkDeviceOnFailed";
const char* const kQfAPIClientGetQfUserByDeviceOnSuccess = "kQfAPIClientGetQfUserByDeviceOnSuccess";
const char* const kQfAPIClientGetQfUserByDeviceOnFailed = "kQfAPIClientGetQfUserByDeviceOnFailed";
const char* const kQfAPIClientGeneratePlayerIDOnSuccess = "kQfAPIClientGeneratePlayerIDOnSuccess";
const char* const kQfAPIClientGeneratePlayerIDOnFailed = "kQfAPIClientGeneratePlayerIDOnFailed";
const char* const kQfAPIClientLinkPlayerIDOnSuccess = "kQfAPIClientLinkPlayerIDOnSuccess";
const char* const kQfAPIClientLinkPlayerIDOnFailed = "kQfAPIClientLinkPlayerIDOnFailed";
const char* const kQfAPIClientLinkPlayerCredentialOnSuccess = "kQfAPIClientLinkPlayerCredentialOnSuccess";
const char* const kQfAPIClientLinkPlayerCredentialOnFailed = "kQfAPIClientLinkPlayerCredentialOnFailed";
const char* const kQfAPIClientGetQfUserByPlayerIDOnSuccess = "kQfAPIClientGetQfUserByPlayerIDOnSuccess";
const char* const kQfAPIClientGetQfUserByPlayerIDOnFailed = "kQfAPIClientGetQfUserByPlayerIDOnFailed";
const char* const kQfAPIClientGetQfUserByPlayerCredentialOnSuccess =
    "kQfAPIClientGetQfUserByPlayerCredentialOnSuccess";
const char* const kQfAPIClientGetQfUserByPlayerCredentialOnFailed =
    "kQfAPIClientGetQfUserByPlayerCredentialOnFailed";

const char* const QfAPIClient::kPlayerCredentialKey = QF_PLAYER_CREDENTIAL_KEY;

namespace {

const char* const kIdentityRoute = "Identity_BundleVersion";
const char* const kUserRoute = "QfUser_BundleVersion";
const int kLinkedOtherCode = 101409;
const int kMismatchCode = 102409;

void post(const char* name, QfMap* userInfo) {
    QfNotificationCenter::sharedManager()->postNotification(name, nullptr, userInfo);
}

QfMap* identity(const std::string& provider, const std::string& providerId) {
    QfMap* map = QfMap::create();
    map->insert("provider", qfapi::text(provider));
    map->insert("provider_id", qfapi::text(providerId));
    return map;
}

// The identity as the query of a look-up or an unlink.
QfMap* identityQuery(QfMap* identity) {
    return QfMap::create(identity);
}

std::string json(QfMap* map) {
    return QfSerializeKit::serialize(map, false);
}

// {"identity": identity} plus the link policy, when one is given.
std::string linkBody(QfMap* identity, const char* policy) {
    QfMap* body = QfMap::create();
    body->insert("identity", identity);
    if (policy) body->insert("linkProviderPolicy", qfapi::text(policy));
    return json(body);
}

}  // namespace

// --- identities ---

QfMap* QfAPIClient::deviceIdentity() {
    return identity("oudid", QfPlatformKit::getOpenUDID());
}

QfMap* QfAPIClient::playerIDIdentity(const std::string& playerId) const {
    return identity(_familyId + ".PlayerID", playerId);
}

QfMap* QfAPIClient::playerCredentialIdentity(const std::string& userName, const std::string& password) const {
    return identity(_familyId + ".PlayerCredential", playerCredentialProviderID(userName, password));
}

std::string QfAPIClient::playerCredentialProviderID(const std::string& userName,
                                                    const std::string& password) {
    const std::string key = kPlayerCredentialKey;
    return userName + "." + QfCryptoKit::HMAC_SHA1(key.data(), key.size(), password.data(), password.size());
}

// --- calls on the game server ---

void QfAPIClient::getQfUserByInstallID() {
    const char* const operation = "getQfUserByInstallID";
    if (!_loggedIn || isInFlight(operation)) return;
    QfAPICall* call = QfAPICall::create("GET", sServerUrl, pathForRoute(kUserRoute));
    if (!call) return;
    setCompletion(call, operation, [self = this](int status, const std::string& answer, const std::string&) {
        std::string userId;
        if (qfapi::plainText(qfapi::usableBody(status, answer), "qfuser_id", &userId)) {
            post(kQfAPIClientGetQfUserByInstallIDOnSuccess,
                 qfapi::info(kQfAPIClientDataKey, qfapi::text(userId)));
        } else if (!self->handleResponseError(answer)) {
            post(kQfAPIClientGetQfUserByInstallIDOnFailed, nullptr);
        }
    });
    sendTracked(operation, call, false);
}

void QfAPIClient::changeQfUser(const std::string& userId) {
    const char* const operation = "changeQfUser";
    if (!_loggedIn || isInFlight(operation)) return;
    QfAPICall* call = QfAPICall::create("POST", sServerUrl, pathForRoute(kUserRoute));
    if (!call) return;
    call->setBody(json(qfapi::info("qfuser_id", qfapi::text(userId))));
    setCompletion(call, operation, [self = this](int status, const std::string& answer, const std::string&) {
        QfMap* body = qfapi::usableBody(status, answer);
        std::string newUserId;
        if (!qfapi::plainText(body, "qfuser_id", &newUserId)) {
            if (!self->handleResponseError(answer)) post(kQfAPIClientChangeQfUserOnFailed, nullptr);
            return;
        }
        if (QfMap* dict = QfProfileManager::sharedCurrentDict()) {
            dict->insert(kUserIdKey, body->at("qfuser_id"));
            QfProfileManager::sharedManager()->commitNow();
        }
        self->_userId = newUserId;
        self->_loggedIn = false;
        post(kQfAPIClientLogoutOnSuccess, nullptr);
        post(kQfAPIClientChangeQfUserOnSuccess, nullptr);
    });
    sendTracked(operation, call, true);
}

void QfAPIClient::linkDevice() {
    const char* const operation = "linkDevice";
    if (!_loggedIn || isInFlight(operation)) return;
    QfAPICall* call = QfAPICall::create("POST", sServerUrl, pathForRoute(kIdentityRoute));
    if (!call) return;
    call->setBody(linkBody(deviceIdentity(), "allow_duplicate"));
    setCompletion(call, operation, [self = this](int status, const std::string& answer, const std::string&) {
        if (status == 409) {
            post(kQfAPIClientLinkDeviceOnFailed,
                 qfapi::info(kQfAPIClientErrorKey, qfapi::text("Linked Other")));
        } else if (qfapi::usableBody(status, answer)) {
            post(kQfAPIClientLinkDeviceOnSuccess, nullptr);
        } else if (!self->handleResponseError(answer)) {
            post(kQfAPIClientLinkDeviceOnFailed, nullptr);
        }
    });
    sendTracked(operation, call, true);
}

void QfAPIClient::unlinkDevice() {
    const char* const operation = "unlinkDevice";
    if (!_loggedIn || isInFlight(operation)) return;
    QfAPICall* call = QfAPICall::create("DELETE", sServerUrl, pathForRoute(kIdentityRoute));
    if (!call) return;
    call->setQuery(identityQuery(deviceIdentity()));
    setCompletion(call, operation, [self = this](int status, const std::string& answer, const std::string&) {
        if (qfapi::usableBody(status, answer)) {
            post(kQfAPIClientUnlinkDeviceOnSuccess, nullptr);
        } else if (!self->handleResponseError(answer)) {
            post(kQfAPIClientUnlinkDeviceOnFailed, nullptr);
        }
    });
    sendTracked(operation, call, true);
}

void QfAPIClient::getQfUserByDevice() {
    const char* const operation = "getQfUserByDevice";
    if (!_loggedIn || isInFlight(operation)) return;
    QfAPICall* call = QfAPICall::create("GET", sServerUrl, pathForRoute(kUserRoute));
    if (!call) return;
    call->setQuery(identityQuery(deviceIdentity()));
    setCompletion(call, operation, [self = this](int status, const std::string& answer, const std::string&) {
        std::string userId;
        if (status == 404) {
            post(kQfAPIClientGetQfUserByDeviceOnFailed,
                 qfapi::info(kQfAPIClientDataKey, qfapi::text("Not Found")));
        } else if (qfapi::plainText(qfapi::usableBody(status, answer), "qfuser_id", &userId)) {
            post(kQfAPIClientGetQfUserByDeviceOnSuccess,
                 qfapi::info(kQfAPIClientDataKey, qfapi::text(userId)));
        } else if (!self->handleResponseError(answer)) {
            post(kQfAPIClientGetQfUserByDeviceOnFailed, nullptr);
        }
    });
    sendTracked(operation, call, false);
}

// --- calls on the player service ---

void QfAPIClient::generatePlayerID() {
    const char* const operation = "generatePlayerID";
    if (!_playerEnabled || isInFlight(operation)) return;
    QfAPICall* call = QfAPICall::create("GET", _playerUrl, pathForRoute("GenPlayerID_BundleVersion"));
    if (!call) return;
    setCompletion(call, operation, [self = this](int status, const std::string& answer, const std::string&) {
        std::string playerId;
        if (qfapi::plainText(qfapi::usableBody(status, answer), "player_id", &playerId)) {
            post(kQfAPIClientGeneratePlayerIDOnSuccess,
                 qfapi::info(kQfAPIClientDataKey, qfapi::text(playerId)));
        } else if (!self->handleResponseError(answer)) {
            post(kQfAPIClientGeneratePlayerIDOnFailed, nullptr);
        }
    });
    sendTracked(operation, call, false);
}

void QfAPIClient::linkPlayerID(const std::string& playerId) {
    const char* const operation = "linkPlayerID";
    if (!_playerEnabled || isInFlight(operation)) return;
    QfAPICall* call = QfAPICall::create("POST", _playerUrl, pathForRoute(kIdentityRoute));
    if (!call) return;
    call->setBody(linkBody(playerIDIdentity(playerId), nullptr));
    setCompletion(call, operation, [self = this](int status, const std::string& answer, const std::string&) {
        if (status == 409) {
            QfMap* object = qfapi::parseObject(answer);
            std::string code;
            QfMap* info = QfMap::create();
            if (qfapi::plainText(object, "code", &code)) {
                if (code == std::to_string(kLinkedOtherCode))
                    info->insert(kQfAPIClientErrorKey, qfapi::text("Linked Other"));
                if (code == std::to_string(kMismatchCode))
                    info->insert(kQfAPIClientErrorKey, qfapi::text("Mismatch"));
            }
            post(kQfAPIClientLinkPlayerIDOnFailed, info);
        } else if (qfapi::usableBody(status, answer)) {
            post(kQfAPIClientLinkPlayerIDOnSuccess, nullptr);
        } else if (!self->handleResponseError(answer)) {
            post(kQfAPIClientLinkPlayerIDOnFailed, nullptr);
        }
    });
    sendTracked(operation, call, true);
}

void QfAPIClient::linkPlayerCredential(const std::string& userName, const std::string& password) {
    const char* const operation = "linkPlayerCredential";
    if (!_playerEnabled || isInFlight(operation)) return;
    QfAPICall* call = QfAPICall::create("POST", _playerUrl, pathForRoute(kIdentityRoute));
    if (!call) return;
    call->setBody(linkBody(playerCredentialIdentity(userName, password), "replace"));
    setCompletion(call, operation, [self = this](int status, const std::string& answer, const std::string&) {
        if (status == 409) {
            post(kQfAPIClientLinkPlayerCredentialOnFailed,
                 qfapi::info(kQfAPIClientErrorKey, qfapi::text("Linked Other")));
        } else if (qfapi::usableBody(status, answer)) {
            post(kQfAPIClientLinkPlayerCredentialOnSuccess, nullptr);
        } else if (!self->handleResponseError(answer)) {
            post(kQfAPIClientLinkPlayerCredentialOnFailed, nullptr);
        }
    });
    sendTracked(operation, call, true);
}

void QfAPIClient::getQfUserByPlayerID(const std::string& playerId, const std::string& cargo) {
    const char* const operation = "getQfUserByPlayerID";
    if (!_playerEnabled || isInFlight(operation)) return;
    QfAPICall* call = QfAPICall::create("GET", _playerUrl, pathForRoute(kUserRoute));
    if (!call) return;
    call->setQuery(identityQuery(playerIDIdentity(playerId)));
    call->setCargo(cargo);
    setCompletion(call, operation,
                  [self = this](int status, const std::string& answer, const std::string& back) {
                      std::string userId;
                      if (status == 404) {
                          post(kQfAPIClientGetQfUserByPlayerIDOnFailed,
                               qfapi::info(kQfAPIClientErrorKey, qfapi::text("not found"),
                                           kQfAPIClientCargoKey, qfapi::text(back)));
                      } else if (qfapi::plainText(qfapi::usableBody(status, answer), "qfuser_id", &userId)) {
                          post(kQfAPIClientGetQfUserByPlayerIDOnSuccess,
                               qfapi::info(kQfAPIClientDataKey, qfapi::text(userId), kQfAPIClientCargoKey,
                                           qfapi::text(back)));
                      } else if (!self->handleResponseError(answer)) {
                          post(kQfAPIClientGetQfUserByPlayerIDOnFailed,
                               qfapi::info(kQfAPIClientCargoKey, qfapi::text(back)));
                      }
                  });
    sendTracked(operation, call, false);
}

void QfAPIClient::getQfUserByPlayerCredential(const std::string& userName, const std::string& password) {
    const char* const operation = "getQfUserByPlayerCredential";
    if (!_playerEnabled || isInFlight(operation)) return;
    QfAPICall* call = QfAPICall::create("GET", _playerUrl, pathForRoute(kUserRoute));
    if (!call) return;
    // The hash travels in the query, as the server expects; nothing here or in the transport logs a URL.
    call->setQuery(identityQuery(playerCredentialIdentity(userName, password)));
    setCompletion(call, operation, [self = this](int status, const std::string& answer, const std::string&) {
        std::string userId;
        if (status == 404) {
            post(kQfAPIClientGetQfUserByPlayerCredentialOnFailed,
                 qfapi::info(kQfAPIClientErrorKey, qfapi::text("not found")));
        } else if (qfapi::plainText(qfapi::usableBody(status, answer), "qfuser_id", &userId)) {
            post(kQfAPIClientGetQfUserByPlayerCredentialOnSuccess,
                 qfapi::info(kQfAPIClientDataKey, qfapi::text(userId)));
        } else if (!self->handleResponseError(answer)) {
            post(kQfAPIClientGetQfUserByPlayerCredentialOnFailed, nullptr);
        }
    });
    sendTracked(operation, call, false);
}
