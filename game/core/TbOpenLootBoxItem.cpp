/*
 * Shows one drawn item inside a scene file of its own. nodeWithCCB loads the file and finds the
 * icon and quantity nodes, setLootBoxItem fills them, and playItemAnimation later runs the
 * timeline that fits the item's type. The item must be set before the animation is played. A
 * missing icon or label is logged and tolerated, while a scene file that does not load makes
 * creation fail.
 */
#include "game/core/TbOpenLootBoxItem.h"

#include "engine/label.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfTextFormat.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbLootBoxItem.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"

const char* const TbOpenLootBoxItem::kEmptyIcon = "empty.png";
const char* const TbOpenLootBoxItem::kEnergyIcon = "icon_AP.png";
const char* const TbOpenLootBoxItem::kNewTimeline = "New";
const char* const TbOpenLootBoxItem::kEnergyTimeline = "Energy";

namespace {
const char* const kTag = "TbOpenLootBoxItem";
}

// A repeated fragment shares the energy timeline because the player is credited with energy for
// it. The repeated flag makes no difference to an energy item. The result is never null, so the
// caller can test its first character.
const char* TbOpenLootBoxItem::timelineFor(int itemType, bool repeated) {
    if (itemType == TbLootBoxItem::kItemTypeFragment) return repeated ? kEnergyTimeline : kNewTimeline;
    if (itemType == TbLootBoxItem::kItemTypeEnergy) return kEnergyTimeline;
    return "";
}

TbOpenLootBoxItem* TbOpenLootBoxItem::nodeWithCCB(const std::string& file) {
    return engine::initAutoreleased(new (std::nothrow) TbOpenLootBoxItem(),
                                    [&](TbOpenLootBoxItem* item) { return item->initWithCCB(file); });
}

TbOpenLootBoxItem::~TbOpenLootBoxItem() = default;

bool TbOpenLootBoxItem::initWithCCB(const std::string& file) {
    if (!QfNode::init()) return false;
    engine::Node* content = RapidCCB::node(file, nullptr, this);
    if (!content) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "the item file %s did not load", file.c_str());
        return false;
    }
    // The lookups below search from this node, so the content has to be attached first.
    addChild(content);
    _icon = dynamic_cast<QfSprite*>(QfNodeKit::getChildByName(this, "icon", true));
    _quantity = dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(this, "quantity", true));
    if (!_icon || !_quantity)
        __android_log_print(ANDROID_LOG_WARN, kTag, "%s lacks \"icon\" or \"quantity\"", file.c_str());
    return true;
}

void TbOpenLootBoxItem::setLootBoxItem(TbLootBoxItem* item) {
    _item = engine::RefPtr<TbLootBoxItem>(item);
    // Clearing the item leaves the last icon and text in place.
    if (!item) return;
    // These defaults stay for an item of no type: the empty icon and a blank quantity.
    std::string icon = kEmptyIcon;
    std::string quantity;
    if (item->getItemType() == TbLootBoxItem::kItemTypeEnergy) {
        icon = kEnergyIcon;
        quantity = QfTextFormat::format("+%d", {item->getQuantity()});
    } else if (item->getItemType() == TbLootBoxItem::kItemTypeFragment) {
        const std::string fragmentIcon =
            TbGameStateManager::sharedGameStateManager()->getKnowledgeFragmentIcon(item->getItemID());
        // A fragment without an icon of its own keeps the empty one.
        if (!fragmentIcon.empty()) icon = fragmentIcon;
        quantity = QfTextFormat::format("+%d", {kFragmentShownQuantity});
    }
    if (_quantity) _quantity->setString(quantity);
    if (_icon) _icon->setTextureWithFileOrFrame(icon);
}

void TbOpenLootBoxItem::playItemAnimation() {
    if (!_item) return;
    const char* timeline = timelineFor(_item->getItemType(), _item->getIsItemRepeated());
    if (*timeline) {
        _playedTimeline = timeline;
        RapidCCB::playTimeline(this, timeline, true);
    }
    // Outside the timeline check, so an item of no type still gets its particles.
    TbCommon::playParticles(QfNodeKit::getChildByName(this, "pxNode", true), true,
                            engine::ParticleSystem::PositionType::RELATIVE);
}
