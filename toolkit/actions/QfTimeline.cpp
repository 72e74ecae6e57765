/*
 * Turns keyframe lists into sequences of engine actions and plays them together on one node, under
 * a timeline action that is found by a tag hashed from its name. configKeyframes builds a track:
 * valueAction makes the action for a keyframe, eased shapes it, and the finished sequence joins
 * the vector that the timeline later retains. Once started, step scales the frame time and update
 * passes the elapsed time on to the tracks. A track's target doubles as its running flag, so
 * startWithTarget has to run before update can move anything.
 */
#include "toolkit/actions/QfTimeline.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <new>
#include <typeinfo>

#include "engine/action_ease.h"
#include "engine/director.h"
#include "engine/node.h"
#include "toolkit/actions/QfActions.h"
#include "toolkit/actions/QfSpriteActions.h"

using namespace engine;

namespace {

// Bytes are assembled by shifts, lowest first, so a name gets the same tag on machines of either
// byte order. A 6-byte name takes one round of the loop and leaves 2 bytes for the switch.
uint32_t murmurHash2(const std::string& text, uint32_t seed) {
    constexpr uint32_t m = 0x5bd1e995;
    constexpr int r = 24;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    size_t length = text.size();
    uint32_t h = seed ^ static_cast<uint32_t>(length);
    while (length >= 4) {
        uint32_t k = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                     static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        length -= 4;
    }
    // With 2 bytes left, data[1] is mixed in, then data[0], then the multiply runs once. With none
    // left, the multiply is skipped as well.
    switch (length) {
        case 3:
            h ^= static_cast<uint32_t>(data[2]) << 16;
            [[fallthrough]];
        case 2:
            h ^= static_cast<uint32_t>(data[1]) << 8;
            [[fallthrough]];
        case 1:
            h ^= data[0];
            h *= m;
            break;
        default:
            break;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

// A track counts as run out this close to its length. Instant steps lengthen a track by FLT_EPSILON each,
// so frames that add up exactly to the last keyframe's time (or to the timeline's end, after which tracks
// get no more updates) would otherwise leave the final jump undone. It also makes a track of length 0 (only
// keyframes at time 0) apply its values on the first update instead of never.
constexpr double kTrackEndSlack = 1e-4;

// The null test must come first, since typeid on a dereferenced null pointer throws. The exact
// type match rejects subclasses too, and callers rely on it for their static_cast.
bool isTimeline(const Action* action) {
    return action && typeid(*action) == typeid(QfTimeline);
}

// Units and kinds are stored as floats; anything that is not a small whole number counts as unknown (a
// negative or NaN float must not reach an unsigned conversion).
unsigned kindOf(float value) {
    // UINT_MAX matches no case in the switches on this result, so an unknown kind lands in their
    // default branch.
    if (!(value >= 0) || value >= 1024) return UINT_MAX;
    return static_cast<unsigned>(value);
}

// Clamps before the cast, because converting an out-of-range float to uint8_t is undefined. NaN
// fails the first test and gives 0; the fraction is cut off, so 0.5 * 255 = 127.5 gives 127.
uint8_t toByte(float value) {
    if (!(value > 0)) return 0;
    if (value >= 255) return 255;
    return static_cast<uint8_t>(value);
}

// A path that ends in a slash gives an empty string, which valueAction treats as a keyframe
// without a frame.
std::string lastPathComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Size referenceSize(Node* parent) {
    return parent ? parent->getContentSize() : Director::getInstance()->getVisibleSize();
}

// Unit 2 is a fraction of the reference length: 0.5 against a width of 480 gives 240. Unknown
// units pass the value through unchanged.
float convertUnit(float value, unsigned unit, float reference, float scaleFactor) {
    switch (unit) {
        case 1:
            return value * scaleFactor;
        case 2:
            return value * reference;
        default:
            return value;
    }
}

// Units are resolved before the corner is applied, so the subtraction works on lengths of the same
// kind. With a 480 x 320 parent, value (0.5, 20), x unit 2, y unit 0 and corner 1, the result is
// first (240, 20), then (240, 300).
Vec2 convertPosition(const Vec2& value, const std::array<float, 5>& form, Node* parent) {
    const float scaleFactor = Director::getInstance()->getContentScaleFactor();
    if (!(scaleFactor > 0)) return value;
    const Size reference = referenceSize(parent);
    Vec2 result(convertUnit(value.x, kindOf(form[3]), reference.width, scaleFactor),
                convertUnit(value.y, kindOf(form[4]), reference.height, scaleFactor));
    switch (kindOf(form[2])) {
        case 1:
            result.y = reference.height - result.y;
            break;
        case 2:
            result.x = reference.width - result.x;
            result.y = reference.height - result.y;
            break;
        case 3:
            result.x = reference.width - result.x;
            break;
        default:
            break;
    }
    return result;
}

// The action that takes the property to the keyframe's value over d; null drops the keyframe.
ActionInterval* valueAction(const QfKeyframe& keyframe, QfTrackKind kind, const QfKeyframeProps& props,
                            Node* parent, float d) {
    switch (kind) {
        case QfTrackKind::Position:
            // The keyframe holds only the numbers; their units and corner come from the node's own
            // property, so both must be present.
            if (!keyframe.position || !props.position) return nullptr;
            return MoveTo::create(d, convertPosition(*keyframe.position, *props.position, parent));
        case QfTrackKind::Scale: {
            if (!keyframe.scale || !props.scale) return nullptr;
            Vec2 scale = *keyframe.scale;
            const float scaleFactor = Director::getInstance()->getContentScaleFactor();
            if (kindOf((*props.scale)[2]) == 1 && scaleFactor > 0) {
                scale.x *= scaleFactor;
                scale.y *= scaleFactor;
            }
            return ScaleTo::create(d, scale.x, scale.y);
        }
        case QfTrackKind::Rotation:
            return RotateTo::create(d, keyframe.rotation);
        case QfTrackKind::Skew:
            if (!keyframe.skew) return nullptr;
            return SkewTo::create(d, keyframe.skew->x, keyframe.skew->y);
        case QfTrackKind::Visible:
            return VisibleTo::create(d, keyframe.visible);
        case QfTrackKind::Color:
            if (!keyframe.color) return nullptr;
            return TintTo::create(d, toByte((*keyframe.color)[0] * 255), toByte((*keyframe.color)[1] * 255),
                                  toByte((*keyframe.color)[2] * 255));
        case QfTrackKind::Opacity:
            if (keyframe.opacity < 0) return nullptr;
            return FadeTo::create(d, toByte(keyframe.opacity * 255));
        case QfTrackKind::SpriteFrame: {
            // Dereferences the optional without a test: configKeyframes ends the track at a
            // missing sprite frame before it gets here.
            const std::string frame = lastPathComponent(keyframe.spriteFrame->frameName);
            if (frame.empty()) return nullptr;
            return DisplayAs::create(d, frame, lastPathComponent(keyframe.spriteFrame->spriteSheet));
        }
    }
    return nullptr;
}

// Wraps the value action in the easing chosen by kind. Only kinds 2 to 4 use the rate, and a kind
// outside the list leaves the action linear.
FiniteTimeAction* eased(ActionInterval* action, int kind, float rate, float d) {
    switch (kind) {
        case 0:
            if (d > 0) {
                // Hold the start value for the whole step, then jump.
                action->setDuration(FLT_EPSILON);
                return QfSequence::create(DelayTime::create(d), action, nullptr);
            }
            return action;
        case 2:
            return EaseIn::create(action, rate);
        case 3:
            return EaseOut::create(action, rate);
        case 4:
            return EaseInOut::create(action, rate);
        case 5:
            return EaseElasticIn::create(action);
        case 6:
            return EaseElasticOut::create(action);
        case 7:
            return EaseElasticInOut::create(action);
        case 8:
            return EaseBounceIn::create(action);
        case 9:
            return EaseBounceOut::create(action);
        case 10:
            return EaseBounceInOut::create(action);
        case 11:
            return EaseBackIn::create(action);
        case 12:
            return EaseBackOut::create(action);
        case 13:
            return EaseBackInOut::create(action);
        default:
            return action;
    }
}

// Returns 0 when the tag finds nothing or finds an action of another type, so a miss never raises
// the maximum taken in playTree.
float playOne(Node* node, int tag) {
    Action* action = node->getActionByTag(tag);
    if (!isTimeline(action)) return 0;
    QfTimeline* timeline = static_cast<QfTimeline*>(action);
    timeline->launch();
    return timeline->getDuration();
}

// Launches the node first, then its subtree depth first. A parent timeline of 1.5 s with a child's
// of 2 s returns 2.
float playTree(Node* node, int tag) {
    float longest = playOne(node, tag);
    // A launch may change the tree (chained code, removals); walk a retained copy of each child list.
    const std::vector<RefPtr<Node>> children(node->getChildren().begin(), node->getChildren().end());
    for (const RefPtr<Node>& child : children) longest = std::max(longest, playTree(child.get(), tag));
    return longest;
}

}  // namespace

const std::vector<QfKeyframe>& QfSpline::keyframes(QfTrackKind kind) const {
    switch (kind) {
        case QfTrackKind::Position:
            return position;
        case QfTrackKind::Scale:
            return scale;
        case QfTrackKind::Rotation:
            return rotation;
        case QfTrackKind::Skew:
            return skew;
        case QfTrackKind::Visible:
            return visible;
        case QfTrackKind::Color:
            return color;
        case QfTrackKind::Opacity:
            return opacity;
        case QfTrackKind::SpriteFrame:
            break;
    }
    return spriteFrame;
}

// The vector is retained only once init has accepted it.
QfTimeline* QfTimeline::create(const Timeline& timeline, QfActionVector* tracks) {
    return engine::initAutoreleased(new (std::nothrow) QfTimeline(),
                                    [&](QfTimeline* result) { return result->init(timeline, tracks); });
}

// The body runs before the members are destroyed, so the tracks still exist and any that hold a
// target can be stopped.
QfTimeline::~QfTimeline() {
    stopTracks();
}

bool QfTimeline::init(const Timeline& timeline, QfActionVector* tracks) {
    if (!tracks || tracks->empty()) return false;
    _tracks.reset(tracks);
    _timeline = timeline;
    _waiting = !timeline.autoPlay;
    _finished = false;
    // This tag is the only link between a name and its timeline: playTimeline and the chaining in
    // update both search for it.
    setTag(tagForName(timeline.name));
    return initWithDuration(timeline.duration);
}

int QfTimeline::tagForName(const std::string& name) {
    return static_cast<int>(murmurHash2(name, 0xc70f6907u));
}

// A step lasts from the last kept keyframe to this one. Times 0, 1 and 3 give steps of 0, 1 and 2
// s; if the keyframe at 1 is dropped, the step to 3 lasts 3 s.
bool QfTimeline::configKeyframes(QfActionVector* tracks, const QfKeyframeProps& props, Node* parent,
                                 const QfSpline& spline, QfTrackKind track) {
    if (!tracks) return false;
    const std::vector<QfKeyframe>& keyframes = spline.keyframes(track);
    if (keyframes.empty()) return false;

    QfActionVector* steps = QfActionVector::create();
    if (!steps) return false;
    float previousTime = 0;
    const QfKeyframe* previous = nullptr;  // the last kept keyframe
    for (const QfKeyframe& keyframe : keyframes) {
        const float time = keyframe.time;
        // Written as a negation so that a NaN time is skipped along with one that runs backwards
        // or is negative. An equal time is kept and gives a step of length 0.
        if (!(time >= previousTime)) continue;
        if (track == QfTrackKind::SpriteFrame && !keyframe.spriteFrame) break;
        const float d = time - previousTime;
        ActionInterval* value = valueAction(keyframe, track, props, parent, d);
        if (!value) continue;

        // Easing belongs to the keyframe a step starts from. The first kept keyframe has none
        // before it, so its step is instant: with a first time of 0.5, the property stays as it is
        // for half a second and then jumps.
        int kind = 0;
        float rate = 1;
        if (previous && previous->easing) {
            kind = previous->easing->type;
            rate = previous->easing->rate;
        }
        FiniteTimeAction* step = eased(value, kind, rate, d);
        if (!step) continue;
        steps->pushBack(step);
        // Moved on only after the step is stored, so a dropped keyframe passes on neither its time
        // nor its easing.
        previous = &keyframe;
        previousTime = time;
    }
    if (steps->empty()) return false;
    QfSequence* sequence = QfSequence::create(steps);
    if (!sequence) return false;
    tracks->pushBack(sequence);
    return true;
}

float QfTimeline::playTimeline(Node* node, const std::string& name, bool recursive) {
    if (!node || name.empty()) return 0;
    const int tag = tagForName(name);
    if (!recursive) return playOne(node, tag);
    // Holds the node during the walk, because playTree still reads its children after launching
    // its own timeline.
    const RefPtr<Node> keep(node);
    return playTree(node, tag);
}

// Without a target only the flag changes, and the timeline then moves as soon as it is started on
// a node. On a running timeline this is a rewind.
void QfTimeline::launch() {
    _waiting = false;
    if (_target) startWithTarget(_target);
}

// Giving the tracks their target back is what makes update drive them again after they ran out.
// The waiting flag is left as it is, so a waiting timeline stays still after this call.
void QfTimeline::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _finished = false;
    for (FiniteTimeAction* track : *_tracks) {
        if (track) track->startWithTarget(target);
    }
}

void QfTimeline::stopTracks() {
    // The vector is unset when init refused its arguments, and the destructor still comes through
    // here.
    if (!_tracks) return;
    for (FiniteTimeAction* track : *_tracks) {
        // A track that has run its length was stopped already.
        if (track && track->getTarget()) track->stop();
    }
}

void QfTimeline::stop() {
    stopTracks();
    ActionInterval::stop();
}

void QfTimeline::step(float dt) {
    // Returning before the base step keeps the elapsed time from advancing while the timeline
    // waits.
    if (_waiting) return;
    ActionInterval::step(dt * _speed);
}

// Tracks follow _elapsed and their own length; t serves only to detect the end. In a 4 s timeline
// at 0.5 s, t is 0.125 but a 1 s track gets 0.5.
void QfTimeline::update(float t) {
    if (_finished) return;
    for (FiniteTimeAction* track : *_tracks) {
        // A stopped track has run its length; it is left alone until the next start.
        if (!track || !track->getTarget()) continue;
        const double length = track->getDuration();
        // For a track of length 0 at time 0 this compares 0 with -0.0001 and fails, so the
        // division is not reached.
        if (_elapsed < length - kTrackEndSlack) {
            track->update(static_cast<float>(_elapsed / length));
        } else {
            track->update(1);
            track->stop();
        }
    }
    if (t < 1 || !_target) return;
    // Set before chaining because startWithTarget clears it again. Set afterwards, it would leave
    // a self-repeating timeline marked as finished, and update would return at once.
    _finished = true;
    if (_timeline.next.empty()) return;
    const int nextTag = tagForName(_timeline.next);
    if (nextTag == getTag()) {
        startWithTarget(_target);
        return;
    }
    Action* next = _target->getActionByTag(nextTag);
    if (!isTimeline(next)) return;
    QfTimeline* timeline = static_cast<QfTimeline*>(next);
    // Without this, step would keep returning early in a timeline that is not auto-play, even
    // though it had been started.
    timeline->_waiting = false;
    timeline->startWithTarget(_target);
}
