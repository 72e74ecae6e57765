#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "framework/StandardLayer.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace engine {
class Event;
class Touch;
}  // namespace engine
class QfNotification;
class QfSequence;
class QfSprite;
class TbHiddenGameObject;
class TbHiddenObjectKeyMenu;
class TbOpenLootBoxAnimationMenu;
class TbPauseMenu;
class TbUseCurrencyMenu;

// The hidden-object round's screen (program state 7). It builds the scene from the round manager's
// objects (TbHiddenObjectManager) into "objNode" of "TbHiddenObjectLayer.ccb", pans and pinch-zooms that
// node, routes taps to the objects shown in the word panel, steps the round each frame, and shows the
// finds, hints, HUD, result and the challenge, lightning and torch modes. The rules stay in the manager;
// this screen only draws them and forwards the player's input.
//
// The class is spread over several files by concern:
//   TbHiddenObjectLayer.cpp          construction, scene building, camera, taps, frame step, pause, back
//                                    key, background, the pure helpers below
//   TbHiddenObjectLayerFeedback.cpp  finds, misses, hints, the key-object popup
//   TbHiddenObjectLayerHud.cpp       word panel, score, combo, stars, hint indicators, refill, challenge bar
//   TbHiddenObjectLayerResult.cpp    the round-end result, its sequence queue and buttons, replay, leaving
//   TbHiddenObjectLayerModes.cpp     challenge round change and result, lightning, torch
//   TbHiddenObjectLayerTutorial.cpp  the scripted first round's step callbacks and zoom checks
//
// Scene files are outside input: every node is looked up by name below the layer and a missing one is
// logged and skipped. Multi-touch is switched on for the pinch and restored to what it was when the
// screen leaves. Rendering thread only.
class TbHiddenObjectLayer : public StandardLayer {
  public:
    static const char* const kSceneFile;      // "TbHiddenObjectLayer.ccb"
    static const char* const kStartAnimFile;  // "GameStartAnim.ccb"
    static constexpr int kProgramState = 7;
    static constexpr float kMirrorWidth = 960.0f;  // the design width a mirrored x is reflected in
    static constexpr float kMinScale = 1.0f;
    static constexpr float kMaxScale = 2.0f;
    static constexpr double kPinchFactor = 0.01;  // scale change per point of finger distance
    static constexpr float kDragTapThreshold = 10.0f;
    static constexpr float kWrongTapSeconds = 1.0f;
    static constexpr float kStartAnimDelay = 1.5f;
    static constexpr float kStartSlideDuration = 1.0f;
    static constexpr float kLightningFirstDelay = 3.0f;
    static constexpr uint8_t kLightningOpacity = 230;
    static constexpr int kRefillPieces = 7;
    // Where a found object flies without a word cell.
    static constexpr float kNoCellTargetX = 90.0f;
    static constexpr float kNoCellTargetY = 80.0f;

    // ---- Pure helpers ----
    // How far the scene may move from the window centre on each axis: (width/2 × (scale−1),
    // height/2 × (scale−1)).
    static engine::Vec2 draggingArea(const engine::Size& window, float scale);
    // The position kept within centre ± the dragging area of the scale.
    static engine::Vec2 clampScenePosition(const engine::Vec2& position, const engine::Size& window,
                                           float scale);
    // A drag step, each component limited to the area's size on that axis (the sign kept).
    static engine::Vec2 limitDragDelta(const engine::Vec2& delta, const engine::Vec2& area);
    // scale + (distance − previous distance) × 0.01, in double, clamped to [1, 2].
    static float pinchScale(float scale, double previousDistance, double distance);
    // More than 10 points from where the first finger went down.
    static bool isDrag(const engine::Vec2& start, const engine::Vec2& now);
    // "%d:%d" minutes and seconds, unpadded (65 s reads 1:5); negative or non-finite time reads 0:0.
    static std::string formatClock(float elapsedSeconds);
    // The refill meter's piece a (0 to 6) at refill time t: 255 past (a+1) × 10/7, 0 before a × 10/7,
    // linear (truncated) between.
    static uint8_t refillPieceOpacity(int piece, float refillTime);
    // The combo bar's scale: time left over the window, within [0, 1]; 0 for an empty window.
    static float comboVfxScale(float comboTimeLeft, float maxComboTime);
    // The challenge result's ending text: "ending_text_03.png" with every round completed,
    // "ending_text_02.png" above 2, else "ending_text_01.png".
    static std::string challengeEndingImage(int completed, int maxRounds);
    // What opening the challenge box at once costs: half its waiting time's gem cost, rounded up.
    static int instantOpenPrice(int timeCost);
    // The mirrored x of a design position.
    static float mirroredX(float x, bool mirror) { return mirror ? kMirrorWidth - x : x; }

    // Constructs, runs initWithUserInfo and returns the layer autoreleased, or null.
    static TbHiddenObjectLayer* layerWithUserInfo(QfMap* userInfo);

    ~TbHiddenObjectLayer() override;

    bool initWithUserInfo(QfMap* userInfo) override;
    void layerDidAppear(bool animated) override;
    void layerWillDisappear(bool animated) override;
    void handleKeyBackClicked() override;
    void update(float dt) override;

    // ---- Scene, camera, taps (TbHiddenObjectLayer.cpp) ----
    // False, doing nothing, without "objNode".
    virtual bool initGame();
    // ---- Feedback (TbHiddenObjectLayerFeedback.cpp) ----
    virtual void hiddenObjOnClickNotification(QfNotification* notification);
    // ---- Touches (TbHiddenObjectLayer.cpp) ----
    virtual void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);
    virtual void onTouchesMoved(const std::vector<engine::Touch*>& touches, engine::Event* event);
    virtual void onTouchesEnded(const std::vector<engine::Touch*>& touches, engine::Event* event);
    virtual void onTouchesCancelled(const std::vector<engine::Touch*>& touches, engine::Event* event);
    virtual void playGameStartAnim();
    // ---- HUD (TbHiddenObjectLayerHud.cpp) ----
    virtual void updateDisplayWordLabel();
    virtual void updateComboNode(bool animate);
    virtual void updateScoreLabel(bool animate);
    virtual void updateStageStarNode();
    // Also the handler of "kTbHOManager_updateHintsNode" (the notification is not read; null is fine).
    virtual void updateHintsNode(QfNotification* notification);
    virtual void updateRefillHintsNode();
    virtual void updateChallengeCountBar();
    // ---- Feedback ----
    virtual void handleWrongTouch(engine::Touch* touch);
    // ---- Result (TbHiddenObjectLayerResult.cpp) ----
    virtual void gameFinished(QfNotification* notification);
    // ---- Feedback ----
    virtual void playCorrectObjectAnim(TbHiddenGameObject* object);
    virtual void objectHintsShowed(QfNotification* notification);
    virtual void addObjectHintsParticle(TbHiddenGameObject* object);
    virtual void removeObjectHintsParticle(TbHiddenGameObject* object);
    // ---- Result ----
    virtual void resultButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void playAgainButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void nextButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // ---- Feedback ----
    virtual void hintsButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // ---- Pause (TbHiddenObjectLayer.cpp) ----
    virtual void pauseButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // ---- Result ----
    virtual void playAgain();
    // ---- Pause ----
    virtual void showPauseMenu();
    // ---- Camera ----
    // draggingArea for the window and the scene node's current scale (zero without the scene node).
    virtual engine::Vec2 getObjectNodeDraggingArea();
    // ---- Result ----
    virtual void playResultAnim(QfMap* result);
    // ---- Modes (TbHiddenObjectLayerModes.cpp) ----
    virtual void playChallengeResultAnim(QfMap* result);
    // ---- Result ----
    virtual void skipAnimButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // Empties the queue, queues one sequence per vector of actions, and plays the first.
    virtual void playActions(const std::vector<QfVector*>& actionLists);
    virtual void playNextSequence();
    virtual void skipCurrentSequence();
    virtual void handleCurrentSequenceEnd();
    // ---- Tutorial (TbHiddenObjectLayerTutorial.cpp) ----
    virtual void handleTutorialStepDidFinishedNotification(QfNotification* notification);
    // ---- Feedback ----
    virtual void handleShowKeyObjectFoundMenu(TbHiddenGameObject* object);
    virtual void handleMenuDidHide(QfNotification* notification);
    // ---- Pause ----
    virtual void handlePauseMenuDidHide(QfNotification* notification);
    // ---- Modes ----
    virtual void handleChallengeGoNextRound(QfNotification* notification);
    // ---- Background (TbHiddenObjectLayer.cpp) ----
    // Does nothing: the player resumes from the pause popup.
    virtual void handleAppWillEnterForeground(QfNotification* notification);
    virtual void handleAppDidEnterBackground(QfNotification* notification);
    // ---- Modes ----
    virtual void challengeStartOpenBoxButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                    QfUIControlEvents event);
    virtual void challengeInstantOpenBoxButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                      QfUIControlEvents event);
    virtual void handleConfirmLootBoxInstantFinish();
    virtual void scheduleNextLightning();
    virtual void updateTorchMaskPos();

    // ---- Read access (screens, tests) ----
    // The first node of the name anywhere below the layer, or null (not logged).
    engine::Node* findNode(const std::string& name) const;
    engine::Node* getObjectNode() const { return _objNode.get(); }
    engine::Node* getParticleNode() const { return _particleNode.get(); }
    TbHiddenObjectKeyMenu* getKeyMenu() const { return _keyMenu.get(); }
    TbPauseMenu* getPauseMenu() const { return _pauseMenu.get(); }
    bool isPinching() const { return _isPinching; }
    bool isDragged() const { return _isDragged; }
    size_t getActiveTouchCount() const { return _touches ? _touches->size() : 0; }
    float getLightningTimer() const { return _lightningTimer; }
    size_t getPendingSequenceCount() const { return _sequences.size(); }
    bool getBoxHandled() const { return _boxHandled; }

  protected:
    TbHiddenObjectLayer();

    // The node of the name below the layer; a missing one is logged once per call with the name.
    engine::Node* requireNode(const std::string& name) const;
    // Wires a button's touch-up-inside; a missing node is logged and skipped.
    void wireButton(engine::Node* button,
                    void (TbHiddenObjectLayer::*handler)(engine::Ref*, engine::Touch*, QfUIControlEvents));
    // The scene node and "particleNode" at the position (and the scale when given).
    void applyCamera(const engine::Vec2& position, float scale);
    // A tap: the first touch against the shown objects' slots, else a wrong tap.
    void handleTap(engine::Touch* touch);
    void removeTouches(const std::vector<engine::Touch*>& touches);
    bool isActive(engine::Touch* touch) const;
    void restoreMultiTouch();
    // "uiNode", or the layer itself when the scene file has none.
    engine::Node* popupParent();

    // Tutorial zoom hooks (TbHiddenObjectLayerTutorial.cpp). While pinching: may replace the position
    // before clamping; true when it did. At a touch end: the zoom step's completion check.
    bool tutorialPinchPosition(engine::Vec2* position);
    void tutorialTouchEndedChecks();
    // Closes the touch-observer level a zoom step opened, when one is still open.
    void closeTutorialTouchLevel();

    // Scene nodes (held: a node taken out of the tree by a timeline is never left dangling).
    engine::RefPtr<engine::Node> _objNode;
    engine::RefPtr<engine::Node> _particleNode;
    engine::RefPtr<engine::Node> _uiNode;
    engine::RefPtr<engine::Node> _timeLabel;
    // Buttons whose touch-up-inside this screen observes (held so the observers can be removed).
    std::vector<engine::RefPtr<engine::Node>> _wiredButtons;
    engine::RefPtr<QfSprite> _torchStencil;
    // Active touches, retained.
    engine::RefPtr<QfVector> _touches;
    // Pending result sequences (retained), the first one running.
    std::vector<engine::RefPtr<QfSequence>> _sequences;
    bool _isPinching = false;
    bool _isDragged = false;
    engine::Vec2 _dragStartPosition;
    engine::RefPtr<TbHiddenObjectKeyMenu> _keyMenu;
    engine::RefPtr<TbPauseMenu> _pauseMenu;
    // Each popup's did-hide resumes only the pause its show made.
    bool _pauseMenuPaused = false;
    bool _keyMenuPaused = false;
    // Whether the last playCorrectObjectAnim counted a find.
    bool _lastFindCounted = false;
    engine::RefPtr<TbUseCurrencyMenu> _useCurrencyMenu;
    engine::RefPtr<TbOpenLootBoxAnimationMenu> _openLootBoxAnimationMenu;
    // Set when the challenge box was started or opened on this screen.
    bool _boxHandled = false;
    float _lightningTimer = 0;
    // The challenge result's buttons.
    engine::RefPtr<engine::Node> _challengeNextButton;
    engine::RefPtr<engine::Node> _challengePlayAgainButton;
    engine::RefPtr<engine::Node> _challengeStartOpenButton;
    engine::RefPtr<engine::Node> _challengeInstantOpenButton;
    bool _observingTutorial = false;
    // A zoom step's touch-observer level is open (it must not outlive the screen).
    bool _tutorialTouchLevelOpen = false;
    bool _previousMultiTouch = false;
    bool _multiTouchRestored = true;
};
