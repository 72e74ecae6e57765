/*
 * Runs what the judged drag games share: finding the teacher and the buttons, answering taps,
 * putting pieces back and scoring. updateInterface fetches the nodes and registers the touch
 * observers, and removeMenuNode undoes both. A confirm tap during play leads to gameComplete,
 * which goes on to the next object while one is open; otherwise it has the subclass count the
 * mistakes, turns them into a score in the mummification mode and plays the end actions. gameEnd
 * reports that score.
 */
#include "game/tasks/TbJudgedDragMenu.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbMiniGameScoring.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbSnapObject.h"
#include "game/tasks/TbTaskManager.h"
#include "ndk/android_log.h"
#include "toolkit/ui/QfTouchDispatcher.h"

TbJudgedDragMenu::TbJudgedDragMenu(const char* tag, const char* pieces) : _tag(tag), _pieces(pieces) {}

TbJudgedDragMenu::~TbJudgedDragMenu() {
    // The qualified name makes plain that no subclass override runs here, as that part of the
    // object is already destroyed.
    TbJudgedDragMenu::removeMenuNode();
}

engine::Node* TbJudgedDragMenu::nodeIn(engine::Node* root, const std::string& name) {
    return findNodeBelow(root, name, _tag);
}

void TbJudgedDragMenu::updateInterface(engine::Node* root) {
    TbDragToTargetMenu::updateInterface(root);
    _teacher = engine::RefPtr<engine::Node>(nodeIn(root, "teacher"));
    _confirmButton = engine::RefPtr<engine::Node>(nodeIn(root, "confirmButton"));
    _resetButton = engine::RefPtr<engine::Node>(nodeIn(root, "resetButton"));
    QfTouchDispatcher* touches = QfTouchDispatcher::sharedManager();
    if (_confirmButton) {
        // Shown once the game has every piece placed.
        _confirmButton->setVisible(false);
        touches->addQfTouchObserver(
            _confirmButton.get(),
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                confirmButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
    if (_resetButton)
        touches->addQfTouchObserver(
            _resetButton.get(),
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                resetButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
}

void TbJudgedDragMenu::removeMenuNode() {
    // The observers hold a plain this, so they have to go before the button pointers are cleared
    // and before the menu dies.
    if (QfTouchDispatcher::hasInstance()) {
        if (_confirmButton) QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_confirmButton.get());
        if (_resetButton) QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_resetButton.get());
    }
    // Cleared pointers let a repeated call, such as the one from the destructor, pass through this
    // part without effect.
    _confirmButton = nullptr;
    _resetButton = nullptr;
    _teacher = nullptr;
    TbDragToTargetMenu::removeMenuNode();
}

TbSnapObject* TbJudgedDragMenu::ownPiece(QfNotification* notification) const {
    auto* piece = notification ? dynamic_cast<TbSnapObject*>(notification->sender) : nullptr;
    // Only a direct child of the current object's node counts. A piece under another parent gives
    // null, as does a null notification or a missing object node.
    return piece && _objectNode && piece->getParent() == _objectNode.get() ? piece : nullptr;
}

void TbJudgedDragMenu::showCountdown(const char* ccb) {
    engine::Node* menuNode = builtMenuNode();
    if (!menuNode) return;
    // Built the way design data would describe it, so the normal action code shows the scene and
    // waits for the tap. No callback names are given, so they read as empty.
    QfMap* dict = QfMap::create();
    dict->insert("action", QfValue::create(std::string("ShowCCBWithBtn")));
    dict->insert("ccbName", QfValue::create(std::string(ccb)));
    if (TbMiniGameAction* action = TbMiniGameAction::miniGameActionWithDict(dict))
        getManager()->runMiniGameAction(menuNode, action);
}

void TbJudgedDragMenu::returnPiecesToStart(bool show) {
    if (!_objectNode) return;
    QfVector* targets = tbdata::vectorField(getObjectConfig(_currentObjectIndex), kTargetsKey,
                                            objectOwner(_currentObjectIndex));
    for (engine::Node* child : _objectNode->getChildren()) {
        auto* piece = dynamic_cast<TbSnapObject*>(child);
        // A target may itself be a TbSnapObject under the same parent, so it is told apart by its
        // name in the target list and stays where it is.
        if (!piece || TbCommon::isStringExist(targets, piece->getName())) continue;
        if (show) piece->setVisible(true);
        piece->returnToOriPos(false);
        piece->setOpacity(255);
        piece->setIsStatic(false);
    }
}

// ---- Buttons ----

void TbJudgedDragMenu::resetButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                          QfUIControlEvents /*event*/) {
    // reset is subclass code, and what it sets off may release the menu while this handler is
    // still running.
    const engine::RefPtr<TbJudgedDragMenu> keep(this);
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    reset();
}

void TbJudgedDragMenu::confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                            QfUIControlEvents /*event*/) {
    const engine::RefPtr<TbJudgedDragMenu> keep(this);
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    // In any other state the tap only clicks, so a game that has left the playing state is not
    // completed and judged again.
    if (getManager()->getCurrentGameState() == kMiniGameStatePlaying) gameComplete();
}

// ---- The end ----

void TbJudgedDragMenu::gameComplete() {
    const engine::RefPtr<TbJudgedDragMenu> keep(this);
    // Marked before the check below, so that the current object counts as done; otherwise the last
    // object would never lead to the judging.
    _completedObjects[_currentObjectIndex] = true;
    if (!isAllObjectCompleted()) {
        showNextObject();
        return;
    }
    // Judged in both modes, because the subclass also keeps the mistakes; only the mummification
    // mode turns them into a score.
    const int mistakes = judgeMistakes();
    if (_isMummification) {
        bool bad = false;
        // With a maxScore of 1000, two mistakes and one reset the score is 1000 x 0.5 - 100 = 400.
        _score = TbMiniGameScoring::judgedScore(_maxScore, mistakes, _resetCount, &bad);
        if (bad)
            TbCommon::showErrorAlertPopup("task " + _taskID + ": " + _pieces + " have no maxScore (" +
                                          std::to_string(_maxScore) + "); they score 0");
        // The good result needs both conditions: a game without mistakes can still lose too many
        // points through resets.
        addResultCCBAction(mistakes == 0 && TbMiniGameScoring::isGoodScore(_score, _maxScore));
    }
    playEndActions();
}

void TbJudgedDragMenu::gameEnd() {
    // The faults are set first, so they are in place when the report goes out.
    if (_isMummification) setModeFaults(TbMummificationManager::sharedManager());
    reportGameEnd(_score);
}
