/*
 * Turns a tool node to follow the finger around the tool's own position and feeds the turned
 * degrees into the progress kept by the base class. initWithObjectIndex picks the tool and its two
 * angle limits for the current object; each drag event then compares the finger's direction with
 * the direction of _lastPoint. Drags outside the limits or off the tool change neither the
 * rotation nor the progress.
 */
#include "game/tasks/TbScratchObjectWithToolMenu.h"

#include <algorithm>
#include <cmath>

#include "engine/touch.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "ndk/android_log.h"

const char* const TbScratchObjectWithToolMenu::kToolNameKey = "toolName";
const char* const TbScratchObjectWithToolMenu::kToolMaxAngleKey = "toolMaxAngle";
const char* const TbScratchObjectWithToolMenu::kToolMinAngleKey = "toolMinAngle";

namespace {

const char* const kTag = "TbScratchObjectWithToolMenu";
constexpr float kDegreesPerRadian = 57.29577951308232f;

}  // namespace

float TbScratchObjectWithToolMenu::directionOf(const engine::Vec2& centre, const engine::Vec2& point) {
    // atan2 gives -180 to 180, so negative results are moved up by a full turn: a point straight
    // along the negative y axis gives -90, which becomes 270.
    const float angle = std::atan2(point.y - centre.y, point.x - centre.x) * kDegreesPerRadian;
    if (!std::isfinite(angle)) return 0.0f;
    return angle < 0.0f ? angle + 360.0f : angle;
}

int TbScratchObjectWithToolMenu::turnOf(float oldAngle, float newAngle) {
    const float turn = std::fabs(newAngle - oldAngle);
    // Directions lie in [0, 360): the turn does too, so the cast is safe once it is finite.
    if (!std::isfinite(turn)) return 0;
    return static_cast<int>(std::min(turn, 360.0f));
}

TbScratchObjectWithToolMenu* TbScratchObjectWithToolMenu::create() {
    return qfCreateInstance<TbScratchObjectWithToolMenu>();
}

TbScratchObjectWithToolMenu::TbScratchObjectWithToolMenu() = default;

TbScratchObjectWithToolMenu::~TbScratchObjectWithToolMenu() {
    TbScratchObjectWithToolMenu::removeMenuNode();
}

void TbScratchObjectWithToolMenu::removeMenuNode() {
    _toolNode = nullptr;
    TbScratchObjectMenu::removeMenuNode();
}

std::string TbScratchObjectWithToolMenu::getToolName(int index) {
    return tbdata::textField(getObjectConfig(index), kToolNameKey, std::string(), objectOwner(index));
}

float TbScratchObjectWithToolMenu::angleField(int index, const char* key) {
    // A missing entry or key gives 0 silently; a key that is present with another type or a
    // non-finite number also gives 0, but with a log line.
    QfMap* entry = getObjectConfig(index);
    if (!entry || !entry->at(key)) return 0.0f;
    auto* value = dynamic_cast<QfValue*>(entry->at(key));
    const float angle = value ? QfMapKit::getFloat(entry, key, 0.0f) : 0.0f;
    if (!value || !std::isfinite(angle)) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "%s: %s is not a finite number; 0 is used",
                            objectOwner(index).c_str(), key);
        return 0.0f;
    }
    return angle;
}

float TbScratchObjectWithToolMenu::getToolMaxAngle(int index) {
    return angleField(index, kToolMaxAngleKey);
}

float TbScratchObjectWithToolMenu::getToolMinAngle(int index) {
    return angleField(index, kToolMinAngleKey);
}

void TbScratchObjectWithToolMenu::initWithObjectIndex(int index) {
    TbScratchObjectMenu::initWithObjectIndex(index);
    // Tool and limits are read for the index the base has stored, not for the argument.
    const int current = _currentObjectIndex;
    const std::string tool = getToolName(current);
    if (!tool.empty()) {
        // A name that finds no node leaves the previous tool in place, just as an empty name does.
        if (engine::Node* node = findNode(tool)) _toolNode = node;
    }
    _maxAngle = getToolMaxAngle(current);
    _minAngle = getToolMinAngle(current);
}

int TbScratchObjectWithToolMenu::stepForTurn(int turn) {
    return turn;
}

void TbScratchObjectWithToolMenu::scratchButtonTouchDrag(engine::Ref* /*sender*/, engine::Touch* touch,
                                                         QfUIControlEvents /*event*/) {
    if (_progress == _maxProgress) {
        playParticles(false);
        return;
    }
    if (!_toolNode || !touch) return;
    if (!QfNodeKit::isTouchInside(_toolNode, touch)) {
        playParticles(false);
        return;
    }
    const engine::Vec2 p = touchInButton(touch);
    // The tool's own position, seen from the scratch button, so that both directions share one space.
    engine::Vec2 c = _toolNode->getPosition();
    if (_scratchButton && _toolNode->getParent())
        c = _scratchButton->convertToNodeSpace(_toolNode->getParent()->convertToWorldSpace(c));
    const float oldAngle = directionOf(c, _lastPoint);
    const float newAngle = directionOf(c, p);
    // Returning before _lastPoint is set makes the next accepted drag measure its turn from the
    // last accepted point, not from the rejected one.
    if (newAngle < _minAngle || newAngle > _maxAngle) return;
    _toolNode->setRotation(-newAngle);
    // The cap comes before stepForTurn, so an override gets 0 to 5. It also bounds the jump across
    // direction 0: from 359 to 1 turnOf gives 358, which counts as 5 here.
    const int step = stepForTurn(std::min(turnOf(oldAngle, newAngle), kMaxStep));
    if (step >= 1) {
        addProgress(step);
        playParticles(true);
    } else {
        playParticles(false);
    }
    updateProgressBar();
    _lastPoint = p;
}
