/*
 * Lets the player pick one of three tools, turn it to fill a progress bar and confirm each full
 * object. updateInterface finds the buttons and tool nodes and registers the touch callbacks. A
 * pick stores the button's tag in _selectedTool, from which the highlight and the visible tool are
 * derived; updateTool also sets _toolNode, whose name decides through stepForTurn how much a turn
 * gains. Confirming leads to the next object or the end actions. The node pointers hold no
 * reference, so removeMenuNode has to run while the menu's nodes still exist.
 */
#include "game/tasks/TbRemoveBrainMenu.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfNodeKit.h"
#include "game/tasks/TbMummificationManager.h"
#include "ndk/android_log.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbRemoveBrainMenu::kToolButtonNames[3] = {"toolButton_1", "toolButton_2", "toolButton_3"};
const char* const TbRemoveBrainMenu::kToolNodeNames[3] = {"tool_1", "tool_2", "tool_3"};
const char* const TbRemoveBrainMenu::kConfirmButtonName = "confirmButton";
const char* const TbRemoveBrainMenu::kInsertToolTimeline = "insertTool";
const char* const TbRemoveBrainMenu::kHighlightName = "highlight";
const char* const TbRemoveBrainMenu::kFingerName = "finger";
const char* const TbRemoveBrainMenu::kToolFingerName = "toolFinger";

namespace {

const char* const kTag = "TbRemoveBrainMenu";

// Not above 1 gives 1, else the integer part.
int raisedStep(float step) {
    // Zero and negative steps are raised to 1 as well. Above 1 the cast drops the fraction, so 1.9
    // still gives 1 and 2.0 is the first step to give 2.
    return step <= 1.0f ? 1 : static_cast<int>(step);
}

}  // namespace

int TbRemoveBrainMenu::toolStep(const std::string& toolName, int turn) {
    // For turns up to 5 the product is at most 0.625, so this tool gains 1 whatever the turn; a
    // gain of 2 would take a turn of 16.
    if (toolName == kToolNodeNames[1]) return raisedStep(static_cast<float>(turn) * 0.125f);
    // A turn of 5 gives about 0.83 and so 1; a turn of 12 would be the first to give 2.
    if (toolName == kToolNodeNames[2]) return raisedStep(static_cast<float>(turn) / 6.0f);
    // Not raised to 1: a turn of 0 gains nothing here. An empty name ends up here too.
    return turn;
}

TbRemoveBrainMenu* TbRemoveBrainMenu::create() {
    return qfCreateInstance<TbRemoveBrainMenu>();
}

TbRemoveBrainMenu::TbRemoveBrainMenu() = default;

TbRemoveBrainMenu::~TbRemoveBrainMenu() {
    TbRemoveBrainMenu::removeMenuNode();
}

void TbRemoveBrainMenu::updateInterface(engine::Node* root) {
    TbScratchObjectWithToolMenu::updateInterface(root);
    QfTouchDispatcher* touches = QfTouchDispatcher::sharedManager();
    auto named = [this, root](const char* name) -> engine::Node* {
        engine::Node* found = QfNodeKit::getChildByName(root, name, true);
        if (!found)
            __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no \"%s\" in %s", _taskID.c_str(), name,
                                getCCBFile().c_str());
        return found;
    };
    for (int i = 0; i < 3; ++i) {
        _toolButtons[i] = named(kToolButtonNames[i]);
        // The callback holds a bare this, so the observer has to come off before the menu goes;
        // removeMenuNode does that, and the destructor calls it.
        if (_toolButtons[i])
            touches->addQfTouchObserver(
                _toolButtons[i],
                [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                    toolButtonOnClick(sender, touch, event);
                },
                QfUIControlEventTouchUpInside);
    }
    _confirmButton = named(kConfirmButtonName);
    if (_confirmButton)
        touches->addQfTouchObserver(
            _confirmButton,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                confirmButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    for (int i = 0; i < 3; ++i) _toolNodes[i] = named(kToolNodeNames[i]);
    // _selectedTool is 0 before the first pick, so tools and highlights with another tag start
    // hidden. removeMenuNode leaves the selection alone, so a rebuilt menu shows the earlier pick
    // again.
    updateToolButtonHighlight();
    updateTool();
}

void TbRemoveBrainMenu::removeMenuNode() {
    const bool dispatcher = QfTouchDispatcher::hasInstance();
    for (engine::Node*& button : _toolButtons) {
        if (button && dispatcher) QfTouchDispatcher::sharedManager()->removeQfTouchObservers(button);
        button = nullptr;
    }
    if (_confirmButton && dispatcher)
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_confirmButton);
    _confirmButton = nullptr;
    for (engine::Node*& tool : _toolNodes) tool = nullptr;
    // Last, because the buttons hang below the menu node and must still exist while their
    // observers are taken off above.
    TbScratchObjectWithToolMenu::removeMenuNode();
}

void TbRemoveBrainMenu::toolButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                          QfUIControlEvents /*event*/) {
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    engine::Node* menuNode = builtMenuNode();
    // Has to come before the new tag is stored: 0 marks that nothing was picked yet, so a later
    // switch from tool 1 to tool 3 does not replay the timeline.
    if (_selectedTool == 0 && menuNode) RapidCCB::playTimeline(menuNode, kInsertToolTimeline, true);
    if (auto* button = dynamic_cast<engine::Node*>(sender)) _selectedTool = button->getTag();
    updateToolButtonHighlight();
    updateTool();
    for (engine::Node* button : _toolButtons)
        if (engine::Node* finger = QfNodeKit::getChildByName(button, kFingerName, false))
            finger->setVisible(false);
    if (engine::Node* toolFinger = findNode(kToolFingerName)) toolFinger->setVisible(true);
}

void TbRemoveBrainMenu::updateToolButtonHighlight() {
    for (engine::Node* button : _toolButtons) {
        if (!button) continue;
        if (engine::Node* highlight = QfNodeKit::getChildByName(button, kHighlightName, false))
            highlight->setVisible(button->getTag() == _selectedTool);
    }
}

void TbRemoveBrainMenu::updateTool() {
    for (engine::Node* tool : _toolNodes) {
        if (!tool) continue;
        const bool chosen = tool->getTag() == _selectedTool;
        tool->setVisible(chosen);
        // When no node has the selected tag, _toolNode keeps its former value; when two have it,
        // the later one wins.
        if (chosen) _toolNode = tool;
    }
}

int TbRemoveBrainMenu::stepForTurn(int turn) {
    return toolStep(_toolNode ? _toolNode->getName() : std::string(), turn);
}

void TbRemoveBrainMenu::confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                             QfUIControlEvents /*event*/) {
    // Moving on or ending may drop the last outside reference; this one keeps the menu alive for
    // the calls at the end.
    const engine::RefPtr<TbRemoveBrainMenu> keep(this);
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    // The mode's state, whatever mode this menu plays in; asking must not make the mode's manager.
    if (!TbMummificationManager::hasInstance() ||
        TbMummificationManager::sharedManager()->getCurrentGameState() != kMiniGameStatePlaying)
        return;
    // Done objects take no second confirmation while the end actions run.
    if (_progress == _maxProgress && !isAllObjectCompleted()) {
        // Recorded before the next test, so that the last object counts itself and leads to the
        // end actions.
        _completedObjects.insert(_currentObjectIndex);
        if (isAllObjectCompleted())
            playEndActions();
        else
            showNextObject();
    }
    // Reached by every confirmation while playing: with the bar at 40 of 100 nothing is completed,
    // and just these two calls run.
    updateProgressBar();
    playParticles(false);
}
