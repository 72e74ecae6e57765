/*
 * Runs the chapter home screen, where a number, the menu state, decides which main menu is open
 * and how the button bar looks. Taps, notifications and the back key lead to changeMenuState,
 * which hides the old menu, shows the new one and refreshes the buttons. Menus are built on first
 * use, kept in a cache and call back through the delegate interface, while side popups are
 * likewise built late but sit in a container of their own. Initialization must find the containers
 * and buttons before the first state change, since menus are attached to them. Chapter unlocking
 * and loot box opening also pass through here, and leaving the screen goes through
 * goToProgramState.
 */
#include "game/hiddenobject/TbMainMenuLayer.h"

#include <new>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "framework/GameApplication.h"
#include "framework/PopupMenu.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbInviteFriendRewardMenu.h"
#include "game/core/TbKnowledgeDetailMenu.h"
#include "game/core/TbLibraryMenu.h"
#include "game/core/TbLootBoxManager.h"
#include "game/core/TbLootBoxSlotNode.h"
#include "game/core/TbOpenLootBoxAnimationMenu.h"
#include "game/core/TbOpenLootBoxMenu.h"
#include "game/core/TbPauseMenu.h"
#include "game/core/TbSettingMenu.h"
#include "game/core/TbSkillTreeMenu.h"
#include "game/core/TbTopBar.h"
#include "game/core/TbTutorialManager.h"
#include "game/core/TbUseCurrencyMenu.h"
#include "game/hiddenobject/TbNextStepMenu.h"
#include "game/hiddenobject/TbNextStepObject.h"
#include "game/hiddenobject/TbNotEnoughStarMenu.h"
#include "game/hiddenobject/TbSceneDetailMenu.h"
#include "game/hiddenobject/TbSceneItemCollectionMenu.h"
#include "game/hiddenobject/TbSelectSceneMenu.h"
#include "game/tasks/TbMiniGameMenu.h"
#include "game/tasks/TbSelectTaskMenu.h"
#include "game/tasks/TbTaskManager.h"
#include "game/tasks/TbTaskRewardMenu.h"
#include "ndk/android_log.h"
#include "platform/VantorWrapper.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbMainMenuLayer::kSceneFile = "TbMainMenuLayer.ccb";

namespace {

const char* const kTag = "TbMainMenuLayer";
const char* const kChallengeTutorial = "challengeModeRewardTutorial";
const char* const kChallengeStepScene = "TbTutorialHiddenObjectGame_Challenge_Mode.ccb";
const char* const kFinishedStepScene = "TbTutorialHiddenObjectGame_Finished.ccb";
const char* const kFinishedTutorial = "finishedTutorial";
const char* const kQuitCancelNotification = "kQuitAppCancel";
const char* const kChapterButton = "chapterButton";

// Ties a node name in the scene file to the menu state its button opens; the state is stored as
// the button's tag and read back when it is tapped.
struct NamedButton {
    const char* name;
    int tag;  // 0: keeps the scene file's
};
// The chapter button has tag 0 because it opens no menu: menuButtonOnClick recognizes it by
// pointer before it looks at any tag. A new menu button needs a row here to be found, tagged and
// observed.
const NamedButton kButtons[] = {{kChapterButton, 0},
                                {"sceneButton", TbMainMenuLayer::kSelectSceneMenuState},
                                {"taskButton", TbMainMenuLayer::kSelectTaskMenuState},
                                {"libraryButton", TbMainMenuLayer::kLibraryMenuState},
                                {"nextStepButton", TbMainMenuLayer::kNextStepMenuState},
                                {"openLootsButton", TbMainMenuLayer::kOpenLootBoxMenuState}};

TbGameSaveManager* save() {
    return TbGameSaveManager::sharedManager();
}

// Callers in this file test the result for null before using it; keep doing so in new code.
TbGameStateManager* data() {
    return TbGameStateManager::sharedGameStateManager();
}

// Searches the whole subtree. A missing node is logged and returned as null, so the screen still
// opens and just the feature that needs the node drops out.
engine::Node* findBelow(engine::Node* root, const std::string& name) {
    engine::Node* node = QfNodeKit::getChildByName(root, name, true);
    if (!node) __android_log_print(ANDROID_LOG_WARN, kTag, "no node \"%s\"", name.c_str());
    return node;
}

// Does nothing when the button is null, has no "icon" below it, or that node is not a sprite, so
// callers need no checks of their own.
void setIcon(engine::Node* button, const char* image) {
    if (auto* icon =
            dynamic_cast<QfSprite*>(button ? QfNodeKit::getChildByName(button, "icon", true) : nullptr))
        icon->setTextureWithFileOrFrame(image);
}

void setDotShown(engine::Node* button, bool shown) {
    if (engine::Node* dot = button ? QfNodeKit::getChildByName(button, "notifyDot", true) : nullptr)
        dot->setVisible(shown);
}

// A popup's close, as its close button would do it.
void close(PopupMenu* popup) {
    if (!popup) return;
    // The extra reference keeps the popup alive until its close handler has returned, even if
    // closing drops the last other reference.
    const engine::RefPtr<PopupMenu> keep(popup);
    popup->closeOnClick(nullptr, nullptr, 0);
}

// Acts as a tap on the step's button. The step must not be null, and it is retained because
// finishing a step can release it while its handler is still running.
void pressTutorialStep(TbTutorialStep* step) {
    const engine::RefPtr<TbTutorialStep> keep(step);
    step->CCBButtonOnClick(nullptr, nullptr, 0);
}

}  // namespace

// ---- Rules ----

TbMainMenuLayer::ButtonLook TbMainMenuLayer::buttonLook(int state) {
    // The scene detail counts as part of the scene list: in either state the scene button is lit
    // and disabled, so from the detail the back key, not this button, returns to the list. The
    // skill tree gets no such treatment, and there the library button stays enabled and unlit.
    const bool scene = state == kSelectSceneMenuState || state == kSceneDetailMenuState;
    const bool task = state == kSelectTaskMenuState;
    const bool library = state == kLibraryMenuState;
    ButtonLook look{};
    look.sceneEnabled = !scene;
    look.taskEnabled = !task;
    look.libraryEnabled = !library;
    // The next-step button is hidden in its own menu instead of being disabled.
    look.nextStepVisible = state != kNextStepMenuState;
    look.sceneIcon = scene ? "home_buttom_icon_scene_on.webp" : "home_buttom_icon_scene_off.webp";
    look.taskIcon = task ? "home_buttom_icon_task_on.webp" : "home_buttom_icon_task_off.webp";
    look.libraryIcon = library ? "home_buttom_icon_library_on.webp" : "home_buttom_icon_library_off.webp";
    // The loot box button changes its icon but is not disabled in its own menu; a tap there is
    // harmless because changeMenuState ignores a request for the current state.
    look.lootIcon = state == kOpenLootBoxMenuState ? "home_buttom_icon_identify_on.webp"
                                                   : "home_buttom_icon_identify_off.webp";
    return look;
}

// Returns 0 both for an unknown name and for the chapter button; changeMenuState treats 0 as no
// request.
int TbMainMenuLayer::buttonTag(const std::string& name) {
    for (const NamedButton& button : kButtons)
        if (name == button.name) return button.tag;
    return 0;
}

// Sub-screens step back to the menu they belong to, such as the skill tree to the library. States
// without a case, among them the scene list and the library, leave for chapter selection, so a new
// state that needs another way back must be added here.
TbMainMenuLayer::BackStep TbMainMenuLayer::backStepForMenuState(int state) {
    switch (state) {
        case kSelectTaskMenuState:
            return BackStep::TaskMenu;
        case kSceneDetailMenuState:
            return BackStep::SceneList;
        case kSkillTreeMenuState:
            return BackStep::Library;
        case kSceneItemCollectionMenuState:
            return BackStep::CollectionBack;
        default:
            return BackStep::SelectChapter;
    }
}

// Returns the entry after the first match, or an empty string when there is none. With the list
// "a", "b", "c", chapter "b" gives "c", while "c" gives "" because the loop ends once i + 1
// reaches the count of 3.
std::string TbMainMenuLayer::nextChapterID(QfVector* chapterList, const std::string& chapter) {
    if (!chapterList) return "";
    const int count = static_cast<int>(chapterList->size());
    for (int i = 0; i + 1 < count; ++i)
        if (QfVectorKit::getString(chapterList, i, "") == chapter)
            return QfVectorKit::getString(chapterList, i + 1, "");
    return "";
}

// ---- Life ----

TbMainMenuLayer* TbMainMenuLayer::layerWithUserInfo(QfMap* userInfo) {
    return engine::initAutoreleased(new (std::nothrow) TbMainMenuLayer(), [userInfo](TbMainMenuLayer* layer) {
        return layer->initWithUserInfo(userInfo);
    });
}

TbMainMenuLayer::TbMainMenuLayer() {
    // Subscribing happens in the constructor, before initWithUserInfo has set the chapter or
    // looked up any node, so a handler has to cope with members that are still null or empty.
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    using Handler = void (TbMainMenuLayer::*)(QfNotification*);
    // Wraps each member handler in a closure, so that the retaining below is written once and
    // covers every subscription made here.
    const auto on = [this, center](const char* name, Handler handler) {
        center->addObserver(
            this,
            [this, handler](QfNotification* notification) {
                // A handler may leave the state, which releases the screen.
                const engine::RefPtr<TbMainMenuLayer> keep(this);
                (this->*handler)(notification);
            },
            name, nullptr);
    };
    on(TbTaskManager::kTaskManagerTaskCompleted, &TbMainMenuLayer::handleTaskDidCompleted);
    on(TbGameSaveManager::kGameSaveManagerChapterStarDidChange, &TbMainMenuLayer::handleChapterStarDidChange);
    on(kShowKnowledgeMenuNotification, &TbMainMenuLayer::handleShowKnowledgeDetailMenuNotification);
    on(kShowNotEnoughStarMenuNotification, &TbMainMenuLayer::handleShowNotEnoughStarMenuNotification);
    on(kChangeMenuStateNotification, &TbMainMenuLayer::handleChangeMenuStateNotification);
    on(TbTopBar::kTbTopBarSettingButtonOnClickNotification,
       &TbMainMenuLayer::handleShowSettingMenuNotification);
    on(kShowInstantFinishMenuNotification, &TbMainMenuLayer::handleShowLootBoxInstantFinishMenuNotification);
    on(TbOpenLootBoxAnimationMenu::kOpenLootBoxAnimationMenuDidHide,
       &TbMainMenuLayer::handleOpenLootBoxAnimationMenuNotification);
    on(TbTaskManager::kTaskManagerRewardMenuDidHide, &TbMainMenuLayer::handleTaskRewardMenuDidHide);
    on(kUpdateNotifyDotNotification, &TbMainMenuLayer::handleUpdateNotifyDotNotification);
    on(TbMiniGameAction::kActionCallbackNotification, &TbMainMenuLayer::handleShowNextChapterStartAction);
    on(kShowInviteFriendMenuNotification, &TbMainMenuLayer::handleOpenInviteFriendRewardMenu);
    on(TbTutorialManager::kTutoStepCallbackNotification,
       &TbMainMenuLayer::handleTutorialStepDidFinishedNotification);
    on(TbTutorialManager::kTutorialDidFinishedNotification,
       &TbMainMenuLayer::handleTutorialDidFinishedNotification);
    on(GameApplication::kDidEnterBackgroundNotification,
       &TbMainMenuLayer::handleApplicationDidEnterBackground);
    on(GameApplication::kWillEnterForegroundNotification,
       &TbMainMenuLayer::handleApplicationWillEnterForeground);
}

TbMainMenuLayer::~TbMainMenuLayer() {
    // Asking for the instance first avoids creating a dispatcher during teardown merely to remove
    // observers from it.
    if (QfTouchDispatcher::hasInstance())
        for (const auto& button : _observedButtons)
            QfTouchDispatcher::sharedManager()->removeQfTouchObservers(button.get());
    // The menus may outlive the screen in an autorelease pool: they must not call back into it, and their
    // nodes leave the containers while those still exist.
    for (auto& entry : _menus) {
        // The delegate is cleared before the node is removed, so anything the menu does in
        // response to the removal no longer reaches a screen that is being destroyed.
        entry.second.setDelegate(nullptr);
        entry.second.menu->removeMenuNode();
    }
    // Entries are null for popups that were not needed during the screen's life, since they are
    // created on first use.
    PopupMenu* const popups[] = {_knowledgeDetailMenu.get(), _instantFinishMenu.get(),
                                 _notEnoughStarMenu.get(),   _settingMenu.get(),
                                 _inviteFriendMenu.get(),    _openLootBoxMenu.get()};
    for (PopupMenu* popup : popups)
        if (popup) popup->removeMenuNode();
    // The player may outlive the screen in an autorelease pool.
    if (_videoPlayer) _videoPlayer->addEventListener(nullptr);
}

// Fails when the base class fails, the chapter ID is missing or the chapter has no data. A scene
// file that cannot be built is not a failure: the screen then opens empty, and the code below
// copes with the nodes it does not find.
bool TbMainMenuLayer::initWithUserInfo(QfMap* userInfo) {
    if (!StandardLayer::initWithUserInfo(userInfo)) return false;
    _chapterID = QfMapKit::getString(userInfo, kCurChapterIDKey);
    if (_chapterID.empty()) {
        TbCommon::showErrorAlertPopup("[MainMenuLayer] invalid chapter name");
        return false;
    }
    // Testing for the key first leaves the member untouched when the caller names no scene.
    if (QfMapKit::getObject(userInfo, kSelectedSceneNameKey))
        _selectedSceneName = QfMapKit::getString(userInfo, kSelectedSceneNameKey);
    _chapterData = data() ? data()->getChapterDataWithChapterID(_chapterID) : nullptr;
    if (!_chapterData) return false;

    if (engine::Node* root = RapidCCB::node(kSceneFile, nullptr, this)) {
        addChild(root);
    } else {
        // The back key still leads to chapter selection.
        TbCommon::showErrorAlertPopup(std::string("the chapter home's scene \"") + kSceneFile +
                                      "\" cannot be built; the screen stays empty");
    }
    // These lookups search below this layer, so they have to come after the scene's root has been
    // added.
    _menuContainer = findBelow(this, "mainMenuContainer");
    _popupContainer = findBelow(this, "popupMenuContainerNode");
    _topBar = dynamic_cast<TbTopBar*>(findBelow(this, "topBar"));
    for (const NamedButton& named : kButtons) {
        auto* button = dynamic_cast<QfUIButton*>(findBelow(this, named.name));
        // A button the scene lacks gets no entry, and getButton later returns null for it, which
        // updateMenuButtons tests button by button.
        if (!button) continue;
        // The map serves lookups by name; the list filled below is what the destructor walks to
        // unregister the touch observers.
        _buttons[named.name] = button;
        // The tag becomes the menu state that a tap requests.
        if (named.tag) button->setTag(named.tag);
        _observedButtons.emplace_back(button);
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            button,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents events) {
                // A tap on the chapter button leaves this program state, which can release the
                // screen while menuButtonOnClick is still running.
                const engine::RefPtr<TbMainMenuLayer> keep(this);
                menuButtonOnClick(sender, touch, events);
            },
            QfUIControlEventTouchUpInside);
    }

    routeFirstRunTutorial();

    // A missing key gives the default menu. The range is checked here as well because
    // changeMenuState would refuse a bad number and leave the new screen without a menu; a passed
    // 0, for example, is replaced by the default.
    int target = QfMapKit::getInt(userInfo, kTargetMenuStateKey, kDefaultMenuState);
    if (target < kSelectSceneMenuState || target > kSceneItemCollectionMenuState) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "\"%s\" %d is no menu state; opening %d instead",
                            kTargetMenuStateKey, target, kDefaultMenuState);
        target = kDefaultMenuState;
    }
    changeMenuState(target);
    return true;
}

void TbMainMenuLayer::goToProgramState(int state, QfMap* userInfo) {
    if (RootScene* root = RootScene::sharedManager()) root->goToProgramState(state, userInfo);
}

// ---- Menus ----

void TbMainMenuLayer::changeMenuState(int state) {
    // Does nothing for 0 or for the state already open, so asking again for the open menu neither
    // shows it anew nor refreshes the buttons.
    if (state == 0 || state == _menuState) return;
    if (state < kSelectSceneMenuState || state > kSceneItemCollectionMenuState) {
        // Kept out so that the state always names a menu and the back key always leads somewhere.
        __android_log_print(ANDROID_LOG_WARN, kTag, "menu state %d does not exist; staying in %d", state,
                            _menuState);
        return;
    }
    // The state is set before the menu is shown, so code that runs during showMenu already sees
    // the new value. If no menu can be built, the previous one stays in _curMenu although the
    // state has moved on, which is why other methods check the type of _curMenu as well as the
    // state.
    _menuState = state;
    if (PopupMenu* menu = getMenuFromState(state)) {
        const bool hadMenu = _curMenu != nullptr;
        if (_curMenu) _curMenu->hideMenu(false);
        // The flag is false for the first menu of the screen and true for each one that replaces
        // another.
        menu->showMenu(hadMenu);
        _curMenu = menu;
    }
    updateMenuButtons();
}

// Looks without building, unlike getMenuFromState, for callers that must not create a menu as a
// side effect.
PopupMenu* TbMainMenuLayer::getCachedMenu(int state) const {
    const auto found = _menus.find(state);
    return found == _menus.end() ? nullptr : found->second.menu.get();
}

// Makes, caches and attaches the menu for a state. The Menu type needs create, setMainMenuDelegate
// and getMenuNode. The caller must have checked that _menuContainer exists, as it is used here
// without a test.
template <class Menu>
PopupMenu* TbMainMenuLayer::buildMenu(int state) {
    Menu* menu = Menu::create();
    if (!menu) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "the menu of state %d cannot be made", state);
        return nullptr;
    }
    menu->setMainMenuDelegate(this);
    // The cache holds a plain PopupMenu, so the closure keeps the concrete type that is needed to
    // clear the delegate later. Its raw pointer stays valid because the reference in the same
    // entry keeps the menu alive.
    _menus[state] = CachedMenu{engine::RefPtr<PopupMenu>(menu),
                               [menu](TbMainMenuDelegate* delegate) { menu->setMainMenuDelegate(delegate); }};
    // On the running scene, so that its own timers and actions run; it draws nothing itself.
    addChild(menu);
    // The menu object is a child of this layer while its visible node goes into the container, so
    // the two have separate parents and detaching one does not detach the other.
    if (engine::Node* node = menu->getMenuNode()) _menuContainer->addChild(node);
    return menu;
}

// Returns the cached menu or builds it, without showing it. One instance serves a state for the
// life of the screen, so a menu keeps its contents between visits. The result is null for 0, for
// an unknown state or when the scene had no menu container.
PopupMenu* TbMainMenuLayer::getMenuFromState(int state) {
    if (state == 0 || !_menuContainer) return nullptr;
    if (PopupMenu* cached = getCachedMenu(state)) return cached;
    switch (state) {
        case kSelectSceneMenuState:
            return buildMenu<TbSelectSceneMenu>(state);
        case kSelectTaskMenuState:
            return buildMenu<TbSelectTaskMenu>(state);
        case kLibraryMenuState:
            return buildMenu<TbLibraryMenu>(state);
        case kNextStepMenuState:
            return buildMenu<TbNextStepMenu>(state);
        case kSceneDetailMenuState:
            return buildMenu<TbSceneDetailMenu>(state);
        case kOpenLootBoxMenuState:
            return buildMenu<TbOpenLootBoxMenu>(state);
        case kSkillTreeMenuState:
            return buildMenu<TbSkillTreeMenu>(state);
        case kSceneItemCollectionMenuState:
            return buildMenu<TbSceneItemCollectionMenu>(state);
        default:
            return nullptr;
    }
}

QfUIButton* TbMainMenuLayer::getButton(const std::string& name) const {
    const auto found = _buttons.find(name);
    return found == _buttons.end() ? nullptr : found->second;
}

// Can be called at any time, also when the state has not changed: the notify-dot notification uses
// it to refresh the dots.
void TbMainMenuLayer::updateMenuButtons() {
    const ButtonLook look = buttonLook(_menuState);
    if (QfUIButton* scene = getButton("sceneButton")) {
        scene->setEnabled(look.sceneEnabled);
        setIcon(scene, look.sceneIcon);
    }
    if (QfUIButton* task = getButton("taskButton")) {
        task->setEnabled(look.taskEnabled);
        setIcon(task, look.taskIcon);
    }
    if (QfUIButton* library = getButton("libraryButton")) {
        library->setEnabled(look.libraryEnabled);
        setIcon(library, look.libraryIcon);
        // One dot stands for two things: new knowledge or a new skill is enough to show it.
        setDotShown(library, save()->getShouldShowNewKnowledgeNotification() ||
                                 save()->getShouldShowNewSkillNotification());
    }
    if (QfUIButton* nextStep = getButton("nextStepButton")) nextStep->setVisible(look.nextStepVisible);
    if (QfUIButton* loot = getButton("openLootsButton")) {
        setIcon(loot, look.lootIcon);
        // The dot shows for a pending loot box notice or as long as some box can be opened.
        setDotShown(loot, save()->getShouldShowLootboxMenuNotification() ||
                              TbLootBoxManager::sharedManager()->hasOpenableBox());
    }
}

void TbMainMenuLayer::menuButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                        QfUIControlEvents /*events*/) {
    // Blocks a second tap that arrives while the first is still being handled. Any new early
    // return placed after _busy is set must either clear it or be on the way out of the screen, or
    // the whole bar goes dead.
    if (_busy) return;
    // The click sounds for a real touch; a call made from code with a null touch stays silent.
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    auto* button = dynamic_cast<QfUIButton*>(sender);
    if (!button) return;
    _busy = true;
    if (button == getButton(kChapterButton)) {
        // Stays busy: the screen is on its way out.
        goToProgramState(kSelectChapterState, nullptr);
        return;
    }
    const int tag = button->getTag();
    // Reported before the change, while _menuState still holds the old value. Tapping the loot box
    // button inside its own menu, for example, gives equal numbers and sends no event.
    if (tag != _menuState) {
        QfMap* params = QfMap::create();
        params->insert(kTargetMenuStateKey, QfValue::create(tag));
        VantorWrapper::reportAppEvent("Menu Bar Button Clicked", params);
    }
    changeMenuState(tag);
    _busy = false;
}

void TbMainMenuLayer::handleChangeMenuStateNotification(QfNotification* notification) {
    QfMap* info = notification ? notification->userInfo : nullptr;
    if (!info) return;
    // A notification without a target state opens the scene list.
    const int target = QfMapKit::getInt(info, kTargetMenuStateKey, kSelectSceneMenuState);
    // The detail menu needs a scene, so a request without a name is refused and the open menu
    // stays. The name is stored before the state changes, so that the menu finds it through
    // getSelectedSceneName when it is shown.
    if (target == kSceneDetailMenuState) {
        const std::string scene = QfMapKit::getString(info, kSelectedSceneNameKey);
        if (scene.empty()) {
            TbCommon::showErrorAlertPopup("[MainMenuLayer] Not Specified Scene name to show Scene Detail");
            return;
        }
        _selectedSceneName = scene;
    }
    changeMenuState(target);
}

void TbMainMenuLayer::handleTaskDidCompleted(QfNotification* /*notification*/) {
    // The open tasks are cached: the finished one leaves the list and the tasks it opened join it.
    TbTaskManager::sharedManager()->updateChapterActivatedTaskList(_chapterID);
    // The task manager's list is refreshed whichever menu is open, but the view is updated just
    // when the task menu is the current one.
    if (_menuState != kSelectTaskMenuState) return;
    if (auto* tasks = dynamic_cast<TbSelectTaskMenu*>(_curMenu)) tasks->updateTaskList();
}

void TbMainMenuLayer::handleChapterStarDidChange(QfNotification* /*notification*/) {
    // The scene list and the task list are the two menus refreshed when the stars change; with any
    // other state open the notification has no effect here.
    if (_menuState == kSelectSceneMenuState) {
        if (auto* scenes = dynamic_cast<TbSelectSceneMenu*>(_curMenu)) scenes->updateChapterContent();
    } else if (_menuState == kSelectTaskMenuState) {
        if (auto* tasks = dynamic_cast<TbSelectTaskMenu*>(_curMenu)) tasks->updateChapterContent();
    }
}

void TbMainMenuLayer::handleUpdateNotifyDotNotification(QfNotification* /*notification*/) {
    updateMenuButtons();
}

QfVector* TbMainMenuLayer::getNextStepDataList() {
    // Created on first request and then reused, so updateNextStepDataList passes the same vector
    // on each call and a menu holding the pointer keeps a valid list.
    if (!_nextSteps) _nextSteps = engine::RefPtr<QfVector>(QfVector::create());
    return _nextSteps.get();
}

void TbMainMenuLayer::updateNextStepDataList() {
    TbNextStepObject::buildNextStepList(_chapterID, getNextStepDataList());
}

// ---- Appearing and the next chapter ----

void TbMainMenuLayer::layerWillAppear(bool animated) {
    StandardLayer::layerWillAppear(animated);
    if (data()) data()->playNextBGM();
    checkNextChapterUnlocked();
    if (!save()->getChapterStartActionShowed(_chapterID)) showChapterStartActions();
    if (shouldShowChallengeModeTutorialVideo()) startChallengeModeTutorial();
}

// Leaves for chapter selection when a following chapter exists, its unlock animation has not been
// shown and its prerequisite is fulfilled. It runs when the screen appears and after a task reward
// menu hides. The unlocked flag is saved before leaving, so chapter selection finds it set.
void TbMainMenuLayer::checkNextChapterUnlocked() {
    if (!data()) return;
    const std::string next = nextChapterID(data()->getChapterList(), _chapterID);
    if (next.empty() || save()->getIsUnlockChapterAnimShowed(next)) return;
    if (!data()->getChapterPrerequisiteFulfilled(next)) return;
    save()->setIsChapterUnlocked(next, true);
    // The chapter selection plays the unlock animation and records it shown.
    goToProgramState(kSelectChapterState, nullptr);
}

// The unlock check waits until the reward menu has hidden, so that leaving the screen does not cut
// the reward short.
void TbMainMenuLayer::handleTaskRewardMenuDidHide(QfNotification* /*notification*/) {
    checkNextChapterUnlocked();
    showCountdownTutorialWhenDue();
}

// ---- Side popups ----

template <class Popup>
Popup* TbMainMenuLayer::sidePopup(engine::RefPtr<Popup>& popup, int zOrder) {
    // Each popup is made once and then reused through the reference passed in. The z-order
    // therefore counts on the first call alone; a later call with another value changes nothing.
    if (popup) return popup.get();
    if (!_popupContainer) return nullptr;  // logged when the scene was read
    Popup* made = Popup::create();
    if (!made) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "a side popup cannot be made");
        return nullptr;
    }
    popup = engine::RefPtr<Popup>(made);
    addChild(made);
    // The visible node moves to the popup container, while the popup object stays a child of this
    // layer.
    if (engine::Node* node = made->getMenuNode()) QfNodeKit::changeParent(node, _popupContainer, zOrder);
    return made;
}

void TbMainMenuLayer::handleShowKnowledgeDetailMenuNotification(QfNotification* notification) {
    const std::string knowledge =
        QfMapKit::getString(notification ? notification->userInfo : nullptr, kKnowledgeIDKey);
    TbKnowledgeDetailMenu* popup = sidePopup(_knowledgeDetailMenu, kKnowledgeDetailZOrder);
    // An empty ID shows nothing, though the popup may have been created by then. The ID has to be
    // set before showMenu so that the right entry appears.
    if (!popup || knowledge.empty()) return;
    popup->setKnowledgeID(knowledge);
    popup->showMenu(true);
}

void TbMainMenuLayer::handleShowSettingMenuNotification(QfNotification* /*notification*/) {
    if (TbSettingMenu* popup = sidePopup(_settingMenu, 0)) popup->showMenu(true);
}

void TbMainMenuLayer::handleOpenInviteFriendRewardMenu(QfNotification* /*notification*/) {
    if (TbInviteFriendRewardMenu* popup = sidePopup(_inviteFriendMenu, 0)) popup->showMenu(true);
}

void TbMainMenuLayer::handleShowNotEnoughStarMenuNotification(QfNotification* /*notification*/) {
    if (TbNotEnoughStarMenu* popup = sidePopup(_notEnoughStarMenu, 0)) popup->showMenu(true);
}

void TbMainMenuLayer::handleShowLootBoxInstantFinishMenuNotification(QfNotification* notification) {
    // The offer takes its price and slot from the sender, so a notification posted by anything
    // other than a slot node is ignored.
    auto* slotNode = dynamic_cast<TbLootBoxSlotNode*>(notification ? notification->sender : nullptr);
    if (!slotNode) return;
    TbUseCurrencyMenu* popup = sidePopup(_instantFinishMenu, kInstantFinishZOrder);
    if (!popup) return;
    // Price and slot are copied when the offer opens and captured by the confirm callback. If the
    // offer says 30, confirming charges 30 even if the slot node would quote 25 by then.
    const int cost = slotNode->getInstantFinishCost();
    const int slot = slotNode->getLootBoxSlotIndex();
    popup->setLocalizedContent("CONFIRM_INSTANT_FINISH", {cost});
    popup->setCurrencyAmount(cost);
    // The popup is the screen's and goes with it.
    popup->setConfirmCallback([this, slot, cost] { lootBoxInstantFinish(slot, cost); });
    popup->showMenu(true);
}

// Runs when the player confirms. The order matters: balance and box are checked first, then the
// points are spent, and the box is opened last, so a failed check costs nothing.
void TbMainMenuLayer::lootBoxInstantFinish(int slot, int cost) {
    if (save()->getGamePoint() < cost) return;
    // The ID is read before the box is opened, since the popup and the event still need it once
    // the slot has been processed.
    const std::string box = save()->getLootBoxIDForSlot(slot);
    if (box.empty()) {
        // Emptied since the offer (opened another way): nothing to pay for.
        __android_log_print(ANDROID_LOG_WARN, kTag, "slot %d holds no box to finish", slot);
        return;
    }
    if (!TbUseCurrencyMenu::spendGamePointIfEnough(cost)) return;
    QfVector* result = TbLootBoxManager::sharedManager()->openBox(slot, nullptr);
    QfMap* opened = QfMap::create();
    opened->insert(TbLootBoxManager::kLootBoxID, QfValue::create(box));
    // Without a result the key is left out, and the animation popup is still opened with the box
    // ID.
    if (result) opened->insert(TbLootBoxManager::kLootBoxResult, result);
    showOpenLootBoxAnimationMenu(opened);
    // Uses getMenuFromState because the confirmation can come while another menu is open; the loot
    // box menu is then updated in the cache, or built, without being shown.
    if (auto* chests = dynamic_cast<TbOpenLootBoxMenu*>(getMenuFromState(kOpenLootBoxMenuState)))
        chests->updateNodeAtIndex(slot);
    QfMap* params = QfMap::create();
    params->insert("box", QfValue::create(box));
    VantorWrapper::reportAppEvent("Loot: Instant Finish", params);
}

// A new popup is built for each box and the old one is removed first, so at most one exists at a
// time. This differs from the side popups, which are reused.
void TbMainMenuLayer::showOpenLootBoxAnimationMenu(QfMap* map) {
    removeOpenLootBoxAnimationMenu();
    TbOpenLootBoxAnimationMenu* popup = TbOpenLootBoxAnimationMenu::createWithUserInfo(map);
    if (!popup) return;
    _openLootBoxMenu = engine::RefPtr<TbOpenLootBoxAnimationMenu>(popup);
    addChild(popup);
    engine::Node* node = popup->getMenuNode();
    if (node && _popupContainer) QfNodeKit::changeParent(node, _popupContainer, 0);
    popup->showMenu(false);
}

void TbMainMenuLayer::removeOpenLootBoxAnimationMenu() {
    if (!_openLootBoxMenu) return;
    // The member is cleared before anything is detached, so a nested call finds nothing left to
    // remove, and the local reference keeps the popup alive until both removals are done.
    const engine::RefPtr<TbOpenLootBoxAnimationMenu> popup = _openLootBoxMenu;
    _openLootBoxMenu = engine::RefPtr<TbOpenLootBoxAnimationMenu>();
    // Node and popup have different parents, the popup container and this layer, so each has to be
    // removed on its own.
    if (engine::Node* node = popup->getMenuNode()) node->removeFromParent();
    popup->removeFromParent();
}

void TbMainMenuLayer::handleOpenLootBoxAnimationMenuNotification(QfNotification* notification) {
    // Going through std::string compares the characters of the name, not the addresses of two
    // literals.
    if (!notification ||
        std::string(notification->name) != TbOpenLootBoxAnimationMenu::kOpenLootBoxAnimationMenuDidHide)
        return;
    removeOpenLootBoxAnimationMenu();
}

// ---- Back key ----

void TbMainMenuLayer::handleKeyBackClicked() {
    // Offers the key to one layer after another: the challenge tutorial, the first-run tutorial,
    // an open dialogue, a common popup and last the menus. The first that takes it ends the
    // search, so one press does one thing. The screen is retained because several of these paths
    // can leave it.
    const engine::RefPtr<TbMainMenuLayer> keep(this);
    // hasInstance keeps a key press from creating a manager that nothing has needed so far.
    TbTutorialManager* tutorials =
        TbTutorialManager::hasInstance() ? TbTutorialManager::sharedManager() : nullptr;
    TbTutorialStep* step = tutorials ? tutorials->getCurTutorialStep() : nullptr;
    // While this tutorial is showing, the key is swallowed on all of its steps; on the one step
    // named here it also presses the step's button.
    if (tutorials && tutorials->getCurrentShowingTutorialId() == kChallengeTutorial) {
        if (step && step->getCCBName() == kChallengeStepScene) pressTutorialStep(step);
        return;
    }
    TbDialogueManager* dialogues =
        TbDialogueManager::hasInstance() ? TbDialogueManager::sharedManager() : nullptr;
    const bool dialogueOpen = dialogues && dialogues->getCurDialogueMenu();
    // The first-run tutorial counts as over when either record says so. Until then the key does
    // not reach the menus: at most it presses the final step, advances a dialogue, hides a popup
    // or offers to quit.
    if (save()->getCurTutorialStep() != kFinishedTutorial &&
        !save()->getFinishedTutorialStep(kFinishedTutorial)) {
        if (step && step->getCCBName() == kFinishedStepScene) {
            pressTutorialStep(step);
        } else if (dialogueOpen) {
            dialogues->runNextAction();
        } else if (!TbCommon::hideCommonPopup()) {
            TbCommon::showQuitGamePopup(this, kQuitCancelNotification);
        }
        return;
    }
    if (dialogueOpen) {
        dialogues->runNextAction();
        return;
    }
    if (TbCommon::hideCommonPopup()) return;
    handleBackInMenus();
}

void TbMainMenuLayer::handleBackInMenus() {
    // Checked in this order, and one press closes the first popup that is showing. Being created
    // is not enough, since hidden popups are kept for reuse.
    PopupMenu* const popups[] = {_settingMenu.get(), _inviteFriendMenu.get(), _instantFinishMenu.get()};
    for (PopupMenu* popup : popups)
        if (popup && popup->getIsShowingMenu()) {
            close(popup);
            return;
        }
    switch (backStepForMenuState(_menuState)) {
        case BackStep::TaskMenu:
            handleBackInTaskMenu();
            return;
        case BackStep::SceneList:
            changeMenuState(kSelectSceneMenuState);
            return;
        case BackStep::Library:
            changeMenuState(kLibraryMenuState);
            return;
        case BackStep::CollectionBack:
            // Asks the cache and does not build: if the state was set but its menu could not be
            // made, the key falls back to chapter selection instead of doing nothing.
            if (auto* collection = dynamic_cast<TbSceneItemCollectionMenu*>(getCachedMenu(_menuState))) {
                const engine::RefPtr<TbSceneItemCollectionMenu> keepMenu(collection);
                collection->backBtnOnClick(nullptr, nullptr, 0);
            } else {
                goToProgramState(kSelectChapterState, nullptr);
            }
            return;
        case BackStep::SelectChapter:
            goToProgramState(kSelectChapterState, nullptr);
            return;
    }
}

void TbMainMenuLayer::handleBackInTaskMenu() {
    TbTaskManager* tasks = TbTaskManager::hasInstance() ? TbTaskManager::sharedManager() : nullptr;
    // Without a task manager the state counts as idle, so inside the branch below tasks cannot be
    // null.
    const int gameState = tasks ? tasks->getCurrentGameState() : kMiniGameStateIdle;
    if (gameState != kMiniGameStateIdle) {
        auto* game = dynamic_cast<TbMiniGameMenu*>(tasks->getCurrentGameMenu());
        // The key pauses a running mini game and closes the pause menu of a paused one. In any
        // other state that is not idle it closes the reward menu. A missing menu is tolerated,
        // since close ignores null.
        if (gameState == kMiniGameStatePlaying) {
            if (game) {
                const engine::RefPtr<TbMiniGameMenu> keepGame(game);
                game->pauseButtonOnClick(nullptr, nullptr, 0);
            }
        } else if (gameState == kMiniGameStatePaused) {
            if (game) close(game->getPauseMenu());
        } else {
            close(tasks->getTaskRewardMenu());
        }
        // While a mini game is not idle the key ends here, so it cannot leave the screen in the
        // middle of a game.
        return;
    }
    if (_notEnoughStarMenu && _notEnoughStarMenu->getIsShowingMenu()) {
        close(_notEnoughStarMenu.get());
        return;
    }
    // Only while it shows: a kept, hidden confirmation would otherwise swallow the key for good.
    TbUseCurrencyMenu* confirmation = tasks ? tasks->getUseCurrencyMenu() : nullptr;
    if (confirmation && confirmation->getIsShowingMenu()) {
        close(confirmation);
        return;
    }
    // Reached when no game is active and neither popup above is showing.
    goToProgramState(kSelectChapterState, nullptr);
}
