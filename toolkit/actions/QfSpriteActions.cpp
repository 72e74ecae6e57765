/*
 * Changes a sprite's image from an action, either the moment the action starts or once its
 * progress reaches 1. Changes by frame name go through one helper that reads the shared
 * sprite-frame cache. The delayed action chooses its path by whether a sheet was given; with one,
 * its start fills the cache that its final update reads, so the start has to come first.
 */
#include "toolkit/actions/QfSpriteActions.h"

#include <new>

#include "engine/sprite.h"
#include "engine/sprite_frame_cache.h"

namespace {

// The cached frame of that name onto the sprite, unless missing or already shown.
void showCachedFrame(engine::Sprite* sprite, const std::string& name) {
    // The name is resolved at the time of use, not when the action is created, so a frame cached
    // in between is still found.
    engine::SpriteFrame* frame = engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    if (frame && !sprite->isFrameDisplayed(frame)) sprite->setSpriteFrame(frame);
}

}  // namespace

// SetDisplayFrame

SetDisplayFrame* SetDisplayFrame::create(const std::string& frameName) {
    return engine::initAutoreleased(new (std::nothrow) SetDisplayFrame(),
                                    [&](SetDisplayFrame* action) { return action->init(frameName); });
}

bool SetDisplayFrame::init(const std::string& frameName) {
    _frameName = frameName;
    return true;
}

void SetDisplayFrame::startWithTarget(engine::Node* target) {
    engine::ActionInstant::startWithTarget(target);
    if (auto* sprite = dynamic_cast<engine::Sprite*>(target)) showCachedFrame(sprite, _frameName);
}

SetDisplayFrame* SetDisplayFrame::clone() const {
    return nullptr;
}

SetDisplayFrame* SetDisplayFrame::reverse() const {
    return nullptr;
}

// DisplayAs

DisplayAs* DisplayAs::create(float duration, const std::string& frameName, const std::string& spriteSheet) {
    return engine::initAutoreleased(new (std::nothrow) DisplayAs(), [&](DisplayAs* action) {
        return action->init(duration, frameName, spriteSheet);
    });
}

bool DisplayAs::init(float duration, const std::string& frameName, const std::string& spriteSheet) {
    if (frameName.empty()) return false;
    initWithDuration(duration);
    _frameName = frameName;
    _spriteSheet = spriteSheet;
    return true;
}

void DisplayAs::startWithTarget(engine::Node* target) {
    engine::ActionInterval::startWithTarget(target);
    // Loading does not depend on the target's type, which is checked only in update.
    if (!_spriteSheet.empty()) engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(_spriteSheet);
}

void DisplayAs::update(float t) {
    // Stopped before progress 1, the action leaves the sprite's image as it was.
    if (t < 1.0f) return;
    auto* sprite = dynamic_cast<engine::Sprite*>(_target);
    if (!sprite) return;
    if (_spriteSheet.empty()) {
        sprite->setTexture(_frameName);
    } else {
        showCachedFrame(sprite, _frameName);
    }
}

DisplayAs* DisplayAs::clone() const {
    return nullptr;
}
