#include "game/core/natru/Popup.h"

#include "foundation/QfNodeKit.h"
#include "framework/RootScene.h"
#include "game/core/TbRootScene.h"
#include "toolkit/actions/QfActions.h"

namespace natru {
namespace {

// The game's root scene when one exists; never makes one (a popup may die after it).
TbRootScene* rootScene() {
    return RootScene::hasInstance() ? dynamic_cast<TbRootScene*>(RootScene::sharedManager()) : nullptr;
}

}  // namespace

Popup::~Popup() {
    // The stack does not own its popups: a popup leaving without its will-hide must not stay behind.
    if (TbRootScene* root = rootScene()) root->popPopup(this);
}

void Popup::menuDidShow() {
    if (TbRootScene* root = rootScene()) root->pushPopup(this);
    PopupMenu::menuDidShow();
}

void Popup::menuWillHide() {
    if (TbRootScene* root = rootScene()) root->popPopup(this);
    PopupMenu::menuWillHide();
}

void Popup::handleShowMenuAnimation(bool animated, float duration) {
    fadeMenuNode(animated, duration, 255);
}

void Popup::handleHideMenuAnimation(bool animated, float duration) {
    fadeMenuNode(animated, duration, 0);
}

void Popup::fadeMenuNode(bool animated, float duration, uint8_t opacity) {
    if (!_menuNode) return;
    // Through the base, so that transitions cut short here give their touch blocks back.
    stopMenuNodeActions();
    if (animated) {
        // Adding the node to a parent recomputes its opacity: a popup coming out of hiding starts from
        // nothing, one caught half way out goes on from where it is.
        if (opacity > 0 && !_menuNode->isVisible()) setDisplayedOpacity(0);
        if (auto* fade = FadeToWithChild::create(duration, opacity)) {
            _menuNode->runAction(fade);
            return;
        }
    }
    setDisplayedOpacity(opacity);
    // Hidden at once, as the did-hide would leave it.
    if (opacity == 0) _menuNode->setVisible(false);
}

void Popup::setDisplayedOpacity(uint8_t opacity) {
    // Where a fade would end, on the same displayed opacities: setting the node's own opacity instead
    // would not reach the children a fade left at 0, and an own opacity of 0 would hold every later fade
    // at 0 (a fade scales the own opacity).
    _menuNode->updateDisplayedOpacity(opacity);
    if (QfNodeVector* descendants = QfNodeKit::getAllChild(_menuNode.get()))
        for (engine::Node* node : *descendants) node->updateDisplayedOpacity(opacity);
}

}  // namespace natru
