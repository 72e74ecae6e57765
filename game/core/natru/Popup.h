#pragma once

#include "framework/PopupMenu.h"

namespace natru {

// The base of every game popup. Between did-show and will-hide it is on the root scene's popup stack
// (TbRootScene::pushPopup / popPopup), and it leaves the stack when destroyed while still on it. Instead
// of sliding its background it fades the whole menu node, children included.
//
// Rendering thread only.
class Popup : public PopupMenu {
  public:
    Popup() = default;
    // Off the popup stack before the PopupMenu part goes.
    ~Popup() override;

    // Pushes itself on the popup stack, then the base did-show.
    void menuDidShow() override;
    // Pops itself off the popup stack, then the base will-hide.
    void menuWillHide() override;
    // Fades the menu node and its descendants to 255 (0 for hide) over the duration (a hidden menu node
    // from 0), or sets them at once when not animated (and hides the node at once for a hide); nothing
    // without a menu node.
    void handleShowMenuAnimation(bool animated, float duration) override;
    void handleHideMenuAnimation(bool animated, float duration) override;

  private:
    void fadeMenuNode(bool animated, float duration, uint8_t opacity);
    void setDisplayedOpacity(uint8_t opacity);
};

}  // namespace natru
