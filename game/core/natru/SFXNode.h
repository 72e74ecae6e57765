#pragma once

#include <string>

#include "engine/node.h"
#include "foundation/QfMap.h"

namespace natru {

// An invisible scene-file node ("SFXNode") that plays its sound event whenever it is made visible: a
// timeline's visibility keys become sound cues. Its own visibility never changes.
//
// Rendering thread only.
class SFXNode : public engine::Node {
  public:
    static const char* const kEventKey;  // "event"

    // Autoreleased, or null.
    static SFXNode* create();
    // The scene loader's after-load hook: setCCBProps on an SFXNode, nothing on any other node.
    static void onCCBCreated(engine::Node* node, QfMap* properties);

    // The sound event: the string property "event" (empty when missing or not a string).
    virtual void setCCBProps(QfMap* properties);
    // true plays the sound event when it has one; the node's visibility is left as it is.
    void setVisible(bool visible) override;

    const std::string& getEventName() const { return _eventName; }
    void setEventName(const std::string& name) { _eventName = name; }

  protected:
    SFXNode() = default;

  private:
    std::string _eventName;
};

}  // namespace natru
