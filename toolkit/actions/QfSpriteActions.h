#pragma once

#include <string>

#include "engine/action_instant.h"
#include "engine/action_interval.h"

// Frame changes for engine sprites (QfSprite included). On any other target they do nothing. Frames are
// looked up in the sprite-frame cache by name; a missing frame, or the frame the sprite already shows,
// changes nothing. Like the other toolkit actions they have no clone or reverse (nullptr).

// Shows a cached frame when started.
class SetDisplayFrame : public engine::ActionInstant {
  public:
    static SetDisplayFrame* create(const std::string& frameName);
    bool init(const std::string& frameName);

    void startWithTarget(engine::Node* target) override;
    SetDisplayFrame* clone() const override;
    SetDisplayFrame* reverse() const override;

  protected:
    SetDisplayFrame() = default;

    std::string _frameName;
};

// Shows a frame when it completes. With a sprite sheet, the sheet is loaded into the sprite-frame cache when
// the action starts and the frame is taken from the cache; without one, the frame name is an image file
// that becomes the sprite's texture (a file that does not load leaves the sprite without a texture).
// create gives nullptr for an empty frame name.
class DisplayAs : public engine::ActionInterval {
  public:
    static DisplayAs* create(float duration, const std::string& frameName,
                             const std::string& spriteSheet = "");
    bool init(float duration, const std::string& frameName, const std::string& spriteSheet);

    void startWithTarget(engine::Node* target) override;
    void update(float t) override;
    DisplayAs* clone() const override;

  protected:
    DisplayAs() = default;

    std::string _frameName;
    std::string _spriteSheet;
};
