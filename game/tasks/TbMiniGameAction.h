#pragma once

#include <functional>
#include <string>

#include "engine/node.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace engine {
class Touch;
}

class TbMiniGameAction;

// Whoever runs an action (the task manager, the mummification manager) keeps it alive while it runs and
// is told when it has ended, so that it can let it go. The owner must call setOwner(nullptr) on every
// action it still holds before it goes itself.
class TbMiniGameActionOwner {
  public:
    virtual ~TbMiniGameActionOwner() = default;
    // Called once, after the end callback has been posted. The owner may release the action here: the
    // action keeps itself alive until its end has returned.
    virtual void actionEnded(TbMiniGameAction* action) = 0;
};

// One scripted step of the story around the mini-games, read from a design-data dictionary: fade a node
// in or out, change a sprite's picture, fire a particle effect, show an animated scene file (with or
// without a button to tap), show a character dialogue, or play a timeline. Reports its start and its end
// by posting kActionCallbackNotification with {kCallbackNameKey: name}; owners chain actions on those
// names. Every listener sees every name, so owners that must not react to each other's chains use
// distinct names.
//
// Rendering thread only.
class TbMiniGameAction : public engine::Ref, public QfNotificationProtocol {
  public:
    enum Kind {
        kUnknown = -1,
        kShowNode = 0,
        kHideNode = 1,
        kSetTexture = 2,
        kFireParticle = 3,
        kShowCCB = 4,
        kShowCCBWithBtn = 5,
        kShowDialogue = 6,
        kShowDialogueWithCCB = 7,
        kPlayTimeline = 8
    };

    // Posted without sender on start and on end (the task manager's constant has the same text).
    static const char* const kActionCallbackNotification;  // "kTaskManagerActionCallbackNotification"
    static const char* const kCallbackNameKey;             // "callbackName"
    static const char* const kDefaultTimelineName;         // "Default Timeline"
    static const char* const kButtonName;                  // "button"
    static constexpr float kFadeDuration = 0.3f;

    // An autoreleased action, or null for a null dictionary.
    static TbMiniGameAction* miniGameActionWithDict(QfMap* dict);
    // "ShowNode" 0 ... "PlayTimeline" 8 (exact names), anything else -1.
    static int kindOfName(const std::string& name);
    // Whether the mummification mode is on, asked by "ShowDialogue" for its scene file. The mummification
    // manager installs its query; without one (or after setMummificationModeQuery(nullptr)) the mode is
    // off.
    using ModeQuery = std::function<bool()>;
    static void setMummificationModeQuery(ModeQuery query);
    static bool isMummificationMode();

    TbMiniGameAction() = default;
    ~TbMiniGameAction() override;

    // Reads the dictionary (missing or mistyped fields read as "", a mistyped one is reported); fails only
    // for a null dictionary.
    virtual bool initWithDict(QfMap* dict);
    // The tap on the "button" of a kind 5 scene: click sound when sender and touch are given, disables a
    // QfUIButton sender, then ends.
    virtual void CCBButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // Starts the action on the root node, then posts the start callback; nothing for a null root node.
    virtual void show(engine::Node* rootNode);
    // Finishes the action: removes its scene (4, 5), stops waiting for dialogues (6, 7), posts the end
    // callback, then tells the owner. Only the first call does anything.
    virtual void end(QfNotification* notification);
    virtual const std::string& getCCBName() { return _ccbName; }
    virtual void setEndCallbackName(const std::string& name) { _endCallback = name; }
    virtual void setStartCallbackName(const std::string& name) { _startCallback = name; }
    // The descendant "targetName" of the descendant "targetParentName" (or of rootNode when that is
    // empty), depth first; null when either is not found.
    virtual engine::Node* getTarget(engine::Node* rootNode);

    // Not retained; told once when the action ends. Set by whoever runs the action, before show.
    void setOwner(TbMiniGameActionOwner* owner) { _owner = owner; }
    TbMiniGameActionOwner* getOwner() const { return _owner; }

    int getKind() const { return _kind; }
    const std::string& getTargetParentName() const { return _targetParentName; }
    const std::string& getTargetName() const { return _targetName; }
    const std::string& getTextureName() const { return _textureName; }
    const std::string& getDialogueID() const { return _dialogueID; }
    const std::string& getEndCallbackName() const { return _endCallback; }
    const std::string& getStartCallbackName() const { return _startCallback; }
    // The scene added by kinds 4 and 5 while it shows, null otherwise.
    engine::Node* getCCBNode() const { return _ccbNode.get(); }
    bool isShown() const { return _shown; }
    bool isEnded() const { return _ended; }

  private:
    void postCallback(const std::string& name);

    int _kind = kUnknown;
    std::string _targetParentName;
    std::string _targetName;
    std::string _ccbName;
    std::string _textureName;
    std::string _dialogueID;
    std::string _endCallback;
    std::string _startCallback;
    engine::RefPtr<engine::Node> _ccbNode;
    // The observed "button" of a kind 5 scene while it waits for the tap.
    engine::RefPtr<engine::Node> _button;
    TbMiniGameActionOwner* _owner = nullptr;
    bool _observingDialogue = false;
    bool _shown = false;
    bool _ended = false;
};
