/*
 * Holds the scoring arithmetic as functions without state, and a running score that applies it
 * frame by frame. In advance the clock goes first, then the cool-down, the decay, the hint timer
 * and the sound throttle, and the caller gets back what happened in that frame. The player's acts
 * change the same meter between frames, so a meter they empty is reported by the next advance,
 * unless the clock runs out there. The cool-down, hint and sound timers count down through 0,
 * while the result's close timer counts up and has its own call.
 */
#include "game/tasks/TbMummificationGameRules.h"

#include <algorithm>
#include <cstdio>

#include "game/tasks/TbMummificationGameDelegate.h"
#include "game/tasks/TbMummificationGameObject.h"

namespace {

using Rules = TbMummificationGameRules;

struct Coaching {
    const char* dialogue;
    const char* hint;
    int tool;
};

// By step, cleanAir to chooseCoffin; removeOrgan and closeCut choose their tool by the objects.
const Coaching kCoaching[] = {
    {"MU_DIALOGUE_INCENSE", "", kTbGameToolPurifier},
    {"MU_DIALOGUE_S5", "MU_HITNS_S5", kTbGameToolTowel},
    {"MU_DIALOGUE_S10", "MU_HITNS_S10A", kTbGameToolHook},
    {"", "MU_HITNS_S10B", kTbGameToolResin},
    {"MU_DIALOGUE_S13", "MU_HITNS_S13", kTbGameToolKnife},
    {"MU_DIALOGUE_S15", "MU_HITNS_S15", kTbGameToolHand},
    {"MU_DIALOGUE_S18", "", kTbGameToolHand},
    {"MU_DIALOGUE_S22", "MU_HITNS_S22", kTbGameToolLinen},
    {"MU_DIALOGUE_S24B_EYES", "MU_HITNS_S24B_EYES", kTbGameToolNone},
    {"", "MU_HITNS_S24", kTbGameToolNone},
    {"MU_DIALOGUE_S25", "MU_HITNS_S25A", kTbGameToolLinen},
    {"", "MU_HITNS_S25B", kTbGameToolResin},
    {"MU_DIALOGUE_S27", "MU_HITNS_S27A", kTbGameToolNone},
    {"", "MU_HITNS_S27B", kTbGameToolNone},
};
// The row index is the step number, so inserting a row shifts the coaching of the steps behind it.
// The fourteen rows cover steps 0 to 13.
constexpr int kCoachedSteps = static_cast<int>(sizeof kCoaching / sizeof kCoaching[0]);

const Coaching* coaching(int step) {
    return step >= 0 && step < kCoachedSteps ? &kCoaching[step] : nullptr;
}

}  // namespace

// 125.9 seconds become 125 whole ones and print as "02:05"; from 5999 on the text stays at
// "99:59".
std::string TbMummificationGameRules::clockText(float seconds) {
    // Whole seconds; the clock never shows more than 99 minutes.
    const int whole = seconds > 0.0f ? static_cast<int>(std::min(seconds, 5999.0f)) : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%.2d:%.2d", whole / 60, whole % 60);
    return text;
}

std::string TbMummificationGameRules::resultTimeText(float timeLeft) {
    return clockText(kGameTime - timeLeft);
}

// The cast cuts towards 0, so 29.9 reads "29%" and -0.4 reads "0%". A meter above 100 still reads
// "100%".
std::string TbMummificationGameRules::perfectionText(float perfection) {
    return std::to_string(static_cast<int>(std::clamp(perfection, -kStartPerfection, kStartPerfection))) +
           "%";
}

int TbMummificationGameRules::starsFor(float perfection, int mistakes) {
    return 1 + (perfection >= kStarPerfection ? 1 : 0) + (mistakes <= kStarMistakes ? 1 : 0);
}

std::string TbMummificationGameRules::resultKey(int stars) {
    return "MU_RESULT_2_" + std::to_string(stars);
}

std::string TbMummificationGameRules::endingScene(int ending) {
    static const char* const kEndings[] = {
        "Mummification_ani_ending_fail.ccb", "Mummification_ani_ending_star1.ccb",
        "Mummification_ani_ending_star2.ccb", "Mummification_ani_ending_star3.ccb"};
    // The array must keep kMaxStars + 1 entries, since any index from 0 to kMaxStars passes this
    // test.
    return kEndings[ending >= 0 && ending <= kMaxStars ? ending : 0];
}

// Unlike the score's own gain further down, this pulls a value above the cap back to it: 120 plus
// 5 gives 100.
float TbMummificationGameRules::addPerfection(float perfection, float gain) {
    return std::min(kStartPerfection, perfection + gain);
}

float TbMummificationGameRules::objectBonus(int objectType) {
    return objectType == kTbGameObjectTypeCutLine ? kCutLineBonus : kObjectBonus;
}

float TbMummificationGameRules::decayBarWidth(float perfection) {
    return std::max(0.0f, perfection) * kDecayBarWidth / kStartPerfection;
}

std::string TbMummificationGameRules::dialogueKey(int step) {
    const Coaching* entry = coaching(step);
    return entry ? entry->dialogue : "";
}

std::string TbMummificationGameRules::hintKey(int step, bool jarShown) {
    if (step == kTbMummificationStepRemoveOrgan && jarShown) return "MU_HITNS_S17";
    const Coaching* entry = coaching(step);
    return entry ? entry->hint : "";
}

int TbMummificationGameRules::hintedTool(int step, bool cutLineLeft, int closeCutDamageType) {
    // The two special steps are settled before the table is read, so a tool listed there for them
    // has no effect here.
    if (step == kTbMummificationStepRemoveOrgan) return cutLineLeft ? kTbGameToolKnife : kTbGameToolHand;
    if (step == kTbMummificationStepCloseCut) {
        if (closeCutDamageType == kTbGameObjectTypeDamage) return kTbGameToolStitch;
        if (closeCutDamageType == kTbGameObjectTypeDamageStitched) return kTbGameToolResin;
        return kTbGameToolNone;
    }
    const Coaching* entry = coaching(step);
    return entry ? entry->tool : kTbGameToolNone;
}

// ---- The running score ----

namespace {

// The meter after a gain that stops at the cap; a meter already above the cap keeps what it has.
float gain(float perfection, float amount, float cap) {
    // With a cap of 100, 98 plus 5 stops at 100; 120 plus 5 gives 100 from the min and 120 from
    // the max.
    return std::max(perfection, std::min(cap, perfection + amount));
}

}  // namespace

TbMummificationGameScore::TbMummificationGameScore(float gameTime, float fullMeter)
    : _timeLeft(gameTime), _fullMeter(fullMeter), _perfection(fullMeter) {}

float TbMummificationGameScore::decayBarWidth() const {
    if (_fullMeter == Rules::kStartPerfection) return Rules::decayBarWidth(_perfection);
    // On a scale of 200 a meter of 50 gives 50 * 375 / 200 = 93.75. The test on the scale avoids a
    // division by 0.
    return _fullMeter > 0.0f ? std::max(0.0f, _perfection) * Rules::kDecayBarWidth / _fullMeter : 0.0f;
}

TbMummificationGameScore::Frame TbMummificationGameScore::advance(float dt) {
    Frame frame;
    if (dt < 0.0f) dt = 0.0f;
    _timeLeft = std::max(0.0f, _timeLeft - dt);
    // Returning here means that a frame which would also have emptied the meter reports timedOut
    // alone.
    if (_timeLeft <= 0.0f) {
        frame.timedOut = true;
        return frame;
    }

    // At or above 0 means running. From 0.01 a step of 0.016 lands below 0 and reports ready; the
    // next frame skips this block, so the event comes once per use.
    if (_coolDown >= 0.0f) {
        _coolDown -= dt;
        frame.purifierReady = _coolDown < 0.0f;
    }

    const float before = _perfection;
    // At 0.55 per second, a meter of 100 left alone is empty after about 182 seconds.
    _perfection -= Rules::kPerfectionDecay * dt;
    const float threshold = Rules::kPollutionThreshold * _fullMeter / Rules::kStartPerfection;
    // Only the crossing counts: staying below reports nothing more, but a meter lifted back to the
    // threshold can report again.
    frame.pollutionStarted = before >= threshold && _perfection < threshold;
    // The meter ends the game whatever the pollution does in the same frame.
    frame.meterEmpty = _perfection <= 0.0f;

    const float hintBefore = _hintTimer;
    _hintTimer -= dt;
    // Once below 0 the timer keeps falling silently until resetHintTimer puts it back to 3
    // seconds.
    frame.hintDue = hintBefore >= 0.0f && _hintTimer < 0.0f;

    if (_soundThrottle >= 0.0f) _soundThrottle -= dt;
    return frame;
}

bool TbMummificationGameScore::advanceResultClose(float dt, bool endNodeVisible) {
    if (!endNodeVisible) {
        // Hiding the node also wipes the far negative value left after firing, so the next showing
        // counts its full time.
        _resultClose = 0.0f;
        return false;
    }
    _resultClose += dt;
    if (_resultClose <= Rules::kResultAutoClose) return false;
    // Far below 0, so that it fires once.
    _resultClose = -9999.0f;
    return true;
}

bool TbMummificationGameScore::usePurifier() {
    if (_coolDown > 0.0f) return false;
    _perfection = gain(_perfection, Rules::kPurifierGain, Rules::kStartPerfection);
    _coolDown = Rules::kPurifierCoolDown;
    return true;
}

void TbMummificationGameScore::miss() {
    // There is no floor here; a meter at or below 0 is turned into an ending by advance.
    _perfection -= Rules::kMissPenalty;
    ++_mistakes;
}

void TbMummificationGameScore::wrongDrag() {
    // Charged per drag event, so 100 events cost 1 point; no mistake is counted, which leaves that
    // star untouched.
    _perfection -= Rules::kWrongDragPenalty;
}

void TbMummificationGameScore::objectCompleted(int objectType) {
    _perfection = gain(_perfection, Rules::objectBonus(objectType), _fullMeter);
    resetHintTimer();
}

bool TbMummificationGameScore::allowSound() {
    // A dropped sound does not restart the throttle, so rapid requests still let one through about
    // every half second.
    if (_soundThrottle > 0.0f) return false;
    _soundThrottle = Rules::kSoundThrottle;
    return true;
}

float TbMummificationGameScore::coolDownBarWidth(float fullWidth) const {
    if (_coolDown < 0.0f) return 0.0f;
    return _coolDown * fullWidth / Rules::kPurifierCoolDown;
}
