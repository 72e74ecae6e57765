/*
 * Adds up the effects of the open skills and hands the result to the save as the player's maximum
 * energy. A recompute clears the four sums, walks the skill list of the design data, tests each
 * ID's prerequisite against the number of unlocked knowledge items, and adds the values of those
 * that pass. Construction triggers the first recompute, and announcing a newly opened skill
 * triggers another. Values are cleaned up before they are added, so the sums stay finite and do
 * not wrap around.
 */
#include "game/core/TbSkillManager.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "game/core/TbKnowledgeManager.h"

namespace {

const char* const kTag = "[TbSkillManager]";

// The sum is formed in long long, so it cannot overflow before it is compared: INT_MAX + 1 gives
// INT_MAX, while 5 + 10 passes through as 15.
int saturatedSum(int a, int b) {
    const long long sum = static_cast<long long>(a) + b;
    if (sum > INT_MAX) return INT_MAX;
    if (sum < INT_MIN) return INT_MIN;
    return static_cast<int>(sum);
}

// floatValue delivers finite amounts of at least 0 and the totals start at 0, so a sum that leaves
// the float range does so upwards and is held at FLT_MAX.
float saturatedSum(float a, float b) {
    const float sum = a + b;
    return std::isfinite(sum) ? sum : FLT_MAX;
}

// The skill's "value" as a number; 0 when missing, unreadable or not finite within a float.
double numberValue(QfMap* info, const std::string& skill) {
    if (!QfMapKit::getObject(info, "value")) return 0;
    const QfValue* scalar = QfMapKit::getScalar(info, "value");
    // NAN stands for "nothing read yet". A value that is no scalar, or a text without a number,
    // leaves it in place, so the single test below rejects these cases together.
    double number = NAN;
    if (scalar && scalar->value().getType() == engine::Value::Type::STRING) {
        const std::string text = scalar->value().asString();
        char* end = nullptr;
        number = std::strtod(text.c_str(), &end);
        // strtod leaves end at the start of the text when it finds no number, and would otherwise
        // pass for a valid 0. Trailing characters are tolerated: "2.5x" reads as 2.5.
        if (end == text.c_str()) number = NAN;
    } else if (scalar) {
        number = scalar->value().asDouble();
    }
    // The range is tested while the number is still a double, because floatValue casts it to float
    // afterwards and a double beyond FLT_MAX has no defined float value.
    if (!std::isfinite(number) || std::fabs(number) > FLT_MAX) {
        tbdata::report("%s skill %s: \"value\" is not a number; 0 is used", kTag, skill.c_str());
        return 0;
    }
    return number;
}

// A bonus below 0 would take from the player what a skill is meant to give.
template <class T>
T bonusValue(T value, const std::string& skill) {
    if (value >= 0) return value;
    tbdata::report("%s skill %s: \"value\" is below 0; 0 is used", kTag, skill.c_str());
    return 0;
}

int intValue(QfMap* info, const std::string& skill) {
    return bonusValue(tbdata::intField(info, "value", 0, "skill " + skill), skill);
}

float floatValue(QfMap* info, const std::string& skill) {
    return bonusValue(static_cast<float>(numberValue(info, skill)), skill);
}

// The IDs of "SkillList" in order; elements that are not texts are reported and left out.
std::vector<std::string> skillIDs(TbGameStateManager* data) {
    std::vector<std::string> ids;
    QfVector* list = data ? data->getSkillList() : nullptr;
    if (!list) return ids;
    for (size_t i = 0; i < list->size(); ++i) {
        const QfValue* value = dynamic_cast<const QfValue*>(list->at(i));
        if (value && value->value().getType() == engine::Value::Type::STRING)
            ids.push_back(value->value().asString());
        else
            tbdata::report("%s SkillList item %zu is not a skill ID", kTag, i);
    }
    return ids;
}

}  // namespace

int tbSkilledMaxEnergy(int levelMaxEnergy, int bonus) {
    return saturatedSum(levelMaxEnergy, bonus);
}

TbSkillManager::TbSkillManager() {
    updateBonusData();
}

TbSkillManager::~TbSkillManager() = default;

bool TbSkillManager::init() {
    return true;
}

// With a required count of 3, two unlocked items keep the skill closed and the third opens it.
// Without a knowledge manager the count is 0, so a positive requirement is not met.
bool TbSkillManager::getSkillUnlocked(const std::string& skill) {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    QfMap* prerequisite = data ? data->getSkillPrerequisite(skill) : nullptr;
    if (!prerequisite) return true;
    const std::string owner = "skill " + skill;
    if (tbdata::textField(prerequisite, "cmd", std::string(), owner) != "requireKnowledgeCount") return true;
    const int required = tbdata::intField(prerequisite, "value", 0, owner);
    TbKnowledgeManager* knowledge = TbKnowledgeManager::sharedManager();
    const int unlocked = knowledge ? knowledge->getUnlockedKnowledgeCount() : 0;
    return unlocked >= required;
}

// Adds to the running sum instead of setting it, so applying the same skill twice counts it twice.
// updateBonusData therefore clears the sums first.
void TbSkillManager::applySkillEffect(const std::string& skill) {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    QfMap* info = data ? data->getSkillInfo(skill) : nullptr;
    if (!info) return;
    const std::string type = tbdata::textField(info, "type", std::string(), "skill " + skill);
    if (type == "maxEnergyBonus")
        maxEnergyBonus = saturatedSum(maxEnergyBonus, intValue(info, skill));
    else if (type == "maxHiddenObjectItemCountBonus")
        maxHiddenObjectItemCountBonus = saturatedSum(maxHiddenObjectItemCountBonus, intValue(info, skill));
    else if (type == "freeModeTimeBonus")
        freeModeTimeBonus = saturatedSum(freeModeTimeBonus, floatValue(info, skill));
    else if (type == "hiddenObjectGameScoreBonus")
        hiddenObjectGameScoreBonus = saturatedSum(hiddenObjectGameScoreBonus, floatValue(info, skill));
}

void TbSkillManager::updateBonusData() {
    maxEnergyBonus = 0;
    freeModeTimeBonus = 0;
    maxHiddenObjectItemCountBonus = 0;
    hiddenObjectGameScoreBonus = 0;
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    for (const std::string& skill : skillIDs(data))
        if (getSkillUnlocked(skill)) applySkillEffect(skill);

    // The sums above are complete even if the save or the design data is absent; just the maximum
    // energy is then left alone.
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    if (!data || !save) return;
    const int level = save->getPlayerLevel();
    const int levelMaxEnergy = data->getLevelMaxEnergy(level);
    // The title screen makes this manager before the save is set up, possibly without level data; the
    // data's missing marker is -2, and no negative maximum may reach the save.
    if (levelMaxEnergy < 0) {
        tbdata::report("%s Maximum energy not updated: level %d lacks \"maxEnergy\" (%d)", kTag, level,
                       levelMaxEnergy);
        return;
    }
    // With a level maximum of 100 and open skills worth 5 and 10, the save receives 115. The
    // level's own value is read afresh on each run, so bonuses do not pile up in the saved
    // maximum.
    save->setMaxEnergy(tbSkilledMaxEnergy(levelMaxEnergy, maxEnergyBonus));
}

void TbSkillManager::updateSkillIsNewState() {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    if (!save) return;
    for (const std::string& skill : skillIDs(TbGameStateManager::sharedGameStateManager())) {
        // A mark other than 0 means the skill was announced before. Skipping it keeps the
        // notification from being raised again for the same skill.
        if (save->getSkillIsNew(skill) != 0) continue;
        if (!getSkillUnlocked(skill)) continue;
        save->setSkillIsNew(skill, 1);
        save->setShouldShowNewSkillNotification(true);
        // Safe to repeat inside the loop, since the recompute starts from 0 and goes by
        // getSkillUnlocked, not by the new mark.
        updateBonusData();
    }
}
