#pragma once

#include <jni.h>

#include <atomic>
#include <mutex>
#include <string>

#include "engine/ref.h"
#include "foundation/QfMap.h"

struct VantorCallbacks;
class VantorWrapperBridge;

// The native side of the Vantor SDK in the application's Java layer: analytics events, banner
// advertisements, full-screen takeovers (advertisements, rewarded videos, information pages), the
// player's geo-IP location, and the tie between the SDK's install identifier and the player's server
// account. A process-wide singleton, created on first use on the rendering thread (the root scene does
// so at start-up, before any callback can arrive).
//
// A screen that wants a takeover allows one (setShouldShowTakeover(true)) and then reports the event
// named after the place; whether anything is shown is decided on the Java side, which reports back
// through the takeover callbacks. While a takeover is on screen the director's frame loop is stopped and
// the music and sound effects are paused, so notifications queued meanwhile are delivered once it has
// been dismissed.
//
// Threads: the callbacks run on Java threads and touch only the flags, the geo-IP texts (all safe to
// read from the rendering thread) and the rendering thread's queues; everything else is the rendering
// thread's.
class VantorWrapper : public engine::Ref {
  public:
    // Notification names and user-info keys; each text equals the constant's name. Takeover
    // notifications hold the place under kVantorWrapperTakeoverKey, banner notifications the SDK's
    // banner text under kVantorWrapperBannerKey.
    static const char* const kVantorWrapperOnTakeoverRequestDidStartNotification;
    static const char* const kVantorWrapperOnTakeoverRequestDidEndNotification;
    static const char* const kVantorWrapperOnTakeoverDidLoadNotification;
    static const char* const kVantorWrapperOnTakeoverDidFailNotification;
    static const char* const kVantorWrapperOnTakeoverDidDismissNotification;
    static const char* const kVantorWrapperOnBannerAdDidInitNotification;
    static const char* const kVantorWrapperOnBannerAdDidLoadNotification;
    static const char* const kVantorWrapperOnBannerAdDidDimissNotification;
    static const char* const kVantorWrapperOnBannerAdDidFailNotification;
    static const char* const kVantorWrapperTakeoverKey;
    static const char* const kVantorWrapperBannerKey;

    // System-profile keys of the last identifiers linked, both texts.
    static const char* const kLinkedQfUserKey;  // "LINKED_QFUSER_KEY"
    static const char* const kLinkedVantorKey;  // "LINKED_VANTOR_KEY"
    // The server client's meta hook that links the identifiers after a login or registration.
    static const char* const kMetaHookName;  // "app"

    // Made on first use, which initialises the Java side and registers the meta hook.
    static VantorWrapper* getInstance();
    // Ends the singleton, and with it its meta hook; the next getInstance makes a new one. For the end of
    // the process and for tests, on the rendering thread; a callback that arrives afterwards finds no
    // wrapper.
    static void releaseInstance();

    // Reports an analytics event: the name and the parameters' compact JSON ("" for no map). Needs no
    // instance; dropped without a report when the Java side is missing.
    static void reportAppEvent(const std::string& name, QfMap* params);

    ~VantorWrapper() override;

    // The SDK's install identifier; "" without the Java side.
    std::string getInstallId();
    // Whether the SDK has a takeover (for example a rewarded video) loaded for the place.
    bool hasTakeover(const std::string& place);
    // Whether a takeover that loads from now on may be shown; true at start.
    void setShouldShowTakeover(bool shouldShow) { _shouldShowTakeover.store(shouldShow); }
    bool getShouldShowTakeover() const { return _shouldShowTakeover.load(); }
    bool isShowingTakeover() const { return _showingTakeover.load(); }

    // Banners. The alignment is kept whatever it is; only 0 and 1 mean something to the SDK, so only
    // those reach it. Show and hide act only on a loaded banner and only when they change something;
    // clearing forgets the banner on both sides.
    void setBannerAlign(int align);
    int getBannerAlign() const { return _bannerAlign; }
    void showBanner();
    void hideBanner();
    void clearBanner();
    bool isBannerReady() const { return _bannerReady.load(); }
    bool isBannerShowing() const { return _bannerShowing.load(); }

    // The last geo-IP location the SDK reported; "" until then.
    std::string getGeoIPCountry() const;
    std::string getGeoIPCity() const;
    std::string getGeoIPRegion() const;

    // Ties the server user id to the install identifier when that pair differs from the one last linked
    // (stored in the system profile). The meta map's "timestamp" (the server's time) names the request;
    // without one the trusted clock does. A failed link is not tried again while the process runs.
    void linkVantor(QfMap* meta);
    // A link request is under way, or has failed.
    bool isLinking() const { return _linking; }

  private:
    friend struct VantorCallbacks;
    friend class VantorWrapperBridge;
    VantorWrapper() = default;

    void linkVantorComplete(int status, const std::string& answer, const std::string& cargo);
    void setGeoIP(std::string VantorWrapper::*field, const std::string& text);

    // Rendering thread only.
    bool _linking = false;
    int _bannerAlign = 1;
    // Written by the callbacks on Java threads as well.
    std::atomic<bool> _bannerReady{false};
    std::atomic<bool> _bannerShowing{false};
    std::atomic<bool> _shouldShowTakeover{true};
    std::atomic<bool> _showingTakeover{false};
    mutable std::mutex _geoIPMutex;
    std::string _geoIPCountry;
    std::string _geoIPCity;
    std::string _geoIPRegion;
};

// The Java layer's direct writes of the singleton's state; any thread. Without a wrapper they do nothing.
class VantorWrapperBridge {
  public:
    VantorWrapperBridge() = delete;

    static void setIsBannerReady(bool ready);
    static void setIsShowingTakeover(bool showing);
    static void setGeoIPLocationCountry(const std::string& country);
    static void setGeoIPLocationCity(const std::string& city);
    static void setGeoIPLocationRegion(const std::string& region);
};

// The SDK's callbacks, exported for the Java class com.quillfen.QfPortableGameClient.Vantor.VantorWrapper.
extern "C" {
JNIEXPORT void JNICALL
Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverRequestDidStart(JNIEnv* env,
                                                                                            jclass,
                                                                                            jstring place);
JNIEXPORT void JNICALL
Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverRequestDidEnd(JNIEnv* env, jclass,
                                                                                          jstring place);
// True when the takeover is shown.
JNIEXPORT jboolean JNICALL
Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidLoad(JNIEnv* env, jclass,
                                                                                    jstring place);
JNIEXPORT void JNICALL Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidFail(
    JNIEnv* env, jclass, jstring place);
JNIEXPORT void JNICALL Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidDismiss(
    JNIEnv* env, jclass, jstring place);
JNIEXPORT void JNICALL Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnBannerDidInit(
    JNIEnv* env, jclass, jstring banner);
JNIEXPORT void JNICALL Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnBannerDidLoad(
    JNIEnv* env, jclass, jstring banner);
JNIEXPORT void JNICALL Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnBannerDidDismiss(
    JNIEnv* env, jclass, jstring banner);
JNIEXPORT void JNICALL Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnBannerDidFail(
    JNIEnv* env, jclass, jstring banner);
JNIEXPORT void JNICALL
Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnDetectGeoIpLocationChange(
    JNIEnv* env, jclass, jstring country, jstring city, jstring region);
}
