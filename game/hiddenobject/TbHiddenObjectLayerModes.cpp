// The challenge, lightning and torch modes. Bare bodies until the modes are shown: their rounds play
// as normal ones on screen.

#include "game/hiddenobject/TbHiddenObjectLayer.h"

void TbHiddenObjectLayer::playChallengeResultAnim(QfMap*) {}
void TbHiddenObjectLayer::handleChallengeGoNextRound(QfNotification*) {}
void TbHiddenObjectLayer::challengeStartOpenBoxButtonOnClick(engine::Ref*, engine::Touch*, QfUIControlEvents) {}
void TbHiddenObjectLayer::challengeInstantOpenBoxButtonOnClick(engine::Ref*, engine::Touch*, QfUIControlEvents) {}
void TbHiddenObjectLayer::handleConfirmLootBoxInstantFinish() {}
void TbHiddenObjectLayer::scheduleNextLightning() {}
void TbHiddenObjectLayer::updateTorchMaskPos() {}
