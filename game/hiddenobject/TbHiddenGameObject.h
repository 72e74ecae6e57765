#pragma once

#include <string>

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "engine/touch.h"
#include "foundation/QfCallFunc.h"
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

    // Posted by gameObjectOnClick: sender the object, user info {kTbHOManager_ObjectIDKey: its ID}.
    static const char* const kHiddenObjectOnClickNotification;  // "kHiddenObjectOnClickNotification"
    // The scene files loaded into the moving and the hint particle groups.
    static const char* const kMovingParticleFile;  // "px_ob_moving.ccb"
    static const char* const kHintParticleFile;    // "px_hint_object.ccb"
    // The image a record names when it has no picture of its own.
    static const char* const kEmptyFileName;  // "empty.png"
    // The animation played by an object built from a sprite-sheet file.
    static const char* const kSpriteSheetAnimName;  // "Play"
    // Played at the start of every pulse of the hint animation.
    static const char* const kHintSound;  // "sfx_autoHints"
    // The tag of the repeating hint animation.
    static constexpr int kHintActionTag = 0x4849;

    // A new autoreleased object, or null when the record is null or initialisation fails.
    static TbHiddenGameObject* objectWithUserInfo(QfMap* record);

    TbHiddenGameObject();
    ~TbHiddenGameObject() override;

    // Fails on a null record, when the node's own init fails, or when the record has no (or an empty)
    // "ID". The record's "prerequisite" array is shared with the record, and held.
    virtual bool initWithUserInfo(QfMap* record);
    // The record's "ID"; empty before initialisation.
    virtual std::string getID();
    // As the record gives it; the screen mirrors it for a mirrored scene.
    virtual engine::Vec2 getCustomPosition();
    virtual std::string getCustomFileName();
    virtual std::string getCustomSpriteSheetFileName();
    // The name translated for the word list.
    virtual std::string getObjectName();
    virtual std::string getRelatedKnowledgeID();
    virtual bool getIsKeyObj();
    // The key-object popup's picture: the record's "keyFileName", or the picture without one.
    virtual std::string getCustomKeyObjFileName();
    // Always true.
    virtual bool getShouldShowKeyObj();
    // Starts the repeating hint pulse, remembering what started it; nothing while a hint runs (whatever
    // its type).
    virtual void showHintsAnim(HintType type);
    // True for an automatic or a hint-button hint; a tutorial finger does not count.
    virtual bool isShowingHints();
    // Null when the record has none.
    virtual QfVector* getPrerequisiteArray();
    virtual HintType getCurrentHintType();
    virtual void playParticles();
    virtual void stopParticles();
    virtual engine::Node* getHintsParticleNode();
    virtual void playHintsParticles();
    virtual void stopHintsParticles();
    virtual int getZOrder();
    virtual std::string getNextStepTips();
    // Null when the picture or animation could not be loaded.
    virtual QfSprite* getObjectIcon();
    virtual void setIsMirror(bool mirror);
    virtual bool getIsMirror();
    // The screen calls it for a tap inside a shown object: posts kHiddenObjectOnClickNotification unless
    // the round is paused.
    virtual void gameObjectOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents events);
    // Only stored: which objects take taps is the screen's choice, from the manager's display list.
    virtual void setEnabled(bool enabled);
    bool getEnabled() const { return _enabled; }

  protected:
    std::string _ID;
    engine::Vec2 _customPosition;
    std::string _customFileName;
    std::string _objectName;
    bool _isKey = false;
    std::string _customKeyObjFileName;
    HintType _currentHintType = kHintNone;
    // The record's own array, held so that a reloaded design file cannot leave it dangling.
    engine::RefPtr<QfVector> _prerequisiteArray;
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
