/*
 * Ends a drag-and-drop game when the player confirms, and scores it by the targets left empty. A
 * drop on a free point fixes the piece there and records the point through fillSnapPoint;
 * _filledSnapPoints then drives both the hints and the score. The confirm button calls
 * gameComplete, which shows the next object or, after the last one, works out _score and starts
 * the end actions. gameEnd reports that stored score, so gameComplete has to run before it.
 */
#include "game/tasks/TbRemoveNatronMenu.h"

#include <algorithm>
#include <cstdint>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/QfNodeKit.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbSnapObject.h"
#include "game/tasks/TbTaskManager.h"
#include "ndk/android_log.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbRemoveNatronMenu::kConfirmButtonName = "confirmButton";
const char* const TbRemoveNatronMenu::kTargetFingerName = "targetFinger";
const char* const TbRemoveNatronMenu::kObjectFingerName = "objectFinger";

namespace {

const char* const kTag = "TbRemoveNatronMenu";

}  // namespace

int TbRemoveNatronMenu::natronScore(int maxScore, int pointsLeft) {
    // Without this a negative maximum would give a negative score: -100 with 2 points left would
    // come out as -60.
    if (maxScore <= 0) return 0;
    // In whole fifths: 1 - 0.2 x 4 in floating point is just below 0.2 and would take a point off. Five
    // or more empty points would score below nothing.
    const int64_t fifths = 5 - std::min<int64_t>(std::max(pointsLeft, 0), 5);
    // Multiplying first cuts the fraction just once: 99 with 2 points left gives 297 / 5 = 59,
    // where 99 / 5 x 3 would give 57. The 64 bits keep a large maximum from overflowing on the
    // way.
    return static_cast<int>(static_cast<int64_t>(maxScore) * fifths / 5);
}

int TbRemoveNatronMenu::pointsLeft(const std::vector<std::string>& required,
                                   const std::vector<std::string>& filled) {
    // Counted from the required side: a drop between two dragged pieces fills no target point.
    int left = 0;
    // Required a, b and c against filled a and x leaves 2. A name listed twice in required counts
    // twice while it is empty.
    for (const std::string& name : required)
        if (std::find(filled.begin(), filled.end(), name) == filled.end()) ++left;
    return left;
}

TbRemoveNatronMenu* TbRemoveNatronMenu::create() {
    return qfCreateInstance<TbRemoveNatronMenu>();
}

TbRemoveNatronMenu::TbRemoveNatronMenu() = default;

TbRemoveNatronMenu::~TbRemoveNatronMenu() {
    TbRemoveNatronMenu::removeMenuNode();
}

void TbRemoveNatronMenu::updateInterface(engine::Node* root) {
    TbDragToTargetMenu::updateInterface(root);
    _confirmButton = QfNodeKit::getChildByName(root, kConfirmButtonName, true);
    if (!_confirmButton) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "no \"%s\" in %s: the game cannot be confirmed",
                            kConfirmButtonName, getCCBFile().c_str());
        return;
    }
    QfTouchDispatcher::sharedManager()->addQfTouchObserver(
        _confirmButton,
        [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            confirmButtonOnClick(sender, touch, event);
        },
        QfUIControlEventTouchUpInside);
}

void TbRemoveNatronMenu::removeMenuNode() {
    if (_confirmButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_confirmButton);
    // Null tells a second run, such as the one from the destructor, that there is no observer left
    // to remove.
    _confirmButton = nullptr;
    TbDragToTargetMenu::removeMenuNode();
}

void TbRemoveNatronMenu::objectTouchDown(QfNotification* notification) {
    if (!notification || !_objectNode || !notification->sender) return;
    auto* piece = dynamic_cast<engine::Node*>(notification->sender);
    // Only direct children of the current object node count; a touch on any other node leaves the
    // hints as they are.
    if (!piece || piece->getParent() != _objectNode.get()) return;
    setNodeVisible(kTargetFingerName, _filledSnapPoints.empty());
    setNodeVisible(kObjectFingerName, false);
}

void TbRemoveNatronMenu::objectTouchUp(QfNotification* notification) {
    const engine::RefPtr<TbRemoveNatronMenu> keep(this);
    if (!notification || !_objectNode || !notification->sender) return;
    auto* sender = dynamic_cast<engine::Node*>(notification->sender);
    if (!sender || sender->getParent() != _objectNode.get()) return;
    TbSnapObject* piece = nullptr;
    engine::Node* point = nullptr;
    if (!isObjectSnapCompleted(_currentObjectIndex) && snapOfNotification(notification, &piece, &point)) {
        // Holds the point while the animation and the filling run; the name is copied for use
        // after them.
        const engine::RefPtr<engine::Node> heldPoint(point);
        const std::string name = point->getName();
        // A target counts once: a second drop on a filled point skips the fixing, the animation
        // and the new entry.
        if (std::find(_filledSnapPoints.begin(), _filledSnapPoints.end(), name) == _filledSnapPoints.end()) {
            piece->setIsStatic(true);
            playSnapAnimation(piece, point);
            fillSnapPoint(name);
        }
        if (_confirmButton) _confirmButton->setVisible(true);
    }
    setNodeVisible(kTargetFingerName, false);
    // A drop that missed brings the drag hint back, as long as no point has been filled.
    setNodeVisible(kObjectFingerName, _filledSnapPoints.empty());
}

void TbRemoveNatronMenu::confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                              QfUIControlEvents /*event*/) {
    const engine::RefPtr<TbRemoveNatronMenu> keep(this);
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    if (getManager()->getCurrentGameState() != kMiniGameStatePlaying) return;
    // Done objects take no second confirmation while the end actions run.
    if (isAllObjectCompleted()) return;
    // Empty targets do not block the end; they cost score in gameComplete.
    gameComplete();
}

void TbRemoveNatronMenu::gameComplete() {
    const engine::RefPtr<TbRemoveNatronMenu> keep(this);
    // Marked before the test, so that the last object counts itself. Earlier objects return below
    // without any scoring.
    _completedObjects[_currentObjectIndex] = true;
    if (!isAllObjectCompleted()) {
        showNextObject();
        return;
    }
    if (_isMummification) {
        if (_maxScore <= 0)
            __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: maxScore %d is no maximum; scoring 0",
                                _taskID.c_str(), _maxScore);
        const int left = pointsLeft(_requiredSnapPoints, _filledSnapPoints);
        // A maxScore of 500 with 2 points left gives 3 fifths, 300; with 5 or more left it gives
        // 0.
        _score = natronScore(_maxScore, left);
        // A maximum of 0 or below gets the bad verdict even with every point filled, in line with
        // its score of 0.
        addResultCCBAction(_maxScore > 0 && left == 0);
    }
    playEndActions();
}

void TbRemoveNatronMenu::gameEnd() {
    // The manager may drop this menu while it is told.
    const engine::RefPtr<TbRemoveNatronMenu> keep(this);
    if (_isMummification) {
        TbMummificationManager* mode = TbMummificationManager::sharedManager();
        mode->addMummificationScore(_score);
        // Raised to 0, so that a negative maximum from bad data is not passed on to the mode.
        mode->addMummificationMaxScore(std::max(_maxScore, 0));
    }
    // Told last, after the scores are in, and in every mode; outside mummification this is the
    // whole report.
    getManager()->gameCompleted(_taskID, _gameIndex, _elapsedTime);
}
