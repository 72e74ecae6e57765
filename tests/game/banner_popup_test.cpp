// Banner events from a local HTTPS event server: their pictures downloaded in the player's language into
// the banners' own folder, announced ready, handed out in turn, and shown by the banner popup, whose tap
// opens only safe links. Hostile picture addresses and records of older runs never choose a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/file_utils.h"
#include "engine/ref_ptr.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "framework/QfProfileManager.h"
#include "game/core/BannerPopup.h"
#include "game/game_screen_fixture.h"
#include "net/BannerEventHandler.h"
#include "net/QfAppConfigManager.h"
#include "net/RemoteEventManager.h"
#include "support/http_server.h"
#include "support/image_fixtures.h"
#include "support/jvm.h"
#include "support/net_test_support.h"

namespace {

namespace fs = std::filesystem;
using qftest::HttpServer;

// Names and addresses: only https pictures, and the name is always ours.
TEST(BannerPictureNames, OnlyHttpsPicturesAndOurOwnNames) {
    struct Case {
        const char* address;
        const char* slot;
        const char* name;  // "" refused
    } cases[] = {
        {"https://cdn.example/b/summer.png", "imgsd", "banners/7_sd.png"},
        {"https://cdn.example/b/summer.JPG?v=2#x", "imghd", "banners/7_hd.jpg"},
        {"https://cdn.example/../../profile.webp", "imgsd", "banners/7_sd.webp"},
        {"https://cdn.example/b/popup_common_bg.png", "imgsd", "banners/7_sd.png"},
        {"http://cdn.example/b/summer.png", "imgsd", ""},
        {"file:///data/summer.png", "imgsd", ""},
        {"https://cdn.example/b/summer.plist", "imgsd", ""},
        {"https://cdn.example/b/summer", "imgsd", ""},
        {"https://cdn.example", "imgsd", ""},
        {"https://user@cdn.example/a.png", "imgsd", ""},
        {"https://cdn.example/a b.png", "imgsd", ""},
        {"https://cdn.example/b/summer.png", "img", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(BannerEventHandler::pictureFileName(7, c.slot, c.address), c.name);
    }
    EXPECT_TRUE(BannerEventHandler::isOwnPictureName(7, "banners/7_hd.webp"));
    EXPECT_FALSE(BannerEventHandler::isOwnPictureName(7, "banners/8_hd.webp"));
    EXPECT_FALSE(BannerEventHandler::isOwnPictureName(7, "popup_common_bg.png"));
    EXPECT_FALSE(BannerEventHandler::isOwnPictureName(7, "banners/../7_sd.png"));

    for (const char* link : {"https://shop.example/sale", "market://details?id=com.example.game"})
        EXPECT_TRUE(BannerEventHandler::isAcceptableLink(link)) << link;
    for (const char* link : {"http://shop.example/sale", "javascript:alert(1)", "intent://x#Intent;end",
                             "file:///sdcard/x", "https://", "https://a@b/", "https://shop.example/a b",
                             "market://details?id=", "market://search?q=x", ""})
        EXPECT_FALSE(BannerEventHandler::isAcceptableLink(link)) << link;
}

class BannerTest : public gametest::GameScreenTest {
  protected:
    // 2026-06-01 12:00:00 UTC.
    static constexpr double kNow = 1780315200.0;

    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"banner"});
        start();
        QFTEST_REQUIRE_JVM();
        downloads = fs::path(dir.path()) / "download";
        fs::create_directories(downloads);
        downloadDir.set(downloads.string());
        server =
            std::make_unique<HttpServer>([this](const HttpServer::Request& r) { return serve(r); }, true);
        ASSERT_TRUE(server->ok());
        previousClock = RemoteEventManager::installClock([this] { return clock; });
        QfAppConfigManager::sharedManager()->updateAppConfig(
            R"({"qf_eventsys": {"request_fmt": ")" + server->baseUrl() + R"(events/%s/%s", "api_key": "k",
                                                             "api_secret": "s"}})");
        // The configuration's loading installs the system's file lookup, which starts from its own
        // writable folder, shared by every test process: this test's folder again, so that parallel runs
        // don't trust each other's authority.
        engine::FileUtils::getInstance()->setWritablePath(dir.path() + "/saves/");
        std::ofstream(engine::FileUtils::getInstance()->getWritablePath() + "ca-bundle.crt")
            << server->caPem();
        handler = engine::RefPtr<BannerEventHandler>(BannerEventHandler::create());
        RemoteEventManager::sharedManager()->registerEventHandler(handler.get());
        record(BannerEventHandler::kBannerEventOnReady, [](QfNotification* n) {
            return "ready " + std::to_string(QfMapKit::getInt(n->userInfo, "event_id", -1));
        });
        png = qftest::encodePng(4, 4, std::vector<unsigned char>(4 * 4 * 4, 200), 4);
        qftest::takeRecordedPlatformCalls();
    }
    void TearDown() override {
        server.reset();
        handler = engine::RefPtr<BannerEventHandler>();
        if (previousClock) RemoteEventManager::installClock(previousClock);
        GameScreenTest::TearDown();
    }

    HttpServer::Response serve(const HttpServer::Request& r) {
        HttpServer::Response response;
        if (r.target.rfind("/events/", 0) == 0) {
            std::lock_guard<std::mutex> lock(eventsLock);
            response.body = events;
        } else if (r.target.find("missing") != std::string::npos) {
            response.status = 404;
            response.body = "not here";
        } else if (r.target.find("page") != std::string::npos) {
            response.body = "<html>a login page</html>";
        } else {
            response.body.assign(png.begin(), png.end());
        }
        return response;
    }

    std::string date(double seconds) const {
        const time_t t = static_cast<time_t>(clock + seconds);
        std::tm parts{};
        gmtime_r(&t, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
        return text;
    }
    // A banner event; config is the JSON members of its "config".
    std::string banner(int id, const std::string& config, double endsIn = 3600.0) const {
        return R"({"event_id": )" + std::to_string(id) + R"(, "type": "banner", "now": ")" + date(0) +
               R"(", "end_date": ")" + date(endsIn) + R"(", "config": {)" + config + "}}";
    }
    std::string pictures(const std::string& language, const std::string& tag,
                         const std::string& extra = "") const {
        return "\"" + language + R"(": {"imgsd": ")" + server->baseUrl() + "pics/" + tag +
               R"(_sd.png", "imghd": ")" + server->baseUrl() + "pics/" + tag + R"(_hd.png")" +
               (extra.empty() ? "" : ", " + extra) + "}";
    }

    // The event server answers the list; the pictures it causes are all delivered.
    void fetch(const std::vector<std::string>& list) {
        {
            std::lock_guard<std::mutex> lock(eventsLock);
            events = "[";
            for (size_t i = 0; i < list.size(); ++i) events += (i ? ", " : "") + list[i];
            events += "]";
        }
        RemoteEventManager* manager = RemoteEventManager::sharedManager();
        manager->checkForEvents();
        ASSERT_TRUE(qftest::runFramesUntil([&] { return !manager->isChecking(); }));
        ASSERT_TRUE(qftest::runFramesUntil([&] { return handler->getDownloadTaskCount() == 0; }));
        frames(1);
    }
    // The picture paths asked for since the last call (event lists left out).
    std::vector<std::string> pictureRequests() {
        std::vector<std::string> out;
        const std::vector<HttpServer::Request> all = server->requests();
        for (size_t i = seenRequests; i < all.size(); ++i)
            if (all[i].target.rfind("/events/", 0) != 0) out.push_back(all[i].target);
        seenRequests = all.size();
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> bannerFiles() const {
        std::vector<std::string> out;
        if (fs::is_directory(downloads / "banners"))
            for (const auto& entry : fs::directory_iterator(downloads / "banners"))
                out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static QfMap* cacheEntry(int id) {
        return dynamic_cast<QfMap*>(
            QfMapKit::getObject(QfMapKit::getObject(QfProfileManager::sharedCurrentDict(),
                                                    BannerEventHandler::kProfileBannersCacheKey),
                                std::to_string(id)));
    }

    // The popup of the event, shown on the root scene.
    engine::RefPtr<BannerPopup> show(int id) {
        engine::RefPtr<BannerPopup> popup(BannerPopup::createInstance());
        QfMap* event = RemoteEventManager::sharedManager()->getEvent(id);
        EXPECT_NE(event, nullptr);
        RemoteEventManager::sharedManager()->lockEvent(id);
        popup->setUserInfo(event);
        engine::Node* menu = popup->getMenuNode();
        EXPECT_NE(menu, nullptr);
        if (menu) root->addChild(menu, 100);
        popup->showMenu(false);
        frames(2);
        return popup;
    }
    void tapBanner(BannerPopup* popup) {
        tap(QfNodeKit::getChildByName(popup->getMenuNode(), BannerPopup::kOkButtonName, true));
        frames(20);
    }

    fs::path downloads;
    qftest::JavaProperty downloadDir{"qf.download.dir"};
    std::unique_ptr<HttpServer> server;
    std::mutex eventsLock;
    std::string events = "[]";
    std::vector<unsigned char> png;
    size_t seenRequests = 0;
    double clock = kNow;
    std::function<double()> previousClock;
    engine::RefPtr<BannerEventHandler> handler;
};

// The player's language has its own pictures: they are fetched, kept under the banner's names and
// announced; the popup shows the high-resolution one and its tap opens the language's link, then closes
// and unlocks the event. A player whose language has none gets the default language's, the others
// deleted.
TEST_F(BannerTest, DownloadsThePicturesInThePlayersLanguageAndShowsThePopup) {
    Localization::sharedManager()->setCurrentLanguage("zh-Hans");
    ASSERT_EQ(Localization::sharedManager()->getCurrentLanguage(), "zh-Hans");
    const std::string config = R"("default_lang": "en", )" +
                               pictures("en", "en", R"("linkurl": "https://shop.example/en")") + ", " +
                               pictures("zh-Hans", "zh", R"("linkurl": "https://shop.example/zh")");
    ASSERT_NO_FATAL_FAILURE(fetch({banner(5, config)}));
    EXPECT_EQ(pictureRequests(), (std::vector<std::string>{"/pics/zh_hd.png", "/pics/zh_sd.png"}));
    EXPECT_EQ(bannerFiles(), (std::vector<std::string>{"5_hd.png", "5_sd.png"}));
    EXPECT_EQ(take(), std::vector<std::string>{"ready 5"});
    EXPECT_EQ(QfMapKit::getString(cacheEntry(5), BannerEventHandler::kProfileBannerLocaleKey), "zh-Hans");
    EXPECT_EQ(QfMapKit::getString(cacheEntry(5), "imghd"), "banners/5_hd.png");
    QfMap* next = handler->getNextBannerInfo();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(RemoteEventManager::eventIdOf(next), 5);
    EXPECT_EQ(QfMapKit::getString(next, "ready"), "1");

    engine::RefPtr<BannerPopup> popup = show(5);
    ASSERT_NE(popup->getContainer(), nullptr);
    ASSERT_EQ(popup->getContainer()->getChildrenCount(), 1u);
    EXPECT_EQ(popup->getLink(), "https://shop.example/zh");
    EXPECT_TRUE(RemoteEventManager::sharedManager()->isLocked(5));
    tapBanner(popup.get());
    EXPECT_EQ(qftest::takeRecordedPlatformCalls(), "openURL(https://shop.example/zh)");
    EXPECT_FALSE(popup->getIsShowingMenu());
    EXPECT_FALSE(RemoteEventManager::sharedManager()->isLocked(5));

    // The same pictures already on the device: ready at once, nothing fetched.
    ASSERT_NO_FATAL_FAILURE(fetch({banner(5, config)}));
    EXPECT_TRUE(pictureRequests().empty());
    EXPECT_EQ(take(), std::vector<std::string>{"ready 5"});

    // A language without its own settings: the default one's pictures replace the others.
    Localization::sharedManager()->setCurrentLanguage("zh-Hant");
    ASSERT_NO_FATAL_FAILURE(fetch({banner(5, config)}));
    EXPECT_EQ(pictureRequests(), (std::vector<std::string>{"/pics/en_hd.png", "/pics/en_sd.png"}));
    EXPECT_EQ(QfMapKit::getString(cacheEntry(5), BannerEventHandler::kProfileBannerLocaleKey), "en");
    EXPECT_EQ(bannerFiles(), (std::vector<std::string>{"5_hd.png", "5_sd.png"}));

    // Withdrawn: pictures and record go.
    ASSERT_NO_FATAL_FAILURE(fetch({}));
    EXPECT_TRUE(bannerFiles().empty());
    EXPECT_EQ(cacheEntry(5), nullptr);
    EXPECT_EQ(handler->getNextBannerInfo(), nullptr);
}

// A picture named like a shipped file is still fetched and kept under the banner's own name; a failed
// download or an answer that is no picture leaves the banner not ready and no file behind; addresses in
// the clear are never asked for.
TEST_F(BannerTest, HostileOrFailingPictureAddresses) {
    const std::string base = server->baseUrl();
    const std::string clear = "http" + base.substr(5);
    const std::string shipped = qftest::readFixture(fs::path(dir.path()) / "popup_common_bg.png");
    ASSERT_FALSE(shipped.empty());
    ASSERT_NO_FATAL_FAILURE(fetch({
        banner(1, R"("default_lang": "en", "en": {"imgsd": ")" + base + R"(pics/popup_common_bg.png"})"),
        banner(2, R"("default_lang": "en", "en": {"imgsd": ")" + base + R"(pics/missing.png"})"),
        banner(3, R"("default_lang": "en", "en": {"imgsd": ")" + base + R"(pics/page.png"})"),
        banner(4, R"("default_lang": "en", "en": {"imgsd": ")" + clear + R"(pics/clear.png", "imghd": ")" +
                      base + R"(pics/../../saves/profile.png"})"),
    }));
    // The transport resolves dot segments before sending; the name stays ours either way.
    EXPECT_EQ(pictureRequests(),
              (std::vector<std::string>{"/pics/missing.png", "/pics/page.png", "/pics/popup_common_bg.png",
                                        "/saves/profile.png"}));
    EXPECT_EQ(bannerFiles(), (std::vector<std::string>{"1_sd.png", "4_hd.png"}));
    gametest::Log ready = take();
    std::sort(ready.begin(), ready.end());
    EXPECT_EQ(ready, (std::vector<std::string>{"ready 1", "ready 4"}));
    // The shipped picture is the application's, untouched.
    EXPECT_EQ(qftest::readFixture(fs::path(dir.path()) / "popup_common_bg.png"), shipped);
    EXPECT_FALSE(fs::exists(downloads / "popup_common_bg.png"));

    // The failed ones are asked for again on the next merge.
    ASSERT_NO_FATAL_FAILURE(fetch({
        banner(1, R"("default_lang": "en", "en": {"imgsd": ")" + base + R"(pics/popup_common_bg.png"})"),
        banner(2, R"("default_lang": "en", "en": {"imgsd": ")" + base + R"(pics/missing.png"})"),
    }));
    EXPECT_EQ(pictureRequests(), std::vector<std::string>{"/pics/missing.png"});
    EXPECT_EQ(bannerFiles(), std::vector<std::string>{"1_sd.png"});
}

// Records written by older runs hold the server's names: the popup does not look them up, and neither
// the pruning at start nor a retirement deletes by them. The pruning keeps the live banners as ready.
TEST_F(BannerTest, OlderRecordsNeverChooseAFile) {
    fs::create_directories(downloads / "banners");
    std::ofstream(downloads / "popup_common_bg.png") << "keep";
    std::ofstream(downloads / "banners" / "9_sd.png") << "stale";
    std::ofstream(downloads / "banners" / "8_sd.png")
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    QfMap* cache = dynamic_cast<QfMap*>(QfSerializeKit::deserialize(
        R"({"8": {"banner_locale": "en", "imgsd": "popup_common_bg.png"},
            "9": {"banner_locale": "en", "imgsd": "../popup_common_bg.png", "imghd": "/etc/passwd"},
            "../x": {"imgsd": "popup_common_bg.png"}, "07": {}})",
        true));
    QfProfileManager::sharedCurrentDict()->insert(BannerEventHandler::kProfileBannersCacheKey, cache);
    ASSERT_TRUE(
        RemoteEventManager::sharedManager()->updateCache(dynamic_cast<QfVector*>(QfSerializeKit::deserialize(
            "[" + banner(8, R"("default_lang": "en", "en": {"linkurl": "https://a.example/"})") + "]",
            true))));

    engine::RefPtr<BannerEventHandler> fresh(BannerEventHandler::create());
    EXPECT_EQ(fresh->getReadyIds(), std::vector<std::string>{"8"});
    EXPECT_EQ(bannerFiles(), std::vector<std::string>{"8_sd.png"});
    EXPECT_TRUE(fs::exists(downloads / "popup_common_bg.png"));
    EXPECT_FALSE(QfMapKit::getObject(
        QfMapKit::getObject(QfProfileManager::sharedCurrentDict(), "banner_cache"), "../x"));

    reports();
    engine::RefPtr<BannerPopup> popup = show(8);
    EXPECT_EQ(popup->getContainer()->getChildrenCount(), 0u);
    const gametest::Log warned = reports();
    EXPECT_TRUE(std::any_of(warned.begin(), warned.end(), [](const std::string& line) {
        return line.find("not ours") != std::string::npos;
    }));
    popup->hideMenu(false);

    RemoteEventManager::sharedManager()->unlockEvent(8);
    fresh->onClearEvent(RemoteEventManager::sharedManager()->getEvent(8));
    EXPECT_TRUE(fs::exists(downloads / "popup_common_bg.png"));
    EXPECT_TRUE(bannerFiles().empty());
}

// What a tap opens: the store's product page before any link (nothing opens on this platform), the
// application's store page for "appupdate", a referral link as a link; links that are not https or the
// store's never open. The popup closes in every case.
TEST_F(BannerTest, TapOpensOnlySafeLinks) {
    struct Case {
        const char* settings;
        std::string opened;
    } cases[] = {
        {R"("linkurl": "https://shop.example/a")", "openURL(https://shop.example/a)"},
        {R"("linkurl": "https://shop.example/r", "referral": true)", "openURL(https://shop.example/r)"},
        {R"("linkurl": "https://shop.example/a", "itunesid": "12345", "itunesat": "at")", ""},
        {R"("linkurl": "https://shop.example/a", "appupdate": true)",
         "openURL(" + QfPlatformKit::getAppStoreURL() + ")"},
        {R"("linkurl": "http://shop.example/a")", ""},
        {R"x("linkurl": "javascript:alert(1)")x", ""},
        {R"("linkurl": {"a": 1})", ""},
    };
    int id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ++id;
        const std::string config = std::string(R"("default_lang": "en", "itunesct": "ct", )") +
                                   R"("en": {"imgsd": ")" + server->baseUrl() + R"(pics/a.png", )" +
                                   c.settings + "}";
        ASSERT_NO_FATAL_FAILURE(fetch({banner(id, config)}));
        engine::RefPtr<BannerPopup> popup = show(id);
        EXPECT_EQ(popup->getContainer()->getChildrenCount(), 1u);
        qftest::takeRecordedPlatformCalls();
        tapBanner(popup.get());
        EXPECT_EQ(qftest::takeRecordedPlatformCalls(), c.opened);
        EXPECT_FALSE(popup->getIsShowingMenu());
        if (std::string(c.settings).find("itunesid") != std::string::npos) {
            EXPECT_EQ(popup->getStoreProductId(), "12345");
            EXPECT_EQ(popup->getStoreCampaign(), "at");
            EXPECT_EQ(popup->getStoreExtra(), "ct");
        }
        popup->removeMenuNode();
    }
}

// Ready banners are handed out in turn; an expired one and one the manager no longer holds are dropped
// on the way; with none left, null.
TEST_F(BannerTest, ReadyBannersRotate) {
    const std::string config =
        R"("default_lang": "en", "en": {"imgsd": ")" + server->baseUrl() + R"(pics/a.png"})";
    ASSERT_NO_FATAL_FAILURE(
        fetch({banner(1, config, 100), banner(2, config, 3600), banner(3, config, 3600)}));
    ASSERT_EQ(handler->getReadyIds().size(), 3u);
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) order.push_back(RemoteEventManager::eventIdOf(handler->getNextBannerInfo()));
    std::vector<int> firstThree(order.begin(), order.begin() + 3);
    std::sort(firstThree.begin(), firstThree.end());
    EXPECT_EQ(firstThree, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(order[3], order[0]);

    clock += 200;  // banner 1 has ended
    RemoteEventManager::sharedManager()->unregisterEventHandler(handler.get());
    RemoteEventManager::sharedManager()->clearEvent(2);  // gone without the handler hearing of it
    std::vector<int> rest;
    for (int i = 0; i < 3; ++i) rest.push_back(RemoteEventManager::eventIdOf(handler->getNextBannerInfo()));
    EXPECT_EQ(rest, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(handler->getReadyIds(), std::vector<std::string>{"3"});
    clock += 7200;
    EXPECT_EQ(handler->getNextBannerInfo(), nullptr);
    EXPECT_TRUE(handler->getReadyIds().empty());
}

}  // namespace
