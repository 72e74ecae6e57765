#pragma once

#include <string>

#include "game/tasks/TbScratchObjectMenu.h"

// The final linen wrapping ("ScratchObject_WrapFinalLinen"): the scratch game in which the player must
// stop in time. From "objectTargetProgress" on the "confirmButton" shows and the "guide" turns green; from
// "objectBadProgress" on it is red. Confirming ends the game. In the mummification mode the wrapping past
// the target lowers the score, wrapping to the bad progress scores 0, marks the run as over-wrapped (the
// fat ending) and quits the game, and the amount chooses the task's "FinalLinenImage".
//
// Confirming answers while the menu's own manager plays the game: the mode's manager in the mode, the
// task manager for a chapter task (where the mode's state never plays, and the game could not end).
// Reaching the maximum progress ends nothing by itself.
//
// Limits that cannot be judged (a target of 0 or below, a bad progress not above the target, a maximum
// below the target) are bad data: reported, and the first touch up ends the game unjudged: no score,
// no fault, no linen image.
//
// Rendering thread only.
class TbWrapFinalLinenMenu : public TbScratchObjectMenu {
  public:
    static const char* const kObjectTargetProgressKey;  // "objectTargetProgress"
    static const char* const kObjectBadProgressKey;     // "objectBadProgress"
    static const char* const kConfirmButtonName;        // "confirmButton"
    static const char* const kGuideName;                // "guide"
    static const char* const kLinenOverWrapped;         // "mummification_final_linen_4.png"
    static const char* const kLinenFullyWrapped;        // "mummification_final_linen_5.png"

    // 0 from the bad progress on, else maxScore x (1 - 0.003 x (progress - target)) in single precision,
    // not below 0 (nor above maxScore), cut to an integer; 0 for a maxScore of 0 or below.
    static int wrapScore(int maxScore, int progress, int target, int bad);
    // Good when the whole percentage of score / maxScore is above 69 and the bad progress is not reached;
    // never for a maxScore of 0 or below.
    static bool isGoodWrap(int score, int maxScore, int progress, int bad);
    // The linen image the amount chooses, or "" to leave the task's as it is.
    static std::string finalLinenImage(int progress, int bad, int maximum);
    // Whether the limits can be judged: 0 < target < bad and target <= maximum.
    static bool areLimitsSound(int target, int bad, int maximum);

    // Autoreleased, or null.
    static TbWrapFinalLinenMenu* create();

    TbWrapFinalLinenMenu();
    ~TbWrapFinalLinenMenu() override;

    // The scratch building, then the hidden confirm button and the guide.
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    // The scratch preparation, then the target and bad progress.
    void initWithObjectIndex(int index) override;
    void scratchButtonTouchDrag(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;
    void scratchButtonTouchUp(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;
    // In the mode the verdict, the linen image and the fault; then the end actions.
    void gameComplete() override;
    // The mode's sums and its next game, or the quit of an over-wrapped game; the task manager's
    // completion outside the mode.
    void gameEnd() override;

    virtual void confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    int getTargetProgress() const { return _targetProgress; }
    int getBadProgress() const { return _badProgress; }
    engine::Node* getConfirmButton() const { return _confirmButton; }
    engine::Node* getGuide() const { return _guide; }

  protected:
    // Whether a mummification run reports this game.
    bool inMummificationRun() const;

    int _targetProgress = 0;
    int _badProgress = 0;
    // Below the menu node, which keeps them.
    engine::Node* _confirmButton = nullptr;
    engine::Node* _guide = nullptr;
    bool _soundLimits = true;
    bool _finished = false;
};
