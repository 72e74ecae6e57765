// The scored side of the mummification game: the clock, the result and the endings.
#include "engine/label.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameStateManager.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbMummificationGameLayer.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "game/tasks/TbMummificationGameRules.h"
#include "game/tasks/TbMummificationManager.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"

namespace {

using Rules = TbMummificationGameRules;

std::string localized(const std::string& key) {
    return TbGameStateManager::sharedGameStateManager()->praseLocalizedString(key);
}

void setText(engine::Node* node, const std::string& text) {
    // A null node, or one that is not a label, fails the cast and is passed over, so callers can
    // hand in lookup results unchecked.
    if (auto* label = dynamic_cast<engine::Label*>(node)) label->setString(text);
}

}  // namespace

// The score advances first and a timeout is tested before anything is drawn, so the label keeps
// its last text on the frame that ends the game. A failed meter ends it through the same path. The
// caller must stop its frame on false, because the ending is already running by then.
bool TbMummificationGameLayer::runClock(float dt) {
    const TbMummificationGameScore::Frame frame = _score.advance(dt);
    if (frame.timedOut) {
        failGame();
        return false;
    }
    setText(_timerLabel.get(), _score.clockText());
    if (!showMeters(frame)) {
        failGame();
        return false;
    }
    return true;
}

// Moving to the end step makes handleActionFinished treat the closing animation as the ending.
// updateResult is not run here, so _stars stays 0 and endingFinished goes back to the mode without
// a result.
void TbMummificationGameLayer::failGame() {
    _playing = false;
    _currentStep = kTbMummificationStepEnd;
    playGameEnding(0);
}

void TbMummificationGameLayer::updateResult() {
    if (!_resultNode) return;
    _stars = _score.stars();
    setText(QfNodeKit::getChildByName(_resultNode.get(), "result", true),
            localized("MU_RESULT_1") + "\n" + localized(Rules::resultKey(_stars)));
    setText(QfNodeKit::getChildByName(_resultNode.get(), "resultTime", true), _score.resultTimeText());
    setText(QfNodeKit::getChildByName(_resultNode.get(), "resultPerfectation", true),
            Rules::perfectionText(_score.getPerfection()));
    setText(QfNodeKit::getChildByName(_resultNode.get(), "resultMistake", true),
            std::to_string(_score.getMistakes()));
}

void TbMummificationGameLayer::playGameEnding(int ending) {
    // The action can finish inside the run call, and its end callback may leave this screen, so
    // both the layer and the action are held until the function returns.
    const engine::RefPtr<TbMummificationGameLayer> keep(this);
    QfMap* dict = QfMap::create();
    dict->insert("action", QfValue::create(std::string("ShowCCB")));
    dict->insert("ccbName", QfValue::create(Rules::endingScene(ending)));
    dict->insert("endCallback", QfValue::create(std::string("MummificationGameActionEnd")));
    TbMiniGameAction* action = TbMiniGameAction::miniGameActionWithDict(dict);
    if (!action) return;
    const engine::RefPtr<TbMiniGameAction> held(action);
    TbMummificationManager::sharedManager()->runMiniGameAction(this, action);
    engine::Node* scene = action->isEnded() ? nullptr : action->getCCBNode();
    // An action that has already ended offers no scene to dress, and without a chosen coffin the
    // scene keeps its own picture.
    if (!scene || _selectedCoffin == TbMummificationGameObject::kEmptyImage) return;
    for (const char* name : {"ani_coffin", "ani_coffin_2"}) {
        // The second coffin sprite is dressed for the three-star ending alone: ending 2 changes
        // "ani_coffin" and skips "ani_coffin_2".
        if (ending != 3 && std::string(name) == "ani_coffin_2") continue;
        if (auto* sprite = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(scene, name, true)))
            sprite->setTextureWithFileOrFrame(_selectedCoffin);
    }
}

void TbMummificationGameLayer::endingFinished() {
    // Two stars show the result node and play its "star2" timeline. Zero stars, or a screen
    // without that node, leave at once.
    if (_stars > 0 && _resultNode) {
        _resultNode->setVisible(true);
        RapidCCB::playTimeline(_resultNode.get(), "star" + std::to_string(_stars), true);
        return;
    }
    RootScene::sharedManager()->goToProgramState(kModeState, nullptr);
}
