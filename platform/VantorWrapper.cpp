/*
 * Connects the game to the Java side's takeovers, banners, geo-IP data and install id, and links
 * that install id to the player's server account. Calls out go through JniHelper; callbacks arrive
 * on Java threads, where VantorCallbacks updates the wrapper under s_instanceMutex and queues
 * notifications for the rendering thread. A takeover also pauses audio and the frame loop until it
 * fails or is dismissed. The account link starts from the API client's meta hook and, once
 * accepted, is remembered in the system profile. Where locks nest, s_instanceMutex is taken first,
 * then s_takeoverMutex or _geoIPMutex.
 */
#include "platform/VantorWrapper.h"

#include <functional>
#include <mutex>
#include <new>
#include <utility>

#include "QfAudioEngine/QfAudioEngine.h"
#include "engine/director.h"
#include "engine/jni_helper.h"
#include "engine/log.h"
#include "engine/ref_ptr.h"
#include "engine/scheduler.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"
#include "net/QfAPICall.h"
#include "net/QfAPIClient.h"
#include "platform/QfJavaBridge.h"

// Each text equals the constant's name.
const char* const VantorWrapper::kVantorWrapperOnTakeoverRequestDidStartNotification =
    "kVantorWrapperOnTakeoverRequestDidStartNotification";
const char* const VantorWrapper::kVantorWrapperOnTakeoverRequestDidEndNotification =
    "kVantorWrapperOnTakeoverRequestDidEndNotification";
const char* const VantorWrapper::kVantorWrapperOnTakeoverDidLoadNotification =
    "kVantorWrapperOnTakeoverDidLoadNotification";
const char* const VantorWrapper::kVantorWrapperOnTakeoverDidFailNotification =
    "kVantorWrapperOnTakeoverDidFailNotification";
const char* const VantorWrapper::kVantorWrapperOnTakeoverDidDismissNotification =
    "kVantorWrapperOnTakeoverDidDismissNotification";
const char* const VantorWrapper::kVantorWrapperOnBannerAdDidInitNotification =
    "kVantorWrapperOnBannerAdDidInitNotification";
const char* const VantorWrapper::kVantorWrapperOnBannerAdDidLoadNotification =
    "kVantorWrapperOnBannerAdDidLoadNotification";
// The spelling the observers already use.
const char* const VantorWrapper::kVantorWrapperOnBannerAdDidDimissNotification =
    "kVantorWrapperOnBannerAdDidDimissNotification";
const char* const VantorWrapper::kVantorWrapperOnBannerAdDidFailNotification =
    "kVantorWrapperOnBannerAdDidFailNotification";
const char* const VantorWrapper::kVantorWrapperTakeoverKey = "kVantorWrapperTakeoverKey";
const char* const VantorWrapper::kVantorWrapperBannerKey = "kVantorWrapperBannerKey";
const char* const VantorWrapper::kLinkedQfUserKey = "LINKED_QFUSER_KEY";
const char* const VantorWrapper::kLinkedVantorKey = "LINKED_VANTOR_KEY";
const char* const VantorWrapper::kMetaHookName = "app";

namespace {

// Copied from a constant defined in another source file. The order of initialisation does no harm,
// because that constant is set from a literal before any dynamic initialisation runs.
const char* const kJavaClass = QfJavaBridge::kVantorClass;
const char* const kLogTag = "VantorWrapper";
const char* const kProviderPrefix = "Vantor.android.";

// The callbacks on Java threads hold it while they use the wrapper, so that releasing the wrapper (on the
// rendering thread) waits for them.
std::mutex s_instanceMutex;
// Read and written only under s_instanceMutex. Null before the first getInstance and again after
// releaseInstance, and the callbacks have to cope with both.
VantorWrapper* s_instance = nullptr;

// A takeover's pause and stop are handed to the rendering thread together: the audio engine is that
// thread's, and a pause queued behind a stopped frame loop would only run after the dismissal. The end of
// a takeover counts here, so that a hand-over still queued when the takeover ends (on its Java thread)
// neither pauses nor stops anything; the lock orders that stop against the end's restart.
std::mutex s_takeoverMutex;
// Only compared for equality, so wrapping round to 0 does no harm.
unsigned s_takeoverEnds = 0;

// Drops the task without a word when there is no director or scheduler, so callers must not count
// on it having run. hasInstance is asked first, so a Java thread uses the director only when one
// exists.
void runOnRenderingThread(std::function<void()> task) {
    if (!engine::Director::hasInstance()) return;
    if (engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler()) {
        scheduler->performFunctionInRenderThread(std::move(task));
    }
}

void handOverTakeoverPause() {
    unsigned ends;
    {
        std::lock_guard<std::mutex> lock(s_takeoverMutex);
        // The count is taken on the calling thread, when the takeover loads, and travels with the
        // task. If it is 4 here and the takeover is dismissed before the task runs, the task finds
        // 5 and leaves the game running. A second takeover loaded after that takes 5 along and
        // pauses as usual.
        ends = s_takeoverEnds;
    }
    runOnRenderingThread([ends] {
        std::lock_guard<std::mutex> lock(s_takeoverMutex);
        if (ends != s_takeoverEnds) return;
        // Audio is paused before the loop is stopped, in the same task, so no later frame is
        // needed to silence the game. The lock stays held throughout, so an ending takeover waits
        // here and its restart comes after this stop.
        if (QfAudioEngine* audio = QfAudioEngine::getInstance()) {
            audio->pauseBackGroundMusic();
            audio->pauseAllSoundEffects();
        }
        if (engine::Director::hasInstance()) engine::Director::getInstance()->stopAnimation();
    });
}

// The frame loop restarts at once (a stopped loop runs no queued work); the audio resumes on the
// rendering thread's next frame.
void endTakeover() {
    {
        std::lock_guard<std::mutex> lock(s_takeoverMutex);
        // Counting and restarting under one lock leaves two orders: either the pause has already
        // run and this restarts the loop, or the pause runs later, sees the new count and does
        // nothing.
        ++s_takeoverEnds;
        if (engine::Director::hasInstance()) engine::Director::getInstance()->startAnimation();
    }
    // Queued after the restart, since the audio engine belongs to the rendering thread and this
    // function runs on a Java thread. Resuming is requested even if the pause was skipped.
    runOnRenderingThread([] {
        if (QfAudioEngine* audio = QfAudioEngine::getInstance()) {
            audio->resumeBackGroundMusic();
            audio->resumeAllSoundEffects();
        }
    });
}

// Builds user info with a single text and passes its only reference on. It merely queues, so
// observers never run inside it and it may be called with s_instanceMutex held.
void post(const char* name, const char* key, const std::string& text) {
    QfMap* info = QfJavaBridge::newUserInfo();
    QfJavaBridge::putText(info, key, text);
    QfJavaBridge::postToRenderingThread(name, info);
}

std::string textOf(JNIEnv* env, jstring text) {
    return engine::JniHelper::jstring2string(env, text);
}

bool isText(engine::Ref* object) {
    // A null object or one of another type fails the cast and gives false, so callers need no null
    // test of their own.
    auto* value = dynamic_cast<QfValue*>(object);
    return value && value->value().getType() == engine::Value::Type::STRING;
}

}  // namespace

// Holds the bodies of the exported callbacks, with the Java strings already converted. The methods
// that touch the wrapper keep s_instanceMutex for as long as they use it; takeoverRequest and
// bannerDidInit only queue a notification and need no lock. The mutex is not recursive, so none of
// the locking methods may call another.
struct VantorCallbacks {
    static void takeoverRequest(const char* notification, const std::string& place) {
        post(notification, VantorWrapper::kVantorWrapperTakeoverKey, place);
    }

    // Shows the takeover only when allowed and none is showing; false (nothing posted, nothing paused)
    // otherwise, and when the wrapper does not exist.
    static bool takeoverDidLoad(const std::string& place) {
        std::lock_guard<std::mutex> lock(s_instanceMutex);
        VantorWrapper* wrapper = s_instance;
        // The refusal travels back through the JNI function as JNI_FALSE, which tells the Java
        // side not to show the takeover.
        if (!wrapper || !wrapper->_shouldShowTakeover.load()) return false;
        bool notShowing = false;
        // Test and set are one atomic step: of two loads in a row the first turns false into true
        // and goes on, and the second finds true and is refused. takeoverDidEnd opens the way
        // again.
        if (!wrapper->_showingTakeover.compare_exchange_strong(notShowing, true)) return false;
        // The notification is queued ahead of the pause, because a stopped frame loop runs no
        // queued work until the takeover ends.
        post(VantorWrapper::kVantorWrapperOnTakeoverDidLoadNotification,
             VantorWrapper::kVantorWrapperTakeoverKey, place);
        handOverTakeoverPause();
        return true;
    }

    // Failed or dismissed: the game runs again whether or not a load was seen.
    static void takeoverDidEnd(const char* notification, const std::string& place) {
        std::lock_guard<std::mutex> lock(s_instanceMutex);
        // Comes before the test for the wrapper, so the frame loop restarts even if the wrapper
        // was released while the takeover was on screen. The flag is cleared under the same lock,
        // so a new load cannot slip in between the restart and the clearing.
        endTakeover();
        if (s_instance) s_instance->_showingTakeover.store(false);
        post(notification, VantorWrapper::kVantorWrapperTakeoverKey, place);
    }

    // Serves load, dismissal and failure; only a load passes true. The flag is set before the
    // notification is queued, so an observer of the load can call showBanner at once. Without a
    // wrapper the flag is skipped, but the notification still goes out.
    static void banner(const char* notification, const std::string& banner, bool ready) {
        std::lock_guard<std::mutex> lock(s_instanceMutex);
        if (s_instance) s_instance->_bannerReady.store(ready);
        post(notification, VantorWrapper::kVantorWrapperBannerKey, banner);
    }

    static void bannerDidInit(const std::string& banner) {
        post(VantorWrapper::kVantorWrapperOnBannerAdDidInitNotification,
             VantorWrapper::kVantorWrapperBannerKey, banner);
    }

    // One lock for the three, so that a reader never sees a country with the previous city.
    static void geoIP(const std::string& country, const std::string& city, const std::string& region) {
        withInstance([&](VantorWrapper* w) {
            std::lock_guard<std::mutex> lock(w->_geoIPMutex);
            w->_geoIPCountry = country;
            w->_geoIPCity = city;
            w->_geoIPRegion = region;
        });
    }

    // Runs write with the lock held and the wrapper present; without a wrapper the write is
    // dropped. write must not call anything that takes s_instanceMutex again, such as getInstance,
    // or the thread would block on itself.
    template <class Write>
    static void withInstance(Write write) {
        std::lock_guard<std::mutex> lock(s_instanceMutex);
        if (s_instance) write(s_instance);
    }
};

VantorWrapper* VantorWrapper::getInstance() {
    {
        std::lock_guard<std::mutex> lock(s_instanceMutex);
        if (s_instance) return s_instance;
    }
    VantorWrapper* wrapper = new (std::nothrow) VantorWrapper();
    if (!wrapper) return nullptr;
    {
        std::lock_guard<std::mutex> lock(s_instanceMutex);
        // Published before init is called, so a callback that comes during init already finds the
        // wrapper. The lock is released first, because such a callback takes the same mutex.
        s_instance = wrapper;
    }
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "init", "()V");
    if (QfAPIClient* client = QfAPIClient::sharedManager()) {
        // The hook keeps a bare pointer without a reference. That holds only because the
        // destructor removes the hook under the same name and owner.
        client->addMetaHook(kMetaHookName, wrapper, [wrapper](QfMap* meta) {
            QfAPIClient* current = QfAPIClient::sharedManager();
            // Without a valid login there is no account to link to, so the hook does nothing until
            // the player is logged in.
            if (current && current->isLoggedIn()) wrapper->linkVantor(meta);
        });
    }
    return wrapper;
}

void VantorWrapper::releaseInstance() {
    VantorWrapper* wrapper;
    {
        // Once this block is left, no callback is still using the wrapper, and later ones find
        // null. The release happens outside the lock, so the destructor does not run with the
        // mutex held. A link request still under way has its own reference and delays destruction
        // until its completion is gone.
        std::lock_guard<std::mutex> lock(s_instanceMutex);
        wrapper = s_instance;
        s_instance = nullptr;
    }
    if (wrapper) wrapper->release();
}

VantorWrapper::~VantorWrapper() {
    // Asks for hasInstance first, so that the destructor turns to the client only while one
    // exists.
    if (QfAPIClient::hasInstance()) QfAPIClient::sharedManager()->removeMetaHook(kMetaHookName, this);
}

void VantorWrapper::reportAppEvent(const std::string& name, QfMap* params) {
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "reportAppEvent",
                                            "(Ljava/lang/String;Ljava/lang/String;)V", name,
                                            QfJavaBridge::paramsToJson(params));
}

std::string VantorWrapper::getInstallId() {
    // No result from the Java side becomes an empty id, which linkVantor takes as a reason not to
    // link.
    return engine::JniHelper::callStaticStringMethod(kJavaClass, "getInstallId", "()Ljava/lang/String;")
        .value_or("");
}

bool VantorWrapper::hasTakeover(const std::string& place) {
    // Java answers with an int: any value but 0 counts as yes, and a call without a result counts
    // as no.
    return engine::JniHelper::callStaticIntMethod(kJavaClass, "hasTakeover", "(Ljava/lang/String;)I", place)
               .value_or(0) != 0;
}

// --- banners ---

void VantorWrapper::setBannerAlign(int align) {
    _bannerAlign = align;
    // Only 0 and 1 are passed on: setBannerAlign(2) changes the stored field, and the Java side
    // keeps its previous alignment.
    if (align == 0 || align == 1)
        engine::JniHelper::callStaticVoidMethod(kJavaClass, "setBannerAlign", "(I)V", align);
}

void VantorWrapper::showBanner() {
    // Needs a loaded banner that is not yet marked as showing, so repeated calls reach Java once.
    if (!_bannerReady.load() || _bannerShowing.load()) return;
    _bannerShowing.store(true);
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "showBanner", "()V");
}

void VantorWrapper::hideBanner() {
    // The mirror of showBanner: without a ready banner marked as showing there is nothing to hide,
    // and Java is not called.
    if (!_bannerReady.load() || !_bannerShowing.load()) return;
    _bannerShowing.store(false);
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "hideBanner", "()V");
}

void VantorWrapper::clearBanner() {
    // Unlike show and hide this tests nothing and always calls Java. Afterwards showBanner has no
    // effect until a banner is reported ready again.
    _bannerReady.store(false);
    _bannerShowing.store(false);
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "clearBanner", "()V");
}

// --- geo-IP ---

std::string VantorWrapper::getGeoIPCountry() const {
    std::lock_guard<std::mutex> lock(_geoIPMutex);
    return _geoIPCountry;
}

std::string VantorWrapper::getGeoIPCity() const {
    std::lock_guard<std::mutex> lock(_geoIPMutex);
    return _geoIPCity;
}

std::string VantorWrapper::getGeoIPRegion() const {
    std::lock_guard<std::mutex> lock(_geoIPMutex);
    return _geoIPRegion;
}

// The member pointer picks which of the three texts to write: &VantorWrapper::_geoIPCity replaces
// the city and leaves country and region alone. The lock keeps the getters from copying a
// half-written string.
void VantorWrapper::setGeoIP(std::string VantorWrapper::*field, const std::string& text) {
    std::lock_guard<std::mutex> lock(_geoIPMutex);
    this->*field = text;
}

// --- identity link ---

void VantorWrapper::linkVantor(QfMap* meta) {
    QfAPIClient* client = QfAPIClient::sharedManager();
    if (!client) return;
    const std::string userId = client->getQfUserID();
    const std::string installId = getInstallId();
    // Both halves of the link are needed; if either is missing, nothing is marked, and a later run
    // of the hook tries again.
    if (userId.empty() || installId.empty()) return;
    QfMap* dict = QfProfileManager::sharedSystemDict();
    if (!dict) return;
    // The profile holds the pair linked last. Both parts must match, so another player on this
    // device or a new install id leads to a new link, while an unchanged pair sends nothing.
    if (userId == QfMapKit::getString(dict, kLinkedQfUserKey) &&
        installId == QfMapKit::getString(dict, kLinkedVantorKey)) {
        return;
    }
    // Allows one request at a time. The flag goes up only once a call exists, so a missing server
    // address does not block later attempts, and it comes down after an accepted link.
    if (_linking) return;

    QfAPICall* call = QfAPICall::create("post", QfAPIClient::sServerUrl,
                                        QfAPIClient::pathForRoute("Identity_BundleVersion"));
    if (!call) {
        engine::log(kLogTag, "identity link: no request can be made for the server \"%s\"",
                    QfAPIClient::sServerUrl.c_str());
        return;
    }
    _linking = true;

    // The cargo returns to the completion next to the answer. If the player changes accounts while
    // the request is under way, the pair stored is still the one that was sent.
    QfMap* cargo = QfMap::create();
    cargo->insert("qfuser_id", QfValue::create(userId));
    cargo->insert("install_id", QfValue::create(installId));
    call->setCargo(QfSerializeKit::serialize(cargo, false));

    // The server's time when the answer carried it, so that the server can tell the link's moment.
    const long long timestamp = meta && meta->contains("timestamp")
                                    ? QfMapKit::getInt(meta, "timestamp")
                                    : static_cast<long long>(RealtimeClock::sharedManager()->getRealTime());
    QfMap* identity = QfMap::create();
    // The time becomes part of the provider text: a timestamp of 1700000000 gives the prefix
    // followed by 1700000000. The install id goes separately as provider_id.
    identity->insert("provider", QfValue::create(kProviderPrefix + std::to_string(timestamp)));
    identity->insert("provider_id", QfValue::create(installId));
    QfMap* body = QfMap::create();
    body->insert("identity", identity);
    call->setBody(QfSerializeKit::serialize(body, false));

    // Signed last: the signature covers the body.
    QfMap* header = QfMap::create();
    header->insert("Authorization", QfValue::create(client->getQFCSNSign(call)));
    header->insert("Content-type", QfValue::create("application/json"));
    call->setHeader(QfSerializeKit::serialize(header, false));

    // The captured reference keeps the wrapper alive until the answer is handled, even if
    // releaseInstance is called in the meantime.
    call->setCompleteCallback([self = engine::RefPtr<VantorWrapper>(this)](int, int status, bool,
                                                                           const void* data, unsigned size,
                                                                           const std::string& sent) {
        const std::string answer = data ? std::string(static_cast<const char*>(data), size) : std::string();
        self->linkVantorComplete(status, answer, sent);
    });
    call->execute();
}

// The values stored are those of our own request (the cargo), which the server has accepted.
void VantorWrapper::linkVantorComplete(int status, const std::string& answer, const std::string& cargo) {
    if (status != 200) {
        engine::log(kLogTag, "identity link failed with status %d; not tried again until the next start",
                    status);
        if (QfAPIClient* client = QfAPIClient::sharedManager()) client->handleResponseError(answer);
        // _linking stays true on this path, and that is what keeps linkVantor from sending again
        // with this wrapper.
        return;
    }
    auto* sent = dynamic_cast<QfMap*>(QfSerializeKit::deserialize(cargo, true));
    QfMap* dict = QfProfileManager::sharedSystemDict();
    bool stored = false;
    if (sent && dict) {
        const std::pair<const char*, const char*> fields[] = {{"qfuser_id", kLinkedQfUserKey},
                                                              {"install_id", kLinkedVantorKey}};
        for (const auto& field : fields) {
            engine::Ref* value = sent->at(field.first);
            // Skips a field that is missing or not a text, so an unusable value never replaces a
            // stored id.
            if (!isText(value)) continue;
            dict->insert(field.second, value);
            stored = true;
        }
    }
    // Written out at once, and only if something changed, so that the next start finds the pair
    // and does not link again.
    if (stored) QfProfileManager::sharedManager()->commitNow();
    // Lowered after the pair is stored: the next run of the hook compares against the new values
    // and sends again only if the user or the install id has changed.
    _linking = false;
}

// --- the Java layer's writes ---

void VantorWrapperBridge::setIsBannerReady(bool ready) {
    // Like the other setters here it goes through withInstance, so a write that arrives before the
    // wrapper exists or after its release is dropped.
    VantorCallbacks::withInstance([ready](VantorWrapper* w) { w->_bannerReady.store(ready); });
}

void VantorWrapperBridge::setIsShowingTakeover(bool showing) {
    // Changes the flag alone: no notification is posted, and neither audio nor frame loop is
    // touched. While it is true, takeoverDidLoad refuses further takeovers.
    VantorCallbacks::withInstance([showing](VantorWrapper* w) { w->_showingTakeover.store(showing); });
}

void VantorWrapperBridge::setGeoIPLocationCountry(const std::string& country) {
    // Writes one field under its own lock; the geoIP callback is the way to replace all three
    // together.
    VantorCallbacks::withInstance(
        [&](VantorWrapper* w) { w->setGeoIP(&VantorWrapper::_geoIPCountry, country); });
}

void VantorWrapperBridge::setGeoIPLocationCity(const std::string& city) {
    VantorCallbacks::withInstance([&](VantorWrapper* w) { w->setGeoIP(&VantorWrapper::_geoIPCity, city); });
}

void VantorWrapperBridge::setGeoIPLocationRegion(const std::string& region) {
    VantorCallbacks::withInstance(
        [&](VantorWrapper* w) { w->setGeoIP(&VantorWrapper::_geoIPRegion, region); });
}

// --- callbacks (Java threads) ---

extern "C" {

// The JVM finds these functions by name, built from package, class and method, so renaming one
// here or in Java breaks the link between them.
JNIEXPORT void JNICALL
Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverRequestDidStart(JNIEnv* env,
                                                                                            jclass,
                                                                                            jstring place) {
    VantorCallbacks::takeoverRequest(VantorWrapper::kVantorWrapperOnTakeoverRequestDidStartNotification,
                                     textOf(env, place));
}

JNIEXPORT void JNICALL
Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverRequestDidEnd(JNIEnv* env, jclass,
                                                                                          jstring place) {
    VantorCallbacks::takeoverRequest(VantorWrapper::kVantorWrapperOnTakeoverRequestDidEndNotification,
                                     textOf(env, place));
}

JNIEXPORT jboolean JNICALL
Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidLoad(JNIEnv* env, jclass,
                                                                                    jstring place) {
    // The one callback here with a result: JNI_TRUE means that the load was accepted and the pause
    // has been handed over.
    return VantorCallbacks::takeoverDidLoad(textOf(env, place)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidFail(
    JNIEnv* env, jclass, jstring place) {
    VantorCallbacks::takeoverDidEnd(VantorWrapper::kVantorWrapperOnTakeoverDidFailNotification,
                                    textOf(env, place));
}

JNIEXPORT void JNICALL Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidDismiss(
    JNIEnv* env, jclass, jstring place) {
    VantorCallbacks::takeoverDidEnd(VantorWrapper::kVantorWrapperOnTakeoverDidDismissNotification,
                                    textOf(env, place));
}

JNIEXPORT void JNICALL Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnBannerDidInit(
    JNIEnv* env, jclass, jstring banner) {
    VantorCallbacks::bannerDidInit(textOf(env, banner));
}

JNIEXPORT void JNICALL Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnBannerDidLoad(
    JNIEnv* env, jclass, jstring banner) {
    VantorCallbacks::banner(VantorWrapper::kVantorWrapperOnBannerAdDidLoadNotification, textOf(env, banner),
                            true);
}

JNIEXPORT void JNICALL Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnBannerDidDismiss(
    JNIEnv* env, jclass, jstring banner) {
    // Passing false makes the banner not ready, so showBanner and hideBanner do nothing until
    // another one loads.
    VantorCallbacks::banner(VantorWrapper::kVantorWrapperOnBannerAdDidDimissNotification, textOf(env, banner),
                            false);
}

JNIEXPORT void JNICALL Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnBannerDidFail(
    JNIEnv* env, jclass, jstring banner) {
    VantorCallbacks::banner(VantorWrapper::kVantorWrapperOnBannerAdDidFailNotification, textOf(env, banner),
                            false);
}

JNIEXPORT void JNICALL
Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnDetectGeoIpLocationChange(
    JNIEnv* env, jclass, jstring country, jstring city, jstring region) {
    // The three strings are converted before geoIP takes its locks, so no JNI work is done while
    // they are held.
    VantorCallbacks::geoIP(textOf(env, country), textOf(env, city), textOf(env, region));
}

}  // extern "C"
