#pragma once

#include <string>

// The arithmetic of the pouring games (washing, natron) and of the judged games (organs, amulets), kept
// apart from their screens. Every division here takes its divisor from the design data: a divisor of 0
// or less is bad data, which scores 0 (reported through *bad) instead of dividing by it.
namespace TbMiniGameScoring {

// maxScore x (1 - |current - target| / target), truncated toward zero and kept in the int range. Not
// clamped at 0: pouring more than twice the target scores below 0. 0 and *bad set when target or
// maxScore is 0 or less.
int pourScore(int maxScore, int current, int target, bool* bad = nullptr);

// maxScore x (1 - 0.25 x faults) - 100 x resets when above 0, else 0; 0 and *bad set for a maxScore of 0
// or less.
int judgedScore(int maxScore, int faults, int resets, bool* bad = nullptr);

// Whether the score is above 69 percent of the maximum (never for a maximum of 0 or less).
bool isGoodScore(int score, int maxScore);

// The meter's width for an amount: max(0.1, amount / maximum x width); 0.1 for a maximum of 0 or less.
float meterWidth(int amount, int maximum, float width);

// The ratio of current to target; 0 for a target of 0 or less.
float pourRatio(int current, int target);

// The upper bound of the random target: four fifths of the meter's capacity (integer division).
int targetUpperBound(int maximum);

// A uniform draw from the shared random engine in [low, high]; reversed bounds are put in order and
// reported as "<what>: ..." (a warning).
int drawInRange(int low, int high, const std::string& what);

// The washing stage shown at a ratio of current to target ("wet_1" ... "wet_6"), "" below 0.1.
std::string wetStage(float ratio);
// The covering stage of the natron in the mummification mode ("body_2" ... "body_7"), "" below 0.01.
std::string coverStage(float ratio);

}  // namespace TbMiniGameScoring
