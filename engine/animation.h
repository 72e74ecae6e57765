#pragma once

#include <string>

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "engine/vector.h"

namespace engine {

class SpriteFrame;
class Texture2D;

// One frame of an animation: the sprite frame and how long it shows, in delay units.
class AnimationFrame : public Ref {
  public:
    // Null for a null sprite frame.
    static AnimationFrame* create(SpriteFrame* spriteFrame, float delayUnits);

    AnimationFrame() = default;
    ~AnimationFrame() override;
    AnimationFrame(const AnimationFrame&) = delete;
    AnimationFrame& operator=(const AnimationFrame&) = delete;

    bool initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits);

    SpriteFrame* getSpriteFrame() const { return _spriteFrame.get(); }
    void setSpriteFrame(SpriteFrame* spriteFrame);
    float getDelayUnits() const { return _delayUnits; }
    void setDelayUnits(float delayUnits) { _delayUnits = delayUnits; }

    // Shares the sprite frame.
    AnimationFrame* clone() const;

  private:
    RefPtr<SpriteFrame> _spriteFrame;
    float _delayUnits = 0;
};

// A list of frames played one after another: frame i shows for its delay units times the delay per unit
// (seconds); one loop lasts the total delay units times the delay per unit, and the animation plays
// `loops` loops. With restoreOriginalFrame the sprite gets back the frame it showed before, once the
// animation stops.
class Animation : public Ref {
  public:
    static Animation* create();
    // One delay unit per frame.
    static Animation* createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay = 0.0f,
                                             unsigned int loops = 1);
    static Animation* create(const Vector<AnimationFrame*>& frames, float delayPerUnit,
                             unsigned int loops = 1);

    Animation() = default;
    ~Animation() override = default;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    bool initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops);
    bool initWithAnimationFrames(const Vector<AnimationFrame*>& frames, float delayPerUnit,
                                 unsigned int loops);

    // One delay unit each. Null frames are ignored.
    void addSpriteFrame(SpriteFrame* frame);
    // The whole image of the file, through the texture cache; nothing when it does not load.
    void addSpriteFrameWithFile(const std::string& filename);
    void addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect);

    const Vector<AnimationFrame*>& getFrames() const { return _frames; }
    void setFrames(const Vector<AnimationFrame*>& frames);
    float getTotalDelayUnits() const { return _totalDelayUnits; }
    float getDelayPerUnit() const { return _delayPerUnit; }
    void setDelayPerUnit(float delayPerUnit) { _delayPerUnit = delayPerUnit; }
    // One loop, in seconds.
    float getDuration() const { return _totalDelayUnits * _delayPerUnit; }
    unsigned int getLoops() const { return _loops; }
    void setLoops(unsigned int loops) { _loops = loops; }
    bool getRestoreOriginalFrame() const { return _restoreOriginalFrame; }
    void setRestoreOriginalFrame(bool restore) { _restoreOriginalFrame = restore; }

    // New frames (sharing the sprite frames), same timing.
    Animation* clone() const;

  private:
    Vector<AnimationFrame*> _frames;
    float _totalDelayUnits = 0;
    float _delayPerUnit = 0;
    unsigned int _loops = 1;
    bool _restoreOriginalFrame = false;
};

}  // namespace engine
