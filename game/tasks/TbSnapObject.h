#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/tasks/TbDraggableObject.h"

// The kinds of snap piece: two pieces of kind 1 never snap together.
enum TbSnapObjectType : int {
    kTbSnapObjectTypeDefault = 0,
    kTbSnapObjectTypeExclusive = 1,
};

// A draggable piece with snap points; scene files create it for the class "TbSnapObject" with the custom
// property "snapObjectType" (an integer, 0 when missing). The children of its descendant
// "snapPointNode" are its snap points. Pieces that are siblings (children of the same parent) lock
// together when they are dropped with two points of the same name touching or overlapping, and from then
// on move as one group. While the player drags, the piece blinks as long as a drop would snap.
//
// Locks do not keep the partner alive: a piece that goes drops every lock held on it and by it, so no
// partner is ever left with a dangling lock.
//
// Rendering thread only.
class TbSnapObject : public TbDraggableObject {
  public:
    // Posted with the piece as sender during a drag: a drop would now snap ({kSnapPointKey: the point,
    // kTargetObjectKey: the partner}); a drop would no longer snap ({kSnapPointKey: the point that was
    // ready}). The touch up of a snap (kDraggableObjectTouchUp) carries both keys.
    static const char* const kSnapObjectSnapReady;   // "kSnapObjectSnapReady"
    static const char* const kSnapObjectSnapCancel;  // "kSnapObjectSnapCancel"
    static const char* const kSnapPointKey;          // "kSnapObjectSnapPointKey"
    static const char* const kTargetObjectKey;       // "kSnapObjectTargetObjectKey"
    // The custom property of the kind.
    static const char* const kSnapObjectTypeKey;  // "snapObjectType"
    // Gliding into a snap, or back to the start.
    static constexpr float kMoveDuration = 0.3f;

    // Autoreleased and not yet initialised, or null when allocation fails.
    static TbSnapObject* node();
    // The loader's after-load hook on a TbSnapObject: the kind from "snapObjectType" (an integer, or a
    // text holding one; anything else is logged and reads as 0), then init.
    static void onCCBCreated(engine::Node* node, QfMap* properties);

    TbSnapObject();
    ~TbSnapObject() override;

    // The draggable init, then "snapPointNode", and the position as the starting position.
    bool init() override;
    void onExit() override;

    // A fling of a snap piece: the factor falls by 5 x delta and scales the velocity, and the piece and
    // its group move by the velocity; at a factor of 0 or below it stops.
    void updatePosition(float delta) override;
    void buttonTouchDown(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;
    void buttonTouchDrag(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;
    void buttonTouchUp(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    virtual engine::Node* getSnapPointNode() { return _snapPointNode.get(); }
    // The lower-left corner of the point's box (point of piece) in this piece's node space.
    virtual engine::Vec2 getSnapPointNodeSpacePos(engine::Node* piece, engine::Node* point);
    // Where pointA lies from pointB, in the node space of space; zero when any argument is null.
    virtual engine::Vec2 getNodeSpaceDistance(engine::Node* space, engine::Node* pieceA, engine::Node* pointA,
                                              engine::Node* pieceB, engine::Node* pointB);
    virtual void setIsReturnToOriginPosition(bool returnToOrigin) { _returnToOrigin = returnToOrigin; }
    // Asked of a candidate partner: whether the mover's point, dropped now, would lock onto one of this
    // piece's points of the same name.
    virtual bool checkShouldSnap(TbSnapObject* mover, engine::Node* point);
    virtual bool isSnapped(const std::string& pointName);
    virtual bool isSnapped(TbSnapObject* piece);
    // Records the partner under the point name (one side only; a snap records both).
    virtual void snapToPoint(const std::string& pointName, TbSnapObject* partner);
    // Drops the lock of that name on both sides.
    virtual void unSnap(const std::string& pointName);
    virtual bool isSnapReady() { return _snapReady; }
    virtual void returnToOriPos(bool animated);
    // Moves every other piece of origin's locked group (exclude left out) by delta, each once.
    virtual void updateSnappedObejctPosition(const engine::Vec2& delta, TbSnapObject* origin,
                                             TbSnapObject* exclude);
    virtual void setSnapObjectType(int type) { _snapObjectType = type; }
    virtual int getSnapObjectType() { return _snapObjectType; }
    // Starts the partner filter: every sibling that has a point matching one of this piece's points.
    virtual void initSnappableObject();
    // Asked of a candidate partner: whether it has a free point of the mover's point's name.
    virtual bool isContainSnapPoint(TbSnapObject* mover, engine::Node* point);
    virtual bool isContainSnappableObject(TbSnapObject* piece);
    // Takes every sibling that would snap now out of the filter, on both sides.
    virtual void updateSnappableObject();
    // True when the piece was in the filter (it is now marked as no longer snappable).
    virtual bool removeSnappableObject(TbSnapObject* piece);

    const engine::Vec2& getStartingPosition() const { return _startingPosition; }
    engine::Node* getReadyPoint() const { return _readyPoint.get(); }
    // The partner locked under the name, or null.
    TbSnapObject* getSnappedPartner(const std::string& pointName) const;
    bool hasSnappableFilter() const { return _hasSnappableFilter; }

  protected:
    // The TbSnapObject siblings, in child order.
    std::vector<TbSnapObject*> siblingPieces();
    // The siblings of the current drag: found once (at its touch down, or at the first move of a drag
    // the program drives) and kept until its touch up, so that a move allocates nothing.
    const std::vector<engine::RefPtr<TbSnapObject>>& dragPartners();
    void forgetDragPartners();
    // This piece's snap points, in child order.
    std::vector<engine::Node*> snapPoints();
    // The first sibling and point, in order, for which the sibling's checkShouldSnap holds.
    bool findSnap(TbSnapObject** partner, engine::Node** point);
    void startBlink();
    void stopBlink();
    // Forgets every lock by and on this piece, on both sides.
    void dropAllLocks();

    bool _returnToOrigin = false;
    engine::RefPtr<engine::Node> _snapPointNode;
    bool _snapReady = false;
    engine::RefPtr<engine::Node> _readyPoint;
    // Point name -> partner; not retained (see the class comment).
    std::map<std::string, TbSnapObject*> _snappedPoints;
    // The pieces whose locks name this one.
    std::set<TbSnapObject*> _lockedBy;
    engine::Vec2 _startingPosition;
    // Partner name -> may still snap; only once initSnappableObject has run.
    std::map<std::string, bool> _snappablePartners;
    bool _hasSnappableFilter = false;
    int _snapObjectType = kTbSnapObjectTypeDefault;
    // Retained while the drag lasts: a sibling removed meanwhile is skipped, never left dangling.
    std::vector<engine::RefPtr<TbSnapObject>> _dragPartners;
    bool _hasDragPartners = false;
    // The last group walk that reached this piece (updateSnappedObejctPosition).
    unsigned _walkMark = 0;
};
