/*
 * Turns touches, frame updates and device tilt into progress on one game object, following rules
 * chosen by its type. Scene properties supply the type, limits, locks and need. A touch then
 * passes a shared gate (delegate present, tool fits, not completed) and enters a type-specific
 * step, which moves the object or raises _progress, may set _completed and may name a sound.
 * finishHandler plays that sound and reports the completion once. The steps use _delegate without
 * checking it, so they must be entered through the gate. A resin vessel also gains progress
 * outside touches, and a dropped object notifies its target directly.
 */
#include "game/tasks/TbMummificationGameObject.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/random.h"
#include "engine/touch.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "game/core/TbCommon.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbTaskManager.h"
#include "game/tasks/TbTaskProperties.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/particles/QfParticleGroup.h"

const char* const TbMummificationGameObject::kEmptyImage = "empty.png";
const char* const TbMummificationGameObject::kNiceParticle = "Mummification_Px_nice";
const char* const TbMummificationGameObject::kStitchImage = "mummification_surgery_damage_stitch.png";

namespace {

using Object = TbMummificationGameObject;

// One row ties a scene file's type name to its type number and the tool that works on it.
struct TypeEntry {
    const char* name;
    int type;
    int tool;
};

// Serves both lookups, by name and by type, and the first match wins, so names and types must each
// stay unique. A type left out of the table cannot be named by a scene and accepts no tool.
const TypeEntry kTypes[] = {
    {"Dirty", kTbGameObjectTypeDirty, kTbGameToolTowel},
    {"Damage", kTbGameObjectTypeDamage, kTbGameToolStitch},
    {"Damage_Stitched", kTbGameObjectTypeDamageStitched, kTbGameToolResin},
    {"Decay", kTbGameObjectTypeDecay, Object::kNoTool},
    {"CutLine", kTbGameObjectTypeCutLine, kTbGameToolKnife},
    {"Organ", kTbGameObjectTypeOrgan, Object::kAnyTool},
    {"Jar", kTbGameObjectTypeJar, Object::kAnyTool},
    {"JarHead", kTbGameObjectTypeJarHead, Object::kAnyTool},
    {"StuffHole", kTbGameObjectTypeStuffHole, kTbGameToolLinen},
    {"WrapArea", kTbGameObjectTypeWrapArea, kTbGameToolLinen},
    {"ResinArea", kTbGameObjectTypeResinArea, kTbGameToolResin},
    {"Hook", kTbGameObjectTypeHook, kTbGameToolHook},
    {"Resin", kTbGameObjectTypeResin, kTbGameToolResin},
    {"MaskArea", kTbGameObjectTypeMaskArea, Object::kAnyTool},
    {"CoffinArea", kTbGameObjectTypeCoffinArea, Object::kAnyTool},
    {"EyeHole", kTbGameObjectTypeEyeHole, Object::kNoTool},
    {"Eyes", kTbGameObjectTypeEyes, Object::kAnyTool},
};

// progress x 255 / need, at most 255; 255 for a need that is not positive. Wide, so that large design
// values cannot overflow.
uint8_t shareOf255(int progress, int need) {
    if (need <= 0) return 255;
    const int64_t share = static_cast<int64_t>(progress) * 255 / need;
    // Clamped before narrowing, because a plain cast would wrap: progress 45 of need 40 gives 286,
    // which would become opacity 30 instead of 255.
    return static_cast<uint8_t>(std::clamp<int64_t>(share, 0, 255));
}

// Parts are looked up by name and a scene may lack them, so a null node is skipped here rather
// than at every call.
void setPartOpacity(engine::Node* node, uint8_t opacity) {
    if (node) node->setOpacity(opacity);
}

void setPartVisible(engine::Node* node, bool visible) {
    if (node) node->setVisible(visible);
}

// A node's box on the screen.
engine::Rect worldBox(const engine::Node* node) {
    // A bounding box is expressed in the parent's coordinates, so the parent's transform is the
    // one to apply. This makes boxes comparable when the dropped object and its target hang under
    // different parents.
    const engine::Node* parent = node->getParent();
    return parent ? parent->getNodeToWorldTransform().apply(node->getBoundingBox()) : node->getBoundingBox();
}

}  // namespace

// ---- Rules ----

int TbMummificationGameObject::objectTypeForName(const std::string& name) {
    for (const TypeEntry& entry : kTypes)
        if (name == entry.name) return entry.type;
    return kTbGameObjectTypeUnknown;
}

int TbMummificationGameObject::acceptedTool(int type) {
    for (const TypeEntry& entry : kTypes)
        if (type == entry.type) return entry.tool;
    return kNoTool;
}

int TbMummificationGameObject::angleTowards(const engine::Vec2& from, const engine::Vec2& to, int minAngle,
                                            int maxAngle) {
    // Angles start at the left and grow as the point moves over the top: a point to the left gives
    // 0, one straight up (dy positive) 90, to the right 180 and straight down 270. The cast drops
    // the fraction, so 89.9 becomes 89.
    const double a = std::atan2(static_cast<double>(to.y - from.y), static_cast<double>(to.x - from.x));
    int angle = static_cast<int>(a / -M_PI * 180.0 + 180.0);
    if (angle < 0) angle += 360;
    // Limits the wrong way round (design data) give the upper one rather than undefined behaviour.
    return std::min(std::max(angle, minAngle), maxAngle);
}

int TbMummificationGameObject::resinPourForRotation(float degrees) {
    if (degrees <= 30.0f) return 0;
    if (degrees < 40.0f) return 1;
    if (degrees < 50.0f) return 2;
    if (degrees < 60.0f) return 3;
    return 8;
}

std::string TbMummificationGameObject::optionImage(int type, const std::string& option) {
    static const char* const kOptions[] = {"option_1", "option_2", "option_3"};
    static const char* const kCoffins[] = {"mummification_surgery_coffin_01.png",
                                           "mummification_surgery_coffin_02.png",
                                           "mummification_surgery_coffin_03.png"};
    static const char* const kMasks[] = {"mummification_surgery_mask_1.png",
                                         "mummification_surgery_mask_2.png",
                                         "mummification_surgery_mask_3.png"};
    for (int i = 0; i < 3; ++i) {
        // Once an option matches but the type is neither coffin nor mask, the loop runs on without
        // another match and ends at kEmptyImage.
        if (option != kOptions[i]) continue;
        if (type == kTbGameObjectTypeCoffinArea) return kCoffins[i];
        if (type == kTbGameObjectTypeMaskArea) return kMasks[i];
    }
    return kEmptyImage;
}

const char* TbMummificationGameObject::brainPieceForRatio(float ratio) {
    struct Band {
        float from;
        const char* piece;
    };
    // Ordered from high to low because the first band whose lower bound is reached wins: 0.75
    // misses 0.98 and 0.8 and gives "brain_3". Ratios above 1 still give "brain_1".
    static const Band kBands[] = {
        {0.98f, "brain_1"}, {0.8f, "brain_2"}, {0.7f, "brain_3"}, {0.6f, "brain_4"}, {0.5f, "brain_5"},
        {0.4f, "brain_6"},  {0.3f, "brain_7"}, {0.2f, "brain_8"}, {0.1f, "brain_9"}, {0.01f, "brain_10"}};
    for (const Band& band : kBands)
        if (ratio >= band.from) return band.piece;
    return "";
}

const char* TbMummificationGameObject::wrapStageForRatio(float ratio) {
    // The bands leave a gap from 0.9 up to 0.95. The empty answer there makes runStage do nothing,
    // so the stage shown before stays. With a need of 100 and steps of 5, "wrap_1" comes at 10,
    // "wrap_2" at 40 and "wrap_3" at 95.
    if (ratio >= 0.1f && ratio < 0.4f) return "wrap_1";
    if (ratio >= 0.4f && ratio < 0.9f) return "wrap_2";
    if (ratio >= 0.95f && ratio < 1.01f) return "wrap_3";
    return "";
}

const char* TbMummificationGameObject::stuffHoleStage(int progress, int need) {
    // The full stage is tested first, since a progress that reaches need also reaches half of it.
    if (progress >= need) return "restore_2";
    if (progress >= need / 2) return "restore_1";
    return "";
}

// ---- Life ----

TbMummificationGameObject* TbMummificationGameObject::node() {
    return engine::initAutoreleased(new (std::nothrow) TbMummificationGameObject());
}

void TbMummificationGameObject::onCCBCreated(engine::Node* node, QfMap* properties) {
    auto* object = dynamic_cast<TbMummificationGameObject*>(node);
    if (!object) return;
    // Properties go in before init, and init takes the node's position at that moment as home.
    // Without properties the type stays unknown and the object accepts no tool.
    if (properties) object->setCCBProps(properties);
    object->init();
}

TbMummificationGameObject::TbMummificationGameObject() = default;

TbMummificationGameObject::~TbMummificationGameObject() = default;

bool TbMummificationGameObject::init() {
    if (!QfNode::init()) return false;
    // dropOnTarget sends the object back here after a miss. Later moves, including the hop in
    // cutLineCompleted, do not change it.
    _homePosition = getPosition();
    return true;
}

void TbMummificationGameObject::setCCBProps(QfMap* properties) {
    // Names the object in messages about bad properties; an unnamed node falls back to the class
    // name.
    const std::string owner = getName().empty() ? "TbMummificationGameObject" : getName();
    const std::string typeName = tbprops::readText(properties, "gameObjectType", "", owner);
    _objectType = objectTypeForName(typeName);
    // Only a name that was given but not recognised raises the popup. An absent type is accepted
    // quietly and leaves an object without a tool.
    if (!typeName.empty() && _objectType == kTbGameObjectTypeUnknown)
        TbCommon::showErrorAlertPopup("\"" + owner + "\": unknown gameObjectType \"" + typeName +
                                      "\"; the object takes no tool");
    _snapTarget = tbprops::readText(properties, "snapTarget", "", owner);
    _lockList = tbprops::readNames(properties, "lockLine", owner);
    _minAngle = tbprops::readInt(properties, "minAngle", 0, owner);
    _maxAngle = tbprops::readInt(properties, "maxAngle", 0, owner);
    _need = tbprops::readInt(properties, "scratchNeed", 0, owner);
    _minPosition = tbprops::readPoint(properties, "minPos", _minPosition, owner);
    _maxPosition = tbprops::readPoint(properties, "maxPos", _maxPosition, owner);
    _stitchAreas = tbprops::readNames(properties, "stitchArea", owner);
    _options = tbprops::readNames(properties, "options", owner);
}

engine::Node* TbMummificationGameObject::part(const std::string& name) const {
    // An empty name is a normal case: _selectedOption is empty until the first choice is made.
    return name.empty() ? nullptr : getChildByName(name);
}

bool TbMummificationGameObject::countsProgress(int type) {
    switch (type) {
        case kTbGameObjectTypeDirty:
        // An open wound (Damage) is not listed, so its need is not checked until stitching has
        // turned it into this type.
        case kTbGameObjectTypeDamageStitched:
        case kTbGameObjectTypeStuffHole:
        case kTbGameObjectTypeWrapArea:
        case kTbGameObjectTypeResinArea:
        case kTbGameObjectTypeHook:
        case kTbGameObjectTypeResin:
            return true;
        default:
            return false;
    }
}

bool TbMummificationGameObject::completeOnBadNeed() {
    // Must run before any step that divides by _need; dragStep and onRotationChange call it first
    // for that reason. It only sets _completed, and the caller's finishHandler makes the report.
    if (_need > 0 || !countsProgress(_objectType)) return false;
    TbCommon::showErrorAlertPopup(
        "\"" + (getName().empty() ? std::string("TbMummificationGameObject") : getName()) +
        "\": scratchNeed " + std::to_string(_need) + " is not positive; the object counts as done");
    _completed = true;
    if (_objectType == kTbGameObjectTypeDirty) setVisible(false);
    return true;
}

void TbMummificationGameObject::runStage(engine::Node* root, const char* kind, const std::string& target) {
    // Only the latest stage is remembered, which is enough because progress only grows and a stage
    // that was left does not come back. An empty target leaves the memory as it is, so passing
    // through a gap between bands does not run the same stage twice.
    if (!root || target.empty() || target == _lastStage) return;
    _lastStage = target;
    QfMap* dict = QfMap::create();
    if (!dict) return;
    dict->insert("action", QfValue::create(std::string(kind)));
    dict->insert("targetName", QfValue::create(target));
    TbTaskManager::sharedManager()->runMiniGameAction(root, TbMiniGameAction::miniGameActionWithDict(dict));
}

bool TbMummificationGameObject::touchPoint(engine::Touch* touch, engine::Vec2* point) {
    engine::Node* button = _delegate ? _delegate->getGameButton() : nullptr;
    // On failure the output point is left untouched, so callers must check the answer before using
    // it.
    if (!button || !touch) return false;
    *point = button->convertTouchToNodeSpace(touch);
    return true;
}

bool TbMummificationGameObject::isUsingCorrectTool() {
    if (!_delegate) return false;
    const int tool = acceptedTool(_objectType);
    if (tool == kAnyTool) return true;
    // kNoTool is tested by itself so that a selected tool that happened to have the same number
    // could not match.
    return tool != kNoTool && _delegate->getSelectedGameTool() == tool;
}

void TbMummificationGameObject::finishHandler(const std::string& sound) {
    if (!_delegate) return;
    if (!sound.empty()) _delegate->playSFX(sound);
    // _reported is set before the delegate is called, so a report that leads back into this object
    // cannot produce a second one. The sound goes first, while the scene is still certain to be
    // up.
    if (_completed && !_reported) {
        _reported = true;
        _delegate->gameObjectConditionComplete(this);
    }
}

void TbMummificationGameObject::completeNow() {
    // The delegate may release the scene while handling the report; this reference keeps the
    // object alive until finishHandler returns.
    const engine::RefPtr<TbMummificationGameObject> keep(this);
    _completed = true;
    finishHandler("");
}

// ---- Touches ----

void TbMummificationGameObject::objectTouchDown(engine::Touch* touch) {
    if (!_delegate || !isUsingCorrectTool() || _completed) return;
    // The delegate may take the step scene down when told of a completion.
    const engine::RefPtr<TbMummificationGameObject> keep(this);
    engine::Vec2 point;
    // Starting point for pushPacket. The drag that follows with the same touch therefore moves a
    // packet by zero instead of making it jump to the finger.
    if (touchPoint(touch, &point)) _touchDownPoint = point;
    std::string sound;
    touchDownStep(touch, &sound);
    finishHandler(sound);
    // The drag runs the gate again, which matters when the step above changed the type: a wound
    // that was just closed now needs resin, so the same touch with the stitching tool does not go
    // on to fill it.
    if (!_completed) objectTouchDrag(touch);
}

void TbMummificationGameObject::objectTouchDrag(engine::Touch* touch) {
    if (!_delegate || !isUsingCorrectTool() || _completed) return;
    const engine::RefPtr<TbMummificationGameObject> keep(this);
    std::string sound;
    dragStep(touch, &sound);
    finishHandler(sound);
}

void TbMummificationGameObject::objectTouchUp(engine::Touch* touch) {
    if (!_delegate || !isUsingCorrectTool() || _completed) return;
    const engine::RefPtr<TbMummificationGameObject> keep(this);
    std::string sound;
    touchUpStep(touch, &sound);
    finishHandler(sound);
}

void TbMummificationGameObject::touchDownStep(engine::Touch* touch, std::string* sound) {
    switch (_objectType) {
        case kTbGameObjectTypeDamage:
            if (!_stitchAreas.empty()) stitch(touch, sound);
            break;
        case kTbGameObjectTypeOrgan:
            if (!isLocked()) *sound = "sfx_purification_clickOrgan";
            break;
        case kTbGameObjectTypeStuffHole:
            *sound = "sfx_dehydration_clickPacket";
            break;
        case kTbGameObjectTypeMaskArea:
        case kTbGameObjectTypeCoffinArea:
            // Without options there is nothing to pick, and the touch neither selects nor
            // completes.
            if (!_options.empty()) chooseOption(touch, sound);
            break;
        case kTbGameObjectTypeEyes:
            *sound = "sfx_hintsHelper";
            break;
        default:
            break;
    }
}

// Places at most one stitch per touch, then counts how many of the areas found carry one. When all
// of them do, the wound changes into its stitched type in place, so the same object continues with
// the resin work. It is not completed here.
void TbMummificationGameObject::stitch(engine::Touch* touch, std::string* sound) {
    bool stitchedNow = false;
    size_t found = 0;
    size_t stitched = 0;
    for (const std::string& name : _stitchAreas) {
        engine::Node* area = QfNodeKit::getChildByName(this, name, true);
        if (!area) continue;
        ++found;
        // Where areas overlap, the first in list order takes the stitch. The loop still goes on to
        // the end, because the counts need every area.
        if (!stitchedNow && touch && QfNodeKit::isTouchInside(area, touch)) {
            engine::Node* mark = QfSprite::create(kStitchImage);
            if (!mark) {
                // The stitch still counts without its picture, so the wound can be closed.
                TbCommon::showErrorAlertPopup(std::string("missing image \"") + kStitchImage + "\"");
                mark = QfNode::create();
            }
            if (mark) {
                // The stitch follows the finger along the area's width but sits at half its
                // height, which keeps a row of stitches in line.
                const engine::Vec2 local = area->convertTouchToNodeSpace(touch);
                mark->setPosition(local.x, area->getContentSize().height / 2.0f);
                area->addChild(mark);
                *sound = "sfx_restoring_material";
                stitchedNow = true;
            }
        }
        // Any child counts as a stitch, including the one added just above. With three names of
        // which one is absent from the scene, found is 2 and the wound closes at the second
        // stitched area.
        if (area->getChildrenCount() > 0) ++stitched;
    }
    // Areas the scene lacks do not count; a wound none of whose areas exist cannot be stitched.
    if (found == 0 || stitched < found) return;
    const engine::Size centre = QfNodeKit::getCenter(this);
    QfParticleGroup::create(kNiceParticle, this, engine::Vec2(centre.width, centre.height), true);
    // From here on acceptedTool asks for resin and dragStep counts progress; _progress has not
    // been touched while the wound was open.
    _objectType = kTbGameObjectTypeDamageStitched;
    setPartVisible(part("icon"), false);
    setPartVisible(part("stitched"), true);
    _delegate->resetHintsTimer();
}

// Choosing takes two touches: the first on an option ticks it and shows its picture, a second on
// the same option confirms and completes. Touching another option moves the tick, and a touch
// beside them all keeps the current choice.
void TbMummificationGameObject::chooseOption(engine::Touch* touch, std::string* sound) {
    engine::Node* hit = nullptr;
    for (const std::string& name : _options) {
        engine::Node* option = part(name);
        if (option && touch && QfNodeKit::isTouchInside(option, touch)) {
            hit = option;
            break;
        }
    }
    bool confirm = false;
    if (hit) {
        // Compared before _selectedOption is overwritten below; the other way round, the first
        // touch would already confirm.
        confirm = hit->getName() == _selectedOption;
        if (!confirm) {
            // Clears the marks of the earlier choice, so that one option at most is ticked. On the
            // first choice there is no earlier one and part answers null.
            if (engine::Node* previous = part(_selectedOption)) {
                setPartVisible(previous->getChildByName("tick"), false);
                setPartOpacity(previous->getChildByName("icon"), 255);
            }
        }
        setPartVisible(hit->getChildByName("tick"), true);
        setPartOpacity(hit->getChildByName("icon"), 128);
        _selectedOption = hit->getName();
    }
    const std::string image = optionImage(_objectType, _selectedOption);
    engine::Node* icon = part("icon");
    // An option without a picture is not passed to the delegate, and the icon keeps its present
    // image.
    if (icon && image != kEmptyImage) {
        if (_objectType == kTbGameObjectTypeCoffinArea)
            _delegate->selectCoffin(image);
        else
            _delegate->selectMask(image);
        if (auto* sprite = dynamic_cast<QfSprite*>(icon)) sprite->setTextureWithFileOrFrame(image);
    }
    if (confirm) {
        *sound = "sfx_spentStar";
        _completed = true;
    } else {
        *sound = "sfx_next";
    }
}

void TbMummificationGameObject::dragStep(engine::Touch* touch, std::string* sound) {
    // Guards the divisions by _need below. objectTouchDrag calls finishHandler afterwards, so a
    // completion made here is still reported.
    if (completeOnBadNeed()) return;
    engine::Vec2 point;
    switch (_objectType) {
        case kTbGameObjectTypeDirty: {
            *sound = "sfx_funeral_paintResin";
            _progress += 5;
            if (_need > 0) {
                // The added 100 delays the fade and keeps the patch visible until it is done. With
                // a need of 50, progress 5 gives 229 + 100, clamped to 255; 25 gives 227; 45 gives
                // 125; at 50 the patch is hidden.
                const int64_t opacity = static_cast<int64_t>(_need - _progress) * 255 / _need + 100;
                setOpacity(static_cast<uint8_t>(std::clamp<int64_t>(opacity, 0, 255)));
            }
            if (_progress >= _need) {
                _completed = true;
                setVisible(false);
            }
            break;
        }
        case kTbGameObjectTypeDamageStitched:
            _progress += 5;
            // The resin layer fades in with the work: with a need of 40, progress 5 gives opacity
            // 31 and progress 10 gives 63.
            setPartOpacity(part("resin"), shareOf255(_progress, _need));
            if (_progress >= _need) _completed = true;
            break;
        case kTbGameObjectTypeCutLine:
            *sound = "sfx_purification_cut";
            // One drag step is enough, and a touch down runs one itself, so a single tap with the
            // right tool cuts the line.
            _completed = true;
            setVisible(false);
            break;
        case kTbGameObjectTypeOrgan:
            // A locked organ stays where it is until cutLineCompleted has emptied its lock list.
            if (!isLocked() && touchPoint(touch, &point)) setPosition(point);
            break;
        case kTbGameObjectTypeJarHead:
        case kTbGameObjectTypeEyes:
            if (touchPoint(touch, &point)) setPosition(point);
            break;
        case kTbGameObjectTypeStuffHole:
            pushPacket(touch, sound);
            break;
        case kTbGameObjectTypeWrapArea:
            *sound = "sfx_wrapping";
            _progress += 5;
            // The object itself is the root for the wrapping stages, whereas pushPacket and turn
            // run theirs on the step's scene.
            runStage(this, "ShowNode",
                     wrapStageForRatio(static_cast<float>(_progress) / static_cast<float>(_need)));
            if (_progress >= _need) _completed = true;
            break;
        case kTbGameObjectTypeResinArea:
            *sound = "sfx_cleanse_brushOil";
            _progress += 5;
            setPartOpacity(part("icon"), shareOf255(_progress, _need));
            if (_progress >= _need) _completed = true;
            break;
        case kTbGameObjectTypeHook:
        case kTbGameObjectTypeResin:
            turn(touch, sound);
            break;
        default:
            break;
    }
}

void TbMummificationGameObject::pushPacket(engine::Touch* touch, std::string* sound) {
    engine::Vec2 point;
    // _busy is set once the packet has reached its upper limit and cleared by touch up, so one
    // touch can deliver only one packet.
    if (_busy || !touchPoint(touch, &point)) return;
    // The packet follows the finger: each step moves it by the finger's movement since the step before,
    // not by the whole way since the touch began (which would add that way up again on every step).
    engine::Vec2 next = getPosition() + (point - _touchDownPoint);
    // Moves the reference to the current finger position. Movement beyond a limit is dropped, so
    // the packet comes back as soon as the finger turns round.
    _touchDownPoint = point;
    // Each coordinate is limited only if the scene set it. The minimum is applied after the
    // maximum and so wins if the two cross.
    if (_maxPosition.x != kNoLimit) next.x = std::min(next.x, _maxPosition.x);
    if (_minPosition.x != kNoLimit) next.x = std::max(next.x, _minPosition.x);
    if (_maxPosition.y != kNoLimit) next.y = std::min(next.y, _maxPosition.y);
    if (_minPosition.y != kNoLimit) next.y = std::max(next.y, _minPosition.y);
    setPosition(next);
    // The packet counts as delivered when it touches the maximum y. Without that limit it can be
    // moved but never adds progress.
    if (_maxPosition.y == kNoLimit || next.y < _maxPosition.y) return;
    *sound = "sfx_dehydration_placePacket";
    _busy = true;
    // Slightly over half the need per packet, so that truncation does not leave two packets short
    // for a round need: with 100, progress goes 0, 51, 102, which shows "restore_1" and then
    // "restore_2". Completion waits for touch up.
    _progress = static_cast<int>(static_cast<double>(_progress) + static_cast<double>(_need) * 0.51);
    runStage(_delegate->getGameNode(_gameName), "ShowNode", stuffHoleStage(_progress, _need));
}

// Turns the hook or vessel towards the finger. For the hook the turning itself is the work; the
// vessel gains nothing here, because its progress comes from onRotationChange according to the
// tilt set here.
void TbMummificationGameObject::turn(engine::Touch* touch, std::string* sound) {
    engine::Vec2 point;
    if (!_delegate->getGameButton() || !isVisible() || !touchPoint(touch, &point)) return;
    // Read before setRotation, since the hook's progress is the difference between the old and new
    // angle.
    const float remembered = getRotation();
    const int angle = angleTowards(getPosition(), point, _minAngle, _maxAngle);
    // Once the need is reached the object stops turning, while completion still waits for touch
    // up.
    if (_progress < _need) setRotation(static_cast<float>(angle));
    if (_objectType != kTbGameObjectTypeHook) return;
    *sound = "sfx_wash_brain_break_pour";
    // The absolute difference counts both directions: from 20 to 50 degrees adds 30, and turning
    // back to 20 adds another 30.
    _progress += std::abs(angle - static_cast<int>(remembered));
    runStage(_delegate->getGameNode(_gameName), "HideNode",
             brainPieceForRatio(static_cast<float>(_progress) / static_cast<float>(_need)));
}

void TbMummificationGameObject::touchUpStep(engine::Touch* /*touch*/, std::string* sound) {
    switch (_objectType) {
        case kTbGameObjectTypeOrgan:
        case kTbGameObjectTypeJarHead:
        case kTbGameObjectTypeEyes:
            dropOnTarget(sound);
            break;
        case kTbGameObjectTypeStuffHole: {
            setVisible(true);
            // Only the coordinates that are limits: -9999 is no place to go.
            engine::Vec2 rest = getPosition();
            if (_minPosition.x != kNoLimit) rest.x = _minPosition.x;
            if (_minPosition.y != kNoLimit) rest.y = _minPosition.y;
            setPosition(rest);
            // Frees the packet for the next touch, now that it is back at its start.
            _busy = false;
            if (_progress >= _need) _completed = true;
            break;
        }
        case kTbGameObjectTypeHook:
            setVisible(true);
            if (_progress >= _need) _completed = true;
            break;
        case kTbGameObjectTypeResin:
            setVisible(true);
            // Lifting the finger sets the vessel back to its lowest angle, so it does not stay
            // tilted as the finger left it.
            setRotation(static_cast<float>(_minAngle));
            if (_progress >= _need) _completed = true;
            break;
        default:
            break;
    }
}

void TbMummificationGameObject::dropOnTarget(std::string* sound) {
    engine::Node* target = nullptr;
    if (!_snapTarget.empty() && getParent())
        target = QfNodeKit::getChildByName(getParent(), _snapTarget, true);
    // Any overlap of the two boxes counts as a hit. The check against itself is needed because the
    // search starts at the parent and could find this very object, whose box always overlaps
    // itself.
    if (!target || target == this || !worldBox(this).intersectsRect(worldBox(target))) {
        setPosition(_homePosition);
        return;
    }
    if (_objectType == kTbGameObjectTypeEyes)
        *sound = "sfx_knowledge_completed";
    else if (_objectType == kTbGameObjectTypeJarHead)
        *sound = "sfx_purification_jarClose";
    else
        *sound = "sfx_purification_placeOrgan";
    // Completed before the target hears of it, so that a completion scan the target's report starts
    // already counts this object.
    _completed = true;
    _playedCompleteAnim = true;
    setVisible(false);
    // A target of another class simply receives no call; the dropped object is completed all the
    // same, and objectTouchUp reports it after the target has reacted.
    if (auto* receiver = dynamic_cast<TbMummificationGameObject*>(target)) receiver->snappedObject(this);
}

void TbMummificationGameObject::snappedObject(TbMummificationGameObject* /*droppedObject*/) {
    if (!_delegate || _completed) return;
    if (_objectType == kTbGameObjectTypeEyeHole) {
        setPartOpacity(part("icon"), 255);
        completeNow();
    } else if (_objectType == kTbGameObjectTypeJar) {
        setPartOpacity(part("organ"), 255);
        engine::Node* head = part("head");
        // Without a head there is no closing movement to wait for, so the jar completes at once.
        if (!head) {
            completeNow();
            return;
        }
        head->setVisible(true);
        head->runAction(engine::MoveTo::create(0.5f, engine::Vec2(77, 270)));
        // The wait matches the head's 0.5 second move, so the jar is reported as it closes.
        // _completed stays false meanwhile; a second drop in that time starts another sequence,
        // and _reported still limits the report to one.
        runAction(engine::Sequence::create(engine::DelayTime::create(0.5f),
                                           engine::CallFunc::create([this] { completeNow(); })));
    }
}

void TbMummificationGameObject::cutLineCompleted(TbMummificationGameObject* cutLine) {
    if (!_delegate || !cutLine) return;
    const engine::RefPtr<TbMummificationGameObject> keep(this);
    auto lock = std::find(_lockList.begin(), _lockList.end(), cutLine->getName());
    if (lock != _lockList.end()) {
        _lockList.erase(lock);
        // Inside the match, so the sound and the hop happen only for the cut that removes the last
        // lock, not for objects that were free before.
        if (_lockList.empty()) {
            _delegate->playSFX("btn_resume");
            // Drawn in two separate statements because the order in which function arguments are
            // evaluated is not fixed; this way the first random number is always the step to the
            // right.
            const int right = engine::randomInt(1, 10);
            const int up = engine::randomInt(1, 10);
            setPosition(getPosition() + engine::Vec2(static_cast<float>(right), static_cast<float>(up)));
        }
    }
    // Outside the match on purpose: an object with no locks left, or none from the start, answers
    // every completed cut line.
    if (_lockList.empty()) _delegate->cutLineEnd();
}

// ---- Pouring ----

void TbMummificationGameObject::update(float /*dt*/) {
    if (!_delegate || _completed || _objectType != kTbGameObjectTypeResin) return;
    // onRotationChange does not look at the step itself, so this test keeps a held vessel from
    // pouring frame by frame in the other steps.
    if (_delegate->getGameProgress() == kTbMummificationStepFillResin) onRotationChange();
}

void TbMummificationGameObject::onOrientationChanged(QfNotification* notification) {
    if (!_delegate || _completed || !notification) return;
    engine::Node* stepNode = _delegate->getGameNode(_gameName);
    if (!stepNode) return;
    if (_objectType == kTbGameObjectTypeResin &&
        _delegate->getGameProgress() == kTbMummificationStepFillResin && _progress < _need) {
        const float roll = QfMapKit::getFloat(notification->userInfo, "roll", 0.0f);
        // The roll replaces the rotation directly, kept within the scene's angles: with limits 0
        // and 90, a roll of 120 gives 90. A missing roll counts as 0 and is limited the same way.
        setRotation(std::min(std::max(roll, static_cast<float>(_minAngle)), static_cast<float>(_maxAngle)));
    }
    onRotationChange();
}

void TbMummificationGameObject::onRotationChange() {
    // Only a vessel pours: any other object would gain progress from its rotation.
    if (!_delegate || _completed || _objectType != kTbGameObjectTypeResin) return;
    engine::Node* stepNode = _delegate->getGameNode(_gameName);
    if (!stepNode) return;
    const engine::RefPtr<TbMummificationGameObject> keep(this);
    // No touch handler surrounds this path, so the completion has to be reported here before
    // returning.
    if (completeOnBadNeed()) {
        finishHandler("");
        return;
    }
    std::string sound;
    const int pour = resinPourForRotation(getRotation());
    if (pour > 0) sound = "sfx_wash_brain_break_pour";
    if (_progress < _need) {
        // The amount is added per call, not per second. At 45 degrees it is 2, so a need of 300
        // takes 150 calls.
        _progress += pour;
        // The liquid's height is the filled share of 225: progress 150 of 300 gives 112.5. The
        // last pour may overshoot a little, and a scene without this node still counts the
        // progress.
        if (engine::Node* resin = QfNodeKit::getChildByName(stepNode, "resinNode", true)) {
            const float height =
                _need > 0 ? static_cast<float>(_progress) * 225.0f / static_cast<float>(_need) : 225.0f;
            resin->setContentSize(engine::Size(200.0f, height));
        }
    }
    // Unlike the hook and the packet, the vessel completes while still being held, as soon as the
    // need is reached.
    if (_progress >= _need) _completed = true;
    finishHandler(sound);
}
