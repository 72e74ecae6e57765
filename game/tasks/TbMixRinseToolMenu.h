#pragma once

#include "game/tasks/TbDragToTargetMenu.h"

// Mixing the rinse tool: a powder and a wine are dropped into the tool, on "point_a" (the powder's
// place) and "point_b" (the wine's). The first drop shows its ingredient ("powder" or "wine") and hides
// its hint ("powder_finger" or "wine_finger"); the second hides the first ingredient and shows the
// mixture ("final"). One second after the drop that completes the object the game completes (later when
// paused meanwhile, never once quit).
//
// Rendering thread only.
class TbMixRinseToolMenu : public TbDragToTargetMenu {
  public:
    static const char* const kPowderPoint;  // "point_a"
    static const char* const kWinePoint;    // "point_b"
    static constexpr float kCompleteDelay = 1.0f;
    // How often a completion due while paused looks again.
    static constexpr float kPausedRetryDelay = 0.1f;
    // The tag of the delayed completion on the menu node.
    static constexpr int kCompleteActionTag = 0x52494e53;

    // Autoreleased, or null.
    static TbMixRinseToolMenu* create();

    TbMixRinseToolMenu();
    ~TbMixRinseToolMenu() override;

    void removeMenuNode() override;
    void objectTouchDown(QfNotification* notification) override;
    void objectTouchUp(QfNotification* notification) override;

  protected:
    // Runs a "ShowNode" or "HideNode" on the named node through the manager.
    void runNodeAction(const char* action, const char* target);
    // The completion after the delay, held while the game is paused, dropped once it was quit.
    void scheduleCompletion(float delay);
    void completeWhenPlaying();
    // Stops the delayed completion (the menu goes before it runs).
    void stopCompletion();

    bool _completing = false;
};
