/*
 * Drags a puzzle piece together with the pieces locked to it, and locks two siblings when points
 * of the same name meet. A touch down collects the siblings, each drag step moves the group and
 * asks the siblings through findSnap and checkShouldSnap, and the touch up glides the piece into
 * place and records the lock on both pieces. Every lock lives in two tables, _snappedPoints of the
 * holder and _lockedBy of its partner, which have to change together because both hold plain
 * pointers. The partner filter is optional: until initSnappableObject has run, names do not
 * restrict who may snap.
 */
#include "game/tasks/TbSnapObject.h"

#include <new>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_interval.h"
#include "engine/touch.h"
#include "foundation/QfNodeKit.h"
#include "game/tasks/TbTaskProperties.h"

const char* const TbSnapObject::kSnapObjectSnapReady = "kSnapObjectSnapReady";
const char* const TbSnapObject::kSnapObjectSnapCancel = "kSnapObjectSnapCancel";
const char* const TbSnapObject::kSnapPointKey = "kSnapObjectSnapPointKey";
const char* const TbSnapObject::kTargetObjectKey = "kSnapObjectTargetObjectKey";
const char* const TbSnapObject::kSnapObjectTypeKey = "snapObjectType";

namespace {

// Where a node's position lies on the screen.
engine::Vec2 worldPosition(const engine::Node* node) {
    // A position is given in the parent's space, so it is the parent that converts it; without a
    // parent it is taken as a screen position already.
    const engine::Node* parent = node->getParent();
    return parent ? parent->convertToWorldSpace(node->getPosition()) : node->getPosition();
}

// The user info of the snap notifications; a null partner is left out.
QfMap* snapInfo(engine::Node* point, TbSnapObject* partner) {
    QfMap* info = QfMap::create();
    if (!info) return nullptr;
    if (point) info->insert(TbSnapObject::kSnapPointKey, point);
    if (partner) info->insert(TbSnapObject::kTargetObjectKey, static_cast<engine::Ref*>(partner));
    return info;
}

}  // namespace

TbSnapObject* TbSnapObject::node() {
    return engine::initAutoreleased(new (std::nothrow) TbSnapObject());
}

void TbSnapObject::onCCBCreated(engine::Node* node, QfMap* properties) {
    auto* piece = dynamic_cast<TbSnapObject*>(node);
    if (!piece) return;
    piece->setSnapObjectType(
        tbprops::readInt(properties, kSnapObjectTypeKey, kTbSnapObjectTypeDefault, piece->getName()));
    piece->init();
}

TbSnapObject::TbSnapObject() {
    _isDynamic = false;
}

TbSnapObject::~TbSnapObject() {
    // Other pieces hold plain pointers to this one in both tables; left there, the next group walk
    // or unSnap would follow a dead piece.
    dropAllLocks();
}

bool TbSnapObject::init() {
    if (!TbDraggableObject::init()) return false;
    // Without this node the piece can still be dragged, but findSnap and checkShouldSnap answer
    // false, so it never snaps. The position read below becomes the place returnToOriPos goes back
    // to, so the piece has to be placed before init.
    _snapPointNode = engine::RefPtr<engine::Node>(QfNodeKit::getChildByName(this, "snapPointNode", true));
    _startingPosition = getPosition();
    return true;
}

void TbSnapObject::onExit() {
    // A drag cut short by the piece leaving the scene lets its partners go.
    forgetDragPartners();
    TbDraggableObject::onExit();
}

// ---- Geometry ----

engine::Vec2 TbSnapObject::getSnapPointNodeSpacePos(engine::Node* piece, engine::Node* point) {
    // Turns the point's position into its box corner by taking off the anchor's share of the size.
    // A point at (50, 40) in this piece's space, 20 x 10 large with anchor (0.5, 0.5), gives (40,
    // 35). The piece argument is tested for null and not used otherwise.
    if (!piece || !point) return engine::Vec2::ZERO;
    const engine::Vec2 position = convertToNodeSpace(worldPosition(point));
    const engine::Size& size = point->getContentSize();
    const engine::Vec2& anchor = point->getAnchorPoint();
    return position - engine::Vec2(size.width * anchor.x, size.height * anchor.y);
}

engine::Vec2 TbSnapObject::getNodeSpaceDistance(engine::Node* space, engine::Node* pieceA,
                                                engine::Node* pointA, engine::Node* pieceB,
                                                engine::Node* pointB) {
    if (!space || !pieceA || !pointA || !pieceB || !pointB) return engine::Vec2::ZERO;
    return space->convertToNodeSpace(worldPosition(pointA)) -
           space->convertToNodeSpace(worldPosition(pointB));
}

// ---- Snapping ----

std::vector<TbSnapObject*> TbSnapObject::siblingPieces() {
    // The result holds plain pointers, so it is for use at once; a drag, which lasts over many
    // frames, goes through dragPartners instead.
    std::vector<TbSnapObject*> pieces;
    if (!getParent()) return pieces;
    for (engine::Node* child : getParent()->getChildren()) {
        auto* piece = dynamic_cast<TbSnapObject*>(child);
        if (piece && piece != this) pieces.push_back(piece);
    }
    return pieces;
}

const std::vector<engine::RefPtr<TbSnapObject>>& TbSnapObject::dragPartners() {
    // The flag, not an empty list, tells whether the search was made, so a piece without siblings
    // does not search again at each move.
    if (!_hasDragPartners) {
        // clear() keeps the capacity: from the second drag on, finding the partners allocates nothing.
        _dragPartners.clear();
        if (engine::Node* parent = getParent()) {
            for (engine::Node* child : parent->getChildren()) {
                auto* piece = dynamic_cast<TbSnapObject*>(child);
                if (piece && piece != this) _dragPartners.emplace_back(piece);
            }
        }
        _hasDragPartners = true;
    }
    return _dragPartners;
}

void TbSnapObject::forgetDragPartners() {
    _dragPartners.clear();
    _hasDragPartners = false;
}

std::vector<engine::Node*> TbSnapObject::snapPoints() {
    if (!_snapPointNode) return {};
    return _snapPointNode->getChildren();
}

bool TbSnapObject::checkShouldSnap(TbSnapObject* mover, engine::Node* point) {
    if (!point || !mover || !_snapPointNode) return false;
    const std::string& name = point->getName();
    // A snap records the name on both pieces, so two pieces already locked at this point do not
    // report it as a new snap while they are dragged together.
    if (isSnapped(name)) return false;
    if (getSnapObjectType() == kTbSnapObjectTypeExclusive &&
        mover->getSnapObjectType() == kTbSnapObjectTypeExclusive)
        return false;
    if (_hasSnappableFilter) {
        // With the filter on, a mover is refused both when it has no entry and when its entry was
        // set to false.
        auto allowed = _snappablePartners.find(mover->getName());
        if (allowed == _snappablePartners.end() || !allowed->second) return false;
    }
    // Both boxes are worked out in this piece's space, since corners taken from two different node
    // spaces could not be compared.
    const engine::Rect moverBox(getSnapPointNodeSpacePos(mover, point), point->getContentSize());
    for (engine::Node* own : _snapPointNode->getChildren()) {
        if (own->getName() != name) continue;
        // Touching edges count: intersectsRect includes them.
        if (engine::Rect(getSnapPointNodeSpacePos(this, own), own->getContentSize()).intersectsRect(moverBox))
            return true;
    }
    return false;
}

bool TbSnapObject::findSnap(TbSnapObject** partner, engine::Node** point) {
    if (!_snapPointNode) return false;
    const std::vector<engine::Node*>& points = _snapPointNode->getChildren();
    engine::Node* parent = getParent();
    // The first match wins, not the nearest: siblings go in child order, and for each of them this
    // piece's points in order. When nothing matches, the two out parameters stay as the caller set
    // them.
    for (const engine::RefPtr<TbSnapObject>& held : dragPartners()) {
        TbSnapObject* sibling = held.get();
        // Taken away during the drag.
        if (!sibling || !parent || sibling->getParent() != parent) continue;
        for (engine::Node* candidate : points) {
            if (sibling->checkShouldSnap(this, candidate)) {
                *partner = sibling;
                *point = candidate;
                return true;
            }
        }
    }
    return false;
}

bool TbSnapObject::isSnapped(const std::string& pointName) {
    return _snappedPoints.count(pointName) != 0;
}

bool TbSnapObject::isSnapped(TbSnapObject* piece) {
    if (!piece) return false;
    for (const auto& lock : _snappedPoints)
        if (lock.second == piece) return true;
    return false;
}

TbSnapObject* TbSnapObject::getSnappedPartner(const std::string& pointName) const {
    auto lock = _snappedPoints.find(pointName);
    return lock == _snappedPoints.end() ? nullptr : lock->second;
}

void TbSnapObject::snapToPoint(const std::string& pointName, TbSnapObject* partner) {
    if (!partner || partner == this) return;
    // The old partner is read before it is overwritten. It loses its back reference only when no
    // other name still leads to it: with "a" and "b" both locked to P, giving "a" to Q keeps this
    // piece in P's _lockedBy because of "b".
    TbSnapObject* previous = getSnappedPartner(pointName);
    _snappedPoints[pointName] = partner;
    partner->_lockedBy.insert(this);
    if (previous && previous != partner && !isSnapped(previous)) previous->_lockedBy.erase(this);
}

void TbSnapObject::unSnap(const std::string& pointName) {
    auto lock = _snappedPoints.find(pointName);
    if (lock == _snappedPoints.end()) return;
    // The partner is copied out first, since erasing the entry ends the iterator. Erasing before
    // the call below also ends the recursion: the partner drops its own entry and calls back here,
    // where the name is no longer found.
    TbSnapObject* partner = lock->second;
    _snappedPoints.erase(lock);
    if (!isSnapped(partner)) partner->_lockedBy.erase(this);
    partner->unSnap(pointName);
}

void TbSnapObject::dropAllLocks() {
    // First the partners forget that this piece holds them, then the pieces holding this one lose
    // each entry that names it. The second loop changes the holders' _snappedPoints and not
    // _lockedBy, so the set being walked stays intact.
    for (const auto& lock : _snappedPoints) lock.second->_lockedBy.erase(this);
    _snappedPoints.clear();
    for (TbSnapObject* holder : _lockedBy) {
        for (auto lock = holder->_snappedPoints.begin(); lock != holder->_snappedPoints.end();) {
            if (lock->second == this)
                lock = holder->_snappedPoints.erase(lock);
            else
                ++lock;
        }
    }
    _lockedBy.clear();
}

void TbSnapObject::updateSnappedObejctPosition(const engine::Vec2& delta, TbSnapObject* origin,
                                               TbSnapObject* exclude) {
    if (!origin || origin->_snappedPoints.empty()) return;
    // Breadth first over the locks, each piece once, so that a ring of locks moves every piece once. The
    // walk marks the pieces it reached and reuses one queue: a drag step allocates nothing.
    static unsigned walk = 0;
    static std::vector<TbSnapObject*> pending;
    // Zero is the mark of a piece no walk has reached yet, so the counter skips it when it wraps
    // round. Counter and queue are shared by all pieces; one walk has to end before another
    // begins.
    if (++walk == 0) ++walk;
    // Marking the origin keeps it from being moved a second time, as the callers move it
    // themselves. An excluded piece is marked too but not queued, so pieces reachable solely
    // through it stay where they are as well.
    origin->_walkMark = walk;
    if (exclude) exclude->_walkMark = walk;
    pending.clear();
    pending.push_back(origin);
    // Walked by index because push_back may move the queue's storage. With A, B and C locked in a
    // ring and A as origin, B and C each move by delta once, and the lock back to A is skipped.
    for (size_t next = 0; next < pending.size(); ++next) {
        for (const auto& lock : pending[next]->_snappedPoints) {
            TbSnapObject* partner = lock.second;
            if (partner->_walkMark == walk) continue;
            partner->_walkMark = walk;
            partner->setPosition(partner->getPosition() + delta);
            pending.push_back(partner);
        }
    }
}

void TbSnapObject::returnToOriPos(bool animated) {
    // This has to come before the glide, since stopBlink stops all actions of the piece and would
    // end the glide too.
    stopBlink();
    if (animated)
        runAction(engine::MoveTo::create(kMoveDuration, _startingPosition));
    else
        setPosition(_startingPosition);
}

// ---- The partner filter ----

void TbSnapObject::initSnappableObject() {
    _snappablePartners.clear();
    // The filter is on from here even if no sibling matches, and then nothing can snap onto this
    // piece. Running this again brings back partners that had been removed, if they still match.
    _hasSnappableFilter = true;
    const std::vector<engine::Node*> points = snapPoints();
    for (TbSnapObject* sibling : siblingPieces()) {
        for (engine::Node* point : points) {
            if (sibling->isContainSnapPoint(this, point)) _snappablePartners[sibling->getName()] = true;
        }
    }
}

bool TbSnapObject::isContainSnapPoint(TbSnapObject* mover, engine::Node* point) {
    // The same refusals as in checkShouldSnap, but without the filter and the boxes: a matching
    // name is enough, wherever the pieces lie.
    if (!point || !mover || !_snapPointNode) return false;
    if (isSnapped(point->getName())) return false;
    if (getSnapObjectType() == kTbSnapObjectTypeExclusive &&
        mover->getSnapObjectType() == kTbSnapObjectTypeExclusive)
        return false;
    return _snapPointNode->getChildByName(point->getName()) != nullptr;
}

bool TbSnapObject::isContainSnappableObject(TbSnapObject* piece) {
    return piece && _hasSnappableFilter && _snappablePartners.count(piece->getName()) != 0;
}

bool TbSnapObject::removeSnappableObject(TbSnapObject* piece) {
    if (!piece || !_hasSnappableFilter) return false;
    auto entry = _snappablePartners.find(piece->getName());
    if (entry == _snappablePartners.end()) return false;
    // The entry is set to false and not erased, so a second removal still returns true and
    // isContainSnappableObject still counts the piece.
    entry->second = false;
    return true;
}

void TbSnapObject::updateSnappableObject() {
    if (!_hasSnappableFilter) return;
    const std::vector<engine::Node*> points = snapPoints();
    for (TbSnapObject* sibling : siblingPieces()) {
        for (engine::Node* point : points) {
            if (sibling->checkShouldSnap(this, point)) {
                removeSnappableObject(sibling);
                sibling->removeSnappableObject(this);
            }
        }
    }
}

// ---- Touches and the fling ----

void TbSnapObject::startBlink() {
    runAction(engine::RepeatForever::create(
        engine::Sequence::create(engine::FadeTo::create(0.5f, 125), engine::FadeTo::create(0.5f, 255))));
}

void TbSnapObject::stopBlink() {
    // This ends every action on the piece, a glide included. The opacity is set back because the
    // fade may stop anywhere between 125 and 255.
    stopAllActions();
    setOpacity(255);
}

void TbSnapObject::updatePosition(float delta) {
    // The factor shrinks evenly while the velocity is multiplied by it each time, so the piece
    // slows ever faster. From a factor of 1 with delta 0.04, a velocity of 10 becomes 8 (factor
    // 0.8), then 4.8 (factor 0.6).
    _flingFactor -= 5.0f * delta;
    if (_flingFactor <= 0.0f) {
        stopFling();
        return;
    }
    _flingVelocity *= _flingFactor;
    setPosition(getPosition() + _flingVelocity);
    updateSnappedObejctPosition(_flingVelocity, this, nullptr);
}

void TbSnapObject::buttonTouchDown(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
    const engine::RefPtr<TbSnapObject> keep(this);
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    // Forgetting first gives each drag a fresh list, even if the last one ended without a touch
    // up.
    forgetDragPartners();
    dragPartners();
    TbDraggableObject::buttonTouchDown(sender, touch, event);
}

void TbSnapObject::buttonTouchDrag(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
    const engine::RefPtr<TbSnapObject> keep(this);
    TbDraggableObject::buttonTouchDrag(sender, touch, event);
    if (getIsStatic() || !touch) return;
    updateSnappedObejctPosition(_lastTouchPoint - _grabPoint, this, nullptr);

    TbSnapObject* partner = nullptr;
    engine::Node* point = nullptr;
    if (findSnap(&partner, &point)) {
        // Announced once on entering the snap range; further moves within it neither post again
        // nor start a second blink. A later cancel names the point stored here.
        if (!_snapReady) {
            _snapReady = true;
            _readyPoint = engine::RefPtr<engine::Node>(point);
            post(kSnapObjectSnapReady, snapInfo(point, partner));
            startBlink();
        }
        return;
    }
    if (_snapReady && _readyPoint) post(kSnapObjectSnapCancel, snapInfo(_readyPoint.get(), nullptr));
    stopBlink();
    _snapReady = false;
    _readyPoint = engine::RefPtr<engine::Node>();
}

void TbSnapObject::buttonTouchUp(engine::Ref* /*sender*/, engine::Touch* touch, QfUIControlEvents /*event*/) {
    const engine::RefPtr<TbSnapObject> keep(this);
    if (getIsStatic()) {
        forgetDragPartners();
        return;
    }
    if (getIsDynamic() && touch) {
        _flingVelocity = _lastTouchPoint - convertTouchToNodeSpace(touch);
        startFling();
    }

    TbSnapObject* partner = nullptr;
    engine::Node* point = nullptr;
    if (findSnap(&partner, &point)) {
        // The partner may be held by nothing here but the drag list, which is emptied before the
        // touch up is posted with it, so it needs its own reference.
        const engine::RefPtr<engine::Node> heldPoint(point);
        const engine::RefPtr<TbSnapObject> heldPartner(partner);
        stopBlink();
        _snapReady = false;
        _readyPoint = engine::RefPtr<engine::Node>();
        const std::string name = point->getName();
        if (engine::Node* target = QfNodeKit::getChildByName(partner, name, true)) {
            // The distance is taken in the parent's space, where the pieces' positions are
            // counted. With the point at (110, 50) and the target at (100, 45), d is (10, 5), and
            // a piece at (200, 80) glides to (190, 75).
            const engine::Vec2 d = getNodeSpaceDistance(getParent(), this, point, partner, target);
            runAction(engine::MoveTo::create(kMoveDuration, getPosition() - d));
            // The group is shifted before the new lock is recorded; afterwards the walk would
            // reach the new partner and push it away from the spot being snapped to.
            updateSnappedObejctPosition(-d, this, nullptr);
            snapToPoint(name, partner);
            partner->snapToPoint(name, this);
            removeSnappableObject(partner);
            partner->removeSnappableObject(this);
            updateSnappableObject();
            // The fling was started above, before it was known that the piece would snap; left
            // running, it would carry the piece off its partner.
            if (getIsDynamic()) stopFling();
        }
        forgetDragPartners();
        post(kDraggableObjectTouchUp, snapInfo(point, partner));
        return;
    }
    forgetDragPartners();
    stopBlink();
    _snapReady = false;
    _readyPoint = engine::RefPtr<engine::Node>();
    // Started after stopBlink, which would have ended it. The post below carries no user info,
    // which tells a plain release from a snap.
    if (_returnToOrigin) runAction(engine::MoveTo::create(kMoveDuration, _startingPosition));
    post(kDraggableObjectTouchUp, nullptr);
}
