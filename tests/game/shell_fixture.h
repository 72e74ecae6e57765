#pragma once

// The game started as the phone starts it: the library's own delegate installed, the library loaded and
// the renderer started on the built sample package (or on a folder of the test's), a real profile store
// in a temporary folder, the trusted clock and the device clock on test sources, no server login, the
// audio device pumped by hand, and frames run one by one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/director.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "framework/AppStartupGlue.h"
#include "framework/GameApplication.h"
#include "framework/RealtimeClock.h"
#include "framework/RootScene.h"
#include "game/core/TbAppDelegate.h"
#include "game/core/TbRootScene.h"
#include "ndk/android_log.h"
#include "ndk/asset_manager.h"
#include "ndk/audio_device.h"
#include "support/shared_state.h"

namespace shelltest {

namespace fs = std::filesystem;

constexpr float kFrame = 1.0f / 60.0f;

class ShellTest : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        _root = fs::path(testing::TempDir()) / ("qf_shell_" + std::to_string(::getpid()) + "_" +
                                                test->test_suite_name() + "_" + test->name());
        fs::remove_all(_root);
        fs::create_directories(_root / "saves");
        ASSERT_TRUE(ndk::AssetManager::setRoot(assetFolder().string()));
        ASSERT_TRUE(ndk::AudioDevice::setSinkMode(ndk::AudioDevice::SinkMode::Pumped));
        QfFileUtils::getInstance()->setWritablePath((_root / "saves/").string());
        RootScene::setServerLoginHandler([] {});
        RealtimeClock::setSecondsSinceBootSource([this] { return boot; });
        RealtimeClock::setNetworkTimeSource([this] { return device; });
        RealtimeClock::setSystemTimeSource([this] { return device; });
        RealtimeClock::setNetworkTimeRequest([] {});
        ndk::AndroidLog::startCapture();
    }
    void TearDown() override {
        ndk::AndroidLog::stopCapture();
        SharedStateTest::TearDown();
        if (!_root.empty()) fs::remove_all(_root);
    }

    // The application package: the built sample game unless a test brings its own.
    virtual fs::path assetFolder() { return QF_SAMPLE_ASSETS; }
    fs::path tempFolder() const { return _root; }

    // The library loads (the shared fixture took the delegate factory away: it is put back as the load
    // puts it) and the renderer starts: the launch runs, then the root scene's first frames.
    void start(int width = 1280, int height = 720) {
        TbAppDelegate::install();
        qfglue::onLibraryLoaded();
        GameApplication::sharedApplication()->initGLContextAttrs();
        qfglue::onRendererStarted(width, height);
        director = QfDirector::getInstance();
        root = dynamic_cast<TbRootScene*>(RootScene::sharedManager());
        ASSERT_NE(root, nullptr);
        frames(2);
    }

    void frames(int count) {
        for (int i = 0; i < count; ++i) director->runFrame(kFrame);
    }
    // A request and the frames until the state has been entered with no step pending. A loading state
    // waits for the preloader's workers, so the number of frames varies; what they bring does not.
    bool enterAndRunUntil(int requested, QfMap* userInfo, int awaited) {
        root->goToProgramState(requested, userInfo);
        return runUntil(awaited);
    }
    bool runUntil(int state) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            director->runFrame(kFrame);
            if (root->getCurrentProgramState() == state && root->getNextProgramState() == 0 &&
                !root->getLastLayer())
                return true;
            std::this_thread::yield();
        }
        return false;
    }
    // The log lines of the tag since the last call.
    std::vector<std::string> logged(const std::string& tag) {
        std::vector<std::string> lines;
        for (const auto& line : ndk::AndroidLog::takeCaptured())
            if (line.tag == tag) lines.push_back(line.message);
        return lines;
    }

    engine::Director* director = nullptr;
    TbRootScene* root = nullptr;
    double device = 1700000000.0;
    double boot = 5000.0;

  private:
    fs::path _root;
};

}  // namespace shelltest
