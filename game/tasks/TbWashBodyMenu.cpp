/*
 * Plays the washing variant of the pouring game by filling in the steps its base leaves open. An
 * object starts with its target and its pots drawn, later refills and emptyings come in through
 * updateBucket and clearBucket, and a drop leaves a splash where the object was.
 */
#include "game/tasks/TbWashBodyMenu.h"

#include "foundation/AutoClassManager.h"
#include "game/tasks/TbMiniGameScoring.h"
#include "game/tasks/TbSnapObject.h"
#include "ndk/android_log.h"
#include "toolkit/scenefiles/RapidCCB.h"

const char* const TbWashBodyMenu::kSplashCCB = "px_mummification_splash.ccb";

TbWashBodyMenu* TbWashBodyMenu::create() {
    return qfCreateInstance<TbWashBodyMenu>();
}

TbWashBodyMenu::TbWashBodyMenu() : TbPourGameMenu(kMeterWidth, "TbWashBodyMenu", "pot", "the washing") {}
TbWashBodyMenu::~TbWashBodyMenu() = default;

void TbWashBodyMenu::initWithObjectIndex(int index) {
    // When beginObject refuses the index, nothing is drawn for it.
    if (!beginObject(index)) return;
    drawTarget(index);
    readPieceList(index);
    updateBucket();
}

void TbWashBodyMenu::updateBucket() {
    drawPieceAmounts();
}

void TbWashBodyMenu::clearBucket() {
    returnPieces();
}

void TbWashBodyMenu::showPourStage(float ratio) {
    showStageNode(TbMiniGameScoring::wetStage(ratio));
}

void TbWashBodyMenu::showFingersAfterDrop() {
    setNodeVisible("targetFinger", _currentAmount == 0);
    setNodeVisible("objectFinger", false);
}

void TbWashBodyMenu::playSnapAnimation(TbSnapObject* object, engine::Node* /*point*/) {
    if (!object || !_animContainer || !object->getParent()) return;
    engine::Node* splash = RapidCCB::node(kSplashCCB);
    if (!splash) {
        __android_log_print(ANDROID_LOG_WARN, _tag, "no %s", kSplashCCB);
        return;
    }
    // The position counts from the object's own parent, so it passes through world space to name
    // the same spot inside the container.
    const engine::Vec2 world = object->getParent()->convertToWorldSpace(object->getPosition());
    splash->setPosition(_animContainer->convertToNodeSpace(world));
    splash->setName(object->getName() + "_" + std::to_string(_currentAmount));
    _animContainer->addChild(splash);
}
