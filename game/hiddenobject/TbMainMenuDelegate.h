#pragma once

#include <string>

#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

class TbTopBar;

// What the menus of the chapter home screen may ask of it. The home screen implements it and hands it
// to each menu it opens; a menu keeps the pointer without retaining it, since the home screen outlives
// its menus.
class TbMainMenuDelegate {
  public:
    virtual ~TbMainMenuDelegate() = default;

    virtual std::string getCurChapterID() = 0;
    // The chapter's design record, or null when the data has none.
    virtual QfMap* getCurChapterData() = 0;
    virtual std::string getSelectedSceneName() = 0;
    virtual void setSelectedSceneName(const std::string& scene) = 0;
    // The screen's "topBar" node, or null.
    virtual TbTopBar* getTopBar() = 0;
    // 1 scene list, 2 task list, 3 library, 4 next steps, 5 scene detail, 6 loot boxes, 7 skill tree,
    // 8 scene item collection.
    virtual void changeMenuState(int state) = 0;
    // The next-step suggestions, created empty when absent; never null.
    virtual QfVector* getNextStepDataList() = 0;
    // Rebuilds the suggestions of the current chapter (TbNextStepObject::buildNextStepList).
    virtual void updateNextStepDataList() = 0;
    // Replaces any open box-opening popup by one built from {kLootBoxID, kLootBoxResult}.
    virtual void showOpenLootBoxAnimationMenu(QfMap* map) = 0;
    virtual void handleSceneUnlockAnimationComplete(const std::string& scene) = 0;
};
