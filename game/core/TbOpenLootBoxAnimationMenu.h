#pragma once

#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "game/core/natru/Popup.h"

// The opening of one chest: the box's own scene file (from its "openAnimCCB") with the drawn items
// appearing one after another in the placeholders "item_1".."item_4" below "itemContainer", and the
// sprites "lootBox_base" and "lootBox_cover" showing the box's images.
//
// It closes through its close button only while that button is enabled and visible. A scene file
// without a close button would leave the player no way out, so such a popup hides itself
// kNoCloseButtonHideTime after it has shown. Rendering thread only.
class TbOpenLootBoxAnimationMenu : public natru::Popup {
  public:
    // Posted synchronously once the popup has hidden, without sender or user info.
    static const char* const kOpenLootBoxAnimationMenuDidHide;  // "kOpenLootBoxAnimationMenuDidHide"
    static constexpr float kFirstItemDelay = 1.9f;
    static constexpr float kItemInterval = 0.133f;
    // After the last item's animation (four items) has had its time.
    static constexpr float kNoCloseButtonHideTime = 5.0f;

    // When the item of that 0-based index starts its animation, after the popup is built.
    static float itemDelay(int index) { return static_cast<float>(index) * kItemInterval + kFirstItemDelay; }

    // Null for a null map; otherwise initialised from {kLootBoxID, kLootBoxResult}.
    static TbOpenLootBoxAnimationMenu* createWithUserInfo(QfMap* map);

    ~TbOpenLootBoxAnimationMenu() override;

    // The box from kLootBoxID and the items (kept) from kLootBoxResult; either may be missing.
    virtual bool initWithUserInfo(QfMap* map);
    std::string getCCBFile() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;
    void menuDidHide() override;

    const std::string& getLootBoxID() const { return _lootBoxID; }
    QfVector* getItems() const { return _items.get(); }
    engine::Node* getItemContainer() const { return _itemContainer; }

  private:
    std::string _lootBoxID;
    engine::Node* _itemContainer = nullptr;  // below the menu node, which keeps it
    engine::RefPtr<QfVector> _items;
};
