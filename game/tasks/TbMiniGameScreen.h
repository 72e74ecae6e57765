#pragma once

#include <string>

#include "game/core/natru/Popup.h"

class TbTaskObject;

// What the task manager asks of a mini-game screen: the mini-game menu base derives from this popup, and
// the task manager's game-menu factory (TbTaskManager::setGameMenuFactory) builds one per game type.
// The manager adds the screen's menu node to the root scene, shows and hides it, and removes it
// (PopupMenu::removeMenuNode) when it is done with it.
//
// Rendering thread only.
class TbMiniGameScreen : public natru::Popup {
  public:
    TbMiniGameScreen() = default;
    ~TbMiniGameScreen() override = default;

    // Takes the task's current game, before the screen is shown; nothing for a null task.
    virtual void initWithTaskObject(TbTaskObject* task) = 0;
    // The task being played ("" before initWithTaskObject).
    virtual std::string getTaskID() = 0;
    // Whether the screen reports to the mummification manager instead of the task manager.
    virtual void setIsMummification(bool mummification) = 0;
};
