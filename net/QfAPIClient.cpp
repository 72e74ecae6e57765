/*
 * Signs requests to the game server with keyed hashes and runs the register and login cycle that
 * obtains, stores and renews the credentials those signatures need. init loads stored credentials
 * and makes each return to the foreground call loginUser, which falls back to registerUser when
 * there are none. Both end in authComplete, which stores the credentials, applies the app config,
 * hands each service its settings through the meta hooks and then notifies, or resends and later
 * retries on failure. The in-flight map and the resend budget are shared by both flows. Logout is
 * broadcast as a notification, which also switches off the player and gift services.
 */
#include "net/QfAPIClient.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "engine/director.h"
#include "engine/log.h"
#include "engine/scheduler.h"
#include "foundation/QfCryptoKit.h"
#include "foundation/QfDirector.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "framework/QfProfile.h"
#include "framework/QfProfileManager.h"
#include "net/QfAPICall.h"
#include "net/QfAppConfigManager.h"

#ifndef QF_SERVER_URL
#error "QF_SERVER_URL comes from the build setting QF_SERVER_URL"
#endif

const char* const kQfAPIClientRegisterOnSuccess = "kQfAPIClientRegisterOnSuccess";
const char* const kQfAPIClientRegisterOnFailed = "kQfAPIClientRegisterOnFailed";
const char* const kQfAPIClientLoginOnSuccess = "kQfAPIClientLoginOnSuccess";
const char* const kQfAPIClientLoginOnFailed = "kQfAPIClientLoginOnFailed";
const char* const kQfAPIClientLogoutOnSuccess = "kQfAPIClientLogoutOnSuccess";
const char* const kQfAPISessionInvalidError = "kQfAPISessionInvalidError";
const char* const kQfAPIClientDataKey = "kQfAPIClientDataKey";
const char* const kQfAPIClientErrorKey = "kQfAPIClientErrorKey";
const char* const kQfAPIClientCargoKey = "kQfAPIClientCargoKey";

const char* const QfAPIClient::kServerUrlVariable = "QF_SERVER_URL";
const char* const QfAPIClient::kAppIdKey = "QFAPICLIENT_APPID";
const char* const QfAPIClient::kInstallIdKey = "QFAPICLIENT_INSTALLID";
const char* const QfAPIClient::kUserIdKey = "QFAPICLIENT_QFUSERID";
const char* const QfAPIClient::kAuthTokenKey = "QFAPICLIENT_AUTHTOKEN";

namespace {

// As the library loads rather than when a client is made: a save exported before the client starts
// must not carry the token an earlier run stored.
[[maybe_unused]] const bool g_credentialKeysRegistered = [] {
    // The four key constants are plain pointers to literals, initialised before any code runs, so
    // this initialiser can read them whatever else loads first.
    QfProfileManager::registerCredentialKeys({QfAPIClient::kAppIdKey, QfAPIClient::kInstallIdKey,
                                              QfAPIClient::kUserIdKey, QfAPIClient::kAuthTokenKey});
    return true;
}();

}  // namespace

// An empty variable counts as unset: the test on *value sends both cases to the build setting.
// Both services' addresses start as copies of this string, so changing it later does not move a
// client that already exists.
std::string QfAPIClient::sServerUrl = [] {
    const char* value = std::getenv(QfAPIClient::kServerUrlVariable);
    return std::string(value && *value ? value : QF_SERVER_URL);
}();

// Each format needs exactly two "%s", because pathForRoute replaces both without checking that
// they were found; with one missing, string::replace would throw. Names may share a path:
// "gift/read" and "gift" each appear under two names.
const std::map<std::string, std::string> QfAPIClient::nameToAPI = {
    {"Register_BundleVersion", "%s/%s/app/register"},
    {"Login_BundleVersion", "%s/%s/app/login"},
    {"Identity_BundleVersion", "%s/%s/app/identity"},
    {"QfUser_BundleVersion", "%s/%s/app/qfuser"},
    {"GenPlayerID_BundleVersion", "%s/%s/player/id"},
    {"GiftsInfoAll_BundleVersion", "%s/%s/gift/mixed"},
    {"GiftsInfoUnread_BundleVersion", "%s/%s/gift/unread"},
    {"GiftsInfoRead_BundleVersion", "%s/%s/gift/read"},
    {"GiftsInfoByID_BundleVersion", "%s/%s/gift"},
    {"GiftsRead_BundleVersion", "%s/%s/gift/read"},
    {"GiftsClaim_BundleVersion", "%s/%s/gift/claim"},
    {"GiftCreate_BundleVersion", "%s/%s/gift"},
    {"GameSaveInfo_BundleVersion", "%s/%s/gamesave/info"},
    {"GameSaveData_BundleVersion", "%s/%s/gamesave/data"},
    {"Friend_BundleVersion", "%s/%s/friend"},
    {"FriendSent_BundleVersion", "%s/%s/friend/request/send"},
    {"FriendReceived_BundleVersion", "%s/%s/friend/request/receive"},
    {"FriendAdd_BundleVersion", "%s/%s/friend/add"},
    {"FriendCancel_BundleVersion", "%s/%s/friend/cancel"},
    {"FriendAccept_BundleVersion", "%s/%s/friend/accept"},
    {"FriendReject_BundleVersion", "%s/%s/friend/reject"},
    {"FriendDelete_BundleVersion", "%s/%s/friend/delete"},
    {"FriendRandom_BundleVersion", "%s/%s/friend/random"},
    {"LBSchedule_BundleVersion", "%s/%s/leaderboard/schedule"},
    {"LBSchedulePrizeSet_BundleVersion", "%s/%s/leaderboard/schedule/prizeset"},
    {"LBScheduleTopRank_BundleVersion", "%s/%s/leaderboard/schedule/toprank"},
    {"LBScheduleEntry_BundleVersion", "%s/%s/leaderboard/entry"},
    {"LBOpponentEntries_BundleVersion", "%s/%s/leaderboard/entries"},
    {"LBScheduleClaimEntry_BundleVersion", "%s/%s/leaderboard/entry/claim"},
    {"LBHistoryEntries_BundleVersion", "%s/%s/leaderboard/entries/history"},
};

namespace {

// Each name serves twice: as the key in _inFlight and as the key of the retry timer. registerUser
// and loginUser can cancel a waiting retry only because authComplete schedules it under the same
// text.
const char* const kRegisterOperation = "registerUser";
const char* const kLoginOperation = "loginUser";
const char* const kForegroundNotification = "ApplicationWillEnterForegroundNotification";
const char* const kBackgroundNotification = "ApplicationDidEnterBackgroundNotification";

// A plain target for one service's logout observation.
struct LogoutWatcher : engine::Ref {};

// Null when there is no director, so callers test the result and simply go without a timer.
engine::Scheduler* scheduler() {
    engine::Director* director = QfDirector::getInstance();
    return director ? director->getScheduler() : nullptr;
}

// Null both for text that does not parse to an object and for valid JSON of another kind, such as
// an array, so callers need one null test for every malformed answer.
QfMap* parseObject(const std::string& text) {
    return dynamic_cast<QfMap*>(QfSerializeKit::deserialize(text, true));
}

// Takes the length from size and never looks for a terminator, so the answer buffer need not end
// in a zero byte.
std::string answerText(const void* data, unsigned size) {
    return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

// A value of the map as text: a scalar's string form, "" otherwise.
std::string textOf(engine::Ref* object) {
    auto* value = dynamic_cast<QfValue*>(object);
    return value ? value->value().asString() : std::string();
}

// Keeps the client alive until a request's completion has run: a client released meanwhile must not be
// called back.
engine::RefPtr<QfAPIClient> keepAlive(QfAPIClient* client) {
    return engine::RefPtr<QfAPIClient>(client);
}

}  // namespace

// Until settings arrive from the server, both services use the server's own address and stay
// disabled.
QfAPIClient::QfAPIClient() : _playerUrl(sServerUrl), _giftUrl(sServerUrl) {}

// The hooks and observers registered here hold a bare this, so each must be gone before the memory
// is. The two watchers are separate notification targets, and removing the observers of this alone
// would leave their callbacks behind.
QfAPIClient::~QfAPIClient() {
    removeMetaHook("player", this);
    removeMetaHook("gift", this);
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->removeAllObservers(this);
    center->removeAllObservers(_playerLogoutWatcher.get());
    center->removeAllObservers(_giftLogoutWatcher.get());
    // Asks hasInstance first, so that destroying the client late in shutdown does not call
    // getInstance when there is no director.
    if (engine::Director::hasInstance())
        engine::Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
}

bool QfAPIClient::init() {
    // The watchers must exist before any settings arrive: updateServiceSettings observes through
    // them and also tells player from gift by comparing the pointer.
    _playerLogoutWatcher = engine::RefPtr<engine::Ref>::adopt(new LogoutWatcher());
    _giftLogoutWatcher = engine::RefPtr<engine::Ref>::adopt(new LogoutWatcher());
    // Seeds the process-wide generator that getNonce draws from; unseeded, it would give the same
    // sequence in every run.
    srand48(static_cast<long>(std::time(nullptr)));
    // Comes before the foreground observer is added, so the first loginUser already knows whether
    // to log in or to register.
    loadAuthInfo();
    addMetaHook("player", this, [this](QfMap* settings) { updatePlayerSettings(settings); });
    addMetaHook("gift", this, [this](QfMap* settings) { updateGiftSettings(settings); });
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->addObserver(
        this, [this](QfNotification*) { loginUser(); }, kForegroundNotification, nullptr);
    center->addObserver(
        this, [](QfNotification*) {}, kBackgroundNotification, nullptr);
    return true;
}

// --- routes and signing ---

std::string QfAPIClient::pathForRoute(const std::string& route) {
    // With identifier "my.game" and version "1.2", "Login_BundleVersion" becomes
    // "my.game/1.2/app/login". The result has no leading "/", which fits a server address that
    // ends in one.
    auto it = nameToAPI.find(route);
    if (it == nameToAPI.end()) return "";
    const std::string identifier = QfPlatformKit::getApplicationIdentifier();
    const std::string version = QfPlatformKit::getApplicationVersionString();
    std::string path = it->second;
    const size_t first = path.find("%s");
    path.replace(first, 2, identifier);
    // The search starts behind the inserted identifier, so text within the identifier can never be
    // taken for the version's placeholder. In the example above it starts at 7 and finds the
    // placeholder at 8.
    const size_t second = path.find("%s", first + identifier.size());
    path.replace(second, 2, version);
    return path;
}

std::string QfAPIClient::serviceUrlFromSettings(QfMap* settings, const char* service) {
    // A missing "url" is a normal case and falls back without a log line, unlike an address that
    // is present but refused.
    if (!settings || !settings->contains("url")) return sServerUrl;
    const std::string url = QfMapKit::getString(settings, "url");
    std::string scheme = url.substr(0, 8);
    // The cast to unsigned char is required: tolower is undefined for negative values, which a
    // plain char may hold for non-ASCII bytes.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "https://" && url.size() > 8) return url;
    // Only the scheme: the rest of a bad address may be anything.
    engine::log("QfAPIClient", "the %s service's address is not https; the server's own address is used",
                service);
    return sServerUrl;
}

// The signatures are computed over this form, so "a/b/c" is signed as "abc". Changing it changes
// every signature the client makes.
std::string QfAPIClient::canonicalPath(const QfAPICall* call) {
    return QfStringKit::findAndReplace(call->getPath(), "/", "");
}

// A decimal number from 0 to 65535. It is part of the signed message and also travels beside the
// signature, so the receiver can rebuild the message.
std::string QfAPIClient::getNonce() {
    return std::to_string(lrand48() % 65536);
}

std::string QfAPIClient::sign(const std::string& key, const std::string& message) {
    return QfCryptoKit::HMAC_SHA1(key.data(), key.size(), message.data(), message.size());
}

// The signed message is method, slash-free path, query string, body and nonce, joined without
// separators. For "get", "a/b", "q=1", no body and nonce 42 it is "getabq=142". Query and body
// must therefore be final before this is called; a later change would no longer match the
// signature.
std::string QfAPIClient::getQFCSNSign(const QfAPICall* call) {
    if (_authToken.empty()) return "";
    const std::string content = canonicalPath(call) + call->getQueryString() + call->getBody();
    const std::string nonce = getNonce();
    const std::string signature = sign(_authToken, call->getMethod() + content + nonce);
    return "QFCSN " + _appId + ":" + _installId + ":" + signature + ":" + nonce;
}

// Used before any token exists, so the key is built from the application identifier followed by
// the version. The message holds just method, slash-free path and nonce.
std::string QfAPIClient::getAPPCONFIGNSign(const QfAPICall* call) {
    const std::string nonce = getNonce();
    const std::string key =
        QfPlatformKit::getApplicationIdentifier() + QfPlatformKit::getApplicationVersionString();
    const std::string signature = sign(key, call->getMethod() + canonicalPath(call) + nonce);
    return "APPCONFIGN " + signature + ":" + nonce;
}

// Without an auth token the Authorization value is empty and the call is still sent; callers that
// need a session must check for it first.
int QfAPIClient::sendSigned(QfAPICall* call, bool jsonContent) {
    QfMap* header = QfMap::create();
    header->insert("Authorization", QfValue::create(getQFCSNSign(call)));
    if (jsonContent) header->insert("Content-type", QfValue::create("application/json"));
    call->setHeader(QfSerializeKit::serialize(header, false));
    return call->execute();
}

void QfAPIClient::setCompletion(QfAPICall* call, const std::string& operation, const AnswerHandler& handler) {
    call->setCompleteCallback([self = keepAlive(this), operation, handler](int, int status, bool,
                                                                           const void* data, unsigned size,
                                                                           const std::string& cargo) {
        // The operation is erased before the handler runs, so the handler may start the same
        // operation again without being turned away by isInFlight. An empty name marks an
        // untracked call.
        if (!operation.empty()) self->finishTracked(operation);
        handler(status, answerText(data, size), cargo);
    });
}

void QfAPIClient::sendTracked(const std::string& operation, QfAPICall* call, bool jsonContent) {
    // isInFlight tests only whether the name is present, so the stored request id plays no part in
    // that check.
    _inFlight[operation] = sendSigned(call, jsonContent);
}

// --- answers ---

QfMap* QfAPIClient::getResponseBodyAsMap(const std::string& answer) {
    if (QfMap* object = parseObject(answer))
        if (auto* body = dynamic_cast<QfMap*>(object->at("body"))) return body;
    return QfMap::create();
}

QfVector* QfAPIClient::getResponseBodyAsVector(const std::string& answer) {
    if (QfMap* object = parseObject(answer))
        if (auto* body = dynamic_cast<QfVector*>(object->at("body"))) return body;
    return QfVector::create();
}

// Only the session-invalid code counts: an unreadable answer, one without a scalar "code" or one
// with another code returns false and changes nothing, leaving other errors to the caller.
bool QfAPIClient::handleResponseError(const std::string& answer) {
    QfMap* object = parseObject(answer);
    if (!object) return false;
    if (!QfMapKit::getScalar(object, "code") || QfMapKit::getInt(object, "code") != kSessionInvalidCode)
        return false;
    engine::Ref* message = object->at("errorMessage");
    // Just the flag is cleared. The credentials and _hasAuthInfo stay, so the next loginUser logs
    // in with them instead of registering.
    _loggedIn = false;
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    // The general logout notification goes out before the session error; the enabled services
    // listen to this one to switch themselves off.
    center->postNotification(kQfAPIClientLogoutOnSuccess, nullptr, nullptr);
    QfMap* info = QfMap::create();
    // The error key is present only when the answer had an "errorMessage", so observers must allow
    // for its absence.
    if (message) info->insert(kQfAPIClientErrorKey, message);
    center->postNotification(kQfAPISessionInvalidError, nullptr, info);
    return true;
}

// --- credentials ---

void QfAPIClient::logoutUser() {
    _loggedIn = false;
    QfNotificationCenter::sharedManager()->postNotification(kQfAPIClientLogoutOnSuccess, nullptr, nullptr);
}

void QfAPIClient::loadAuthInfo() {
    QfMap* dict = QfProfileManager::sharedCurrentDict();
    if (!dict) return;
    auto read = [dict](const char* key, std::string* into) {
        // A key the profile lacks leaves the member as it was.
        if (dict->contains(key)) *into = QfMapKit::getString(dict, key);
    };
    read(kAppIdKey, &_appId);
    read(kInstallIdKey, &_installId);
    read(kUserIdKey, &_userId);
    read(kAuthTokenKey, &_authToken);
    // All four values are needed to sign and send a login, so a partial set does not count and
    // loginUser will register instead. The family id is not stored in the profile; it stays empty
    // until cacheAuthInfo takes it from an answer.
    if (!_appId.empty() && !_installId.empty() && !_userId.empty() && !_authToken.empty())
        _hasAuthInfo = true;
}

// All or nothing: the five fields are checked before any member is written, so an incomplete
// answer returns false and leaves the previous credentials whole.
bool QfAPIClient::cacheAuthInfo(QfMap* app) {
    if (!app) return false;
    static const char* const kFields[] = {"app_id", "install_id", "qfuser_id", "auth_token", "family_id"};
    for (const char* field : kFields)
        if (!dynamic_cast<QfValue*>(app->at(field))) return false;
    _appId = textOf(app->at("app_id"));
    _installId = textOf(app->at("install_id"));
    _userId = textOf(app->at("qfuser_id"));
    _authToken = textOf(app->at("auth_token"));
    _familyId = textOf(app->at("family_id"));
    _hasAuthInfo = true;
    // Without a current profile the credentials live in memory only, and the result is still true.
    // With one, the four entries are written together and committed at once rather than left for a
    // later save.
    if (QfMap* dict = QfProfileManager::sharedCurrentDict()) {
        dict->insert(kAppIdKey, app->at("app_id"));
        dict->insert(kInstallIdKey, app->at("install_id"));
        dict->insert(kUserIdKey, app->at("qfuser_id"));
        dict->insert(kAuthTokenKey, app->at("auth_token"));
        QfProfileManager::sharedManager()->commitNow();
    }
    return true;
}

// --- register and login ---

void QfAPIClient::registerUser() {
    // Having credentials blocks registration, so a stored user is not replaced by a new one; the
    // in-flight test stops a second request while the first is unanswered.
    if (_hasAuthInfo || isInFlight(kRegisterOperation)) return;
    // This request takes the place of a waiting retry, so the timer is dropped; otherwise it would
    // fire as well and send again.
    if (engine::Scheduler* s = scheduler()) s->unschedule(kRegisterOperation, this);
    QfAPICall* call = QfAPICall::create("post", sServerUrl, pathForRoute("Register_BundleVersion"));
    // Nothing has been recorded yet, so returning here leaves the operation free to be tried
    // again.
    if (!call) return;
    QfMap* header = QfMap::create();
    // The signature reads method and path from the call, so the call has to be created first.
    header->insert("Authorization", QfValue::create(getAPPCONFIGNSign(call)));
    header->insert("Content-type", QfValue::create("application/json"));
    call->setHeader(QfSerializeKit::serialize(header, false));
    call->setCompleteCallback(
        [self = keepAlive(this)](int, int status, bool, const void* data, unsigned size, const std::string&) {
            self->authComplete(kRegisterOperation, kQfAPIClientRegisterOnSuccess,
                               kQfAPIClientRegisterOnFailed, status, data, size);
        });
    _inFlight[kRegisterOperation] = call->execute();
}

void QfAPIClient::loginUser() {
    // A successful registration already marks the client as logged in, so no login request follows
    // it.
    if (!_hasAuthInfo) {
        registerUser();
        return;
    }
    if (isInFlight(kLoginOperation)) return;
    if (engine::Scheduler* s = scheduler()) s->unschedule(kLoginOperation, this);
    QfAPICall* call = QfAPICall::create("get", sServerUrl, pathForRoute("Login_BundleVersion"));
    if (!call) return;
    QfMap* query = QfMap::create();
    query->insert("qfuser_id", QfValue::create(_userId));
    query->insert("app_id", QfValue::create(_appId));
    query->insert("install_id", QfValue::create(_installId));
    // Must come before the header is built, because getQFCSNSign covers the query string.
    call->setQuery(query);
    QfMap* header = QfMap::create();
    header->insert("Authorization", QfValue::create(getQFCSNSign(call)));
    call->setHeader(QfSerializeKit::serialize(header, false));
    call->setCompleteCallback(
        [self = keepAlive(this)](int, int status, bool, const void* data, unsigned size, const std::string&) {
            self->authComplete(kLoginOperation, kQfAPIClientLoginOnSuccess, kQfAPIClientLoginOnFailed, status,
                               data, size);
        });
    _inFlight[kLoginOperation] = call->execute();
}

void QfAPIClient::authComplete(const std::string& operation, const char* onSuccess, const char* onFailed,
                               int status, const void* data, unsigned size) {
    // Comes first because the resend below goes through registerUser or loginUser, which return at
    // once while the operation is listed as in flight.
    _inFlight.erase(operation);
    // Each step yields null when the one before failed or the type is wrong, so a status other
    // than 200, unreadable text and a missing "body" or "app" all end in the same failure path.
    QfMap* answer = status == 200 ? parseObject(answerText(data, size)) : nullptr;
    QfMap* body = answer ? dynamic_cast<QfMap*>(answer->at("body")) : nullptr;
    QfMap* app = body ? dynamic_cast<QfMap*>(body->at("app")) : nullptr;
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    const bool isRegister = operation == kRegisterOperation;
    if (app && cacheAuthInfo(app)) {
        // Set before the config, hooks and notification, so code reached from them sees isLoggedIn
        // as true.
        _loggedIn = true;
        engine::Ref* config = body->at("config_data");
        // The config is optional: without a scalar "config_data" the login still succeeds and the
        // config manager is left alone.
        if (config && dynamic_cast<QfValue*>(config)) {
            QfAppConfigManager* manager = QfAppConfigManager::sharedManager();
            manager->updateAppConfig(textOf(config));
            manager->setIsSyncWithServer(true);
        }
        // Runs before the success notification, so that its observers find the services' addresses
        // and enabled states already updated.
        callMetaHooks(body, answer);
        center->postNotification(onSuccess, nullptr, nullptr);
        return;
    }
    // The budget starts at 3. The first three failures lower it to 2, 1 and 0, each resending at
    // once; the fourth finds 0, refills it to 3, schedules a retry after 60 seconds and posts the
    // failure. Observers thus hear of one failure per round of four requests. Register and login
    // draw on the same budget.
    if (_resendBudget >= 1) {
        --_resendBudget;
        isRegister ? registerUser() : loginUser();
        return;
    }
    _resendBudget = kResendBudget;
    if (engine::Scheduler* s = scheduler()) {
        // Keyed by the operation's name and this client, which is how registerUser and loginUser
        // find and cancel it when called earlier.
        s->schedule(
            [isRegister](float) {
                QfAPIClient* client = QfAPIClient::sharedManager();
                isRegister ? client->registerUser() : client->loginUser();
            },
            this, kRetryInterval, false, operation);
    }
    center->postNotification(onFailed, nullptr, nullptr);
}

// --- meta hooks ---

void QfAPIClient::addMetaHook(const std::string& name, engine::Ref* owner,
                              const std::function<void(QfMap*)>& function) {
    // One hook per owner under each name: adding again replaces the function and keeps its place
    // in the order. Owners are compared by address only, so an owner must remove its hook before
    // it is destroyed.
    std::vector<MetaHook>& hooks = _metaHooks[name];
    for (MetaHook& hook : hooks) {
        if (hook.owner == owner) {
            hook.function = function;
            return;
        }
    }
    hooks.push_back({owner, function});
}

void QfAPIClient::removeMetaHook(const std::string& name, engine::Ref* owner) {
    auto it = _metaHooks.find(name);
    if (it == _metaHooks.end()) return;
    // addMetaHook admits an owner once per name, so the search can stop at the first match; going
    // on after erase would also use an invalid iterator.
    for (auto hook = it->second.begin(); hook != it->second.end(); ++hook) {
        if (hook->owner == owner) {
            it->second.erase(hook);
            break;
        }
    }
    // Drops the name with its last hook, so callMetaHooks has no empty lists to visit.
    if (it->second.empty()) _metaHooks.erase(it);
}

// Matches hook names to the keys of "family_meta": the object under "player" goes to the hooks
// named "player". Names without an object there are skipped, and an answer without "family_meta"
// calls no hook.
void QfAPIClient::callMetaHooks(QfMap* body, QfMap* answer) {
    auto* meta = dynamic_cast<QfMap*>(body->at("family_meta"));
    if (!meta) return;
    // A copy: a hook may register or remove hooks.
    const auto hooksByName = _metaHooks;
    for (const auto& entry : hooksByName) {
        auto* settings = dynamic_cast<QfMap*>(meta->at(entry.first));
        if (!settings) continue;
        // An empty object gives no map, so no timestamp either.
        QfMap* copy = QfMap::create(settings);
        // The server's time goes into the copy, so the parsed answer stays as it was.
        if (copy && answer->contains("currenttimestamp"))
            copy->insert("timestamp", answer->at("currenttimestamp"));
        // Hooks under one name receive the same map, so a change made by one is seen by the next.
        // The map can be null, and a hook must cope with that, as updateServiceSettings does.
        for (const MetaHook& hook : entry.second) hook.function(copy);
    }
}

void QfAPIClient::updateServiceSettings(QfMap* settings, std::string* url, bool* enabled,
                                        engine::Ref* watcher,
                                        void (QfAPIClient::*onInvalid)(QfNotification*)) {
    if (!settings) return;
    *url = serviceUrlFromSettings(settings, watcher == _playerLogoutWatcher.get() ? "player" : "gift");
    // The address above is updated in any case; without a scalar "enabled" the service keeps its
    // present state.
    if (!QfMapKit::getScalar(settings, "enabled")) return;
    const bool wanted = QfMapKit::getBool(settings, "enabled");
    // Returning when nothing changed keeps the observation in step with the flag: an answer that
    // repeats "enabled" as true does not add a second observer.
    if (wanted == *enabled) return;
    *enabled = wanted;
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    if (wanted) {
        // An enabled service listens for logout so that it ends with the session. The callback
        // holds a bare this, which the destructor accounts for by clearing the watcher's
        // observers.
        center->addObserver(
            watcher, [this, onInvalid](QfNotification* n) { (this->*onInvalid)(n); },
            kQfAPIClientLogoutOnSuccess, nullptr);
    } else {
        center->removeObserver(watcher, kQfAPIClientLogoutOnSuccess, nullptr);
    }
}

void QfAPIClient::updatePlayerSettings(QfMap* settings) {
    updateServiceSettings(settings, &_playerUrl, &_playerEnabled, _playerLogoutWatcher.get(),
                          &QfAPIClient::onSessionInvalidPlayer);
}

void QfAPIClient::updateGiftSettings(QfMap* settings) {
    updateServiceSettings(settings, &_giftUrl, &_giftEnabled, _giftLogoutWatcher.get(),
                          &QfAPIClient::onSessionInvalidGift);
}

// Runs on logout. Observation and flag are dropped together: the next login answer with "enabled"
// true then counts as a change from false and observes afresh. With the flag left true, that
// answer would be ignored and the service would miss the following logout.
void QfAPIClient::onSessionInvalidPlayer(QfNotification*) {
    QfNotificationCenter::sharedManager()->removeObserver(_playerLogoutWatcher.get(),
                                                          kQfAPIClientLogoutOnSuccess, nullptr);
    _playerEnabled = false;
}

// Keeps the same pairing for the gift service: observation and flag must change together here too.
void QfAPIClient::onSessionInvalidGift(QfNotification*) {
    QfNotificationCenter::sharedManager()->removeObserver(_giftLogoutWatcher.get(),
                                                          kQfAPIClientLogoutOnSuccess, nullptr);
    _giftEnabled = false;
}
