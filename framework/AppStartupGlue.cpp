#include "framework/AppStartupGlue.h"

#include <memory>
#include <vector>

#include "QfAudioEngine/internal/AudioEngineImpl.h"
#include "engine/director.h"
#include "engine/event_custom.h"
#include "engine/event_dispatcher.h"
#include "engine/file_utils.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfGLView.h"
#include "foundation/QfPreferenceStore.h"
#include "foundation/QfResourceOverride.h"
#include "framework/GameApplication.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"
#include "framework/RootScene.h"
#include "ndk/android_log.h"
#include "ndk/asset_manager.h"
#include "net/NetworkInterface.h"
#include "net/PackageManager.h"
#include "net/QfAPIClient.h"
#include "net/RemoteEventManager.h"

namespace qfglue {

const char* const kCertificateBundle = "ca-bundle.crt";

namespace {

const char* const kTag = "main";
std::unique_ptr<GameApplication> g_application;
// Set by the first renderer start, which launches the application.
bool g_launched = false;

// Only the application's own package: a downloaded content package must not be able to choose which
// authorities the server connection trusts.
std::vector<char> shippedBundle() {
    std::vector<char> bytes;
    AAssetManager* assets = ndk::AssetManager::get();
    if (!assets) return bytes;
    AAsset* asset = AAssetManager_open(assets, kCertificateBundle, AASSET_MODE_BUFFER);
    if (!asset) return bytes;
    const off_t length = AAsset_getLength(asset);
    if (length > 0) {
        bytes.resize(static_cast<size_t>(length));
        if (AAsset_read(asset, bytes.data(), bytes.size()) != static_cast<int>(bytes.size())) bytes.clear();
    }
    AAsset_close(asset);
    return bytes;
}

void copyCertificateBundle() {
    const std::vector<char> bytes = shippedBundle();
    if (bytes.empty()) {
        __android_log_print(ANDROID_LOG_DEBUG, kTag, "ca-bundle.crt not found");
        return;
    }
    // Replaced whole: a copy cut short would make every HTTPS request fail its verification.
    const std::string path = QfFileKit::getPathForSavedData(kCertificateBundle);
    if (!engine::writeFileReplacing(path, bytes.data(), bytes.size()))
        __android_log_print(ANDROID_LOG_DEBUG, kTag, "ca-bundle.crt cannot be written to %s", path.c_str());
}

void dispatch(const char* eventName) {
    QfDirector::getInstance()->getEventDispatcher()->dispatchCustomEvent(eventName);
}

void startServerLogin() {
    // Both return at once; the answers arrive later as the client's notifications.
    QfAPIClient* client = QfAPIClient::sharedManager();
    if (!client) return;
    if (client->hasAuthInfo()) {
        client->loginUser();
    } else {
        client->registerUser();
    }
}

RealtimeClock::NetworkTime networkTime() {
    RealtimeClock::NetworkTime network;
    network.time = [] {
        NetworkInterface* net = NetworkInterface::sharedManager();
        return net ? net->getNetworkTime() : 0.0;
    };
    network.request = [] {
        if (NetworkInterface* net = NetworkInterface::sharedManager()) net->requestNetworkTime();
    };
    return network;
}

// The layers below reach the content packages, the profile store, the server client and the network time
// only through these seams. They are wired as the library loads (its static constructors run when it is
// mapped, before any of its code is called), so the shipped application, the host and the tests all get
// them without a call of their own.
[[maybe_unused]] const bool g_servicesWired = [] {
    QfResourceOverride::install(&PackageManager::getPathForResource);
    QfPreferenceStore::install(QfProfileManager::preferences());
    RootScene::installServerLogin(&startServerLogin);
    RealtimeClock::installNetworkTime(networkTime());
    RemoteEventManager::installClock([] {
        RealtimeClock* clock = RealtimeClock::sharedManager();
        return clock ? clock->getRealTime() : 0.0;
    });
    return true;
}();

}  // namespace

void onLibraryLoaded() {
    if (g_application) return;
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "native library loaded: making the application");
    g_application = std::make_unique<GameApplication>();
}

void onRendererStarted(int width, int height) {
    engine::Director* director = QfDirector::getInstance();
    if (director->getOpenGLView()) {
        dispatch(engine::EVENT_RENDERER_RECREATED);
        return;
    }
    QfGLView* view = QfGLView::create(GameApplication::kViewName);
    view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
    director->setOpenGLView(view);
    QfFileUtils::getInstance();
    copyCertificateBundle();
    if (!g_application) return;
    g_launched = true;
    g_application->run();
}

void onPause() {
    if (!g_application || !g_launched) return;
    g_application->applicationDidEnterBackground();
    dispatch(internal::EVENT_COME_TO_BACKGROUND);
}

void onResume() {
    if (!g_application || !g_launched) return;
    g_application->applicationWillEnterForeground();
    dispatch(internal::EVENT_COME_TO_FOREGROUND);
}

void onLibraryUnloaded() {
    g_application.reset();
    g_launched = false;
}

}  // namespace qfglue
