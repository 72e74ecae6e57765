#pragma once

// The chest screen and the chest opening on the sample game: the slot and opening scene files, the
// sample chests, the real save, the trusted clock on test sources that the test moves, the shared
// random engine seeded, and a home screen stand-in that shows the openings as the real one does.

#include <string>
#include <vector>

#include "engine/random.h"
#include "engine/ref_ptr.h"
#include "engine/texture_cache.h"
#include "foundation/QfNodeKit.h"
#include "framework/RealtimeClock.h"
#include "game/core/TbLootBoxManager.h"
#include "game/core/TbLootBoxSlotNode.h"
#include "game/core/TbOpenLootBoxAnimationMenu.h"
#include "game/core/TbOpenLootBoxMenu.h"
#include "game/hiddenobject/TbMainMenuDelegate.h"
#include "game_screen_fixture.h"
#include "home_stand_in.h"
#include "toolkit/nodes/QfSprite.h"

namespace lootboxmenutest {

// The home screen as far as the chest screen sees it: it shows each opening on the root scene, replacing
// the one before.
struct HomeScreenStandIn : gametest::HomeScreenStandIn {
    HomeScreenStandIn() {
        showOpening = [this](QfMap* map) {
            if (opening && opening->getParent()) opening->removeFromParent();
            opening = engine::RefPtr<TbOpenLootBoxAnimationMenu>(
                TbOpenLootBoxAnimationMenu::createWithUserInfo(map));
            if (!opening) return;
            if (engine::Node* menu = opening->getMenuNode()) QfNodeKit::changeParent(menu, opening.get(), 0);
            parent->addChild(opening.get(), 20);
            opening->showMenu(true);
        };
    }

    engine::Node* parent = nullptr;
    engine::RefPtr<TbOpenLootBoxAnimationMenu> opening;
};

class LootBoxMenuTest : public gametest::GameScreenTest {
  protected:
    static constexpr double kStartTime = 1700000000.25;

    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"TbOpenLootBox", "TbLootBox"});
        RealtimeClock::setSecondsSinceBootSource([this] { return boot; });
        RealtimeClock::setNetworkTimeSource([this] { return device; });
        RealtimeClock::setSystemTimeSource([this] { return device; });
        RealtimeClock::setNetworkTimeRequest([] {});
        engine::seedSharedRandomEngine(20240601);
        start();
        home.parent = root;
    }
    void TearDown() override {
        if (home.opening && home.opening->getParent()) home.opening->removeFromParent();
        home.opening = nullptr;
        if (menu && menu->getParent()) menu->removeFromParent();
        menu = nullptr;
        GameScreenTest::TearDown();
    }

    // Time passes on the device and in the trusted clock alike.
    void advance(double seconds) {
        device += seconds;
        boot += seconds;
    }
    static double now() { return RealtimeClock::sharedManager()->getRealTime(); }

    // The chest screen as the home screen opens it, shown to the end.
    TbOpenLootBoxMenu* openMenu() {
        menu = engine::RefPtr<TbOpenLootBoxMenu>(TbOpenLootBoxMenu::create());
        if (!menu) return nullptr;
        menu->setMainMenuDelegate(&home);
        if (engine::Node* node = menu->getMenuNode()) QfNodeKit::changeParent(node, menu.get(), 0);
        root->addChild(menu.get(), 10);
        menu->showMenu(false);
        frames(2);
        played();
        return menu.get();
    }

    // Slot 1 waiting, 2 counting down for `left` seconds, 3 ended while no screen showed, 4 empty.
    void fillSlots(double left) {
        save()->setLootBoxIDForSlot(1, "box_bronze");
        save()->setLootBoxSlotCountDownEndTime(1, -1);
        save()->setLootBoxIDForSlot(2, "box_silver");
        save()->setLootBoxSlotCountDownEndTime(2, static_cast<int64_t>(now() + left));
        save()->setLootBoxIDForSlot(3, "box_gold");
        save()->setLootBoxSlotCountDownEndTime(3, static_cast<int64_t>(now()) - 5);
        save()->setLootBoxIDForSlot(4, "");
    }

    static bool shown(engine::Node* slot, const char* name) {
        engine::Node* node = QfNodeKit::getChildByName(slot, name, true);
        return node && node->isVisible();
    }
    static bool showsImage(engine::Node* parent, const char* name, const std::string& image) {
        auto* sprite = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(parent, name, true));
        return sprite && sprite->getTexture() &&
               sprite->getTexture() == engine::Director::getInstance()->getTextureCache()->addImage(image);
    }

    double device = kStartTime;
    double boot = 1000.0;
    HomeScreenStandIn home;
    engine::RefPtr<TbOpenLootBoxMenu> menu;
};

}  // namespace lootboxmenutest
