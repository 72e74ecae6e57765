// Shared by the scene-file tests: an application package in a temporary folder with the scene fixtures
// compiled into it, and the engine, caches and singletons reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/font_atlas.h"
#include "engine/font_system.h"
#include "engine/sprite_frame_cache.h"
#include "foundation/Localization.h"
#include "foundation/PlistManager.h"
#include "foundation/QfAFile.h"
#include "foundation/QfDirector.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/QfProfileManager.h"
#include "ndk/asset_manager.h"
#include "net/PackageManager.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"
#include "support/sprite_sheets.h"
#include "toolkit/scenefiles/FlatBuffersManager.h"
#include "tools/ccb_compiler.h"

namespace qftest {

inline std::filesystem::path fixturesFolder() {
    return (std::filesystem::path(__FILE__).parent_path() / ".." / "fixtures").lexically_normal();
}

inline std::string readFixture(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SceneFileTest : public SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        ASSERT_TRUE(ndk::AssetManager::setRoot(dir.path()));
        ASSERT_NE(QfDirector::getInstance(), nullptr);
        engine::Director::getInstance()->setOpenGLView(
            QfGLView::createWithRect("scenes", engine::Rect(0, 0, 480, 320)));
        engine::SystemFont::setFontFolders({});
        engine::SystemFont::setFallbackFontFile((fixturesFolder() / "fonts" / "DejaVuSans.ttf").string());
        for (const char* name :
             {"Languages.plist", "strings_en.plist", "strings_fr.plist", "strings_ja.plist"}) {
            write(name, readFixture(fixturesFolder() / "localization" / name));
        }
    }

    void write(const std::string& name, const std::string& bytes) {
        dir.write(name, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    }
    // Compiles JSON source into the package as name; fails the test on a compile error.
    void scene(const std::string& name, const std::string& json) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(qfccb::compileJson(json, &bytes, &error)) << name << ": " << error;
        dir.write(name, bytes);
    }
    // The fixture tests/fixtures/scenes/<stem>.json as <stem>.ccb.
    void fixtureScene(const std::string& stem) {
        scene(stem + ".ccb", readFixture(fixturesFolder() / "scenes" / (stem + ".json")));
    }
    // A sheet "sheet.plist" of 16 x 16 frames "a.png" and "b.png", an image "panel.png" and the bitmap
    // font "tiny.fnt".
    void installImages() {
        dir.write("sheet.png", encodePng(32, 16, std::vector<unsigned char>(32 * 16 * 4, 200), 4));
        SheetFrame a;
        a.name = "a.png";
        a.width = a.height = 16;
        SheetFrame b = a;
        b.name = "b.png";
        b.x = 16;
        write("sheet.plist", spriteSheetPlist({a, b}, 2, "sheet.png"));
        dir.write("panel.png", encodePng(20, 20, std::vector<unsigned char>(20 * 20 * 4, 90), 4));
        write("tiny.fnt", readFixture(fixturesFolder() / "fonts" / "tiny.fnt"));
        dir.write("tiny.png", encodePng(64, 32, std::vector<unsigned char>(64 * 32 * 4, 255), 4));
    }
    // A profile store, so that the language can be changed.
    void openProfile() {
        const std::string saves = dir.path() + "/saves/";
        std::filesystem::create_directories(saves);
        engine::FileUtils::getInstance()->setWritablePath(saves);
        ASSERT_TRUE(QfProfileManager::sharedManager()->_open(saves + "p.sqlite"));
    }
    void frame(float dt) { engine::Director::getInstance()->runFrame(dt); }

    TempDir dir;
};

}  // namespace qftest
