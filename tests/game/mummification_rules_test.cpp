// The scoring of the mummification game: the clock, the perfection meter and the purifier, the hint timer,
// the sound throttle, the result's close timer, the stars, the coaching texts and the hinted tools, played
// frame by frame at 1/32 s.
#include <gtest/gtest.h>

#include <string>

#include "game/tasks/TbMummificationGameDelegate.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "game/tasks/TbMummificationGameRules.h"

using Rules = TbMummificationGameRules;
using Score = TbMummificationGameScore;

namespace {

constexpr float kFrame = 1.0f / 32.0f;

// Counts of what the frames reported.
struct Seen {
    int frames = 0;
    int pollution = 0;
    int purifierReady = 0;
    int hints = 0;
    bool ended = false;
};

// Advances frame by frame for the seconds, or until the game ends; `each` runs before every frame.
template <typename Each>
Seen play(Score& score, float seconds, Each each) {
    Seen seen;
    for (int i = 0; i < static_cast<int>(seconds * 32.0f + 0.5f); ++i) {
        each();
        const Score::Frame frame = score.advance(kFrame);
        ++seen.frames;
        seen.pollution += frame.pollutionStarted;
        seen.purifierReady += frame.purifierReady;
        seen.hints += frame.hintDue;
        if (frame.ended()) {
            seen.ended = true;
            break;
        }
    }
    return seen;
}

Seen play(Score& score, float seconds) {
    return play(score, seconds, [] {});
}

}  // namespace

// The stars at their thresholds, and the result's texts: the used time, the meter's integer part.
TEST(MummificationGameRules, StarsAndResultTexts) {
    struct Case {
        float perfection;
        int mistakes;
        int stars;
    };
    for (const Case& c : {Case{30.0f, 20, 3}, Case{29.9f, 20, 2}, Case{30.0f, 21, 2}, Case{29.9f, 21, 1},
                          Case{100.0f, 0, 3}, Case{-3.0f, 400, 1}}) {
        EXPECT_EQ(Rules::starsFor(c.perfection, c.mistakes), c.stars) << c.perfection << " " << c.mistakes;
    }
    EXPECT_EQ(Rules::resultKey(2), "MU_RESULT_2_2");

    EXPECT_EQ(Rules::resultTimeText(61.5f), "03:58");
    EXPECT_EQ(Rules::resultTimeText(300.0f), "00:00");
    EXPECT_EQ(Rules::clockText(300.0f), "05:00");
    EXPECT_EQ(Rules::clockText(59.99f), "00:59");
    EXPECT_EQ(Rules::clockText(0.0f), "00:00");
    EXPECT_EQ(Rules::clockText(-4.0f), "00:00");
    EXPECT_EQ(Rules::perfectionText(73.9f), "73%");
    EXPECT_EQ(Rules::perfectionText(100.0f), "100%");

    EXPECT_EQ(Rules::endingScene(0), "Mummification_ani_ending_fail.ccb");
    EXPECT_EQ(Rules::endingScene(3), "Mummification_ani_ending_star3.ccb");
    EXPECT_EQ(Rules::endingScene(4), "Mummification_ani_ending_fail.ccb");
    EXPECT_EQ(Rules::endingScene(-1), "Mummification_ani_ending_fail.ccb");
}

// The meter decays 0.55 a second and shows as a bar of 375 at 100; falling through 50 starts the pollution
// once; a purifier press above 20 clears it, and falling through 50 again starts it again.
TEST(MummificationGameRules, TheMeterDecaysAndPollutes) {
    Score score;
    Seen seen = play(score, 10.0f);
    EXPECT_NEAR(score.getPerfection(), 100.0f - 5.5f, 1e-3f);
    EXPECT_NEAR(score.decayBarWidth(), 94.5f * 375.0f / 100.0f, 1e-2f);
    EXPECT_EQ(seen.pollution, 0);

    // 50 is reached after 90.9 s of play.
    seen = play(score, 81.0f);
    EXPECT_EQ(seen.pollution, 1);
    EXPECT_LT(score.getPerfection(), 50.0f);

    ASSERT_TRUE(score.usePurifier());
    EXPECT_TRUE(score.pollutionCleared());
    EXPECT_GT(score.getPerfection(), 50.0f);
    seen = play(score, 10.0f);
    EXPECT_EQ(seen.pollution, 1);
    EXPECT_FALSE(seen.ended);
}

// Misses and wrong drags lower the meter with no floor; the next frame at or below 0 ends the game. Object
// bonuses are capped at 100, a cut line's is smaller.
TEST(MummificationGameRules, MissesEmptyTheMeterAndBonusesAreCapped) {
    Score score;
    score.objectCompleted(kTbGameObjectTypeDirty);
    EXPECT_FLOAT_EQ(score.getPerfection(), 100.0f);
    score.miss();
    score.miss();
    score.objectCompleted(kTbGameObjectTypeCutLine);
    EXPECT_FLOAT_EQ(score.getPerfection(), 98.5f);
    score.objectCompleted(kTbGameObjectTypeOrgan);
    EXPECT_FLOAT_EQ(score.getPerfection(), 100.0f);
    for (int i = 0; i < 100; ++i) score.wrongDrag();
    EXPECT_NEAR(score.getPerfection(), 99.0f, 1e-3f);

    for (int i = 0; i < 120; ++i) score.miss();
    EXPECT_EQ(score.getMistakes(), 122);
    EXPECT_NEAR(score.getPerfection(), -21.0f, 1e-3f);
    const Score::Frame frame = score.advance(kFrame);
    EXPECT_TRUE(frame.meterEmpty);
    EXPECT_FALSE(frame.timedOut);
    EXPECT_EQ(score.stars(), 1);
}

// Left alone the meter empties after 181.8 s; kept up by the purifier every 5 s the clock runs out at 300
// s exactly, with the clock text at 00:00.
TEST(MummificationGameRules, TheMeterOrTheClockEndsTheGame) {
    Score alone;
    const Seen empty = play(alone, 300.0f);
    EXPECT_TRUE(empty.ended);
    EXPECT_NEAR(empty.frames, 5819, 2);  // 100 / 0.55 = 181.82 s
    EXPECT_GT(alone.getTimeLeft(), 0.0f);

    Score kept;
    int presses = 0;
    const Seen timeOut = play(kept, 400.0f, [&] { presses += kept.usePurifier(); });
    EXPECT_TRUE(timeOut.ended);
    EXPECT_EQ(timeOut.frames, 9600);
    EXPECT_EQ(kept.getTimeLeft(), 0.0f);
    EXPECT_EQ(kept.clockText(), "00:00");
    EXPECT_EQ(kept.resultTimeText(), "05:00");
    EXPECT_EQ(presses, 60);
}

// The purifier: 98 becomes 100; a second press within 5 s changes nothing; the cool-down bar shrinks with
// the time left of it, reports the end of the cool-down once, and the purifier then works again.
TEST(MummificationGameRules, ThePurifierCoolsDown) {
    Score score;
    score.miss();
    score.miss();
    EXPECT_FALSE(score.isCoolingDown());
    EXPECT_EQ(score.coolDownBarWidth(80.0f), 0.0f);
    ASSERT_TRUE(score.usePurifier());
    EXPECT_FLOAT_EQ(score.getPerfection(), 100.0f);
    EXPECT_FLOAT_EQ(score.coolDownBarWidth(80.0f), 80.0f);

    Seen seen = play(score, 2.5f);
    const float before = score.getPerfection();
    EXPECT_FALSE(score.usePurifier());
    EXPECT_EQ(score.getPerfection(), before);
    EXPECT_FLOAT_EQ(score.coolDownBarWidth(80.0f), 40.0f);
    EXPECT_EQ(seen.purifierReady, 0);

    seen = play(score, 2.5f);
    EXPECT_EQ(seen.purifierReady, 0);  // at exactly 0 it is not yet below it
    EXPECT_TRUE(score.isCoolingDown());
    seen = play(score, 1.0f);
    EXPECT_EQ(seen.purifierReady, 1);
    EXPECT_TRUE(score.usePurifier());
}

// The tool hint is due once, in the frame its 3 s run out, and again 3 s after a restart (an object's
// completion restarts it too). The sound throttle lets one sound through per 0.5 s. The result closes
// itself once, 30 s after "endNode" became visible; hidden it starts again from 0.
TEST(MummificationGameRules, HintsSoundsAndTheResultsClose) {
    Score score;
    Seen seen = play(score, 3.0f);
    EXPECT_EQ(seen.hints, 0);
    EXPECT_EQ(play(score, 10.0f).hints, 1);
    score.resetHintTimer();
    EXPECT_EQ(play(score, 3.0f + kFrame).hints, 1);
    score.objectCompleted(kTbGameObjectTypeDirty);
    EXPECT_FLOAT_EQ(score.getHintTimer(), 3.0f);

    EXPECT_TRUE(score.allowSound());
    EXPECT_FALSE(score.allowSound());
    play(score, 0.5f - kFrame);
    EXPECT_FALSE(score.allowSound());
    play(score, kFrame);
    EXPECT_TRUE(score.allowSound());

    int fired = 0;
    for (int i = 0; i < 20 * 32; ++i) fired += score.advanceResultClose(kFrame, true);
    EXPECT_FALSE(score.advanceResultClose(kFrame, false));
    for (int i = 0; i < 29 * 32; ++i) fired += score.advanceResultClose(kFrame, true);
    EXPECT_EQ(fired, 0);
    for (int i = 0; i < 60 * 32; ++i) fired += score.advanceResultClose(kFrame, true);
    EXPECT_EQ(fired, 1);
}

// Each step's coaching texts and the tool its automatic hint points at.
TEST(MummificationGameRules, CoachingTextsAndHintedTools) {
    struct Case {
        int step;
        const char* dialogue;
        const char* hint;
        int tool;
    };
    const Case cases[] = {
        {kTbMummificationStepCleanAir, "MU_DIALOGUE_INCENSE", "", kTbGameToolPurifier},
        {kTbMummificationStepWashBody, "MU_DIALOGUE_S5", "MU_HITNS_S5", kTbGameToolTowel},
        {kTbMummificationStepRemoveBrain, "MU_DIALOGUE_S10", "MU_HITNS_S10A", kTbGameToolHook},
        {kTbMummificationStepFillResin, "", "MU_HITNS_S10B", kTbGameToolResin},
        {kTbMummificationStepCutBody, "MU_DIALOGUE_S13", "MU_HITNS_S13", kTbGameToolKnife},
        {kTbMummificationStepCloseJar, "MU_DIALOGUE_S18", "", kTbGameToolHand},
        {kTbMummificationStepRestore, "MU_DIALOGUE_S22", "MU_HITNS_S22", kTbGameToolLinen},
        {kTbMummificationStepRestoreEyes, "MU_DIALOGUE_S24B_EYES", "MU_HITNS_S24B_EYES", kTbGameToolNone},
        {kTbMummificationStepWrapping, "MU_DIALOGUE_S25", "MU_HITNS_S25A", kTbGameToolLinen},
        {kTbMummificationStepWrapResin, "", "MU_HITNS_S25B", kTbGameToolResin},
        {kTbMummificationStepPlaceMask, "MU_DIALOGUE_S27", "MU_HITNS_S27A", kTbGameToolNone},
        {kTbMummificationStepChooseCoffin, "", "MU_HITNS_S27B", kTbGameToolNone},
        {kTbMummificationStepEnd, "", "", kTbGameToolNone},
        {-1, "", "", kTbGameToolNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(Rules::dialogueKey(c.step), c.dialogue);
        EXPECT_EQ(Rules::hintKey(c.step, false), c.hint);
        EXPECT_EQ(Rules::hintedTool(c.step, false, kTbGameObjectTypeUnknown), c.tool);
    }

    const int removeOrgan = kTbMummificationStepRemoveOrgan;
    EXPECT_EQ(Rules::dialogueKey(removeOrgan), "MU_DIALOGUE_S15");
    EXPECT_EQ(Rules::hintKey(removeOrgan, false), "MU_HITNS_S15");
    EXPECT_EQ(Rules::hintKey(removeOrgan, true), "MU_HITNS_S17");
    EXPECT_EQ(Rules::hintedTool(removeOrgan, true, -1), kTbGameToolKnife);
    EXPECT_EQ(Rules::hintedTool(removeOrgan, false, -1), kTbGameToolHand);

    const int closeCut = kTbMummificationStepCloseCut;
    EXPECT_EQ(Rules::dialogueKey(closeCut), "");
    EXPECT_EQ(Rules::hintKey(closeCut, false), "MU_HITNS_S24");
    EXPECT_EQ(Rules::hintedTool(closeCut, false, kTbGameObjectTypeDamage), kTbGameToolStitch);
    EXPECT_EQ(Rules::hintedTool(closeCut, false, kTbGameObjectTypeDamageStitched), kTbGameToolResin);
    EXPECT_EQ(Rules::hintedTool(closeCut, false, kTbGameObjectTypeUnknown), kTbGameToolNone);
}
