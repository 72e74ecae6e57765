#pragma once

#include "game/tasks/TbScratchObjectMenu.h"

// Oiling the linen ("ScratchObject_OilLinen"): the scratch game, whose linen shows the image the final
// wrapping chose for the task ("FinalLinenImage" of the task's shared game data, kept by the
// mummification manager): the menu's sprite "linen" and every sprite directly under the current object.
//
// Rendering thread only.
class TbOilLinenMenu : public TbScratchObjectMenu {
  public:
    static const char* const kLinenName;  // "linen"

    // Autoreleased, or null.
    static TbOilLinenMenu* create();

    TbOilLinenMenu();
    ~TbOilLinenMenu() override;

    // The scratch preparation, then the chosen linen image.
    void initWithObjectIndex(int index) override;

  protected:
    // The image the wrapping left for this task, or "" for none.
    std::string chosenLinenImage() const;
};
