#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfVector.h"
#include "game/tasks/TbMiniGameMenu.h"

namespace engine {
class Node;
}
class TbSnapObject;

// The drag-to-target mini-game and the base of its variants: the player drags the snap pieces of the
// current "object" (a group node of the scene file) onto the snap points of that object's target pieces.
// The objects of the configuration's "objectConfigArray" are played one after another; an object is
// complete when every snap point of its targets is filled, or when "snapCountNeed" (above 0) points are.
// Each entry:
//   "objectName"         the group node, found anywhere below the menu node
//   "targets"            names of the target pieces inside the group (made static)
//   "snapCountNeed"      int, 0 when absent
//   "snappedActions" / "snapReadyActions" / "snapCancelActions"
//                        snap-point name -> actions run on the menu node when a piece is dropped on the
//                        point, comes within reach of it, or leaves that reach
//
// Only the pieces that are direct children of the current object's group count: a piece of another
// screen, or of an object already played, changes nothing. A complete object takes no more drops.
//
// Rendering thread only.
class TbDragToTargetMenu : public TbMiniGameMenu {
  public:
    static const char* const kObjectConfigArrayKey;  // "objectConfigArray"
    static const char* const kObjectNameKey;         // "objectName"
    static const char* const kTargetsKey;            // "targets"
    static const char* const kSnapCountNeedKey;      // "snapCountNeed"
    static const char* const kSnappedActionsKey;     // "snappedActions"
    static const char* const kSnapReadyActionsKey;   // "snapReadyActions"
    static const char* const kSnapCancelActionsKey;  // "snapCancelActions"
    static constexpr float kObjectFadeDuration = 0.3f;

    // Whether an object with these names is complete: every required name filled (a non-empty required
    // list), or, with a positive count needed, that many filled.
    static bool isSnapCompletion(const std::vector<std::string>& required,
                                 const std::vector<std::string>& filled, int snapCountNeed);

    // Autoreleased, or null.
    static TbDragToTargetMenu* create();

    TbDragToTargetMenu();
    ~TbDragToTargetMenu() override;

    void updateInterface(engine::Node* root) override;
    void initGame(QfMap* gameConfig) override;
    // Marks the current object complete; after the last one the good result in the mode and the end
    // actions, else the next object.
    void gameComplete() override;

    virtual bool isAllObjectCompleted();
    virtual bool isObjectSnapCompleted(int index);
    virtual void playSnapAnimation(TbSnapObject* object, engine::Node* point);
    virtual void playSnapReadyAnimation(TbSnapObject* object, engine::Node* point);
    virtual void playSnapCancelAnimation(TbSnapObject* object, engine::Node* point);
    virtual void showNextObject();
    virtual void playShowNextObjectAnimation();
    virtual void objectTouchDown(QfNotification* notification);
    virtual void objectTouchUp(QfNotification* notification);
    virtual void objectSanpStatusChanged(QfNotification* notification);
    // The entry at the index, or null.
    virtual QfMap* getObjectConfig(int index);
    virtual void initWithObjectIndex(int index);
    virtual std::string getObjectName(int index);
    virtual QfMap* getObjectSnappedActions(int index);
    virtual QfMap* getObjectSnapReadyActions(int index);
    virtual QfMap* getObjectSnapCancelActions(int index);
    virtual void runSnapPointAction(QfVector* actions);

    int getCurrentObjectIndex() const { return _currentObjectIndex; }
    int getObjectCount() const { return _objectCount; }
    int getSnapCountNeed() const { return _snapCountNeed; }
    const std::vector<std::string>& getRequiredSnapPoints() const { return _requiredSnapPoints; }
    const std::vector<std::string>& getFilledSnapPoints() const { return _filledSnapPoints; }
    // The current object's group node, or null.
    engine::Node* getObjectNode() const { return _objectNode.get(); }

  protected:
    // The piece and its snap point of a drop or a snap notification that concerns the current object,
    // else false (no sender, no point, or a piece that is not the current object's).
    bool snapOfNotification(QfNotification* notification, TbSnapObject** piece, engine::Node** point);
    // The point's name appended to the filled list unless there; false when it was there.
    bool fillSnapPoint(const std::string& name);
    // The object named by the entry, searched below the menu node; logged when missing.
    engine::Node* findObjectNode(int index);
    // A node below the menu node by name, or null with a log line.
    engine::Node* findNode(const std::string& name);
    // Shows or hides a node below the menu node; a missing one is logged and skipped.
    void setNodeVisible(const std::string& name, bool visible);
    // Runs the actions under the point's name in the dictionary.
    void runPointActions(QfMap* actions, engine::Node* point);

    int _currentObjectIndex = 0;
    int _objectCount = 0;
    int _snapCountNeed = 0;
    std::vector<std::string> _requiredSnapPoints;
    std::vector<std::string> _filledSnapPoints;
    std::map<int, bool> _completedObjects;
    engine::RefPtr<engine::Node> _objectNode;
    engine::RefPtr<QfVector> _objectConfigs;
};
