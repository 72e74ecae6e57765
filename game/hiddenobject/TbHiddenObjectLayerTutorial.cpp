// The scripted first round's hooks. Bare bodies until the tutorial drives the screen.

#include "game/hiddenobject/TbHiddenObjectLayer.h"

void TbHiddenObjectLayer::handleTutorialStepDidFinishedNotification(QfNotification*) {}

bool TbHiddenObjectLayer::tutorialPinchPosition(engine::Vec2*) {
    return false;
}

void TbHiddenObjectLayer::tutorialTouchEndedChecks() {}
