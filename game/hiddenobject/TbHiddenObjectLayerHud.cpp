// The HUD drawn from the round's state (TbHiddenObjectHud does the drawing on the layer's nodes).

#include "game/hiddenobject/TbHiddenObjectHud.h"
#include "game/hiddenobject/TbHiddenObjectLayer.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"

// The methods here keep nothing themselves: each call looks up the shared manager anew and hands
// it to TbHiddenObjectHud with this layer. Change the manager's values first and call the matching
// update afterwards.
void TbHiddenObjectLayer::updateDisplayWordLabel() {
    TbHiddenObjectHud::updateDisplayWordLabel(this, TbHiddenObjectManager::sharedManager());
}
void TbHiddenObjectLayer::updateComboNode(bool animate) {
    TbHiddenObjectHud::updateComboNode(this, TbHiddenObjectManager::sharedManager(), animate);
}
void TbHiddenObjectLayer::updateScoreLabel(bool animate) {
    TbHiddenObjectHud::updateScoreLabel(this, TbHiddenObjectManager::sharedManager(), animate);
}
void TbHiddenObjectLayer::updateStageStarNode() {
    TbHiddenObjectHud::updateStageStarNode(this, TbHiddenObjectManager::sharedManager());
}
// The notification is not read, so a direct call may pass null, as the tutorial's "hintsOnClick"
// step does after it has lowered the hint count.
void TbHiddenObjectLayer::updateHintsNode(QfNotification*) {
    TbHiddenObjectHud::updateHintsNode(this, TbHiddenObjectManager::sharedManager());
}
void TbHiddenObjectLayer::updateRefillHintsNode() {
    TbHiddenObjectHud::updateRefillHintsNode(this, TbHiddenObjectManager::sharedManager());
}
void TbHiddenObjectLayer::updateChallengeCountBar() {
    TbHiddenObjectHud::updateChallengeCountBar(this, TbHiddenObjectManager::sharedManager());
}
