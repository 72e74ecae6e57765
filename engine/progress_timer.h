#pragma once

#include "engine/action_interval.h"
#include "engine/geometry.h"
#include "engine/node.h"

namespace engine {

class Sprite;

// Shows part of a sprite by a percentage: a pie slice of it (radial) or a rectangle of it (bar).
//
// The sprite is not a child: it is retained and read for its texture, size and colour; the timer takes the
// sprite's content size as its own when given it, and its anchor point starts at the middle. Colour and
// opacity set on the timer are passed on to the sprite.
//
// What shows, in fractions of the sprite's content (0 to 1 on each axis, y up):
// - Radial: a sweep of percentage / 100 of a full turn around the midpoint, from straight up, clockwise;
//   counter-clockwise when the direction is reversed.
// - Bar: on each axis the shown length is 1 - rate + rate * percentage / 100 (a rate of 0 keeps the axis
//   whole, 1 grows it from nothing to whole), placed so that the midpoint divides the hidden rest: a
//   midpoint of 0 grows from the low edge, 1 from the high edge, 0.5 from the middle out. The direction
//   has no effect on a bar.
//
// Drawing is inert here: a timer whose sprite has a texture and whose percentage is above 0 records one
// draw with the renderer; what a GPU would fill is given by getBarRect and getSweepDegrees.
class ProgressTimer : public Node {
  public:
    enum class Type { RADIAL, BAR };

    static constexpr float kMaxPercentage = 100.0f;

    // Autoreleased, after initWithSprite; a null sprite gives a timer that shows nothing.
    static ProgressTimer* create(Sprite* sprite);
    ~ProgressTimer() override;

    // Radial, 0 %, midpoint (0.5, 0.5), bar change rate (1, 1), not reversed.
    bool init() override;
    virtual bool initWithSprite(Sprite* sprite);

    Type getType() const { return _type; }
    virtual void setType(Type type) { _type = type; }
    // Held to 0..100; a value that is not a number reads as 0.
    float getPercentage() const { return _percentage; }
    virtual void setPercentage(float percentage);
    // Retained; the timer's content size becomes the sprite's, and the sprite takes the timer's colour and
    // opacity. Null leaves the size alone and shows nothing.
    Sprite* getSprite() const { return _sprite.get(); }
    virtual void setSprite(Sprite* sprite);
    bool isReverseDirection() const { return _reverseDirection; }
    virtual void setReverseDirection(bool reverse) { _reverseDirection = reverse; }
    // Each coordinate held to 0..1 (not a number reads as 0).
    const Vec2& getMidpoint() const { return _midpoint; }
    virtual void setMidpoint(const Vec2& midpoint);
    const Vec2& getBarChangeRate() const { return _barChangeRate; }
    virtual void setBarChangeRate(const Vec2& rate);

    // Bar: the rectangle shown, in fractions of the sprite's content (see above).
    Rect getBarRect() const;
    // Radial: the angle swept, in degrees: 360 at 100 %.
    float getSweepDegrees() const { return _percentage / kMaxPercentage * 360.0f; }

    void setColor(const Color3B& color) override;
    void setOpacity(uint8_t opacity) override;

    void draw(Renderer* renderer, const AffineTransform& transform) override;

  protected:
    ProgressTimer();

    RefPtr<Sprite> _sprite;
    Type _type = Type::RADIAL;
    float _percentage = 0.0f;
    Vec2 _midpoint{0.5f, 0.5f};
    Vec2 _barChangeRate{1.0f, 1.0f};
    bool _reverseDirection = false;
};

// Moves a progress timer's percentage from the one it has when started to `percentage`; exactly that at the
// end. On any other target it does nothing. No reverse (nullptr): the start is not known before it runs.
class ProgressTo : public ActionInterval {
  public:
    static ProgressTo* create(float duration, float percentage);
    bool initWithDuration(float duration, float percentage);

    ProgressTo* clone() const override;
    ProgressTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

  protected:
    ProgressTo() = default;

    float _to = 0.0f;
    float _from = 0.0f;
};

// From one given percentage to another, whatever the timer shows when started; the reverse runs back.
class ProgressFromTo : public ActionInterval {
  public:
    static ProgressFromTo* create(float duration, float fromPercentage, float toPercentage);
    bool initWithDuration(float duration, float fromPercentage, float toPercentage);

    ProgressFromTo* clone() const override;
    ProgressFromTo* reverse() const override;
    void update(float t) override;

  protected:
    ProgressFromTo() = default;

    float _from = 0.0f;
    float _to = 0.0f;
};

}  // namespace engine
