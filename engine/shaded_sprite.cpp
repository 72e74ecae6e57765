/*
 * Supplies the program state a sprite is drawn through. Both setters end in setGLProgramState,
 * which drops null, so once initialisation has installed a state, later calls can swap it but not
 * take it away.
 */
#include "engine/shaded_sprite.h"

#include <new>

#include "engine/gl_program_state.h"

namespace engine {

ShadedSprite* ShadedSprite::create() {
    return initAutoreleased(new (std::nothrow) ShadedSprite(),
                            [&](ShadedSprite* sprite) { return sprite->init(); });
}

ShadedSprite* ShadedSprite::createWithTexture(Texture2D* texture) {
    return initAutoreleased(new (std::nothrow) ShadedSprite(),
                            [&](ShadedSprite* sprite) { return sprite->initWithTexture(texture); });
}

ShadedSprite::~ShadedSprite() = default;

bool ShadedSprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    if (!Sprite::initWithTexture(texture, rect, rotated)) return false;
    // A sprite initialised again keeps the state it already has; the default program is used only
    // when there is none yet.
    if (!_glProgramState) setGLProgram(getDefaultTexturedProgram());
    return true;
}

void ShadedSprite::setGLProgram(GLProgram* program) {
    setGLProgramState(GLProgramState::create(program));
}

void ShadedSprite::setGLProgramState(GLProgramState* state) {
    if (state) _glProgramState.reset(state);
}

GLProgram* ShadedSprite::getGLProgram() const {
    return _glProgramState ? _glProgramState->getGLProgram() : nullptr;
}

void ShadedSprite::draw(Renderer* renderer, const AffineTransform& transform) {
    // Sprite::draw queues nothing for a sprite in a batch node, so a state queued here would have
    // no draw to go with.
    if (renderer && _glProgramState && !getBatchNode()) {
        GLProgramState* state = _glProgramState.get();
        _applyCommand.init(getGlobalZOrder());
        _applyCommand.func = [state]() { state->apply(); };
        renderer->addCommand(&_applyCommand, state);
    }
    Sprite::draw(renderer, transform);
}

}  // namespace engine
