#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

class TbLootBoxItem;

// The loot boxes (chests) of the challenge rounds: the four slots a won box waits in, its unlock under the
// trusted clock, and its opening, which credits the box's fixed items and random draws (four items in
// all, more only when the box has more fixed items) to the player.
//
// A slot's state follows from the save's box ID and end time: empty (no box), waiting for its unlock (end
// time -1), counting down (end time after the trusted now), ready (end time at or before it).
//
// Draws come from the engine's shared random engine (engine/random.h), so that a seed fixes every
// opening. Each Normal draw raises the Rare rate by 2 and the SuperRare rate by 1 for later draws, up to
// the box's caps; a Rare or SuperRare draw resets its own bonus. The bonuses are saved between boxes. A
// box keeps at most two Rare and one SuperRare draws; a draw beyond that is drawn again.
//
// Design data is outside input: missing or mistyped fields are reported through
// TbCommon::showErrorAlertPopup and read as their defaults. Rendering thread only.
class TbLootBoxManager : public engine::Ref, public QfSingleton<TbLootBoxManager> {
  public:
    // The keys under which the screens hand the opening animation a box ID and the array of its items.
    static const char* const kLootBoxID;      // "kLootBoxID"
    static const char* const kLootBoxResult;  // "kLootBoxResult"

    // Items a box gives at the least (fixed items included).
    static constexpr int kItemsPerBox = 4;
    // Experience for opening a slot's box.
    static constexpr int kOpenBoxExp = 10;
    // Energy for a fragment the player owns already, whatever its quantity.
    static constexpr int kRepeatedFragmentEnergy = 2;
    // Draws refused in a row (Rare or SuperRare beyond the box's share) after which the draw gives an
    // item of no rarity instead: with data whose only drawable rarities are used up the redraw would
    // never end.
    static constexpr int kMaxRefusedDraws = 16;

    static const char* getClassName() { return "TbLootBoxManager"; }
    static TbLootBoxManager* createInstance() { return qfCreateInstance<TbLootBoxManager>(); }

    TbLootBoxManager();
    ~TbLootBoxManager() override;

    // True.
    virtual bool init();

    // Starts the countdown of the slot's waiting box: its end time becomes the trusted now plus the box's
    // "requiredTime", in whole seconds. Nothing for a slot out of 1..4, an empty slot, or a slot whose
    // countdown has started already (restarting it would push a ready box back). Clears the loot-box
    // notify flag once no slot is left waiting.
    virtual void startUnlockBox(int slot);
    // The items of the slot's box (an array of TbLootBoxItem, credited), or null, changing nothing, for
    // an empty slot or one out of 1..4. Empties the slot, gives kOpenBoxExp experience and writes the
    // save at once. It does not look at the countdown: the screens call it on a ready slot, or after the
    // player paid game points to skip the wait.
    virtual QfVector* openBox(int slot, QfMap* weights);
    // A new autoreleased array of the items the box gives, each credited as it is made: the fixed items,
    // then draws up to kItemsPerBox. Empty for a box that is not in "LootBoxData.plist". Saves the rarity
    // bonuses. No slot, no experience.
    virtual QfVector* openBox(const std::string& box, QfMap* weights);
    // Credits one item and reports the analytics event "Loot: Got Item"; nothing for null. A new fragment
    // is counted and may complete its knowledge item (and open skills); a fragment owned already gives
    // kRepeatedFragmentEnergy energy and is counted again; energy is added; an item of no type credits
    // nothing but is reported.
    virtual void addItem(TbLootBoxItem* item);
    // One draw over a box's "allRarityData": a rarity by its "rate" plus the bonus map's value under its
    // name (rarities walked by name, so that a seed draws the same on every platform), then an entry of
    // its "itemList" by "rate". Until the first knowledge item is complete, each of its unowned fragments
    // weighs half the list's total rate instead, and the draw runs over the weights so made: a favoured
    // entry can neither empty the draw nor shut out the entries after it. A new autoreleased
    // {"itemType", "itemID", "rarity"} of texts: the item's fields empty when no entry was drawn, all
    // three when no rarity was. Null without rarity data. The weights map has no effect (callers pass
    // null).
    virtual QfMap* randomItem(QfMap* rarityData, QfMap* bonus, QfMap* weights);

    // A slot from 1 to 4 holds a box whose unlock has not started.
    bool hasUnlockableBox();
    // A slot from 1 to 4 has a started countdown that has ended.
    bool hasOpenableBox();
};

// The rules of the draws, apart from the save and the data.

// A rarity's rate with its bonus: the sum, stopped at the int limits, and never below 0.
int tbLootBoxAdjustedRate(int rate, int bonus);
// The sum of the weights, stopped at INT_MAX; negative weights count as 0.
int tbLootBoxWeightTotal(const std::vector<int>& weights);
// The walk of a draw: the first index after whose weight (subtracted from k in order) k is below 0; -1
// when the weights are used up first.
int tbLootBoxPick(const std::vector<int>& weights, int64_t k);
// A draw from the shared random engine: k uniform in [0, total) of the weights, then the walk. -1, with
// no output of the engine consumed, when the total is 0 or less.
int tbLootBoxDraw(const std::vector<int>& weights);
// The weight of an item entry: its rate, or half the list's total rate for a favoured entry.
int tbLootBoxItemWeight(int rate, bool favoured, int listTotal);

// The bonuses and shares of one box's draws.
struct TbLootBoxDrawState {
    int rareBonus = 0;
    int superRareBonus = 0;
    int rareCount = 0;
    int superRareCount = 0;
};
// Applies a drawn rarity (TbLootBoxItem's codes): false, changing nothing, when the box already holds two
// Rare or one SuperRare and the draw must be repeated. Normal adds 2 to the Rare and 1 to the SuperRare
// bonus (stopped at INT_MAX); Rare and SuperRare reset their own bonus.
bool tbLootBoxAcceptDraw(TbLootBoxDrawState& state, int rarity);
