#pragma once

#include "engine/director.h"

namespace engine {
class FrameBuffer;
}

// The game's director: the engine's director with the system's texture cache (QfTextureCache).
class QfDirector : public engine::Director {
  public:
    // The engine's shared director; on first use a QfDirector is made, installed and initialised. Null
    // only when no director can be allocated. All code that needs the director asks here.
    static engine::Director* getInstance();

    // Installs a QfTextureCache while the director initialises.
    void initTextureCache() override;

    // The engine director's default frame buffer (the screen), whose clear colour is set at start-up.
    engine::FrameBuffer* getDefaultFrameBuffer() const { return getDefaultFBO(); }
};
