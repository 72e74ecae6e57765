/*
 * Has the player rub the points of two objects in turn, the second of which depends on the chosen
 * tool, wine or cinnamon. _rubCounts holds the rubs per point of the current object: a drag raises
 * a count, runPointAction turns it into pictures through pointLook, and the touch up completes the
 * object once no point is short of kRubsPerPoint. The second object has no name until _tool is
 * set, so the game moves on at the touch up or at the tool pick, whichever comes later.
 */
#include "game/tasks/TbRinseMenu.h"

#include <algorithm>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfVectorKit.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbTaskManager.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbRinseMenu::kToolMenuName = "toolMenu";
const char* const TbRinseMenu::kWineButtonName = "wineButton";
const char* const TbRinseMenu::kCinnamonButtonName = "cinnamonButton";
const char* const TbRinseMenu::kToolName = "tool";
const char* const TbRinseMenu::kFingerName = "finger";
const char* const TbRinseMenu::kWrongResultName = "wrongResult";
const char* const TbRinseMenu::kCorrectObjectName = "object_correct";
const char* const TbRinseMenu::kWrongObjectName = "object_wrong";
const char* const TbRinseMenu::kStartTimeline = "start";

namespace {

const char* const kTag = "TbRinseMenu";

std::string numbered(const char* stem, int n) {
    // The stem "mummification_rinse_dirty_" with 2 gives "mummification_rinse_dirty_2.png".
    return stem + std::to_string(n) + ".png";
}

}  // namespace

TbRinseMenu::PointLook TbRinseMenu::pointLook(int objectIndex, int tool, int rubs) {
    // runPointAction skips empty picture names and negative opacities, so each branch below sets
    // just what a rub changes.
    PointLook look;
    if (rubs < 1 || rubs > kRubsPerPoint) return look;
    if (objectIndex == 0) {
        // The last rub hides the icon. Before that the picture number follows the rubs: 1 rub
        // shows number 1, 2 rubs number 2.
        if (rubs == kRubsPerPoint)
            look.iconOpacity = 0;
        else
            look.icon = numbered("mummification_rinse_dirty_", rubs);
        // The wet layer counts the other way: the first rub shows picture kRubsPerPoint, the last
        // one picture 1.
        if (tool == kToolCinnamon) {
            look.wet = numbered("mummification_rinse_power_wet_", kRubsPerPoint + 1 - rubs);
            look.wetOpacity = 255;
        }
    } else if (objectIndex == 1) {
        look.iconOpacity = 255;
        // The tools run in opposite directions: wine goes down from picture kRubsPerPoint to 1,
        // cinnamon goes up from 1 to 3 and then shows "empty.png".
        if (tool == kToolWine)
            look.icon = numbered("mummification_rinse_power_dry_", kRubsPerPoint + 1 - rubs);
        else if (tool == kToolCinnamon)
            look.icon = rubs <= 3 ? numbered("mummification_rinse_power_wet_", rubs) : "empty.png";
    }
    return look;
}

int TbRinseMenu::wrongResultStep(int pointCount) {
    // Whole-number division: 4 points give 63 each, 252 in all, just short of full opacity. The
    // test avoids dividing by zero.
    return pointCount > 0 ? 255 / pointCount : 0;
}

TbRinseMenu* TbRinseMenu::create() {
    return qfCreateInstance<TbRinseMenu>();
}

TbRinseMenu::TbRinseMenu() = default;

TbRinseMenu::~TbRinseMenu() {
    if (!QfTouchDispatcher::hasInstance()) return;
    // After removeMenuNode both pointers are null and the loop does nothing.
    for (engine::Node* button : {_wineButton, _cinnamonButton})
        if (button) QfTouchDispatcher::sharedManager()->removeQfTouchObservers(button);
}

void TbRinseMenu::updateInterface(engine::Node* root) {
    TbDragThroughPointMenu::updateInterface(root);
    auto named = [this, root](const char* name) -> engine::Node* {
        engine::Node* found = root ? QfNodeKit::getChildByName(root, name, true) : nullptr;
        if (!found)
            __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no \"%s\" in %s", _taskID.c_str(), name,
                                getCCBFile().c_str());
        return found;
    };
    _toolMenu = named(kToolMenuName);
    _finger = named(kFingerName);
    _wineButton = named(kWineButtonName);
    _cinnamonButton = named(kCinnamonButtonName);
    for (engine::Node* button : {_wineButton, _cinnamonButton})
        if (button)
            QfTouchDispatcher::sharedManager()->addQfTouchObserver(
                button,
                [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                    toolButtonOnClick(sender, touch, event);
                },
                QfUIControlEventTouchUpInside);
}

void TbRinseMenu::removeMenuNode() {
    if (QfTouchDispatcher::hasInstance())
        for (engine::Node* button : {_wineButton, _cinnamonButton})
            if (button) QfTouchDispatcher::sharedManager()->removeQfTouchObservers(button);
    // All of these point below the menu node without holding a reference, so they are cleared
    // before the base removes it. _lastPoint belongs here too, since the next drag would test the
    // touch against it.
    _wineButton = _cinnamonButton = _toolMenu = _finger = _lastPoint = nullptr;
    TbDragThroughPointMenu::removeMenuNode();
}

void TbRinseMenu::gameStart() {
    TbDragThroughPointMenu::gameStart();
    if (getIsNodeCreated() && getMenuNode()) RapidCCB::playTimeline(getMenuNode(), kStartTimeline, true);
}

void TbRinseMenu::toolButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents /*event*/) {
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    auto* button = dynamic_cast<engine::Node*>(sender);
    if (!button) return;
    const int tool = button->getTag();
    // The tag is the tool number itself. A button with another tag leaves the earlier choice in
    // force.
    if (tool != kToolWine && tool != kToolCinnamon) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: tool button \"%s\" has tag %d, not 1 or 2",
                            _taskID.c_str(), button->getName().c_str(), tool);
        return;
    }
    // Set before the call at the end of the method, because getObjectName(1) depends on it.
    _tool = tool;
    if (engine::Node* shown = findNode(kToolName)) {
        shown->setVisible(true);
        if (auto* sprite = dynamic_cast<QfSprite*>(shown))
            sprite->setTextureWithFileOrFrame(tool == kToolWine ? "mummification_rinse_tool_wine.png"
                                                                : "mummification_rinse_tool_cinnamon.png");
    }
    if (_toolMenu) _toolMenu->setVisible(false);
    if (_finger) RapidCCB::playTimeline(_finger, kStartTimeline, true);
    const engine::RefPtr<TbRinseMenu> keep(this);
    // Covers a first object that was rubbed to the end before any tool was picked:
    // scratchButtonTouchUp then leaves the game waiting, and the pick moves it on. While points
    // are still open, a pick changes just the tool.
    if (isObjectAllPointCompleted(_currentObjectIndex) && !isAllObjectCompleted()) showNextObject();
}

std::string TbRinseMenu::getObjectName(int index) {
    if (index == 0) return TbDragThroughPointMenu::getObjectName(0);
    if (index == 1) {
        // The choice of tool decides which group of points the second object uses; pointLook then
        // picks the pictures by the same tool.
        if (_tool == kToolWine) return kCorrectObjectName;
        if (_tool == kToolCinnamon) return kWrongObjectName;
    }
    // With no name scratchButtonTouchDrag finds no group and ignores the drag.
    return std::string();
}

void TbRinseMenu::initWithObjectIndex(int index) {
    _rubCounts.clear();
    _lastPoint = nullptr;
    QfVector* list = getObjectPointStepList(index);
    for (size_t i = 0; list && i < list->size(); ++i) {
        const std::string name = QfVectorKit::getString(list, static_cast<int>(i), "");
        // Keyed by name, so a name listed twice is one point to rub.
        if (!name.empty()) _rubCounts[name] = 0;
    }
}

int TbRinseMenu::getPointStep(const std::string& name) {
    auto found = _rubCounts.find(name);
    // Looked up without the [] operator, which would add an entry for an unknown name and so one
    // more point to finish.
    return found == _rubCounts.end() ? 0 : found->second;
}

void TbRinseMenu::scratchButtonTouchDrag(engine::Ref* /*sender*/, engine::Touch* touch,
                                         QfUIControlEvents /*event*/) {
    if (!touch || isObjectAllPointCompleted(_currentObjectIndex) || _rubCounts.empty()) return;
    const std::string groupName = getObjectName(_currentObjectIndex);
    engine::Node* menuNode = builtMenuNode();
    engine::Node* group =
        menuNode && !groupName.empty() ? QfNodeKit::getChildByName(menuNode, groupName, true) : nullptr;
    if (!group) return;
    const engine::RefPtr<TbRinseMenu> keep(this);
    bool insideCounted = false;
    for (auto& entry : _rubCounts) {
        engine::Node* point = QfNodeKit::getChildByName(group, entry.first, true);
        // A point that has all its rubs is passed over even with the finger on it, so its count
        // stops at kRubsPerPoint.
        if (!point || entry.second >= kRubsPerPoint || !QfNodeKit::isTouchInside(point, touch)) continue;
        // Set for a resting finger too, so that the end of the method does not forget _lastPoint
        // and count the same touch again.
        insideCounted = true;
        // A finger resting on a point rubs it once.
        if (point == _lastPoint) continue;
        // Raised before runPointAction, which reads the count back through getPointStep to choose
        // the picture.
        ++entry.second;
        if (_currentObjectIndex == 1 && entry.second == kRubsPerPoint)
            if (engine::Node* wrong = findNode(kWrongResultName)) {
                const int step = wrongResultStep(static_cast<int>(_rubCounts.size()));
                // Each finished point of the second object makes the result more opaque. The limit
                // of 255 matters because a sum of 280 would wrap to 24 in the uint8_t.
                wrong->setOpacity(static_cast<uint8_t>(std::min(255, wrong->getOpacity() + step)));
            }
        runPointAction(_currentObjectIndex, point);
        _lastPoint = point;
        // One drag event gives at most one rub; where points overlap, the first in the order of
        // _rubCounts gets it.
        return;
    }
    // The loop passes over a point that has just had its last rub; this test keeps it as
    // _lastPoint while the finger is still on it.
    if (_lastPoint && QfNodeKit::isTouchInside(_lastPoint, touch)) return;
    // Once the finger has left, going back to the same point counts as a new rub, even without
    // lifting.
    if (!insideCounted) _lastPoint = nullptr;
}

void TbRinseMenu::runPointAction(int index, engine::Node* point) {
    if (!point) return;
    const PointLook look = pointLook(index, _tool, getPointStep(point->getName()));
    if (auto* icon = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(point, "icon", true))) {
        if (look.iconOpacity >= 0) icon->setOpacity(static_cast<uint8_t>(look.iconOpacity));
        if (!look.icon.empty()) icon->setTextureWithFileOrFrame(look.icon);
    }
    // Spares the search for the "wet" node when the look changes nothing there, as with wine.
    if (look.wet.empty() && look.wetOpacity < 0) return;
    if (auto* wet = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(point, "wet", true))) {
        if (look.wetOpacity >= 0) wet->setOpacity(static_cast<uint8_t>(look.wetOpacity));
        if (!look.wet.empty()) wet->setTextureWithFileOrFrame(look.wet);
    }
}

void TbRinseMenu::scratchButtonTouchUp(engine::Ref* /*sender*/, engine::Touch* /*touch*/,
                                       QfUIControlEvents /*event*/) {
    // Lifting the finger ends the rub, so the next touch may count on the same point straight
    // away.
    _lastPoint = nullptr;
    if (_objectCount <= 0 || isObjectAllPointCompleted(_currentObjectIndex)) return;
    for (const auto& entry : _rubCounts)
        if (entry.second < kRubsPerPoint) return;
    const engine::RefPtr<TbRinseMenu> keep(this);
    // Marked before the test, so that the last object counts itself.
    _completedObjects[_currentObjectIndex] = true;
    if (isAllObjectCompleted()) {
        // Switched off before the end actions start, so that the finished game takes no more
        // rubbing.
        setScratchButtonEnabled(false);
        gameComplete();
    } else if (_tool != kToolNone) {
        showNextObject();
    }
    // Without a tool the next object has no group to rub: the pick moves on.
}

void TbRinseMenu::gameComplete() {
    const engine::RefPtr<TbRinseMenu> keep(this);
    // The full maximum, with no part played by _tool or by the number of strokes. gameEnd reports
    // this value, so it has to be set by then.
    _score = _maxScore;
    if (_isMummification) addResultCCBAction(true);
    playEndActions();
}

void TbRinseMenu::gameEnd() {
    reportGameEnd(_score);
}
