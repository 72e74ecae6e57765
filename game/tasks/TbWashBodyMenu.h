#pragma once

#include "game/tasks/TbPourGameMenu.h"

// The washing game ("DragObjectToTarget_WashBody"): every pot of water the player drops on the body
// pours its amount into the meter, and the body shows how wet it is. The player stops with the confirm
// button as close as possible to a hidden random target; the score measures the miss against the target.
//
// The entry reads the pouring keys of the base; "objectList" names the pots. The pots refill with a new
// amount after every pour.
//
// Rendering thread only.
class TbWashBodyMenu : public TbPourGameMenu {
  public:
    static constexpr float kMeterWidth = 390.0f;
    static const char* const kSplashCCB;  // "px_mummification_splash.ccb"

    static TbWashBodyMenu* create();

    TbWashBodyMenu();
    ~TbWashBodyMenu() override;

    void playSnapAnimation(TbSnapObject* object, engine::Node* point) override;
    void initWithObjectIndex(int index) override;

    virtual void clearBucket();
    virtual void updateBucket();

  protected:
    void refillPieces() override { updateBucket(); }
    void emptyPieces() override { clearBucket(); }
    void showPourStage(float ratio) override;
    void showFingersAfterDrop() override;
};
