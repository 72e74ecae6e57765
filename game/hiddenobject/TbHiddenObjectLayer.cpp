/*
 * Runs the playing screen of a round: it builds the scene from the shared manager's data, sorts
 * touches into drag, pinch and tap, and drives the round every frame. The manager holds the
 * round's state, while this layer draws it and tells it when to pause and resume. initWithUserInfo
 * resets the round, finds the nodes, registers buttons and observers, and ends with initGame,
 * which sets the round running. layerDidAppear then plays the countdown, with the round paused
 * until it is over. Multi-touch is switched on for this screen only and is put back when it
 * leaves.
 */
#include "game/hiddenobject/TbHiddenObjectLayer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/clipping_node.h"
#include "engine/director.h"
#include "engine/touch.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/GameApplication.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbOpenLootBoxAnimationMenu.h"
#include "game/core/TbPauseMenu.h"
#include "game/core/TbTopBar.h"
#include "game/core/TbTutorialManager.h"
#include "game/core/TbUseCurrencyMenu.h"
#include "game/hiddenobject/TbHiddenGameObject.h"
#include "game/hiddenobject/TbHiddenGameWordNode.h"
#include "game/hiddenobject/TbHiddenObjectKeyMenu.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game/hiddenobject/TbSceneStarNode.h"
#include "ndk/android_log.h"
#include "platform/VantorWrapper.h"
#include "toolkit/actions/QfSequence.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/particles/QfParticleSystemQuad.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbHiddenObjectLayer::kSceneFile = "TbHiddenObjectLayer.ccb";
const char* const TbHiddenObjectLayer::kStartAnimFile = "GameStartAnim.ccb";

namespace {

const char* const kTag = "TbHiddenObjectLayer";
const char* const kTutorialRoundID = "hiddenObj";
const char* const kCountdownTutorialStep = "countdownTask";
const char* const kTutorialPopup5 = "TbTutorialHiddenObjectGame_Popup_5.ccb";
const char* const kQuitCancelNotification = "kQuitAppCancel";
const char* const kEnterSceneEvent = "Hidden Object: Enter Scene";
const char* const kTorchStencilFile = "solid_color.webp";
constexpr float kTorchStencilScale = 10.0f;
// Where a quit from the pause menu leads: the program state to go to, and the menu state handed to
// it as "targetMenuState".
constexpr int kChapterHomeState = 4;
constexpr int kSceneMenuTarget = 1;

TbHiddenObjectManager* manager() {
    return TbHiddenObjectManager::sharedManager();
}

void play(const char* sound) {
    QfSoundEventManager::sharedManager()->playSoundEvent(sound);
}

engine::Size windowSize() {
    return engine::Director::getInstance()->getWinSize();
}

// Takes null, so the result of findNode can be passed straight in for nodes that a scene file may
// lack.
void showNode(engine::Node* node, bool visible) {
    if (node) node->setVisible(visible);
}

// Every emitter below the node stops (the living particles finish).
void stopParticlesBelow(engine::Node* node) {
    if (!node) return;
    if (auto* particles = dynamic_cast<QfParticleSystemQuad*>(node)) particles->stopSystem();
    for (engine::Node* child : node->getChildren()) stopParticlesBelow(child);
}

bool firstRunTutorialFinished() {
    return TbGameSaveManager::sharedManager()->getFinishedTutorialStep(TbTutorialManager::kFinishedTutorial);
}

}  // namespace

// ---- Pure helpers ----

engine::Vec2 TbHiddenObjectLayer::draggingArea(const engine::Size& window, float scale) {
    // Half of what the scaled scene gains over the window, which is how far it can move to either
    // side before an edge shows: a window 1000 wide at scale 1.5 gives 250. A scale below 1 gives
    // 0, since a negative area would turn the clamp ranges of the callers upside down.
    const float grow = std::max(0.0f, scale - 1.0f);
    return engine::Vec2(window.width / 2 * grow, window.height / 2 * grow);
}

engine::Vec2 TbHiddenObjectLayer::clampScenePosition(const engine::Vec2& position, const engine::Size& window,
                                                     float scale) {
    // Holds the position around the window's centre: 1000 wide at scale 1.5, x stays within
    // 250..750. At scale 1 the range shrinks to the centre itself, so the scene cannot be moved at
    // all.
    const engine::Vec2 area = draggingArea(window, scale);
    const engine::Vec2 centre(window.width / 2, window.height / 2);
    return engine::Vec2(std::clamp(position.x, centre.x - area.x, centre.x + area.x),
                        std::clamp(position.y, centre.y - area.y, centre.y + area.y));
}

engine::Vec2 TbHiddenObjectLayer::limitDragDelta(const engine::Vec2& delta, const engine::Vec2& area) {
    // Bounds a single step only; where the scene ends up is bounded by clampScenePosition
    // afterwards. With no dragging area the step is zero.
    return engine::Vec2(std::clamp(delta.x, -area.x, area.x), std::clamp(delta.y, -area.y, area.y));
}

float TbHiddenObjectLayer::pinchScale(float scale, double previousDistance, double distance) {
    // The change in finger distance is added to the scale, not multiplied with it: fingers going
    // from 100 to 120 apart add 20 × kPinchFactor. A sum that is infinite or not a number leaves
    // the scale as it was, within its bounds.
    const double next = static_cast<double>(scale) + (distance - previousDistance) * kPinchFactor;
    if (!std::isfinite(next)) return std::clamp(scale, kMinScale, kMaxScale);
    return static_cast<float>(
        std::clamp(next, static_cast<double>(kMinScale), static_cast<double>(kMaxScale)));
}

bool TbHiddenObjectLayer::isDrag(const engine::Vec2& start, const engine::Vec2& now) {
    // Callers pass positions of the scene, not of the finger. A finger that slides while the scene
    // is held in place by its bounds therefore still counts as a tap.
    return start.distance(now) > kDragTapThreshold;
}

std::string TbHiddenObjectLayer::formatClock(float elapsedSeconds) {
    // A clock far beyond any round (or not a number) would overflow the conversion.
    if (!std::isfinite(elapsedSeconds) || elapsedSeconds < 0) elapsedSeconds = 0;
    // The fraction is cut off, not rounded: 75.9 becomes 75 and shows as "1:15".
    const long long whole = static_cast<long long>(std::min(elapsedSeconds, 1.0e12f));
    return std::to_string(whole / 60) + ":" + std::to_string(whole % 60);
}

uint8_t TbHiddenObjectLayer::refillPieceOpacity(int piece, float refillTime) {
    // The refill time is split evenly over the pieces, and piece n fades in during its own step,
    // from n × step to (n + 1) × step. At two and a half steps, pieces 0 and 1 are at 255, piece 2
    // is at 127 (half of 255, cut to a whole number) and the later ones are at 0.
    const float step = TbHiddenObjectManager::kHintRefillSeconds / kRefillPieces;
    if (refillTime > (piece + 1) * step) return 255;
    if (refillTime < piece * step) return 0;
    const float share = (refillTime - piece * step) / step * 255.0f;
    return static_cast<uint8_t>(std::clamp(share, 0.0f, 255.0f));
}

float TbHiddenObjectLayer::comboVfxScale(float comboTimeLeft, float maxComboTime) {
    // Written as a negated test so that NaN is caught along with zero and negative maximums,
    // before the division. With 1.5 of 3 seconds left the scale is 0.5.
    if (!(maxComboTime > 0)) return 0;
    return std::clamp(comboTimeLeft / maxComboTime, 0.0f, 1.0f);
}

// ---- Life ----

TbHiddenObjectLayer* TbHiddenObjectLayer::layerWithUserInfo(QfMap* userInfo) {
    return engine::initAutoreleased(
        new (std::nothrow) TbHiddenObjectLayer(),
        [userInfo](TbHiddenObjectLayer* layer) { return layer->initWithUserInfo(userInfo); });
}

TbHiddenObjectLayer::TbHiddenObjectLayer() : _touches(QfVector::create()) {}

TbHiddenObjectLayer::~TbHiddenObjectLayer() {
    // The callbacks registered with the notification centre and the touch dispatcher hold this
    // layer as a plain pointer, so each registration has to be withdrawn here or a later event
    // would call into a destroyed object. The dispatcher is asked for only while it still exists.
    restoreMultiTouch();
    closeTutorialTouchLevel();
    QfNotificationCenter::sharedManager()->removeAllObservers(this);
    if (QfTouchDispatcher::hasInstance()) {
        QfTouchDispatcher* touches = QfTouchDispatcher::sharedManager();
        touches->removeRawTouchesObserver(this);
        for (const auto& button : _wiredButtons) touches->removeQfTouchObservers(button.get());
    }
    // The popups' menu nodes sit under "uiNode"; the popups themselves outlive nothing of this screen.
    if (_keyMenu) _keyMenu->removeMenuNode();
    if (_pauseMenu) _pauseMenu->removeMenuNode();
}

engine::Node* TbHiddenObjectLayer::findNode(const std::string& name) const {
    return QfNodeKit::getChildByName(this, name, true);
}

engine::Node* TbHiddenObjectLayer::requireNode(const std::string& name) const {
    // For nodes whose absence deserves a log line; findNode is the quiet lookup for the rest. Both
    // can return null, so callers check either way.
    engine::Node* node = findNode(name);
    if (!node)
        __android_log_print(ANDROID_LOG_WARN, kTag, "node \"%s\" not found in %s: its part is skipped",
                            name.c_str(), kSceneFile);
    return node;
}

void TbHiddenObjectLayer::wireButton(engine::Node* button,
                                     void (TbHiddenObjectLayer::*handler)(engine::Ref*, engine::Touch*,
                                                                          QfUIControlEvents)) {
    if (!button) return;
    // Kept so that the destructor can withdraw the observer with a button that is still alive,
    // even if it has left the node tree by then.
    _wiredButtons.emplace_back(button);
    QfTouchDispatcher::sharedManager()->addQfTouchObserver(
        button,
        [this, handler](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            // A handler may take the screen down, and this reference keeps the layer alive until
            // the handler has returned. The lambda itself captures a plain pointer: a reference
            // held there would keep the layer from ever reaching the destructor that removes the
            // observer.
            const engine::RefPtr<TbHiddenObjectLayer> keep(this);
            (this->*handler)(sender, touch, event);
        },
        QfUIControlEventTouchUpInside);
}

engine::Node* TbHiddenObjectLayer::popupParent() {
    // A popup outside the running scene would never finish its show or hide, and its pause would last.
    if (_uiNode) return _uiNode.get();
    return this;
}

void TbHiddenObjectLayer::restoreMultiTouch() {
    // Called both when the screen disappears and from the destructor. The flag lets only the first
    // call through, so the later one cannot overwrite a setting that the next screen has made in
    // the meantime.
    if (_multiTouchRestored || !QfTouchDispatcher::hasInstance()) return;
    _multiTouchRestored = true;
    QfTouchDispatcher::sharedManager()->setMultiTouchEnable(_previousMultiTouch);
}

bool TbHiddenObjectLayer::initWithUserInfo(QfMap* userInfo) {
    if (!StandardLayer::initWithUserInfo(userInfo)) return false;
    QfTouchDispatcher* touches = QfTouchDispatcher::sharedManager();
    // Read before the switch below, as this is the value restoreMultiTouch puts back.
    _previousMultiTouch = touches->isMultiTouchEnable();
    _multiTouchRestored = false;
    touches->setMultiTouchEnable(true);

    // A failed build does not fail the init: the alert is shown, the lookups below log their
    // missing nodes, and initGame returns at once without "objNode", so the round is not set
    // running.
    if (!RapidCCB::node(kSceneFile, this))
        TbCommon::showErrorAlertPopup(std::string("[TbHiddenObjectLayer] the scene file ") + kSceneFile +
                                      " cannot be built; the screen has no nodes");
    TbHiddenObjectManager* round = manager();
    // The reset comes before everything below that reads the round, such as its scene name, its
    // chapter and its mode flags.
    round->resetGame();

    _objNode = engine::RefPtr<engine::Node>(requireNode("objNode"));
    _particleNode = engine::RefPtr<engine::Node>(requireNode("particleNode"));
    _uiNode = engine::RefPtr<engine::Node>(requireNode("uiNode"));
    _timeLabel = engine::RefPtr<engine::Node>(requireNode("timeLabel"));

    engine::Node* bottom = requireNode("bottomNode");
    // Node names count from 1 and tags from 0, so the button in "wordNode_3" gets tag 2. The tag
    // is then the slot number as the manager counts it in getDisplayedObject.
    for (int slot = 1; slot <= TbHiddenObjectManager::kDisplaySlots; ++slot) {
        engine::Node* cell =
            bottom ? QfNodeKit::getChildByName(bottom, "wordNode_" + std::to_string(slot), true) : nullptr;
        if (engine::Node* button = cell ? QfNodeKit::getChildByName(cell, "wordBtn", true) : nullptr)
            button->setTag(slot - 1);
    }
    if (engine::Node* hints = requireNode("hintsNode")) {
        stopParticlesBelow(QfNodeKit::getChildByName(hints, "hintsParticleNode", true));
        showNode(QfNodeKit::getChildByName(hints, "refillNode", true), false);
    }
    wireButton(requireNode("hintsButton"), &TbHiddenObjectLayer::hintsButtonOnClick);
    wireButton(requireNode("pauseButton"), &TbHiddenObjectLayer::pauseButtonOnClick);
    showNode(findNode("comboNode"), false);
    if (auto* stars = dynamic_cast<TbSceneStarNode*>(findNode("stageStarNode")))
        stars->setSceneName(round->getSceneName());

    // The result parts share the scene file with the round, so they start hidden and the result
    // button starts disabled.
    showNode(findNode("resultNode"), false);
    showNode(findNode("rewardNodeContainer"), false);
    if (engine::Node* result = findNode("resultButton")) {
        if (auto* button = dynamic_cast<QfUIButton*>(result)) button->setEnabled(false);
        wireButton(result, &TbHiddenObjectLayer::resultButtonOnClick);
    }
    wireButton(findNode("nextBtn"), &TbHiddenObjectLayer::nextButtonOnClick);
    wireButton(findNode("playAgainBtn"), &TbHiddenObjectLayer::playAgainButtonOnClick);
    wireButton(findNode("skipAnimButton"), &TbHiddenObjectLayer::skipAnimButtonOnClick);
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    // Without game data the cost reads 0.
    if (auto* cost = dynamic_cast<engine::Label*>(findNode("playAgainCostLabel")))
        cost->setString(std::to_string(data ? data->getSceneEnergyRequirement(round->getSceneName()) : 0));
    if (auto* stars = dynamic_cast<engine::Label*>(findNode("resultTotalStarLabel")))
        stars->setString(
            std::to_string(TbGameSaveManager::sharedManager()->getChapterUsableStar(round->getChapterID())));
    if (auto* topBar = dynamic_cast<TbTopBar*>(findNode("topBar"))) topBar->setFixStatus(true);

    showNode(findNode("challengeCounterContainer"), round->getIsChallenge());
    showNode(findNode("lightningNode"), round->getIsLightningMode());
    // An inverted clipping node draws its children everywhere except inside the stencil, so the
    // enlarged stencil sprite leaves a hole in them. The sprite is kept in a member so that the
    // hole can be moved later.
    if (auto* torch = dynamic_cast<engine::ClippingNode*>(findNode("torchNode"))) {
        if (QfSprite* stencil = QfSprite::create(kTorchStencilFile)) {
            stencil->setScale(kTorchStencilScale);
            torch->setStencil(stencil);
            _torchStencil = engine::RefPtr<QfSprite>(stencil);
        } else {
            __android_log_print(ANDROID_LOG_WARN, kTag, "torch stencil \"%s\" cannot be loaded",
                                kTorchStencilFile);
        }
        torch->setInverted(true);
    }

    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    // Registers a member function as the handler of one notification. As with the buttons, the
    // layer is held only while the handler runs, because a notification such as the end of the
    // game may lead to the screen being removed.
    auto observe = [this, center](const char* name, void (TbHiddenObjectLayer::*handler)(QfNotification*)) {
        center->addObserver(
            this,
            [this, handler](QfNotification* notification) {
                const engine::RefPtr<TbHiddenObjectLayer> keep(this);
                (this->*handler)(notification);
            },
            name, nullptr);
    };
    observe(TbHiddenObjectManager::kTbHOManager_GameEndNotification, &TbHiddenObjectLayer::gameFinished);
    observe(PopupMenu::kMenuDidHideNotification, &TbHiddenObjectLayer::handleMenuDidHide);
    observe(TbHiddenObjectManager::kTbHOManager_ShowHintsNotification,
            &TbHiddenObjectLayer::objectHintsShowed);
    observe(TbHiddenObjectManager::kTbHOManager_updateHintsNode, &TbHiddenObjectLayer::updateHintsNode);
    observe(TbPauseMenu::kPauseMenu_DidHide, &TbHiddenObjectLayer::handlePauseMenuDidHide);
    observe(TbHiddenGameObject::kHiddenObjectOnClickNotification,
            &TbHiddenObjectLayer::hiddenObjOnClickNotification);
    observe(TbHiddenObjectManager::kTbHOManager_ChallengeGoNextRound,
            &TbHiddenObjectLayer::handleChallengeGoNextRound);
    observe(GameApplication::kWillEnterForegroundNotification,
            &TbHiddenObjectLayer::handleAppWillEnterForeground);
    observe(GameApplication::kDidEnterBackgroundNotification,
            &TbHiddenObjectLayer::handleAppDidEnterBackground);
    // Tutorial steps are observed only when the round is a tutorial or the saved progress stands
    // at the countdown step. _observingTutorial records which case applies.
    if (round->getIsTutorial() ||
        TbGameSaveManager::sharedManager()->getCurTutorialStep() == kCountdownTutorialStep) {
        observe(TbTutorialManager::kTutoStepCallbackNotification,
                &TbHiddenObjectLayer::handleTutorialStepDidFinishedNotification);
        _observingTutorial = true;
    }

    // Touches arrive unsorted here, and the four methods decide between drag, pinch and tap. The
    // callbacks take no reference to the layer themselves; onTouchesEnded and onTouchesCancelled
    // do that on their own, since a tap can set off more than a camera move.
    touches->addRawTouchesObserver(
        this,
        [this](const std::vector<engine::Touch*>& list, engine::Event* event) {
            onTouchesBegan(list, event);
        },
        [this](const std::vector<engine::Touch*>& list, engine::Event* event) {
            onTouchesMoved(list, event);
        },
        [this](const std::vector<engine::Touch*>& list, engine::Event* event) {
            onTouchesEnded(list, event);
        },
        [this](const std::vector<engine::Touch*>& list, engine::Event* event) {
            onTouchesCancelled(list, event);
        });

    scheduleUpdate();
    // Last, because it draws into the nodes found above and then sets the round running.
    initGame();
    return true;
}

bool TbHiddenObjectLayer::initGame() {
    // The scene node is the one part that cannot be skipped, since everything below is placed in
    // it.
    if (!_objNode) return false;
    TbHiddenObjectManager* round = manager();
    const bool mirror = round->getIsMirror();
    // Each sprite is mirrored by itself, with its x scale negated and its position passed through
    // mirroredX. A flip of _objNode as a whole would be lost, because applyCamera sets that node's
    // scale on every pinch.
    const float flip = mirror ? -1.0f : 1.0f;

    // What an earlier fill left behind goes first: the scene's children, the fingers being tracked
    // and the stored sequences. A second call then does not stack one scene on top of another.
    _objNode->removeAllChildren();
    _touches->clear();
    _sequences.clear();
    _dragStartPosition = engine::Vec2::ZERO;

    const engine::Size content = _objNode->getContentSize();
    if (QfSprite* background = QfSprite::create(round->getSceneBgName())) {
        background->setPosition(engine::Vec2(content.width / 2, content.height / 2));
        background->setScaleX(flip);
        _objNode->addChild(background);
    } else {
        __android_log_print(ANDROID_LOG_WARN, kTag, "scene background \"%s\" cannot be loaded",
                            round->getSceneBgName().c_str());
    }

    // All of the round's objects go into the scene, including those not asked for at the moment;
    // handleTap decides which of them can be picked.
    if (const auto* objects = round->getAllObjects()) {
        for (const auto& entry : *objects) {
            TbHiddenGameObject* object = entry.second;
            if (!object) continue;
            const engine::Vec2 at = object->getCustomPosition();
            object->setPosition(engine::Vec2(mirroredX(at.x, mirror), at.y));
            object->setScaleX(flip);
            object->setIsMirror(mirror);
            _objNode->addChild(object, object->getZOrder());
        }
    }

    QfMap* scene = round->getSceneData();
    // No scene data, no list or a value of another type all mean a scene without obstacles.
    if (auto* obstacles = dynamic_cast<QfVector*>(scene ? scene->at("ObstacleList") : nullptr)) {
        for (engine::Ref* item : *obstacles) {
            if (!dynamic_cast<QfMap*>(item)) {
                __android_log_print(ANDROID_LOG_WARN, kTag,
                                    "an \"ObstacleList\" entry is not a dictionary: skipped");
                continue;
            }
            const std::string file =
                QfMapKit::getString(item, "fileName", TbHiddenGameObject::kEmptyFileName);
            const std::string sheet = QfMapKit::getString(item, "spriteSheetFile", "");
            const engine::Vec2 at = QfMapKit::getVec2(item, "position", engine::Vec2::ZERO);
            const int z = QfMapKit::getInt(item, "zOrder", 0);
            const std::string particles = QfMapKit::getString(item, "particleFile", "");
            QfSprite* sprite = nullptr;
            // A sprite sheet takes precedence over "fileName". If the sheet cannot be loaded the
            // plain file is not tried, and the alert below names the one that failed.
            if (!sheet.empty()) {
                sprite = QfSprite::createWithAnimFile(sheet, TbHiddenGameObject::kSpriteSheetAnimName);
                if (sprite) sprite->playAnim(TbHiddenGameObject::kSpriteSheetAnimName);
            } else {
                sprite = QfSprite::create(file);
            }
            // A broken obstacle costs only itself: the alert is shown and the loop goes on with
            // the next entry.
            if (!sprite) {
                TbCommon::showErrorAlertPopup("create obstacle fail : (" + (sheet.empty() ? file : sheet) +
                                              ")");
                continue;
            }
            if (!particles.empty()) {
                if (engine::Node* effect = RapidCCB::node(particles)) {
                    // The effect sits at the middle of the sprite and is its child, so it takes on
                    // the position and the mirroring set on the sprite below.
                    const engine::Size size = sprite->getContentSize();
                    effect->setPosition(engine::Vec2(size.width / 2, size.height / 2));
                    sprite->addChild(effect);
                } else {
                    __android_log_print(ANDROID_LOG_WARN, kTag, "obstacle particles \"%s\" cannot be built",
                                        particles.c_str());
                }
            }
            sprite->setPosition(engine::Vec2(mirroredX(at.x, mirror), at.y));
            sprite->setScaleX(flip);
            // Obstacles are plain sprites that the manager does not know about, and handleTap does
            // not test for them.
            _objNode->addChild(sprite, z);
        }
    }

    // A challenge shows its wave and time bar where a normal round shows score and combo.
    const bool challenge = round->getIsChallenge();
    showNode(findNode("challengeWaveTopNode"), challenge);
    showNode(findNode("challengeCounterContainer"), challenge);
    showNode(findNode("scoreNode"), !challenge);
    showNode(findNode("comboNode"), !challenge);

    updateDisplayWordLabel();
    // No animation here, as this is the first drawing of the score and not a change to it.
    updateScoreLabel(false);
    updateStageStarNode();
    updateHintsNode(nullptr);
    updateChallengeCountBar();
    if (auto* counter = dynamic_cast<engine::Label*>(findNode("objectCountLabel")))
        counter->setString(std::to_string(round->getTargetObjectNumber()));

    if (round->getIsLightningMode()) {
        // A timer above zero is what arms the lightning: update counts it down and has the next
        // flash scheduled when it runs out.
        _lightningTimer = kLightningFirstDelay;
        if (engine::Node* overlay = findNode("lightningNode")) overlay->setOpacity(kLightningOpacity);
    }
    engine::Node* torch = findNode("torchNode");
    if (round->getIsTorchMode()) {
        showNode(torch, true);
        updateTorchMaskPos();
    } else {
        showNode(torch, false);
    }

    // The state is already running although the countdown is still to come; playGameStartAnim
    // holds the round by pausing it, which is kept apart from this state. The scene is complete by
    // now, so the tutorial shown next has its nodes to point at.
    round->setGameState(kTbHOGameStateRunning);
    if (round->getIsTutorial()) TbTutorialManager::sharedManager()->showTutorial(kTutorialRoundID);
    // Hiding the button is not enough to rule out a pause, because going to the background calls
    // pauseButtonOnClick directly. That method repeats the check.
    if (!firstRunTutorialFinished()) showNode(findNode("pauseButton"), false);

    const std::string sceneName = round->getSceneName();
    if (!sceneName.empty()) {
        TbGameSaveManager* save = TbGameSaveManager::sharedManager();
        // Counted as the scene is filled and not when the round ends, so a round that is abandoned
        // counts too. A round without a scene name is neither counted nor reported.
        const int count = save->addScenePlayCount(sceneName);
        QfMap* params = QfMap::create();
        params->insert("scene", QfValue::create(sceneName));
        params->insert("play count", QfValue::create(count));
        params->insert("total score", QfValue::create(save->getSceneTotalScore(sceneName)));
        VantorWrapper::reportAppEvent(kEnterSceneEvent, params);
    }
    return true;
}

void TbHiddenObjectLayer::layerDidAppear(bool animated) {
    StandardLayer::layerDidAppear(animated);
    if (TbGameStateManager* data = TbGameStateManager::sharedGameStateManager()) data->playNextBGM();
    // A tutorial round has no countdown and is not paused here: the blocker goes at once, and the
    // bottom bar is put at y 0, where the slide of playGameStartAnim would have taken it.
    if (!manager()->getIsTutorial()) {
        playGameStartAnim();
        return;
    }
    showNode(findNode("block"), false);
    if (engine::Node* bottom = findNode("bottomNode"))
        bottom->setPosition(engine::Vec2(bottom->getPositionX(), 0));
    engine::Node* top = findNode("topNode");
    if (engine::Node* topBar = findNode("topBar"))
        topBar->setPosition(
            engine::Vec2(top ? top->getPositionX() : topBar->getPositionX(), windowSize().height));
}

void TbHiddenObjectLayer::layerWillDisappear(bool animated) {
    // The rest of the game has no pinch: a second finger must not reach its single-touch screens.
    restoreMultiTouch();
    closeTutorialTouchLevel();
    StandardLayer::layerWillDisappear(animated);
}

void TbHiddenObjectLayer::playGameStartAnim() {
    // The round stands still from here until the last step of the sequence. The pause also makes
    // handleTap ignore the scene while the animation plays.
    manager()->gamePause();
    play("sfx_countdown");
    std::vector<engine::FiniteTimeAction*> steps;
    // Runs when the sequence starts, not while it is being put together. If the file cannot be
    // built, the steps after it still follow, so the round starts without the animation.
    steps.push_back(engine::CallFunc::create([this]() {
        if (engine::Node* anim = RapidCCB::node(kStartAnimFile, nullptr, this))
            addChild(anim);
        else
            __android_log_print(ANDROID_LOG_WARN, kTag, "\"%s\" cannot be built: no start animation",
                                kStartAnimFile);
    }));
    // Once the blocker is hidden, the pause alone keeps taps away from the scene.
    steps.push_back(engine::CallFunc::create([this]() { showNode(findNode("block"), false); }));
    steps.push_back(engine::DelayTime::create(kStartAnimDelay));
    engine::Node* top = findNode("topNode");
    engine::Node* bottom = findNode("bottomNode");
    // The sequence runs on this layer, so each bar's move is wrapped in a TargetedAction that
    // names the bar, and the Spawn lets them slide together. If the nodes are missing the slide is
    // left out, but the resume below is still added.
    if (findNode("topBar") && bottom) {
        std::vector<engine::FiniteTimeAction*> together;
        if (top)
            together.push_back(engine::TargetedAction::create(
                top, engine::MoveTo::create(kStartSlideDuration,
                                            engine::Vec2(top->getPositionX(), windowSize().height))));
        together.push_back(engine::TargetedAction::create(
            bottom, engine::MoveTo::create(kStartSlideDuration, engine::Vec2(bottom->getPositionX(), 0))));
        together.push_back(engine::DelayTime::create(kStartSlideDuration));
        steps.push_back(engine::Spawn::create(together));
    }
    // Has to stay the last step: it ends the pause taken at the top of this method.
    steps.push_back(engine::CallFunc::create([]() { manager()->gameResume(); }));
    runAction(engine::Sequence::create(steps));
}

// ---- Camera and touches ----

engine::Vec2 TbHiddenObjectLayer::getObjectNodeDraggingArea() {
    if (!_objNode) return engine::Vec2::ZERO;
    return draggingArea(windowSize(), _objNode->getScale());
}

void TbHiddenObjectLayer::applyCamera(const engine::Vec2& position, float scale) {
    // Objects and particles move and scale as one, or effects would drift away from the objects
    // they belong to. A scale of 0 means that the present one is kept, which is what a one-finger
    // drag passes.
    for (engine::Node* node : {_objNode.get(), _particleNode.get()}) {
        if (!node) continue;
        if (scale > 0) node->setScale(scale);
        node->setPosition(position);
    }
}

bool TbHiddenObjectLayer::isActive(engine::Touch* touch) const {
    for (engine::Ref* held : *_touches)
        if (held == touch) return true;
    return false;
}

void TbHiddenObjectLayer::onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event*) {
    // Taken only when the first finger lands, so a second finger does not reset the point from
    // which a drag is measured.
    if (_touches->empty() && _objNode) _dragStartPosition = _objNode->getPosition();
    for (engine::Touch* touch : touches)
        if (touch && !isActive(touch)) _touches->pushBack(touch);
    // Set on reaching exactly two fingers and kept until removeTouches sees the last one lifted.
    // The finger left over after a pinch therefore neither drags the scene nor counts as a tap.
    if (_touches->size() == 2) _isPinching = true;
}

void TbHiddenObjectLayer::onTouchesMoved(const std::vector<engine::Touch*>& touches, engine::Event*) {
    if (!_objNode || touches.empty()) return;
    const engine::Size window = windowSize();
    if (_touches->size() == 1 && !_isPinching) {
        engine::Touch* touch = touches.front();
        const engine::Vec2 delta =
            limitDragDelta(touch->getLocation() - touch->getPreviousLocation(), getObjectNodeDraggingArea());
        // Starts from where the scene stands now, so limits reached earlier are not made up for
        // when the finger turns back.
        const engine::Vec2 next =
            clampScenePosition(_objNode->getPosition() + delta, window, _objNode->getScale());
        applyCamera(next, 0);
        // Once set it stays set until all fingers are up: bringing the scene back to its starting
        // point does not turn the drag into a tap.
        if (isDrag(_dragStartPosition, next)) _isDragged = true;
        return;
    }
    // Three or more fingers leave the camera as it is, and so does a single finger after a pinch.
    if (_touches->size() != 2) return;
    auto* first = static_cast<engine::Touch*>(_touches->at(0));
    auto* second = static_cast<engine::Touch*>(_touches->at(1));
    // A finger that did not move in this event still stands where it was last reported.
    auto previousOf = [&touches](engine::Touch* touch) {
        const bool moved = std::find(touches.begin(), touches.end(), touch) != touches.end();
        return moved ? touch->getPreviousLocation() : touch->getLocation();
    };
    const double before = previousOf(first).distance(previousOf(second));
    const double now = first->getLocation().distance(second->getLocation());
    const float scale = pinchScale(_objNode->getScale(), before, now);
    engine::Vec2 position = _objNode->getPosition();
    tutorialPinchPosition(&position);
    // Bounded with the new scale, not the one the node still has, because zooming out shrinks the
    // dragging area. In a window 1000 wide, a scene at x 250 and scale 1.5 that is pinched to 1.2
    // is pulled in to x 400. The tutorial's change to the position comes first, so it is held to
    // the same bounds.
    applyCamera(clampScenePosition(position, window, scale), scale);
}

void TbHiddenObjectLayer::onTouchesEnded(const std::vector<engine::Touch*>& touches, engine::Event*) {
    const engine::RefPtr<TbHiddenObjectLayer> keep(this);
    tutorialTouchEndedChecks();
    // Judged before removeTouches, which clears both flags along with the last finger. When
    // several fingers lift in one event, only the first is taken as the tap.
    if (!_isPinching && !_isDragged && !touches.empty()) handleTap(touches.front());
    removeTouches(touches);
}

void TbHiddenObjectLayer::onTouchesCancelled(const std::vector<engine::Touch*>& touches, engine::Event*) {
    const engine::RefPtr<TbHiddenObjectLayer> keep(this);
    if (!_isPinching && !_isDragged && !touches.empty()) handleTap(touches.front());
    removeTouches(touches);
}

void TbHiddenObjectLayer::removeTouches(const std::vector<engine::Touch*>& touches) {
    for (engine::Touch* touch : touches) _touches->eraseObject(touch);
    if (_touches->empty()) {
        _isPinching = false;
        _isDragged = false;
    }
}

void TbHiddenObjectLayer::handleTap(engine::Touch* touch) {
    TbHiddenObjectManager* round = manager();
    // A tap on a popup over the round (pause, key object, start blocker) is not aimed at the scene.
    if (round->getIsGamePaused()) return;
    if (round->getEnableGameObjectTouch()) {
        // Only objects now shown in the word panel can be found, and a challenge has its own
        // number of slots. A tap on any other object of the scene ends up in handleWrongTouch.
        const int slots = round->getIsChallenge() ? TbHiddenObjectManager::kChallengeDisplaySlots
                                                  : TbHiddenObjectManager::kDisplaySlots;
        for (int slot = 0; slot < slots; ++slot) {
            TbHiddenGameObject* object = round->getDisplayedObject(slot);
            // Slots are tried in order and the first hit ends the search, so one tap picks at most
            // one object even where two overlap.
            if (!object || !QfNodeKit::isTouchInside(object, touch)) continue;
            // The click can lead to the object being dropped by the round and the scene, so it is
            // held until the call has returned.
            const engine::RefPtr<TbHiddenGameObject> held(object);
            object->gameObjectOnClick(object, touch, QfUIControlEventTouchUpInside);
            return;
        }
    }
    handleWrongTouch(touch);
}

// ---- Frame ----

void TbHiddenObjectLayer::update(float dt) {
    const engine::RefPtr<TbHiddenObjectLayer> keep(this);
    TbHiddenObjectManager* round = manager();
    // The round moves first, so the clock, combo, meter and bar below show this frame's values. It
    // can also post notifications to this layer's own handlers, which is why the layer is held
    // above.
    round->update(dt);
    if (auto* clock = dynamic_cast<engine::Label*>(_timeLabel.get())) {
        const std::string text = formatClock(round->getElapsedTime());
        // The text changes about once a second while this runs every frame, so the label is only
        // touched when it differs.
        if (clock->getString() != text) clock->setString(text);
    }
    updateComboNode(false);
    updateRefillHintsNode();
    updateChallengeCountBar();
    // A timer at or below zero fails this test, so the scheduling runs once each time the timer is
    // armed.
    if (round->getIsLightningMode() && _lightningTimer > 0) {
        _lightningTimer -= dt;
        // Frame steps can land the timer on 0 exactly: that counts as run out, or it would stay there.
        if (_lightningTimer <= 0) scheduleNextLightning();
    }
}

// ---- Pause, back key, background ----

void TbHiddenObjectLayer::pauseButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    if (sender && touch) play("btn_pause");
    TbHiddenObjectManager* round = manager();
    // A round that is already paused is left alone: the pause may belong to another popup or to
    // the countdown, and closing a pause menu opened on top would end it too early.
    if (!firstRunTutorialFinished() || round->getIsGamePaused()) return;
    round->gamePause();
    showPauseMenu();
}

void TbHiddenObjectLayer::showPauseMenu() {
    // Built on first use and then reused. Its menu node is moved below "uiNode", and the
    // destructor takes it out again.
    if (!_pauseMenu) {
        _pauseMenu = engine::RefPtr<TbPauseMenu>(TbPauseMenu::create());
        if (!_pauseMenu) return;
        if (engine::Node* menu = _pauseMenu->getMenuNode()) QfNodeKit::changeParent(menu, popupParent(), 0);
    }
    _pauseMenu->setBlackBackground(manager()->getIsChallenge());
    // Marks the pause as belonging to this menu, so callers pause the round before they come here.
    // It is set before the menu shows, so that a did-hide finds it in place.
    _pauseMenuPaused = true;
    _pauseMenu->showMenu(true);
}

void TbHiddenObjectLayer::handlePauseMenuDidHide(QfNotification* notification) {
    // Another screen's pause popup is none of this round's business.
    if (!_pauseMenu || (notification && notification->sender != _pauseMenu.get())) return;
    // Only the did-hide that matches a showing counts; a repeated one must not resume a round that
    // something else has paused since.
    if (!_pauseMenuPaused) return;
    _pauseMenuPaused = false;
    // Without a notification, or without the quit flag in it, the menu was simply closed.
    const bool quit =
        notification && QfMapKit::getBool(notification->userInfo, TbPauseMenu::kPauseMenu_QuitGame, false);
    if (quit) {
        QfMap* target = QfMap::create();
        target->insert("targetMenuState", QfValue::create(kSceneMenuTarget));
        target->insert("curChapterID", QfValue::create(manager()->getChapterID()));
        RootScene::sharedManager()->goToProgramState(kChapterHomeState, target);
    }
    // Reached after a quit as well: the manager is shared and outlives this screen, so the pause
    // is not left standing in it.
    manager()->gameResume();
}

void TbHiddenObjectLayer::handleKeyBackClicked() {
    const engine::RefPtr<TbHiddenObjectLayer> keep(this);
    // The back key goes to whatever is foremost, and the order of the tests decides that: a
    // dialogue, an unfinished tutorial step, a common popup, the result, and last the pause menu.
    // The first match uses up the key.
    if (TbDialogueManager* dialogues = TbDialogueManager::sharedManager()) {
        if (dialogues->getCurDialogueMenu()) {
            dialogues->runNextAction();
            return;
        }
    }
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    const std::string step = save->getCurTutorialStep();
    // During an unfinished tutorial step the key does not open the pause menu. It presses the
    // button of one particular tutorial popup, or else closes a common popup, or else asks whether
    // to quit.
    if (step != TbTutorialManager::kFinishedTutorial && !save->getFinishedTutorialStep(step)) {
        TbTutorialStep* running = TbTutorialManager::sharedManager()->getCurTutorialStep();
        if (running && running->getCCBName() == kTutorialPopup5) {
            running->CCBButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        } else if (!TbCommon::hideCommonPopup()) {
            TbCommon::showQuitGamePopup(this, kQuitCancelNotification);
        }
        return;
    }
    if (TbCommon::hideCommonPopup()) return;
    TbHiddenObjectManager* round = manager();
    const TbHiddenObjectGameState state = round->getGameState();
    // Between the end of the round and its result being shown the key does nothing.
    if (state == kTbHOGameStateFinished) return;
    // With the result on screen, or in a challenge whose round counter is 0, the key acts as the
    // next button.
    if (state == kTbHOGameStateResultShown ||
        (round->getIsChallenge() && round->getCurChallengeRound() == 0)) {
        nextButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        return;
    }
    if (!round->getIsGamePaused()) {
        round->gamePause();
        showPauseMenu();
        return;
    }
    // Closing leads to handlePauseMenuDidHide, which resumes the round.
    if (_pauseMenu) _pauseMenu->closeOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
}

// Nothing is resumed on return: the round stays paused until the menu that went up on leaving is
// closed.
void TbHiddenObjectLayer::handleAppWillEnterForeground(QfNotification*) {}

void TbHiddenObjectLayer::handleAppDidEnterBackground(QfNotification*) {
    const engine::RefPtr<TbHiddenObjectLayer> keep(this);
    // Passes nulls, so no button sound is played. The checks of the button apply here as well, so
    // nothing happens during the first-run tutorial or when the round is already paused.
    if (manager()->getGameState() == kTbHOGameStateRunning)
        pauseButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    // Each word cell is told that the finger has left its button, so a press held while the game
    // goes to the background is ended as if it had slid off. Without a bottom node the loop does
    // not run.
    engine::Node* bottom = findNode("bottomNode");
    for (int slot = 1; slot <= TbHiddenObjectManager::kDisplaySlots && bottom; ++slot)
        if (auto* cell = dynamic_cast<TbHiddenGameWordNode*>(
                QfNodeKit::getChildByName(bottom, "wordNode_" + std::to_string(slot), true)))
            cell->hintsButtonOnLeaved(nullptr, nullptr, QfUIControlEventTouchUpOutside);
}
