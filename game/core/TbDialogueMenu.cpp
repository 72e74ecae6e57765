/*
 * Plays a dialogue on the nodes of a loaded scene: each step becomes a change of texture, opacity,
 * tint, scale or text on the side it names. The steps themselves come from TbDialogueManager. A
 * tap on the next button goes to its runNextAction, and the popup also reports to it when it has
 * been shown or hidden. The node pointers are plain, so they are filled in updateInterface and
 * must be cleared by forgetInterface before the menu node goes. Methods that call into the manager
 * and may lose their last owner there hold a reference to the popup until they return.
 */
#include "game/core/TbDialogueMenu.h"

#include <cmath>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_interval.h"
#include "engine/ref_ptr.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbGameStateManager.h"
#include "toolkit/actions/QfActions.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIControlEvents.h"

const char* const TbDialogueMenu::kNextSound = "sfx_dialogue_next";
const char* const TbDialogueMenu::kBackSound = "btn_back";

namespace {

// One tag per animated property: a newer change of the property replaces the one still running, so a
// fade-out left over from the previous step cannot hide a character that has just been shown.
constexpr int kFadeTag = 0x5110;
constexpr int kTintTag = 0x5111;
constexpr int kScaleTag = 0x5112;
constexpr int kNameBoxTag = 0x5113;

const engine::Color3B kLit(255, 255, 255);
// Grey 166 of 255 tints a sprite to about 65 percent of its brightness.
const engine::Color3B kDimmed(TbDialogueMenu::kDimmedGrey, TbDialogueMenu::kDimmedGrey,
                              TbDialogueMenu::kDimmedGrey);

void play(const char* sound) {
    QfSoundEventManager::sharedManager()->playSoundEvent(sound);
}

bool sameColor(const engine::Color3B& a, const engine::Color3B& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

void runTagged(engine::Node* node, engine::Action* action, int tag) {
    // Stopping comes before the null test, so a failed create still ends the older action and
    // leaves the property where it stood.
    node->stopActionByTag(tag);
    if (!action) return;
    action->setTag(tag);
    node->runAction(action);
}

void fadeTo(engine::Node* node, uint8_t opacity, bool animate) {
    // Stopped before the comparison, because the present value says nothing about a running
    // action. A sprite at 255 whose fade-out was started in this same frame still reads 255;
    // returning without the stop would let it fade away.
    node->stopActionByTag(kFadeTag);
    if (node->getOpacity() == opacity) return;
    if (animate) {
        runTagged(node, engine::FadeTo::create(TbDialogueMenu::kAnimationDuration, opacity), kFadeTag);
    } else {
        node->setOpacity(opacity);
    }
}

void tintTo(engine::Node* node, const engine::Color3B& color, bool animate) {
    node->stopActionByTag(kTintTag);
    // The channels are whole numbers, so an exact comparison is enough here, unlike the scale
    // below.
    if (sameColor(node->getColor(), color)) return;
    if (animate) {
        runTagged(node, engine::TintTo::create(TbDialogueMenu::kAnimationDuration, color), kTintTag);
    } else {
        node->setColor(color);
    }
}

void scaleTo(engine::Node* node, float scale, bool animate) {
    node->stopActionByTag(kScaleTag);
    // Scales are floats and an animation may end slightly off its target, hence the tolerance. It
    // is well below the 0.1 between 1.0 and kListeningScale, so a real change between speaking and
    // listening is not skipped.
    if (std::fabs(node->getScaleY() - scale) <= 0.01f && std::fabs(node->getScaleX() - scale) <= 0.01f)
        return;
    if (animate) {
        runTagged(node, engine::ScaleTo::create(TbDialogueMenu::kAnimationDuration, scale), kScaleTag);
    } else {
        node->setScale(scale);
    }
}

TbDialogueManager* manager() {
    return TbDialogueManager::sharedManager();
}

}  // namespace

TbDialogueMenu* TbDialogueMenu::createInstance() {
    return qfCreateInstance<TbDialogueMenu>();
}

TbDialogueMenu::~TbDialogueMenu() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbDialogueMenu::init() {
    return engine::Node::init();
}

void TbDialogueMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    // Below the menu node only: the rest of the file's tree goes once it is loaded.
    engine::Node* menu = _menuNode.get();
    // The lookups follow the base call because they search below _menuNode, which is read only
    // after the base has handled the root.
    _nameBoxA = QfNodeKit::getChildByName(menu, "nameBoxA", true);
    _nameBoxB = QfNodeKit::getChildByName(menu, "nameBoxB", true);
    if (_nameBoxA) _nameBoxA->setVisible(false);
    if (_nameBoxB) _nameBoxB->setVisible(false);
    // A node with the right name but another type gives null from the cast and is then treated
    // like a missing one.
    _dialogueBg = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(menu, "dialogueBg", true));
    _characterA = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(menu, "characterA", true));
    _characterB = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(menu, "characterB", true));
    _content = dynamic_cast<QfLabel*>(QfNodeKit::getChildByName(menu, "content", true));
    _nextButton = QfNodeKit::getChildByName(menu, "nextButton", true);
    if (_nextButton) {
        // The observer holds a plain this, so it must be removed before the popup dies;
        // forgetInterface does that and needs _nextButton for it.
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            _nextButton,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                nextButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
}

void TbDialogueMenu::removeMenuNode() {
    // Must run before the base call: the button has to exist while its observer is removed, and no
    // pointer may outlast the nodes.
    forgetInterface();
    natru::Popup::removeMenuNode();
}

void TbDialogueMenu::forgetInterface() {
    // This also runs from the destructor, so the dispatcher is used only if it exists at that
    // moment. A second run after removeMenuNode finds _nextButton null and does nothing.
    if (_nextButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObserversForEvent(_nextButton,
                                                                           QfUIControlEventTouchUpInside);
    _nextButton = nullptr;
    _nameBoxA = _nameBoxB = nullptr;
    _dialogueBg = _characterA = _characterB = nullptr;
    _content = nullptr;
}

void TbDialogueMenu::menuDidShow() {
    // The manager may remove this popup at once (nothing left to show).
    const engine::RefPtr<TbDialogueMenu> keep(this);
    natru::Popup::menuDidShow();
    // Set before the manager is told, so a step started from its handler already gets true from
    // getMenuDidShow.
    _menuDidShow = true;
    manager()->handleDialogueMenuDidShow();
}

void TbDialogueMenu::menuDidHide() {
    const engine::RefPtr<TbDialogueMenu> keep(this);
    natru::Popup::menuDidHide();
    _menuDidShow = false;
    // A popup the manager has already let go must not end the dialogue that replaced it.
    if (manager()->getCurDialogueMenu() == this) manager()->removeDialogueMenu();
}

void TbDialogueMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    const engine::RefPtr<TbDialogueMenu> keep(this);
    if (!getIsShowingMenu()) return;
    // A call from code, without a sender or a touch, closes the popup silently.
    if (sender && touch) play(kBackSound);
    hideMenu(true);
}

std::string TbDialogueMenu::getCCBFile() {
    return manager()->getCCBFile();
}

engine::Node* TbDialogueMenu::getNameBox(const std::string& side) const {
    if (side == "A") return _nameBoxA;
    if (side == "B") return _nameBoxB;
    return nullptr;
}

QfSprite* TbDialogueMenu::getCharacter(const std::string& side) const {
    if (side == "A") return _characterA;
    if (side == "B") return _characterB;
    return nullptr;
}

void TbDialogueMenu::setCharacter(const std::string& side, const std::string& character) {
    QfSprite* sprite = getCharacter(side);
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    if (sprite && data) {
        sprite->setTextureWithFileOrFrame(data->getCharacterImage(character));
        // Side "B" faces the speaker on the left.
        sprite->setFlippedX(side == "B");
    }
    // Outside the block above, so the name is still set when the side has no sprite.
    setNameBox(side, character);
}

void TbDialogueMenu::setNameBox(const std::string& side, const std::string& character) {
    engine::Node* box = getNameBox(side);
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    if (!box || !data) return;
    // Searched below this side's box, since both boxes have a child called "name" and a search
    // from the menu node could not tell them apart.
    if (auto* name = dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(box, "name", true)))
        name->setString(data->getCharacterName(character));
}

void TbDialogueMenu::showCharacter(const std::string& side, bool animate) {
    QfSprite* sprite = getCharacter(side);
    engine::Node* box = getNameBox(side);
    if (!sprite || !box) return;
    fadeTo(sprite, 255, animate);
    if (!box->isVisible()) setNameBoxVisible(box, true, animate ? kAnimationDuration : 0.0f);
}

void TbDialogueMenu::hideCharacter(const std::string& side, bool animate) {
    QfSprite* sprite = getCharacter(side);
    engine::Node* box = getNameBox(side);
    if (!sprite || !box) return;
    // The sprite only becomes transparent and keeps its texture, so showCharacter can bring it
    // back without another setCharacter.
    fadeTo(sprite, 0, animate);
    if (box->isVisible()) setNameBoxVisible(box, false, animate ? kAnimationDuration : 0.0f);
}

void TbDialogueMenu::showNameBox(const std::string& side, bool animate) {
    engine::Node* box = getNameBox(side);
    // With a delay of 0 the box changes at once even when animate is true; only tint and scale
    // take the 0.3 seconds.
    if (box) setNameBoxVisible(box, true, 0.0f);
    if (QfSprite* sprite = getCharacter(side)) {
        tintTo(sprite, kLit, animate);
        scaleTo(sprite, 1.0f, animate);
    }
}

void TbDialogueMenu::hideNameBox(const std::string& side, bool animate) {
    engine::Node* box = getNameBox(side);
    // This also cancels a pending appearance: after showCharacter("A", true) the box is due in 0.3
    // seconds, and hideNameBox("A", true) called before then keeps it hidden.
    if (box) setNameBoxVisible(box, false, 0.0f);
    if (QfSprite* sprite = getCharacter(side)) {
        tintTo(sprite, kDimmed, animate);
        scaleTo(sprite, kListeningScale, animate);
    }
}

void TbDialogueMenu::setNameBoxVisible(engine::Node* nameBox, bool visible, float delay) {
    // A delayed change still pending from an earlier step would undo this one.
    nameBox->stopActionByTag(kNameBoxTag);
    if (delay <= 0.0f) {
        nameBox->setVisible(visible);
        return;
    }
    // On the name box itself: the call goes with the node, never after it.
    if (auto* call =
            DelayFunc::create([nameBox, visible] { nameBox->setVisible(visible); }, delay, kNameBoxTag)) {
        nameBox->runAction(call);
    } else {
        // Without the delayed action the change is made early rather than lost.
        nameBox->setVisible(visible);
    }
}

void TbDialogueMenu::setContent(const std::string& textKey) {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    if (_content && data) _content->setString(data->praseLocalizedString(textKey));
}

void TbDialogueMenu::changeBackground(const std::string& file) {
    if (_dialogueBg) _dialogueBg->setTextureWithFileOrFrame(file);
}

bool TbDialogueMenu::getMenuDidShow() {
    return _menuDidShow;
}

void TbDialogueMenu::nextButtonOnClick(engine::Ref*, engine::Touch*, QfUIControlEvents) {
    // The last step hides this popup, and a step may start a dialogue that replaces it.
    const engine::RefPtr<TbDialogueMenu> keep(this);
    play(kNextSound);
    manager()->runNextAction();
}
