// The scripted first round: what the "hiddenObj" tutorial's step callbacks do on the screen, and the
// zoom steps that wait for the player's pinch.

#include <cmath>
#include <string>

#include "engine/action_interval.h"
#include "engine/director.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "game/core/TbTutorialManager.h"
#include "game/hiddenobject/TbHiddenGameObject.h"
#include "game/hiddenobject/TbHiddenObjectKeyMenu.h"
#include "game/hiddenobject/TbHiddenObjectLayer.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "ndk/android_log.h"
#include "toolkit/ui/QfTouchDispatcher.h"

namespace {

const char* const kTag = "TbHiddenObjectLayer";
const char* const kZoomInStep = "TbTutorialHiddenObjectGame_ZoomIn.ccb";
const char* const kZoomOutStep = "TbTutorialHiddenObjectGame_ZoomOut.ccb";
// A scale reached by pinching is rarely exact, so a limit counts as reached within this distance:
// for a limit of 2, 1.995 is enough and 1.98 is not.
constexpr float kZoomTolerance = 0.01f;
// Where the zoom centres, on the tutorial's object, from the left of the design width.
constexpr float kZoomCentreX = 300.0f;
constexpr float kZoomCentreY = 400.0f;

TbHiddenObjectManager* manager() {
    return TbHiddenObjectManager::sharedManager();
}

TbTutorialStep* runningStep() {
    return TbTutorialManager::sharedManager()->getCurTutorialStep();
}

engine::Node* runningOverlay() {
    TbTutorialStep* step = runningStep();
    engine::Node* overlay = step ? step->getRootNode() : nullptr;
    if (!overlay) __android_log_print(ANDROID_LOG_WARN, kTag, "the tutorial step shows no overlay: skipped");
    return overlay;
}

// As if the player had tapped the object.
void postFind(const char* id) {
    QfMap* info = QfMap::create();
    info->insert(TbHiddenObjectManager::kTbHOManager_ObjectIDKey, QfValue::create(id));
    QfNotificationCenter::sharedManager()->postNotification(
        TbHiddenGameObject::kHiddenObjectOnClickNotification, nullptr, info);
}

// A finger hint on an object still in the scene.
TbHiddenGameObject* fingerHint(const char* id) {
    TbHiddenGameObject* object = manager()->getObjectByID(id);
    // An object the manager knows may already have left the scene, so its parent is checked as
    // well.
    if (!object || !object->getParent()) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "tutorial object \"%s\" is not in the scene: no hint",
                            id);
        return nullptr;
    }
    object->showHintsAnim(TbHiddenGameObject::kHintTutorialFinger);
    return object;
}

// The overlay's button waggles and swells, then rests a second, for ever.
void pulseNextButton() {
    engine::Node* overlay = runningOverlay();
    engine::Node* button = overlay ? QfNodeKit::getChildByName(overlay, "button_0", true) : nullptr;
    if (!button) {
        if (overlay) __android_log_print(ANDROID_LOG_WARN, kTag, "the tutorial overlay has no button_0");
        return;
    }
    // A cycle lasts 0.2 + 0.4 + 0.3 + 1 = 1.9 seconds. Both halves of the swing take as long as
    // the scaling beside them, and the cycle ends at angle 0 and scale 1, so each repeat starts
    // from the same pose.
    auto* pulse = engine::Sequence::create(
        engine::DelayTime::create(0.2f),
        engine::Spawn::create(
            engine::Sequence::create(engine::RotateTo::create(0.2f, -30), engine::RotateTo::create(0.2f, 30)),
            engine::ScaleTo::create(0.4f, 1.2f)),
        engine::Spawn::create(
            engine::Sequence::create(engine::RotateTo::create(0.2f, -30), engine::RotateTo::create(0.1f, 0)),
            engine::ScaleTo::create(0.3f, 1.0f)),
        engine::DelayTime::create(1.0f));
    button->runAction(engine::RepeatForever::create(pulse));
}

engine::Vec2 zoomCentre() {
    const engine::Size window = engine::Director::getInstance()->getWinSize();
    // Half the extra width is the margin left of the centred design area. A window 200 points
    // wider than the design has a margin of 100, which puts the centre at x = 400.
    return engine::Vec2((window.width - TbHiddenObjectLayer::kMirrorWidth) / 2 + kZoomCentreX, kZoomCentreY);
}

}  // namespace

// The callback name picks one action, and a missing or unknown name does nothing. The layer is
// held because some of the actions leave the screen.
void TbHiddenObjectLayer::handleTutorialStepDidFinishedNotification(QfNotification* notification) {
    const engine::RefPtr<TbHiddenObjectLayer> keep(this);
    const std::string name =
        notification ? QfMapKit::getString(notification->userInfo, TbTutorialManager::kCallbackNameKey, "")
                     : "";
    TbHiddenObjectManager* round = manager();
    if (name == "obj1OnClick") {
        // The scripted finds use the first three IDs of the list from which generateWordList fills
        // the tutorial round. They must stay in that list, since the manager counts only objects
        // that are on display.
        postFind(TbHiddenObjectManager::kTutorialObjectIDs[0]);
    } else if (name == "obj2OnClick") {
        postFind(TbHiddenObjectManager::kTutorialObjectIDs[1]);
    } else if (name == "obj3OnClick") {
        postFind(TbHiddenObjectManager::kTutorialObjectIDs[2]);
        // The manager counts idle time only while this is set, so automatic hints become possible
        // from here on.
        round->setShouldShowHints(true);
    } else if (name == "hiddenObj_2_end") {
        // Cleared before leaving; this also removes the manager's subscription to the tutorial's
        // step callbacks.
        round->setIsTutorial(false);
        nextButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    } else if (name == "hintsOnClick") {
        if (TbHiddenGameObject* object = fingerHint(TbHiddenObjectManager::kTutorialObjectIDs[1]))
            addObjectHintsParticle(object);
        // The count is lowered directly and not through useHint, so the number of used hints, on
        // which the hints bonus depends, does not change.
        round->setHints(round->getHints() - 1);
        updateHintsNode(nullptr);
    } else if (name == "showObj1Hints" || name == "showObj2Hints" || name == "showObj3Hints") {
        pulseNextButton();
        // The second object's step only pulses the button; its finger comes from "hintsOnClick".
        if (name == "showObj1Hints") fingerHint(TbHiddenObjectManager::kTutorialObjectIDs[0]);
        if (name == "showObj3Hints") fingerHint(TbHiddenObjectManager::kTutorialObjectIDs[2]);
    } else if (name == "hideKeyMenu") {
        if (_keyMenu) _keyMenu->hideMenu(true);
    } else if (name == "hideNextBtn") {
        if (engine::Node* overlay = runningOverlay()) overlay->setVisible(false);
    } else if (name == "startZoomIn" || name == "startZoomOut") {
        // The tutorial's own buttons must not take the pinch's fingers, nor the objects its taps.
        if (!_tutorialTouchLevelOpen) {
            QfTouchDispatcher::sharedManager()->pushRawTouchObservers();
            _tutorialTouchLevelOpen = true;
        }
        round->setEnableGameObjectTouch(false);
    } else if (name == "hideScene2NextBtn") {
        engine::Node* overlay = runningOverlay();
        if (engine::Node* next = overlay ? QfNodeKit::getChildByName(overlay, "node", true) : nullptr)
            next->setVisible(false);
    } else if (name == "scene2NextBtnClicked") {
        nextButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    }
}

// Gives the pinch a fixed centre during the zoom-in step of the tutorial. In all other cases it
// returns false and leaves the caller's position untouched.
bool TbHiddenObjectLayer::tutorialPinchPosition(engine::Vec2* position) {
    if (!position || !manager()->getIsTutorial()) return false;
    TbTutorialStep* step = runningStep();
    if (!step || step->getCCBName() != kZoomInStep) return false;
    *position = zoomCentre();
    return true;
}

// Finishes a zoom step once the touch ends at the wanted scale: the maximum for zooming in, the
// minimum for zooming out. Short of that nothing changes, and the player can pinch again.
void TbHiddenObjectLayer::tutorialTouchEndedChecks() {
    if (!_objNode || !manager()->getIsTutorial()) return;
    TbTutorialStep* found = runningStep();
    if (!found) return;
    // Finishing the step may make the tutorial let go of it, so it is held here until the call
    // returns.
    const engine::RefPtr<TbTutorialStep> step(found);
    const std::string name = step->getCCBName();
    const float scale = _objNode->getScale();
    if (name == kZoomInStep && std::fabs(scale - kMaxScale) <= kZoomTolerance) {
        // Brings the view to the tutorial's object, wherever the pinch has left it.
        applyCamera(zoomCentre(), 0);
    } else if (!(name == kZoomOutStep && std::fabs(scale - kMinScale) <= kZoomTolerance)) {
        return;
    }
    // Object touches and the dispatcher level are restored before the step is finished, because
    // finishing may start the next step, which should find touches working as usual.
    manager()->setEnableGameObjectTouch(true);
    closeTutorialTouchLevel();
    step->localStepFinished();
}

void TbHiddenObjectLayer::closeTutorialTouchLevel() {
    // Further calls do nothing until a zoom step opens a level again. The flag is cleared even
    // when there is no dispatcher left to pop from.
    if (!_tutorialTouchLevelOpen) return;
    _tutorialTouchLevelOpen = false;
    if (QfTouchDispatcher::hasInstance()) QfTouchDispatcher::sharedManager()->popRawTouchObservers();
}
