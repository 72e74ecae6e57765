#pragma once

#include <string>

#include "engine/ref_ptr.h"
#include "toolkit/nodes/QfNode.h"

class QfSprite;
class TbLootBoxItem;
namespace engine {
class Label;
}

// One item of a chest's opening: its icon and quantity, built from the item's own scene file (children
// "icon", "quantity" and the particle holder "pxNode"; timelines "New" and "Energy"). Rendering thread
// only.
class TbOpenLootBoxItem : public QfNode {
  public:
    static const char* const kEmptyIcon;       // "empty.png"
    static const char* const kEnergyIcon;      // "icon_AP.png"
    static const char* const kNewTimeline;     // "New"
    static const char* const kEnergyTimeline;  // "Energy"
    // A fragment always shows this many, whatever the item says.
    static constexpr int kFragmentShownQuantity = 2;

    // The item's timeline: "Energy" for energy and repeated fragments, "New" for a new fragment; empty for
    // an item of no type.
    static const char* timelineFor(int itemType, bool repeated);

    // Autoreleased, or null when the scene file cannot be loaded.
    static TbOpenLootBoxItem* nodeWithCCB(const std::string& file);

    ~TbOpenLootBoxItem() override;

    virtual bool initWithCCB(const std::string& file);
    // Retains the item (null clears it) and shows its icon and quantity.
    virtual void setLootBoxItem(TbLootBoxItem* item);
    virtual void playItemAnimation();

    TbLootBoxItem* getLootBoxItem() const { return _item.get(); }
    QfSprite* getIcon() const { return _icon; }
    engine::Label* getQuantityLabel() const { return _quantity; }
    // The timeline the last playItemAnimation ran, empty before.
    const std::string& getPlayedTimeline() const { return _playedTimeline; }

  private:
    engine::RefPtr<TbLootBoxItem> _item;
    QfSprite* _icon = nullptr;           // below the node, which keeps it
    engine::Label* _quantity = nullptr;  // below the node, which keeps it
    std::string _playedTimeline;
};
