#pragma once

#include <string>

#include "game/core/natru/Popup.h"

namespace engine {
class Label;
}

// The popup announcing a reward, queued through the popup manager with the parameters {"itemType": 0
// (gems), "giftQty": amount}, which it gets as its user info. The back key closes it while it is the popup
// manager's current popup (TbCommon::hideCommonPopup).
//
// Scene file "TbRewardPopupMenu.ccb": below "menuNode" the labels "giftQtyLabel" (the amount) and
// "content" (the localised sentence), and the "closeButton".
//
// Rendering thread only.
class TbRewardPopupMenu : public natru::Popup {
  public:
    static const char* const kCCBFile;           // "TbRewardPopupMenu.ccb"
    static const char* const kItemTypeKey;       // "itemType"
    static const char* const kGiftQtyKey;        // "giftQty"
    static const char* const kAmountLabelName;   // "giftQtyLabel"
    static const char* const kContentLabelName;  // "content"
    static constexpr int kItemTypeGems = 0;

    // Autoreleased, or null.
    static TbRewardPopupMenu* create();

    TbRewardPopupMenu() = default;
    ~TbRewardPopupMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    // Fills the labels from the user info (a missing or bad "giftQty" shows 0) and comes out on top of
    // its parent's children.
    void menuWillShow() override;
    // "btn_back" when pressed by a touch, then the base close.
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    // The amount of the parameters; 0 when missing or negative.
    static int giftQuantity(QfMap* parameters);

  private:
    // Below the menu node, which keeps them.
    engine::Label* _amountLabel = nullptr;
    engine::Label* _contentLabel = nullptr;
};
