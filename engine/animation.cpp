/*
 * Builds, fills and copies lists of timed sprite frames. The methods that change the list also
 * update _totalDelayUnits, so the length of a loop is known without walking the frames. Images and
 * textures are first turned into sprite frames and then go through addSpriteFrame.
 */
#include "engine/animation.h"

#include <new>

#include "engine/director.h"
#include "engine/sprite_frame.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"

namespace engine {

// AnimationFrame

AnimationFrame* AnimationFrame::create(SpriteFrame* spriteFrame, float delayUnits) {
    return initAutoreleased(new (std::nothrow) AnimationFrame(), [&](AnimationFrame* frame) {
        return frame->initWithSpriteFrame(spriteFrame, delayUnits);
    });
}

AnimationFrame::~AnimationFrame() = default;

bool AnimationFrame::initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits) {
    if (!spriteFrame) return false;
    setSpriteFrame(spriteFrame);
    _delayUnits = delayUnits;
    return true;
}

void AnimationFrame::setSpriteFrame(SpriteFrame* spriteFrame) {
    _spriteFrame.reset(spriteFrame);
}

AnimationFrame* AnimationFrame::clone() const {
    return create(_spriteFrame.get(), _delayUnits);
}

// Animation

namespace {

// Takes the init step as a callable returning bool, so the Animation factories differ only in the
// lambda they pass.
template <class Init>
Animation* make(Init init) {
    return engine::initAutoreleased(new (std::nothrow) Animation(), init);
}

}  // namespace

Animation* Animation::create() {
    return make([](Animation*) { return true; });
}

Animation* Animation::createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay,
                                             unsigned int loops) {
    return make([&](Animation* a) { return a->initWithSpriteFrames(frames, delay, loops); });
}

Animation* Animation::create(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops) {
    return make([&](Animation* a) { return a->initWithAnimationFrames(frames, delayPerUnit, loops); });
}

bool Animation::initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops) {
    // List and total start from zero because addSpriteFrame adds to both; a repeated call
    // therefore replaces the frames. Null entries don't count: three entries with one null give a
    // total of 2.
    _frames.clear();
    _totalDelayUnits = 0;
    _delayPerUnit = delay;
    _loops = loops;
    for (SpriteFrame* frame : frames) addSpriteFrame(frame);
    return true;
}

bool Animation::initWithAnimationFrames(const Vector<AnimationFrame*>& frames, float delayPerUnit,
                                        unsigned int loops) {
    _delayPerUnit = delayPerUnit;
    _loops = loops;
    setFrames(frames);
    return true;
}

void Animation::setFrames(const Vector<AnimationFrame*>& frames) {
    _frames = frames;
    _totalDelayUnits = 0;
    // Units of 1, 2 and 1 add up to 4, which at 0.1 s per unit makes a loop of 0.4 s. The sum is
    // taken here, so a delay changed on a frame afterwards counts from the next setFrames.
    for (const AnimationFrame* frame : _frames) _totalDelayUnits += frame->getDelayUnits();
}

void Animation::addSpriteFrame(SpriteFrame* frame) {
    // A null frame or a failed creation leaves both the list and the total as they were.
    AnimationFrame* animationFrame = frame ? AnimationFrame::create(frame, 1.0f) : nullptr;
    if (!animationFrame) return;
    _frames.pushBack(animationFrame);
    _totalDelayUnits += 1.0f;
}

void Animation::addSpriteFrameWithFile(const std::string& filename) {
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache && !filename.empty() ? cache->addImage(filename) : nullptr;
    if (texture) addSpriteFrameWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize()));
}

void Animation::addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect) {
    addSpriteFrame(SpriteFrame::createWithTexture(texture, rect));
}

Animation* Animation::clone() const {
    Vector<AnimationFrame*> frames;
    // Entries are cloned, not shared, so changing a delay in the copy leaves this animation's
    // timing alone.
    for (const AnimationFrame* frame : _frames) frames.pushBack(frame->clone());
    Animation* copy = create(frames, _delayPerUnit, _loops);
    // Copied separately, as create has no parameter for it.
    if (copy) copy->_restoreOriginalFrame = _restoreOriginalFrame;
    return copy;
}

}  // namespace engine
