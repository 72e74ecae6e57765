#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfVector.h"

class QfAPICall;

// Notifications of the client and the keys of their user info (each text equals its name).
extern const char* const kQfAPIClientRegisterOnSuccess;
extern const char* const kQfAPIClientRegisterOnFailed;
extern const char* const kQfAPIClientLoginOnSuccess;
extern const char* const kQfAPIClientLoginOnFailed;
extern const char* const kQfAPIClientLogoutOnSuccess;
extern const char* const kQfAPISessionInvalidError;
extern const char* const kQfAPIClientDataKey;
extern const char* const kQfAPIClientErrorKey;
extern const char* const kQfAPIClientCargoKey;

// The client of the game server API: the route table, request signing (QFCSN for signed calls,
// APPCONFIGN for the register call), the credentials kept in the current profile, the handling common to
// every answer, the register and login flows with their resend and retry rules, and the meta hooks that
// receive the per-service settings of those answers.
//
// Threads: rendering thread only; completions and retry timers run there.
class QfAPIClient : public engine::Ref, public QfSingleton<QfAPIClient>, public QfNotificationProtocol {
  public:
    struct MetaHook {
        engine::Ref* owner;  // not retained; identifies the hook
        std::function<void(QfMap*)> function;
    };

    // The game server API endpoint (ends in "/"): the environment variable QF_SERVER_URL when set and not
    // empty (read when the library loads), else the build setting.
    static std::string sServerUrl;
    static const char* const kServerUrlVariable;  // "QF_SERVER_URL"
    // Route name -> path format of two "%s": application identifier, version string.
    static const std::map<std::string, std::string> nameToAPI;
    // The error code of an expired or revoked session.
    static constexpr int kSessionInvalidCode = 101403;
    static constexpr int kResendBudget = 3;
    static constexpr float kRetryInterval = 60.0f;

    // Credential keys of the current profile's dictionary.
    static const char* const kAppIdKey;      // "QFAPICLIENT_APPID"
    static const char* const kInstallIdKey;  // "QFAPICLIENT_INSTALLID"
    static const char* const kUserIdKey;     // "QFAPICLIENT_QFUSERID"
    static const char* const kAuthTokenKey;  // "QFAPICLIENT_AUTHTOKEN"

    static const char* getClassName() { return "QfAPIClient"; }
    static QfAPIClient* createInstance() { return qfCreateInstance<QfAPIClient>(); }

    QfAPIClient();
    ~QfAPIClient() override;
    QfAPIClient(const QfAPIClient&) = delete;
    QfAPIClient& operator=(const QfAPIClient&) = delete;
    virtual bool init();

    bool isLoggedIn() const { return _loggedIn; }
    bool hasAuthInfo() const { return _hasAuthInfo; }
    std::string getQfUserID() const { return _userId; }
    std::string getFamilyID() const { return _familyId; }
    const std::string& getAppID() const { return _appId; }
    const std::string& getInstallID() const { return _installId; }
    const std::string& getAuthToken() const { return _authToken; }
    int getResendBudget() const { return _resendBudget; }
    bool isPlayerServiceEnabled() const { return _playerEnabled; }
    const std::string& getPlayerServiceUrl() const { return _playerUrl; }
    bool isGiftServiceEnabled() const { return _giftEnabled; }
    const std::string& getGiftServiceUrl() const { return _giftUrl; }
    // Whether an operation of that name is under way.
    bool isInFlight(const std::string& operation) const { return _inFlight.count(operation) > 0; }

    // A service's host from its settings: their "url" when it is an https address, else (logged when it
    // was there) sServerUrl, so that no credential travels in the clear.
    static std::string serviceUrlFromSettings(QfMap* settings, const char* service);

    // The route's path for this application, "" for an unknown route.
    static std::string pathForRoute(const std::string& route);
    // The call's path without its "/".
    static std::string canonicalPath(const QfAPICall* call);

    // "QFCSN <app id>:<install id>:<signature>:<nonce>", or "" without an auth token.
    std::string getQFCSNSign(const QfAPICall* call);
    // "APPCONFIGN <signature>:<nonce>".
    std::string getAPPCONFIGNSign(const QfAPICall* call);
    std::string getNonce();

    // The answer's "body" object (array), or a new empty map (vector); never null.
    QfMap* getResponseBodyAsMap(const std::string& answer);
    QfVector* getResponseBodyAsVector(const std::string& answer);
    // True when the answer carried the session-invalid error, which has then logged the client out.
    bool handleResponseError(const std::string& answer);

    void logoutUser();
    void loadAuthInfo();
    bool cacheAuthInfo(QfMap* app);

    void registerUser();
    void loginUser();

    // --- Identity and user calls (QfAPIClientIdentity.cpp; notifications in QfAPIClientIdentity.h) ---
    // Each is dropped without a notification while its gate is closed (logged in; the player service
    // enabled for the player calls) or while a request of the same name is under way.
    void getQfUserByInstallID();
    // On success stores the new user id and logs the client out; the next login uses it.
    void changeQfUser(const std::string& userId);
    void linkDevice();
    void unlinkDevice();
    void getQfUserByDevice();
    void generatePlayerID();
    void linkPlayerID(const std::string& playerId);
    void linkPlayerCredential(const std::string& userName, const std::string& password);
    void getQfUserByPlayerID(const std::string& playerId, const std::string& cargo);
    void getQfUserByPlayerCredential(const std::string& userName, const std::string& password);

    // The identity objects: {"provider", "provider_id"}.
    static QfMap* deviceIdentity();
    QfMap* playerIDIdentity(const std::string& playerId) const;
    QfMap* playerCredentialIdentity(const std::string& userName, const std::string& password) const;
    // The user name, ".", and the password's HMAC-SHA1 (hex) keyed with the credential key: the server
    // never sees the password itself.
    static std::string playerCredentialProviderID(const std::string& userName, const std::string& password);
    static const char* const kPlayerCredentialKey;  // 8 digits, the build setting QF_PLAYER_CREDENTIAL_KEY

    // --- Gift service (QfAPIClientGifts.cpp; notifications in QfAPIClientGifts.h) ---
    // Dropped without a notification while the gift service is disabled; not tracked in flight, so several
    // may run at once. paging: "" for the first page, else the "next" token of the previous answer.
    void getUnreadEventGifts(const std::string& paging);
    void getReadEventGifts(const std::string& paging);
    void getAllEventGifts(const std::string& paging);
    void getUnreadCustomGifts(const std::string& paging);
    void getReadCustomGifts(const std::string& paging);
    void getAllCustomGifts(const std::string& paging);
    void getUnreadGiftByCategory(const std::string& category, const std::string& paging);
    void getReadGiftByCategory(const std::string& category, const std::string& paging);
    void getAllGiftByCategory(const std::string& category, const std::string& paging);
    // No ids: success at once; more than kGiftIDLimit: failure "Limit Exceeded" at once; neither sends.
    void getGiftsByGiftIDs(const std::vector<std::string>& giftIds);
    void readGifts(const std::vector<std::string>& giftIds);
    void claimGifts(const std::vector<std::string>& giftIds);
    // lifeTime is sent only above 0, uniqueCode only when not empty; the cargo comes back in the result.
    void createGift(const std::string& uniqueCode, const std::string& category, const std::string& receiver,
                    int lifeTime, const std::string& configData, const std::string& cargo);
    // The same without the application id: a gift for the whole family of applications.
    void createFamilyGift(const std::string& uniqueCode, const std::string& category,
                          const std::string& receiver, int lifeTime, const std::string& configData,
                          const std::string& cargo);
    static constexpr size_t kGiftIDLimit = 10;

    void addMetaHook(const std::string& name, engine::Ref* owner,
                     const std::function<void(QfMap*)>& function);
    void removeMetaHook(const std::string& name, engine::Ref* owner);
    void updatePlayerSettings(QfMap* settings);
    void updateGiftSettings(QfMap* settings);
    void onSessionInvalidPlayer(QfNotification* notification);
    void onSessionInvalidGift(QfNotification* notification);

  private:
    using AnswerHandler =
        std::function<void(int status, const std::string& answer, const std::string& cargo)>;
    // The call's completion: erases the operation from the in-flight map (when one is named), then hands
    // the answer to the handler. The client stays alive until it has run.
    void setCompletion(QfAPICall* call, const std::string& operation, const AnswerHandler& handler);
    // Sets "Authorization" (QFCSN over the query and body already set, so set those first) and, for a
    // JSON body, "Content-type"; then sends the call and returns the request id.
    int sendSigned(QfAPICall* call, bool jsonContent);
    // sendSigned, recording the request under the operation's name until finishTracked erases it.
    void sendTracked(const std::string& operation, QfAPICall* call, bool jsonContent);
    void finishTracked(const std::string& operation) { _inFlight.erase(operation); }
    void sendGiftList(const char* route, const char* filterKey, const std::string& filter,
                      const std::string& paging, const char* onSuccess, const char* onFailed);
    void sendGiftIDs(const char* method, const char* route, const std::vector<std::string>& giftIds,
                     const char* onSuccess, const char* onFailed);
    void sendGiftCreate(bool withAppID, const std::string& uniqueCode, const std::string& category,
                        const std::string& receiver, int lifeTime, const std::string& configData,
                        const std::string& cargo, const char* onSuccess, const char* onFailed);
    void authComplete(const std::string& operation, const char* onSuccess, const char* onFailed, int status,
                      const void* data, unsigned size);
    void callMetaHooks(QfMap* body, QfMap* answer);
    void updateServiceSettings(QfMap* settings, std::string* url, bool* enabled, engine::Ref* watcher,
                               void (QfAPIClient::*onInvalid)(QfNotification*));
    std::string sign(const std::string& key, const std::string& message);

    bool _loggedIn = false;
    std::map<std::string, int> _inFlight;
    bool _hasAuthInfo = false;
    int _resendBudget = kResendBudget;
    std::string _appId;
    std::string _installId;
    std::string _familyId;
    std::string _userId;
    std::string _authToken;
    std::map<std::string, std::vector<MetaHook>> _metaHooks;
    bool _playerEnabled = false;
    std::string _playerUrl;
    bool _giftEnabled = false;
    std::string _giftUrl;
    // The targets of the two services' logout observations, so that ending one leaves the other.
    engine::RefPtr<engine::Ref> _playerLogoutWatcher;
    engine::RefPtr<engine::Ref> _giftLogoutWatcher;
};
