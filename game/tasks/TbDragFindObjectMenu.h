#pragma once

#include <string>

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "game/tasks/TbMiniGameMenu.h"

class TbDraggableObject;

// Draggable objects lie over a hidden target object; the player drags them aside and taps the target
// when it shows. The configuration's "targetObject" names the target (a TbDraggableObject anywhere below
// the menu node), which is made static: it cannot be dragged but still reports its touches. Releasing it
// bursts "px_tap_correct" on it, grows it by half over 0.3 s, and 1.5 s later runs the end actions.
// Scoring is the base's. Without a target found the game cannot end by itself (the pause menu remains).
//
// Rendering thread only.
class TbDragFindObjectMenu : public TbMiniGameMenu {
  public:
    static const char* const kTargetObjectKey;  // "targetObject"
    static const char* const kContainerName;    // "objectContainer"
    static const char* const kFoundParticles;   // "px_tap_correct"
    static constexpr float kGrowScale = 1.5f;
    static constexpr float kGrowDuration = 0.3f;
    static constexpr float kEndDelay = 1.5f;

    // Autoreleased, or null.
    static TbDragFindObjectMenu* create();

    TbDragFindObjectMenu();
    ~TbDragFindObjectMenu() override;

    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void initGame(QfMap* gameConfig) override;

    virtual void objectTouchDown(QfNotification* notification);
    virtual void objectTouchUp(QfNotification* notification);

    TbDraggableObject* getTargetObject() const { return _targetObject.get(); }
    engine::Node* getObjectContainer() const { return _objectContainer; }
    bool getIsFound() const { return _found; }

  protected:
    engine::RefPtr<TbDraggableObject> _targetObject;
    // Below the menu node, which keeps it.
    engine::Node* _objectContainer = nullptr;
    bool _found = false;
};
