#include "game/hiddenobject/TbHiddenGameObject.h"

#include <new>
#include <typeinfo>

#include "foundation/QfMapKit.h"
#include "game/core/TbCommon.h"
#include "toolkit/particles/QfParticleSystemQuad.h"
#include "toolkit/scenefiles/RapidCCB.h"

const char* const TbHiddenGameObject::kMovingParticleFile = "px_ob_moving.ccb";
const char* const TbHiddenGameObject::kHintParticleFile = "px_hint_object.ccb";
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
    if (_customKeyObjFileName == kEmptyFileName) _customKeyObjFileName = _customFileName;

    _relatedKnowledgeID = QfMapKit::getString(record, "unlockKnowledge", "");
    _zOrder = QfMapKit::getInt(record, "zOrder", 0);
    _particleFile = QfMapKit::getString(record, "particleFile", "");
    engine::Ref* prerequisite = QfMapKit::getObject(record, "prerequisite", nullptr);
    // Only an array is a list of conditions; anything else in its place counts as none.
    _prerequisiteArray = prerequisite && typeid(*prerequisite) == typeid(QfVector)
                             ? static_cast<QfVector*>(prerequisite)
                             : nullptr;
    _nextStepTips = QfMapKit::getString(record, "nextStepTips", "");
    _customSpriteSheetFileName = QfMapKit::getString(record, "spriteSheetFile", "");

    if (_ID.empty()) return false;

    QfSprite* icon = nullptr;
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
        setContentSize(icon->getContentSize());
    }
    const engine::Size size = getContentSize();
    const engine::Vec2 centre(size.width / 2, size.height / 2);
    if (icon) icon->setPosition(centre);

    if (!_particleFile.empty()) {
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

    stopParticleSystems(_movingParticleNode.get());
    stopParticleSystems(_hintsParticleNode.get());
    return true;
}

std::string TbHiddenGameObject::getID() {
    return _ID;
}
