/*
 * Passes Facebook requests to static methods of one Java class, turns that class's callbacks into
 * queued notifications, and ties the Facebook account to the player's server account through
 * QfIdentityLink. getInstance creates the singleton once the configuration holds an application
 * id, and gives that id to Java before returning. Requests return no result: the reply comes later
 * through one of the JNI functions at the end, and the cargo lets a listener match it to its
 * request. The link and the lookup check the server session, then the Facebook login, before
 * anything is sent; their completions are static and need no instance.
 */
#include "platform/FacebookManager.h"

#include <new>
#include <typeinfo>

#include "engine/jni_helper.h"
#include "foundation/QfMapKit.h"
#include "net/QfAppConfigManager.h"
#include "platform/QfIdentityLink.h"
#include "platform/QfJavaBridge.h"

const char* const kFacebookManagerLinkFacebookOnSuccess = "kFacebookManagerLinkFacebookOnSuccess";
const char* const kFacebookManagerLinkFacebookOnFailed = "kFacebookManagerLinkFacebookOnFailed";
const char* const kFacebookManagerGetQfUserByFacebookOnSuccess =
    "kFacebookManagerGetQfUserByFacebookOnSuccess";
const char* const kFacebookManagerGetQfUserByFacebookOnFailed = "kFacebookManagerGetQfUserByFacebookOnFailed";
const char* const kFacebookManagerErrorKey = "kFacebookManagerErrorKey";
const char* const kFacebookManagerDataKey = "kFacebookManagerDataKey";

// A notification's text need not equal its member's name, unlike the constants above. Code that
// spells a name out instead of using the member has to copy the text.
const char* const FacebookManager::onLoginSuccessNotification = "FacebookManagerOnLoginSuccessNotification";
const char* const FacebookManager::onLoginCancelledNotification =
    "FacebookManagerOnLoginCancelledNotification";
const char* const FacebookManager::onLoginErrorNotification = "FacebookManagerOnLoginErrorNotification";
const char* const FacebookManager::onLogoutResultNotification = "FacebookManagerOnLogoutResultNotification";
const char* const FacebookManager::onFbGraphAPIResultNotification =
    "FacebookManagerOnFbGraphAPIResultNotification";
const char* const FacebookManager::onFbGraphAPIErrorNotification =
    "FacebookManagerOnFbGraphAPIErrorNotification";
const char* const FacebookManager::onFbImageShareResultNotification =
    "FacebookManagerOnFbImageShareResultNotification";
const char* const FacebookManager::onFbImageShareErrorNotification =
    "FacebookManagerOnFbImageShareErrorNotification";
// The three game-request names have no "FacebookManager" prefix, unlike the names above.
const char* const FacebookManager::onFbGameRequestResultNotification = "onFbGameRequestResultNotification";
const char* const FacebookManager::onFbGameRequestCancelledNotification =
    "onFbGameRequestCancelledNotification";
const char* const FacebookManager::onFbGameRequestErrorNotification = "onFbGameRequestErrorNotification";

// Each callback at the end stores its text under a key of its own, so a listener has to read the
// key that belongs to the notification it received. Only fbCargoReturnKey is shared, by the
// callbacks that return a cargo.
const char* const FacebookManager::userLoginInfoKey = "FacebookManagerUserLoginKey";
const char* const FacebookManager::userLoginCancelledKey = "FacebookManagerUserLoginCancelledKey";
const char* const FacebookManager::userLoginErrorKey = "FacebookManagerUserLoginErrorKey";
const char* const FacebookManager::userLogoutKey = "FacebookManagerUserLogoutKey";
const char* const FacebookManager::fbGraphAPIResultReturnKey = "FacebookManagerFbGraphAPIResultReturnKey";
const char* const FacebookManager::fbGraphAPIErrorKey = "FacebookManagerFbGraphAPIErrorKey";
const char* const FacebookManager::fbImageShareReturnKey = "FacebookManagerFbImageShareReturnKey";
const char* const FacebookManager::fbImageShareErrorKey = "FacebookManagerFbImageShareErrorKey";
const char* const FacebookManager::fbGameRequestReturnKey = "FacebookManagerFBGameRequestReturnKey";
// The text ends in a small "key", as does that of fbCargoReturnKey; a reader that spells out the
// literal has to match it.
const char* const FacebookManager::fbGameRequestCancelledKey = "FacebookManagerFBGameRequestCancelledkey";
const char* const FacebookManager::fbGameRequestErrorKey = "FacebookManagerFBGameRequestErrorKey";
const char* const FacebookManager::fbCargoReturnKey = "FacebookManagerFBCargoReturnkey";
const char* const FacebookManager::userLoginInfoUserIdKey = "FacebookManagerUserLoginUserIdKey";
const char* const FacebookManager::userLoginInfoUserTokenKey = "FacebookManagerUserLoginUserTokenKey";
const char* const FacebookManager::userLoginInfoUserTokenExpiryKey =
    "FacebookManagerUserLoginUserTokenExpiryKey";
const char* const FacebookManager::userLoginInfoUserTokenLastRefreshKey =
    "FacebookManagerUserLoginUserTokenLastRefreshKey";

namespace {

const char* const kJavaClass = QfJavaBridge::kFacebookClass;

// Made on the rendering thread; the application never destroys it (releaseInstance aside).
FacebookManager* s_instance = nullptr;

// The configured Facebook application id; empty when there is none.
std::string configuredAppId() {
    // A missing configuration, a missing "facebook" entry and an entry of another type all end in
    // the same empty id.
    QfMap* config = QfAppConfigManager::sharedManager()->getAppConfig();
    engine::Ref* facebook = config ? config->at("facebook") : nullptr;
    // Only an object whose dynamic type is exactly QfMap is searched. The null test must stay in
    // front, since typeid throws on a dereferenced null pointer.
    if (!facebook || typeid(*facebook) != typeid(QfMap)) return {};
    // An id for which getScalar finds nothing becomes an empty text, which getInstance treats as
    // no application.
    return QfMapKit::getScalar(facebook, "id") ? QfMapKit::getString(facebook, "id") : std::string();
}

// The order is success, failure, error key, data key. The link and the lookup share both keys and
// differ only in their notifications. A request and its completion must use the same set, or the
// outcome would be announced under the other operation's name.
const QfIdentityLink::Names kLinkNames{kFacebookManagerLinkFacebookOnSuccess,
                                       kFacebookManagerLinkFacebookOnFailed, kFacebookManagerErrorKey,
                                       kFacebookManagerDataKey};
const QfIdentityLink::Names kLookupNames{kFacebookManagerGetQfUserByFacebookOnSuccess,
                                         kFacebookManagerGetQfUserByFacebookOnFailed,
                                         kFacebookManagerErrorKey, kFacebookManagerDataKey};
const char* const kFacebookNotLoggedIn = "Facebook not logged in";

// For Java methods without parameters that return a String. No result becomes "", so a caller
// cannot tell it from an empty Java answer.
std::string javaText(const char* method) {
    return engine::JniHelper::callStaticStringMethod(kJavaClass, method, "()Ljava/lang/String;").value_or("");
}

// Packs one or two Java texts and queues them. The jstrings are local references, valid only on
// this thread until the native method returns, so the map is filled before it is handed over.
void postTexts(const char* name, JNIEnv* env, const char* key, jstring text, const char* cargoKey = nullptr,
               jstring cargo = nullptr) {
    QfMap* info = QfJavaBridge::newUserInfo();
    QfJavaBridge::putText(info, key, env, text);
    // The test is on the key, not on the cargo: login and logout callbacks pass no key and get a
    // map with one text, while a null cargo from a reply still reaches putText.
    if (cargoKey) QfJavaBridge::putText(info, cargoKey, env, cargo);
    QfJavaBridge::postToRenderingThread(name, info);
}

// Fixes the cargo key for all Graph API, image-share and game-request callbacks. Reply and cargo
// have the same type, so exchanging them would compile and put each text under the other's key.
void postReply(const char* name, JNIEnv* env, const char* replyKey, jstring reply, jstring cargo) {
    postTexts(name, env, replyKey, reply, FacebookManager::fbCargoReturnKey, cargo);
}

}  // namespace

// Once an instance exists the configuration is no longer read, so a changed id takes effect only
// after releaseInstance.
FacebookManager* FacebookManager::getInstance() {
    if (s_instance) return s_instance;
    // An empty id is no Facebook application: the SDK is left alone, as without one.
    const std::string appId = configuredAppId();
    if (appId.empty()) return nullptr;
    // If the allocation fails, the Java side is not initialised, null is returned and the next
    // call tries again.
    s_instance = new (std::nothrow) FacebookManager();
    if (s_instance) s_instance->initWithAppId(appId);
    return s_instance;
}

// Clearing the pointer first keeps code that runs during the destruction from obtaining the old
// instance. Nothing is sent to Java, so this is not a logout.
void FacebookManager::releaseInstance() {
    FacebookManager* instance = s_instance;
    s_instance = nullptr;
    if (instance) instance->release();
}

void FacebookManager::initWithAppId(const std::string& appId) {
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "initFacebookSDK", "(Ljava/lang/String;)V", appId);
}

// Java is asked on every call and nothing is cached, so the link and the lookup decide on the
// login state of that moment.
bool FacebookManager::isFacebookLoggedIn() {
    return engine::JniHelper::callStaticBooleanMethod(kJavaClass, "isFacebookLoggedIn", "()Z")
        .value_or(false);
}

// permissionsType goes to Java unchanged; its range is not checked here.
void FacebookManager::login(int permissionsType) {
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "login", "(I)V", permissionsType);
}

void FacebookManager::logout() {
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "logout", "()V");
}

// The id comes from Java, not from configuredAppId, so getProviderText builds on what the Java
// side reports.
std::string FacebookManager::getFacebookAppID() {
    return javaText("getFacebookAppID");
}

std::string FacebookManager::getFacebookUserID() {
    return javaText("getFacebookUserID");
}

std::string FacebookManager::getFacebookAccessToken() {
    return javaText("getFacebookAccessToken");
}

// Java receives five strings in the order path, params as JSON, method, permission, cargo. The
// descriptor lists five equal types, so neither the compiler nor the JVM would notice two of them
// exchanged.
void FacebookManager::fbGraphAPI(const std::string& path, QfMap* params, const std::string& method,
                                 const std::string& permission, const std::string& cargo) {
    engine::JniHelper::callStaticVoidMethod(
        kJavaClass, "fbGraphAPI",
        "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", path,
        QfJavaBridge::paramsToJson(params), method, permission, cargo);
}

// The map crosses as a single JSON text, so the Java signature stays the same whichever keys the
// caller sets.
void FacebookManager::fbGameRequest(QfMap* params, const std::string& cargo) {
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "fbGameRequest",
                                            "(Ljava/lang/String;Ljava/lang/String;)V",
                                            QfJavaBridge::paramsToJson(params), cargo);
}

void FacebookManager::fbImageShare(const std::string& text, QfMap* params, engine::Image* image,
                                   const std::string& cargo) {
    // Pointer and length depend on the same test, so a null image gives null and 0 together, never
    // a length without data.
    const engine::JniBytes bytes{image ? image->getData() : nullptr, image ? image->getDataLen() : 0};
    const int width = image ? image->getWidth() : 0;
    const int height = image ? image->getHeight() : 0;
    // In the descriptor "[B" is the byte array and "II" the width and height, in that order: an
    // image of 200 x 100 is sent as its bytes, 200, 100. The cargo comes last.
    engine::JniHelper::callStaticVoidMethod(
        kJavaClass, "fbImageShare", "(Ljava/lang/String;Ljava/lang/String;[BIILjava/lang/String;)V", text,
        QfJavaBridge::paramsToJson(params), bytes, width, height, cargo);
}

// With family id "abc" and application id "123" the result is "abc.FB.123". The link and the
// lookup both take it from here, so an account is looked up under the same text it was linked
// under.
std::string FacebookManager::getProviderText() {
    return QfIdentityLink::familyID() + ".FB." + getFacebookAppID();
}

// Exactly one branch runs. The session is tested first, so a player with neither session nor
// Facebook login gets the session error, and Java is not even asked.
void FacebookManager::linkFacebook() {
    if (!QfIdentityLink::isSessionValid()) {
        QfIdentityLink::postFailure(kLinkNames, QfIdentityLink::kSessionNotValid);
    } else if (!isFacebookLoggedIn()) {
        QfIdentityLink::postFailure(kLinkNames, kFacebookNotLoggedIn);
    } else {
        // Provider and user id are read only after both checks have passed, from the Java side's
        // current state.
        QfIdentityLink::link(kLinkNames, getProviderText(), getFacebookUserID());
    }
}

// The checks and their order are those of linkFacebook, but failures go out under kLookupNames, so
// a listener waiting for a link is not told about a lookup.
void FacebookManager::getQfUserByFacebook() {
    if (!QfIdentityLink::isSessionValid()) {
        QfIdentityLink::postFailure(kLookupNames, QfIdentityLink::kSessionNotValid);
    } else if (!isFacebookLoggedIn()) {
        QfIdentityLink::postFailure(kLookupNames, kFacebookNotLoggedIn);
    } else {
        QfIdentityLink::lookup(kLookupNames, getProviderText(), getFacebookUserID());
    }
}

// Status and body are handed on unread. The names are constants of this file, so an answer can
// still be completed after releaseInstance.
void FacebookManager::linkFacebookComplete(int status, const std::string& answer) {
    QfIdentityLink::linkComplete(kLinkNames, status, answer);
}

void FacebookManager::getQfUserByFacebookComplete(int status, const std::string& answer) {
    QfIdentityLink::lookupComplete(kLookupNames, status, answer);
}

// Java threads: each only queues its notification, with the texts exactly as Java sent them.
#define QF_FACEBOOK_CALLBACK(method)  \
    extern "C" JNIEXPORT void JNICALL \
        Java_com_quillfen_QfPortableGameClient_FacebookSDK_FacebookManager_##method

// The macro joins this name to the Java package and class, as JNI name lookup expects; renaming
// only one side shows up at run time, not at build time.
QF_FACEBOOK_CALLBACK(nativeOnLoginSuccess)(JNIEnv* env, jclass, jstring info) {
    postTexts(FacebookManager::onLoginSuccessNotification, env, FacebookManager::userLoginInfoKey, info);
}

// Cancelling is reported apart from an error, so code that waits for a login to end has to observe
// success, cancelled and error.
QF_FACEBOOK_CALLBACK(nativeOnLoginCancelled)(JNIEnv* env, jclass, jstring info) {
    postTexts(FacebookManager::onLoginCancelledNotification, env, FacebookManager::userLoginCancelledKey,
              info);
}

QF_FACEBOOK_CALLBACK(nativeOnLoginError)(JNIEnv* env, jclass, jstring info) {
    postTexts(FacebookManager::onLoginErrorNotification, env, FacebookManager::userLoginErrorKey, info);
}

// login and logout take no cargo, so their callbacks have none to return and call postTexts
// directly.
QF_FACEBOOK_CALLBACK(nativeOnLogoutResult)(JNIEnv* env, jclass, jstring info) {
    postTexts(FacebookManager::onLogoutResultNotification, env, FacebookManager::userLogoutKey, info);
}

// A request sent with cargo "friends" ends as {fbGraphAPIResultReturnKey: reply, fbCargoReturnKey:
// "friends"}.
QF_FACEBOOK_CALLBACK(nativeOnFbGraphAPIResult)(JNIEnv* env, jclass, jstring reply, jstring cargo) {
    postReply(FacebookManager::onFbGraphAPIResultNotification, env,
              FacebookManager::fbGraphAPIResultReturnKey, reply, cargo);
}

// An error uses another key for its text but the same cargo key, so a listener can identify the
// request in either case.
QF_FACEBOOK_CALLBACK(nativeOnFbGraphAPIError)(JNIEnv* env, jclass, jstring reply, jstring cargo) {
    postReply(FacebookManager::onFbGraphAPIErrorNotification, env, FacebookManager::fbGraphAPIErrorKey, reply,
              cargo);
}

QF_FACEBOOK_CALLBACK(nativeOnFbImageShareResult)(JNIEnv* env, jclass, jstring reply, jstring cargo) {
    postReply(FacebookManager::onFbImageShareResultNotification, env, FacebookManager::fbImageShareReturnKey,
              reply, cargo);
}

// The share of a null image is answered here as well, and the cargo tells which call it was.
QF_FACEBOOK_CALLBACK(nativeOnFbImageShareError)(JNIEnv* env, jclass, jstring reply, jstring cargo) {
    postReply(FacebookManager::onFbImageShareErrorNotification, env, FacebookManager::fbImageShareErrorKey,
              reply, cargo);
}

QF_FACEBOOK_CALLBACK(nativeOnFbGameRequestResult)(JNIEnv* env, jclass, jstring reply, jstring cargo) {
    postReply(FacebookManager::onFbGameRequestResultNotification, env,
              FacebookManager::fbGameRequestReturnKey, reply, cargo);
}

// Game requests have this third outcome, which Graph API calls and image shares lack. A listener
// that keeps something per request has to observe all three to let it go.
QF_FACEBOOK_CALLBACK(nativeOnFbGameRequestCancelled)(JNIEnv* env, jclass, jstring reply, jstring cargo) {
    postReply(FacebookManager::onFbGameRequestCancelledNotification, env,
              FacebookManager::fbGameRequestCancelledKey, reply, cargo);
}

QF_FACEBOOK_CALLBACK(nativeOnFbGameRequestError)(JNIEnv* env, jclass, jstring reply, jstring cargo) {
    postReply(FacebookManager::onFbGameRequestErrorNotification, env, FacebookManager::fbGameRequestErrorKey,
              reply, cargo);
}

#undef QF_FACEBOOK_CALLBACK
