// The challenge (a wave marker per completed round, the chest result with its unlock and instant
// opening), the lightning overlay that flashes open now and then, and the torch light that wanders over
// the dark scene.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/director.h"
#include "engine/label.h"
#include "engine/random.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbLootBoxManager.h"
#include "game/core/TbOpenLootBoxAnimationMenu.h"
#include "game/core/TbUseCurrencyMenu.h"
#include "game/hiddenobject/TbHiddenObjectLayer.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"

namespace {

const char* const kTag = "TbHiddenObjectLayer";
const char* const kChallengeResultFile = "TbChallengeResultMenu.ccb";
const char* const kChallengeFailFile = "TbChallengeResultMenu_Fail.ccb";
const char* const kInstantFinishKey = "CONFIRM_INSTANT_FINISH";
// Seconds from building the result scene to the chest's sound.
constexpr float kCollectedSfxDelay = 1.6333f;
constexpr int kCurrencyMenuZOrder = 10;
// Share of the full time cost that opening at once takes. The price label and instantOpenPrice
// both use it, so the price shown and the price charged stay equal.
constexpr double kInstantOpenShare = 0.5;
// The torch's light wanders this far from the clipping node's origin, at this speed.
constexpr int kTorchRangeX = 480;
constexpr int kTorchRangeY = 360;
// 0.005 seconds a point is 200 points a second. The longest trip between two targets, corner to
// corner of the 960 by 720 area, is 1200 points and takes 6 seconds.
constexpr float kTorchSecondsPerPoint = 0.005f;

TbHiddenObjectManager* manager() {
    return TbHiddenObjectManager::sharedManager();
}

void play(const std::string& sound) {
    QfSoundEventManager::sharedManager()->playSoundEvent(sound);
}

// Below the container (a missing one is logged with its name).
engine::Node* inside(engine::Node* container, const std::string& name) {
    // A null container ends in the same log line and null result as a missing child, so callers
    // need no check of their own.
    engine::Node* node = container ? QfNodeKit::getChildByName(container, name, true) : nullptr;
    if (!node)
        __android_log_print(ANDROID_LOG_WARN, kTag, "challenge result node \"%s\" not found: skipped",
                            name.c_str());
    return node;
}

// Null is ignored, so the result of a lookup can be passed straight in.
void showNode(engine::Node* node, bool visible) {
    if (node) node->setVisible(visible);
}

// The cast gives null both for a missing node and for one that is not a label; either is left as
// it is.
void setLabel(engine::Node* node, const std::string& text) {
    if (auto* label = dynamic_cast<engine::Label*>(node)) label->setString(text);
}

void setImage(engine::Node* node, const std::string& image) {
    if (auto* sprite = dynamic_cast<QfSprite*>(node)) sprite->setTextureWithFileOrFrame(image);
}

// Up to six significant digits, no trailing zeros.
std::string decimal(double value) {
    char text[32];
    // The %g format writes 12 as "12" and 2.5 as "2.5". Whole numbers up to 999999 keep all their
    // digits.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Turns the time the chest needs to unlock into its price in game points, before the
// instant-opening share is applied. Without a game state there is no time to look up, and the
// result is 0.
int boxTimeCost(const std::string& box) {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    return data ? data->getTimeToGamePointCost(data->getLootBoxRequiredTime(box)) : 0;
}

}  // namespace

// ---- Rules ----

std::string TbHiddenObjectLayer::challengeEndingImage(int completed, int maxRounds) {
    // The full run is tested first, so a challenge of only two rounds still gets the best text at
    // 2. With a maximum of 6, rounds 1 and 2 give the first text, 3 to 5 the second and 6 the
    // third.
    if (completed >= maxRounds) return "ending_text_03.png";
    if (completed > 2) return "ending_text_02.png";
    return "ending_text_01.png";
}

// Rounded up, never down: a cost of 5 halves to 2.5 and becomes 3, a cost of 1 becomes 1, and 0
// stays 0.
int TbHiddenObjectLayer::instantOpenPrice(int timeCost) {
    return static_cast<int>(std::ceil(timeCost * kInstantOpenShare));
}

// ---- Challenge ----

void TbHiddenObjectLayer::handleChallengeGoNextRound(QfNotification*) {
    // The manager raises its round before it posts this notification, so the number equals the
    // rounds completed: clearing the first round shows challengeWaveNode_1. The last round posts
    // the end of the game instead and shows no marker here.
    engine::Node* waves = requireNode("challengeWaveTopNode");
    if (!waves) return;
    const std::string name = "challengeWaveNode_" + std::to_string(manager()->getCurChallengeRound());
    engine::Node* wave = QfNodeKit::getChildByName(waves, name, true);
    if (!wave) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "wave marker \"%s\" not found: skipped", name.c_str());
        return;
    }
    wave->setVisible(true);
}

// The map is not used: round, slot and chest ID come from the manager, which stores them before it
// announces the end. The scene has to join the container first, because the lookups that follow
// search the container for the nodes it brings.
void TbHiddenObjectLayer::playChallengeResultAnim(QfMap*) {
    engine::Node* container = requireNode("challengeResultContainer");
    if (!container) return;
    TbHiddenObjectManager* round = manager();
    const int maxRounds = round->getMaxChallengeRound();
    const int completed = std::min(round->getCurChallengeRound(), maxRounds);
    // The slot is -1 when no slot was free for the chest, and also when no chest was won.
    const bool boxFull = round->getChallengeRewardLootBoxSlot() == -1;

    const char* file = completed > 0 ? kChallengeResultFile : kChallengeFailFile;
    if (completed == 0) play("sfx_failed");
    if (engine::Node* menu = RapidCCB::node(file, nullptr, container)) {
        container->addChild(menu);
        if (completed > 0) RapidCCB::playTimeline(menu, boxFull ? "fullBox" : "play", true);
    } else {
        __android_log_print(ANDROID_LOG_WARN, kTag, "\"%s\" cannot be built: no challenge result", file);
    }

    // Sets the member even when the button is missing, so that null replaces a button kept from an
    // earlier result. Only a button that was found gets the handler.
    auto wire = [this, container](
                    const char* name, engine::RefPtr<engine::Node>& member,
                    void (TbHiddenObjectLayer::*handler)(engine::Ref*, engine::Touch*, QfUIControlEvents)) {
        engine::Node* button = QfNodeKit::getChildByName(container, name, true);
        member = engine::RefPtr<engine::Node>(button);
        if (!button) {
            __android_log_print(ANDROID_LOG_WARN, kTag, "challenge button \"%s\" not found: skipped", name);
            return;
        }
        wireButton(button, handler);
    };
    wire("nextBtn", _challengeNextButton, &TbHiddenObjectLayer::nextButtonOnClick);
    wire("playAgainBtn", _challengePlayAgainButton, &TbHiddenObjectLayer::playAgainButtonOnClick);
    if (completed == 0) {
        // The failure scene has no box: its open buttons, if any, stay unwired.
        _challengeStartOpenButton.reset();
        _challengeInstantOpenButton.reset();
        return;
    }
    wire("startOpenButton", _challengeStartOpenButton,
         &TbHiddenObjectLayer::challengeStartOpenBoxButtonOnClick);
    wire("instantOpenButton", _challengeInstantOpenButton,
         &TbHiddenObjectLayer::challengeInstantOpenBoxButtonOnClick);

    setImage(inside(container, "result"), challengeEndingImage(completed, maxRounds));
    for (int i = 1; i <= maxRounds; ++i) {
        // The inner node has the same name in each holder, so the search must start at the holder
        // and not at the container. With 4 rounds completed, sapphires 1 to 4 show and the later
        // ones are hidden.
        engine::Node* holder = inside(container, "sapphire_" + std::to_string(i));
        showNode(holder ? inside(holder, "sapphire") : nullptr, i <= completed);
    }
    const std::string box = round->getChallengeRewardLootBoxID();
    if (inside(container, "lootBoxNode")) {
        TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
        if (data) {
            setImage(inside(container, "lootBox_base"), data->getLootBoxBaseFile(box));
            setImage(inside(container, "lootBox_cover"), data->getLootBoxCoverFile(box));
            const std::string sound = data->getLootBoxCollectedSfx(box);
            // The sound name is captured by value, since the callback runs after this method has
            // returned.
            if (!sound.empty())
                runAction(engine::Sequence::create(engine::DelayTime::create(kCollectedSfxDelay),
                                                   engine::CallFunc::create([sound] { play(sound); })));
        }
    }
    showNode(inside(container, "lootBoxFull"), boxFull);
    // Exactly one of the two open buttons is shown: a chest in a slot can start its unlocking,
    // while one without a slot can only be opened at once.
    showNode(_challengeInstantOpenButton.get(), boxFull);
    showNode(_challengeStartOpenButton.get(), !boxFull);
    const int cost = boxTimeCost(box);
    setLabel(inside(container, "gemOriCost"), decimal(cost));
    // Rounded like instantOpenPrice, so a cost of 5 shows 5 as the original price and 3 as the
    // price to pay.
    setLabel(inside(container, "gemCost"), decimal(std::ceil(cost * kInstantOpenShare)));
}

// Starts unlocking the chest at most once and then leaves the screen, even when there was nothing
// to start. _boxHandled must be set before nextButtonOnClick, which passes it on to the leaving
// code.
void TbHiddenObjectLayer::challengeStartOpenBoxButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                             QfUIControlEvents event) {
    // Leaving may drop the last other reference to this layer while the method is still running.
    const engine::RefPtr<TbHiddenObjectLayer> keep(this);
    const int slot = manager()->getChallengeRewardLootBoxSlot();
    if (slot > 0 && !_boxHandled) {
        TbLootBoxManager::sharedManager()->startUnlockBox(slot);
        _boxHandled = true;
    }
    nextButtonOnClick(sender, touch, event);
}

// Only sets up and shows the popup. Payment and opening follow in its confirm callback, so closing
// the popup without confirming costs nothing here.
void TbHiddenObjectLayer::challengeInstantOpenBoxButtonOnClick(engine::Ref*, engine::Touch*,
                                                               QfUIControlEvents) {
    TbHiddenObjectManager* round = manager();
    const std::string box = round->getChallengeRewardLootBoxID();
    // Opened already, or nothing won: nothing to pay for.
    if (_boxHandled || (box.empty() && round->getChallengeRewardLootBoxSlot() <= 0)) return;
    const int price = instantOpenPrice(boxTimeCost(box));
    // With too few game points the tap ends here, with neither popup nor sound.
    if (TbGameSaveManager::sharedManager()->getGamePoint() < price) return;
    engine::Node* container = requireNode("challengeResultContainer");
    // The popup is made and placed once and then reused; its price and callback are set again on
    // each tap. If it could not be made, the member stays empty and the next tap tries again.
    if (!_useCurrencyMenu) {
        _useCurrencyMenu = engine::RefPtr<TbUseCurrencyMenu>(TbUseCurrencyMenu::create());
        if (!_useCurrencyMenu) return;
        if (engine::Node* menu = _useCurrencyMenu->getMenuNode())
            QfNodeKit::changeParent(menu, container ? container : popupParent(), kCurrencyMenuZOrder);
    }
    _useCurrencyMenu->setLocalizedContent(kInstantFinishKey, {price});
    _useCurrencyMenu->setCurrencyAmount(price);
    // The popup lives below this screen, so its callback never outlives it. The balance may have changed
    // while the popup showed: it is checked again when the player confirms.
    _useCurrencyMenu->setConfirmCallback([this, price] {
        const engine::RefPtr<TbHiddenObjectLayer> keep(this);
        // Checked before any spending, so a second confirmation after the opening does not charge
        // again.
        if (_boxHandled) return;
        if (!TbUseCurrencyMenu::spendGamePointIfEnough(price)) {
            __android_log_print(ANDROID_LOG_WARN, kTag, "instant opening refused: fewer than %d gems", price);
            return;
        }
        handleConfirmLootBoxInstantFinish();
    });
    _useCurrencyMenu->showMenu(true);
    play("sfx_openBox_instantOpen");
}

// Runs after payment. A chest in a slot is opened through the slot, one without a slot by its ID.
// Setting _boxHandled at the end keeps both open buttons from handling the same chest again.
void TbHiddenObjectLayer::handleConfirmLootBoxInstantFinish() {
    const engine::RefPtr<TbHiddenObjectLayer> keep(this);
    TbHiddenObjectManager* round = manager();
    const int slot = round->getChallengeRewardLootBoxSlot();
    const std::string box = round->getChallengeRewardLootBoxID();
    engine::Node* container = requireNode("challengeResultContainer");
    // Looked up before the chest popup joins the container: it has nodes of the same names.
    engine::Node* instant = _challengeInstantOpenButton.get();
    engine::Node* cover = container ? inside(container, "lootBox_cover") : nullptr;
    engine::Node* full = container ? inside(container, "lootBoxFull") : nullptr;

    TbLootBoxManager* boxes = TbLootBoxManager::sharedManager();
    QfVector* items = nullptr;
    if (slot > 0)
        items = boxes->openBox(slot, nullptr);
    else if (!box.empty())
        items = boxes->openBox(box, nullptr);
    // Holds the items until the end of the method, while the popup is built from them.
    const engine::RefPtr<QfVector> opened(items);

    if (items && !items->empty()) {
        QfMap* info = QfMap::create();
        info->insert(TbLootBoxManager::kLootBoxID, QfValue::create(box));
        info->insert(TbLootBoxManager::kLootBoxResult, items);
        // The old popup's node was moved under another parent, so it is taken out there before the
        // member lets go of the popup.
        if (_openLootBoxAnimationMenu) _openLootBoxAnimationMenu->removeMenuNode();
        _openLootBoxAnimationMenu =
            engine::RefPtr<TbOpenLootBoxAnimationMenu>(TbOpenLootBoxAnimationMenu::createWithUserInfo(info));
        if (_openLootBoxAnimationMenu) {
            if (engine::Node* menu = _openLootBoxAnimationMenu->getMenuNode())
                QfNodeKit::changeParent(menu, container ? container : popupParent(), 0);
            _openLootBoxAnimationMenu->showMenu(true);
        }
    }
    showNode(instant, false);
    showNode(cover, false);
    showNode(full, false);
    _boxHandled = true;
}

// ---- Lightning ----

void TbHiddenObjectLayer::scheduleNextLightning() {
    engine::Node* overlay = requireNode("lightningNode");
    if (!overlay) return;
    // One run takes 0.5 + 1 + 0.2 + 0.5 + 0.3 + 0.2 + 0.5 = 3.2 seconds and ends at
    // kLightningOpacity, so the fade at the start of the next run is what removes it. Only then is
    // the timer set, to between 1 and 3 seconds in tenths: a draw of 17 gives 1.7.
    overlay->runAction(engine::Sequence::create(
        engine::FadeOut::create(0.5f), engine::DelayTime::create(1.0f),
        engine::FadeTo::create(0.2f, kLightningOpacity), engine::FadeOut::create(0.5f),
        engine::DelayTime::create(0.3f), engine::FadeTo::create(0.2f, kLightningOpacity),
        engine::DelayTime::create(0.5f),
        // The overlay is this screen's child: the callback goes with the screen.
        engine::CallFunc::create([this] { _lightningTimer = engine::randomInt(10, 30) * 0.1f; })));
}

// ---- Torch ----

void TbHiddenObjectLayer::updateTorchMaskPos() {
    // Each move ends by calling this method again, so one call keeps the light wandering. A second
    // call from outside would start a second chain of moves on the same stencil.
    if (!_torchStencil) return;
    const engine::Vec2 target(static_cast<float>(engine::randomInt(-kTorchRangeX, kTorchRangeX)),
                              static_cast<float>(engine::randomInt(-kTorchRangeY, kTorchRangeY)));
    // The time grows with the distance, which keeps the speed even: 300 points take 1.5 seconds.
    const float duration = _torchStencil->getPosition().distance(target) * kTorchSecondsPerPoint;
    // The stencil is held by this screen, and its action dies with it.
    _torchStencil->runAction(
        engine::Sequence::create(engine::MoveTo::create(duration, target),
                                 engine::CallFunc::create([this] { updateTorchMaskPos(); })));
}
