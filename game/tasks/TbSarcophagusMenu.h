#pragma once

#include "game/tasks/TbDragToTargetMenu.h"

// Closing the sarcophagus: the body, dressed with the mask and the linen the earlier games of the task
// stored, is laid into the coffin. The object group holds the sprites "mask" and "linen"; a stored
// "empty.png" (or nothing stored) keeps the scene file's own picture. Once every object is laid the
// configured end actions are dropped: in the mummification mode the run's ending scene and the closing
// thanks follow, each waiting for its button; outside the mode the game ends at once.
//
// Rendering thread only.
class TbSarcophagusMenu : public TbDragToTargetMenu {
  public:
    static const char* const kMaskSpriteName;   // "mask"
    static const char* const kLinenSpriteName;  // "linen"
    static const char* const kThanksCCB;        // "Mummification_ThanksForPlay.ccb"

    // Autoreleased, or null.
    static TbSarcophagusMenu* create();

    void initWithObjectIndex(int index) override;
    void gameComplete() override;

  private:
    // Appends a scene shown until its button is tapped.
    void appendSceneAction(const std::string& ccbName);
};
