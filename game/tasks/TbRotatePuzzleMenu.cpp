/*
 * Turns a ring of four pieces by one slot per tap and ends the game once the arrangement matches
 * the configured target. updateInterface binds buttons, slots and pieces by name; initGame needs
 * those bindings to fill _slotContents, the record of which piece lies where. A tap rewrites that
 * record at once, while the pieces are still travelling along their arcs, and a delayed action on
 * the menu node then compares it with the target. The rings share slot2 and slot5, so both buttons
 * are disabled during a turn. _finishing latches the end and shuts out later taps.
 */
#include "game/tasks/TbRotatePuzzleMenu.h"

#include <cmath>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_ease.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "ndk/android_log.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbRotatePuzzleMenu::kInitialPositionKey = "initialPosition";
const char* const TbRotatePuzzleMenu::kTargetPositionKey = "targetPosition";
const char* const TbRotatePuzzleMenu::kLeftButtonName = "leftCircleButton";
const char* const TbRotatePuzzleMenu::kRightButtonName = "rightCircleButton";
const char* const TbRotatePuzzleMenu::kPanelGlowName = "panelGlow";
const char* const TbRotatePuzzleMenu::kGlowName = "glow";
const char* const TbRotatePuzzleMenu::kClickSound = "btn_click";
const TbRotatePuzzleMenu::Ring TbRotatePuzzleMenu::kLeftRing = {"slot1", "slot2", "slot5", "slot4"};
const TbRotatePuzzleMenu::Ring TbRotatePuzzleMenu::kRightRing = {"slot2", "slot3", "slot6", "slot5"};

namespace {

const char* const kTag = "TbRotatePuzzleMenu";
constexpr float kPi = 3.14159265358979f;
constexpr float kGlowDuration = 1.0f;
constexpr float kEndDelay = 1.0f;

engine::Vec2 onCircle(const engine::Vec2& c, float r, float degrees) {
    const float rad = degrees * kPi / 180.0f;
    return engine::Vec2(c.x + r * std::cos(rad), c.y + r * std::sin(rad));
}

}  // namespace

float TbRotatePuzzleMenu::angleAround(const engine::Vec2& c, const engine::Vec2& p) {
    float degrees = std::atan2(p.y - c.y, p.x - c.x) * 180.0f / kPi;
    // atan2 yields -180 to 180, so a point straight below c comes out as -90 and becomes 270.
    if (degrees < 0.0f) degrees += 360.0f;
    // A tiny negative angle plus 360 rounds to exactly 360 in float; this brings it back to 0, so
    // the result stays below 360.
    if (degrees >= 360.0f) degrees -= 360.0f;
    return degrees;
}

// Angles fall along the path: going from 135 to 45 degrees puts the control points at 105 and 75.
// Both use the radius of `from`, even if `to` lies at another distance. An angle pushed below 0 or
// above 360 needs no wrapping, since sine and cosine repeat. Either output pointer may be null.
void TbRotatePuzzleMenu::arcControls(const engine::Vec2& c, const engine::Vec2& from, const engine::Vec2& to,
                                     engine::Vec2* first, engine::Vec2* second) {
    const float r = c.distance(from);
    if (first) *first = onCircle(c, r, angleAround(c, from) - kControlAngle);
    if (second) *second = onCircle(c, r, angleAround(c, to) + kControlAngle);
}

TbRotatePuzzleMenu* TbRotatePuzzleMenu::create() {
    return qfCreateInstance<TbRotatePuzzleMenu>();
}

TbRotatePuzzleMenu::TbRotatePuzzleMenu() = default;

// The touch observers capture a bare `this`, so they have to be dropped here too if the menu goes
// away without an earlier removeMenuNode.
TbRotatePuzzleMenu::~TbRotatePuzzleMenu() {
    TbRotatePuzzleMenu::removeMenuNode();
}

engine::Node* TbRotatePuzzleMenu::getSlot(int number) const {
    return number >= 1 && number <= kSlotCount ? _slots[static_cast<size_t>(number - 1)] : nullptr;
}

engine::Node* TbRotatePuzzleMenu::getPiece(int number) const {
    return number >= 1 && number <= kSlotCount ? _pieces[static_cast<size_t>(number - 1)] : nullptr;
}

void TbRotatePuzzleMenu::updateInterface(engine::Node* root) {
    TbMiniGameMenu::updateInterface(root);
    auto find = [this, root](const std::string& name) { return findNodeBelow(root, name, kTag); };
    _leftButton = find(kLeftButtonName);
    _rightButton = find(kRightButtonName);
    for (engine::Node* button : {_leftButton, _rightButton}) {
        if (!button) continue;
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            button,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                circleButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
    // Numbers in node names start at 1 and array indices at 0: "slot1" and "object1" go to index
    // 0.
    for (int i = 0; i < kSlotCount; ++i) {
        _slots[static_cast<size_t>(i)] = find("slot" + std::to_string(i + 1));
        _pieces[static_cast<size_t>(i)] = find("object" + std::to_string(i + 1));
    }
}

// Touches are forgotten while the button pointers are still set; after they are cleared, the
// observers could no longer be found through them. Clearing _slotContents releases its references
// to the pieces.
void TbRotatePuzzleMenu::removeMenuNode() {
    for (engine::Node* button : {_leftButton, _rightButton}) forgetTouches(button);
    _leftButton = nullptr;
    _rightButton = nullptr;
    _slots.fill(nullptr);
    _pieces.fill(nullptr);
    _slotContents.clear();
    TbMiniGameMenu::removeMenuNode();
}

// The result can be handed straight to setPosition or a move action on `space`, because both work
// in its parent's coordinates. Nodes under one parent need no conversion; otherwise the position
// goes through world space. With a parent missing, the node's own position is returned
// unconverted, and a null node gives zero.
engine::Vec2 TbRotatePuzzleMenu::positionIn(engine::Node* space, engine::Node* node) {
    engine::Node* parent = space ? space->getParent() : nullptr;
    engine::Node* nodeParent = node ? node->getParent() : nullptr;
    if (!node) return engine::Vec2::ZERO;
    if (!parent || !nodeParent || parent == nodeParent) return node->getPosition();
    return parent->convertToNodeSpace(nodeParent->convertToWorldSpace(node->getPosition()));
}

engine::Node* TbRotatePuzzleMenu::boundNode(const std::array<engine::Node*, kSlotCount>& nodes,
                                            const std::string& name) {
    for (engine::Node* node : nodes)
        if (node && node->getName() == name) return node;
    return nullptr;
}

// Places the pieces and records them. A piece the configuration does not name stays where the
// scene put it and is absent from _slotContents, so no turn moves it.
void TbRotatePuzzleMenu::initGame(QfMap* gameConfig) {
    const std::string owner = "the rotating-rings configuration of task " + _taskID;
    QfMap* initial = tbdata::mapField(gameConfig, kInitialPositionKey, owner);
    if (!initial) return;
    for (const auto& entry : *initial) {
        const std::string& slotName = entry.first;
        const std::string pieceName = QfMapKit::getString(initial, slotName, std::string());
        engine::Node* slot = boundNode(_slots, slotName);
        engine::Node* piece = boundNode(_pieces, pieceName);
        if (!slot || !piece) {
            __android_log_print(ANDROID_LOG_WARN, kTag, "%s: no slot \"%s\" or piece \"%s\"; passed over",
                                owner.c_str(), slotName.c_str(), pieceName.c_str());
            continue;
        }
        // A piece lies on one slot: named twice, it would be turned twice at once.
        for (auto it = _slotContents.begin(); it != _slotContents.end();) {
            if (it->second.get() != piece) {
                ++it;
                continue;
            }
            __android_log_print(ANDROID_LOG_WARN, kTag, "%s: piece \"%s\" is placed twice; it leaves \"%s\"",
                                owner.c_str(), pieceName.c_str(), it->first.c_str());
            it = _slotContents.erase(it);
        }
        piece->setPosition(positionIn(piece, slot));
        setObjectToSlot(slotName, piece);
    }
}

engine::Node* TbRotatePuzzleMenu::getObjectBySlot(const std::string& slotName) {
    auto it = _slotContents.find(slotName);
    return it == _slotContents.end() ? nullptr : it->second.get();
}

// A null piece removes the entry, so an empty slot is one without an entry. A stored piece is
// retained until it is replaced or erased.
void TbRotatePuzzleMenu::setObjectToSlot(const std::string& slotName, engine::Node* piece) {
    if (piece)
        _slotContents[slotName] = engine::RefPtr<engine::Node>(piece);
    else
        _slotContents.erase(slotName);
}

// A tap turns nothing unless this holds, so the turning code can use both buttons and every slot
// without null checks.
bool TbRotatePuzzleMenu::hasAllNodes() const {
    if (!_leftButton || !_rightButton) return false;
    for (int i = 0; i < kSlotCount; ++i)
        if (!_slots[static_cast<size_t>(i)] || !_pieces[static_cast<size_t>(i)]) return false;
    return true;
}

void TbRotatePuzzleMenu::enableButtons(bool enabled) {
    for (engine::Node* button : {_leftButton, _rightButton})
        if (auto* b = dynamic_cast<QfUIButton*>(button)) b->setEnabled(enabled);
}

// The click sound comes before the guards, so a real touch is heard even when the tap turns
// nothing; a call without a touch is silent.
void TbRotatePuzzleMenu::circleButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                             QfUIControlEvents /*event*/) {
    if (touch) QfSoundEventManager::sharedManager()->playSoundEvent(kClickSound);
    engine::Node* menuNode = builtMenuNode();
    if (!hasAllNodes() || !menuNode || _finishing) return;
    // The delayed callbacks copy this reference, which keeps the menu alive until they have run.
    const engine::RefPtr<TbRotatePuzzleMenu> self(this);
    enableButtons(false);
    // These callbacks and the end check on the menu node are due after the same 0.5 s. If the
    // check runs first, _finishing keeps the buttons off; if it runs second,
    // handleAnimationFinished switches them off again.
    for (engine::Node* button : {_leftButton, _rightButton})
        button->runAction(engine::Sequence::create(engine::DelayTime::create(kTurnDuration),
                                                   engine::CallFunc::create([self, button] {
                                                       // Once the end has begun they stay off.
                                                       if (auto* b = dynamic_cast<QfUIButton*>(button))
                                                           b->setEnabled(!self->_finishing);
                                                   })));
    // A sender that is neither button moves nothing, but the delayed completion check below still
    // runs.
    const Ring* ring = sender == _leftButton ? &kLeftRing : sender == _rightButton ? &kRightRing : nullptr;
    if (ring) {
        auto* pressed = static_cast<engine::Node*>(sender);
        // All four pieces are read before any slot is rewritten, since each write replaces the
        // piece the next step would need. The references also keep a piece alive while its map
        // entry is overwritten.
        std::array<engine::RefPtr<engine::Node>, 4> moving;
        for (size_t i = 0; i < ring->size(); ++i)
            moving[i] = engine::RefPtr<engine::Node>(getObjectBySlot((*ring)[i]));
        for (size_t i = 0; i < ring->size(); ++i) {
            engine::Node* piece = moving[i].get();
            if (!piece) continue;
            // The last index wraps to the first: (3 + 1) % 4 is 0, so on the left ring the piece
            // on slot4 goes to slot1.
            const size_t next = (i + 1) % ring->size();
            engine::Node* from = boundNode(_slots, (*ring)[i]);
            engine::Node* to = boundNode(_slots, (*ring)[next]);
            // Centre, start and end are all expressed in the space of the piece's parent, the one
            // its position is animated in; mixing spaces would bend the arc away from the button.
            const engine::Vec2 c = positionIn(piece, pressed);
            engine::BezierConfig curve;
            curve.endPosition = positionIn(piece, to);
            arcControls(c, positionIn(piece, from), curve.endPosition, &curve.controlPoint1,
                        &curve.controlPoint2);
            piece->runAction(engine::BezierTo::create(kTurnDuration, curve));
        }
        // With A, B, C, D on slot1, slot2, slot5, slot4, the left ring now records D, A, B, C. A
        // gap travels like a piece: its null clears the slot after it.
        for (size_t i = 0; i < ring->size(); ++i)
            setObjectToSlot((*ring)[(i + 1) % ring->size()], moving[i].get());
    }
    // The check waits for the length of the turn, so glows and the ending appear only once the
    // pieces have arrived.
    menuNode->runAction(
        engine::Sequence::create(engine::DelayTime::create(kTurnDuration),
                                 engine::CallFunc::create([self] { self->handleAnimationFinished(); })));
}

// Besides answering, this shows or hides the "glow" of the pieces it compares. It therefore runs
// through the whole target instead of stopping at the first wrong piece. Without a target map the
// puzzle counts as complete.
bool TbRotatePuzzleMenu::checkIsPuzzleComplete() {
    QfMap* target = tbdata::mapField(_gameConfig.get(), kTargetPositionKey,
                                     "the rotating-rings configuration of task " + _taskID);
    if (!target) return true;
    bool complete = true;
    for (const auto& entry : *target) {
        const std::string& slotName = entry.first;
        engine::Node* slot = boundNode(_slots, slotName);
        engine::Node* piece = getObjectBySlot(slotName);
        if (!slot || !piece) continue;
        const bool right = piece->getName() == QfMapKit::getString(target, slotName, std::string());
        if (engine::Node* glow = QfNodeKit::getChildByName(piece, kGlowName, true)) glow->setVisible(right);
        if (!right) complete = false;
    }
    return complete;
}

// Without a built menu node it returns before setting _finishing, so a later call can still end
// the game. Setting the flag before glowThenEnd keeps a second call from starting the ending
// again.
void TbRotatePuzzleMenu::handleAnimationFinished() {
    if (_finishing || !checkIsPuzzleComplete()) return;
    engine::Node* menuNode = builtMenuNode();
    if (!menuNode) return;
    _finishing = true;
    enableButtons(false);
    glowThenEnd(menuNode, kPanelGlowName, kGlowDuration, kEndDelay);
}
