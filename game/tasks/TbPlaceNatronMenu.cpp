/*
 * Adds to the pouring base a heap left at the drop point and the effects that a filling meter sets
 * off. Setting up an object reads the heap's scene name, draws the target, lists the pieces and
 * puts the progress index back to the first mark. A drop arrives through the base's objectTouchUp,
 * which calls addAmount, and through it showPourStage, before playSnapAnimation. The progress
 * index moves only forward between set-ups, so a mark runs at most once for an object.
 */
#include "game/tasks/TbPlaceNatronMenu.h"

#include <algorithm>
#include <cmath>

#include "engine/action_interval.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMapKit.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbMiniGameScoring.h"
#include "game/tasks/TbSnapObject.h"
#include "game/tasks/TbTaskManager.h"
#include "ndk/android_log.h"
#include "toolkit/scenefiles/RapidCCB.h"

TbPlaceNatronMenu* TbPlaceNatronMenu::create() {
    return qfCreateInstance<TbPlaceNatronMenu>();
}

TbPlaceNatronMenu::TbPlaceNatronMenu()
    : TbPourGameMenu(kMeterWidth, "TbPlaceNatronMenu", "heap", "the natron") {}
TbPlaceNatronMenu::~TbPlaceNatronMenu() {
    TbPlaceNatronMenu::removeMenuNode();
}

void TbPlaceNatronMenu::updateInterface(engine::Node* root) {
    TbPourGameMenu::updateInterface(root);
    _targetParticle = engine::RefPtr<engine::Node>(nodeIn(root, "targetParticle"));
    _meterMaxParticle = engine::RefPtr<engine::Node>(nodeIn(root, "meterMaxParticle"));
}

void TbPlaceNatronMenu::removeMenuNode() {
    _targetParticle = nullptr;
    _meterMaxParticle = nullptr;
    TbPourGameMenu::removeMenuNode();
}

// ---- Configuration ----

void TbPlaceNatronMenu::initWithObjectIndex(int index) {
    // The getters used here read _currentObjectIndex while other steps take index, so both must
    // mean the same entry when this runs. drawTarget has to precede placeAtTarget, which needs the
    // target and capacity, and readPieceList has to precede updateObject, which walks the list.
    if (!beginObject(index)) return;
    _stayCCB = getStayObjectCCB();
    drawTarget(index);
    placeAtTarget(_targetParticle.get());
    readPieceList(index);
    if (QfVector* marks = getObjectProgressActionList()) {
        _progressActionIndex = 0;
        _progressActionCount = static_cast<int>(marks->size());
    }
    updateObject();
    udpateBar();
}

std::string TbPlaceNatronMenu::getStayObjectCCB() {
    return tbdata::textField(getObjectConfig(_currentObjectIndex), "snapStayCCB", std::string(),
                             objectOwner(_currentObjectIndex));
}

QfVector* TbPlaceNatronMenu::getObjectProgressActionList() {
    return tbdata::vectorField(getObjectConfig(_currentObjectIndex), "actionList",
                               objectOwner(_currentObjectIndex));
}

float TbPlaceNatronMenu::getActionTargetProgress(QfMap* action) {
    if (!action || !QfMapKit::getScalar(action, "targetProgress")) return -1.0f;
    const float mark = QfMapKit::getFloat(action, "targetProgress", -1.0f);
    // An infinite mark would pass the test for above 0 yet never be reached, and would block the
    // marks behind it, so it counts as no mark.
    return std::isfinite(mark) ? mark : -1.0f;
}

// ---- The heaps ----

void TbPlaceNatronMenu::updateObject() {
    drawPieceAmounts();
}

void TbPlaceNatronMenu::clearObject() {
    returnPieces();
}

// ---- The meter ----

void TbPlaceNatronMenu::showPourStage(float ratio) {
    if (_isMummification)
        showStageNode(TbMiniGameScoring::coverStage(ratio));
    else
        runProgressActions(ratio);
}

void TbPlaceNatronMenu::addAmount(TbSnapObject* object) {
    TbPourGameMenu::addAmount(object);
    // The capacity is tested first because a full meter has normally passed the target too. With
    // target 60 and capacity 100, a drop from 50 to 70 picks the target's node, and one from 50 to
    // 100 picks only the full meter's.
    engine::Node* reached = _currentAmount >= _maximumAmount && _maximumAmount > 0 ? _meterMaxParticle.get()
                            : _targetAmount > 0 && _currentAmount >= _targetAmount ? _targetParticle.get()
                                                                                   : nullptr;
    // Being visible doubles as the sign that the effect has started, so later drops do not restart
    // it.
    if (reached && !reached->isVisible()) {
        reached->setVisible(true);
        TbCommon::playParticles(reached, true, engine::ParticleSystem::PositionType::RELATIVE);
    }
}

void TbPlaceNatronMenu::runProgressActions(float ratio) {
    QfVector* marks = getObjectProgressActionList();
    engine::Node* menuNode = builtMenuNode();
    if (!marks || !menuNode) return;
    _progressActionCount = std::min(_progressActionCount, static_cast<int>(marks->size()));
    // One drop can pass several marks. With marks 0.25, 0.5 and 1, a ratio of 0.6 runs the first
    // two and stops at index 2. Marks must be listed in rising order, since the first unreached
    // one ends the loop.
    while (_progressActionIndex < _progressActionCount) {
        QfMap* entry = tbdata::asMap(marks->at(static_cast<size_t>(_progressActionIndex)));
        const float mark = getActionTargetProgress(entry);
        QfVector* actions =
            entry ? tbdata::vectorField(entry, "actions", "a progress mark of task " + _taskID) : nullptr;
        if (!entry || !actions || !(mark > 0.0f)) {
            // It could never run, and would hold back every mark after it.
            TbCommon::showErrorAlertPopup("task " + _taskID + ": progress mark " +
                                          std::to_string(_progressActionIndex) +
                                          " needs a dictionary with actions and a targetProgress above 0");
            ++_progressActionIndex;
            continue;
        }
        if (ratio < mark) break;
        // Advanced before the actions run, so an action that leads back here cannot start the same
        // mark again.
        ++_progressActionIndex;
        getManager()->runMiniGameActions(menuNode, actions);
    }
}

// ---- Touches ----

void TbPlaceNatronMenu::playSnapAnimation(TbSnapObject* object, engine::Node* /*point*/) {
    if (!object || !_animContainer || !object->getParent() || _stayCCB.empty()) return;
    engine::Node* heap = RapidCCB::node(_stayCCB);
    if (!heap) {
        __android_log_print(ANDROID_LOG_WARN, _tag, "task %s: no %s", _taskID.c_str(), _stayCCB.c_str());
        return;
    }
    // The piece and the heap have different parents, so the position goes through world space. The
    // base calls this before it sends the piece home, while the piece still lies where it was
    // dropped.
    const engine::Vec2 world = object->getParent()->convertToWorldSpace(object->getPosition());
    heap->setPosition(_animContainer->convertToNodeSpace(world));
    const float scale = object->getScale();
    heap->setScale(scale);
    _animContainer->addChild(heap);
    // The heap starts at the piece's size and shrinks to half: a piece holding 10 has scale 1.5,
    // so its heap ends at 0.75.
    heap->runAction(engine::ScaleTo::create(0.5f, scale / 2.0f));
}
