#include "engine/shaded_sprite.h"

#include <new>

#include "engine/gl_program_state.h"

namespace engine {

ShadedSprite* ShadedSprite::create() {
    auto* sprite = new (std::nothrow) ShadedSprite();
    if (!sprite) return nullptr;
    if (!sprite->init()) {
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

ShadedSprite* ShadedSprite::createWithTexture(Texture2D* texture) {
    auto* sprite = new (std::nothrow) ShadedSprite();
    if (!sprite) return nullptr;
    if (!sprite->initWithTexture(texture)) {
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

ShadedSprite::~ShadedSprite() {
    safeRelease(_glProgramState);
}

bool ShadedSprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    if (!Sprite::initWithTexture(texture, rect, rotated)) return false;
    if (!_glProgramState) setGLProgram(getDefaultTexturedProgram());
    return true;
}

void ShadedSprite::setGLProgram(GLProgram* program) {
    setGLProgramState(GLProgramState::create(program));
}

void ShadedSprite::setGLProgramState(GLProgramState* state) {
    if (state) safeAssign(_glProgramState, state);
}

GLProgram* ShadedSprite::getGLProgram() const {
    return _glProgramState ? _glProgramState->getGLProgram() : nullptr;
}

void ShadedSprite::draw(Renderer* renderer, const AffineTransform& transform) {
    if (renderer && _glProgramState && !getBatchNode()) {
        GLProgramState* state = _glProgramState;
        _applyCommand.init(getGlobalZOrder());
        _applyCommand.func = [state]() { state->apply(); };
        renderer->addCommand(&_applyCommand, state);
    }
    Sprite::draw(renderer, transform);
}

}  // namespace engine
