#pragma once

#include <cstdint>
#include <string>

#include "foundation/QfMap.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/ui/QfUIControlEvents.h"

class QfSprite;
namespace engine {
class Label;
class Ref;
class Touch;
}  // namespace engine

// One of the four chest slots of the chest screen. What it shows follows from the save's box and end
// time for its slot and the trusted clock, recomputed at every refresh; the node stores none of it.
//
// Children, found by name anywhere below the slot (each may be missing): "countDownHeader" (its timeline
// "start counting" runs when a countdown starts), "hourglass", "countDownLabel", "finishNowCostLabel",
// "lootBoxIcon", "lootBoxContentNode", "notStartedNode", "requiredTimeLabel", "readyToOpenNode",
// "readyBg", "countDownNode", "countDownBg", and the button "lootBoxButton".
//
// Scene files create it for the class "TbLootBoxSlotNode"; the loader's after-load hook runs init again
// once the children exist. Rendering thread only.
class TbLootBoxSlotNode : public QfNode {
  public:
    static constexpr int kStateEmpty = 0;
    static constexpr int kStateNotStarted = 1;
    static constexpr int kStateCountingDown = 2;
    static constexpr int kStateReady = 3;
    static const char* const kStartCountingTimeline;  // "start counting"
    static const char* const kHourglassAnim;          // "LOOP"

    // The state of a slot holding `box` whose countdown ends at `end` (negative: not started), at `now`.
    static int slotState(const std::string& box, double end, double now);

    // Autoreleased and initialised, or null.
    static TbLootBoxSlotNode* node();
    // The loader's after-load hook: init on a TbLootBoxSlotNode, nothing on any other node.
    static void onCCBCreated(engine::Node* node, QfMap* properties);

    ~TbLootBoxSlotNode() override;

    // Finds the children and observes the button; safe to run again.
    bool init() override;

    virtual void updateNodeContent(bool animate);
    virtual void setSlotIndex(int slot);
    // Once a frame while counting: the time left to the end time of the last refresh; a refresh in each
    // frame of the last second, until the slot is ready.
    virtual void updateCountDownLabel();
    virtual int getLootBoxSlotState();
    virtual int getLootBoxSlotIndex();
    // The gem price of the box's whole unlock time, not of the time left.
    virtual int getInstantFinishCost();
    virtual void handleSlotNodeButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                             QfUIControlEvents event);

    engine::Node* getButton() const { return _button; }

  private:
    void forgetButton();
    void showSecondsLeft(int64_t seconds);

    int _slotIndex = -1;
    int _slotState = kStateEmpty;
    // Below the slot, which keeps them.
    engine::Node* _countDownHeader = nullptr;
    QfSprite* _hourglass = nullptr;
    engine::Label* _countDownLabel = nullptr;
    engine::Label* _finishNowCostLabel = nullptr;
    QfSprite* _lootBoxIcon = nullptr;
    engine::Node* _button = nullptr;
    // The save's end time as of the last refresh: the save's getters build their keys, which a per-frame
    // countdown should not. Every refresh reads it again.
    int64_t _countDownEndTime = -1;
    // The last text shown, so that a steady countdown does not rebuild the label every frame.
    int64_t _shownSecondsLeft = -1;
};
