/*
 * Opens loot boxes: it gives the box's fixed items, then fills the remaining places by weighted
 * draws, crediting each item to the save before the next is drawn. A draw picks a rarity first and
 * then an entry of that rarity's list, while TbLootBoxDrawState carries the per-box counts and the
 * growing bonuses between draws. The slot functions around it keep two save fields per slot, the
 * box ID and the countdown end, where -1 means that no countdown was started. The draw rules are
 * free functions on plain integers, so they can be followed without the save or the design data.
 */
#include "game/core/TbLootBoxManager.h"

#include <algorithm>
#include <climits>

#include "engine/random.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "framework/RealtimeClock.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/core/TbKnowledgeManager.h"
#include "game/core/TbLootBoxItem.h"
#include "game/core/TbSkillManager.h"
#include "platform/VantorWrapper.h"

const char* const TbLootBoxManager::kLootBoxID = "kLootBoxID";
const char* const TbLootBoxManager::kLootBoxResult = "kLootBoxResult";

namespace {

const char* const kTag = "[TbLootBoxManager]";
const char* const kGotItemEvent = "Loot: Got Item";

// Callers compute in 64 bits first, because overflow of a signed int is undefined; INT_MAX + 2
// comes out as INT_MAX.
int saturate(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
int saturatingAdd(int a, int b) {
    return saturate(static_cast<int64_t>(a) + b);
}

// Slots are numbered from 1, so 0 is refused and kLootBoxSlotCount itself is valid.
bool validSlot(int slot) {
    return slot >= 1 && slot <= TbGameSaveManager::kLootBoxSlotCount;
}

double trustedNow() {
    RealtimeClock* clock = RealtimeClock::sharedManager();
    // Without a clock the time is 0, so a countdown with a positive end does not count as
    // finished.
    return clock ? clock->getRealTime() : 0.0;
}

// A draw's record; empty texts stand for nothing drawn.
QfMap* drawRecord(const std::string& type, const std::string& id, const std::string& rarity) {
    QfMap* record = QfMap::create();
    record->insert("itemType", QfValue::create(type));
    record->insert("itemID", QfValue::create(id));
    record->insert("rarity", QfValue::create(rarity));
    return record;
}

// A "rate" of the design data: missing is 0, negative is reported and 0.
int rateOf(const engine::Ref* record, const std::string& owner) {
    const int rate = tbdata::intField(record, "rate", 0, owner);
    if (rate >= 0) return rate;
    tbdata::report("%s %s: rate %d is below 0; 0 is used", kTag, owner.c_str(), rate);
    return 0;
}

// The knowledge side of a fragment received for the first time: the knowledge item has news, and when
// this fragment completes it, the item is new and skills that now qualify open.
void creditNewFragment(TbGameSaveManager* save, const std::string& fragment) {
    TbKnowledgeManager* knowledge = TbKnowledgeManager::sharedManager();
    const std::string id = knowledge ? knowledge->getKnowledgeIDWithFragmentID(fragment) : std::string();
    if (id.empty()) {
        tbdata::report("%s fragment %s belongs to no knowledge item", kTag, fragment.c_str());
        return;
    }
    save->setHasNewKnowledgeFragment(id, 1);
    TbKnowledgeObject* object = knowledge->getKnowledgeObject(id);
    // addItem stores the fragment's count before calling this function, so the question whether
    // the item is complete is asked with the new fragment already on record.
    if (!object || !object->isKnowledgeUnlocked()) return;
    save->setShouldShowNewKnowledgeNotification(true);
    save->setKnowledgeIsNew(id, 1);
    if (TbSkillManager* skills = TbSkillManager::sharedManager()) skills->updateSkillIsNewState();
}

}  // namespace

// ---- The rules of the draws ----

int tbLootBoxAdjustedRate(int rate, int bonus) {
    // A negative bonus can lower a rate to 0 but not below: 5 with -8 gives 0, 30 with 4 gives 34.
    return std::max(0, saturatingAdd(rate, bonus));
}

// Negative weights count as 0, as in tbLootBoxPick, so that the total matches the range the pick
// walks through: {3, -2, 5} gives 8.
int tbLootBoxWeightTotal(const std::vector<int>& weights) {
    int64_t total = 0;
    for (int weight : weights) {
        total += std::max(0, weight);
        if (total >= INT_MAX) return INT_MAX;
    }
    return static_cast<int>(total);
}

// Each weight owns a stretch of k as long as itself. With {3, 0, 5}, k from 0 to 2 picks index 0
// and k from 3 to 7 picks index 2; index 1 cannot be picked, because subtracting 0 leaves k at 0
// or more. A k of 8 lies past the end and gives -1. The caller must pass a k that is not negative.
int tbLootBoxPick(const std::vector<int>& weights, int64_t k) {
    for (size_t i = 0; i < weights.size(); ++i) {
        k -= std::max(0, weights[i]);
        if (k < 0) return static_cast<int>(i);
    }
    return -1;
}

int tbLootBoxDraw(const std::vector<int>& weights) {
    const int total = tbLootBoxWeightTotal(weights);
    // An empty range has no uniform draw.
    if (total <= 0) return -1;
    // total - 1 is the largest k that still falls inside a weight, so the pick finds an index.
    return tbLootBoxPick(weights, engine::randomInt(0, total - 1));
}

// A favoured entry gets half of the list's plain total instead of its own rate. With rates 10, 10,
// 20 and 60 the total is 100; favouring the first makes the weights 50, 10, 20 and 60, a chance of
// 50 in 140.
int tbLootBoxItemWeight(int rate, bool favoured, int listTotal) {
    return favoured ? std::max(0, listTotal) / 2 : std::max(0, rate);
}

// Decides whether a drawn rarity still fits into the box: at most two Rare and one SuperRare. A
// refusal leaves the state untouched, so the caller can simply draw again. An accepted Rare or
// SuperRare resets its own bonus only, while each Normal raises both: after three Normal draws the
// Rare bonus is 6 higher and the SuperRare bonus 3 higher.
bool tbLootBoxAcceptDraw(TbLootBoxDrawState& state, int rarity) {
    switch (rarity) {
        case TbLootBoxItem::kRarityRare:
            if (state.rareCount >= 2) return false;
            ++state.rareCount;
            state.rareBonus = 0;
            return true;
        case TbLootBoxItem::kRaritySuperRare:
            if (state.superRareCount >= 1) return false;
            ++state.superRareCount;
            state.superRareBonus = 0;
            return true;
        case TbLootBoxItem::kRarityNormal:
            state.rareBonus = saturatingAdd(state.rareBonus, 2);
            state.superRareBonus = saturatingAdd(state.superRareBonus, 1);
            return true;
        default:
            // No rarity or an unknown one is accepted without touching the state; openBox relies
            // on this to let an empty record fill a place.
            return true;
    }
}

// ---- The manager ----

TbLootBoxManager::TbLootBoxManager() = default;
TbLootBoxManager::~TbLootBoxManager() = default;

bool TbLootBoxManager::init() {
    return true;
}

void TbLootBoxManager::startUnlockBox(int slot) {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    if (!save || !validSlot(slot)) return;
    const std::string box = save->getLootBoxIDForSlot(slot);
    // Only a box whose countdown was not started goes on, so a second call for the same slot does
    // not restart a running or finished one.
    if (box.empty() || save->getLootBoxSlotCountDownEndTime(slot) != -1) return;
    int required = 0;
    if (TbGameStateManager* data = TbGameStateManager::sharedGameStateManager())
        required = data->getLootBoxRequiredTime(box);
    if (required < 0) {
        tbdata::report("%s %s: requiredTime %d is below 0; 0 is used", kTag, box.c_str(), required);
        required = 0;
    }
    // -1 is the mark of a waiting box; a clock that reads before 1970 must not write it.
    const int64_t end = tbSecondsFromStored(trustedNow() + required, 0);
    save->setLootBoxSlotCountDownEndTime(slot, end == -1 ? 0 : end);
    // Asked after the end time is written, so the box just started no longer counts as waiting.
    if (!hasUnlockableBox()) save->setShouldShowLootboxMenuNotification(false);
}

bool TbLootBoxManager::hasUnlockableBox() {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    if (!save) return false;
    // Both tests are needed: an emptied slot also carries -1, and only its empty ID tells it from
    // a waiting box.
    for (int slot = 1; slot <= TbGameSaveManager::kLootBoxSlotCount; ++slot)
        if (!save->getLootBoxIDForSlot(slot).empty() && save->getLootBoxSlotCountDownEndTime(slot) == -1)
            return true;
    return false;
}

bool TbLootBoxManager::hasOpenableBox() {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    if (!save) return false;
    // Read once, so that every slot is compared with the same moment.
    const double now = trustedNow();
    for (int slot = 1; slot <= TbGameSaveManager::kLootBoxSlotCount; ++slot) {
        const int64_t end = save->getLootBoxSlotCountDownEndTime(slot);
        // -1 has to be excluded explicitly, since it is less than any normal time and would pass
        // as finished. An end of 0 counts as openable.
        if (end != -1 && static_cast<double>(end) <= now) return true;
    }
    return false;
}

// Null means that nothing was opened; a list, even an empty one, means that the slot was used up.
QfVector* TbLootBoxManager::openBox(int slot, QfMap* weights) {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    if (!save || !validSlot(slot)) return nullptr;
    const std::string box = save->getLootBoxIDForSlot(slot);
    if (box.empty()) return nullptr;
    QfVector* items = openBox(box, weights);
    // End time and ID are reset together, because hasOpenableBox looks only at the end time and
    // hasUnlockableBox needs the ID as well. The commit comes last, so that the items, the emptied
    // slot and the experience are all set before it.
    save->setLootBoxSlotCountDownEndTime(slot, -1);
    save->setLootBoxIDForSlot(slot, "");
    save->addPlayerExp(kOpenBoxExp);
    save->commitSaveNow();
    return items;
}

QfVector* TbLootBoxManager::openBox(const std::string& box, QfMap* weights) {
    QfVector* items = QfVector::create();
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    if (!items || !save || !data) return items;
    if (!data->getLootBoxData(box)) {
        tbdata::report("%s Loot box %s not found: it gives nothing", kTag, box.c_str());
        return items;
    }

    // Fixed items are all given and take up places, so the draws below only fill what is left of
    // kItemsPerBox. They do not count towards the Rare and SuperRare limits, which start from zero
    // after them.
    if (QfVector* fixed = data->getLootBoxFixedItemList(box)) {
        for (size_t i = 0; i < fixed->size(); ++i) {
            QfMap* record = tbdata::asMap(fixed->at(i));
            if (!record) {
                tbdata::report("%s %s: fixed item %zu is not a dictionary", kTag, box.c_str(), i);
                continue;
            }
            TbLootBoxItem* item = TbLootBoxItem::createWithDict(record);
            addItem(item);
            if (item) items->pushBack(item);
        }
    }

    QfMap* rarityData = data->getLootBoxAllRarityData(box);
    TbLootBoxDrawState state;
    // The bonuses carry over from earlier boxes, while the counts in the state begin anew for each
    // box.
    state.rareBonus = save->getFragmentRarityBonus(TbLootBoxItem::kRarityRare);
    state.superRareBonus = save->getFragmentRarityBonus(TbLootBoxItem::kRaritySuperRare);
    // These caps limit only what a draw is given, not the bonus that is kept. With a stored bonus
    // of 14 and a cap of 10 the draw uses 10, and a following Normal still raises the stored value
    // to 16.
    const int maxRare = data->getLootBoxMaxBonus(box, TbLootBoxItem::kRarityRare);
    const int maxSuperRare = data->getLootBoxMaxBonus(box, TbLootBoxItem::kRaritySuperRare);
    int refused = 0;
    while (rarityData && items->size() < static_cast<size_t>(kItemsPerBox)) {
        // Rebuilt on each pass, because the previous draw may have changed the bonuses. The keys
        // must equal the rarity names in the design data, where randomItem looks them up; a name
        // not listed here gets no bonus.
        QfMap* bonus = QfMap::create();
        bonus->insert("Rare", QfValue::create(std::min(state.rareBonus, maxRare)));
        bonus->insert("SuperRare", QfValue::create(std::min(state.superRareBonus, maxSuperRare)));
        QfMap* record = randomItem(rarityData, bonus, weights);
        if (!tbLootBoxAcceptDraw(state, tbLootBoxRarity(QfMapKit::getString(record, "rarity")))) {
            // Bounds the retries: if only Rare has a positive rate, every draw after the second is
            // refused, and the loop would not end. A refused pass credits nothing and keeps the
            // counter running.
            if (++refused < kMaxRefusedDraws) continue;
            tbdata::report(
                "%s %s: %d draws in a row were beyond the box's Rare and SuperRare share; an item "
                "of no rarity is given",
                kTag, box.c_str(), refused);
            // This record has no item type, so addItem credits nothing, yet the item takes a place
            // and the loop moves on.
            record = drawRecord("", "", "");
        }
        refused = 0;
        // Made only after the earlier items were credited, so a second copy of a new fragment
        // within one box is already marked as repeated.
        TbLootBoxItem* item = TbLootBoxItem::createWithDict(record);
        addItem(item);
        if (item) items->pushBack(item);
    }
    // Written once, after the last draw; the early returns above leave the saved bonuses as they
    // were.
    save->setFragmentRarityBonus(TbLootBoxItem::kRarityRare, state.rareBonus);
    save->setFragmentRarityBonus(TbLootBoxItem::kRaritySuperRare, state.superRareBonus);
    return items;
}

void TbLootBoxManager::addItem(TbLootBoxItem* item) {
    if (!item) return;
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    const std::string id = item->getItemID();
    const int quantity = item->getQuantity();
    if (save && item->getItemType() == TbLootBoxItem::kItemTypeFragment) {
        if (id.empty()) {
            tbdata::report("%s a fragment without itemID credits nothing", kTag);
        } else {
            const int count = save->getKnowledgeFragmentUnlockedCount(id);
            if (count <= 0) {
                // The first receipt stores the whole quantity and gives no energy. It has to
                // precede creditNewFragment, which asks whether the knowledge item is now
                // complete.
                save->setKnowledgeFragmentUnlockedCount(id, quantity);
                creditNewFragment(save, id);
            } else {
                // The energy is a fixed amount per item, whatever its quantity, and the copies are
                // still counted: 3 owned and 2 received give 5.
                save->addEnergy(kRepeatedFragmentEnergy);
                save->setKnowledgeFragmentUnlockedCount(id, saturatingAdd(count, quantity));
            }
        }
    } else if (save && item->getItemType() == TbLootBoxItem::kItemTypeEnergy) {
        save->addEnergy(quantity);
    }

    // Reported for every item that is not null, including one that credited nothing; its type and
    // rarity are then whatever texts its codes map to, empty for none.
    QfMap* params = QfMap::create();
    params->insert("type", QfValue::create(tbLootBoxItemTypeName(item->getItemType())));
    params->insert("ID", QfValue::create(id));
    params->insert("rarity", QfValue::create(tbLootBoxRarityName(item->getRarity())));
    params->insert("quantity", QfValue::create(quantity));
    VantorWrapper::reportAppEvent(kGotItemEvent, params);
}

// Draws in two steps, a rarity and then an entry of its list, so the length of a list does not
// affect how likely its rarity is. With rates Normal 70, Rare 20 and SuperRare 5 and bonuses of 10
// and 5, the weights are 70, 30 and 10, and Rare has 30 chances in 110.
QfMap* TbLootBoxManager::randomItem(QfMap* rarityData, QfMap* bonus, QfMap* /*weights*/) {
    if (!rarityData) return nullptr;
    // By name: the dictionary's own order is its hash map's, which differs between standard libraries,
    // and a seed must give the same draws everywhere. The chances do not depend on the order.
    std::vector<std::string> names;
    for (const auto& entry : *rarityData) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    std::vector<QfMap*> rarities;
    std::vector<int> rates;
    for (const std::string& name : names) {
        QfMap* rarity = tbdata::asMap(rarityData->at(name));
        if (!rarity) tbdata::report("%s rarity %s is not a dictionary; its rate is 0", kTag, name.c_str());
        // A bad rarity stays in the vector as null with rate 0, and its bonus is ignored. This
        // keeps names, rarities and rates on the same index, and weight 0 keeps the null from
        // being chosen.
        rarities.push_back(rarity);
        rates.push_back(
            rarity ? tbLootBoxAdjustedRate(rateOf(rarity, "rarity " + name), QfMapKit::getInt(bonus, name, 0))
                   : 0);
    }
    const int chosen = tbLootBoxDraw(rates);
    if (chosen < 0) {
        tbdata::report("%s the rarities' rates add up to 0 or less: nothing is drawn", kTag);
        // Empty texts make an item without type or rarity, which openBox accepts, so faulty rates
        // cannot hold up its loop.
        return drawRecord("", "", "");
    }
    const std::string& rarityName = names[static_cast<size_t>(chosen)];
    const std::string owner = "itemList of rarity " + rarityName;

    std::vector<QfMap*> entries;
    if (QfVector* list = tbdata::vectorField(rarities[static_cast<size_t>(chosen)], "itemList", owner)) {
        for (size_t i = 0; i < list->size(); ++i) {
            // Bad elements are left out here, so entries, itemRates and itemWeights share one
            // index from now on, which may differ from the element's index in the design data.
            if (QfMap* entry = tbdata::asMap(list->at(i)))
                entries.push_back(entry);
            else
                tbdata::report("%s %s: element %zu is not a dictionary", kTag, owner.c_str(), i);
        }
    }
    std::vector<int> itemRates;
    for (QfMap* entry : entries) itemRates.push_back(rateOf(entry, owner));
    // Taken from the plain rates before any entry is favoured, so each favoured fragment gets the
    // same weight however many there are.
    const int listTotal = tbLootBoxWeightTotal(itemRates);

    // Until the first knowledge item is complete, each of its missing fragments weighs half the list.
    TbKnowledgeManager* knowledge = TbKnowledgeManager::sharedManager();
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    // Evaluated anew for each draw: when an item earlier in the box completes the first knowledge
    // item, the following draws use the plain rates.
    const bool favour = knowledge && save && !knowledge->getIsKnowledge1Unlocked();
    std::vector<int> itemWeights;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string id = tbdata::textField(entries[i], "itemID", "", owner);
        // The pointers are only used once favour holds, which includes their null checks.
        const bool favoured = favour && !id.empty() && knowledge->getIsKnowledge1Fragment(id) &&
                              save->getKnowledgeFragmentUnlockedCount(id) <= 0;
        itemWeights.push_back(tbLootBoxItemWeight(itemRates[i], favoured, listTotal));
    }
    const int drawn = tbLootBoxDraw(itemWeights);
    if (drawn < 0) {
        tbdata::report("%s %s: the rates add up to 0 or less: nothing is drawn", kTag, owner.c_str());
        // The rarity is kept although no entry was found, so tbLootBoxAcceptDraw still counts it
        // towards the box's limits and bonuses.
        return drawRecord("", "", rarityName);
    }
    QfMap* entry = entries[static_cast<size_t>(drawn)];
    // The record has no quantity, so TbLootBoxItem reads it as 1: a draw gives a single copy or
    // one unit of energy.
    return drawRecord(tbdata::textField(entry, "itemType", "", owner),
                      tbdata::textField(entry, "itemID", "", owner), rarityName);
}
