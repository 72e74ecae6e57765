#pragma once

// Dialogues and tutorials on frames of the real director: the sample game's design data, texts and scene
// files (the two dialogue layouts and every tutorial overlay), a real profile file under the save that a
// test can close and reopen as a restart does, the game's root scene without the framework's start,
// sounds recorded by name, and the dialogue and tutorial notifications logged as they are delivered.

#include <gtest/gtest.h>

#include <string>

#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbDialogueMenu.h"
#include "game/core/TbTutorialManager.h"
#include "game/game_screen_fixture.h"

namespace dialoguetest {

using gametest::kFrame;
using gametest::RecordingSounds;

using gametest::Log;

class DialogueTest : public gametest::GameScreenTest {
  protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        // The dialogue layouts and the tutorial overlays, as the sample build compiles them.
        installScenes({"TbDialogueMenu", "TbMummificationDialogueMenu", "TbTutorial"});
        listen = [this] { listenToDialogues(); };
        start(true);
    }

    static TbDialogueManager* dialogues() { return TbDialogueManager::sharedManager(); }
    static TbDialogueMenu* menu() { return TbDialogueManager::sharedManager()->getCurDialogueMenu(); }

  private:
    void listenToDialogues() {
        QfNotificationCenter* center = QfNotificationCenter::sharedManager();
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                log.push_back("dialogue end " +
                              QfMapKit::getString(n->userInfo, TbDialogueManager::kDialogueIDKey));
            },
            TbDialogueManager::kDialogueMenuDidHideNotification, nullptr);
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                log.push_back("step " +
                              QfMapKit::getString(n->userInfo, TbTutorialManager::kCallbackNameKey));
            },
            TbTutorialManager::kTutoStepCallbackNotification, nullptr);
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                log.push_back("finished " +
                              QfMapKit::getString(n->userInfo, TbTutorialManager::kTutoNameKey));
            },
            TbTutorialManager::kTutorialDidFinishedNotification, nullptr);
    }
};

}  // namespace dialoguetest
