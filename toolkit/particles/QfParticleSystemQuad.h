#pragma once

#include <string>

#include "engine/geometry.h"
#include "engine/particle_system.h"
#include "engine/value.h"
#include "toolkit/nodes/QfNodeProtocol.h"

namespace engine {
class Texture2D;
}

// The scene files' emitter ("CCParticleSystem" nodes). Particles follow the emitter's parent; making a
// hidden emitter visible restarts it (unless switched off); the texture rectangle is kept so that a
// re-allocation of the particles keeps the texture coordinates. Inside a QfParticleGroup a finite emitter
// removes itself once it has finished.
class QfParticleSystemQuad : public engine::ParticleSystemQuad, public QfNodeProtocol {
  public:
    // One particle, position type relative.
    static QfParticleSystemQuad* create();
    // From a particle property list, or its dictionary.
    static QfParticleSystemQuad* create(const std::string& plistFile);
    static QfParticleSystemQuad* create(const engine::ValueMap& dictionary);
    static QfParticleSystemQuad* createWithTotalParticles(int numberOfParticles);

    ~QfParticleSystemQuad() override;
    bool init() override;
    // Reached through any node pointer: show actions, timelines and the scene loader restart it too.
    void setVisible(bool visible) override;
    // Above the allocated number the storage grows (and is cleared); the system is reset either way. The
    // emission rate is left alone. A total above MAX_PARTICLES is held there; a negative one is ignored.
    void setTotalParticles(int total) override;

    // The opacity-modifies-colour flag follows the texture's premultiplied alpha; the blend function stays.
    virtual void updateBlendFunc();
    virtual bool getResetOnVisibilityToggle() const { return _resetOnVisibilityToggle; }
    virtual void setResetOnVisibilityToggle(bool reset) { _resetOnVisibilityToggle = reset; }

    // A zero rectangle is ignored; any other is kept and used.
    void initTexCoordsWithRect(const engine::Rect& rect);
    // Nothing when neither the texture (by GL name) nor the rectangle changes.
    void setTextureWithRect(engine::Texture2D* texture, const engine::Rect& rect);
    const engine::Rect& getTextureRect() const { return _textureRect; }

  protected:
    QfParticleSystemQuad() = default;

    engine::Rect _textureRect;
    bool _resetOnVisibilityToggle = true;
};
