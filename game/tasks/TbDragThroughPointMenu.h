#pragma once

#include <map>
#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "game/tasks/TbMiniGameMenu.h"

namespace engine {
class Node;
class Touch;
}  // namespace engine

// Tracing: the player drags a finger over the "scratchButton" (a large touch area) and passes the point
// nodes of the current object in the configured order. A point reached is hidden and runs its actions,
// and the next point's "dot" swells; lifting the finger after the last point completes the object. The
// objects of "objectConfigArray" are played one after another. Each entry:
//   "objectName"            the group node below the menu node
//   "objectPointStepList"   the point nodes' names, in the order to pass them
//   "actions"               point name -> actions run on the menu node when it is reached
//   "nextObjectAnimation"   bool: fade from this object to the next instead of switching at once
//   "pointParticles"        name, read by getPointParticles
//
// Points are searched in the current object's group first, so that objects may reuse point names. The
// touch area is disabled while an object ends and enabled again for the next one, so every object of a
// game can be traced, in the mode as outside it. A configuration without objects leaves the task as quit
// (closing the menu as not quit would only start the same game again).
//
// Rendering thread only.
class TbDragThroughPointMenu : public TbMiniGameMenu {
  public:
    static const char* const kObjectConfigArrayKey;    // "objectConfigArray"
    static const char* const kObjectNameKey;           // "objectName"
    static const char* const kObjectPointStepListKey;  // "objectPointStepList"
    static const char* const kActionsKey;              // "actions"
    static const char* const kNextObjectAnimationKey;  // "nextObjectAnimation"
    static const char* const kPointParticlesKey;       // "pointParticles"
    static const char* const kScratchButtonName;       // "scratchButton"
    static const char* const kDotName;                 // "dot"
    static constexpr float kDotScale = 1.5f;
    static constexpr float kObjectFadeDuration = 0.5f;

    // Autoreleased, or null.
    static TbDragThroughPointMenu* create();

    TbDragThroughPointMenu();
    ~TbDragThroughPointMenu() override;

    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void initGame(QfMap* gameConfig) override;
    void gameComplete() override;

    virtual void scratchButtonTouchDown(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void scratchButtonTouchDrag(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void scratchButtonTouchUp(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual bool isAllObjectCompleted();
    virtual bool isObjectAllPointCompleted(int index);
    virtual void showNextObject();
    virtual void playShowNextObjectAnimation();
    // The entry at the index, or null.
    virtual QfMap* getObjectConfig(int index);
    virtual void initWithObjectIndex(int index);
    virtual std::string getObjectName(int index);
    virtual bool isShowNextObjectAnimation(int index);
    virtual std::string getPointParticles(int index);
    virtual QfVector* getObjectPointStepList(int index);
    // The name at the step of the entry's list, "" out of range or for an entry that is no name.
    virtual std::string getStepPointName(int index, int step);
    virtual QfMap* getObjectActions(int index);
    virtual void runPointAction(int index, const std::string& pointName);

    int getCurrentObjectIndex() const { return _currentObjectIndex; }
    int getObjectCount() const { return _objectCount; }
    int getCurrentStep() const { return _currentStep; }
    int getStepCount() const { return _stepCount; }
    engine::Node* getScratchButton() const { return _scratchButton; }

  protected:
    // A node below the menu node by name, or null with a log line.
    engine::Node* findNode(const std::string& name);
    // A point of the object: in its group when it has one there, else below the menu node; logged when
    // missing.
    engine::Node* findPoint(int index, const std::string& name);
    void setScratchButtonEnabled(bool enabled);

    int _currentObjectIndex = 0;
    int _objectCount = 0;
    int _currentStep = 0;
    int _stepCount = 0;
    // Below the menu node, which keeps it.
    engine::Node* _scratchButton = nullptr;
    std::map<int, bool> _completedObjects;
};
