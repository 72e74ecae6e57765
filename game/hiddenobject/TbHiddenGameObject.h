#pragma once

#include <string>

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/nodes/QfSprite.h"

// One object of a hidden-object scene, built from one record of the scene's "ObjectList" or
// "KeyObjectList": its picture (or sprite animation), an optional particle effect, and the two particle
// groups the round uses while it moves and while it is hinted. The record is design data: a field that is
// missing or of the wrong kind takes its default; only a record without an "ID" is refused.
//
// Rendering thread only.
class TbHiddenGameObject : public QfNode {
  public:
    // What started the running hint animation.
    enum HintType { kHintNone = 0, kHintAuto = 1, kHintButton = 2, kHintTutorialFinger = 3 };

    // The scene files loaded into the moving and the hint particle groups.
    static const char* const kMovingParticleFile;  // "px_ob_moving.ccb"
    static const char* const kHintParticleFile;    // "px_hint_object.ccb"
    // The image a record names when it has no picture of its own.
    static const char* const kEmptyFileName;  // "empty.png"
    // The animation played by an object built from a sprite-sheet file.
    static const char* const kSpriteSheetAnimName;  // "Play"

    // A new autoreleased object, or null when the record is null or initialisation fails.
    static TbHiddenGameObject* objectWithUserInfo(QfMap* record);

    TbHiddenGameObject();
    ~TbHiddenGameObject() override;

    // Fails on a null record, when the node's own init fails, or when the record has no (or an empty)
    // "ID". The record must outlive the object: its "prerequisite" array is shared, not copied.
    virtual bool initWithUserInfo(QfMap* record);
    // The record's "ID"; empty before initialisation.
    virtual std::string getID();

  protected:
    std::string _ID;
    engine::Vec2 _customPosition;
    std::string _customFileName;
    std::string _objectName;
    bool _isKey = false;
    std::string _customKeyObjFileName;
    HintType _currentHintType = kHintNone;
    // Owned by the record.
    QfVector* _prerequisiteArray = nullptr;
    // Children of this node; held too, so that a child taken out of the tree is never left dangling.
    engine::RefPtr<QfNode> _movingParticleNode;
    engine::RefPtr<engine::Node> _hintsParticleNode;
    std::string _relatedKnowledgeID;
    int _zOrder = 20;
    std::string _nextStepTips;
    std::string _particleFile;
    std::string _customSpriteSheetFileName;
    bool _enabled = false;
    engine::RefPtr<QfSprite> _objectIcon;
    bool _isMirror = false;
};
