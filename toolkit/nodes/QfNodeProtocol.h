#pragma once

#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"

// The custom dictionary of a toolkit object: free-form properties ("touchTolerance", ...) that widgets,
// the touch dispatcher and game code share. It is not stored here but in the engine node's user object,
// so it only exists for objects that are engine nodes; for anything else it is always absent. Deriving
// from QfNotificationProtocol also drops every notification observer of the object when it dies.
class QfNodeProtocol : public QfNotificationProtocol {
  public:
    ~QfNodeProtocol() override;

    // The node's user object when it is exactly a QfMap (not a subclass); null otherwise, and always
    // null when this object is not an engine node.
    virtual QfMap* getCustomDict() const;
    // Makes the map the node's user object (retained, the previous one released); null clears it.
    // Nothing happens when this object is not an engine node.
    virtual void setCustomDict(QfMap* dict);
};
