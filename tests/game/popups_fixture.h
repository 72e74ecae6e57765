#pragma once

// The game's three small popups on frames of the real director: the sample game's scene files, texts and
// design data, a real profile store under the save, the game's root scene without the framework's start,
// sounds recorded by name, and the popup steps, the pause answer and the gem changes logged as they are
// delivered.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/PopupMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbPauseMenu.h"
#include "game/game_screen_fixture.h"

namespace popupstest {

using gametest::kFrame;
using gametest::RecordingSounds;

namespace fs = std::filesystem;
using gametest::Log;

class PopupsTest : public gametest::GameScreenTest {
  protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"TbLvUpPopupMenu", "TbPauseMenu", "TbUseCurrencyMenu"});
        listen = [this] { listenToPopups(); };
        start();
    }

  private:
    void listenToPopups() {
        QfNotificationCenter* center = QfNotificationCenter::sharedManager();
        const char* steps[] = {PopupMenu::kMenuWillShowNotification, PopupMenu::kMenuDidShowNotification,
                               PopupMenu::kMenuWillHideNotification, PopupMenu::kMenuDidHideNotification};
        const char* labels[] = {"willShow", "didShow", "willHide", "didHide"};
        for (int i = 0; i < 4; ++i)
            center->addObserver(
                &observer, [this, label = std::string(labels[i])](QfNotification*) { log.push_back(label); },
                steps[i], nullptr);
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                const bool sentByPause = dynamic_cast<TbPauseMenu*>(n->sender) != nullptr;
                log.push_back(
                    std::string("pause quit=") +
                    (QfMapKit::getBool(n->userInfo, TbPauseMenu::kPauseMenu_QuitGame, false) ? "yes" : "no") +
                    (sentByPause ? "" : " from another sender"));
            },
            TbPauseMenu::kPauseMenu_DidHide, nullptr);
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                log.push_back("gems " + std::to_string(QfMapKit::getInt(n->userInfo, "oldGamePoint", -1)) +
                              "->" + std::to_string(QfMapKit::getInt(n->userInfo, "newGamePoint", -1)));
            },
            TbGameSaveManager::kGameSaveManagerGamePointDidChange, nullptr);
    }
};

}  // namespace popupstest
