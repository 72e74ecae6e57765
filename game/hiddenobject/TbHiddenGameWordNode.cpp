/*
 * Runs a word cell whose silhouette is revealed by a long press. init finds the children by name
 * and connects the button's touch events; a press schedules update, which drains _hintsValue until
 * reveal is called. Releases and cancelled presses go through hintsButtonOnLeaved, which restores
 * the idle state for the next press. setHintsIcon measures the picture and stores _baseScale, from
 * which the idle size, the reveal's pop and the release are all derived.
 */
#include "game/hiddenobject/TbHiddenGameWordNode.h"

#include <algorithm>
#include <new>

#include "engine/action_interval.h"
#include "engine/animate.h"
#include "engine/animation.h"
#include "engine/label.h"
#include "engine/progress_timer.h"
#include "foundation/QfNodeKit.h"
#include "ndk/android_log.h"
#include "toolkit/actions/QfAnimate.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbHiddenGameWordNode::kRingImage = "gameplay_hidden_o_panel_silhouette_mask.webp";

namespace {

const char* const kTag = "TbHiddenGameWordNode";
// The reveal's pop on the icon, so that a release can stop it before it sets the scale back.
constexpr int kRevealTag = 0x7b10;

// Finds the running animation by its tag, so playAnim has to come first. Without an animation, or
// with one that has no frames, the sprite keeps its present picture.
void showFirstFrame(QfSprite* sprite) {
    auto* animate = dynamic_cast<engine::Animate*>(sprite->getActionByTag(QfAnimate::kTag));
    engine::Animation* animation = animate ? animate->getAnimation() : nullptr;
    if (!animation || animation->getFrames().empty()) return;
    if (engine::SpriteFrame* frame = animation->getFrames().at(0)->getSpriteFrame())
        sprite->setSpriteFrame(frame);
}

}  // namespace

float TbHiddenGameWordNode::baseScaleFor(float width, float height) {
    // The smaller ratio wins, so both sides fit and the proportions stay. A 250 by 100 picture
    // gives min(0.5, 1.25) = 0.5; a 100 by 60 one skips this line and keeps 1, since small
    // pictures are not enlarged.
    if (width > kIconBox || height > kIconBox) return std::min(kIconBox / width, kIconBox / height);
    return 1.0f;
}

TbHiddenGameWordNode* TbHiddenGameWordNode::node() {
    return engine::initAutoreleased(new (std::nothrow) TbHiddenGameWordNode());
}

TbHiddenGameWordNode* TbHiddenGameWordNode::nodeWithCCBFile(const std::string& file) {
    TbHiddenGameWordNode* cell = node();
    // The cell is already autoreleased, so a failed load needs no delete here.
    return cell && cell->initWithCCB(file) ? cell : nullptr;
}

void TbHiddenGameWordNode::onCCBCreated(engine::Node* node, QfMap* /*properties*/) {
    // init looks its children up by name, so it has to wait until the loader has built them.
    if (auto* cell = dynamic_cast<TbHiddenGameWordNode*>(node)) cell->init();
}

TbHiddenGameWordNode::TbHiddenGameWordNode() = default;

TbHiddenGameWordNode::~TbHiddenGameWordNode() {
    unscheduleUpdate();
    // The observers capture a bare this pointer; left registered, they would call into a destroyed
    // cell.
    forgetButton();
}

bool TbHiddenGameWordNode::init() {
    if (!QfNode::init()) return false;
    // Searches the whole subtree and returns a holding pointer, empty when the name is missing. A
    // missing node does not make init fail; the code using it tests the pointer.
    const auto find = [this](const char* name) {
        engine::Node* found = QfNodeKit::getChildByName(this, name, true);
        if (!found) __android_log_print(ANDROID_LOG_WARN, kTag, "no node \"%s\" in the word cell", name);
        return engine::RefPtr<engine::Node>(found);
    };
    _wordLabel = find("wordLabel");
    // Must come before _wordBtn is replaced, while the old button is still known. Without it a
    // second init would register the handlers twice, or leave them on a button the cell no longer
    // refers to.
    forgetButton();
    _wordBtn = find("wordBtn");
    if (_wordBtn) {
        QfTouchDispatcher* touches = QfTouchDispatcher::sharedManager();
        // Registers one handler for one event. The handlers are pointers to virtual methods, so a
        // subclass's override is the one called.
        const auto wire = [this, touches](QfUIControlEvents event,
                                          void (TbHiddenGameWordNode::*handler)(engine::Ref*, engine::Touch*,
                                                                                QfUIControlEvents)) {
            touches->addQfTouchObserver(
                _wordBtn.get(),
                [this, handler](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents value) {
                    // Keeps the cell alive until the handler returns, even if the handler leads to
                    // its removal.
                    engine::RefPtr<TbHiddenGameWordNode> keep(this);
                    (this->*handler)(sender, touch, value);
                },
                event);
        };
        wire(QfUIControlEventTouchDown, &TbHiddenGameWordNode::hintsButtonOnClicked);
        wire(QfUIControlEventTouchUpOutside, &TbHiddenGameWordNode::hintsButtonOnLeaved);
        wire(QfUIControlEventTouchUpInside, &TbHiddenGameWordNode::hintsButtonOnLeaved);
        // A press the system takes away (a call, a gesture) ends without an up: it must not stay held.
        wire(QfUIControlEventTouchCancel, &TbHiddenGameWordNode::hintsButtonOnLeaved);
    }

    _hintsNode = find("hintsNode");
    if (_hintsNode) _hintsNode->setVisible(false);
    engine::RefPtr<engine::Node> icon = find("hintsIcon");
    _hintsIcon = engine::RefPtr<QfSprite>(dynamic_cast<QfSprite*>(icon.get()));
    if (icon && !_hintsIcon) __android_log_print(ANDROID_LOG_WARN, kTag, "\"hintsIcon\" is not a sprite");
    // A black tint leaves only the picture's outline visible; reveal sets white, which shows its
    // own colours again.
    if (_hintsIcon) _hintsIcon->setColor(engine::Color3B::BLACK);

    // The ring outlives a repeated init, so the container does not receive a second one.
    if (!_progressTimer) {
        engine::Sprite* mask = engine::Sprite::create(kRingImage);
        if (!mask) __android_log_print(ANDROID_LOG_WARN, kTag, "the ring image %s did not load", kRingImage);
        _progressTimer = engine::RefPtr<engine::ProgressTimer>(engine::ProgressTimer::create(mask));
        engine::RefPtr<engine::Node> container = find("progressTimerContainer");
        if (container && _progressTimer) container->addChild(_progressTimer.get());
    }
    _hintsValue = kIdleHoldValue;
    return true;
}

bool TbHiddenGameWordNode::initWithCCB(const std::string& file) {
    // The file is loaded into this very cell, so its nodes end up below it, where init searches
    // for them.
    if (!RapidCCB::node(file, this)) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "the word cell file %s did not load", file.c_str());
        return false;
    }
    return init();
}

void TbHiddenGameWordNode::forgetButton() {
    // Asks for an existing dispatcher first, because a cell may be destroyed when there is none.
    if (_wordBtn && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_wordBtn.get());
}

void TbHiddenGameWordNode::setWordLabel(const std::string& text) {
    if (auto* label = dynamic_cast<engine::Label*>(_wordLabel.get())) label->setString(text);
}

void TbHiddenGameWordNode::setHintsIcon(const std::string& file, bool isSpriteSheet) {
    if (!_hintsIcon) return;
    // Stopped first, so that an earlier sheet's animation cannot draw its frames over the new
    // picture.
    _hintsIcon->stopAnim();
    if (isSpriteSheet) {
        _hintsIcon->setAnimFile(file);
        _hintsIcon->setColor(engine::Color3B::BLACK);
        _hintsIcon->playAnim("Play");
        // The animation shows its first frame only on its first step: measured now, the icon would still
        // have the size of the image it showed before.
        showFirstFrame(_hintsIcon.get());
    } else {
        _hintsIcon->setTextureWithFileOrFrame(file);
    }
    const engine::Size size = _hintsIcon->getContentSize();
    _baseScale = baseScaleFor(size.width, size.height);
    // At rest the icon is a little smaller than its fitted size. The 250 by 100 picture with base
    // scale 0.5 gets 0.4 and appears as 100 by 40.
    _hintsIcon->setScale(_baseScale * kIdleIconScale);
}

void TbHiddenGameWordNode::setButtonEnable(bool enabled) {
    if (auto* button = dynamic_cast<QfUIButton*>(_wordBtn.get())) button->setEnabled(enabled);
}

// Does not refill the hold value: it relies on init or the previous release having left it at
// kIdleHoldValue.
void TbHiddenGameWordNode::hintsButtonOnClicked(engine::Ref*, engine::Touch*, QfUIControlEvents) {
    if (_hintsNode) _hintsNode->setVisible(true);
    _holding = true;
    scheduleUpdate();
}

// Uses none of its arguments and assumes no press in progress, so it can also be called directly
// to force the idle state.
void TbHiddenGameWordNode::hintsButtonOnLeaved(engine::Ref*, engine::Touch*, QfUIControlEvents) {
    if (_hintsNode) _hintsNode->setVisible(false);
    _holding = false;
    _revealed = false;
    _hintsValue = kIdleHoldValue;
    if (_hintsIcon) {
        // A pop still running would otherwise set the revealed scale again after this.
        _hintsIcon->stopActionByTag(kRevealTag);
        _hintsIcon->setScale(_baseScale * kIdleIconScale);
        _hintsIcon->setColor(engine::Color3B::BLACK);
    }
    unscheduleUpdate();
}

void TbHiddenGameWordNode::update(float dt) {
    // The second test makes the reveal happen once per press: after it the value stays at or below
    // 0 while the finger is still down.
    if (!_holding || _hintsValue <= 0.0f) return;
    // Draining by elapsed time keeps the hold equally long at different frame rates. A frame of
    // 1/32 s takes 1.25, so 80 frames use up the 100.
    _hintsValue -= kHoldDrainPerSecond * dt;
    // The last frame may overshoot, for example from 1 to -1 in a 0.05 s frame; the ring then gets
    // 0.
    if (_progressTimer) _progressTimer->setPercentage(std::max(_hintsValue, 0.0f));
    // Reaching 0 exactly counts: frames that divide the hold evenly (1/32 s, 1/40 s) end on 0, and a
    // strict test would then never reveal, since the drain stops at 0.
    if (_hintsValue <= 0.0f) reveal();
}

void TbHiddenGameWordNode::reveal() {
    _revealed = true;
    if (!_hintsIcon) return;
    // Ends at the full base scale, not the idle one. With base scale 0.5 the icon goes from 0.4 to
    // 0.6, 0.45 and 0.5 within 0.3 s. The colour below changes at once, without waiting for the
    // pop.
    engine::Action* pop =
        engine::Sequence::create(engine::ScaleTo::create(kPopDuration, _baseScale * 1.2f),
                                 engine::ScaleTo::create(kPopDuration, _baseScale * 0.9f),
                                 engine::ScaleTo::create(kPopDuration, _baseScale), nullptr);
    if (pop) {
        pop->setTag(kRevealTag);
        _hintsIcon->runAction(pop);
    }
    _hintsIcon->setColor(engine::Color3B::WHITE);
}
