#pragma once

// The design data's tests: the game's player state registered as the game's delegate registers it, the
// data files copied from tests/fixtures/game/data/ (or the sample game's resources) into a temporary
// resource folder read through the real file lookup, a real profile store for the save, and the reports
// of the data faults caught from the Android log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/file_utils.h"
#include "foundation/AutoClassManager.h"
#include "foundation/PlistManager.h"
#include "framework/QfProfileManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "ndk/android_log.h"
#include "ndk/asset_manager.h"
#include "support/shared_state.h"

namespace gamedatatest {

namespace fs = std::filesystem;

inline fs::path dataFixtures() {
    return fs::path(__FILE__).parent_path() / ".." / "fixtures" / "game" / "data";
}

class GameDataTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        _root = fs::path(testing::TempDir()) /
                ("qf_gamedata_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(_root);
        fs::create_directories(assets());
        fs::create_directories(_root / "saves");
        installFolder(resourceFolder());
        ASSERT_TRUE(ndk::AssetManager::setRoot(assets().string()));
        engine::FileUtils::getInstance()->setWritablePath((_root / "saves/").string());
        ASSERT_TRUE(QfProfileManager::sharedManager()->_open((_root / "saves" / "profile.sqlite").string()));
        AutoClassManager::sharedManager()->registerAutoClass(
            "GameStateManager", []() -> engine::Ref* { return TbGameStateManager::createInstance(); });
        ndk::AndroidLog::startCapture();
    }
    void TearDown() override {
        ndk::AndroidLog::stopCapture();
        SharedStateTest::TearDown();
        // Empty when a subclass skipped the test before the set-up.
        if (!_root.empty()) fs::remove_all(_root);
    }

    // The folder whose files the test's resources start with.
    virtual fs::path resourceFolder() const { return dataFixtures(); }

    fs::path assets() const { return _root / "assets"; }
    void installFolder(const fs::path& folder) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), assets() / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
    }
    void removeAsset(const std::string& name) { fs::remove(assets() / name); }
    // The fixture's file, under its own or another name.
    void restoreAsset(const std::string& name, const std::string& as = std::string()) {
        fs::copy_file(dataFixtures() / name, assets() / (as.empty() ? name : as),
                      fs::copy_options::overwrite_existing);
    }
    void writeAsset(const std::string& name, const std::string& text) {
        std::ofstream(assets() / name, std::ios::binary) << text;
    }
    static std::string plist(const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
               "</dict></plist>";
    }

    TbGameStateManager* data() { return TbGameStateManager::sharedGameStateManager(); }
    TbGameSaveManager* save() { return TbGameSaveManager::sharedManager(); }

    // The messages reported through TbCommon::showErrorAlertPopup since the last call.
    std::vector<std::string> reports() {
        std::vector<std::string> messages;
        for (const auto& line : ndk::AndroidLog::takeCaptured())
            if (line.tag == "TbCommon") {
                EXPECT_EQ(line.priority, ANDROID_LOG_WARN) << line.message;
                messages.push_back(line.message);
            }
        return messages;
    }
    // Whether one of the messages reported since the last call contains the text.
    bool reported(const std::string& text) {
        for (const auto& message : reports())
            if (message.find(text) != std::string::npos) return true;
        return false;
    }

  private:
    fs::path _root;
};

}  // namespace gamedatatest
