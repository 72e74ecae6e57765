#pragma once

// The chapter home screen's menus opened as popups on the root scene of a screen test, with a stand-in
// home screen as their delegate.

#include <string>

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfNodeKit.h"

namespace gametest {

// Base: the screen test; Home: its stand-in home screen (a HomeScreenStandIn).
template <class Base, class Home>
class HomeMenuFixture : public Base {
  protected:
    // The popup on the root scene with its menu node below it, shown to the end.
    template <class Menu>
    Menu* open(engine::RefPtr<Menu>& menu, bool withDelegate = true) {
        if (!menu) {
            menu = engine::RefPtr<Menu>(Menu::create());
            if (!menu) return nullptr;
            if (withDelegate) menu->setMainMenuDelegate(&home);
            this->root->addChild(menu.get(), 20);
            menu->addChild(menu->getMenuNode());
        }
        menu->showMenu(false);
        this->frames(2);
        return menu.get();
    }

    static engine::Node* below(engine::Node* node, const std::string& name) {
        return node ? QfNodeKit::getChildByName(node, name, true) : nullptr;
    }
    static bool shown(engine::Node* node) { return node && node->isVisible(); }

    Home home;
};

}  // namespace gametest
