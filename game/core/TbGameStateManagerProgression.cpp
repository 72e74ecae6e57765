// The progression rules that the design data's manager holds: its overrides of the player state (energy
// and its announcements, the recovery interval, the level count), the level arithmetic, the chapter
// totals, the game-point prices and the background music.
#include <climits>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbKnowledgeManager.h"

const char* const TbGameStateManager::kGameSaveManagerEnergyDidChange = "kGameSaveManagerEnergyDidChange";

namespace {

// Has to equal the default that the level getters return for a missing record or field, because
// the level arithmetic recognises missing data by this value.
constexpr int kMissing = -2;
constexpr int kTaskStateCompleted = 2;
constexpr int kChapterTotalStar = 12;
constexpr int kBGMPieceCount = 3;
const char* const kBGMEventFormat = "bgm_%d_play";

// Brings a difference computed in long long back to int. INT_MAX minus -5, for example, does not
// fit and becomes INT_MAX instead of overflowing.
int saturate(long long value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Calls visit with each non-empty text of the array.
template <class Visit>
void forEachID(QfVector* list, Visit visit) {
    if (!list) return;
    for (size_t i = 0; i < list->size(); ++i) {
        const std::string id = QfVectorKit::getString(list, static_cast<int>(i));
        if (!id.empty()) visit(id);
    }
}

}  // namespace

// ---- The player state's rules ----

int TbGameStateManager::getMaxLevel() {
    // A negative value means not computed yet. A result of 0, for a game without level records, is
    // kept as well.
    if (_maxLevel >= 0) return _maxLevel;
    // The levels are the records "1", "2", ... up to the first gap: a stray key ("01", "x") or a gap
    // would otherwise raise the maximum to a level without a record.
    QfMap* records = getCachedPlayerLevelDataDict();
    // With records "1", "2" and "4" the size is 3: the loop reaches 2, finds no "3" and stops, so
    // the maximum is 2 and one record is reported as ignored. With an unbroken 1 to 3 the size
    // bound ends the loop before "4" is looked up.
    int level = 0;
    while (static_cast<size_t>(level) < records->size() && getLevelData(level + 1)) ++level;
    if (static_cast<size_t>(level) != records->size())
        TbCommon::showErrorAlertPopup(
            QfStringKit::stringWithFormat("[TbGameStateManager] PlayerInfoData.plist: the levels are 1 to "
                                          "%d; %zu other records are ignored",
                                          level, records->size() - static_cast<size_t>(level)));
    // Kept after a mismatch too, so the message above appears once and not at each call.
    _maxLevel = level;
    return _maxLevel;
}

void TbGameStateManager::setEnergy(int energy, bool commitNow) {
    const int current = getEnergy();
    // An unchanged value returns before the base call, so commitNow has no effect in that case and
    // observers hear nothing.
    if (energy == current) return;
    QfMap* info = QfMapKit::mapWithPairs(QfValue::create(current), "oldEnergy", QfValue::create(energy),
                                         "newEnergy", nullptr);
    GameStateManager::setEnergy(energy, commitNow);
    // A write the store dropped (no profile) changed nothing to announce.
    if (getEnergy() != energy) return;
    QfNotificationCenter::sharedManager()->postNotificationToMainThread(kGameSaveManagerEnergyDidChange, this,
                                                                        info);
}

// Uses the same notification as setEnergy but passes no map, and posts even when the maximum is
// unchanged. Observers have to accept a null info and read the current values themselves.
void TbGameStateManager::setMaxEnergy(int maxEnergy) {
    GameStateManager::setMaxEnergy(maxEnergy);
    QfNotificationCenter::sharedManager()->postNotificationToMainThread(kGameSaveManagerEnergyDidChange, this,
                                                                        nullptr);
}

double TbGameStateManager::getEnergyRecoverInterval() {
    return kEnergyRecoverInterval;
}

// ---- Level arithmetic ----

int TbGameStateManager::getLevelByExp(int exp) {
    const int maxLevel = getMaxLevel();
    // With totals of 0, 100 and 250 for levels 1 to 3, an experience of 100 is level 2: 100 is not
    // above 100, but 250 is. For the last level the next total is -2, which no experience of 0 or
    // more is below, so the loop ends and the maximum is returned; that is 0 when there are no
    // levels.
    for (int level = 1; level <= maxLevel; ++level)
        if (getLevelTotalExp(level + 1) > exp) return level;
    return maxLevel;
}

int TbGameStateManager::getCurrentExp(int exp) {
    const int level = getLevelByExp(exp);
    if (level == 0) return kMissing;
    // The first and the last level give the experience unreduced. With totals of 0, 100 and 250,
    // an experience of 120 gives 20, but 300 at level 3 gives 300, to be set against the 250 that
    // getCurrentExpRequirement returns there.
    if (level == 1 || level == getMaxLevel()) return exp;
    const int levelStart = getLevelTotalExp(level);
    if (levelStart == kMissing) return kMissing;
    return saturate(static_cast<long long>(exp) - levelStart);
}

// The distance from this level's total to the next one's: with totals of 0, 100 and 250, level 2
// needs 150. The last level has no next total, so it returns its own, 250, and a level without a
// record returns -2.
int TbGameStateManager::getCurrentExpRequirement(int level) {
    const int levelStart = getLevelTotalExp(level);
    if (level == getMaxLevel() || levelStart == kMissing) return levelStart;
    // The test avoids adding 1 to INT_MAX, which would overflow.
    const int nextStart = level < INT_MAX ? getLevelTotalExp(level + 1) : kMissing;
    if (nextStart == kMissing) return kMissing;
    return saturate(static_cast<long long>(nextStart) - levelStart);
}

// ---- Chapter totals ----

QfMap* TbGameStateManager::getChapterTotalProgress(const std::string& chapter) {
    // Without a save manager the totals are still counted, and the finished tasks and unlocked
    // stars stay at 0.
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    int totalTask = 0;
    int finishedTask = 0;
    forEachID(getChapterTaskList(chapter), [&](const std::string& task) {
        // Counted before the state is asked for, so a task the save does not know still adds to
        // the total. An ID listed twice counts twice.
        ++totalTask;
        if (save && save->getTaskState(task) == kTaskStateCompleted) ++finishedTask;
    });
    int totalKnowledge = 0;
    int finishedKnowledge = 0;
    // Built on the first ID only: building the library reads the knowledge file.
    TbKnowledgeManager* library = nullptr;
    forEachID(getChapterKnowledgeList(chapter), [&](const std::string& knowledge) {
        ++totalKnowledge;
        if (!library) library = TbKnowledgeManager::sharedManager();
        TbKnowledgeObject* object = library ? library->getKnowledgeObject(knowledge) : nullptr;
        if (object && object->isKnowledgeUnlocked()) ++finishedKnowledge;
    });
    QfMap* result = QfMap::create();
    if (!result) return nullptr;
    result->insert("totalStar", QfValue::create(kChapterTotalStar));
    result->insert("unlokcedStar", QfValue::create(save ? save->getChapterUnlockedStar(chapter) : 0));
    result->insert("totalTask", QfValue::create(totalTask));
    result->insert("finishedTask", QfValue::create(finishedTask));
    result->insert("totalKnowledge", QfValue::create(totalKnowledge));
    result->insert("finishedKnowledge", QfValue::create(finishedKnowledge));
    return result;
}

// ---- Prices ----

int TbGameStateManager::getTaskCountDownGamePointCost(int64_t seconds) {
    // Each limit lies 60 seconds above a round one, so a countdown of 1830 seconds costs 20 here
    // but 30 in getTimeToGamePointCost. Zero and negative times cost 20, and from 21660 seconds on
    // the result is 0.
    if (seconds < 1860) return 20;
    if (seconds < 3660) return 30;
    if (seconds < 7260) return 50;
    if (seconds < 14460) return 75;
    if (seconds < 21660) return 100;
    return 0;
}

int TbGameStateManager::getTimeToGamePointCost(int64_t seconds) {
    // 0 marks a time outside the priced range, so callers have to tell it from a price. The upper
    // limits are inclusive: 1800 costs 20, 1801 costs 30, 28800 costs 125 and 28801 gives 0.
    if (seconds <= 0 || seconds > 28800) return 0;
    if (seconds <= 1800) return 20;
    if (seconds <= 3600) return 30;
    if (seconds <= 7200) return 50;
    if (seconds <= 14400) return 75;
    if (seconds <= 21600) return 100;
    return 125;
}

// ---- Music ----

void TbGameStateManager::playNextBGM() {
    // Cycles through 1, 2, 3 and back to 1, moving on before the event name is built. The counter
    // advances even when there is no sound manager to play the piece.
    _bgmCounter = _bgmCounter < kBGMPieceCount ? _bgmCounter + 1 : 1;
    if (QfSoundEventManager* sounds = QfSoundEventManager::sharedManager())
        sounds->playSoundEvent(QfStringKit::stringWithFormat(kBGMEventFormat, _bgmCounter));
}
