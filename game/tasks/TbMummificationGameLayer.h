#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "framework/StandardLayer.h"
#include "game/tasks/TbMummificationGameParts.h"
#include "game/tasks/TbMummificationGameRules.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace engine {
class Touch;
}
class QfNotification;
class QfUIButton;
class TbMummificationGameObject;

// The fifteen-step mummification game (program state 10): the player picks a tool from two rows of tool
// buttons and works on the objects (TbMummificationGameObject) of the current step, whose scene is
// loaded into "gameContainer"; touches arrive on the full-screen "gameButton" and go to the object under
// the finger. The screen is built from "TbMummificationGameLayer.ccb"; nodes the file lacks disable only
// what depends on them. It stores nothing in the save and always leaves to program state 8. On its
// board an object of the wrong tool on top blocks those under it, and a held object is let go where the
// touch leaves it.
//
// Rendering thread only.
class TbMummificationGameLayer : public StandardLayer, public TbMummificationGameParts::Board {
  public:
    // Posted by the abort confirmation; the screen then leaves to program state 8.
    static const char* const kMummificationAbortNotification;  // "kMummificationAbortNotification"
    static const char* const kSceneFile;                       // "TbMummificationGameLayer.ccb"
    static constexpr int kModeState = 8;
    static constexpr int kToolButtonCount = TbMummificationGameParts::kToolButtonCount;
    // The tool buttons in field order, and the tool each carries as its tag.
    static constexpr const char* const (&kToolButtonNames)[kToolButtonCount] =
        TbMummificationGameParts::kToolButtonNames;
    static constexpr const int (&kToolButtonTools)[kToolButtonCount] =
        TbMummificationGameParts::kToolButtonTools;

    // The clock, the meter and their changes are TbMummificationGameRules'.
    static constexpr float kMissParticleBlock = 1.0f;
    static constexpr float kToolSlide = TbMummificationGameParts::kToolSlide;
    static constexpr float kToolSlideDuration = TbMummificationGameParts::kToolSlideDuration;

    // ---- Rules ----
    // The step's name (also the name of its scene node) and its scene file; empty for the end step and
    // any index out of range (the end step has a name but no file).
    static std::string getStepName(int step);
    static std::string getGameCCB(int step);
    // The step of a playable step's name, cleanAir 0 to chooseCoffin 13; -1 for "end" and any other text.
    static int getPlayableStepOfName(const std::string& name);
    // Where a tool button slides: 0 when it is the selected tool, else -22 under "leftTools", +22 under
    // "rightTools", and its current x under any other parent.
    static float toolButtonX(bool selected, const std::string& parentName, float currentX);
    // Whether a step turns the tool particles off whatever is asked (fillResin, closeJar, restoreEyes,
    // and removeOrgan once the jar is shown).
    static bool toolParticlesForcedOff(int step, bool jarShown);

    // A new autoreleased screen, or null when allocation or initialisation fails. The user info (null or
    // any map) is only kept by the layer.
    static TbMummificationGameLayer* layerWithUserInfo(QfMap* userInfo);

    // Drops the observers of its buttons.
    ~TbMummificationGameLayer() override;

    // The layer's set-up, then the screen configured from its scene file (a missing file is logged and
    // leaves a screen without nodes), the game objects already in the container wired, the game, tool
    // and result buttons observed, the nodes looked up and put in their start state. Play starts once the
    // intro has run: until then touches are ignored.
    bool initWithUserInfo(QfMap* userInfo) override;
    // Per frame: the result's close timer, then while playing the score's frame (clock, meter, timers)
    // acted on, and the held object's frame.
    void update(float dt) override;

    // The analytics event "Mummification: Use Hint".
    virtual void hintButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // The result's buttons: the click sound when a touch is given, then program state 8.
    virtual void confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void endButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual bool getIsGameCompleted(const std::string& stepName);
    virtual void handleAbortCurGameNotification(QfNotification* notification);
    // The stars and the result texts under "resultNode".
    virtual void updateResult();
    // The ending's animation: 0 the failure, 1 to 3 the stars.
    virtual void playGameEnding(int ending);

    // ---- Steps ----
    // The current step is done (the argument is not read): it is marked once, the container emptied and
    // the next step entered: its panels or animations, its scene built into the container. A step whose
    // scene file cannot be built is logged and left empty (only the clock or the meter end it then).
    virtual void gameCompleted(int step);
    // The jar hint panel: "Mummification_Jar_Hints_Again.ccb" for a button press, else
    // "Mummification_Jar_Hints.ccb"; input stops until it closes.
    virtual void jarHintsButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // The chain of the scripted animations ("Ani_Cover_Salt", "Ani_40Days", "MummificationGameActionEnd").
    virtual void handleActionFinished(QfNotification* notification);
    // The intro dialogue's end starts the game.
    virtual void handleDialogueDidHide(QfNotification* notification);
    // The jar hint panel, the common popup, the dialogue, another popup, else the abort confirmation.
    void handleKeyBackClicked() override;
    // Whether the step shows only the coaching panels on entering (all but closeJar, restore and
    // chooseCoffin, and the end).
    static bool stepShowsCoachingOnly(int step);

    // ---- TbMummificationGameDelegate ----
    engine::Node* getGameNode(const std::string& name) override;
    void cutLineEnd() override;

    // ---- Read access ----
    float getPerfection() const { return _score.getPerfection(); }
    int getMistakes() const { return _score.getMistakes(); }
    int getCurrentStep() const { return _currentStep; }
    int getStars() const { return _stars; }
    float getTimeLeft() const { return _score.getTimeLeft(); }
    const TbMummificationGameScore& getScore() const { return _score; }
    engine::Ref* getJarHintAction() const { return _jarHintAction.get(); }
    bool isPlaying() const { return _playing; }
    bool getAllObjectsCompleted() const { return _allObjectsCompleted; }
    float getToolHintTimer() const { return _score.getHintTimer(); }
    const std::string& getSelectedMask() const { return _selectedMask; }
    const std::string& getSelectedCoffin() const { return _selectedCoffin; }

  protected:
    TbMummificationGameLayer();

    engine::Node* find(const std::string& name) const;
    // The "gameObjectContainer" of the current step's scene node, or null.
    engine::Node* currentObjectContainer() const;
    void clickSound(engine::Ref* sender, engine::Touch* touch);
    // The mode manager's game state: marked playing once a step's start timeline has run, given back
    // when the screen goes.
    void markModePlaying();
    void restoreModeState();
    // Every object of the step is done: input stops, and the next step comes after a pause.
    void allObjectsDone();
    // The ending's animation has run: the result with stars, else straight back to the mode.
    void endingFinished();
    // The score's frame shown and acted on (the clock, then the board's meters); false once the game has
    // ended in it.
    bool runClock(float dt);
    void failGame();

    // ---- The board's answers ----
    engine::Node* boardRoot() const override { return const_cast<TbMummificationGameLayer*>(this); }
    engine::Node* boardContainer() const override { return currentObjectContainer(); }
    TbMummificationGameScore& boardScore() override { return _score; }
    bool boardPlaying() const override { return _playing; }
    engine::Ref* boardHost() override { return this; }
    bool takeMissParticle() override;
    void boardObjectsDone() override { allObjectsDone(); }
    void boardStepDone() override { gameCompleted(_currentStep); }
    void toolTaken(int tool) override;

    engine::RefPtr<engine::Node> _hintButton;
    // Step name -> true once the step was completed.
    engine::RefPtr<QfMap> _completedSteps;
    // The clock, the meter, the mistakes, the purifier's cool-down, the tool-hint timer, the sound
    // throttle and the result's close timer.
    TbMummificationGameScore _score;
    engine::RefPtr<engine::Node> _timerLabel;
    bool _playing = true;
    engine::RefPtr<engine::Node> _resultNode;
    engine::RefPtr<engine::Node> _endNode;
    // The jar hint panel's scripted action while it is open.
    engine::RefPtr<engine::Ref> _jarHintAction;
    int _stars = 0;
    bool _missParticleShown = false;
    // The mode manager's game state found when the screen was built: the screen marks that manager
    // playing during its steps and gives the state back when it goes, so that no other screen finds it.
    int _entryGameState = 0;
    bool _touchedGameState = false;
};
