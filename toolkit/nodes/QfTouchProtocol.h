#pragma once

#include "foundation/QfGeometry.h"

namespace engine {
class Event;
class Touch;
}  // namespace engine

// The mix-in of touchable widgets. The object mixing it in is an engine node: its touch tolerance is
// kept in the node's custom dictionary (its user object) under "touchTolerance", as the text
// "top,left,bottom,right"; its user-interaction switch is its observer record in the touch dispatcher's
// top level. Destroying it removes its single- and multi-touch observers from the dispatcher.
class QfTouchProtocol {
  public:
    virtual ~QfTouchProtocol();

    virtual bool qfTouchBegan(engine::Touch* touch, engine::Event* event);
    virtual void qfTouchMoved(engine::Touch* touch, engine::Event* event);
    virtual void qfTouchEnded(engine::Touch* touch, engine::Event* event);
    virtual void qfTouchCancelled(engine::Touch* touch, engine::Event* event);

    // All zero unless the user object is exactly a QfMap whose "touchTolerance" is a QfValue.
    virtual QfEdgeInsets getTouchTolerance() const;
    // Written into the user object; a user object that is not exactly a QfMap is replaced by a new one.
    virtual void setTouchTolerance(const QfEdgeInsets& insets);
    // Whether the widget's observer in the dispatcher's top level is enabled (false without one).
    virtual bool isUserInteractionEnabled() const;
    virtual void setUserInteractionEnabled(bool enabled);
};
