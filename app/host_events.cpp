/*
 * Carries a remote banner event from a loopback server to a popup on the screen. startServer()
 * points the live configuration at the server, check() registers the banner handler and starts the
 * request, and the callbacks of observe() report what comes back. For the popup, those callbacks
 * only raise g_readyPending and g_bannerHidden; watch() acts on the flags after the frame, so no
 * popup is added or removed in the middle of a notification. observe() has to run before check(),
 * or a ready banner goes unnoticed. g_banner and g_bannerId describe the one banner on show, and
 * stop() lets it go.
 */
#include "app/host_events.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "app/event_server.h"
#include "app/game_session.h"
#include "app/host_log.h"
#include "engine/jni_helper.h"
#include "engine/ref_ptr.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/AppStartupGlue.h"
#include "framework/PopupMenu.h"
#include "framework/QfProfileManager.h"
#include "framework/RootScene.h"
#include "game/core/BannerPopup.h"
#include "net/BannerEventHandler.h"
#include "net/QfAppConfigManager.h"
#include "net/RemoteEventManager.h"
#include "toolkit/ui/QfUIButton.h"

namespace fs = std::filesystem;

namespace hostevents {

namespace {

using hostlog::fail;
using hostlog::say;

// Above every screen and the game's popups.
constexpr int kBannerZOrder = 1000;

std::unique_ptr<HostEventServer> g_server;
engine::RefPtr<BannerEventHandler> g_handler;
engine::RefPtr<BannerPopup> g_banner;
// -1 before the first banner and after a banner is taken down; otherwise the id of the last banner
// shown.
int g_bannerId = -1;
bool g_readyPending = false;
bool g_bannerHidden = false;

// Made on first use and registered once. If create() gives nothing, the next call tries again, and
// the null is returned for check() to report.
BannerEventHandler* handler() {
    if (!g_handler) {
        g_handler = engine::RefPtr<BannerEventHandler>(BannerEventHandler::create());
        if (g_handler) RemoteEventManager::sharedManager()->registerEventHandler(g_handler.get());
    }
    return g_handler.get();
}

// The profile keeps the records under the event id written as text, so event 12 is looked up as
// "12". The cast gives null for a missing record or one of another type.
QfMap* pictureRecord(int id) {
    return dynamic_cast<QfMap*>(
        QfMapKit::getObject(QfMapKit::getObject(QfProfileManager::sharedCurrentDict(),
                                                BannerEventHandler::kProfileBannersCacheKey),
                            std::to_string(id)));
}

// Needs g_banner set, which the caller makes sure of through isBannerPopup(). The picture's name
// comes from the profile record, the HD one first, while the size is read from the first child of
// the popup's container, so it is that of the node in place.
void reportShown() {
    QfMap* record = pictureRecord(g_bannerId);
    std::string picture = QfMapKit::getString(record, BannerEventHandler::kConfigHDImage);
    if (picture.empty()) picture = QfMapKit::getString(record, BannerEventHandler::kConfigSDImage);
    engine::Node* container = g_banner->getContainer();
    std::string shown = " WITHOUT its picture";
    if (container && container->getChildrenCount() > 0) {
        const engine::Size size = container->getChildren().front()->getContentSize();
        char text[64];
        std::snprintf(text, sizeof text, " (%.0fx%.0f)", size.width, size.height);
        shown = " its picture " + picture + text;
    }
    const std::string buttons = gamesession::buttonsOf(g_banner->getMenuNode());
    const std::string& link = g_banner->getLink();
    say("banner: event %d (\"%s\" pictures) shows%s, buttons %s; a tap on it %s", g_bannerId,
        QfMapKit::getString(record, BannerEventHandler::kProfileBannerLocaleKey).c_str(), shown.c_str(),
        buttons.empty() ? "none" : buttons.c_str(),
        link.empty() ? "only closes it" : ("opens " + link).c_str());
}

void showReadyBanner() {
    // Lowered before the early returns, or watch() would come back here and report the same thing
    // after every frame.
    g_readyPending = false;
    if (g_banner) {
        say("banner: another banner is ready while event %d shows: it waits for the next check", g_bannerId);
        return;
    }
    QfMap* event = g_handler ? g_handler->getNextBannerInfo() : nullptr;
    const int id = RemoteEventManager::eventIdOf(event);
    if (id < 0) {
        say("banner: none to show: the ready banner has gone meanwhile");
        return;
    }
    // Kept while it shows: neither refreshed nor retired under the popup.
    const engine::RefPtr<QfMap> keep(event);
    // Locked before the popup is made; from here on each way out either undoes the lock or leaves
    // a popup whose hiding has to undo it.
    RemoteEventManager::sharedManager()->lockEvent(id);
    engine::RefPtr<BannerPopup> popup(BannerPopup::createInstance());
    if (popup) popup->setUserInfo(event);
    engine::Node* menu = popup ? popup->getMenuNode() : nullptr;
    if (!menu) {
        RemoteEventManager::sharedManager()->unlockEvent(id);
        fail("banner: event %d is ready but its popup cannot be made from %s (the log says why)", id,
             BannerPopup::kCCBFile);
        return;
    }
    // Set before showMenu(), so that isBannerPopup() already knows the popup if its notification
    // comes during that call.
    g_banner = popup;
    g_bannerId = id;
    g_bannerHidden = false;
    RootScene::sharedManager()->addChild(menu, kBannerZOrder);
    say("banner: event %d is ready: the application locks it and shows its popup", id);
    g_banner->showMenu(true);
}

// Runs from watch() once the popup has hidden. The lock taken in showReadyBanner() has to be gone
// by then; it is only checked here, not released, and a lock still held counts as a failure of the
// run.
void takeDownHiddenBanner() {
    g_bannerHidden = false;
    if (!g_banner) return;
    const bool unlocked = !RemoteEventManager::sharedManager()->isLocked(g_bannerId);
    say("banner: event %d closed, %s", g_bannerId, unlocked ? "unlocked again" : "still LOCKED");
    if (!unlocked) fail("banner: the popup hid without unlocking event %d", g_bannerId);
    const engine::RefPtr<BannerPopup> popup = std::move(g_banner);
    g_bannerId = -1;
    popup->removeMenuNode();
}

bool setDownloadFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // setProperty returns the former value, which tells nothing about success; the path is read
    // back through QfFileUtils instead and has to equal the folder letter for letter.
    engine::JniHelper::callStaticStringMethod("java/lang/System", "setProperty",
                                              "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
                                              std::string("qf.download.dir"), folder);
    return QfFileUtils::DownloadDataPathFromRelativePath("") == folder;
}

}  // namespace

bool startServer(const std::string& folder, const std::string& dataFolder, bool javaLayer) {
    if (!javaLayer) {
        fail(
            "events: the event server needs the Java layer: without it no configuration passes its digest "
            "check to name the server in, and no download folder keeps the banners' pictures");
        return false;
    }
    std::string error;
    g_server = HostEventServer::start(folder, &error);
    if (!g_server) {
        fail("events: %s", error.c_str());
        return false;
    }
    // Added to the shipped authorities, which stay trusted; the bundle is copied anew at every start.
    const std::string bundle = QfFileKit::getPathForSavedData(qfglue::kCertificateBundle);
    std::ofstream out(bundle, std::ios::app | std::ios::binary);
    // The leading line break puts the certificate's first line on a line of its own even when the
    // bundle does not end with one.
    out << "\n" << g_server->authorityPem();
    // Closed before the test, since a failed write may show only when the buffer is flushed.
    out.close();
    if (!out) {
        fail("events: the event server's authority cannot be added to %s", bundle.c_str());
        return false;
    }
    QfMap* config = QfAppConfigManager::sharedManager()->getAppConfig();
    if (!config) {
        fail("events: there is no application configuration to name the event server in");
        return false;
    }
    // In the live configuration only: the server and its credentials last this run, and a stored copy
    // would keep the secret in the save.
    QfMap* settings = QfMap::create();
    settings->insert(RemoteEventManager::kConfigFormatKey,
                     QfValue::create(g_server->address() + "/events/%s/%s"));
    settings->insert(RemoteEventManager::kConfigApiKeyKey, QfValue::create(g_server->key()));
    settings->insert(RemoteEventManager::kConfigSecretKey, QfValue::create(g_server->secret()));
    config->insert(RemoteEventManager::kConfigEntryKey, settings);

    // Made absolute and freed of "." and ".." because setDownloadFolder() compares texts: from
    // /tmp, the data folder out/./d gives /tmp/out/d/download.
    const std::string downloads = fs::absolute(fs::path(dataFolder) / "download").lexically_normal().string();
    if (!setDownloadFolder(downloads)) {
        fail("events: the Java layer does not take the download folder %s", downloads.c_str());
        return false;
    }
    say("events: a local event server at %s serves %s (the event list and %zu file%s); its authority added "
        "to %s; downloads go to %s",
        g_server->address().c_str(), folder.c_str(), g_server->fileCount(),
        g_server->fileCount() == 1 ? "" : "s", bundle.c_str(), downloads.c_str());
    return true;
}

void observe(engine::Ref* observer) {
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->addObserver(
        observer,
        [](QfNotification*) {
            const size_t held = RemoteEventManager::sharedManager()->getCachedIds().size();
            const size_t downloads = g_handler ? g_handler->getDownloadTaskCount() : 0;
            say("events: the event list arrived: %zu event%s held, %zu banner%s fetching pictures", held,
                held == 1 ? "" : "s", downloads, downloads == 1 ? "" : "s");
        },
        RemoteEventManager::kCheckForEventsOnSuccess, nullptr);
    center->addObserver(
        observer,
        [](QfNotification*) {
            // The host's own server is expected to answer, so its failure counts against the run;
            // without one the failure is only told.
            if (g_server) {
                fail("events: the check at the host's own event server failed (the log says why)");
            } else {
                say("events: the check failed (the log says why)");
            }
        },
        RemoteEventManager::kCheckForEventsOnFailed, nullptr);
    center->addObserver(
        observer,
        [](QfNotification* n) {
            say("banner: event %d has its pictures: \"%s\"",
                QfMapKit::getInt(n->userInfo, RemoteEventManager::kEventIDKey, -1),
                BannerEventHandler::kBannerEventOnReady);
            // Shown after the frame, not inside the handler that announces it.
            g_readyPending = true;
        },
        BannerEventHandler::kBannerEventOnReady, nullptr);
    center->addObserver(
        observer,
        [](QfNotification* n) {
            if (isBannerPopup(QfMapKit::getInt(n->userInfo, PopupMenu::kPopupIDKey, -1))) reportShown();
        },
        PopupMenu::kMenuDidShowNotification, nullptr);
    center->addObserver(
        observer,
        [](QfNotification* n) {
            if (isBannerPopup(QfMapKit::getInt(n->userInfo, PopupMenu::kPopupIDKey, -1)))
                g_bannerHidden = true;
        },
        PopupMenu::kMenuDidHideNotification, nullptr);
    center->addObserver(
        observer,
        [](QfNotification* n) {
            // The sender is tested for null first, or a banner without a close button would match
            // a notification without a sender.
            if (g_banner && n->sender && n->sender == static_cast<engine::Ref*>(g_banner->getCloseButton()))
                say("banner: its close button closes it");
        },
        PopupMenu::kCloseButtonClickedNotification, nullptr);
}

void check() {
    // Registered before the request goes out, so that the handler is in place when the event list
    // arrives.
    BannerEventHandler* banners = handler();
    RemoteEventManager* manager = RemoteEventManager::sharedManager();
    if (manager->isChecking()) {
        say("host: the game asks for its events again while the last check is out: nothing more is asked");
        return;
    }
    say("host: the game asks for its events (the banner handler %s)",
        banners ? "registered first" : "could NOT be made");
    manager->checkForEvents();
    if (!manager->isChecking())
        say("events: nothing asked for: the configuration names no event server (--event-server), or not as "
            "an https address (the log says why)");
}

void watch() {
    // The old banner goes first: if another got ready in the same frame, showReadyBanner() then
    // finds the place free instead of putting it off.
    if (g_bannerHidden) takeDownHiddenBanner();
    if (g_readyPending) showReadyBanner();
}

bool busy() {
    return (RemoteEventManager::hasInstance() && RemoteEventManager::sharedManager()->isChecking()) ||
           (g_handler && g_handler->getDownloadTaskCount() > 0);
}

bool isBannerPopup(int popupId) {
    return g_banner && popupId >= 0 && g_banner->getPopupID() == popupId;
}

void stop() {
    // The popup leaves the scene before its reference is dropped, and the handler is unregistered
    // while g_handler still holds it. What was never made is skipped, so this also serves after a
    // failed start.
    if (g_banner) g_banner->removeMenuNode();
    g_banner = engine::RefPtr<BannerPopup>();
    if (g_handler && RemoteEventManager::hasInstance())
        RemoteEventManager::sharedManager()->unregisterEventHandler(g_handler.get());
    g_handler = engine::RefPtr<BannerEventHandler>();
    g_server.reset();
}

}  // namespace hostevents
