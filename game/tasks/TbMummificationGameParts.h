#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "game/tasks/TbMummificationGameDelegate.h"
#include "game/tasks/TbMummificationGameRules.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace engine {
class Touch;
}
class QfUIButton;
class TbMiniGameAction;
class TbMummificationGameObject;
class TbTaskManager;

// The machinery the hosts of the mummification game objects share: the fifteen-step game screen and the
// surgery mini-game. The free functions take the nodes and state they work on; the Board holds what both
// hosts hold alike. What differs between the two (which object a touch picks, how long the dialogue
// stays) is a parameter.
//
// Rendering thread only.
namespace TbMummificationGameParts {

constexpr int kToolButtonCount = 8;
using ToolButtons = std::array<engine::RefPtr<QfUIButton>, kToolButtonCount>;
// The tool buttons in field order, and the tool each carries as its tag.
extern const char* const kToolButtonNames[kToolButtonCount];
extern const int kToolButtonTools[kToolButtonCount];
constexpr float kToolSlide = 22.0f;
constexpr float kToolSlideDuration = 0.2f;

// A particle system itself, or the ones among its children: on starts those that are not running.
void playParticles(engine::Node* node, bool on);
// The same, but on starts them again from the beginning.
void restartParticles(engine::Node* node, bool on);

// Every object among the direct children of the node's "gameObjectContainer" gets the delegate, and the
// node's name as its game name.
void wireGameObjects(engine::Node* node, TbMummificationGameDelegate* delegate);

// The topmost object of the container under the touch that is not completed, the tool in hand fits, and
// that is not an organ while the jar is hidden or the organ locked. When unusableBlocks, the first
// object under the touch that is not completed decides: an unusable one gives null.
TbMummificationGameObject* objectUnderTouch(engine::Node* container, engine::Touch* touch, bool jarShown,
                                            bool unusableBlocks);
// The container's objects told of a completed cut line (when the object is one); whether all of them are
// completed now.
bool completeObjectInContainer(engine::Node* container, TbMummificationGameObject* completed);
// Whether every cut line of the container is completed.
bool cutLinesDone(engine::Node* container);
// The completion particle "Mummification_Px_nice" at the object's place, once per object.
void playObjectCompleteParticle(engine::Node* particleNode, TbMummificationGameObject* object);
// The miss particle at the touch.
void playMissParticle(engine::Node* particleNode, engine::Touch* touch);

// Whether the step hides the tool buttons and empties the hand (placeMask and chooseCoffin).
bool stepHidesTools(int step);
// Where a tool button slides: 0 when it is the selected tool, else -22 under "leftTools", +22 under
// "rightTools", and its current x under any other parent.
float toolButtonX(bool selected, const std::string& parentName, float currentX);
void updateToolButtonPosition(QfUIButton* button, int selectedTool);
// Whether a step turns the tool particles off whatever is asked (fillResin, closeJar, restoreEyes, and
// removeOrgan once the jar is shown).
bool toolParticlesForcedOff(int step, bool jarShown);
// The particles of the tool in hand under the root ("knifeParticle", "oilParticle", "towelParticle")
// play only when asked and the step allows it; the others stop.
void updateToolParticles(engine::Node* root, int step, bool jarShown, int selectedTool, bool on);
// The button of the tool the step wants while it is not in hand, or null: the container's cut lines
// decide in removeOrgan, "closeCut_damage" under the root in closeCut.
QfUIButton* hintsToolButton(const ToolButtons& buttons, int step, engine::Node* container, engine::Node* root,
                            int selectedTool);
// The finger on the button (on) or hidden.
void showToolHints(engine::Node* finger, QfUIButton* button, bool on);

// The coaching panels of a host: the dialogue and the hint that slide in from below.
struct CoachingPanels {
    engine::RefPtr<engine::Node> hintsNode;
    engine::RefPtr<engine::Node> hintsLabel;
    engine::RefPtr<engine::Node> dialogueNode;
    engine::RefPtr<engine::Node> dialogueLabel;
    bool dialogueShown = false;
    bool hintsShown = false;

    // The step's dialogue for `stay` seconds, then `then` (the host shows its hint from there). Needs the
    // dialogue node and label.
    void showDialogue(int step, float stay, std::function<void()> then);
    // The step's hint, which stays. Needs the hints node and label.
    void showHints(int step, bool jarShown);
    // Both panels stop where they are (their host goes).
    void stop();
};

// The board both hosts play on, held as their second base: the tool buttons and the tool in hand, the
// meters' nodes and their frame, the finger, the object under the touch and the coaching panels. A host
// finds the nodes under its root, observes its own buttons, and answers the few questions where the two
// differ (the hooks below).
class Board : public TbMummificationGameDelegate {
  public:
    // How a host's touches treat the objects.
    struct Options {
        // The first object under the touch that is not completed decides: an unusable one blocks.
        bool unusableBlocks = false;
        // A held object keeps following its touch off it (else it is let go there).
        bool heldFollowsOffObject = false;
        // How long the step's dialogue stays.
        float dialogueStay = 0.0f;
    };
    explicit Board(const Options& options);
    ~Board() override;
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Wires every TbMummificationGameObject among the direct children of the node's
    // "gameObjectContainer" to this board, with the node's name as game name.
    virtual void initGameObject(engine::Node* node);
    // The topmost object of the current step under the touch that is not completed and fits the tool in
    // hand (an organ also needs the jar shown and no lock); the options say whether an unusable one on top
    // blocks those under it.
    virtual TbMummificationGameObject* getTouchingObject(engine::Touch* touch);
    virtual void gameButtonTouchDown(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void gameButtonTouchDrag(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void gameButtonTouchUp(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // A tool button: the change sound; a button that is not the tool in hand makes its tool the tool in
    // hand (the purifier is used, not selected).
    virtual void toolButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // All tool buttons shown (hidden, and no tool in hand, in placeMask and chooseCoffin) and slid to
    // their places.
    virtual void updateToolButton();
    virtual void updateToolButtonPosition(QfUIButton* button);
    // The particles of the tool in hand ("knifeParticle", "oilParticle", "towelParticle") play only when
    // asked and the step allows it; the others stop.
    virtual void updateToolParticle(bool on);
    // The finger on the hinted tool button (on) or hidden.
    virtual void showToolHints(bool on);
    // The button of the tool the step wants while it is not in hand, or null.
    virtual QfUIButton* getHintsToolButton();
    // The coaching panels: the step's dialogue for a while, then its hint, which stays.
    virtual void showDialogueNode();
    virtual void showHintsNode();
    // The completion particle "Mummification_Px_nice" at the object's position, once per object.
    virtual void playObjectCompleteAnimation(TbMummificationGameObject* object);
    // The throttled sound: plays when the throttle has run out and restarts it; otherwise dropped.
    virtual void playSoundEvent(const std::string& name);

    // ---- TbMummificationGameDelegate ----
    int getSelectedGameTool() override { return _selectedTool; }
    void gameObjectConditionComplete(TbMummificationGameObject* object) override;
    engine::Node* getGameButton() override { return _gameButton.get(); }
    int getGameProgress() override { return _currentStep; }
    void selectMask(const std::string& texture) override { _selectedMask = texture; }
    void selectCoffin(const std::string& texture) override { _selectedCoffin = texture; }
    void resetHintsTimer() override { boardScore().resetHintTimer(); }
    void playSFX(const std::string& name) override { playSoundEvent(name); }

    bool isJarShown() const { return _jarShown; }
    TbMummificationGameObject* getHeldObject() const { return _heldObject.get(); }

  protected:
    // ---- The host's answers ----
    // The node the board's nodes are found under.
    virtual engine::Node* boardRoot() const = 0;
    // The current step's "gameObjectContainer", or null.
    virtual engine::Node* boardContainer() const = 0;
    virtual TbMummificationGameScore& boardScore() = 0;
    // Whether touches and the purifier's step count now.
    virtual bool boardPlaying() const = 0;
    // The host itself, kept alive while a handler that may release it runs.
    virtual engine::Ref* boardHost() = 0;
    // Whether the miss particle may play now; a yes starts its block.
    virtual bool takeMissParticle() = 0;
    // Every object of the container is done.
    virtual void boardObjectsDone() = 0;
    // The purifier has cleared the air: the cleanAir step is done.
    virtual void boardStepDone() = 0;
    // The tool was taken in hand (the step shows its props).
    virtual void toolTaken(int /*tool*/) {}
    // Whether the tool buttons are dead (the game is ending).
    virtual bool toolsLocked() const { return false; }

    // The nodes of the board under the root: the containers, the game and tool buttons (their tags set),
    // the particles, the meters, the finger and the panels; then their start state (the finger pulses,
    // the pollution stops, the purifier's cool-down is hidden).
    void findBoardNodes(engine::Node* root);
    // The game button's touches and the tool buttons observed.
    void observeBoard();
    // The button's event calls the host's handler, until dropObservers.
    template <class Host>
    void observe(engine::Node* node, QfUIControlEvents event, Host* host,
                 void (Host::*handler)(engine::Ref*, engine::Touch*, QfUIControlEvents)) {
        observeWith(node, event,
                    [host, handler](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents e) {
                        (host->*handler)(sender, touch, e);
                    });
    }
    void observeWith(engine::Node* node, QfUIControlEvents event,
                     std::function<void(engine::Ref*, engine::Touch*, QfUIControlEvents)> handler);
    // The observers call into the host: dropped before it goes.
    void dropObservers();
    // The frame's meters shown and acted on (the purifier's bar and its return, the decay bar, the
    // pollution), then the tool hint when due; false, before any hint, when the meter has run out.
    bool showMeters(const TbMummificationGameScore::Frame& frame);
    void usePurifier();
    void moveParticlePosition(engine::Touch* touch);
    void miss(engine::Touch* touch);

    const Options _options;
    int _selectedTool = kTbGameToolNone;
    int _currentStep = kTbMummificationStepNone;
    engine::RefPtr<engine::Node> _gameContainer;
    engine::RefPtr<engine::Node> _gameButton;
    ToolButtons _toolButtons;
    engine::RefPtr<engine::Node> _jarHintsButton;
    engine::RefPtr<TbMummificationGameObject> _heldObject;
    engine::RefPtr<engine::Node> _particleNode;
    engine::RefPtr<engine::Node> _particlePosition;
    engine::RefPtr<engine::Node> _pollutionNode;
    engine::RefPtr<engine::Node> _decayBar;
    engine::RefPtr<engine::Node> _purifierCoolDownBg;
    engine::RefPtr<engine::Node> _purifierCoolDownBar;
    float _purifierBarWidth = 0.0f;
    engine::RefPtr<engine::Node> _finger;
    bool _objectCompletedInTouch = false;
    bool _allObjectsCompleted = false;
    // "hintsNode", "hintsLabel", "dialogueNode", "dialogueLabel" and whether each panel is out.
    CoachingPanels _panels;
    std::string _selectedMask = "empty.png";
    std::string _selectedCoffin = "empty.png";
    bool _jarShown = false;
    // The buttons observed: their observers call into the host.
    std::vector<engine::RefPtr<engine::Node>> _observedButtons;
};

// A scripted action {"action": kind, "ccbName": ccb, "endCallback": endCallback} run on the node by the
// manager; null when it cannot be made.
TbMiniGameAction* runScripted(TbTaskManager* manager, engine::Node* on, const char* kind,
                              const std::string& ccb, const char* endCallback);

}  // namespace TbMummificationGameParts
