#pragma once

#include <string>

#include "game/tasks/TbScratchObjectMenu.h"

// Scratching with a turning tool ("ScratchObjectWithTool"): the scratch game whose progress comes from
// turning the tool node around its own position. Object entries add "toolName" (the turned node, found
// anywhere below the menu node; an empty name keeps the previous tool) and the allowed directions
// "toolMaxAngle" / "toolMinAngle" (degrees, compared with directions in [0, 360)). A finger direction
// outside them moves nothing and keeps the last point.
//
// Rendering thread only.
class TbScratchObjectWithToolMenu : public TbScratchObjectMenu {
  public:
    static const char* const kToolNameKey;      // "toolName"
    static const char* const kToolMaxAngleKey;  // "toolMaxAngle"
    static const char* const kToolMinAngleKey;  // "toolMinAngle"

    // The direction from the centre to the point, in degrees in [0, 360); 0 for a point on the centre.
    static float directionOf(const engine::Vec2& centre, const engine::Vec2& point);
    // The whole degrees between two directions, measured straight (359 to 1 is 358); 0 when not finite.
    static int turnOf(float oldAngle, float newAngle);

    // Autoreleased, or null.
    static TbScratchObjectWithToolMenu* create();

    TbScratchObjectWithToolMenu();
    ~TbScratchObjectWithToolMenu() override;

    void removeMenuNode() override;
    // The scratch preparation, then the tool and its angle limits.
    void initWithObjectIndex(int index) override;
    // Turns the tool.
    void scratchButtonTouchDrag(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    virtual std::string getToolName(int index);
    virtual float getToolMaxAngle(int index);
    virtual float getToolMinAngle(int index);

    engine::Node* getToolNode() const { return _toolNode; }
    float getMaxAngle() const { return _maxAngle; }
    float getMinAngle() const { return _minAngle; }

  protected:
    // The progress one drag event adds for the turn s (already at most 5).
    virtual int stepForTurn(int turn);
    // A float of the current entry; the default when absent, mistyped or not finite (logged).
    float angleField(int index, const char* key);

    // Below the menu node, which keeps it.
    engine::Node* _toolNode = nullptr;
    float _maxAngle = 0.0f;
    float _minAngle = 0.0f;
};
