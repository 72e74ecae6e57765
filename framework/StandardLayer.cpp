/*
 * Runs the life cycle of a screen: the hooks for entering and quitting a program state, and the
 * presenting and dismissing of modal layers on top of it. Each will-hook leads to its did-hook,
 * directly for program states and through an optional fade or slide for modal layers. The last
 * did-hook hands control on, to the root scene for a program state or to removal from the parent
 * for a dismissed modal layer. The appear and disappear hooks are shared by both paths and switch
 * touch dispatching, so overrides should keep calling the base versions.
 */
#include "framework/StandardLayer.h"

#include <new>

#include "engine/action_ease.h"
#include "engine/action_interval.h"
#include "engine/director.h"
#include "engine/log.h"
#include "foundation/QfCallFunc.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/RootScene.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const StandardLayer::kCannotPresentMessage =
    "Cannot present layer because another layer is presenting";

namespace {
// Shared by the present and dismiss slides, so both directions move with the same easing.
constexpr float kSlideEaseRate = 2.0f;
}

StandardLayer* StandardLayer::create() {
    return engine::initAutoreleased(new (std::nothrow) StandardLayer());
}

StandardLayer::StandardLayer() = default;

StandardLayer::~StandardLayer() {
    // The member is emptied before the child is removed, and the local reference keeps the modal
    // layer alive until removeChild has returned.
    if (engine::RefPtr<StandardLayer> modal = std::move(_modalLayer)) removeChild(modal.get(), true);
}

bool StandardLayer::init() {
    if (!engine::Layer::init()) return false;
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->addObserver(
        this, [this](QfNotification* notification) { keyBackClicked(notification); },
        RootScene::kKeyPadBackClickedNotification, nullptr);
    center->addObserver(
        this, [this](QfNotification* notification) { keyMenuClicked(notification); },
        RootScene::kKeyPadMenuClickedNotification, nullptr);
    return true;
}

bool StandardLayer::initWithUserInfo(QfMap* userInfo) {
    // The map is stored before init runs, so an override of init can already read it through
    // getUserInfo.
    setUserInfo(userInfo);
    return init();
}

QfMap* StandardLayer::getUserInfo() {
    return _userInfo.get();
}

void StandardLayer::setUserInfo(QfMap* userInfo) {
    // Null is ignored, not stored, so a map once set can be replaced here but not cleared.
    if (!userInfo || userInfo == _userInfo) return;
    _userInfo.reset(userInfo);
}

// Appearing and disappearing

void StandardLayer::layerWillAppear(bool) {}

void StandardLayer::layerDidAppear(bool) {
    QfTouchDispatcher::sharedManager()->setDispatchTouchEnable(true);
}

void StandardLayer::layerWillDisappear(bool) {
    // The layer that leaves takes the block and the one that arrives releases it in
    // layerDidAppear. On a modal present the parent blocks and the modal layer releases; on a
    // dismiss the roles swap.
    QfTouchDispatcher::sharedManager()->setDispatchTouchEnable(false);
}

void StandardLayer::layerDidDisappear(bool) {}

// Keys

void StandardLayer::handleKeyBackClicked() {}

void StandardLayer::handleKeyMenuClicked() {}

void StandardLayer::keyBackClicked(QfNotification*) {
    handleKeyBackClicked();
}

void StandardLayer::keyMenuClicked(QfNotification*) {
    handleKeyMenuClicked();
}

// Modal layers

void StandardLayer::presentModalLayer(StandardLayer* layer, bool animated) {
    if (!layer) return;
    if (_modalLayer) {
        engine::log("StandardLayer", "%s", kCannotPresentMessage);
        return;
    }
    _modalLayer.reset(layer);
    // The layer has to be a child before layerWillPresent runs, because that hook finds the
    // presenting layer through getParent.
    addChild(layer);
    layer->layerWillPresent(animated);
}

void StandardLayer::dismissModalLayer(bool animated) {
    if (_modalLayer) {
        // Recursion removes one layer per call, from the top. If A presents B and B presents C,
        // A's call goes to B, which dismisses C; B stays presented. The same call on C finds no
        // modal layer there, climbs to B and also dismisses C.
        if (_modalLayer->getModalLayer()) {
            _modalLayer->dismissModalLayer(animated);
            return;
        }
        // Without animation the layer takes itself off this one inside the call; our reference keeps it
        // alive until the call is over.
        const engine::RefPtr<StandardLayer> modal = std::move(_modalLayer);
        modal->layerWillDismiss(animated);
        return;
    }
    // A layer whose parent is not a StandardLayer, such as a screen placed directly in the root
    // scene, ends the climb and nothing happens.
    if (StandardLayer* parent = getParentLayer()) parent->dismissModalLayer(animated);
}

StandardLayer* StandardLayer::getModalLayer() {
    return _modalLayer.get();
}

StandardLayer* StandardLayer::getParentLayer() {
    return dynamic_cast<StandardLayer*>(getParent());
}

void StandardLayer::setModalTransitionDuration(float duration) {
    _modalTransitionDuration = duration;
}

float StandardLayer::getModalTransitionDuration() {
    return _modalTransitionDuration;
}

void StandardLayer::setModalTransitionStyle(QfModalTransitionStyle style) {
    _modalTransitionStyle = style;
}

QfModalTransitionStyle StandardLayer::getModalTransitionStyle() {
    return _modalTransitionStyle;
}

void StandardLayer::layerWillPresent(bool animated) {
    stopAllActions();
    layerWillAppear(animated);
    // The presenting layer gets its disappear hooks although nothing here hides it or takes it off
    // the scene; it stays in place beneath the modal layer.
    if (StandardLayer* parent = getParentLayer()) parent->layerWillDisappear(animated);
    handlePresentModalLayerAnimation(_modalTransitionStyle, animated);
}

void StandardLayer::layerDidPresent(bool animated) {
    layerDidAppear(animated);
    if (StandardLayer* parent = getParentLayer()) parent->layerDidDisappear(animated);
}

void StandardLayer::layerWillDismiss(bool animated) {
    stopAllActions();
    layerWillDisappear(animated);
    if (StandardLayer* parent = getParentLayer()) parent->layerWillAppear(animated);
    handleDismissModalLayerAnimation(_modalTransitionStyle, animated);
}

void StandardLayer::layerDidDismiss(bool animated) {
    layerDidDisappear(animated);
    // The parent is told before the removal, since getParentLayer finds nothing once this layer is
    // detached. Removal comes last because it may drop the final reference to this layer.
    if (StandardLayer* parent = getParentLayer()) parent->layerDidAppear(animated);
    removeFromParentAndCleanup(true);
}

engine::Vec2 StandardLayer::offscreenOffset(QfModalTransitionStyle style) const {
    // Read on every call, so a slide uses the window size of that moment. With a 960 by 640
    // window, sliding from the bottom gives (0, -640) and from the right (960, 0).
    const engine::Size window = engine::Director::getInstance()->getWinSize();
    switch (style) {
        case kQfModalTransitionStyleSlideFromBottom:
            return engine::Vec2(0.0f, -window.height);
        case kQfModalTransitionStyleSlideFromTop:
            return engine::Vec2(0.0f, window.height);
        case kQfModalTransitionStyleSlideFromRight:
            return engine::Vec2(window.width, 0.0f);
        case kQfModalTransitionStyleSlideFromLeft:
            return engine::Vec2(-window.width, 0.0f);
        default:
            return engine::Vec2(0.0f, 0.0f);
    }
}

void StandardLayer::handlePresentModalLayerAnimation(QfModalTransitionStyle style, bool animated) {
    const float duration = _modalTransitionDuration;
    if (style == kQfModalTransitionStyleFade) {
        if (!animated) {
            layerDidPresent(false);
            return;
        }
        // Saved before the sequence starts, because its first step turns cascading on so that the
        // children fade along with the layer. The last step puts the saved value back before the
        // did-hook runs.
        const bool cascade = isCascadeOpacityEnabled();
        runAction(engine::Sequence::create(QfCallFunc::create([this] { setCascadeOpacityEnabled(true); }),
                                           engine::FadeIn::create(duration),
                                           QfCallFunc::create([this, cascade] {
                                               setCascadeOpacityEnabled(cascade);
                                               layerDidPresent(false);
                                           })));
        return;
    }
    if (!animated) {
        // Needed without animation too: an earlier slide dismissal leaves the layer at its
        // offscreen offset, and presenting it again must bring it back to the origin.
        setPosition(engine::Vec2(0.0f, 0.0f));
        layerDidPresent(false);
        return;
    }
    setPosition(offscreenOffset(style));
    runAction(engine::Sequence::create(
        engine::EaseIn::create(engine::MoveTo::create(duration, engine::Vec2(0.0f, 0.0f)), kSlideEaseRate),
        QfCallFunc::create([this] { layerDidPresent(false); })));
}

void StandardLayer::handleDismissModalLayerAnimation(QfModalTransitionStyle style, bool animated) {
    const float duration = _modalTransitionDuration;
    if (style == kQfModalTransitionStyleFade) {
        if (!animated) {
            layerDidDismiss(false);
            return;
        }
        const bool cascade = isCascadeOpacityEnabled();
        runAction(engine::Sequence::create(QfCallFunc::create([this] { setCascadeOpacityEnabled(true); }),
                                           engine::FadeOut::create(duration),
                                           QfCallFunc::create([this, cascade] {
                                               setCascadeOpacityEnabled(cascade);
                                               layerDidDismiss(false);
                                           })));
        return;
    }
    // An unknown style yields a zero offset: an animated dismissal then still lasts the full
    // duration before the layer is removed, but heads for the origin.
    const engine::Vec2 offset = offscreenOffset(style);
    if (!animated) {
        setPosition(offset);
        layerDidDismiss(false);
        return;
    }
    // The move starts from wherever the layer stands now, so no start position is set, unlike when
    // presenting.
    runAction(engine::Sequence::create(
        engine::EaseIn::create(engine::MoveTo::create(duration, offset), kSlideEaseRate),
        QfCallFunc::create([this] { layerDidDismiss(false); })));
}

// Program states

void StandardLayer::enterProgramState(int state, QfMap* userInfo) {
    layerWillEnterProgramState(state, userInfo);
}

void StandardLayer::quitProgramState(int state, QfMap* userInfo) {
    layerWillQuitProgramState(state, userInfo);
}

void StandardLayer::layerWillEnterProgramState(int state, QfMap* userInfo) {
    layerWillAppear(false);
    // In the base the did-hook follows at once, so the whole entry completes inside
    // enterProgramState. An override that delays this call must still make it, or the root scene
    // never hears that the state was entered.
    layerDidEnterProgramState(state, userInfo);
}

void StandardLayer::layerDidEnterProgramState(int state, QfMap* userInfo) {
    layerDidAppear(false);
    if (RootScene* root = RootScene::sharedManager()) root->didEnterProgramState(state, userInfo);
}

void StandardLayer::layerWillQuitProgramState(int state, QfMap* userInfo) {
    // The block taken here outlasts this layer's own hooks; it is released when the next screen
    // reaches layerDidAppear.
    layerWillDisappear(false);
    layerDidQuitProgramState(state, userInfo);
}

void StandardLayer::layerDidQuitProgramState(int state, QfMap* userInfo) {
    layerDidDisappear(false);
    // Reported last, after this layer's own hook, because the root scene answers by scheduling the
    // entry of the next state.
    if (RootScene* root = RootScene::sharedManager()) root->didQuitProgramState(state, userInfo);
}

// Banner

bool StandardLayer::layerCouldShowBanner() {
    // The three banner getters return protected fields that this class never changes after
    // construction, so a subclass sets the fields or overrides the getters. Unchanged, they give
    // false, false and "banner".
    return _couldShowBanner;
}

bool StandardLayer::layerBannerAnimated() {
    return _bannerAnimated;
}

std::string StandardLayer::layerBannerZone() {
    return _bannerZone;
}
