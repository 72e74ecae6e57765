// Shared by the QfSprite tests: resources in a temporary application package, and the engine, caches and
// notification centre reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/scene.h"
#include "engine/sprite_frame_cache.h"
#include "foundation/PlistManager.h"
#include "foundation/QfAFile.h"
#include "foundation/QfDirector.h"
#include "foundation/QfNotificationCenter.h"
#include "ndk/asset_manager.h"
#include "net/PackageManager.h"
#include "support/image_fixtures.h"
#include "support/shared_state.h"
#include "support/sprite_sheets.h"

namespace qftest {

inline std::vector<unsigned char> rgbaPng(int w, int h, unsigned char value = 160) {
    return encodePng(w, h, std::vector<unsigned char>(static_cast<size_t>(w * h * 4), value), 4);
}

inline SheetFrame sheetFrame(const std::string& name, float x, float y, float w, float h) {
    SheetFrame f;
    f.name = name;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    return f;
}

class QfSpriteFixture : public SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        ASSERT_TRUE(ndk::AssetManager::setRoot(dir.path()));
        ASSERT_NE(QfDirector::getInstance(), nullptr);  // installs the scaling texture cache
    }

    // A resource of the application package; returns its name.
    std::string resource(const std::string& name, const std::vector<unsigned char>& bytes) {
        dir.write(name, bytes);
        return name;
    }
    std::string resource(const std::string& name, const std::string& text) {
        return resource(name, std::vector<unsigned char>(text.begin(), text.end()));
    }
    // The node in a running scene, so that its actions run.
    engine::Scene* runInScene(engine::Node* node) {
        engine::Scene* scene = engine::Scene::create();
        scene->addChild(node);
        engine::Director::getInstance()->runWithScene(scene);
        return scene;
    }
    void frame(float dt) { engine::Director::getInstance()->runFrame(dt); }

    TempDir dir;
};

}  // namespace qftest
