/*
 * Plays the amulet-ordering game: each snapped piece is recorded by its tag and shown on the body
 * and on its badge, then the marker moves to the next position. During play _positionIndex is the
 * 1-based position being asked for and _placedOrder holds the tags already placed, so the index is
 * one ahead of the count until the fourth placement makes both 4. A reset takes both back to the
 * start. The judging compares the recorded tags with the correct order and yields the wrong count,
 * the teacher's picture and the mode's fault.
 */
#include "game/tasks/TbPlaceAmuletsMenu.h"

#include <algorithm>

#include "engine/action_interval.h"
#include "engine/label.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbRemoveOrgansMenu.h"
#include "game/tasks/TbSnapObject.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbPlaceAmuletsMenu::kCountdownCCB = "ani_mummification_amulets_countdown.ccb";

namespace {

const char* const kTag = "TbPlaceAmuletsMenu";

// An entry of the correct order as text: plists give texts, JSON numbers; anything else is no entry.
std::string entryText(QfVector* list, size_t i) {
    // A null list or an index past its end becomes a null pointer here, so a missing or short
    // order has an empty text for that place.
    auto* value = dynamic_cast<QfValue*>(list && i < list->size() ? list->at(i) : nullptr);
    if (!value) return std::string();
    switch (value->value().getType()) {
        case engine::Value::Type::STRING:
            return value->value().asString();
        case engine::Value::Type::INTEGER:
            return std::to_string(value->value().asInt());
        default:
            return std::string();
    }
}

std::string numbered(const char* prefix, int n) {
    return prefix + std::to_string(n);
}

}  // namespace

// ---- Rules ----

int TbPlaceAmuletsMenu::countWrong(const std::vector<int>& placed, QfVector* correct) {
    int wrong = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
        const std::string wanted = entryText(correct, i);
        // A place without a readable entry cannot be wrong. Placing 3, 1, 2, 4 against 1, 3, 2, 4
        // gives 2, as one swap spoils two places. The comparison is on text, so an entry "03" does
        // not match tag 3.
        if (!wanted.empty() && std::to_string(placed[i]) != wanted) ++wrong;
    }
    return wrong;
}

const char* TbPlaceAmuletsMenu::teacherPicture(const std::vector<int>& placed, QfVector* correct) {
    const char* picture = TbRemoveOrgansMenu::kTeacherNormal;
    const size_t n = placed.size();
    // The normal picture stays while nothing is placed or the correct order is shorter than the
    // placement. The sad test comes last and overrides the happy one: four placed with one wrong
    // is sad, four right is happy, two right stays normal.
    if (n > 0 && correct && correct->size() >= n) {
        if (n == kPositionCount) picture = TbRemoveOrgansMenu::kTeacherHappy;
        if (countWrong(placed, correct) > 0) picture = TbRemoveOrgansMenu::kTeacherSad;
    }
    return picture;
}

// ---- Set-up ----

TbPlaceAmuletsMenu* TbPlaceAmuletsMenu::create() {
    return qfCreateInstance<TbPlaceAmuletsMenu>();
}

TbPlaceAmuletsMenu::TbPlaceAmuletsMenu() : TbJudgedDragMenu(kTag, "the amulets") {}
TbPlaceAmuletsMenu::~TbPlaceAmuletsMenu() {
    TbPlaceAmuletsMenu::removeMenuNode();
}

void TbPlaceAmuletsMenu::updateInterface(engine::Node* root) {
    TbJudgedDragMenu::updateInterface(root);
    for (int i = 0; i < kPositionCount; ++i)
        _positions[i] = engine::RefPtr<engine::Node>(nodeIn(root, numbered("position_", i + 1)));
}

void TbPlaceAmuletsMenu::removeMenuNode() {
    // The marker references go before the base removes the menu, so this array does not keep nodes
    // of a removed menu alive.
    for (auto& position : _positions) position = nullptr;
    TbJudgedDragMenu::removeMenuNode();
}

void TbPlaceAmuletsMenu::initWithObjectIndex(int index) {
    TbDragToTargetMenu::initWithObjectIndex(index);
    _correctOrder = engine::RefPtr<QfVector>(
        tbdata::vectorField(getObjectConfig(index), "correctAmuletsOrder", objectOwner(index)));
    if (!_correctOrder)
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no correctAmuletsOrder; no order can be wrong",
                            _taskID.c_str());
    // The correct order must be loaded by now, as the teacher is judged against it. On a fresh
    // menu nothing is placed, and showNextPosition takes the index from 0 to 1 and lights the
    // first marker.
    updateTeacher();
    showNextPosition();
}

void TbPlaceAmuletsMenu::updateTeacher() {
    if (auto* teacher = dynamic_cast<QfSprite*>(_teacher.get()))
        teacher->setTextureWithFileOrFrame(teacherPicture(_placedOrder, _correctOrder.get()));
}

engine::Node* TbPlaceAmuletsMenu::positionNode(int i) const {
    // Positions count from 1 while the array counts from 0. An index of 0, held before the first
    // marker is shown, gives null.
    return i >= 1 && i <= kPositionCount ? _positions[i - 1].get() : nullptr;
}

void TbPlaceAmuletsMenu::hideMarker(int i) {
    engine::Node* marker = positionNode(i);
    if (!marker) return;
    if (engine::Node* dot = QfNodeKit::getChildByName(marker, "dot", true)) dot->setVisible(false);
    if (engine::Node* arrow = QfNodeKit::getChildByName(marker, "arrow", true)) {
        arrow->stopAllActions();
        arrow->setVisible(false);
    }
}

void TbPlaceAmuletsMenu::showNextPosition() {
    if (_positionIndex > kPositionCount - 1) return;
    // The index rises before the marker is looked up, so the game still advances where the menu
    // lacks a marker node.
    const int previous = _positionIndex++;
    if (previous >= 1) hideMarker(previous);
    engine::Node* marker = positionNode(_positionIndex);
    if (!marker) return;
    if (engine::Node* dot = QfNodeKit::getChildByName(marker, "dot", true)) dot->setVisible(true);
    if (engine::Node* arrow = QfNodeKit::getChildByName(marker, "arrow", true)) {
        // A marker can be shown again after a reset, and a second loop must not stack on the
        // first. The arrow starts at height 40, where each round of the loop also ends, so it does
        // not jump between rounds.
        arrow->stopAllActions();
        arrow->setPosition(engine::Vec2(0, 40));
        arrow->runAction(engine::RepeatForever::create(
            engine::Sequence::create(engine::MoveTo::create(0.5f, engine::Vec2(0, 20)),
                                     engine::MoveTo::create(0.5f, engine::Vec2(0, 40)))));
        arrow->setVisible(true);
    }
}

// ---- Touches ----

void TbPlaceAmuletsMenu::objectTouchDown(QfNotification* notification) {
    if (!ownPiece(notification)) return;
    setNodeVisible("targetFinger", _placedOrder.size() < kPositionCount);
    setNodeVisible("objectFinger", false);
}

void TbPlaceAmuletsMenu::objectTouchUp(QfNotification* notification) {
    // The menu, the piece and the point are each held until the handler is done with them, so
    // nothing the calls below set off can free them midway.
    const engine::RefPtr<TbPlaceAmuletsMenu> keep(this);
    // After the fourth placement further drops are ignored until a reset empties the list.
    if (_placedOrder.size() >= kPositionCount) return;
    TbSnapObject* piece = ownPiece(notification);
    if (!piece) return;
    const engine::RefPtr<TbSnapObject> heldPiece(piece);
    TbSnapObject* snapped = nullptr;
    engine::Node* point = nullptr;
    if (snapOfNotification(notification, &snapped, &point)) {
        const engine::RefPtr<engine::Node> heldPoint(point);
        piece->unSnap(point->getName());
        const int tag = piece->getTag();
        _placedOrder.push_back(tag);
        // The badge is found by the amulet's tag, but its label shows the position: amulet 6
        // placed second writes 2 on "order_6".
        if (engine::Node* badge = findNode(numbered("order_", tag))) {
            if (engine::Node* particle = QfNodeKit::getChildByName(badge, "particle", true)) {
                particle->setVisible(true);
                TbCommon::playParticles(particle, true, engine::ParticleSystem::PositionType::RELATIVE);
            }
            if (auto* label =
                    dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(badge, "orderLabel", true)))
                label->setString(std::to_string(_positionIndex));
        }
        // Here the node goes by position and the picture by tag: amulet 6 placed second shows
        // picture 6 on "amulet_2". This has to happen before showNextPosition raises the index.
        if (engine::Node* amulet = findNode(numbered("amulet_", _positionIndex))) {
            amulet->stopAllActions();
            amulet->setVisible(true);
            amulet->setOpacity(0);
            if (auto* sprite = dynamic_cast<QfSprite*>(amulet))
                sprite->setTextureWithFileOrFrame("mummification_amulets_placed_" + std::to_string(tag) +
                                                  ".png");
            amulet->runAction(engine::FadeIn::create(0.3f));
        }
        // The piece does not stay on the body. It goes back dimmed to about half opacity and
        // static, while the amulet sprite stands for it.
        piece->returnToOriPos(false);
        piece->setOpacity(125);
        piece->setIsStatic(true);
        // After the first three placements the index is 1 to 3 and the next marker is lit. After
        // the fourth it is 4, so the last marker is hidden by hand. The teacher is updated only
        // then, so an early mistake is not given away.
        if (_positionIndex <= kPositionCount - 1) {
            showNextPosition();
        } else {
            hideMarker(kPositionCount);
            if (_confirmButton) _confirmButton->setVisible(true);
            updateTeacher();
        }
    }
    // The hints are set after a missed drop too, since the piece has been let go either way.
    setNodeVisible("targetFinger", false);
    setNodeVisible("objectFinger", _placedOrder.size() < kPositionCount);
}

// ---- Reset ----

void TbPlaceAmuletsMenu::reset() {
    ++_resetCount;
    // Walks back from the current position while the index still holds it, so the positions
    // reached so far are cleared.
    for (int i = _positionIndex; i >= 1; --i) {
        if (engine::Node* amulet = findNode(numbered("amulet_", i))) {
            // A fade-in may still be running from the last drop and would bring the amulet back
            // after its opacity is set to 0.
            amulet->stopAllActions();
            amulet->setOpacity(0);
        }
        hideMarker(i);
    }
    _positionIndex = 0;
    engine::Node* menuNode = builtMenuNode();
    // Badges follow the amulets' tags, not the four positions, so all eight numbers are cleared.
    for (int i = 1; menuNode && i <= kBadgeCount; ++i) {
        engine::Node* badge = QfNodeKit::getChildByName(menuNode, numbered("order_", i), true);
        if (!badge) continue;
        if (engine::Node* particle = QfNodeKit::getChildByName(badge, "particle", true))
            particle->setVisible(false);
        if (auto* label = dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(badge, "orderLabel", true)))
            label->setString(" ");
    }
    _placedOrder.clear();
    // The body stays put: only the amulets go back.
    returnPiecesToStart(false);
    if (_confirmButton) _confirmButton->setVisible(false);
    setNodeVisible("targetFinger", false);
    setNodeVisible("objectFinger", true);
    // With the list empty and the index at 0, these two calls give the same picture and first
    // marker as at set-up; run earlier, they would still see the old placement.
    updateTeacher();
    showNextPosition();
    if (_isMummification) showCountdown(kCountdownCCB);
}

// ---- The end ----

int TbPlaceAmuletsMenu::judgeMistakes() {
    // The count is stored because setModeFaults reads it afterwards, so the judging has to come
    // first.
    _wrongCount = countWrong(_placedOrder, _correctOrder.get());
    return _wrongCount;
}

void TbPlaceAmuletsMenu::playEndActions() {
    TbJudgedDragMenu::playEndActions();
}

void TbPlaceAmuletsMenu::setModeFaults(TbMummificationManager* mode) {
    // Written in both directions: a count of 0 clears a fault set before.
    mode->setMummificationWrongAmuletsOrder(_wrongCount > 0);
}
