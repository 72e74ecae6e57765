#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/action_interval.h"
#include "engine/geometry.h"
#include "toolkit/actions/QfSequence.h"

namespace engine {
class Node;
}

// One sequence of a scene file.
struct Timeline {
    std::string name;
    float duration = 0;
    bool autoPlay = true;
    std::string next;  // the sequence started when this one ends; empty for none
};

// How the step that starts at a keyframe moves.
struct QfKeyframeEasing {
    int type = 1;  // 0 instant, 1 linear, 2-4 ease in/out/in-out (rate), 5-7 elastic, 8-10 bounce, 11-13 back
    float rate = 1;
};

// A keyframe's sprite frame: a frame name, and the sprite sheet it comes from (empty: the frame name is an
// image file). Either may carry a folder; only the last path component is used.
struct QfKeyframeFrame {
    std::string frameName;
    std::string spriteSheet;
};

// One keyframe as read from a scene file. A track reads only its own value; the optional values are those
// whose absence drops the keyframe (a missing spriteFrame ends its track).
struct QfKeyframe {
    float time = 0;
    std::optional<QfKeyframeEasing> easing;  // absent: the step from here on is instant
    std::optional<engine::Vec2> position;    // in the units and corner of the node's position property
    std::optional<engine::Vec2> scale;
    float rotation = 0;
    std::optional<engine::Vec2> skew;
    bool visible = true;
    std::optional<std::array<float, 3>> color;  // 0..1
    float opacity = 1;                          // 0..1; negative drops the keyframe
    std::optional<QfKeyframeFrame> spriteFrame;
};

// The eight animated properties of a node.
enum class QfTrackKind { Position, Scale, Rotation, Skew, Visible, Color, Opacity, SpriteFrame };

// The animated properties of one node in one sequence: one keyframe list per property.
struct QfSpline {
    int sequence = 0;
    std::vector<QfKeyframe> position;
    std::vector<QfKeyframe> scale;
    std::vector<QfKeyframe> rotation;
    std::vector<QfKeyframe> skew;
    std::vector<QfKeyframe> visible;
    std::vector<QfKeyframe> color;
    std::vector<QfKeyframe> opacity;
    std::vector<QfKeyframe> spriteFrame;

    const std::vector<QfKeyframe>& keyframes(QfTrackKind kind) const;
};

// The node's own properties that keyframe values are read against.
struct QfKeyframeProps {
    // x, y, reference corner, x unit, y unit
    std::optional<std::array<float, 5>> position;
    // x, y, scale kind (1: times the content scale factor)
    std::optional<std::array<float, 3>> scale;
};

// A scene-file sequence running on one node: a named group of property tracks driven by the timeline's
// elapsed time. It never ends by itself (isDone is false), so it stays on its node to be played again by
// name; at its end it restarts itself or the timeline named by `next` on the same node.
//
// Tracks are driven only through update(): each track follows the elapsed time until it has run its own
// length (to within 0.1 ms, so that the FLT_EPSILON padding of instant steps never leaves a last jump
// undone, and a track of keyframes at time 0 only is applied at once), then gets its final update(1) and
// is stopped once, and is left alone until the next start.
// A waiting (not auto-play) timeline is started with its node but moves nothing until launched.
class QfTimeline : public engine::ActionInterval {
  public:
    // Nullptr when tracks is null or empty. The timeline keeps the vector itself (retained).
    static QfTimeline* create(const Timeline& timeline, QfActionVector* tracks);

    ~QfTimeline() override;
    bool init(const Timeline& timeline, QfActionVector* tracks);

    // Action tag of the timeline with that name (32-bit MurmurHash2 of the bytes, seed 0xc70f6907).
    static int tagForName(const std::string& name);

    // Appends the track built from the spline's keyframe list of that kind, when it yields one (true).
    // Positions are converted against the parent (null: the director's visible size).
    static bool configKeyframes(QfActionVector* tracks, const QfKeyframeProps& props, engine::Node* parent,
                                const QfSpline& spline, QfTrackKind track);

    // Launches the node's timeline of that name (only exactly QfTimeline actions) and, when recursive, the
    // one of every descendant; returns the longest duration launched (0 when none). Null node or empty name:
    // nothing, 0.
    static float playTimeline(engine::Node* node, const std::string& name, bool recursive);

    // Clears waiting and restarts on the current target from time 0.
    void launch();

    bool isDone() const override { return false; }
    void startWithTarget(engine::Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float t) override;
    virtual float getSpeed() const { return _speed; }
    virtual void setSpeed(float speed) { _speed = speed; }

    // No copies: a timeline belongs to the node it was built for.
    QfTimeline* clone() const override { return nullptr; }

    const Timeline& getTimeline() const { return _timeline; }
    QfActionVector* getTracks() const { return _tracks.get(); }
    bool isWaiting() const { return _waiting; }
    bool isFinished() const { return _finished; }

  protected:
    QfTimeline() = default;

  private:
    void stopTracks();

    Timeline _timeline;
    engine::RefPtr<QfActionVector> _tracks;
    bool _waiting = false;
    bool _finished = false;
    float _speed = 1.0f;
};
