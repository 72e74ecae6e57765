#pragma once

#include <string>

#include "engine/ref.h"
#include "foundation/QfMap.h"

// One thing a loot box gives: energy, or copies of a knowledge fragment of a rarity. Made from a record
// of "LootBoxData.plist" (a fixed item) or from a draw's record (TbLootBoxManager::randomItem), and
// handed to the opening animation as it is.
class TbLootBoxItem : public engine::Ref {
  public:
    // getItemType().
    static constexpr int kItemTypeNone = 0;
    static constexpr int kItemTypeEnergy = 1;    // "Energy"
    static constexpr int kItemTypeFragment = 2;  // "Fragment"
    // getRarity().
    static constexpr int kRarityNone = 0;
    static constexpr int kRarityNormal = 1;     // "Normal"
    static constexpr int kRarityRare = 2;       // "Rare"
    static constexpr int kRaritySuperRare = 3;  // "SuperRare"

    // A new autoreleased item read from the record; null for a null record.
    static TbLootBoxItem* createWithDict(QfMap* record);

    TbLootBoxItem();
    ~TbLootBoxItem() override;

    // Reads "itemType", "itemID", "rarity" and "quantity"; nothing for a null record. A fragment is
    // marked repeated when the save already counts it, so the item must be made before it is credited.
    // A quantity that is missing is 1; one that is unreadable or below 1 is reported and taken as 1.
    virtual void initWithDict(QfMap* record);
    // A fragment the player owned already: it turns into energy.
    virtual bool getIsItemRepeated();
    virtual int getItemType();
    virtual std::string getItemID();
    virtual int getRarity();
    // The amount of energy, or the copies of the fragment.
    virtual int getQuantity();
    // The scene file that shows the item as the box opens: by rarity for a fragment,
    // "TbLootBoxItem_Normal.ccb" for anything else.
    virtual std::string getOpenBoxItemCCB();

    // The quantity as decimal text, for the labels of the opening animation.
    const std::string& getQuantityText() const { return _quantityText; }

  private:
    bool _repeated = false;
    int _itemType = kItemTypeNone;
    std::string _itemID;
    int _rarity = kRarityNone;
    std::string _quantityText = "1";
    int _quantity = 1;
};

// The codes of the design data's texts: "Energy" / "Fragment" and "Normal" / "Rare" / "SuperRare", 0 for
// any other text; and the texts of the codes, empty for 0 or an unknown code.
int tbLootBoxItemType(const std::string& text);
int tbLootBoxRarity(const std::string& text);
const char* tbLootBoxItemTypeName(int type);
const char* tbLootBoxRarityName(int rarity);
