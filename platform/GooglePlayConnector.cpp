/*
 * Connects the game to the Java layer for Google Play sign-in, achievements and the tie between a
 * player id and a game-server account. Requests go out as static Java calls that return no
 * outcome; the results come back through the exported JNI functions near the end, on Java threads,
 * and are queued as named notifications for the rendering thread. The two server requests first
 * pass a shared check that either yields the player id or names the reason for refusal, and then
 * go to QfIdentityLink with the set of notification names to answer under. A loaded achievement
 * list is parsed and turned into objects on the calling thread before it is queued.
 */
#include "platform/GooglePlayConnector.h"

#include <jni.h>

#include <new>
#include <typeinfo>

#include "engine/autorelease_pool.h"
#include "engine/jni_helper.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfVector.h"
#include "platform/QfIdentityLink.h"
#include "platform/QfJavaBridge.h"

// The # operator turns the identifier itself into the text, so renaming a constant also renames
// the notification or key that listeners see. The extern declarations in the included header give
// these constants external linkage; a const at namespace scope would otherwise be local to this
// source file.
#define QF_TEXT_CONSTANT(name) const char* const name = #name
QF_TEXT_CONSTANT(kGooglePlayConnectorOnConnected);
QF_TEXT_CONSTANT(kGooglePlayConnectorOnConnectFailed);
QF_TEXT_CONSTANT(kGooglePlayConnectorAchievementOnLoaded);
QF_TEXT_CONSTANT(kGooglePlayConnectorAchievementOnLoadFailed);
QF_TEXT_CONSTANT(kGooglePlayConnectorAchievementOnShowFailed);
QF_TEXT_CONSTANT(kGooglePlayConnectorAchievementOnReported);
QF_TEXT_CONSTANT(kGooglePlayConnectorAchievementOnReportFailed);
QF_TEXT_CONSTANT(kGooglePlayConnectorLinkGoogleGamePlayerIDOnSuccess);
QF_TEXT_CONSTANT(kGooglePlayConnectorLinkGoogleGamePlayerIDOnFailed);
QF_TEXT_CONSTANT(kGooglePlayConnectorGetQfUserByGoogleGamePlayerIDOnSuccess);
QF_TEXT_CONSTANT(kGooglePlayConnectorGetQfUserByGoogleGamePlayerIDOnFailed);
QF_TEXT_CONSTANT(kGooglePlayConnectorErrorReasonKey);
QF_TEXT_CONSTANT(kGooglePlayConnectorAchievementsArrayKey);
QF_TEXT_CONSTANT(kGooglePlayConnectorDataKey);
#undef QF_TEXT_CONSTANT

const char* const GooglePlayConnector::kNotLoggedIn = "GooglePlay not logged in ";
const char* const GooglePlayConnector::kNoPlayerID = "no playerID";

namespace {

const char* const kJavaClass = QfJavaBridge::kGooglePlayClass;

// The names are given by position: success, failure, reason key, data key. All are of the same
// pointer type, so swapping two of them would still compile but report outcomes under the wrong
// name.
const QfIdentityLink::Names kLinkNames{kGooglePlayConnectorLinkGoogleGamePlayerIDOnSuccess,
                                       kGooglePlayConnectorLinkGoogleGamePlayerIDOnFailed,
                                       kGooglePlayConnectorErrorReasonKey, kGooglePlayConnectorDataKey};
const QfIdentityLink::Names kLookupNames{kGooglePlayConnectorGetQfUserByGoogleGamePlayerIDOnSuccess,
                                         kGooglePlayConnectorGetQfUserByGoogleGamePlayerIDOnFailed,
                                         kGooglePlayConnectorErrorReasonKey, kGooglePlayConnectorDataKey};

// A call that yields no value counts as false, so callers cannot tell a missing answer from a
// negative one.
bool javaFlag(const char* method) {
    return engine::JniHelper::callStaticBooleanMethod(kJavaClass, method, "()Z").value_or(false);
}

// The jstring is a local reference that is valid only during the native call, so it is handed to
// putText here, on the Java thread, and not left for the queued notification to read.
void postReason(const char* name, JNIEnv* env, jstring reason) {
    QfMap* info = QfJavaBridge::newUserInfo();
    QfJavaBridge::putText(info, kGooglePlayConnectorErrorReasonKey, env, reason);
    QfJavaBridge::postToRenderingThread(name, info);
}

}  // namespace

// The object goes through the autorelease pool. postAchievementsLoaded avoids that by using plain
// new and releasing its items itself.
GooglePlayAchievement* GooglePlayAchievement::create() {
    return engine::initAutoreleased(new (std::nothrow) GooglePlayAchievement());
}

// All four fields are written, so a second call leaves nothing of an earlier record. For example,
// {"sAchievementID": "a1", "nCurrentStep": 3} gives false, 3, 0 and "a1".
void GooglePlayAchievement::initWithRecord(const QfMap* record) {
    bIsCompleted = QfMapKit::getBool(record, "bIsCompleted", false);
    nCurrentStep = QfMapKit::getInt(record, "nCurrentStep", 0);
    nTotalStep = QfMapKit::getInt(record, "nTotalStep", 0);
    sAchievementID = QfMapKit::getString(record, "sAchievementID", "");
}

GooglePlayConnector* GooglePlayConnector::getInstance() {
    // Initialising a function-local static is thread-safe, and since only the pointer is static,
    // no destructor runs at exit.
    static GooglePlayConnector* const instance = new GooglePlayConnector();
    return instance;
}

bool GooglePlayConnector::isAvailable() {
    return javaFlag("isAvailable");
}

bool GooglePlayConnector::isConnected() {
    return javaFlag("isConnected");
}

// An empty string stands both for no value and for an empty one from Java; serverCallRefusal turns
// either into kNoPlayerID.
std::string GooglePlayConnector::getGoogleGamePlayerID() {
    return engine::JniHelper::callStaticStringMethod(kJavaClass, "getGoogleGamePlayerID",
                                                     "()Ljava/lang/String;")
        .value_or("");
}

void GooglePlayConnector::connect() {
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "connect", "()V");
}

void GooglePlayConnector::disconnect() {
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "disconnect", "()V");
}

void GooglePlayConnector::showAchievementView() {
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "showAchievementView", "()V");
}

void GooglePlayConnector::unlockAchievement(const std::string& achievementID) {
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "unlockAchievement", "(Ljava/lang/String;)V",
                                            achievementID);
}

// The signature string must stay in step with the arguments: a String, then an int. The step count
// is passed on without a range check here.
void GooglePlayConnector::incrementAchievement(const std::string& achievementID, int steps) {
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "incrementAchievement", "(Ljava/lang/String;I)V",
                                            achievementID, steps);
}

// The list comes back later as JSON through nativeOnGooglePlayAchievementLoaded, or a reason
// through nativeOnGooglePlayAchievementLoadFailed.
void GooglePlayConnector::loadAchievements() {
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "loadAchievements", "()V");
}

// With the family id "abc" this gives "abc.GoogleGamePlayerID". Linking and lookup must use the
// same text, or a lookup would ask under a different provider than the one linked.
std::string GooglePlayConnector::getProviderText() {
    return QfIdentityLink::familyID() + ".GoogleGamePlayerID";
}

// The order of the checks decides which reason is reported: without a server session the answer is
// kSessionNotValid even if Google Play is disconnected too. The player id is read last, so
// playerID is untouched by the first two refusals and empty with kNoPlayerID. Null means the call
// may go ahead.
const char* GooglePlayConnector::serverCallRefusal(std::string& playerID) {
    if (!QfIdentityLink::isSessionValid()) return QfIdentityLink::kSessionNotValid;
    if (!isAvailable() || !isConnected()) return kNotLoggedIn;
    playerID = getGoogleGamePlayerID();
    return playerID.empty() ? kNoPlayerID : nullptr;
}

void GooglePlayConnector::linkGoogleGamePlayerID() {
    std::string playerID;
    // The check also fills playerID, so it has to run before the id is used below.
    if (const char* refusal = serverCallRefusal(playerID)) {
        QfIdentityLink::postFailure(kLinkNames, refusal);
        return;
    }
    QfIdentityLink::link(kLinkNames, getProviderText(), playerID);
}

void GooglePlayConnector::getQfUserByGoogleGamePlayerID() {
    std::string playerID;
    if (const char* refusal = serverCallRefusal(playerID)) {
        QfIdentityLink::postFailure(kLookupNames, refusal);
        return;
    }
    QfIdentityLink::lookup(kLookupNames, getProviderText(), playerID);
}

// The list is outside input: what is not an array of objects gives fewer achievements, never a failure.
void GooglePlayConnector::postAchievementsLoaded(const std::string& json) {
    QfMap* info = QfJavaBridge::newUserInfo();
    // This function owns the creation reference until the release at the end. Input that is not an
    // array leaves the list empty, and it is still posted.
    QfVector* achievements = new (std::nothrow) QfVector();
    {
        // A Java thread may never drain its pool: what the parse autoreleases goes before returning.
        engine::AutoreleasePool pool;
        // The parsed tree is owned here and released before the pool closes, so nothing may keep a
        // bare pointer into it beyond this block.
        engine::Ref* parsed = QfSerializeKit::deserialize(json, false);
        // The exact type test is what makes the static_cast below valid; a class derived from
        // QfVector would not pass.
        if (achievements && parsed && typeid(*parsed) == typeid(QfVector)) {
            for (engine::Ref* item : *static_cast<QfVector*>(parsed)) {
                // Unusable items are skipped one by one: a list of two objects and a number gives
                // two achievements.
                if (!item || typeid(*item) != typeid(QfMap)) continue;
                GooglePlayAchievement* achievement = new (std::nothrow) GooglePlayAchievement();
                if (!achievement) continue;
                achievement->initWithRecord(static_cast<QfMap*>(item));
                achievements->pushBack(achievement);
                // The vector holds its own reference, so dropping the creation reference leaves it
                // as the owner.
                achievement->release();
            }
        }
        if (parsed) parsed->release();
    }
    // The map takes its reference before ours is dropped. Without a map, the release frees the
    // list and its achievements.
    if (achievements) {
        if (info) info->insert(kGooglePlayConnectorAchievementsArrayKey, achievements);
        achievements->release();
    }
    // The notification goes out even if an allocation failed, so a listener must cope with a
    // missing map or array key.
    QfJavaBridge::postToRenderingThread(kGooglePlayConnectorAchievementOnLoaded, info);
}

// Java threads: each only queues its notification, reasons passed on as Java sent them.
#define QF_GOOGLE_PLAY_CALLBACK(method) \
    extern "C" JNIEXPORT void JNICALL   \
        Java_com_quillfen_QfPortableGameClient_GooglePlay_GooglePlayConnector_##method

// The Java runtime can find this function by its exported name, built from package, class and
// method, so a rename on one side needs the same rename on the other.
QF_GOOGLE_PLAY_CALLBACK(nativeOnGooglePlayConnected)(JNIEnv*, jclass) {
    QfJavaBridge::postToRenderingThread(kGooglePlayConnectorOnConnected, nullptr);
}

QF_GOOGLE_PLAY_CALLBACK(nativeOnGooglePlayConnectFailed)(JNIEnv* env, jclass, jstring reason) {
    postReason(kGooglePlayConnectorOnConnectFailed, env, reason);
}

QF_GOOGLE_PLAY_CALLBACK(nativeOnGooglePlayAchievementLoaded)(JNIEnv* env, jclass, jstring json) {
    GooglePlayConnector::postAchievementsLoaded(engine::JniHelper::jstring2string(env, json));
}

QF_GOOGLE_PLAY_CALLBACK(nativeOnGooglePlayAchievementLoadFailed)(JNIEnv* env, jclass, jstring reason) {
    postReason(kGooglePlayConnectorAchievementOnLoadFailed, env, reason);
}

QF_GOOGLE_PLAY_CALLBACK(nativeOnGooglePlayAchievementShowFailed)(JNIEnv* env, jclass, jstring reason) {
    postReason(kGooglePlayConnectorAchievementOnShowFailed, env, reason);
}

// No user info is attached, so a listener cannot tell from the notification which unlock or
// increment was reported.
QF_GOOGLE_PLAY_CALLBACK(nativeOnGooglePlayAchievementReported)(JNIEnv*, jclass) {
    QfJavaBridge::postToRenderingThread(kGooglePlayConnectorAchievementOnReported, nullptr);
}

QF_GOOGLE_PLAY_CALLBACK(nativeOnGooglePlayAchievementReportFailed)(JNIEnv* env, jclass, jstring reason) {
    postReason(kGooglePlayConnectorAchievementOnReportFailed, env, reason);
}

#undef QF_GOOGLE_PLAY_CALLBACK
