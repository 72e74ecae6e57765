/*
 * Connects the popup's one button to the home screen's menu state. updateInterface finds the
 * button and observes it, a tap posts the scene-list state and hides the popup, and
 * forgetInterface undoes the observation whenever the nodes go away.
 */
#include "game/hiddenobject/TbNotEnoughStarMenu.h"

#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "game/hiddenobject/TbHomeMenuKit.h"

const char* const TbNotEnoughStarMenu::kCCBFile = "TbNotEnoughStarMenu.ccb";

namespace {
const char* const kTag = "TbNotEnoughStarMenu";
}  // namespace

TbNotEnoughStarMenu* TbNotEnoughStarMenu::create() {
    return qfCreateInstance<TbNotEnoughStarMenu>();
}

TbNotEnoughStarMenu::~TbNotEnoughStarMenu() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbNotEnoughStarMenu::init() {
    return engine::Node::init();
}

std::string TbNotEnoughStarMenu::getCCBFile() {
    return kCCBFile;
}

void TbNotEnoughStarMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    // Drops the button of an earlier load first, so that the pointer and its observer always
    // belong to the present menu node.
    forgetInterface();
    _gotoSceneButton = tbhome::find(kTag, _menuNode.get(), "gotoSceneBtn");
    tbhome::observe(_gotoSceneButton,
                    [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                        goToSceneButtonClick(sender, touch, event);
                    });
}

void TbNotEnoughStarMenu::removeMenuNode() {
    // Must come before the base call: the menu node keeps the button, so the pointer may dangle
    // once that node is gone.
    forgetInterface();
    natru::Popup::removeMenuNode();
}

void TbNotEnoughStarMenu::forgetInterface() {
    tbhome::unobserve(_gotoSceneButton);
    _gotoSceneButton = nullptr;
}

void TbNotEnoughStarMenu::goToSceneButtonClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // Posting the state and hiding may release the popup, and it is still used after the post.
    const engine::RefPtr<TbNotEnoughStarMenu> keep(this);
    tbhome::play(sender, touch, "btn_click");
    tbhome::postMenuState(this, TbMainMenuLayer::kSelectSceneMenuState);
    tbhome::play(sender, touch, "btn_back");
    hideMenu(true);
}
