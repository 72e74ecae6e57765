// The application configuration against the real profile store and real resource files: the shipped copy
// checked by its digest and stored, the stored copy preferred while its digest holds, and server copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/QfProfile.h"
#include "framework/QfProfileManager.h"
#include "ndk/asset_manager.h"
#include "net/PackageManager.h"
#include "net/QfAppConfigManager.h"
#include "support/jvm.h"
#include "support/net_test_support.h"
#include "support/shared_state.h"

namespace fs = std::filesystem;

namespace {

struct Observer : engine::Ref {};

const char* const kShipped = R"({"facebook": {"id": "1234567890"}})";

class AppConfigTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        QFTEST_REQUIRE_JVM();
        root = fs::path(testing::TempDir()) / ("qf_appconfig_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "assets");
        fs::create_directories(root / "saves");
        ASSERT_TRUE(ndk::AssetManager::setRoot((root / "assets").string()));
        engine::FileUtils::getInstance()->setWritablePath((root / "saves/").string());
        QfNotificationCenter::sharedManager()->addObserver(
            &observer, [this](QfNotification*) { ++updates; }, kQfAppConfigManagerOnUpdatedAppConfig,
            nullptr);
    }
    void TearDown() override {
        if (!root.empty()) QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
        SharedStateTest::TearDown();
        if (!root.empty()) fs::remove_all(root);
    }

    void ship(const std::string& config, const std::string& hash) {
        std::ofstream(root / "assets" / "app_config.json", std::ios::binary) << config;
        std::ofstream(root / "assets" / "hash", std::ios::binary) << hash;
        engine::FileUtils::getInstance()->purgeCachedEntries();
    }
    // One launch: the store opens the database, then the manager loads.
    QfAppConfigManager* launch() {
        QfAppConfigManager::releaseManager();
        QfProfileManager::releaseManager();
        EXPECT_TRUE(QfProfileManager::sharedManager()->_open((root / "saves" / "profile.sqlite").string()));
        return QfAppConfigManager::sharedManager();
    }
    QfMap* systemDict() { return QfProfileManager::sharedManager()->getSystemProfile()->dict(); }
    std::string facebookId(QfAppConfigManager* manager) {
        return QfMapKit::getString(QfMapKit::getObject(manager->getAppConfig(), "facebook"), "id");
    }

    fs::path root;
    Observer observer;
    int updates = 0;
};

TEST_F(AppConfigTest, DigestIsHmacSha1UnderTheBuildKey) {
    EXPECT_EQ(QfAppConfigManager::digest(kShipped), qftest::hmacSha1Hex(QF_APP_CONFIG_KEY, kShipped));
    EXPECT_EQ(std::string(QF_APP_CONFIG_KEY).size(), 40u);
}

TEST_F(AppConfigTest, FirstLaunchStoresTheShippedCopyAndLaterLaunchesReadTheStoredOne) {
    ship(kShipped, QfAppConfigManager::digest(kShipped));
    QfAppConfigManager* manager = launch();
    EXPECT_EQ(facebookId(manager), "1234567890");
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(QfMapKit::getString(systemDict(), QfAppConfigManager::kProfileKey), kShipped);

    // A newer shipped copy does not replace a stored copy whose digest holds, and nothing is announced.
    const std::string newer = R"({"facebook": {"id": "999"}})";
    ship(newer, QfAppConfigManager::digest(newer));
    manager = launch();
    EXPECT_EQ(facebookId(manager), "1234567890");
    EXPECT_EQ(updates, 1);
}

TEST_F(AppConfigTest, ADamagedStoredCopyGivesWayToTheShippedOne) {
    ship(kShipped, QfAppConfigManager::digest(kShipped));
    launch();
    std::string damaged = kShipped;
    damaged[damaged.size() - 3] = '1';  // one byte of the id
    systemDict()->insert(QfAppConfigManager::kProfileKey, QfValue::create(damaged));
    ASSERT_TRUE(QfProfileManager::sharedManager()->commitNow());

    QfAppConfigManager* manager = launch();
    EXPECT_EQ(facebookId(manager), "1234567890");
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(QfMapKit::getString(systemDict(), QfAppConfigManager::kProfileKey), kShipped) << "stored again";
}

TEST_F(AppConfigTest, ShippedCopiesThatFailGiveNoConfiguration) {
    struct Case {
        const char* what;
        std::string config;
        std::string hash;
    } cases[] = {
        {"hash followed by a line break", kShipped, QfAppConfigManager::digest(kShipped) + "\n"},
        {"wrong hash", kShipped, QfAppConfigManager::digest("other")},
        {"not an object", "[1, 2]", QfAppConfigManager::digest("[1, 2]")},
        {"not JSON", "{", QfAppConfigManager::digest("{")},
    };
    for (const Case& c : cases) {
        ship(c.config, c.hash);
        QfAppConfigManager* manager = launch();
        EXPECT_EQ(manager->getAppConfig(), nullptr) << c.what;
        EXPECT_EQ(updates, 0) << c.what;
    }
    fs::remove(root / "assets" / "app_config.json");
    engine::FileUtils::getInstance()->purgeCachedEntries();
    EXPECT_EQ(launch()->getAppConfig(), nullptr) << "no shipped copy";
}

TEST_F(AppConfigTest, ServerCopiesAreAcceptedAsSentAndStamped) {
    ship(kShipped, QfAppConfigManager::digest(kShipped));
    QfAppConfigManager* manager = launch();
    const std::string server = R"({"facebook": {"id": "42"}, "qf_eventsys": {"api_key": "k"}})";
    manager->updateAppConfig(server);
    EXPECT_EQ(facebookId(manager), "42");
    EXPECT_EQ(updates, 2);
    manager = launch();
    EXPECT_EQ(facebookId(manager), "42") << "the server's copy persisted with its own digest";

    // The same text again: nothing written, still announced and the map replaced.
    QfMap* before = manager->getAppConfig();
    before->retain();
    manager->updateAppConfig(server);
    EXPECT_NE(manager->getAppConfig(), before);
    EXPECT_EQ(updates, 3);
    before->release();

    // An empty text: stored with its digest and announced; no configuration until the next copy.
    manager->updateAppConfig("");
    EXPECT_EQ(manager->getAppConfig(), nullptr);
    EXPECT_EQ(updates, 4);
    EXPECT_EQ(QfMapKit::getString(systemDict(), QfAppConfigManager::kProfileHashKey),
              QfAppConfigManager::digest(""));
}

TEST_F(AppConfigTest, WithoutAProfileTheShippedCopyStillServes) {
    ship(kShipped, QfAppConfigManager::digest(kShipped));
    QfAppConfigManager* manager = QfAppConfigManager::sharedManager();  // the store was never opened
    EXPECT_EQ(facebookId(manager), "1234567890");
    EXPECT_EQ(updates, 1);
}

class AppConfigWithoutCrypto : public qftest::SharedStateTest {};

// Without the crypto class no digest can be computed, and an empty digest must not pass for an empty
// stored or shipped one.
TEST_F(AppConfigWithoutCrypto, NothingPassesItsCheck) {
    qftest::NoJvmScope noJvm;
    const fs::path root = fs::path(testing::TempDir()) / ("qf_appconfig_nojvm_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "app_config.json", std::ios::binary) << kShipped;
    std::ofstream(root / "hash", std::ios::binary) << "";
    ASSERT_TRUE(ndk::AssetManager::setRoot(root.string()));
    EXPECT_EQ(QfAppConfigManager::digest(kShipped), "");
    EXPECT_EQ(QfAppConfigManager::sharedManager()->getAppConfig(), nullptr);
    fs::remove_all(root);
}

}  // namespace
