#pragma once

#include <string>

#include "game/core/natru/Popup.h"

namespace engine {
class Label;
}

// The popup the task manager shows when a task is completed for the first time: the energy won, counted
// up from 0 in "rewardLabel" as "+n" over kCountDuration once the popup has shown. When it has hidden it
// hands back to the task manager (TbTaskManager::handleRewardMenuDidHide).
//
// Scene file "TbTaskRewardMenu.ccb": below "menuNode" the label "rewardLabel" and the "closeButton".
//
// Rendering thread only.
class TbTaskRewardMenu : public natru::Popup {
  public:
    static const char* const kCCBFile;          // "TbTaskRewardMenu.ccb"
    static const char* const kRewardLabelName;  // "rewardLabel"
    static const char* const kRewardFormat;     // "+%d"
    static constexpr float kCountDuration = 1.0f;

    // Autoreleased, or null.
    static TbTaskRewardMenu* create();

    TbTaskRewardMenu() = default;
    ~TbTaskRewardMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    // Finds the reward label (logged when missing) and shows "+0".
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    // The base did-show, then the count-up.
    void menuDidShow() override;
    // The base did-hide, then the task manager's handleRewardMenuDidHide.
    void menuDidHide() override;

    virtual void setGainEnergy(int energy);
    virtual void showRewardAnimation();

    int getGainEnergy() const { return _gainEnergy; }
    engine::Label* getRewardLabel() const { return _rewardLabel; }

  private:
    int _gainEnergy = 0;
    engine::Label* _rewardLabel = nullptr;  // below the menu node, which keeps it
};
