/*
 * Builds a scene node from one design record, pulses it as a hint and reports taps on it. The
 * factory hands the record to initWithUserInfo, which copies the fields first and then builds the
 * children, because the picture's size decides where the effects sit. The record's values stay
 * unchanged afterwards and leave through the getters. A hint ties together _currentHintType, the
 * tagged repeating action and the hint particle group. A tap changes nothing in the object: it
 * leaves as a notification carrying the ID.
 */
#include "game/hiddenobject/TbHiddenGameObject.h"

#include <new>
#include <typeinfo>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbCommon.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "toolkit/particles/QfParticleSystemQuad.h"
#include "toolkit/scenefiles/RapidCCB.h"

const char* const TbHiddenGameObject::kHiddenObjectOnClickNotification = "kHiddenObjectOnClickNotification";
const char* const TbHiddenGameObject::kHintSound = "sfx_autoHints";
const char* const TbHiddenGameObject::kMovingParticleFile = "px_ob_moving.ccb";
const char* const TbHiddenGameObject::kHintParticleFile = "px_hint_object.ccb";
// Also serves as the marker for "no key picture given": initWithUserInfo compares
// _customKeyObjFileName with it.
const char* const TbHiddenGameObject::kEmptyFileName = "empty.png";
const char* const TbHiddenGameObject::kSpriteSheetAnimName = "Play";

namespace {

// Stops the particle systems directly under the node (a particle file loaded into it puts them there).
void stopParticleSystems(engine::Node* node) {
    if (!node) return;
    for (engine::Node* child : node->getChildren()) {
        if (auto* system = dynamic_cast<QfParticleSystemQuad*>(child)) system->stopSystem();
    }
}

// A group node for particles: the scene file loaded into it, placed at the centre of its parent.
engine::RefPtr<QfNode> addParticleNode(engine::Node* parent, const char* file, const engine::Vec2& centre) {
    engine::RefPtr<QfNode> node(QfNode::create());
    // The null pointer travels on into the particle field, so code that takes the group has to
    // accept null, as stopParticleSystems does.
    if (!node.get()) return node;
    parent->addChild(node.get());
    // A missing file leaves the group empty: the object still works, only without that effect.
    RapidCCB::node(file, node.get());
    node->setPosition(centre);
    return node;
}

}  // namespace

TbHiddenGameObject* TbHiddenGameObject::objectWithUserInfo(QfMap* record) {
    if (!record) return nullptr;
    // The initialiser is passed as a lambda because this class is set up from a record rather than
    // by the plain init(). With the non-throwing new, a failed allocation gives null instead of an
    // exception.
    return engine::initAutoreleased(new (std::nothrow) TbHiddenGameObject(), [&](TbHiddenGameObject* object) {
        return object->initWithUserInfo(record);
    });
}

TbHiddenGameObject::TbHiddenGameObject() = default;

TbHiddenGameObject::~TbHiddenGameObject() = default;

bool TbHiddenGameObject::initWithUserInfo(QfMap* record) {
    if (!record || !QfNode::init()) return false;

    _ID = QfMapKit::getString(record, "ID", "");
    _objectName = QfMapKit::getString(record, "objectName", "");
    _customFileName = QfMapKit::getString(record, "fileName", kEmptyFileName);
    _customPosition = QfMapKit::getVec2(record, "position", engine::Vec2::ZERO);
    _isKey = QfMapKit::getBool(record, "isKey", false);
    _customKeyObjFileName = QfMapKit::getString(record, "keyFileName", kEmptyFileName);

    setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    // The key picture falls back to the object's own picture: with "fileName" a.png and no
    // "keyFileName", both names become a.png. A record that names neither keeps the empty image
    // for both.
    if (_customKeyObjFileName == kEmptyFileName) _customKeyObjFileName = _customFileName;

    _relatedKnowledgeID = QfMapKit::getString(record, "unlockKnowledge", "");
    // A record without "zOrder" gives 0 here, which replaces the field's initial 20.
    _zOrder = QfMapKit::getInt(record, "zOrder", 0);
    _particleFile = QfMapKit::getString(record, "particleFile", "");
    // The null test below must stay in front of typeid, which throws on a dereferenced null
    // pointer. The comparison is for the exact type, so an object of a class derived from QfVector
    // is not taken as a list either.
    engine::Ref* prerequisite = QfMapKit::getObject(record, "prerequisite", nullptr);
    // Only an array is a list of conditions; anything else in its place counts as none.
    _prerequisiteArray.reset(prerequisite && typeid(*prerequisite) == typeid(QfVector)
                                 ? static_cast<QfVector*>(prerequisite)
                                 : nullptr);
    _nextStepTips = QfMapKit::getString(record, "nextStepTips", "");
    _customSpriteSheetFileName = QfMapKit::getString(record, "spriteSheetFile", "");

    // Checked before a child is built, so a refused record loads no picture and raises no popup.
    // The popups below can also rely on a non-empty ID.
    if (_ID.empty()) return false;

    QfSprite* icon = nullptr;
    // A sprite sheet takes precedence over the image. If its animation fails to load, the image is
    // not tried instead: the object stays without an icon, and initialisation still succeeds.
    if (!_customSpriteSheetFileName.empty()) {
        icon = QfSprite::createWithAnimFile(_customSpriteSheetFileName, kSpriteSheetAnimName);
        if (icon) {
            icon->playAnim(kSpriteSheetAnimName);
        } else {
            TbCommon::showErrorAlertPopup("[TbHiddenGameObject] " + _ID + ": animation file " +
                                          _customSpriteSheetFileName + " cannot be loaded");
        }
    } else {
        icon = QfSprite::create(_customFileName);
        if (!icon) {
            TbCommon::showErrorAlertPopup("[TbHiddenGameObject] " + _ID + ": image " + _customFileName +
                                          " cannot be loaded");
        }
    }
    if (icon) {
        _objectIcon = engine::RefPtr<QfSprite>(icon);
        addChild(icon);
        // The node takes the icon's size before the centre is computed from it. A 200 by 80
        // picture gives the centre (100, 40), which the icon, the optional effect and both
        // particle groups share. Moving this below the computation would place them by the old
        // size.
        setContentSize(icon->getContentSize());
    }
    const engine::Size size = getContentSize();
    const engine::Vec2 centre(size.width / 2, size.height / 2);
    if (icon) icon->setPosition(centre);

    if (!_particleFile.empty()) {
        // This effect is a plain child that no field holds. It is not among the groups stopped at
        // the end, so playParticles and stopParticles do not control it.
        if (engine::Node* effect = RapidCCB::node(_particleFile)) {
            addChild(effect);
            effect->setPosition(centre);
        } else {
            TbCommon::showErrorAlertPopup("[TbHiddenGameObject] " + _ID + ": particle file " + _particleFile +
                                          " cannot be loaded");
        }
    }

    _movingParticleNode = addParticleNode(this, kMovingParticleFile, centre);
    engine::RefPtr<QfNode> hints = addParticleNode(this, kHintParticleFile, centre);
    _hintsParticleNode = engine::RefPtr<engine::Node>(hints.get());

    // Both groups start out stopped, so that their effects wait for playParticles and
    // playHintsParticles.
    stopParticleSystems(_movingParticleNode.get());
    stopParticleSystems(_hintsParticleNode.get());
    return true;
}

std::string TbHiddenGameObject::getID() {
    return _ID;
}

engine::Vec2 TbHiddenGameObject::getCustomPosition() {
    return _customPosition;
}

std::string TbHiddenGameObject::getCustomFileName() {
    return _customFileName;
}

std::string TbHiddenGameObject::getCustomSpriteSheetFileName() {
    return _customSpriteSheetFileName;
}

std::string TbHiddenGameObject::getObjectName() {
    // _objectName holds the lookup key, not the shown text. Without a localization manager the key
    // itself is returned.
    Localization* texts = Localization::sharedManager();
    return texts ? texts->localizedString(_objectName) : _objectName;
}

std::string TbHiddenGameObject::getRelatedKnowledgeID() {
    return _relatedKnowledgeID;
}

bool TbHiddenGameObject::getIsKeyObj() {
    return _isKey;
}

std::string TbHiddenGameObject::getCustomKeyObjFileName() {
    return _customKeyObjFileName;
}

bool TbHiddenGameObject::getShouldShowKeyObj() {
    return true;
}

// The type is a gate as well as a record: while it is not kHintNone, a second call returns at
// once, so pulses never stack up and the first type stays. A tutorial finger therefore blocks
// other hints too, although isShowingHints reports false for it.
void TbHiddenGameObject::showHintsAnim(HintType type) {
    if (_currentHintType != kHintNone) return;
    // ScaleTo works towards absolute values, so a mirrored object needs a negative x target or the
    // pulse would flip it back. The sign is read once here: a later setIsMirror does not reach a
    // pulse that is already running.
    const float sign = _isMirror ? -1.0f : 1.0f;
    // The pulse only touches this node's own rotation and scale; the node owns the action, so the
    // callback never outlives it.
    auto* pulse = engine::Sequence::create(
        engine::CallFunc::create([this] {
            playHintsParticles();
            if (QfSoundEventManager* sounds = QfSoundEventManager::sharedManager())
                sounds->playSoundEvent(kHintSound);
        }),
        engine::DelayTime::create(0.2f),
        engine::Spawn::create(
            engine::Sequence::create(engine::RotateTo::create(0.2f, -30), engine::RotateTo::create(0.2f, 30)),
            engine::ScaleTo::create(0.4f, 1.2f * sign, 1.2f)),
        engine::Spawn::create(
            engine::Sequence::create(engine::RotateTo::create(0.2f, -30), engine::RotateTo::create(0.1f, 0)),
            engine::ScaleTo::create(0.3f, sign, 1.0f)),
        engine::DelayTime::create(1.0f));
    // One round lasts 1.9 s: 0.2 waiting, 0.4 growing while it swings to -30 and 30 degrees, 0.3
    // settling, 1.0 resting. It ends at rotation 0 and normal size, so the next round starts from
    // the resting pose without a jump.
    engine::Action* forever = engine::RepeatForever::create(pulse);
    forever->setTag(kHintActionTag);
    runAction(forever);
    _currentHintType = type;
}

bool TbHiddenGameObject::isShowingHints() {
    return _currentHintType == kHintAuto || _currentHintType == kHintButton;
}

QfVector* TbHiddenGameObject::getPrerequisiteArray() {
    return _prerequisiteArray.get();
}

TbHiddenGameObject::HintType TbHiddenGameObject::getCurrentHintType() {
    return _currentHintType;
}

void TbHiddenGameObject::playParticles() {
    // Free: the trail stays behind an object on the move.
    TbCommon::playParticles(_movingParticleNode.get(), true, engine::ParticleSystem::PositionType::FREE);
}

void TbHiddenGameObject::stopParticles() {
    TbCommon::playParticles(_movingParticleNode.get(), false, engine::ParticleSystem::PositionType::FREE);
}

engine::Node* TbHiddenGameObject::getHintsParticleNode() {
    return _hintsParticleNode.get();
}

// The hint pulse calls this at the start of each round, so stopHintsParticles alone lasts only
// until the next round while the action is still running.
void TbHiddenGameObject::playHintsParticles() {
    TbCommon::playParticles(_hintsParticleNode.get(), true, engine::ParticleSystem::PositionType::GROUPED);
}

void TbHiddenGameObject::stopHintsParticles() {
    TbCommon::playParticles(_hintsParticleNode.get(), false, engine::ParticleSystem::PositionType::GROUPED);
}

int TbHiddenGameObject::getZOrder() {
    return _zOrder;
}

std::string TbHiddenGameObject::getNextStepTips() {
    return _nextStepTips;
}

QfSprite* TbHiddenGameObject::getObjectIcon() {
    return _objectIcon.get();
}

// Stores the flag without turning the node; within this class only showHintsAnim uses it, for the
// sign of its x scale.
void TbHiddenGameObject::setIsMirror(bool mirror) {
    _isMirror = mirror;
}

bool TbHiddenGameObject::getIsMirror() {
    return _isMirror;
}

void TbHiddenGameObject::gameObjectOnClick(engine::Ref*, engine::Touch*, QfUIControlEvents) {
    // A tap during a pause is dropped, not kept for later. The _enabled flag is not consulted
    // here.
    if (TbHiddenObjectManager::sharedManager()->getIsGamePaused()) return;
    // A handler may take the object out of the scene and the round's lists.
    engine::RefPtr<TbHiddenGameObject> guard(this);
    // If the map cannot be created, the notification still goes out with null user info; the
    // sender then remains the way to identify the object.
    QfMap* info = QfMap::create();
    if (info) info->insert(TbHiddenObjectManager::kTbHOManager_ObjectIDKey, QfValue::create(_ID));
    QfNotificationCenter::sharedManager()->postNotification(kHiddenObjectOnClickNotification, this, info);
}

void TbHiddenGameObject::setEnabled(bool enabled) {
    _enabled = enabled;
}
