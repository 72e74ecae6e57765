#pragma once

#include "game/tasks/TbDragToTargetMenu.h"

// Removing the natron: the player drags the natron pieces onto their targets and ends the game with the
// "confirmButton" (shown after the first drop); every target point left empty costs a fifth of the
// "maxScore". The hints "targetFinger" (where to drop) and "objectFinger" (what to drag) show until the
// first drop. The score counts in the mummification mode only.
//
// Rendering thread only.
class TbRemoveNatronMenu : public TbDragToTargetMenu {
  public:
    static const char* const kConfirmButtonName;  // "confirmButton"
    static const char* const kTargetFingerName;   // "targetFinger"
    static const char* const kObjectFingerName;   // "objectFinger"

    // maxScore less a fifth of it per required point left empty, not below 0. A maxScore of 0 or below
    // is bad data and scores 0.
    static int natronScore(int maxScore, int pointsLeft);
    // The required points not filled.
    static int pointsLeft(const std::vector<std::string>& required, const std::vector<std::string>& filled);

    // Autoreleased, or null.
    static TbRemoveNatronMenu* create();

    TbRemoveNatronMenu();
    ~TbRemoveNatronMenu() override;

    // The base's nodes, then the confirm button and its touch up inside.
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    // In the mode the score and its verdict (good only with no point left), then the end actions.
    void gameComplete() override;
    // Reports the score the game made (in the mode), not the maximum.
    void gameEnd() override;
    void objectTouchDown(QfNotification* notification) override;
    void objectTouchUp(QfNotification* notification) override;
    // Completes the current object while the game is playing.
    virtual void confirmButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    engine::Node* getConfirmButton() const { return _confirmButton; }

  protected:
    // Below the menu node, which keeps it.
    engine::Node* _confirmButton = nullptr;
};
