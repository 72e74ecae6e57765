/*
 * Forwards support calls from the game to static methods of one Java class, and brings that
 * class's callbacks back as notifications. getInstance builds the singleton from the application
 * configuration, hands the keys to Java first and the player's id after them, or waits for a login
 * to learn the id. The instance declares no fields: settings are written to and read from the Java
 * side on each call. In the other direction, the JNI functions at the end queue their news for the
 * rendering thread without touching the instance.
 */
#include "platform/CustomerSupportManager.h"

#include <jni.h>

#include <new>
#include <typeinfo>

#include "engine/jni_helper.h"
#include "foundation/QfMapKit.h"
#include "net/QfAPIClient.h"
#include "net/QfAppConfigManager.h"
#include "platform/QfJavaBridge.h"

// The # operator turns the name into its own text, so that name and string cannot drift apart:
// kCSMessageKey holds "kCSMessageKey". The extern declarations in the header give these const
// pointers external linkage; without them they would be private to this file.
#define QF_TEXT_CONSTANT(name) const char* const name = #name
QF_TEXT_CONSTANT(kCSOnSessionStartedNotification);
QF_TEXT_CONSTANT(kCSOnSessionEndedNotification);
QF_TEXT_CONSTANT(kCSOnNewConversationStartedNotification);
QF_TEXT_CONSTANT(kCSOnUserRepliedNotification);
QF_TEXT_CONSTANT(kCSOnReceivedPushNotification);
QF_TEXT_CONSTANT(kCSMessageKey);
QF_TEXT_CONSTANT(kCSNotificationCountKey);
#undef QF_TEXT_CONSTANT

namespace {

const char* const kJavaClass = QfJavaBridge::kCustomerSupportClass;

// Made on the rendering thread; the application never destroys it (releaseInstance aside).
CustomerSupportManager* s_instance = nullptr;

// The signature is the JNI descriptor of the Java method and must agree with args in number, order
// and type, which the compiler cannot check: "(I)V" goes with one int and no result.
template <class... Args>
void call(const char* method, const char* signature, const Args&... args) {
    engine::JniHelper::callStaticVoidMethod(kJavaClass, method, signature, args...);
}

// An empty result from the helper becomes false, so a caller cannot tell it from a Java false.
bool flag(const char* method) {
    return engine::JniHelper::callStaticBooleanMethod(kJavaClass, method, "()Z").value_or(false);
}

// The jstring is a local reference, valid only on this thread until the native method returns. Its
// text therefore goes into the map before the map is queued.
void postMessage(const char* name, JNIEnv* env, jstring message) {
    QfMap* info = QfJavaBridge::newUserInfo();
    QfJavaBridge::putText(info, kCSMessageKey, env, message);
    QfJavaBridge::postToRenderingThread(name, info);
}

}  // namespace

CustomerSupportManager* CustomerSupportManager::getInstance() {
    if (s_instance) return s_instance;
    QfMap* config = QfAppConfigManager::sharedManager()->getAppConfig();
    engine::Ref* keys = config ? config->at("customer_support") : nullptr;
    // The dynamic type must be exactly QfMap; a subclass is refused too. The null test comes first
    // because typeid throws on a dereferenced null pointer.
    if (!keys || typeid(*keys) != typeid(QfMap)) return nullptr;
    // One missing field is enough to give null, and nothing has been created or sent to Java by
    // then.
    for (const char* name : {"key", "domain", "id"}) {
        if (!QfMapKit::getScalar(keys, name)) return nullptr;
    }
    // A failed allocation gives null instead of an exception, and the next call starts over.
    s_instance = new (std::nothrow) CustomerSupportManager();
    if (!s_instance) return nullptr;
    s_instance->initManager(QfMapKit::getString(keys, "key"), QfMapKit::getString(keys, "domain"),
                            QfMapKit::getString(keys, "id"));
    QfAPIClient* client = QfAPIClient::sharedManager();
    if (client->isLoggedIn()) {
        s_instance->setUserIdentifier(client->getQfUserID());
    } else {
        // Both stay registered: every later login or registration tells the SDK again.
        QfNotificationCenter* center = QfNotificationCenter::sharedManager();
        // A lambda cannot capture a namespace-scope variable. The local copy ties the observer to
        // this instance, whatever s_instance holds when the notification arrives.
        CustomerSupportManager* self = s_instance;
        for (const char* name : {kQfAPIClientLoginOnSuccess, kQfAPIClientRegisterOnSuccess}) {
            center->addObserver(
                self, [self](QfNotification*) { self->handleGameSessionStart(); }, name, nullptr);
        }
    }
    return s_instance;
}

// The pointer is cleared before the release, so that code running during the destruction cannot
// obtain the old instance. A second call finds null and does nothing.
void CustomerSupportManager::releaseInstance() {
    CustomerSupportManager* instance = s_instance;
    s_instance = nullptr;
    if (instance) instance->release();
}

// The id is read when the notification arrives, not when the observer is registered, so a later
// login as another player sends that player's id.
void CustomerSupportManager::handleGameSessionStart() {
    setUserIdentifier(QfAPIClient::sharedManager()->getQfUserID());
}

// All three parameters are strings, so exchanging two of them would still match the descriptor and
// go unnoticed.
void CustomerSupportManager::initManager(const std::string& key, const std::string& domain,
                                         const std::string& id) {
    call("initManager", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", key, domain, id);
}

void CustomerSupportManager::setContactUsMode(ContactUsMode mode) {
    call("setContactUsMode", "(I)V", static_cast<int>(mode));
}

void CustomerSupportManager::setIsRequireEmail(bool required) {
    call("setIsRequireEmail", "(Z)V", required);
}

void CustomerSupportManager::setIsContinueSessionAfterNewIssue(bool continueSession) {
    call("setIsContinueSessionAfterNewIssue", "(Z)V", continueSession);
}

void CustomerSupportManager::setIsHidedIssueResolutionQuestion(bool hidden) {
    call("setIsHidedIssueResolutionQuestion", "(Z)V", hidden);
}

void CustomerSupportManager::setPrefillText(const std::string& text) {
    call("setPrefillText", "(Ljava/lang/String;)V", text);
}

void CustomerSupportManager::setUserIdentifier(const std::string& identifier) {
    call("setUserIdentifier", "(Ljava/lang/String;)V", identifier);
}

// A result of 0 means either mode 0 or no answer from Java.
CustomerSupportManager::ContactUsMode CustomerSupportManager::getContactUsMode() {
    return engine::JniHelper::callStaticIntMethod(kJavaClass, "getContactUsMode", "()I").value_or(0);
}

bool CustomerSupportManager::getIsRequireEmail() {
    return flag("getIsRequireEmail");
}

bool CustomerSupportManager::getIsContinueSessionAfterNewIssue() {
    return flag("getIsContinueSessionAfterNewIssue");
}

bool CustomerSupportManager::getIsHidedIssueResolutionQuestion() {
    return flag("getIsHidedIssueResolutionQuestion");
}

std::string CustomerSupportManager::getPrefillText() {
    return engine::JniHelper::callStaticStringMethod(kJavaClass, "getPrefillText", "()Ljava/lang/String;")
        .value_or("");
}

void CustomerSupportManager::showFAQs() {
    call("showFAQs", "()V");
}

void CustomerSupportManager::showFAQSection(int section) {
    call("showFAQSection", "(I)V", section);
}

void CustomerSupportManager::showSingleFAQ(int faq) {
    call("showSingleFAQ", "(I)V", faq);
}

void CustomerSupportManager::showConversation() {
    call("showConversation", "()V");
}

void CustomerSupportManager::setLang(const std::string& language) {
    call("setSDKLanguage", "(Ljava/lang/String;)V", language);
}

// Java threads: each only queues its notification.
#define QF_CS_CALLBACK(method)        \
    extern "C" JNIEXPORT void JNICALL \
        Java_com_quillfen_QfPortableGameClient_CustomerSupport_CustomerSupportManager_##method

// The macro joins this name to the Java package and class, as JNI name lookup expects. Renaming
// only one side breaks the binding at run time, not at build time.
QF_CS_CALLBACK(nativeHelpshiftSessionBegan)(JNIEnv*, jclass) {
    QfJavaBridge::postToRenderingThread(kCSOnSessionStartedNotification, nullptr);
}

QF_CS_CALLBACK(nativeHelpshiftSessionEnded)(JNIEnv*, jclass) {
    QfJavaBridge::postToRenderingThread(kCSOnSessionEndedNotification, nullptr);
}

QF_CS_CALLBACK(nativeNewConversationStarted)(JNIEnv* env, jclass, jstring message) {
    postMessage(kCSOnNewConversationStartedNotification, env, message);
}

QF_CS_CALLBACK(nativeUserRepliedToConversation)(JNIEnv* env, jclass, jstring message) {
    postMessage(kCSOnUserRepliedNotification, env, message);
}

// A count of 0 posts nothing. A count of 3 arrives as {kCSNotificationCountKey: 3}.
QF_CS_CALLBACK(nativeDidReceiveNotification)(JNIEnv*, jclass, jint count) {
    if (count == 0) return;
    QfMap* info = QfJavaBridge::newUserInfo();
    QfJavaBridge::putInt(info, kCSNotificationCountKey, static_cast<int>(count));
    QfJavaBridge::postToRenderingThread(kCSOnReceivedPushNotification, info);
}

#undef QF_CS_CALLBACK
