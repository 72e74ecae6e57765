#pragma once

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "toolkit/nodes/QfNode.h"

// What the day counter shows for a time of the mummification mode's clock: 30 s make one day.
struct TbDayBarLayout {
    int day = 0;            // whole days, the first day being 0
    float barWidth = 0.1f;  // the part of the current day gone, of the full width; at least 0.1
};

// The day counter of the mummification mode inside the mini-game screens; scene files create it for the
// class "TbMummificationDayBar". Its label "dayLabel" shows the day, its bar "barNode" fills up over the
// day (the bar's width when the bar was initialised is its full width).
//
// Rendering thread only.
class TbMummificationDayBar : public QfNode {
  public:
    static constexpr float kSecondsPerDay = 30.0f;
    static constexpr float kMinimumBarWidth = 0.1f;

    // A negative or non-finite time reads as 0.
    static TbDayBarLayout layoutForUsedTime(float usedTime, float fullWidth);

    // Autoreleased and not yet initialised, or null when allocation fails.
    static TbMummificationDayBar* node();
    // The loader's after-load hook: init on a TbMummificationDayBar, nothing on any other node.
    static void onCCBCreated(engine::Node* node, QfMap* properties);

    TbMummificationDayBar();
    ~TbMummificationDayBar() override;

    // Finds "dayLabel" and "barNode" (depth first), records the bar's content width as the full width,
    // then redraws.
    bool init() override;
    // Shows the mummification mode's clock (0 while there is no mummification manager).
    virtual void updateDayBar();
    // The label shows the day of the time as a decimal integer and the bar takes its width (its height
    // stays); a missing label or bar is passed over.
    virtual void showUsedTime(float usedTime);

    engine::Node* getDayLabel() const { return _dayLabel.get(); }
    engine::Node* getBarNode() const { return _barNode.get(); }
    float getFullWidth() const { return _fullWidth; }

  protected:
    engine::RefPtr<engine::Node> _dayLabel;
    engine::RefPtr<engine::Node> _barNode;
    float _fullWidth = 0.0f;
};
