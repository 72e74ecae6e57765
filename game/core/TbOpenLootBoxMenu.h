#pragma once

#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfVector.h"
#include "game/core/natru/Popup.h"

class QfNotification;
class TbLootBoxSlotNode;
class TbMainMenuDelegate;

// The chest screen of the chapter home screen: four chest slots ("lootBoxNode_1".."lootBoxNode_4" below
// "contentNode"), whose countdowns it drives once a frame while it exists. A slot opening its chest
// posts kLootBoxWillOpenNotification; the screen then has the home screen show the opening.
//
// Scene file "TbOpenLootBoxMenu.ccb": below "menuNode" the "contentNode" with the slots and the
// "popupNode". Missing nodes are logged and skipped. Rendering thread only.
class TbOpenLootBoxMenu : public natru::Popup {
  public:
    static const char* const kCCBFile;  // "TbOpenLootBoxMenu.ccb"
    // Sender: the slot; user info {kLootBoxID: box, kLootBoxResult: items}.
    static const char* const kLootBoxWillOpenNotification;  // "kLootBoxWillOpenNotification"
    static constexpr int kSlotCount = 4;
    // The program state the close button leaves for: chapter selection.
    static constexpr int kCloseProgramState = 3;

    static TbOpenLootBoxMenu* create();

    // Observes the slots' openings and starts the per-frame countdown.
    TbOpenLootBoxMenu();
    ~TbOpenLootBoxMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void update(float dt) override;
    // Leaves the chapter home screen for chapter selection instead of hiding.
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    // Not retained: the home screen owns this menu and outlives it.
    virtual void setMainMenuDelegate(TbMainMenuDelegate* delegate);
    virtual void updateNodeAtIndex(int slot);
    virtual void handleLootBoxWillOpen(QfNotification* notification);

    TbMainMenuDelegate* getMainMenuDelegate() const { return _delegate; }
    // The kept slot of 1..kSlotCount, or null.
    TbLootBoxSlotNode* getSlot(int slot) const;
    engine::Node* getContentNode() const { return _contentNode; }
    engine::Node* getPopupNode() const { return _popupNode; }

  private:
    void forgetInterface();

    TbMainMenuDelegate* _delegate = nullptr;
    engine::Node* _contentNode = nullptr;  // below the menu node, which keeps it
    engine::RefPtr<QfVector> _slots;
    engine::Node* _popupNode = nullptr;
};
