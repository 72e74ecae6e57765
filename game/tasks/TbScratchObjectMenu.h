#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "game/tasks/TbMiniGameMenu.h"

namespace engine {
class Node;
class Touch;
}  // namespace engine

// The scratch mini-game and the base of its family (oiling, turning a tool, the final wrapping): the
// player rubs the objects of the configuration's "objectConfigArray" one after another by dragging a
// finger across the "scratchButton" until each progress bar is full; progress thresholds run scripted
// actions that change the picture. No score of its own, no failure: the game ends when every object is
// done. Each entry:
//   "objectName"           the rubbed node, found anywhere below the menu node
//   "objectMaxProgress"    int, the progress that completes the object
//   "scratchParticles"     scene file of the rubbing particles, built into "particles"
//   "nextObjectAnimation"  bool: fade this object out and the next one in
//   "actionList"           [{"targetProgress": int, "actions": [...]}], in rising order of target
//
// An object whose maximum is 0 or below is bad data: it is reported and done at the first touch up, so
// the game still ends. An action entry without actions is reported and passed over; one whose target is
// below 1 blocks it and every later one.
//
// Rendering thread only.
class TbScratchObjectMenu : public TbMiniGameMenu {
  public:
    static const char* const kObjectConfigArrayKey;     // "objectConfigArray"
    static const char* const kObjectNameKey;            // "objectName"
    static const char* const kObjectMaxProgressKey;     // "objectMaxProgress"
    static const char* const kScratchParticlesKey;      // "scratchParticles"
    static const char* const kNextObjectAnimationKey;   // "nextObjectAnimation"
    static const char* const kActionListKey;            // "actionList"
    static const char* const kTargetProgressKey;        // "targetProgress"
    static const char* const kActionsKey;               // "actions"
    static const char* const kScratchButtonName;        // "scratchButton"
    static const char* const kParticlesName;            // "particles"
    static const char* const kProgressBarNodeName;      // "progressBarNode"
    static const char* const kProgressBarName;          // "progressBar"
    static const char* const kCompleteVFXName;          // "completeVFX"
    static const char* const kBarName;                  // "bar"
    static const char* const kFingerToolName;           // "fingerTool"
    static constexpr float kObjectFadeDuration = 0.5f;  // seconds
    static constexpr float kRubUnit = 10.0f;            // finger travel per point of progress
    static constexpr int kMaxStep = 5;                  // points per drag event at most
    static constexpr float kMinBarWidth = 0.01f;

    // The progress a drag of that distance adds: whole units of 10, at most 5; 0 for anything not a
    // positive finite distance.
    static int rubStep(float distance);
    // The index past the progress actions due at the progress, firing from `next` on: each target must
    // be at least 1 and reached; a target below 1 stops the firing.
    static int dueActionEnd(const std::vector<int>& targets, int next, int progress);
    // The bar's width: progress / maximum of the full width, at least 0.01; full for a maximum of 0 or
    // below (such an object is done as it stands).
    static float progressBarWidth(int progress, int maximum, float fullWidth);

    // Autoreleased, or null.
    static TbScratchObjectMenu* create();

    TbScratchObjectMenu();
    ~TbScratchObjectMenu() override;

    // The base's nodes, then the scratch button's touches and the nodes of the game.
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    // Prepares the first object; with none the menu closes as soon as it is shown.
    void initGame(QfMap* gameConfig) override;
    // Without objects: the task is quit instead of played (a hide alone would leave the manager waiting
    // for a game that never ends, or show the same empty game again).
    void menuDidShow() override;
    // The current object done; after the last one the good result in the mode and the end actions,
    // else the next object.
    void gameComplete() override;

    virtual void scratchButtonTouchDown(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void scratchButtonTouchDrag(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void scratchButtonTouchUp(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual bool isAllObjectCompleted();
    virtual bool isObjectScratchCompleted(int index);
    virtual void showNextObject();
    virtual void playShowNextObjectAnimation();
    // The entry at the index, or null.
    virtual QfMap* getObjectConfig(int index);
    virtual void initWithObjectIndex(int index);
    virtual std::string getObjectName(int index);
    virtual int getObjectMaxProgress(int index);
    virtual std::string getScratchParticles(int index);
    virtual bool isShowNextObjectAnimation(int index);
    virtual QfVector* getObjectProgressActionList(int index);
    // Of the current object's action list; 0 without the entry.
    virtual int getActionTargetProgress(int actionIndex);
    // Runs the entry's actions on the menu node; false without the entry or its actions.
    virtual bool runProgressAction(int actionIndex);
    virtual void updateProgressBar();

    int getCurrentObjectIndex() const { return _currentObjectIndex; }
    int getObjectCount() const { return _objectCount; }
    int getProgress() const { return _progress; }
    int getMaxProgress() const { return _maxProgress; }
    int getNextActionIndex() const { return _nextActionIndex; }
    int getActionCount() const { return _actionCount; }
    engine::Node* getScratchButton() const { return _scratchButton; }
    engine::Node* getParticles() const { return _particles; }
    engine::Node* getProgressBar() const { return _progressBar; }
    engine::Node* getBar() const { return _bar; }
    engine::Node* getCompleteVFX() const { return _completeVFX; }
    engine::Node* getFingerTool() const { return _fingerTool; }

  protected:
    // A node below the menu node by name, or null with a log line.
    engine::Node* findNode(const std::string& name);
    // The current object's node, or null.
    engine::Node* currentObjectNode();
    // The touch in the scratch button's space (its own location without the button).
    engine::Vec2 touchInButton(engine::Touch* touch) const;
    // A point of the scratch button's space in the node's parent's space.
    engine::Vec2 buttonPointInParentOf(engine::Node* node, const engine::Vec2& point) const;
    // Adds the step to the progress (not past the maximum) and fires the actions it makes due.
    void addProgress(int step);
    void fireDueActions();
    void playParticles(bool on);

    int _currentObjectIndex = 0;
    int _objectCount = 0;
    int _progress = 0;
    int _maxProgress = 0;
    int _nextActionIndex = 0;
    int _actionCount = 0;
    engine::Vec2 _lastPoint;
    // Below the menu node, which keeps them.
    engine::Node* _scratchButton = nullptr;
    engine::Node* _particles = nullptr;
    engine::Node* _progressBarNode = nullptr;
    engine::Node* _progressBar = nullptr;
    engine::Node* _completeVFX = nullptr;
    engine::Node* _bar = nullptr;
    engine::Node* _fingerTool = nullptr;
    std::set<int> _completedObjects;
    engine::RefPtr<QfVector> _objectConfigs;
    bool _closeAtShow = false;
};
