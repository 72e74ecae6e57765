#pragma once

#include <string>

#include "engine/geometry.h"
#include "engine/node.h"
#include "toolkit/nodes/QfNodeProtocol.h"

// The root of a particle-effect scene file: keeps the file's emitters together, knows how long the effect
// lasts and leaves its parent once its last child has gone. Finite emitters (duration above 0) remove
// themselves when finished, so a finite effect cleans itself up; an endless one stays until its owner
// removes it.
class QfParticleGroup : public engine::Node, public QfNodeProtocol {
  public:
    // An empty group (duration 0).
    static QfParticleGroup* create();
    // Loads name + ".ccb" into a new group, places it at position and adds it to the parent under the name
    // (z order 0). Null for a null parent, an empty name, a file that does not yield the group as its root,
    // and, unless allowDuplicate, while an endless effect of that name runs on the parent.
    static QfParticleGroup* create(const std::string& name, engine::Node* parent,
                                   const engine::Vec2& position, bool allowDuplicate);

    // The parent's child of that name, when it is a group: its emitters restarted, stopped (the living
    // particles finish) or decayed (emission ends after one particle life, then each removes itself).
    static void reset(const std::string& name, engine::Node* parent);
    static void stop(const std::string& name, engine::Node* parent);
    static void decay(const std::string& name, engine::Node* parent);

    ~QfParticleGroup() override;

    // Emitters among the children (exactly QfParticleSystemQuad), and child groups recursively.
    void resetEmitters();
    void stopEmitters();
    void decayEmitters();

    // Negative as soon as one emitter is endless, else the longest emitter duration; 0 without emitters.
    float getDuration() const { return _duration; }

    void addChild(engine::Node* child) override;
    void addChild(engine::Node* child, int localZOrder) override;
    void addChild(engine::Node* child, int localZOrder, int tag) override;
    void addChild(engine::Node* child, int localZOrder, const std::string& name) override;
    void removeChild(engine::Node* child, bool cleanup = true) override;

  protected:
    QfParticleGroup() = default;

  private:
    void adopt(engine::Node* child);

    float _duration = 0;
};
