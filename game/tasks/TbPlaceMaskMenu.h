#pragma once

#include <string>

#include "game/tasks/TbDragToTargetMenu.h"

class TbTaskObject;

// Choosing the mask: the player drops one of four masks on the face. The choice goes into the task
// object's shared game data (the mummification manager's object of the task, in either mode, so that the
// sarcophagus game of the same task meets it) under "SelectedMaskImage"; the linen an earlier wrapping
// left under "FinalLinenImage" dresses the body's sprite "linen". A complete object ends the game a second
// after the drop, so that the mask is seen on the face (later when paused meanwhile, never once quit).
//
// Rendering thread only.
class TbPlaceMaskMenu : public TbDragToTargetMenu {
  public:
    static const char* const kLinenSpriteName;  // "linen"
    static constexpr float kCompleteDelay = 1.0f;
    // How often a completion due while paused looks again.
    static constexpr float kPausedRetryDelay = 0.1f;
    // The tag of the delayed completion on the menu node.
    static constexpr int kCompleteActionTag = 0x4d41534b;

    // The mask picture of a snap point ("point_a" to "point_d"), "" for any other point.
    static std::string maskImageOfPoint(const std::string& point);
    // A stored picture of the shared game data, "empty.png" when absent or not text.
    static std::string sharedImage(TbTaskObject* task, const char* key);
    // The task object the mask and sarcophagus games share, or null.
    static TbTaskObject* sharedTaskObject(const std::string& taskID);

    // Autoreleased, or null.
    static TbPlaceMaskMenu* create();

    void initWithObjectIndex(int index) override;
    void objectTouchUp(QfNotification* notification) override;
    // Stops a completion on its way.
    void removeMenuNode() override;

    bool getIsCompletePending() const { return _completePending; }

  private:
    void scheduleCompletion(float delay);
    // Completes unless quit or let go; waits while paused.
    void completeWhenPlaying();

    // Set when the delayed completion is on its way: later drops must not end the object twice.
    bool _completePending = false;
};
