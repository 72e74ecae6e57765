/*
 * Plays a dialogue as a list of actions in a popup on the root scene. showDialogue reads the
 * records, opens the popup and runs the first step; each later runNextAction moves _actionIndex on
 * and performs actions up to one that doesn't chain to the next. Once the list is used up the
 * popup is hidden, or removed as soon as it has appeared, and the hide handling resets the state
 * and posts the end. _actionIndex is -1 before the first step, and at or past the list's size
 * while an ended dialogue waits for its popup to appear.
 */
#include "game/core/TbDialogueManager.h"

#include <new>

#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbDialogueMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbGameStateManagerSupport.h"

const char* const TbDialogueManager::kDialogueMenuDidHideNotification = "kDialogueMenuDidHideNotification";
const char* const TbDialogueManager::kDialogueIDKey = "dialogueID";
const char* const TbDialogueManager::kDefaultCCBFile = "TbDialogueMenu.ccb";
const char* const TbDialogueManager::kMummificationCCBFile = "TbMummificationDialogueMenu.ccb";

// ---- TbDialogueAction ----

TbDialogueAction* TbDialogueAction::actionWithDict(QfMap* record) {
    return engine::initAutoreleased(
        new (std::nothrow) TbDialogueAction(),
        [record](TbDialogueAction* action) { return action->initWithDict(record); });
}

// The match is exact, case included: "showcharacter" gives kUnknown, which performAction passes
// over.
int TbDialogueAction::kindOfName(const std::string& name) {
    if (name == "ChangeBackground") return kChangeBackground;
    if (name == "ShowCharacter") return kShowCharacter;
    if (name == "HideCharacter") return kHideCharacter;
    if (name == "SetDialogue") return kSetDialogue;
    return kUnknown;
}

TbDialogueAction::~TbDialogueAction() = default;

bool TbDialogueAction::initWithDict(QfMap* record) {
    if (!record) return true;
    const std::string owner = "dialogue action";
    if (record->contains("action")) _kind = kindOfName(tbdata::textField(record, "action", "", owner));
    // Each field is its own default, so an absent key leaves it alone: without "filename" the name
    // stays "empty.png", and without "next" the action ends its step.
    _target = tbdata::textField(record, "target", _target, owner);
    _characterID = tbdata::textField(record, "characterID", _characterID, owner);
    _dialogue = tbdata::textField(record, "dialogue", _dialogue, owner);
    _fileName = tbdata::textField(record, "filename", _fileName, owner);
    _animate = tbdata::boolField(record, "animate", _animate, owner);
    _next = tbdata::boolField(record, "next", _next, owner);
    return true;
}

// ---- TbDialogueManager ----

TbDialogueManager::TbDialogueManager() = default;

TbDialogueManager::~TbDialogueManager() {
    // Only the node is taken away; going through removeDialogueMenu would post the end from a
    // manager being destroyed.
    if (_curMenu) _curMenu->removeMenuNode();
}

bool TbDialogueManager::init() {
    return true;
}

void TbDialogueManager::showDialogue(const std::string& dialogue, const std::string& ccbFile, bool force) {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    // This test and the root scene's come before anything changes, so a refused call leaves an
    // open dialogue running.
    if (!force && save->getDialogueShowedCount(dialogue) > 0) return;
    if (!RootScene::hasInstance()) {
        TbCommon::showErrorAlertPopup("[TbDialogueManager] no root scene to show " + dialogue);
        return;
    }
    // An observer of the hide may open a dialogue of its own: that one goes too, this call wins.
    while (_curMenu) removeDialogueMenu();

    // Set after the removal loop, because the hide handling resets these same fields.
    _actions.clear();
    _curDialogueID = dialogue;
    // runNextAction counts up before it reads, so -1 makes the first action index 0.
    _actionIndex = -1;
    _ccbFile = ccbFile;
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    if (QfVector* records = data ? data->getDialogueData(dialogue) : nullptr) {
        for (engine::Ref* element : *records) {
            QfMap* record = tbdata::asMap(element);
            // A bad record is dropped and the rest close up: three records with a bad second one
            // give two actions, at 0 and 1.
            if (!record) {
                TbCommon::showErrorAlertPopup("[TbDialogueManager] a step of " + dialogue +
                                              " is not a dictionary");
                continue;
            }
            if (TbDialogueAction* action = TbDialogueAction::actionWithDict(record))
                _actions.emplace_back(action);
        }
    }

    _curMenu = engine::RefPtr<TbDialogueMenu>::adopt(new (std::nothrow) TbDialogueMenu());
    if (_curMenu && !_curMenu->init()) _curMenu = nullptr;
    // Left before the count goes up, so an unforced call can try this dialogue again.
    if (!_curMenu) return;
    RootScene* root = RootScene::sharedManager();
    root->addChild(_curMenu->getMenuNode(), QfNodeKit::getMaxZOrderOfChild(root) + 1);
    // Has to precede runNextAction, which does nothing unless the menu is showing.
    _curMenu->showMenu(false);

    save->increaseDialogueShowedCount(dialogue);
    runNextAction();
}

void TbDialogueManager::runNextAction() {
    if (!_curMenu || !_curMenu->getIsShowingMenu()) return;
    // Keeps the popup alive through the step and serves below to tell whether it is still the
    // current one.
    const engine::RefPtr<TbDialogueMenu> menu = _curMenu;
    for (;;) {
        ++_actionIndex;
        // With three actions the index is 2 after the last, and the next call makes it 3 and ends
        // the dialogue. While the popup is still appearing the index stays there as the mark
        // handleDialogueMenuDidShow looks for.
        if (_actionIndex >= static_cast<int>(_actions.size())) {
            // Still appearing: the did-show closes it.
            if (menu->getMenuDidShow()) {
                _actionIndex = -1;
                menu->hideMenu(true);
            }
            return;
        }
        // Held: a step never clears the list, but the list may be replaced under a step in the future.
        const engine::RefPtr<TbDialogueAction> action = _actions[_actionIndex];
        performAction(*action);
        // With next set on action 0 but not on 1, one call performs both and stops at 1. A last
        // action with next set runs straight into the end. If an action led to another popup or
        // none, the index no longer belongs to this step, so the loop stops.
        if (!action->getNext() || _curMenu != menu) return;
    }
}

void TbDialogueManager::performAction(const TbDialogueAction& action) {
    // Not null here: runNextAction checks it first and leaves its loop once the current popup
    // changes.
    TbDialogueMenu* menu = _curMenu.get();
    const std::string& target = action.getTarget();
    switch (action.getKind()) {
        case TbDialogueAction::kChangeBackground:
            menu->changeBackground(action.getFileName());
            break;
        case TbDialogueAction::kShowCharacter:
            // Set before it is shown, so the side appears with the new character.
            menu->setCharacter(target, action.getCharacterID());
            menu->showCharacter(target, action.getAnimate());
            break;
        case TbDialogueAction::kHideCharacter:
            menu->hideCharacter(target, action.getAnimate());
            break;
        case TbDialogueAction::kSetDialogue: {
            menu->setContent(action.getDialogue());
            // For target "A" the name box of A appears and that of B goes. An empty character
            // keeps the name already in the box.
            if (target == "A" || target == "B") {
                const std::string other = target == "A" ? "B" : "A";
                menu->showNameBox(target, true);
                menu->hideNameBox(other, true);
                if (!action.getCharacterID().empty()) menu->setNameBox(target, action.getCharacterID());
            } else {
                // Narration: nobody speaks.
                menu->hideNameBox("A", true);
                menu->hideNameBox("B", true);
            }
            break;
        }
        // An unknown action changes nothing on screen but still counts: without next it uses up
        // one call of runNextAction.
        default:
            break;
    }
}

void TbDialogueManager::handleDialogueMenuDidShow() {
    // True when the actions ran out before the popup had appeared. An empty list gets here with
    // index 0 against size 0; the idle -1 never passes.
    if (_curMenu && _actionIndex >= static_cast<int>(_actions.size())) {
        _actionIndex = -1;
        removeDialogueMenu();
    }
}

void TbDialogueManager::handleDialogueMenuDidHide() {
    // Idle before the post: an observer that starts the next dialogue keeps it.
    const std::string ended = std::move(_curDialogueID);
    _actions.clear();
    // A moved-from string has no guaranteed content, so it is emptied explicitly.
    _curDialogueID.clear();
    _actionIndex = -1;
    _ccbFile = kDefaultCCBFile;
    QfMap* userInfo = QfMap::create();
    userInfo->insert(kDialogueIDKey, QfValue::create(ended));
    QfNotificationCenter::sharedManager()->postNotification(kDialogueMenuDidHideNotification, nullptr,
                                                            userInfo);
}

std::string TbDialogueManager::getCCBFile() {
    return _ccbFile;
}

TbDialogueMenu* TbDialogueManager::getCurDialogueMenu() {
    return _curMenu.get();
}

void TbDialogueManager::removeDialogueMenu() {
    if (!_curMenu) return;
    // Released after the hide handling: the caller may be the popup itself.
    const engine::RefPtr<TbDialogueMenu> menu = std::move(_curMenu);
    _curMenu = nullptr;
    menu->removeMenuNode();
    handleDialogueMenuDidHide();
}
