#pragma once

#include <array>
#include <functional>
#include <string>

#include "engine/node.h"
#include "engine/ref_ptr.h"

namespace engine {
class Touch;
}
class QfUIButton;
class TbMiniGameAction;
class TbMummificationGameDelegate;
class TbMummificationGameObject;
class TbTaskManager;

// The machinery the hosts of the mummification game objects share: the fifteen-step game screen and the
// surgery mini-game. Each host keeps its own nodes and state and hands them in; what differs between the
// two (which object a touch picks, how long the dialogue stays) is a parameter.
//
// Rendering thread only.
namespace TbMummificationGameParts {

constexpr int kToolButtonCount = 8;
using ToolButtons = std::array<engine::RefPtr<QfUIButton>, kToolButtonCount>;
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

// A scripted action {"action": kind, "ccbName": ccb, "endCallback": endCallback} run on the node by the
// manager; null when it cannot be made.
TbMiniGameAction* runScripted(TbTaskManager* manager, engine::Node* on, const char* kind,
                              const std::string& ccb, const char* endCallback);

}  // namespace TbMummificationGameParts
