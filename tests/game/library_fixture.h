#pragma once

// The library's and the skill tree's tests: the sample game's scene files, texts and design data (or a
// knowledge file of the test's own), the real save, a stand-in for the chapter home screen's delegate,
// and the home screen's menu changes logged as they are posted.

#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/ref_ptr.h"
#include "engine/texture_cache.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbKnowledgeManager.h"
#include "game/core/natru/Popup.h"
#include "game/game_screen_fixture.h"
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "game/home_stand_in.h"
#include "toolkit/nodes/QfSprite.h"

namespace librarytest {

using StandInHomeScreen = gametest::HomeScreenStandIn;

class LibraryTest : public gametest::GameScreenTest {
  protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"TbLibrary", "TbKnowledge", "TbSkillTree"});
        listen = [this] {
            record(TbMainMenuLayer::kChangeMenuStateNotification, [](QfNotification* n) {
                return "menu state " + std::to_string(QfMapKit::getInt(
                                           n->userInfo, TbMainMenuLayer::kTargetMenuStateKey, -1));
            });
        };
    }

    // The popup on the root scene, its menu node below it, shown to the end.
    template <class Menu>
    Menu* open(engine::RefPtr<Menu>& menu) {
        if (!menu) {
            menu = engine::RefPtr<Menu>(Menu::create());
            if (!menu) return nullptr;
            menu->setMainMenuDelegate(&home);
            root->addChild(menu.get(), 20);
            menu->addChild(menu->getMenuNode());
        }
        menu->showMenu(false);
        frames(2);
        return menu.get();
    }

    // Owns the fragments, as the loot boxes write them.
    static void own(const std::vector<std::string>& fragments) {
        for (const std::string& fragment : fragments) save()->setKnowledgeFragmentUnlockedCount(fragment, 1);
    }
    // The sample's first three items (3, 2 and 4 fragments).
    static void completeFirstItems(int items) {
        const std::vector<std::vector<std::string>> fragments = {
            {"Fragment1-1-1", "Fragment1-1-2", "Fragment1-1-3"},
            {"Fragment1-2-1", "Fragment1-2-2"},
            {"Fragment2-1-1", "Fragment2-1-2", "Fragment2-1-3", "Fragment2-1-4"}};
        for (int i = 0; i < items; ++i) own(fragments[static_cast<size_t>(i)]);
    }

    // A "KnowledgeData.plist" of the test's own, written before start: the body of its root dictionary.
    void writeKnowledgeData(const std::string& body) {
        write("KnowledgeData.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body +
                  "</dict></plist>");
    }

    static engine::Node* below(engine::Node* node, const std::string& name) {
        return node ? QfNodeKit::getChildByName(node, name, true) : nullptr;
    }
    static bool shown(engine::Node* node) { return node && node->isVisible(); }
    // The sprite draws that image.
    static bool draws(engine::Node* node, const std::string& image) {
        auto* sprite = dynamic_cast<engine::Sprite*>(node);
        engine::Texture2D* texture = engine::Director::getInstance()->getTextureCache()->addImage(image);
        return sprite && texture && sprite->getTexture() == texture;
    }

    StandInHomeScreen home;
};

}  // namespace librarytest
