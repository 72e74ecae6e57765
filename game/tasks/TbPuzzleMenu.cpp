/*
 * Counts the joins between jigsaw pieces and completes the game when they form one group.
 * updateInterface finds the container, and initGame must follow it to prepare the pieces. On a
 * touch up, JoinGroups decides whether the join is new; a new one runs the snap point's actions
 * and extends _joinedNames, whose length is checked against the number of children. Ready and
 * cancel notifications run their actions without touching this state.
 */
#include "game/tasks/TbPuzzleMenu.h"

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/tasks/TbSnapObject.h"
#include "game/tasks/TbTaskManager.h"
#include "ndk/android_log.h"

const char* const TbPuzzleMenu::kContainerName = "objectContainer";
const char* const TbPuzzleMenu::kSnappedActionsKey = "snappedActions";
const char* const TbPuzzleMenu::kSnapReadyActionsKey = "snapReadyActions";
const char* const TbPuzzleMenu::kSnapCancelActionsKey = "snapCancelActions";

namespace {

const char* const kTag = "TbPuzzleMenu";

}  // namespace

std::string TbPuzzleMenu::JoinGroups::root(const std::string& name) {
    std::string at = name;
    // Follows the links up to a name without a parent. The lookup adds nothing to the map, so an
    // unseen name is its own root. The walk ends because join links only the roots of different
    // groups, which cannot form a circle.
    for (;;) {
        auto it = _parent.find(at);
        if (it == _parent.end() || it->second == at) return at;
        at = it->second;
    }
}

bool TbPuzzleMenu::JoinGroups::join(const std::string& a, const std::string& b) {
    const std::string ra = root(a);
    const std::string rb = root(b);
    if (ra == rb) return false;
    // Links root to root so that whole groups move together. After A-B and C-D, joining B-C links
    // B to D, and all four names then lead to D; a later A-D returns false.
    _parent[ra] = rb;
    return true;
}

TbPuzzleMenu* TbPuzzleMenu::create() {
    return qfCreateInstance<TbPuzzleMenu>();
}

TbPuzzleMenu::TbPuzzleMenu() {
    // The handlers call virtual methods, so an override in a derived class receives the
    // notifications.
    observePieces([this](QfNotification* n) { objectTouchDown(n); },
                  [this](QfNotification* n) { objectTouchUp(n); },
                  [this](QfNotification* n) { objectSanpStatusChanged(n); });
}

// The observers go with the protocol base.
TbPuzzleMenu::~TbPuzzleMenu() {
    TbPuzzleMenu::removeMenuNode();
}

void TbPuzzleMenu::updateInterface(engine::Node* root) {
    TbMiniGameMenu::updateInterface(root);
    _objectContainer = findNodeBelow(root, kContainerName, kTag);
}

void TbPuzzleMenu::removeMenuNode() {
    // This is a plain pointer that keeps nothing alive, so it is cleared before the base gives up
    // the menu node.
    _objectContainer = nullptr;
    TbMiniGameMenu::removeMenuNode();
}

void TbPuzzleMenu::initGame(QfMap* /*gameConfig*/) {
    if (!_objectContainer) return;
    // The names and the groups are cleared together, since the completion test relies on one name
    // for each merge.
    _joinedNames.clear();
    _groups.clear();
    for (engine::Node* child : _objectContainer->getChildren()) {
        auto* piece = dynamic_cast<TbSnapObject*>(child);
        if (!piece) continue;
        piece->setIsDynamic(false);
        piece->initSnappableObject();
    }
}

// ---- Snap actions ----

void TbPuzzleMenu::runSnapPointAction(QfVector* actions) {
    runActionsOnMenu(actions);
}

void TbPuzzleMenu::runPointActions(const char* key, engine::Node* point) {
    if (!point) return;
    const std::string owner = "the jigsaw configuration of task " + _taskID;
    // Maps a point's name to its actions; a configuration without this key simply has none to run.
    QfMap* actions = tbdata::mapField(_gameConfig.get(), key, owner);
    if (!actions) return;
    runSnapPointAction(actionsOfPoint(actions, point->getName(), owner));
}

void TbPuzzleMenu::playSnapAnimation(TbSnapObject* piece, engine::Node* point) {
    if (piece) runPointActions(kSnappedActionsKey, point);
}

void TbPuzzleMenu::playSnapReadyAnimation(TbSnapObject* piece, engine::Node* point) {
    if (piece) runPointActions(kSnapReadyActionsKey, point);
}

void TbPuzzleMenu::playSnapCancelAnimation(TbSnapObject* piece, engine::Node* point) {
    if (piece) runPointActions(kSnapCancelActionsKey, point);
}

// ---- Touches ----

bool TbPuzzleMenu::pieceOfNotification(QfNotification* notification, TbSnapObject** piece,
                                       engine::Node** point) {
    return snapOfGroup(notification, _objectContainer, piece, point);
}

void TbPuzzleMenu::objectTouchDown(QfNotification* /*notification*/) {}

void TbPuzzleMenu::objectTouchUp(QfNotification* notification) {
    TbSnapObject* piece = nullptr;
    engine::Node* point = nullptr;
    if (!pieceOfNotification(notification, &piece, &point)) return;
    auto* partner = dynamic_cast<engine::Node*>(notification->userInfo->at(TbSnapObject::kTargetObjectKey));
    if (!partner) return;
    // The delayed callback below captures this reference, which keeps the menu alive until
    // gameComplete has been called.
    const engine::RefPtr<TbPuzzleMenu> self(this);
    const engine::RefPtr<engine::Node> heldPoint(point);
    // Two pieces already in one group neither run actions nor count, so closing a ring of joined
    // pieces cannot complete the game early.
    if (!_groups.join(piece->getName(), partner->getName())) return;
    playSnapAnimation(piece, point);
    _joinedNames.push_back(piece->getName());
    // Four pieces need three counted joins: 3 + 1 equals 4. All children are counted, so the
    // container must hold nothing but pieces. _completing keeps the completion from being
    // scheduled twice.
    if (_completing || _joinedNames.size() + 1 != _objectContainer->getChildrenCount()) return;
    engine::Node* menuNode = builtMenuNode();
    if (!menuNode) return;
    _completing = true;
    menuNode->runAction(engine::Sequence::create(engine::DelayTime::create(kCompleteDelay),
                                                 engine::CallFunc::create([self] { self->gameComplete(); })));
}

void TbPuzzleMenu::objectSanpStatusChanged(QfNotification* notification) {
    TbSnapObject* piece = nullptr;
    engine::Node* point = nullptr;
    if (!pieceOfNotification(notification, &piece, &point)) return;
    if (notification->name == TbSnapObject::kSnapObjectSnapReady)
        playSnapReadyAnimation(piece, point);
    else if (notification->name == TbSnapObject::kSnapObjectSnapCancel)
        playSnapCancelAnimation(piece, point);
}
