#pragma once

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace engine {
class Touch;
}

// A piece the player drags with a finger in the mini-games; scene files create it for the class
// "TbDraggableObject". Its descendant "button" takes the touches, its descendant "icon" is its picture. A
// static piece never moves; a dynamic one flies on for a moment after a quick release (a fling on the
// engine scheduler, every 0.01 s, slowing to a stop in 0.2 s).
//
// The handlers are also called by the program with a null sender and touch (tutorials): then no click
// sound plays, and a handler that needs the finger's position stops after its notification.
//
// Rendering thread only.
class TbDraggableObject : public QfNode {
  public:
    // Posted with the piece as sender, without user info: every touch down, and every touch up of a
    // plain piece (a snap piece adds its own user info, TbSnapObject).
    static const char* const kDraggableObjectTouchDown;  // "kDraggableObjectTouchDown"
    static const char* const kDraggableObjectTouchUp;    // "kDraggableObjectTouchUp"
    // The scheduler key of the fling.
    static const char* const kFlingKey;  // "TbDraggableObjectFling"
    static constexpr float kFlingInterval = 0.01f;
    // A release whose last drag step was longer than this (in points) flings a dynamic piece.
    static constexpr float kFlingThreshold = 15.0f;

    // Autoreleased and not yet initialised (init runs once the scene file has added the children), or
    // null when allocation fails.
    static TbDraggableObject* node();
    // The loader's after-load hook: init on a TbDraggableObject, nothing on any other node.
    static void onCCBCreated(engine::Node* node, QfMap* properties);

    TbDraggableObject();
    ~TbDraggableObject() override;

    // Finds "icon" and "button" (depth first) and observes the button's touch down, drag inside and
    // outside, and touch up inside and outside. Running it again drops the old button's observers first.
    bool init() override;

    virtual void setIsStatic(bool isStatic) { _isStatic = isStatic; }
    virtual bool getIsStatic() { return _isStatic; }
    virtual void setIsDynamic(bool isDynamic) { _isDynamic = isDynamic; }
    virtual bool getIsDynamic() { return _isDynamic; }
    // One step of the fling: the factor falls by 5 x delta; at 0 or below the fling stops, otherwise the
    // piece moves by velocity x delta x 5.
    virtual void updatePosition(float delta);
    virtual void buttonTouchDown(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void buttonTouchDrag(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void buttonTouchUp(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual engine::Node* getButton() { return _button.get(); }

    engine::Node* getIcon() const { return _icon.get(); }
    bool isFlinging() const;
    const engine::Vec2& getFlingVelocity() const { return _flingVelocity; }

  protected:
    // The fling, scheduled on this node's scheduler; stopping one that does not run does nothing.
    void startFling();
    void stopFling();
    // Posts a notification named name with this piece as sender.
    void post(const char* name, QfMap* userInfo);

    engine::RefPtr<engine::Node> _button;
    engine::RefPtr<engine::Node> _icon;
    bool _isStatic = false;
    bool _isDynamic = true;
    // Both in the piece's node space.
    engine::Vec2 _grabPoint;
    engine::Vec2 _lastTouchPoint;
    engine::Vec2 _flingVelocity;
    float _flingFactor = 1.0f;
};
