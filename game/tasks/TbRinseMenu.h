#pragma once

#include <map>
#include <string>

#include "game/tasks/TbDragThroughPointMenu.h"

// Rinsing: the player picks a tool from the "toolMenu" ("wineButton" tag 1, "cinnamonButton" tag 2) and
// rubs every listed point of the body four times, in any order; a finger resting on a point counts once,
// leaving it and coming back counts again. Object 0 is the first entry's group; object 1 is
// "object_correct" after the wine and "object_wrong" after the cinnamon (its point list is the second
// entry's). Each point has the sprites "icon" and "wet", which follow the rubbing; on object 1 every
// point's fourth rub brings "wrongResult" a share nearer to full opacity. The tool does not change the
// score: the game scores its maxScore. A body rubbed clean before a tool is picked waits for the pick
// (object 1 has no group without one).
//
// Rendering thread only.
class TbRinseMenu : public TbDragThroughPointMenu {
  public:
    static constexpr int kRubsPerPoint = 4;
    static constexpr int kToolNone = 0;
    static constexpr int kToolWine = 1;
    static constexpr int kToolCinnamon = 2;
    static const char* const kToolMenuName;        // "toolMenu"
    static const char* const kWineButtonName;      // "wineButton"
    static const char* const kCinnamonButtonName;  // "cinnamonButton"
    static const char* const kToolName;            // "tool"
    static const char* const kFingerName;          // "finger"
    static const char* const kWrongResultName;     // "wrongResult"
    static const char* const kCorrectObjectName;   // "object_correct"
    static const char* const kWrongObjectName;     // "object_wrong"
    static const char* const kStartTimeline;       // "start"

    // How a point looks after its n-th rub (1 to 4) on the object with the tool; "" and -1 leave a
    // picture or an opacity as it is.
    struct PointLook {
        std::string icon;
        int iconOpacity = -1;
        std::string wet;
        int wetOpacity = -1;
    };
    static PointLook pointLook(int objectIndex, int tool, int rubs);
    // The share of full opacity a point's last rub adds to "wrongResult"; 0 without points.
    static int wrongResultStep(int pointCount);

    // Autoreleased, or null.
    static TbRinseMenu* create();

    TbRinseMenu();
    ~TbRinseMenu() override;

    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void gameStart() override;
    void gameComplete() override;
    void gameEnd() override;
    void scratchButtonTouchDrag(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;
    void scratchButtonTouchUp(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;
    void initWithObjectIndex(int index) override;
    std::string getObjectName(int index) override;

    // The rub count of the point, 0 for a point not listed.
    virtual int getPointStep(const std::string& name);
    using TbDragThroughPointMenu::runPointAction;
    virtual void runPointAction(int index, engine::Node* point);
    virtual void toolButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    int getTool() const { return _tool; }
    engine::Node* getLastPoint() const { return _lastPoint; }

  private:
    std::map<std::string, int> _rubCounts;
    int _tool = kToolNone;
    // A point of the current object's group, which keeps it.
    engine::Node* _lastPoint = nullptr;
    engine::Node* _toolMenu = nullptr;
    engine::Node* _finger = nullptr;
    engine::Node* _wineButton = nullptr;
    engine::Node* _cinnamonButton = nullptr;
};
