#pragma once

#include <array>
#include <map>
#include <string>

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "game/tasks/TbMiniGameMenu.h"

// Rotating rings: six pieces ("object1" ... "object6") lie on six slots ("slot1" ... "slot6") that form
// two overlapping rings of four; "leftCircleButton" moves every piece of the left ring (slot1, slot2,
// slot5, slot4) one slot on, "rightCircleButton" those of the right ring (slot2, slot3, slot6, slot5),
// along an arc around the pressed button in 0.5 s. The configuration's "initialPosition" and
// "targetPosition" map slot names to piece names. When every slot of the target holds its piece,
// "panelGlow" fades in and a second later the end actions run; scoring is the base's. A piece on its
// target slot shows its child "glow".
//
// The end runs once: from then on the buttons stay disabled.
//
// Rendering thread only.
class TbRotatePuzzleMenu : public TbMiniGameMenu {
  public:
    static const char* const kInitialPositionKey;  // "initialPosition"
    static const char* const kTargetPositionKey;   // "targetPosition"
    static const char* const kLeftButtonName;      // "leftCircleButton"
    static const char* const kRightButtonName;     // "rightCircleButton"
    static const char* const kPanelGlowName;       // "panelGlow"
    static const char* const kGlowName;            // "glow"
    static const char* const kClickSound;          // "btn_click"
    static constexpr int kSlotCount = 6;
    static constexpr float kTurnDuration = 0.5f;
    static constexpr float kControlAngle = 30.0f;
    using Ring = std::array<const char*, 4>;
    static const Ring kLeftRing;   // slot1, slot2, slot5, slot4
    static const Ring kRightRing;  // slot2, slot3, slot6, slot5

    // The angle of p around c in degrees, within 0 to 360.
    static float angleAround(const engine::Vec2& c, const engine::Vec2& p);
    // The arc from `from` to `to` around c: control points at the distance of `from`, 30 degrees after
    // from's angle and 30 degrees before to's.
    static void arcControls(const engine::Vec2& c, const engine::Vec2& from, const engine::Vec2& to,
                            engine::Vec2* first, engine::Vec2* second);

    // Autoreleased, or null.
    static TbRotatePuzzleMenu* create();

    TbRotatePuzzleMenu();
    ~TbRotatePuzzleMenu() override;

    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void initGame(QfMap* gameConfig) override;

    virtual void circleButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual bool checkIsPuzzleComplete();
    // The piece lying on the slot, or null.
    virtual engine::Node* getObjectBySlot(const std::string& slotName);
    virtual void setObjectToSlot(const std::string& slotName, engine::Node* piece);
    virtual void handleAnimationFinished();

    engine::Node* getLeftButton() const { return _leftButton; }
    engine::Node* getRightButton() const { return _rightButton; }
    engine::Node* getSlot(int number) const;
    engine::Node* getPiece(int number) const;
    bool getIsFinishing() const { return _finishing; }

  protected:
    bool hasAllNodes() const;
    // Sets both buttons' enabled state (QfUIButton ones).
    void enableButtons(bool enabled);
    // The node of that name among the bound slots or pieces, or null.
    static engine::Node* boundNode(const std::array<engine::Node*, kSlotCount>& nodes,
                                   const std::string& name);
    // A node's position in the space of `space`'s parent.
    static engine::Vec2 positionIn(engine::Node* space, engine::Node* node);

    // Below the menu node, which keeps them.
    engine::Node* _leftButton = nullptr;
    engine::Node* _rightButton = nullptr;
    std::array<engine::Node*, kSlotCount> _slots{};
    std::array<engine::Node*, kSlotCount> _pieces{};
    std::map<std::string, engine::RefPtr<engine::Node>> _slotContents;
    bool _finishing = false;
};
