/*
 * Extends the engine's quad emitter with a restart on becoming visible, a particle total that can
 * grow, and a remembered texture rectangle. The rectangle links the methods: initTexCoordsWithRect
 * stores it, setTextureWithRect compares against it, and setTotalParticles writes it back into
 * newly allocated quads.
 */
#include "toolkit/particles/QfParticleSystemQuad.h"

#include <new>

#include "engine/log.h"
#include "engine/texture2d.h"

using namespace engine;

QfParticleSystemQuad* QfParticleSystemQuad::create() {
    return initAutoreleased(new (std::nothrow) QfParticleSystemQuad(),
                            [](QfParticleSystemQuad* s) { return s->init(); });
}

QfParticleSystemQuad* QfParticleSystemQuad::create(const std::string& plistFile) {
    return initAutoreleased(new (std::nothrow) QfParticleSystemQuad(),
                            [&](QfParticleSystemQuad* s) { return s->initWithFile(plistFile); });
}

QfParticleSystemQuad* QfParticleSystemQuad::create(const ValueMap& dictionary) {
    return initAutoreleased(new (std::nothrow) QfParticleSystemQuad(),
                            [&](QfParticleSystemQuad* s) { return s->initWithDictionary(dictionary); });
}

QfParticleSystemQuad* QfParticleSystemQuad::createWithTotalParticles(int numberOfParticles) {
    return initAutoreleased(new (std::nothrow) QfParticleSystemQuad(), [&](QfParticleSystemQuad* s) {
        return s->initWithTotalParticles(numberOfParticles);
    });
}

QfParticleSystemQuad::~QfParticleSystemQuad() = default;

bool QfParticleSystemQuad::init() {
    if (!initWithTotalParticles(1)) return false;
    setPositionType(PositionType::RELATIVE);
    return true;
}

void QfParticleSystemQuad::setVisible(bool visible) {
    // Tested before the base call, while isVisible still gives the old state; afterwards, the
    // change from hidden to visible could not be told from a repeated call.
    if (visible && !isVisible() && _resetOnVisibilityToggle) resetSystem();
    ParticleSystemQuad::setVisible(visible);
}

// Storage never shrinks here: with 100 allocated, a total of 50 only lowers the count, and going
// back to 80 needs no allocation. If growing fails, the method returns without changing the total
// or resetting the system.
void QfParticleSystemQuad::setTotalParticles(int total) {
    if (total < 0) return;
    if (total > MAX_PARTICLES) {
        engine::log("QfParticleSystemQuad", "%d particles held at %d", total, MAX_PARTICLES);
        total = MAX_PARTICLES;
    }
    if (total > _allocatedParticles) {
        if (!allocateParticles(total)) return;
        _totalParticles = total;
        // No particle batch node exists in this engine: nothing to renumber.
        setupIndices();
        setupBuffers();
        // The base version is called directly to bypass this class's zero-rectangle check, so the
        // new quads get their coordinates even when no rectangle has been kept.
        ParticleSystemQuad::initTexCoordsWithRect(_textureRect);
    } else {
        _totalParticles = total;
    }
    resetSystem();
}

// Without a texture the flag becomes false.
void QfParticleSystemQuad::updateBlendFunc() {
    _opacityModifyRGB = _texture && _texture->hasPremultipliedAlpha();
}

void QfParticleSystemQuad::initTexCoordsWithRect(const Rect& rect) {
    if (rect == Rect::ZERO) return;
    _textureRect = rect;
    ParticleSystemQuad::initTexCoordsWithRect(rect);
}

void QfParticleSystemQuad::setTextureWithRect(Texture2D* texture, const Rect& rect) {
    // A missing texture counts as name 0, so null compared with null is no change.
    const unsigned int current = _texture ? _texture->getName() : 0;
    const unsigned int next = texture ? texture->getName() : 0;
    if (current == next && rect == _textureRect) return;
    // The rectangle is applied after the texture, so the coordinates set last are the requested
    // ones.
    setTexture(texture);
    initTexCoordsWithRect(rect);
}
