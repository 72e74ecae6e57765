#pragma once

#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfVector.h"
#include "game/core/natru/Popup.h"
#include "game/core/natru/StreakTo.h"

class TbMainMenuDelegate;
class QfUIButton;

// The chapter home screen's task list: the chapter's open tasks three to a page, each with its title,
// picture, star price, state and, for a countdown, its timer and finish button. From it the player
// unlocks a task with chapter stars (a star flies from the chapter's star counter to the task), starts
// a task, and collects or buys off a countdown.
//
// The star rule: a task with a star price cannot start while it is new (state 0); it is unlocked first.
// Its start button shows, and starts it, only when the rule is met.
//
// Scene file "TbSelectTaskMenu.ccb": below "menuNode" the "menuBg", the "taskNode" with the slots
// "taskNode_1" to "taskNode_3" (each with "button", "cdFinishButton", "unlockButton", "name", "icon",
// "starNumber", "starIcon", "label", "countDownNode" holding "countDownBg" and "timer", and "complete"),
// "nextBtn", "previousBtn", "inviteFdRewardButton", "totalStarLabel", "totalStarIcon", "block" and the
// "closeButton". Missing nodes are logged and skipped.
//
// Rendering thread only.
class TbSelectTaskMenu : public natru::Popup {
  public:
    static const char* const kCCBFile;  // "TbSelectTaskMenu.ccb"
    // Left on a slot once its countdown's end has been celebrated, so that it is only once.
    static const char* const kFinishParticleMarker;  // "CountDownTaskParticle_Finish"
    static constexpr int kTasksPerPage = 3;
    // The program state the close button leaves for: chapter selection.
    static constexpr int kCloseProgramState = 3;
    static constexpr float kStarFlyDuration = 0.8f;
    static constexpr float kStarFlyEmissionRate = natru::StreakTo::kDefaultEmissionRate;
    static constexpr int kUnlockRedrawTag = 0x5354;

    // ---- Rules ----
    // The pages of a list: the next page stays on the last one, never below 0.
    static int nextPage(int page, int listSize);
    static int previousPage(int page);
    // The list index slot (0..2) of the page shows; the slot is empty when it is past the list.
    static int listIndex(int page, int slot) { return page * kTasksPerPage + slot; }
    // Whether the task may start: not completed, and a task with a star price unlocked first.
    static bool canStartTask(int state, int requireStar);
    // Whether unlocking shows: new with a star price.
    static bool showsUnlock(int state, int requireStar) { return state == 0 && requireStar > 0; }

    // Autoreleased, or null.
    static TbSelectTaskMenu* create();

    // The countdown refresh runs from construction to destruction.
    TbSelectTaskMenu();
    ~TbSelectTaskMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    // Without a delegate an error popup and nothing set up.
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void menuWillShow() override;
    // "btn_back" for a tap, then chapter selection.
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;
    // The countdown refresh, while the menu shows at its place.
    void update(float dt) override;

    // Not retained: the home screen owns this menu and outlives it.
    virtual void setMainMenuDelegate(TbMainMenuDelegate* delegate);
    virtual void updateTaskList();
    virtual void updateCountDownTask();
    virtual void updateChapterContent();
    virtual void taskButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void cdFinishButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void unlockButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // Spends the task's star price and flies a star to its slot; nothing is spent when the chapter's
    // usable stars do not cover the price (the not-enough-stars popup is asked for instead).
    virtual void showSpendStarAnimation(const std::string& taskID, int slotIndex);
    virtual void updateTaskContent();
    // The input blocker shows exactly while disabled.
    virtual void setTaskButtonEnable(bool enable);
    virtual void nextButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void previousButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void inviteButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    TbMainMenuDelegate* getMainMenuDelegate() const { return _delegate; }
    int getCurrentPage() const { return _currentPage; }
    QfVector* getTaskList() const { return _taskList.get(); }
    engine::Node* getTaskNode() const { return _taskNode; }
    // Slot 1..3, or null.
    engine::Node* getSlot(int slot) const;

  private:
    void forgetInterface();
    std::string chapterID() const;
    // The task the slot's button stands for on the current page; empty when none.
    std::string taskAtSlot(int slotIndex) const;

    TbMainMenuDelegate* _delegate = nullptr;
    // The task manager's list, held: a rebuild of the manager's cache must not leave it dangling.
    engine::RefPtr<QfVector> _taskList;
    int _currentPage = 0;
    // Below the menu node, which keeps them.
    engine::Node* _taskNode = nullptr;
    engine::Node* _totalStarLabel = nullptr;
    engine::Node* _totalStarIcon = nullptr;
    engine::Node* _block = nullptr;
    engine::Node* _observed[3 * 3 + 3] = {};
    int _observedCount = 0;
};
