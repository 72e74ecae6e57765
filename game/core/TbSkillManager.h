#pragma once

#include <string>

#include "engine/ref.h"
#include "foundation/AutoClassManager.h"

// The skills: passive bonuses that open as knowledge items are completed. The manager decides which
// skills of "SkillList" are open, keeps the sums of their effects in four public members that the
// hidden-object game and the level-up rule read directly, and marks newly opened skills for the skill
// tree's notify dot. Substitutable through the class registry under "TbSkillManager".
//
// The members change only through updateBonusData (run at construction and when a skill opens). Sums
// stop at the int range; effect values below 0 are design-data faults, reported and counted as 0.
//
// Rendering thread only; the members are plain values read without locking.
class TbSkillManager : public engine::Ref, public QfSingleton<TbSkillManager> {
  public:
    // Added to the level's maximum energy.
    int maxEnergyBonus = 0;
    // Seconds added to the countdown of each challenge round.
    float freeModeTimeBonus = 0;
    // Added to a round's number of objects to find.
    int maxHiddenObjectItemCountBonus = 0;
    // An extra score ratio applied to each find.
    float hiddenObjectGameScoreBonus = 0;

    static const char* getClassName() { return "TbSkillManager"; }
    static TbSkillManager* createInstance() { return qfCreateInstance<TbSkillManager>(); }

    // Zeroes the members and runs updateBonusData.
    TbSkillManager();
    ~TbSkillManager() override;

    // True.
    virtual bool init();

    // Open without a prerequisite (also for an unknown skill) or with a command other than
    // "requireKnowledgeCount"; with it, open once that many knowledge items are complete.
    bool getSkillUnlocked(const std::string& skill);
    // Adds the skill's "skillInfo" value to the member its "type" names; nothing for another type.
    void applySkillEffect(const std::string& skill);
    // Recomputes the members from the open skills and sets the maximum energy to the level's plus
    // maxEnergyBonus; energy itself is not changed. Without the level's maximum energy in the design
    // data the saved maximum is left as it is (reported).
    void updateBonusData();
    // Each open skill not announced yet becomes new (1), raises the new-skill notify flag and updates
    // the bonuses at once.
    void updateSkillIsNewState();
};

// The maximum energy of a level with the skills' bonus, within the int range.
int tbSkilledMaxEnergy(int levelMaxEnergy, int bonus);
