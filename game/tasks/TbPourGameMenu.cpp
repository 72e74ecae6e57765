/*
 * Runs a pouring game from set-up to score. A game's set-up uses beginObject, drawTarget and
 * readPieceList, then has amounts drawn into _amounts, which maps a piece's node name to what it
 * holds. Touching a piece previews its amount on the meter; dropping it on a snap point adds the
 * amount to _currentAmount, sends the piece home and refills it. The confirm button leads to
 * gameComplete, which moves to the next object or, after the last, scores where the mode asks for
 * it and plays the end actions.
 */
#include "game/tasks/TbPourGameMenu.h"

#include <algorithm>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_interval.h"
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

namespace {

// Turns a list entry into a node name; a null list or an entry that is not a string gives an empty
// name. The index must be within the list, which the callers' loops ensure.
std::string nameAt(QfVector* list, size_t i) {
    auto* value = dynamic_cast<QfValue*>(list ? list->at(i) : nullptr);
    return value && value->value().getType() == engine::Value::Type::STRING ? value->value().asString()
                                                                            : std::string();
}

}  // namespace

TbPourGameMenu::TbPourGameMenu(float meterWidth, const char* tag, const char* pieces, const char* game)
    : _meterWidth(meterWidth), _tag(tag), _pieces(pieces), _game(game) {}

TbPourGameMenu::~TbPourGameMenu() {
    TbPourGameMenu::removeMenuNode();
}

engine::Node* TbPourGameMenu::nodeIn(engine::Node* root, const std::string& name) {
    return findNodeBelow(root, name, _tag);
}

void TbPourGameMenu::updateInterface(engine::Node* root) {
    TbDragToTargetMenu::updateInterface(root);
    // A node that is not found leaves its reference null, and the code below checks for that
    // before each use, so a layout may omit any of these nodes.
    auto find = [this, root](const char* name) { return engine::RefPtr<engine::Node>(nodeIn(root, name)); };
    _confirmButton = find("confirmButton");
    _barNode = find("barNode");
    _previewBarNode = find("previewBarNode");
    _animContainer = find("animContainer");
    _targetLine = find("targetLine");
    if (_previewBarNode) _previewBarNode->setVisible(false);
    // Nothing poured yet: nothing to confirm.
    if (_confirmButton) {
        _confirmButton->setVisible(false);
        // The callback holds a bare this, so the observer must be removed before the menu is
        // destroyed. removeMenuNode does so, and the destructor calls it.
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            _confirmButton.get(),
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                confirmButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
    udpateBar();
}

void TbPourGameMenu::removeMenuNode() {
    // The observer is keyed by the button, so it has to go before the reference is cleared. On a
    // second call, as from the destructor, the button is already null and this step is skipped.
    if (_confirmButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_confirmButton.get());
    _confirmButton = nullptr;
    _barNode = nullptr;
    _previewBarNode = nullptr;
    _animContainer = nullptr;
    _targetLine = nullptr;
    TbDragToTargetMenu::removeMenuNode();
}

// ---- Configuration ----

int TbPourGameMenu::entryInt(const char* key) {
    // Reads from the current object's entry. A missing key gives 0, which the target and amount
    // draws take as not configured.
    return tbdata::intField(getObjectConfig(_currentObjectIndex), key, 0, objectOwner(_currentObjectIndex));
}

int TbPourGameMenu::getMinTargetAmount() {
    return entryInt("minTargetAmount");
}
int TbPourGameMenu::getMaxTargetAmount() {
    return entryInt("maxTargetAmount");
}
int TbPourGameMenu::getMinAmount() {
    return entryInt("minAmount");
}
int TbPourGameMenu::getMaxAmount() {
    return entryInt("maxAmount");
}

bool TbPourGameMenu::beginObject(int index) {
    // Only a missing entry stops the set-up. A missing group node still returns true and leaves
    // _objectNode as it was.
    if (!getObjectConfig(index)) return false;
    engine::Node* group = findNode(getObjectName(index));
    if (group) {
        _objectNode = engine::RefPtr<engine::Node>(group);
        if (auto* piece = dynamic_cast<TbDraggableObject*>(group)) piece->setIsStatic(true);
    }
    return true;
}

void TbPourGameMenu::drawTarget(int index) {
    const std::string owner = objectOwner(index);
    _maximumAmount = getMaxTargetAmount();
    // A minimum of 0 means no target is configured, so nothing is drawn. With a minimum of 20 and
    // a capacity of 100, the target falls between 20 and 80, which leaves room on the meter to
    // pour too much.
    const int low = getMinTargetAmount();
    // A capacity below 0 is bad data: no range to draw from.
    if (low != 0 && _maximumAmount > 0)
        _targetAmount = TbMiniGameScoring::drawInRange(
            low, TbMiniGameScoring::targetUpperBound(_maximumAmount), owner + " target");
    // The message does not end the set-up; the caller goes on with the pieces.
    if (_maximumAmount <= 0 || _targetAmount <= 0)
        TbCommon::showErrorAlertPopup(owner + ": no target to pour to (capacity " +
                                      std::to_string(_maximumAmount) + ", target " +
                                      std::to_string(_targetAmount) + "); it scores 0");
    placeAtTarget(_targetLine.get());
}

void TbPourGameMenu::placeAtTarget(engine::Node* node) {
    if (!node) return;
    // Uses the same conversion as the bar, so x equals the bar's width when exactly the target is
    // poured. The height set in the layout is kept.
    const float x = TbMiniGameScoring::meterWidth(_targetAmount, _maximumAmount, _meterWidth);
    node->setPosition(engine::Vec2(x, node->getPositionY()));
}

void TbPourGameMenu::readPieceList(int index) {
    const std::string owner = objectOwner(index);
    _objectList = engine::RefPtr<QfVector>(tbdata::vectorField(getObjectConfig(index), "objectList", owner));
    if (!_objectList) __android_log_print(ANDROID_LOG_WARN, _tag, "%s: nothing to pour", owner.c_str());
    for (size_t i = 0; _objectList && i < _objectList->size(); ++i) {
        auto* piece = dynamic_cast<TbSnapObject*>(findNode(nameAt(_objectList.get(), i)));
        if (piece) piece->setIsReturnToOriginPosition(true);
    }
}

// ---- The pieces ----

TbSnapObject* TbPourGameMenu::pourPiece(QfNotification* notification) const {
    // Notifications are not limited to this menu's pieces, so the sender must be a snap object
    // whose name is in _objectList. Until readPieceList has run there is no list, and every
    // notification is ignored.
    auto* piece = notification ? dynamic_cast<TbSnapObject*>(notification->sender) : nullptr;
    if (!piece || !_objectList) return nullptr;
    for (size_t i = 0; i < _objectList->size(); ++i)
        if (nameAt(_objectList.get(), i) == piece->getName()) return piece;
    return nullptr;
}

int TbPourGameMenu::amountOf(const std::string& name) const {
    auto found = _amounts.find(name);
    // No entry and 0 both mean an empty piece, which is why erasing an entry is enough to have it
    // refilled.
    return found == _amounts.end() ? 0 : found->second;
}

int TbPourGameMenu::getObjectAmount(TbSnapObject* object) {
    return object ? amountOf(object->getName()) : 0;
}

void TbPourGameMenu::drawPieceAmounts() {
    engine::Node* menuNode = builtMenuNode();
    for (size_t i = 0; menuNode && _objectList && i < _objectList->size(); ++i) {
        const std::string name = nameAt(_objectList.get(), i);
        engine::Node* piece = name.empty() ? nullptr : QfNodeKit::getChildByName(menuNode, name, true);
        // A piece that still holds an amount keeps it. After a pour only the piece whose entry was
        // erased gets a new one, so the others do not change size under the player's eyes.
        if (!piece || amountOf(name) != 0) continue;
        const int low = getMinAmount();
        const int high = getMaxAmount();
        // Either limit at 0 means the amounts are not configured, and the piece stays empty at its
        // present scale.
        if (low == 0 || high == 0) continue;
        const int amount = TbMiniGameScoring::drawInRange(
            low, high, std::string("the ") + _pieces + " amounts of task " + _taskID);
        // A piece that would take its stuff away again is bad data; it pours nothing.
        if (amount <= 0) continue;
        // The size shows the player how much a piece holds: an amount of 5 gives scale 1.0, and 10
        // gives 1.5.
        piece->setScale(static_cast<float>(amount) / 10.0f + 0.5f);
        _amounts[name] = amount;
    }
}

void TbPourGameMenu::returnPieces() {
    engine::Node* menuNode = builtMenuNode();
    for (size_t i = 0; menuNode && _objectList && i < _objectList->size(); ++i) {
        const std::string name = nameAt(_objectList.get(), i);
        if (auto* piece = dynamic_cast<TbSnapObject*>(QfNodeKit::getChildByName(menuNode, name, true)))
            piece->returnToOriPos(false);
    }
    // Clearing every entry makes the next drawPieceAmounts treat all listed pieces as empty. This
    // happens even when there is no menu node and no piece was sent home.
    _amounts.clear();
}

// ---- The meter ----

void TbPourGameMenu::udpateBar() {
    if (_barNode)
        _barNode->setContentSize(engine::Size(
            TbMiniGameScoring::meterWidth(_currentAmount, _maximumAmount, _meterWidth), kBarHeight));
}

void TbPourGameMenu::updatePreviewBar(TbSnapObject* object) {
    if (!_previewBarNode) return;
    // Ends an earlier blink first, or repeated calls would stack endless actions on the node. The
    // opacity is reset because the blink may have stopped halfway through a fade.
    _previewBarNode->stopAllActions();
    _previewBarNode->setOpacity(255);
    _previewBarNode->setVisible(true);
    // Capped in the same way as in addAmount, so the preview shows what the drop will really give:
    // 90 poured plus a piece of 25 at capacity 100 previews 100, not 115.
    const int amount = std::min(_maximumAmount, _currentAmount + getObjectAmount(object));
    _previewBarNode->setContentSize(
        engine::Size(TbMiniGameScoring::meterWidth(amount, _maximumAmount, _meterWidth), kBarHeight));
    // Repeats until stopAllActions is called, which a touch up or a cancelled snap does.
    _previewBarNode->runAction(engine::RepeatForever::create(
        engine::Sequence::create(engine::FadeTo::create(0.5f, 125), engine::FadeTo::create(0.5f, 255))));
}

void TbPourGameMenu::showStageNode(const std::string& stage) {
    engine::Node* menuNode = builtMenuNode();
    if (stage.empty() || !menuNode) return;
    // Builds the same kind of dictionary that an action is made from, so the stage is shown by the
    // manager like any other mini-game action.
    QfMap* dict = QfMap::create();
    dict->insert("action", QfValue::create(std::string("ShowNode")));
    dict->insert("targetName", QfValue::create(stage));
    if (TbMiniGameAction* action = TbMiniGameAction::miniGameActionWithDict(dict))
        getManager()->runMiniGameAction(menuNode, action);
}

void TbPourGameMenu::addAmount(TbSnapObject* object) {
    // The amount is updated first, because the stage, the bar and the full test below all read it.
    // Whatever exceeds the capacity is lost: 90 plus 25 at capacity 100 leaves 100.
    _currentAmount = std::min(_maximumAmount, _currentAmount + getObjectAmount(object));
    if (_currentAmount > 0 && _confirmButton) _confirmButton->setVisible(true);
    showPourStage(TbMiniGameScoring::pourRatio(_currentAmount, _targetAmount));
    udpateBar();
    engine::Node* menuNode = builtMenuNode();
    // A full meter does not complete the game. It only fixes the pieces, and the player still has
    // to confirm.
    if (_currentAmount >= _maximumAmount) {
        // Full: nothing more to pour.
        for (size_t i = 0; menuNode && _objectList && i < _objectList->size(); ++i)
            if (auto* piece = dynamic_cast<TbDraggableObject*>(
                    QfNodeKit::getChildByName(menuNode, nameAt(_objectList.get(), i), true)))
                piece->setIsStatic(true);
    }
}

// ---- Touches ----

void TbPourGameMenu::objectTouchDown(QfNotification* notification) {
    TbSnapObject* piece = pourPiece(notification);
    if (!piece) return;
    // The finger at the target is a hint for the first pour only; once something is in the meter
    // it stays hidden.
    setNodeVisible("targetFinger", _currentAmount == 0);
    setNodeVisible("objectFinger", false);
    updatePreviewBar(piece);
}

void TbPourGameMenu::showFingersAfterDrop() {
    setNodeVisible("targetFinger", false);
    setNodeVisible("objectFinger", _currentAmount == 0);
}

void TbPourGameMenu::objectTouchUp(QfNotification* notification) {
    // The actions started by a pour may release this menu, so it is held until the method returns.
    // The piece and the point are held below for the same reason.
    const engine::RefPtr<TbPourGameMenu> keep(this);
    TbSnapObject* piece = pourPiece(notification);
    if (!piece) return;
    auto* point = notification->userInfo
                      ? dynamic_cast<engine::Node*>(notification->userInfo->at(TbSnapObject::kSnapPointKey))
                      : nullptr;
    // Without a snap point the piece was dropped elsewhere: nothing is poured and only the fingers
    // and the preview are updated.
    if (point) {
        const engine::RefPtr<TbSnapObject> heldPiece(piece);
        const engine::RefPtr<engine::Node> heldPoint(point);
        // The order matters. addAmount reads the piece's entry, so the entry is erased later; the
        // animation needs the drop position, so it precedes the return; refillPieces skips pieces
        // with an entry, so the erase precedes it. A piece holding 12 dropped at 30 gives 42,
        // loses its entry and is then given a new amount.
        addAmount(piece);
        playSnapAnimation(piece, point);
        piece->unSnap(point->getName());
        piece->returnToOriPos(false);
        _amounts.erase(piece->getName());
        refillPieces();
    }
    showFingersAfterDrop();
    if (_previewBarNode) {
        _previewBarNode->stopAllActions();
        _previewBarNode->setVisible(false);
    }
}

void TbPourGameMenu::objectSanpStatusChanged(QfNotification* notification) {
    // Filtering comes before the base call, so the base does not see notifications from pieces
    // that are not listed here.
    TbSnapObject* piece = pourPiece(notification);
    if (!piece) return;
    TbDragToTargetMenu::objectSanpStatusChanged(notification);
    if (notification->name == TbSnapObject::kSnapObjectSnapReady) {
        updatePreviewBar(piece);
    } else if (notification->name == TbSnapObject::kSnapObjectSnapCancel && _previewBarNode) {
        _previewBarNode->stopAllActions();
        _previewBarNode->setVisible(false);
    }
}

// ---- Objects and the end ----

void TbPourGameMenu::showNextObject() {
    // Done while _objectList still names the finished object's pieces, since the set-up of the
    // next object replaces the list.
    emptyPieces();
    TbDragToTargetMenu::showNextObject();
}

void TbPourGameMenu::confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                          QfUIControlEvents /*event*/) {
    const engine::RefPtr<TbPourGameMenu> keep(this);
    // A call without a sender or a touch, such as one from code, makes no sound.
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    // Once the game has left the playing state, further clicks do nothing.
    if (getManager()->getCurrentGameState() == kMiniGameStatePlaying) gameComplete();
}

void TbPourGameMenu::gameComplete() {
    const engine::RefPtr<TbPourGameMenu> keep(this);
    _completedObjects[_currentObjectIndex] = true;
    if (!isAllObjectCompleted()) {
        showNextObject();
        return;
    }
    // Only the mummification mode computes a score here; otherwise _score keeps its value, and
    // gameEnd reports that.
    if (_isMummification) {
        bool bad = false;
        _score = TbMiniGameScoring::pourScore(_maxScore, _currentAmount, _targetAmount, &bad);
        if (bad)
            TbCommon::showErrorAlertPopup("task " + _taskID + ": " + _game +
                                          " has no target or no maxScore (" + std::to_string(_targetAmount) +
                                          ", " + std::to_string(_maxScore) + "); it scores 0");
        addResultCCBAction(TbMiniGameScoring::isGoodScore(_score, _maxScore));
    }
    playEndActions();
}

void TbPourGameMenu::gameEnd() {
    reportGameEnd(_score);
}
