/*
 * Turns touches on one game button into calls on the objects of a container, and keeps the tool
 * buttons, particles, meters and coaching panels in line with the current step and tool. The free
 * functions work on the nodes passed to them; Board holds the state between events and asks its
 * host for the root, container, score and playing state. findBoardNodes must run before
 * observeBoard, which observes the nodes it stored. A touch picks an object on down or drag, and a
 * finished object reports back through gameObjectConditionComplete, which can end in the host's
 * boardObjectsDone. Handlers hold references because such a call may release the host or the
 * object.
 */
#include "game/tasks/TbMummificationGameParts.h"

#include <algorithm>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/label.h"
#include "engine/touch.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameStateManager.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbMummificationGameDelegate.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "game/tasks/TbMummificationGameRules.h"
#include "game/tasks/TbTaskManager.h"
#include "toolkit/particles/QfParticleGroup.h"
#include "toolkit/particles/QfParticleSystemQuad.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

namespace TbMummificationGameParts {

// Entry i pairs with entry i of kToolButtonTools: findBoardNodes finds the button by this name and
// tags it with that tool, so "purifierBtn" at index 2 gets kTbGameToolPurifier. Reordering one
// list alone would hand buttons the wrong tools.
const char* const kToolButtonNames[kToolButtonCount] = {"stitchBtn", "resinBtn", "purifierBtn", "handBtn",
                                                        "towelBtn",  "linenBtn", "knifeBtn",    "hookBtn"};
const int kToolButtonTools[kToolButtonCount] = {kTbGameToolStitch, kTbGameToolResin, kTbGameToolPurifier,
                                                kTbGameToolHand,   kTbGameToolTowel, kTbGameToolLinen,
                                                kTbGameToolKnife,  kTbGameToolHook};

namespace {

using Rules = TbMummificationGameRules;

const char* const kMissParticle = "Mummification_Px_miss";
// Marks the slide of a tool button, so a new slide can replace the old one without stopping other
// actions on the button.
constexpr int kToolSlideTag = 0x70015;

void setVisibleIfAny(engine::Node* node, bool visible) {
    if (node) node->setVisible(visible);
}

// A null node or one that is not a Label is left alone, since the cast then gives null.
void setText(engine::Node* node, const std::string& text) {
    if (auto* label = dynamic_cast<engine::Label*>(node)) label->setString(text);
}

std::string localized(const std::string& key) {
    return TbGameStateManager::sharedGameStateManager()->praseLocalizedString(key);
}

// A node's position is in its parent's space, so the parent does the conversion; without a parent
// the position is taken as it is.
engine::Vec2 worldPosition(const engine::Node* node) {
    const engine::Node* parent = node->getParent();
    return parent ? parent->convertToWorldSpace(node->getPosition()) : node->getPosition();
}

// The target is absolute, so a panel stopped halfway goes on from where it is. Both ends have x 0,
// so a panel must be laid out for x 0 in its parent.
engine::FiniteTimeAction* slide(bool in) {
    return engine::MoveTo::create(Rules::kPanelSlide,
                                  engine::Vec2(0.0f, in ? Rules::kPanelInY : Rules::kPanelOutY));
}

// The coaching sound now; then, after the text delay, the key's text on the label and the panel in.
void slideInText(std::vector<engine::FiniteTimeAction*>& steps, const engine::RefPtr<engine::Node>& label,
                 const std::string& key) {
    QfSoundEventManager::sharedManager()->playSoundEvent("sfx_useHints");
    const std::string text = localized(key);
    steps.push_back(engine::DelayTime::create(Rules::kTextDelay));
    // Set after the delay rather than at once: a panel still sliding out keeps its old text until
    // then. The lambda holds its own label reference and copy of the text, as it runs in a later
    // frame.
    steps.push_back(engine::CallFunc::create([label, text]() { setText(label.get(), text); }));
    steps.push_back(slide(true));
}

void particles(engine::Node* node, bool on, bool restart) {
    if (!node) return;
    // A single system is switched here. Without restart, a system that is already active is not
    // reset, so repeated calls with on do not make it jump back to its start.
    if (auto* system = dynamic_cast<QfParticleSystemQuad*>(node)) {
        if (!on)
            system->stopSystem();
        else if (restart || !system->isActive())
            system->resetSystem();
        return;
    }
    TbCommon::playParticles(node, on, engine::ParticleSystem::PositionType::FREE);
}

// The game objects among the container's direct children, held: a handler may reach back into it.
std::vector<engine::RefPtr<TbMummificationGameObject>> objectsOf(engine::Node* container) {
    std::vector<engine::RefPtr<TbMummificationGameObject>> objects;
    if (!container) return objects;
    const std::vector<engine::Node*> children = container->getChildren();
    for (engine::Node* child : children)
        if (auto* object = dynamic_cast<TbMummificationGameObject*>(child)) objects.emplace_back(object);
    return objects;
}

}  // namespace

void playParticles(engine::Node* node, bool on) {
    particles(node, on, false);
}

void restartParticles(engine::Node* node, bool on) {
    particles(node, on, true);
}

// ---- Objects ----

void wireGameObjects(engine::Node* node, TbMummificationGameDelegate* delegate) {
    if (!node) return;
    engine::Node* container = QfNodeKit::getChildByName(node, "gameObjectContainer", true);
    if (!container) return;
    for (engine::Node* child : container->getChildren()) {
        if (auto* object = dynamic_cast<TbMummificationGameObject*>(child)) {
            object->setDelegate(delegate);
            object->setGameName(node->getName());
        }
    }
}

// Walks the children from last to first, because later siblings are drawn on top. With a usable
// object below and one for another tool above it, both under the touch, the result is the lower
// one when unusableBlocks is false and null when it is true.
TbMummificationGameObject* objectUnderTouch(engine::Node* container, engine::Touch* touch, bool jarShown,
                                            bool unusableBlocks) {
    if (!container || !touch) return nullptr;
    const std::vector<engine::Node*>& children = container->getChildren();
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        auto* object = dynamic_cast<TbMummificationGameObject*>(*child);
        // Completed objects drop out before the blocking test, so a finished object on top does
        // not hide the one below it, whatever unusableBlocks says.
        if (!object || object->getObjectCompleted() || !QfNodeKit::isTouchInside(object, touch)) continue;
        const bool usable =
            object->isUsingCorrectTool() &&
            !(object->getGameObjectType() == kTbGameObjectTypeOrgan && (!jarShown || object->isLocked()));
        if (usable) return object;
        if (unusableBlocks) return nullptr;
    }
    return nullptr;
}

// The result starts as true, so a null container or one without game objects counts as done. The
// completed object is checked along with the others and must already report itself completed when
// this is called.
bool completeObjectInContainer(engine::Node* container, TbMummificationGameObject* completed) {
    const bool cutLine = completed && completed->getGameObjectType() == kTbGameObjectTypeCutLine;
    bool all = true;
    for (const auto& other : objectsOf(container)) {
        // Told before its completion is read, so a change the object makes in response still
        // counts. The loop does not stop at the first unfinished object, since those after it need
        // the message too.
        if (cutLine) other->cutLineCompleted(completed);
        all = all && other->getObjectCompleted();
    }
    return all;
}

// A null container gives false, but a container without any cut line gives true: only an
// unfinished cut line holds the answer back.
bool cutLinesDone(engine::Node* container) {
    if (!container) return false;
    for (engine::Node* child : container->getChildren()) {
        auto* object = dynamic_cast<TbMummificationGameObject*>(child);
        if (object && object->getGameObjectType() == kTbGameObjectTypeCutLine &&
            !object->getObjectCompleted())
            return false;
    }
    return true;
}

void playObjectCompleteParticle(engine::Node* particleNode, TbMummificationGameObject* object) {
    if (!object || object->getPlayedCompleteAnim()) return;
    // Set before the node check, so an object that completes without a particle node still counts
    // as played and gets no particle later.
    object->setPlayedCompleteAnim(true);
    if (!particleNode) return;
    // The object and the particle node may have different parents, so the position goes through
    // world space.
    const engine::Vec2 at = particleNode->convertToNodeSpace(worldPosition(object));
    QfParticleGroup::create(TbMummificationGameObject::kNiceParticle, particleNode, at, true);
}

void playMissParticle(engine::Node* particleNode, engine::Touch* touch) {
    if (!particleNode || !touch) return;
    QfParticleGroup::create(kMissParticle, particleNode, particleNode->convertTouchToNodeSpace(touch), true);
}

// ---- Tools ----

bool stepHidesTools(int step) {
    return step == kTbMummificationStepPlaceMask || step == kTbMummificationStepChooseCoffin;
}

float toolButtonX(bool selected, const std::string& parentName, float currentX) {
    if (selected) return 0.0f;
    if (parentName == "leftTools") return -kToolSlide;
    if (parentName == "rightTools") return kToolSlide;
    return currentX;
}

void updateToolButtonPosition(QfUIButton* button, int selectedTool) {
    if (!button) return;
    const bool selected = button->getTag() == selectedTool;
    if (engine::Node* parent = button->getParent()) {
        const float x = toolButtonX(selected, parent->getName(), button->getPositionX());
        // Ends a slide still under way from an earlier tool change; otherwise two moves would pull
        // the button to different x values. The new move keeps the current y, so only x changes.
        button->stopActionByTag(kToolSlideTag);
        engine::Action* move =
            engine::MoveTo::create(kToolSlideDuration, engine::Vec2(x, button->getPositionY()));
        move->setTag(kToolSlideTag);
        button->runAction(move);
    }
    setVisibleIfAny(button->getChildByName("highlight"), selected);
}

bool toolParticlesForcedOff(int step, bool jarShown) {
    return step == kTbMummificationStepFillResin || step == kTbMummificationStepCloseJar ||
           step == kTbMummificationStepRestoreEyes || (step == kTbMummificationStepRemoveOrgan && jarShown);
}

void updateToolParticles(engine::Node* root, int step, bool jarShown, int selectedTool, bool on) {
    // Clears the request instead of returning, so the loop below still stops a particle that was
    // playing from before.
    if (toolParticlesForcedOff(step, jarShown)) on = false;
    struct ToolParticle {
        const char* name;
        int tool;
    };
    static const ToolParticle kParticles[] = {{"knifeParticle", kTbGameToolKnife},
                                              {"oilParticle", kTbGameToolResin},
                                              {"towelParticle", kTbGameToolTowel}};
    // With the resin in hand and on true, "oilParticle" plays while the knife and towel particles
    // are stopped. With on false all three stop.
    for (const ToolParticle& particle : kParticles)
        playParticles(QfNodeKit::getChildByName(root, particle.name, true),
                      on && selectedTool == particle.tool);
}

QfUIButton* hintsToolButton(const ToolButtons& buttons, int step, engine::Node* container, engine::Node* root,
                            int selectedTool) {
    // The container is tested first because cutLinesDone gives false for null, which would
    // otherwise read as a cut line left to do.
    const bool cutLineLeft = step == kTbMummificationStepRemoveOrgan && container && !cutLinesDone(container);
    auto* damage = step == kTbMummificationStepCloseCut && root
                       ? dynamic_cast<TbMummificationGameObject*>(
                             QfNodeKit::getChildByName(root, "closeCut_damage", true))
                       : nullptr;
    const int tool =
        Rules::hintedTool(step, cutLineLeft, damage ? damage->getGameObjectType() : kTbGameObjectTypeUnknown);
    // Null also tells showMeters that there is nothing to point at, so neither the hint sound nor
    // the finger comes up.
    if (tool == kTbGameToolNone || tool == selectedTool) return nullptr;
    for (const auto& button : buttons)
        if (button && button->getTag() == tool) return button.get();
    return nullptr;
}

void showToolHints(engine::Node* finger, QfUIButton* button, bool on) {
    if (!finger) return;
    finger->setVisible(on);
    if (!on || !button) return;
    // As a child of the button the finger moves along when the button slides. Its position is then
    // in the button's own space: on a button of 80 by 60 it sits at (40, 30).
    QfNodeKit::changeParent(finger, button, 0);
    finger->setPosition(
        engine::Vec2(button->getContentSize().width / 2, button->getContentSize().height / 2));
}

// ---- Coaching panels ----

void CoachingPanels::showDialogue(int step, float stay, std::function<void()> then) {
    if (!dialogueNode || !dialogueLabel) return;
    std::vector<engine::FiniteTimeAction*> steps;
    if (hintsShown && hintsNode) {
        const engine::RefPtr<engine::Node> hints = hintsNode;
        // The sequence runs on the dialogue node, so the hint's slide has to be started on its own
        // node from a callback. The sequence does not wait for it: both panels may move at the
        // same time.
        steps.push_back(engine::CallFunc::create([hints]() { hints->runAction(slide(false)); }));
        hintsShown = false;
    }
    if (dialogueShown) {
        steps.push_back(slide(false));
        dialogueShown = false;
    }
    const std::string key = Rules::dialogueKey(step);
    // For a step with text, while an older dialogue is still out, the sequence is: slide out, text
    // delay, set text, slide in, stay, slide out, callback.
    if (!key.empty()) {
        slideInText(steps, dialogueLabel, key);
        steps.push_back(engine::DelayTime::create(stay));
        steps.push_back(slide(false));
        dialogueShown = true;
    } else {
        // Without text the callback still comes after a delay, not inside this call, so the caller
        // sees the same order of events either way.
        steps.push_back(engine::DelayTime::create(Rules::kTextDelay));
    }
    // The panels belong to the host, whose node tree runs this sequence: they outlive it.
    steps.push_back(engine::CallFunc::create([this, then]() {
        // Cleared before the callback runs: showHints stops the dialogue node's actions when this
        // flag is set, and that would hit the very sequence now running.
        dialogueShown = false;
        if (then) then();
    }));
    // Drops an unfinished older dialogue together with its callback, so only the latest dialogue
    // goes on to call back.
    dialogueNode->stopAllActions();
    dialogueNode->runAction(engine::Sequence::create(steps));
}

void CoachingPanels::showHints(int step, bool jarShown) {
    if (!hintsNode || !hintsLabel) return;
    std::vector<engine::FiniteTimeAction*> steps;
    if (dialogueShown && dialogueNode) {
        // Cuts the dialogue short and drops its pending callback, so a hint asked for directly is
        // not shown a second time when the dialogue would have ended.
        dialogueNode->stopAllActions();
        dialogueNode->runAction(slide(false));
        dialogueShown = false;
    }
    if (hintsShown) {
        steps.push_back(slide(false));
        hintsShown = false;
    }
    const std::string key = Rules::hintKey(step, jarShown);
    if (!key.empty()) {
        slideInText(steps, hintsLabel, key);
        hintsShown = true;
    }
    // Empty when no hint was out and the step has none. A hint that was out with no new text
    // leaves just the slide out.
    if (steps.empty()) return;
    hintsNode->stopAllActions();
    hintsNode->runAction(engine::Sequence::create(steps));
}

// The dialogue's sequence holds a pointer to these panels and the host's callback, so it must not
// run on after the host is gone. The shown flags keep their values.
void CoachingPanels::stop() {
    if (dialogueNode) dialogueNode->stopAllActions();
    if (hintsNode) hintsNode->stopAllActions();
}

// ---- Board ----

Board::Board(const Options& options) : _options(options) {}

// Removes no observers and stops no panels. A host has to call dropObservers and stop its panels
// while it is still whole, since both call back into it.
Board::~Board() = default;

void Board::findBoardNodes(engine::Node* root) {
    auto look = [root](const char* name) {
        return engine::RefPtr<engine::Node>(QfNodeKit::getChildByName(root, name, true));
    };
    _gameContainer = look("gameContainer");
    _gameButton = look("gameButton");
    for (int i = 0; i < kToolButtonCount; ++i) {
        auto* button = dynamic_cast<QfUIButton*>(QfNodeKit::getChildByName(root, kToolButtonNames[i], true));
        _toolButtons[i] = engine::RefPtr<QfUIButton>(button);
        // The tag is how the other functions know a button's tool. A missing button leaves a null
        // in its slot, which the loops over _toolButtons have to allow for.
        if (button) button->setTag(kToolButtonTools[i]);
    }
    _jarHintsButton = look("jarHintsBtn");
    _particleNode = look("particleNode");
    _particlePosition = look("particlePos");
    _finger = look("finger");
    _pollutionNode = look("pollutionNode");
    _decayBar = look("decayBarNode");
    _purifierCoolDownBg = look("purifierCDBg");
    _purifierCoolDownBar = look("purifierCDNode");
    _panels.hintsNode = look("hintsNode");
    _panels.hintsLabel = look("hintsLabel");
    _panels.dialogueNode = look("dialogueNode");
    _panels.dialogueLabel = look("dialogueLabel");

    if (_finger) {
        // One pulse takes a second: half down to opacity 128, half back to 255. It repeats whether
        // or not the finger is visible.
        _finger->runAction(engine::RepeatForever::create(
            engine::Sequence::create(engine::FadeTo::create(0.5f, 128), engine::FadeTo::create(0.5f, 255))));
    }
    playParticles(_pollutionNode.get(), false);
    setVisibleIfAny(_purifierCoolDownBg.get(), false);
    if (_purifierCoolDownBar) {
        // The full width must be read here, before showMeters starts resizing the bar; it is the
        // base for each later cool-down width.
        _purifierBarWidth = _purifierCoolDownBar->getContentSize().width;
        _purifierCoolDownBar->setVisible(false);
    }
}

void Board::observeBoard() {
    observe(_gameButton.get(), QfUIControlEventTouchDown, this, &Board::gameButtonTouchDown);
    observe(_gameButton.get(), QfUIControlEventTouchDragInside, this, &Board::gameButtonTouchDrag);
    observe(_gameButton.get(), QfUIControlEventTouchUpInside, this, &Board::gameButtonTouchUp);
    // A release outside the button ends the touch in the same way; without this the held object
    // would stay held into the next touch.
    observe(_gameButton.get(), QfUIControlEventTouchUpOutside, this, &Board::gameButtonTouchUp);
    for (const auto& button : _toolButtons)
        observe(button.get(), QfUIControlEventTouchUpInside, this, &Board::toolButtonOnClick);
}

void Board::observeWith(engine::Node* node, QfUIControlEvents event,
                        std::function<void(engine::Ref*, engine::Touch*, QfUIControlEvents)> handler) {
    if (!node) return;
    // The game button comes here once per event but is listed once, because dropObservers removes
    // the observers by node. The list's reference keeps the node alive until then.
    if (std::none_of(_observedButtons.begin(), _observedButtons.end(),
                     [node](const engine::RefPtr<engine::Node>& held) { return held.get() == node; }))
        _observedButtons.emplace_back(node);
    QfTouchDispatcher::sharedManager()->addQfTouchObserver(node, std::move(handler), event);
}

void Board::dropObservers() {
    // With no dispatcher there is nothing to remove, and sharedManager is not called. The list is
    // emptied either way, so a second call does nothing.
    if (QfTouchDispatcher::hasInstance())
        for (const auto& button : _observedButtons)
            QfTouchDispatcher::sharedManager()->removeQfTouchObservers(button.get());
    _observedButtons.clear();
}

void Board::initGameObject(engine::Node* node) {
    wireGameObjects(node, this);
}

TbMummificationGameObject* Board::getTouchingObject(engine::Touch* touch) {
    return objectUnderTouch(boardContainer(), touch, _jarShown, _options.unusableBlocks);
}

void Board::gameObjectConditionComplete(TbMummificationGameObject* object) {
    if (!object) return;
    // The calls below can reach the host's boardObjectsDone, which may release the host or the
    // object's node; these references keep both alive until the method returns.
    const engine::RefPtr<engine::Ref> keep(boardHost());
    const engine::RefPtr<TbMummificationGameObject> keepObject(object);
    // Let go first, so the rest of this touch looks for a new object instead of feeding the
    // finished one.
    if (object == _heldObject.get()) _heldObject = nullptr;
    playObjectCompleteAnimation(object);
    boardScore().objectCompleted(object->getGameObjectType());
    engine::Node* container = boardContainer();
    if (!container) return;
    // Remembered until touch up: a drag that finds no object after a completion in the same touch
    // is not counted as wrong.
    _objectCompletedInTouch = true;
    _allObjectsCompleted = completeObjectInContainer(container, object);
    if (_allObjectsCompleted) boardObjectsDone();
}

void Board::playObjectCompleteAnimation(TbMummificationGameObject* object) {
    playObjectCompleteParticle(_particleNode.get(), object);
}

void Board::playSoundEvent(const std::string& name) {
    if (boardScore().allowSound()) QfSoundEventManager::sharedManager()->playSoundEvent(name);
}

// Touches.

void Board::moveParticlePosition(engine::Touch* touch) {
    if (_particlePosition && _gameButton && touch)
        _particlePosition->setPosition(_gameButton->convertTouchToNodeSpace(touch));
}

void Board::miss(engine::Touch* touch) {
    // Played directly, past the throttle in playSoundEvent, so a missed tap is heard even right
    // after another sound.
    QfSoundEventManager::sharedManager()->playSoundEvent("sfx_ho_wrong");
    boardScore().miss();
    // takeMissParticle comes last because a yes starts its block; asked earlier, it would use up
    // the block with no particle to show.
    if (!_particleNode || !touch || !takeMissParticle()) return;
    playMissParticle(_particleNode.get(), touch);
}

void Board::gameButtonTouchDown(engine::Ref* /*sender*/, engine::Touch* touch, QfUIControlEvents /*event*/) {
    const engine::RefPtr<engine::Ref> keep(boardHost());
    moveParticlePosition(touch);
    updateToolParticle(true);
    // A call without a touch is no tap: it misses nothing.
    if (!boardPlaying() || !touch) return;
    // An object that is already held stays held, so a second touch down does not switch to another
    // one.
    if (!_heldObject) _heldObject = engine::RefPtr<TbMummificationGameObject>(getTouchingObject(touch));
    // A local reference, because objectTouchDown may complete the object, and
    // gameObjectConditionComplete then clears _heldObject during the call.
    const engine::RefPtr<TbMummificationGameObject> held = _heldObject;
    if (!held) {
        miss(touch);
        return;
    }
    held->objectTouchDown(touch);
}

void Board::gameButtonTouchDrag(engine::Ref* /*sender*/, engine::Touch* touch, QfUIControlEvents /*event*/) {
    const engine::RefPtr<engine::Ref> keep(boardHost());
    moveParticlePosition(touch);
    if (!boardPlaying() || !touch) return;
    if (_heldObject) {
        const engine::RefPtr<TbMummificationGameObject> held = _heldObject;
        // With heldFollowsOffObject the object gets drags wherever the touch goes. Without it,
        // leaving the object lets it go, and the same event looks for another object under the
        // touch.
        if (_options.heldFollowsOffObject || QfNodeKit::isTouchInside(held.get(), touch)) {
            held->objectTouchDrag(touch);
            return;
        }
        _heldObject = nullptr;
    }
    const engine::RefPtr<TbMummificationGameObject> next(getTouchingObject(touch));
    _heldObject = next;
    if (next) {
        next->objectTouchDrag(touch);
    } else if (!_objectCompletedInTouch) {
        // Counted for each drag event that finds nothing, while the sound goes through the
        // throttle, so a long wrong drag does not play it on every move.
        boardScore().wrongDrag();
        playSoundEvent("sfx_ho_wrong");
    }
}

void Board::gameButtonTouchUp(engine::Ref* /*sender*/, engine::Touch* touch, QfUIControlEvents /*event*/) {
    const engine::RefPtr<engine::Ref> keep(boardHost());
    // The object hears of the release only while the game is playing, but the touch's state is
    // reset in any case, so a pause during a touch leaves nothing held.
    if (boardPlaying() && _heldObject) {
        const engine::RefPtr<TbMummificationGameObject> held = _heldObject;
        held->objectTouchUp(touch);
    }
    _heldObject = nullptr;
    _objectCompletedInTouch = false;
    _allObjectsCompleted = false;
    updateToolParticle(false);
}

// Tools.

void Board::toolButtonOnClick(engine::Ref* sender, engine::Touch* /*touch*/, QfUIControlEvents /*event*/) {
    // Comes before the checks, so it sounds even for the tool already in hand or while the tools
    // are locked.
    QfSoundEventManager::sharedManager()->playSoundEvent("sfx_purification_changeTool");
    auto* button = dynamic_cast<QfUIButton*>(sender);
    if (!button || button->getTag() == _selectedTool || toolsLocked()) return;
    const engine::RefPtr<engine::Ref> keep(boardHost());
    const int tool = button->getTag();
    TbMummificationGameScore& score = boardScore();
    // Has to come before _selectedTool changes: getHintsToolButton gives null for the tool in
    // hand, so afterwards the hinted button would no longer match and the finger would stay.
    if (score.getHintTimer() <= 0.0f && button == getHintsToolButton()) {
        score.resetHintTimer();
        showToolHints(false);
    }
    if (tool == kTbGameToolPurifier) {
        // The tool in hand stays as it was. As the purifier does not become the selected tool, the
        // check above does not stop it from being pressed again.
        usePurifier();
    } else {
        _selectedTool = tool;
        toolTaken(tool);
    }
    updateToolButton();
}

void Board::usePurifier() {
    // The score decides whether the purifier may be used now; a refusal leaves the bars, the
    // particles and the step untouched.
    if (!boardScore().usePurifier()) return;
    QfSoundEventManager::sharedManager()->playSoundEvent("sfx_newHighScore");
    restartParticles(QfNodeKit::getChildByName(boardRoot(), "purifierParticle", true), true);
    setVisibleIfAny(_purifierCoolDownBg.get(), true);
    setVisibleIfAny(_purifierCoolDownBar.get(), true);
    if (_pollutionNode && boardScore().pollutionCleared()) restartParticles(_pollutionNode.get(), false);
    // Clearing the air is the whole step; not while a step's start or a panel holds the game.
    if (_currentStep == kTbMummificationStepCleanAir && boardPlaying()) {
        if (_particleNode)
            QfParticleGroup::create(TbMummificationGameObject::kNiceParticle, _particleNode.get(),
                                    _particleNode->getPosition(), true);
        // The host may release itself in here. The reference taken in toolButtonOnClick keeps this
        // board valid for the next line, so another caller would need to hold one too.
        boardStepDone();
        showToolHints(false);
    }
}

void Board::updateToolButton() {
    const bool hidden = stepHidesTools(_currentStep);
    // Emptied before the loop, so the buttons move to their unselected places while hidden and
    // none is highlighted when they return.
    if (hidden) _selectedTool = kTbGameToolNone;
    for (const auto& button : _toolButtons) {
        if (!button) continue;
        button->setVisible(!hidden);
        updateToolButtonPosition(button.get());
    }
}

void Board::updateToolButtonPosition(QfUIButton* button) {
    // The namespace is needed: inside the class the plain name finds the member functions, not the
    // free one.
    TbMummificationGameParts::updateToolButtonPosition(button, _selectedTool);
}

void Board::updateToolParticle(bool on) {
    updateToolParticles(boardRoot(), _currentStep, _jarShown, _selectedTool, on);
}

QfUIButton* Board::getHintsToolButton() {
    return hintsToolButton(_toolButtons, _currentStep, boardContainer(), boardRoot(), _selectedTool);
}

void Board::showToolHints(bool on) {
    TbMummificationGameParts::showToolHints(_finger.get(), on ? getHintsToolButton() : nullptr, on);
}

void Board::showDialogueNode() {
    // The callback reads the step and the jar state when the dialogue ends, so the hint fits the
    // state at that moment, not the one at the start.
    _panels.showDialogue(_currentStep, _options.dialogueStay, [this]() { showHintsNode(); });
}

void Board::showHintsNode() {
    _panels.showHints(_currentStep, _jarShown);
}

// Frames.

bool Board::showMeters(const TbMummificationGameScore::Frame& frame) {
    TbMummificationGameScore& score = boardScore();
    // While cooling down, only the bar's width changes. The frame's ready flag is looked at once
    // the cool-down is over, and then hides the bar and its background.
    if (score.isCoolingDown()) {
        if (_purifierCoolDownBar)
            _purifierCoolDownBar->setContentSize(engine::Size(score.coolDownBarWidth(_purifierBarWidth),
                                                              _purifierCoolDownBar->getContentSize().height));
    } else if (frame.purifierReady) {
        updateToolButton();
        setVisibleIfAny(_purifierCoolDownBg.get(), false);
        setVisibleIfAny(_purifierCoolDownBar.get(), false);
    }
    if (_decayBar) _decayBar->setContentSize(engine::Size(score.decayBarWidth(), Rules::kDecayBarHeight));
    if (frame.pollutionStarted && _pollutionNode) {
        QfSoundEventManager::sharedManager()->playSoundEvent("sfx_loading.ogg");
        restartParticles(_pollutionNode.get(), true);
    }
    // Comes after the bars are updated, so the decay bar shows its last value, and before the
    // hint, so no finger appears once the meter is empty.
    if (frame.meterEmpty) return false;
    if (frame.hintDue && getHintsToolButton()) {
        QfSoundEventManager::sharedManager()->playSoundEvent("sfx_autoHints");
        showToolHints(true);
    }
    return true;
}

// ---- Scripted actions ----

TbMiniGameAction* runScripted(TbTaskManager* manager, engine::Node* on, const char* kind,
                              const std::string& ccb, const char* endCallback) {
    QfMap* dict = QfMap::create();
    dict->insert("action", QfValue::create(std::string(kind)));
    dict->insert("ccbName", QfValue::create(ccb));
    dict->insert("endCallback", QfValue::create(std::string(endCallback)));
    TbMiniGameAction* action = TbMiniGameAction::miniGameActionWithDict(dict);
    // Without a manager the action is still made and returned, but not run, so a non-null result
    // alone does not mean that it was started.
    if (action && manager) manager->runMiniGameAction(on, action);
    return action;
}

}  // namespace TbMummificationGameParts
