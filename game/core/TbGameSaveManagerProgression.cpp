// The progression rules of the save: stars, task activation, and the player state (level, experience,
// energy, game points) reached through GameStateManager. The store and its keys are in
// TbGameSaveManager.cpp.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "framework/GameStateManager.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbSkillManager.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "platform/VantorWrapper.h"

namespace {

constexpr int kStarCount = 3;
// Marks a star without a required score. It has to be ruled out before a score is compared: any
// total from 0 up is greater than -2, so the missing star would count as earned.
constexpr int kMissing = -2;
// Compared for equality in the prerequisites, so a task in state 3 or 4 does not satisfy
// "TaskCompleted".
constexpr int kTaskStateCompleted = 2;
const char* const kLevelUpEvent = "Level Up";

// The callers pass sums and differences computed in long long, which holds the exact result for
// any two ints, so the clamp sees the true value: INT_MAX plus 1 comes back as INT_MAX.
int saturate(long long value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
// Widening one operand is enough to make the addition itself run in long long; a cast of the
// finished sum would come after the int overflow.
int saturatingAdd(int a, int b) {
    return saturate(static_cast<long long>(a) + b);
}
int saturatingSub(int a, int b) {
    return saturate(static_cast<long long>(a) - b);
}

GameStateManager* playerState() {
    return GameStateManager::sharedManager();
}
TbGameStateManager* designData() {
    return TbGameStateManager::sharedGameStateManager();
}

// Each value precedes its key in the argument list, and the closing nullptr ends it.
QfMap* pair(const char* oldKey, int oldValue, const char* newKey, int newValue) {
    return QfMapKit::mapWithPairs(QfValue::create(oldValue), oldKey, QfValue::create(newValue), newKey,
                                  nullptr);
}

void post(const char* name, TbGameSaveManager* sender, QfMap* info) {
    QfNotificationCenter::sharedManager()->postNotificationToMainThread(name, sender, info);
}

// A star count of a prerequisite: a decimal integer at the start of the text, held to the int range;
// false for a text that does not begin with one ("", "two").
bool readCount(const std::string& text, int& out) {
    // The scan only checks that a number is there; strtoll then parses again from the start of the
    // text. Trailing characters are accepted, so " +2x" reads as 2. On false, out is left
    // untouched.
    const char* begin = text.c_str();
    size_t i = 0;
    while (std::isspace(static_cast<unsigned char>(begin[i]))) ++i;
    // One sign at most, as strtoll accepts: "+-3" stops at the digit check below instead of being
    // read as 0.
    if (begin[i] == '+' || begin[i] == '-') ++i;
    if (!std::isdigit(static_cast<unsigned char>(begin[i]))) return false;
    // Out of range, strtoll gives its own limits, which saturate holds to the int range.
    out = saturate(std::strtoll(begin, nullptr, 10));
    return true;
}

void reportWrongPrerequisite(const std::string& entry) {
    TbCommon::showErrorAlertPopup(
        QfStringKit::stringWithFormat("Wrong prerequisite format %s", entry.c_str()));
}

}  // namespace

// ---- Stars ----

float tbSceneStarProgress(int score, int previous, int threshold) {
    // Equal thresholds would make the divisor below zero, so the progress becomes a step.
    if (threshold == previous) return score >= threshold ? 1.0f : 0.0f;
    // In doubles: the differences of two ints need not fit an int.
    const double progress =
        (static_cast<double>(score) - previous) / (static_cast<double>(threshold) - previous);
    // With previous 100 and threshold 300, a score of 150 gives 50 / 200 = 0.25, while a score of
    // 80 gives a negative quotient and ends here as 0.
    if (!(progress > 0.0)) return 0.0f;
    return progress >= 1.0 ? 1.0f : static_cast<float>(progress);
}

// Recomputed from the saved scene totals on each call, so a changed total or threshold shows at
// once.
int TbGameSaveManager::getChapterUnlockedStar(const std::string& chapter) {
    TbGameStateManager* data = designData();
    QfMap* scenes = data ? data->getChapterSceneList(chapter) : nullptr;
    if (!scenes) return 0;
    int stars = 0;
    for (const auto& item : *scenes) {
        // The scene identifier is the entry's value, not its key; an entry that yields an empty
        // text adds no stars.
        const std::string scene = QfMapKit::getString(scenes, item.first);
        if (!scene.empty()) stars = saturatingAdd(stars, getSceneLastStar(scene));
    }
    return stars;
}

int TbGameSaveManager::getChapterUsableStar(const std::string& chapter) {
    return saturatingSub(getChapterUnlockedStar(chapter), getChapterStarUsed(chapter));
}

bool TbGameSaveManager::getIsFulfillSceneStarScore(const std::string& scene, int star) {
    TbGameStateManager* data = designData();
    const int threshold = data ? data->getSceneStarRequireScore(scene, star) : kMissing;
    return threshold != kMissing && getSceneTotalScore(scene) >= threshold;
}

float TbGameSaveManager::getSceneStarProgressWithScore(const std::string& scene, int star, int score) {
    TbGameStateManager* data = designData();
    if (!data) return 0.0f;
    const int threshold = data->getSceneStarRequireScore(scene, star);
    // A star without a threshold cannot be earned by the saved total either.
    if (threshold == kMissing) return 0.0f;
    // With thresholds 100 and 300, star 1 runs from 100 to 300, while star 0 runs from 0 to 100. A
    // missing previous threshold also falls back to 0, so the star's bar then covers the whole way
    // from zero.
    int previous = star > 0 ? data->getSceneStarRequireScore(scene, star - 1) : 0;
    if (previous == kMissing) previous = 0;
    return tbSceneStarProgress(score, previous, threshold);
}

float TbGameSaveManager::getSceneStarProcess(const std::string& scene, int star) {
    return getSceneStarProgressWithScore(scene, star, getSceneTotalScore(scene));
}

// Stops at the first star not reached, so a gap in the thresholds hides the later stars: with 100,
// missing, 300 and a total of 350 the result is 1.
int TbGameSaveManager::getSceneLastStar(const std::string& scene) {
    int stars = 0;
    while (stars < kStarCount && getIsFulfillSceneStarScore(scene, stars)) ++stars;
    return stars;
}

int TbGameSaveManager::getSceneStarWithScore(const std::string& scene, int score) {
    TbGameStateManager* data = designData();
    if (!data) return 0;
    int stars = 0;
    while (stars < kStarCount) {
        const int threshold = data->getSceneStarRequireScore(scene, stars);
        // A missing threshold does not stop the count here, unlike in getSceneLastStar: with 100,
        // missing, 300 a score of 350 earns 3 stars and a score of 250 earns 2.
        if (threshold != kMissing && threshold > score) break;
        ++stars;
    }
    return stars;
}

// ---- Tasks ----

bool TbGameSaveManager::getIsTaskActivated(const std::string& task) {
    // A task that has been started stays offered whatever its prerequisites say now.
    if (getTaskState(task) > 0) return true;
    TbGameStateManager* data = designData();
    QfVector* entries = data ? data->getTaskPrerequisite(task) : nullptr;
    if (!entries) return false;
    if (entries->empty()) return true;
    // Holds the outcome of the latest entry that was evaluated and is carried across entries that
    // evaluate nothing. Starting at false means that a non-empty list in which no entry could be
    // evaluated does not activate the task.
    bool result = false;
    for (size_t i = 0; i < entries->size(); ++i) {
        // An entry that is not a scalar is reported and skipped before the check at the loop's
        // end, so it neither fails the task nor satisfies it.
        if (!QfVectorKit::getScalar(entries, static_cast<int>(i))) {
            TbCommon::showErrorAlertPopup(QfStringKit::stringWithFormat(
                "Wrong prerequisite format: entry %zu of task %s is not a text", i, task.c_str()));
            continue;
        }
        const std::string entry = QfVectorKit::getString(entries, static_cast<int>(i));
        const std::vector<std::string> fields = QfStringKit::stringSplit(entry, ":", true);
        // Guarantees that fields[1] exists for the commands below. Skipping here also bypasses the
        // break, so a colonless first entry does not end the walk.
        if (fields.size() < 2) continue;
        const std::string& command = fields[0];
        if (command == "ObjectFound" || command == "SceneStarUnlocked") {
            int stars = 0;
            if (fields.size() != 3) {
                // Reporting leaves result as it was. A malformed first entry therefore ends the
                // walk with false, while the same entry after a "TaskCompleted" that holds leaves
                // true and the walk goes on.
                reportWrongPrerequisite(entry);
            } else if (command == "ObjectFound") {
                result = getSceneKeyObjectUnlocked(fields[1], fields[2]);
            } else if (readCount(fields[2], stars)) {
                result = getSceneLastStar(fields[1]) >= stars;
            } else {
                // An unreadable count is as malformed as a missing one.
                reportWrongPrerequisite(entry);
            }
        } else if (command == "TaskCompleted") {
            result = getTaskState(fields[1]) == kTaskStateCompleted;
        } else if (command == "ChapterCompleted") {
            result = data->getChapterFinished(fields[1]);
        }
        // The entries are joined by "and": once one fails, no later entry can make the task
        // active.
        if (!result) break;
    }
    return result;
}

// ---- Player state ----

int TbGameSaveManager::getPlayerLevel() {
    TbGameStateManager* data = designData();
    return data ? data->getLevelByExp(getPlayerExp()) : 0;
}

void TbGameSaveManager::handleLevelUp() {
    TbGameStateManager* data = designData();
    if (!data) return;
    // Derived from the stored experience, so the caller has to add the experience before calling
    // this; otherwise the old level's energy would be applied and reported.
    const int level = getPlayerLevel();
    const int levelMaxEnergy = data->getLevelMaxEnergy(level);
    if (levelMaxEnergy < 0) {
        // The data's missing marker would become the maximum, and the refill with it.
        TbCommon::showErrorAlertPopup(QfStringKit::stringWithFormat(
            "Level up: level %d lacks \"maxEnergy\"; the maximum energy stays", level));
    } else {
        TbSkillManager* skills = TbSkillManager::sharedManager();
        const int maxEnergy = tbSkilledMaxEnergy(levelMaxEnergy, skills ? skills->maxEnergyBonus : 0);
        setMaxEnergy(maxEnergy);
        const int energy = getEnergy();
        // A level-up refills; energy above the maximum (from rewards) stays.
        setEnergy(std::max(energy, maxEnergy));
    }
    // The event is reported even when the level has no "maxEnergy" and the energy was left alone.
    QfMap* params = QfMap::create();
    if (!params) return;
    params->insert("level", QfValue::create(level));
    const std::string scene = TbHiddenObjectManager::sharedManager()->getSceneName();
    // The parameter is present only while the hidden-object manager has a scene name.
    if (!scene.empty()) params->insert("scene playing", QfValue::create(scene));
    VantorWrapper::reportAppEvent(kLevelUpEvent, params);
}

int TbGameSaveManager::getPlayerExp() {
    GameStateManager* state = playerState();
    return state ? state->getExp() : 0;
}

void TbGameSaveManager::addPlayerExp(int amount) {
    GameStateManager* state = playerState();
    TbGameStateManager* data = designData();
    if (!state || !data) return;
    // Taken before the experience changes, since it is compared with the new level further down to
    // detect a rise.
    const int levelBefore = getPlayerLevel();
    const int maxLevel = data->getMaxLevel();
    if (levelBefore == maxLevel) return;
    const int old = getPlayerExp();
    const int asked = saturatingAdd(old, amount);
    // Built from the uncapped sum. With 900 experience, 300 added and a last level at 1000, the
    // store receives 100 while observers are told 900 and 1200.
    QfMap* info = pair("oldExp", old, "newExp", asked);
    // Looked up from the uncapped sum too, so reaching the last level is known before anything is
    // stored and the amount can still be cut.
    const int newLevel = data->getLevelByExp(asked);
    int added = amount;
    if (newLevel == maxLevel) {
        const int last = data->getLevelTotalExp(maxLevel);
        if (last < 0) {
            TbCommon::showErrorAlertPopup(QfStringKit::stringWithFormat(
                "Experience: the last level %d lacks \"totalExp\"; nothing caps the experience", maxLevel));
        } else {
            // Experience stops at the last level's threshold and never drops through it.
            added = std::max(0, saturatingSub(last, old));
        }
    }
    state->addExp(added);
    // Runs after addExp because handleLevelUp reads the level back from the stored experience. A
    // jump from level 2 to 5 makes one call, which applies level 5's values.
    if (levelBefore < newLevel) handleLevelUp();
    post(kGameSaveManagerExpDidChange, this, info);
}

int TbGameSaveManager::getEnergy() {
    GameStateManager* state = playerState();
    return state ? state->getEnergy() : 0;
}
void TbGameSaveManager::setEnergy(int energy) {
    if (GameStateManager* state = playerState()) state->setEnergy(energy, true);
}
void TbGameSaveManager::addEnergy(int energy) {
    if (GameStateManager* state = playerState()) state->addEnergy(energy, true);
}
bool TbGameSaveManager::spendEnergy(int energy) {
    GameStateManager* state = playerState();
    // Spending the exact balance is allowed: 5 energy covers a cost of 5.
    if (!state || getEnergy() < energy) return false;
    state->spendEnergy(energy, true);
    return true;
}
int TbGameSaveManager::getMaxEnergy() {
    GameStateManager* state = playerState();
    return state ? state->getMaxEnergy() : 0;
}
void TbGameSaveManager::setMaxEnergy(int maxEnergy) {
    if (GameStateManager* state = playerState()) state->setMaxEnergy(maxEnergy);
}

int TbGameSaveManager::getGamePoint() {
    GameStateManager* state = playerState();
    return state ? state->getGamePoint() : 0;
}
void TbGameSaveManager::addGamePoint(int gamePoint) {
    GameStateManager* state = playerState();
    if (!state) return;
    const int old = getGamePoint();
    // Both values are fixed before the state changes; the new one is calculated here rather than
    // read back afterwards. Without a player state nothing is posted.
    QfMap* info = pair("oldGamePoint", old, "newGamePoint", saturatingAdd(old, gamePoint));
    state->addGamePoint(gamePoint, true);
    post(kGameSaveManagerGamePointDidChange, this, info);
}
void TbGameSaveManager::spendGamePoint(int gamePoint) {
    GameStateManager* state = playerState();
    if (!state) return;
    const int old = getGamePoint();
    // The difference may go below zero, as the balance is not compared: 3 points minus 5 is
    // announced as -2.
    QfMap* info = pair("oldGamePoint", old, "newGamePoint", saturatingSub(old, gamePoint));
    state->spendGamePoint(gamePoint, true);
    post(kGameSaveManagerGamePointDidChange, this, info);
}
