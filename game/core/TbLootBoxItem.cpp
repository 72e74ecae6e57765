/*
 * Turns a record of texts into typed fields once, when the item is made, and answers the getters
 * from those fields afterwards. The free functions map texts to codes and back; the first
 * direction serves reading records, the other serves reporting. Whether a fragment is repeated is
 * a snapshot of the save at that moment and does not follow later changes.
 */
#include "game/core/TbLootBoxItem.h"

#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManagerSupport.h"

namespace {

const char* const kOwner = "loot box item";

const char* const kNormalCCB = "TbLootBoxItem_Normal.ccb";
const char* const kRareCCB = "TbLootBoxItem_Rare.ccb";
const char* const kSuperRareCCB = "TbLootBoxItem_Superrare.ccb";

}  // namespace

// The match is exact, case included: "energy" gives kItemTypeNone, and such an item credits
// nothing in TbLootBoxManager::addItem.
int tbLootBoxItemType(const std::string& text) {
    if (text == "Energy") return TbLootBoxItem::kItemTypeEnergy;
    if (text == "Fragment") return TbLootBoxItem::kItemTypeFragment;
    return TbLootBoxItem::kItemTypeNone;
}

int tbLootBoxRarity(const std::string& text) {
    if (text == "Normal") return TbLootBoxItem::kRarityNormal;
    if (text == "Rare") return TbLootBoxItem::kRarityRare;
    if (text == "SuperRare") return TbLootBoxItem::kRaritySuperRare;
    return TbLootBoxItem::kRarityNone;
}

// The returned pointers are string literals, so the caller neither frees them nor has to copy
// them.
const char* tbLootBoxItemTypeName(int type) {
    switch (type) {
        case TbLootBoxItem::kItemTypeEnergy:
            return "Energy";
        case TbLootBoxItem::kItemTypeFragment:
            return "Fragment";
        default:
            return "";
    }
}

const char* tbLootBoxRarityName(int rarity) {
    switch (rarity) {
        case TbLootBoxItem::kRarityNormal:
            return "Normal";
        case TbLootBoxItem::kRarityRare:
            return "Rare";
        case TbLootBoxItem::kRaritySuperRare:
            return "SuperRare";
        default:
            return "";
    }
}

TbLootBoxItem* TbLootBoxItem::createWithDict(QfMap* record) {
    if (!record) return nullptr;
    // Reading a record cannot fail, so the lambda reports success and bad fields fall back to
    // their defaults.
    return engine::initAutoreleased(new (std::nothrow) TbLootBoxItem(), [record](TbLootBoxItem* item) {
        item->initWithDict(record);
        return true;
    });
}

TbLootBoxItem::TbLootBoxItem() = default;
TbLootBoxItem::~TbLootBoxItem() = default;

void TbLootBoxItem::initWithDict(QfMap* record) {
    if (!record) return;
    _itemType = tbLootBoxItemType(tbdata::textField(record, "itemType", "", kOwner));
    _itemID = tbdata::textField(record, "itemID", "", kOwner);
    _rarity = tbLootBoxRarity(tbdata::textField(record, "rarity", "", kOwner));
    _quantity = tbdata::intField(record, "quantity", 1, kOwner);
    if (_quantity < 1) {
        // Zero or negative energy or copies would take from the player.
        tbdata::report("[TbLootBoxItem] %s: quantity %d is below 1; 1 is used", _itemID.c_str(), _quantity);
        _quantity = 1;
    }
    // Built after the correction above, so that label and number agree: a record with -3 gives
    // quantity 1 and the text "1".
    _quantityText = std::to_string(_quantity);
    // Cleared first, so that reading a second record into the same item does not keep the flag of
    // the first.
    _repeated = false;
    if (_itemType == kItemTypeFragment)
        if (TbGameSaveManager* save = TbGameSaveManager::sharedManager())
            _repeated = save->getKnowledgeFragmentUnlockedCount(_itemID) > 0;
}

bool TbLootBoxItem::getIsItemRepeated() {
    return _repeated;
}
int TbLootBoxItem::getItemType() {
    return _itemType;
}
std::string TbLootBoxItem::getItemID() {
    return _itemID;
}
int TbLootBoxItem::getRarity() {
    return _rarity;
}
int TbLootBoxItem::getQuantity() {
    return _quantity;
}

std::string TbLootBoxItem::getOpenBoxItemCCB() {
    // Rarity is ignored for anything but a fragment: energy marked "SuperRare" still uses the
    // normal scene.
    if (_itemType != kItemTypeFragment) return kNormalCCB;
    switch (_rarity) {
        case kRaritySuperRare:
            return kSuperRareCCB;
        case kRarityRare:
            return kRareCCB;
        default:
            return kNormalCCB;
    }
}
