/*
 * Builds the mode's start screen and turns its buttons into a task start, a language change or a
 * change of program state. A stage button's tag picks an entry of the task list, stageTasks
 * expands it, and the manager receives either one task or a queue. The language buttons switch the
 * language before entering the loading state, and both ways back end in leaveToTitle, which
 * restores the main game's language. The button observers call into this screen through a raw
 * pointer, so their lifetime is tied to it by the list of observed buttons.
 */
#include "game/tasks/TbMummificationLayer.h"

#include <new>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/Localization.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/tasks/TbMiniGameMenu.h"
#include "game/tasks/TbMummificationManager.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbMummificationLayer::kSceneFile = "MummificationLayer.ccb";
const char* const TbMummificationLayer::kChapterID = "mummification";
const char* const TbMummificationLayer::kFullStepEntry = "Mummification-FullStep";
const char* const TbMummificationLayer::kMusicEvent = "bgm_ho_play";

namespace {

// Makes the language current when it is one and differs, and drops the texts cached in the old one.
void switchLanguage(const std::string& language) {
    Localization* localization = Localization::sharedManager();
    // An empty name means keep the current language; returning here also spares the cached texts
    // when nothing changes.
    if (language.empty() || language == localization->getCurrentLanguage()) return;
    localization->setCurrentLanguage(language);
    if (TbGameStateManager* data = TbGameStateManager::sharedGameStateManager())
        data->clearCachedLocalizationDict();
}

}  // namespace

// With the list A, B, kFullStepEntry, C, index 1 gives B alone and index 2 gives A, B, C. An empty
// result tells the caller that there is nothing to start.
std::vector<std::string> TbMummificationLayer::stageTasks(const QfVector* taskList, int index) {
    std::vector<std::string> tasks;
    if (!taskList || index < 0 || static_cast<size_t>(index) >= taskList->size()) return tasks;
    const std::string entry = QfVectorKit::getString(taskList, index);
    if (entry.empty()) return tasks;
    if (entry != kFullStepEntry) {
        tasks.push_back(entry);
        return tasks;
    }
    for (int i = 0; i < static_cast<int>(taskList->size()); ++i) {
        std::string stage = QfVectorKit::getString(taskList, i);
        // The full-step entry is a marker for the whole list and not a stage, so it must not end
        // up in its own queue.
        if (!stage.empty() && stage != kFullStepEntry) tasks.push_back(std::move(stage));
    }
    return tasks;
}

// The empty string for an unknown tag makes switchLanguage do nothing.
std::string TbMummificationLayer::languageForTag(int tag) {
    switch (tag) {
        case 0:
            return "en";
        case 1:
            return "zh-Hant";
        case 2:
            return "zh-Hans";
        default:
            return std::string();
    }
}

TbMummificationLayer* TbMummificationLayer::layerWithUserInfo(QfMap* userInfo) {
    return engine::initAutoreleased(
        new (std::nothrow) TbMummificationLayer(),
        [userInfo](TbMummificationLayer* layer) { return layer->initWithUserInfo(userInfo); });
}

TbMummificationLayer::TbMummificationLayer() {
    // The mode plays the chapter's tasks and dialogues: they join the design data's tables before play.
    if (TbGameStateManager* data = TbGameStateManager::sharedGameStateManager())
        data->getChapterDataWithChapterID(kChapterID);
}

TbMummificationLayer::~TbMummificationLayer() {
    // The observers hold this screen as a plain pointer, so they have to be removed before it is
    // gone. Without a dispatcher there is nothing to remove them from.
    if (!QfTouchDispatcher::hasInstance()) return;
    for (const auto& button : _observedButtons)
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(button.get());
}

bool TbMummificationLayer::initWithUserInfo(QfMap* userInfo) {
    // The base class sets itself up first; if that fails, neither the music nor the scene is
    // started.
    if (!StandardLayer::initWithUserInfo(userInfo)) return false;
    QfSoundEventManager::sharedManager()->playSoundEvent(kMusicEvent);
    engine::Node* root = RapidCCB::node(kSceneFile, nullptr, this);
    if (!root) {
        TbCommon::showErrorAlertPopup(std::string("the mummification mode's scene \"") + kSceneFile +
                                      "\" cannot be built; the screen stays empty");
        // Success is returned although no button is observed, so the screen still exists and can
        // receive the back key.
        return true;
    }
    addChild(root);
    // Must be set before the observeButton calls below, which search for their buttons under this
    // root.
    _sceneRoot = engine::RefPtr<engine::Node>(root);
    for (const char* name :
         {"fullStepButton", "purificationButton", "dehydrationButton", "cleansingButton", "wrappingButton"})
        observeButton(name, &TbMummificationLayer::mummificationButtonOnClick);
    for (const char* name : {"engButton", "zhHanTButton", "zhHanSButton"})
        observeButton(name, &TbMummificationLayer::handleStartButtonOnClick);
    observeButton("backButton", &TbMummificationLayer::handleBackButtonOnClick);
    return true;
}

void TbMummificationLayer::observeButton(const char* name,
                                         void (TbMummificationLayer::*handler)(engine::Ref*, engine::Touch*,
                                                                               QfUIControlEvents)) {
    engine::Node* button = QfNodeKit::getChildByName(_sceneRoot.get(), name, true);
    if (!button) return;
    // The reference keeps the button alive until the destructor has used its pointer to remove the
    // observer, even if the scene lets go of it earlier.
    _observedButtons.emplace_back(button);
    // The handlers are virtual, and calling them through a member pointer still reaches a
    // subclass's override.
    QfTouchDispatcher::sharedManager()->addQfTouchObserver(
        button,
        [this, handler](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            (this->*handler)(sender, touch, event);
        },
        QfUIControlEventTouchUpInside);
}

void TbMummificationLayer::clickSound(engine::Ref* sender, engine::Touch* touch) {
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
}

void TbMummificationLayer::mummificationButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                      QfUIControlEvents /*event*/) {
    clickSound(sender, touch);
    // The cast gives null for a null sender as well as for one that is no node, so both end at the
    // check below.
    const auto* button = dynamic_cast<engine::Node*>(sender);
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    if (!button || !data) return;
    const QfVector* taskList = data->getMummificationTaskList();
    const std::vector<std::string> tasks = stageTasks(taskList, button->getTag());
    // Nothing to play must not turn the mode on: the chapter tasks' screens would report to it.
    if (tasks.empty()) return;
    TbMummificationManager* mode = TbMummificationManager::sharedManager();
    // Holds the manager for the rest of this handler, because it is still asked for its state
    // after the task start has run.
    const engine::RefPtr<TbMummificationManager> keep(mode);
    // Read before anything is started, so that the check at the end can tell a failed start from
    // an embalming that was already under way.
    const bool wasIdle = mode->getCurrentTaskID().empty() && mode->getTaskQueue()->empty();
    mode->startMummification(0.0f);
    // Decided by the entry and not by the number of tasks: a full-step list holding a single stage
    // still goes in as a queue of one.
    if (QfVectorKit::getString(taskList, button->getTag()) != kFullStepEntry) {
        mode->startTask(tasks.front());
    } else {
        QfVector* queue = QfVector::create();
        for (const std::string& task : tasks) queue->pushBack(QfValue::create(task));
        mode->startTask(queue);
    }
    // A stage whose task cannot start leaves the manager idle; the mode goes off with it.
    if (wasIdle && mode->getCurrentTaskID().empty() && mode->getTaskQueue()->empty())
        mode->endMummification();
}

// Without a node as sender the language stays as it is, but the loading state is entered all the
// same. The switch comes first so that the next state begins with the chosen language in place.
void TbMummificationLayer::handleStartButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                    QfUIControlEvents /*event*/) {
    clickSound(sender, touch);
    const auto* button = dynamic_cast<engine::Node*>(sender);
    if (button) switchLanguage(languageForTag(button->getTag()));
    RootScene::sharedManager()->goToProgramState(kGameLoadingState, nullptr);
}

void TbMummificationLayer::handleBackButtonOnClick(engine::Ref* /*sender*/, engine::Touch* /*touch*/,
                                                   QfUIControlEvents /*event*/) {
    leaveToTitle();
}

void TbMummificationLayer::handleKeyBackClicked() {
    // Popups come before the game test, so one key press closes the popup and leaves the game
    // below it untouched.
    if (TbCommon::hideCommonPopup()) return;
    if (TbMiniGameMenu* game = modeGameOnScreen()) {
        // Paused, or nothing while its actions or its pause popup run.
        if (TbMummificationManager::sharedManager()->getCurrentGameState() == kMiniGameStatePlaying)
            game->pauseButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
        // The key is used up even when the game was not paused, which keeps it from reaching
        // leaveToTitle.
        return;
    }
    leaveToTitle();
}

// Shared by the back button and the back key, so the language is restored on both paths before the
// title state is requested.
void TbMummificationLayer::leaveToTitle() {
    // The cached texts go too: they were expanded in the mode's language.
    switchLanguage(TbGameSaveManager::sharedManager()->getMainGameLanguage());
    RootScene::sharedManager()->goToProgramState(kTitleState, nullptr);
}

// The instance test comes first, so a screen on which no stage was started can answer null without
// asking for the manager.
TbMiniGameMenu* TbMummificationLayer::modeGameOnScreen() {
    if (!TbMummificationManager::hasInstance()) return nullptr;
    TbMummificationManager* mode = TbMummificationManager::sharedManager();
    auto* game = dynamic_cast<TbMiniGameMenu*>(mode->getCurrentGameMenu());
    // The cast is null when there is no menu or one of another kind. A game also has to be showing
    // while the mode is on; otherwise the back key would be spent on a game the player cannot see.
    return mode->getIsMummificationMode() && game && game->getIsShowingMenu() ? game : nullptr;
}
