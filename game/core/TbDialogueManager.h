#pragma once

#include <string>
#include <vector>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"

class TbDialogueMenu;

// One action of a dialogue, read from a record of the chapters' "DialogueData". A missing key keeps the
// initial value; a value of the wrong kind keeps it too and is reported.
class TbDialogueAction : public engine::Ref {
  public:
    enum Kind {
        kUnknown = -1,
        kChangeBackground = 0,
        kShowCharacter = 1,
        kHideCharacter = 2,
        kSetDialogue = 3
    };

    // A new autoreleased action read from the record (a null record gives the initial values), or null.
    static TbDialogueAction* actionWithDict(QfMap* record);
    // "ChangeBackground" 0, "ShowCharacter" 1, "HideCharacter" 2, "SetDialogue" 3, anything else -1.
    static int kindOfName(const std::string& name);

    TbDialogueAction() = default;
    ~TbDialogueAction() override;
    bool initWithDict(QfMap* record);

    int getKind() const { return _kind; }
    const std::string& getTarget() const { return _target; }
    const std::string& getCharacterID() const { return _characterID; }
    const std::string& getDialogue() const { return _dialogue; }
    const std::string& getFileName() const { return _fileName; }
    bool getAnimate() const { return _animate; }
    // The next action belongs to the same step: it is performed at once after this one.
    bool getNext() const { return _next; }

  private:
    int _kind = kUnknown;
    std::string _target;
    std::string _characterID;
    std::string _dialogue;
    std::string _fileName = "empty.png";
    bool _animate = true;
    bool _next = false;
};

// Plays one character dialogue at a time in a TbDialogueMenu popup on top of the root scene: each call
// of runNextAction (the next button, or the back key the screens forward) performs the next step; after
// the last one the popup hides and kDialogueMenuDidHideNotification tells who waits. A dialogue plays once
// unless the caller forces it. Substitutable through the class registry under "TbDialogueManager".
//
// Rendering thread only.
class TbDialogueManager : public engine::Ref, public QfSingleton<TbDialogueManager> {
  public:
    // Posted at once, without sender, with {kDialogueIDKey: the dialogue that ended}, once for each popup
    // that goes. The manager is already idle when it is delivered: an observer may start the next
    // dialogue from inside it.
    static const char* const kDialogueMenuDidHideNotification;  // "kDialogueMenuDidHideNotification"
    static const char* const kDialogueIDKey;                    // "dialogueID"
    static const char* const kDefaultCCBFile;                   // "TbDialogueMenu.ccb"
    static const char* const kMummificationCCBFile;             // "TbMummificationDialogueMenu.ccb"

    static const char* getClassName() { return "TbDialogueManager"; }
    static TbDialogueManager* createInstance() { return qfCreateInstance<TbDialogueManager>(); }

    TbDialogueManager();
    // Takes a popup still open off the scene, without posting.
    ~TbDialogueManager() override;

    // True.
    virtual bool init();

    // Starts the dialogue in a popup of that scene file: nothing when it was shown before, unless forced.
    // A popup still open is removed first (its hide is posted). Counts the dialogue as shown and performs
    // its first step at once. An unknown dialogue opens an empty popup that goes as soon as it has
    // appeared. Nothing (reported) without a root scene to show it on.
    virtual void showDialogue(const std::string& dialogue, const std::string& ccbFile, bool force);
    // The next step; after the last one, hides the popup once it has finished appearing. Nothing while no
    // popup is showing (a back key during the hiding must not replay the first line).
    virtual void runNextAction();
    // Called by the popup when it has appeared / hidden.
    virtual void handleDialogueMenuDidShow();
    // Resets the manager to idle, then posts kDialogueMenuDidHideNotification for the dialogue that ended.
    virtual void handleDialogueMenuDidHide();
    // The scene file of the current dialogue; kDefaultCCBFile when idle.
    virtual std::string getCCBFile();
    // The open popup, or null.
    virtual TbDialogueMenu* getCurDialogueMenu();
    // When a popup is open: its node leaves the scene, the popup is released, then the hide handling.
    // Nothing without a popup.
    virtual void removeDialogueMenu();

    const std::string& getCurDialogueID() const { return _curDialogueID; }
    int getActionIndex() const { return _actionIndex; }
    int getActionCount() const { return static_cast<int>(_actions.size()); }

  private:
    void performAction(const TbDialogueAction& action);

    engine::RefPtr<TbDialogueMenu> _curMenu;
    std::string _curDialogueID;
    int _actionIndex = -1;
    std::string _ccbFile = kDefaultCCBFile;
    std::vector<engine::RefPtr<TbDialogueAction>> _actions;
};
