/*
 * Turns amounts, faults and ratios of the pouring and judged games into scores, meter widths and
 * stage names. The functions keep no state of their own and can be called in any order. Scores are
 * worked out in double and brought back to int by toIntRange.
 */
#include "game/tasks/TbMiniGameScoring.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/random.h"
#include "game/tasks/TbMummificationManager.h"
#include "ndk/android_log.h"

namespace {

const char* const kTag = "TbMiniGameScoring";

// A cast of NaN or of a double outside the int range is undefined, so those cases leave before the
// cast. The cast drops the fraction: -66.7 becomes -66.
int toIntRange(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

void setBad(bool* bad, bool value) {
    if (bad) *bad = value;
}

}  // namespace

namespace TbMiniGameScoring {

int pourScore(int maxScore, int current, int target, bool* bad) {
    setBad(bad, target <= 0 || maxScore <= 0);
    if (target <= 0 || maxScore <= 0) return 0;
    // Both amounts are widened before the subtraction, which could overflow in int. With maxScore
    // 100 and target 40, a current of 30 misses by 10 and scores 75; a current of 100 misses by 60
    // and scores -50.
    const double miss = std::fabs(static_cast<double>(current) - static_cast<double>(target));
    return toIntRange(static_cast<double>(maxScore) * (1.0 - miss / static_cast<double>(target)));
}

int judgedScore(int maxScore, int faults, int resets, bool* bad) {
    setBad(bad, maxScore <= 0);
    if (maxScore <= 0) return 0;
    // With maxScore 400, one fault and one reset: 400 x 0.75 - 100 = 200.
    const double value = static_cast<double>(maxScore) * (1.0 - 0.25 * static_cast<double>(faults)) -
                         100.0 * static_cast<double>(resets);
    return value > 0.0 ? toIntRange(value) : 0;
}

bool isGoodScore(int score, int maxScore) {
    // The test for a positive maximum comes first, so scorePercentage is not asked about a maximum
    // of 0.
    return maxScore > 0 && TbMummificationManager::scorePercentage(score, maxScore) > 69;
}

float meterWidth(int amount, int maximum, float width) {
    if (maximum <= 0) return 0.1f;
    // There is no upper limit: for a width of 80 and a maximum of 200, an amount of 50 gives 20,
    // but 300 gives 120, wider than the meter.
    const double w = static_cast<double>(amount) / static_cast<double>(maximum) * static_cast<double>(width);
    return std::max(0.1f, static_cast<float>(w));
}

float pourRatio(int current, int target) {
    if (target <= 0) return 0.0f;
    return static_cast<float>(static_cast<double>(current) / static_cast<double>(target));
}

int targetUpperBound(int maximum) {
    // The product is taken in 64 bits because four times a large maximum overflows an int. A
    // maximum of 7 gives 28 / 5 = 5.
    return static_cast<int>(static_cast<int64_t>(maximum) * 4 / 5);
}

int drawInRange(int low, int high, const std::string& what) {
    if (low > high) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "%s: the range [%d, %d] is reversed; drawn in [%d, %d]",
                            what.c_str(), low, high, high, low);
        std::swap(low, high);
    }
    return engine::randomInt(low, high);
}

std::string wetStage(float ratio) {
    // Written as a negation so that NaN leaves here too; it would fail each comparison below and
    // end as "wet_6".
    if (!(ratio >= 0.1f)) return std::string();
    if (ratio < 0.25f) return "wet_1";
    if (ratio < 0.5f) return "wet_2";
    if (ratio < 0.75f) return "wet_3";
    if (ratio < 0.95f) return "wet_4";
    if (ratio < 1.01f) return "wet_5";
    return "wet_6";
}

// Unlike wetStage this has two stages past the target: 1.05 gives "body_6" and 1.2 gives "body_7".
std::string coverStage(float ratio) {
    if (!(ratio >= 0.01f)) return std::string();
    if (ratio < 0.3f) return "body_2";
    if (ratio < 0.6f) return "body_3";
    if (ratio < 0.95f) return "body_4";
    if (ratio < 1.01f) return "body_5";
    if (ratio < 1.1f) return "body_6";
    return "body_7";
}

}  // namespace TbMiniGameScoring
