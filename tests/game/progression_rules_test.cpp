// The rules over the save and the design data: stars from scene scores and their thresholds, chapter
// stars earned and spent, the chapter totals, task activation, game-point prices and the music's order.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "progression_fixture.h"

namespace {

using progressiontest::ProgressionTest;

// It sits at file level because the recorder is built by a registered factory and a test never
// holds a pointer to it. It outlives each test, so the fixture empties it.
std::vector<std::string> g_played;

// Stands in for the real sound manager once registered under its class name. It notes the event
// names in call order and plays nothing.
class RecordingSounds : public QfSoundEventManager {
  public:
    // The using-declaration keeps the base's other overloads of playSoundEvent visible; overriding
    // one of them here would otherwise hide the rest.
    static RecordingSounds* createInstance() { return qfCreateInstance<RecordingSounds>(); }
    using QfSoundEventManager::playSoundEvent;
    bool playSoundEvent(const std::string& name) override {
        // The base is not called, so no audio is touched, and the caller is told the event played.
        g_played.push_back(name);
        return true;
    }
};

class RulesTest : public ProgressionTest {
  protected:
    // The base comes first, as it sets up the data, the clock and the profile that the chapter
    // load needs. The fatal assertion here keeps a test body from running without "chA".
    void SetUp() override {
        ProgressionTest::SetUp();
        g_played.clear();
        // The scenes and tasks of a chapter are known once the chapter is loaded.
        ASSERT_NE(data()->getChapterDataWithChapterID("chA"), nullptr);
    }
};

// "sSteps" needs 100, 200, 300; "sEqual" 50, 50, 80; "sOneStar" has only its first threshold and
// "sNoStars" none. A missing threshold is never reached by the saved total, yet always by a score.
TEST_F(RulesTest, StarsFromTheSavedTotalAndFromAScore) {
    struct Case {
        const char* scene;
        int total;
        int lastStar;       // of the saved total
        int starWithScore;  // of the same score
        float progress[3];  // of each star at that score
    };
    // For "sSteps" at 250 the thresholds 100 and 200 are reached, so two stars, and the third is
    // at (250 - 200) / (300 - 200) = 0.5. "sEqual" at 50 takes two stars at once, and at 65 its
    // third is at 15 / 30 = 0.5. A star without a threshold keeps progress 0, even where the score
    // rule counts it: "sOneStar" at 100 gives 1 star by the total and 3 by the score.
    const Case cases[] = {
        {"sSteps", 0, 0, 0, {0.0f, 0.0f, 0.0f}},          {"sSteps", 99, 0, 0, {0.99f, 0.0f, 0.0f}},
        {"sSteps", 100, 1, 1, {1.0f, 0.0f, 0.0f}},        {"sSteps", 250, 2, 2, {1.0f, 1.0f, 0.5f}},
        {"sSteps", 300, 3, 3, {1.0f, 1.0f, 1.0f}},        {"sSteps", INT_MAX, 3, 3, {1.0f, 1.0f, 1.0f}},
        {"sSteps", -50, 0, 0, {0.0f, 0.0f, 0.0f}},        {"sEqual", 49, 0, 0, {0.98f, 0.0f, 0.0f}},
        {"sEqual", 50, 2, 2, {1.0f, 1.0f, 0.0f}},         {"sEqual", 65, 2, 2, {1.0f, 1.0f, 0.5f}},
        {"sOneStar", 50, 0, 0, {0.5f, 0.0f, 0.0f}},       {"sOneStar", 100, 1, 3, {1.0f, 0.0f, 0.0f}},
        {"sNoStars", 0, 0, 3, {0.0f, 0.0f, 0.0f}},        {"sNoStars", 1000, 0, 3, {0.0f, 0.0f, 0.0f}},
        {"unknownScene", 1000, 0, 3, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " at " + std::to_string(c.total));
        // Each case replaces the scene's total, also with a lower one: "sSteps" goes from INT_MAX
        // to -50 and back to no stars. The saved-total queries below depend on this line.
        save()->setSceneTotalScore(c.scene, c.total);
        EXPECT_EQ(save()->getSceneLastStar(c.scene), c.lastStar);
        EXPECT_EQ(save()->getSceneStarWithScore(c.scene, c.total), c.starWithScore);
        // Star indexes start at 0 while the star counts start at 1, so a count of 2 means that
        // indexes 0 and 1 are fulfilled and 2 is not.
        for (int star = 0; star < 3; ++star) {
            EXPECT_FLOAT_EQ(save()->getSceneStarProgressWithScore(c.scene, star, c.total), c.progress[star])
                << star;
            // This one reads the saved total where the call above takes the score as an argument.
            // Both are given the same number, so they must agree.
            EXPECT_FLOAT_EQ(save()->getSceneStarProcess(c.scene, star), c.progress[star]) << star;
            EXPECT_EQ(save()->getIsFulfillSceneStarScore(c.scene, star), star < c.lastStar) << star;
        }
    }
}

// Progress is (score - previous) / (threshold - previous), held within 0 and 1: 150 between 100
// and 200 gives 50 / 100. With equal thresholds there is no span to divide by, so the result is 1
// when the score reaches them and 0 below.
TEST_F(RulesTest, StarProgressBetweenTwoThresholds) {
    struct Case {
        int score;
        int previous;
        int threshold;
        float progress;
    };
    const Case cases[] = {
        {150, 100, 200, 0.5f},
        {100, 100, 200, 0.0f},
        {99, 100, 200, 0.0f},
        {200, 100, 200, 1.0f},
        {201, 100, 200, 1.0f},
        {100, 100, 100, 1.0f},
        {99, 100, 100, 0.0f},
        // The differences of the ints overflow an int.
        {0, INT_MIN, INT_MAX, 0.5f},
        {INT_MIN, INT_MIN, INT_MAX, 0.0f},
        {INT_MAX, INT_MIN, INT_MAX, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(tbSceneStarProgress(c.score, c.previous, c.threshold), c.progress)
            << c.score << " from " << c.previous << " to " << c.threshold;
}

// Stars earned in a chapter's scenes, less those spent; reset scores can leave the spendable count
// below 0, and a chapter without scenes earns none.
TEST_F(RulesTest, ChapterStarsAreEarnedAndSpent) {
    // By the saved-total rule these give 3, 2, 1 and 0 stars, 6 in all. The score rule would count
    // 3 each for "sOneStar" and "sNoStars", so the sum also shows which rule the chapter uses.
    save()->setSceneTotalScore("sSteps", 300);
    save()->setSceneTotalScore("sEqual", 50);
    save()->setSceneTotalScore("sOneStar", 100);
    save()->setSceneTotalScore("sNoStars", 5000);
    EXPECT_EQ(save()->getChapterUnlockedStar("chA"), 6);
    EXPECT_EQ(save()->spendChapterStar("chA", 4), 4);
    EXPECT_EQ(save()->getChapterUsableStar("chA"), 2);

    // The scene's 3 stars go, leaving 3 earned, while the 4 spent stay on record: 3 - 4 = -1. The
    // count is not held at 0.
    save()->setSceneTotalScore("sSteps", 0);
    EXPECT_EQ(save()->getChapterUsableStar("chA"), -1);
    EXPECT_EQ(save()->getChapterUnlockedStar("chEmpty"), 0);
    EXPECT_EQ(save()->getChapterUnlockedStar("noSuchChapter"), 0);
}

TEST_F(RulesTest, TheChapterTotalsCountNonEmptyIDs) {
    // Reads the totals in a fixed order for comparing as one list. The keys must match the map's
    // spelling exactly; a missing key shows up as -1, and an added one fails the size check.
    auto totals = [this](const std::string& chapter) {
        QfMap* progress = data()->getChapterTotalProgress(chapter);
        EXPECT_NE(progress, nullptr);
        EXPECT_EQ(progress->size(), 6u);
        std::vector<int> values;
        for (const char* key : {"totalStar", "unlokcedStar", "totalTask", "finishedTask", "totalKnowledge",
                                "finishedKnowledge"})
            values.push_back(QfMapKit::getInt(progress, key, -1));
        return values;
    };
    EXPECT_EQ(totals("chA"), (std::vector<int>{12, 0, 3, 0, 3, 0}));

    // "sSteps" at 200 brings 2 stars. Of the two task states only 2 counts as finished; 3 is a
    // task still counting down, so the finished tasks go from 0 to 1.
    save()->setSceneTotalScore("sSteps", 200);
    save()->setTaskState("tA2", 2);
    save()->setTaskState("tA3", 3);
    // "kA" complete, "kB" half, "kNoRecord" without an item.
    save()->setKnowledgeFragmentUnlockedCount("fA1", 1);
    save()->setKnowledgeFragmentUnlockedCount("fA2", 2);
    save()->setKnowledgeFragmentUnlockedCount("fB1", 1);
    EXPECT_EQ(totals("chA"), (std::vector<int>{12, 2, 3, 1, 3, 1}));
    // The star total is 12 here too, so it does not follow the chapter's own scenes, while the
    // task and knowledge totals do drop to 0.
    EXPECT_EQ(totals("chEmpty"), (std::vector<int>{12, 0, 0, 0, 0, 0}));
}

// The activation rule over the prerequisite grammar. The save has key object "objFound" of "sSteps"
// found, 2 stars in "sSteps", task "done" completed and "running" counting down; chapter "chA" is
// finished once its story task "tA1" is, chapter "chT" (the tasks' own) never.
TEST_F(RulesTest, TaskActivationFollowsThePrerequisites) {
    struct Case {
        const char* what;
        // The inner XML of "prerequisite"'s array; null: no "prerequisite" key.
        const char* entries;
        bool activated;
        bool reported;
        int state = 0;
    };
    // The expected results follow one pattern. A list with entries starts as not fulfilled, and
    // each entry that can be evaluated sets the result, a failure ending the walk. Entries without
    // a colon or that are no text are passed over. An unknown command or a wrong field ends the
    // walk with the result so far: false when it comes first, even with a fulfilled entry behind
    // it, and true after a fulfilled one.
    const Case cases[] = {
        {"no prerequisite", nullptr, false, false},
        {"an empty list", "", true, false},
        {"a key object found", "<string>ObjectFound:sSteps:objFound</string>", true, false},
        {"a key object not found", "<string>ObjectFound:sSteps:objOther</string>", false, false},
        {"stars reached", "<string>SceneStarUnlocked:sSteps:2</string>", true, false},
        {"stars not reached", "<string>SceneStarUnlocked:sSteps:3</string>", false, false},
        {"a negative star count", "<string>SceneStarUnlocked:sSteps:-1</string>", true, false},
        {"a star count beyond the int range", "<string>SceneStarUnlocked:sSteps:99999999999</string>", false,
         false},
        {"a task completed", "<string>TaskCompleted:done</string>", true, false},
        {"a task still counting down", "<string>TaskCompleted:running</string>", false, false},
        {"a chapter finished", "<string>ChapterCompleted:chA</string>", true, false},
        {"a chapter not finished", "<string>ChapterCompleted:chT</string>", false, false},
        {"all hold",
         "<string>ObjectFound:sSteps:objFound</string><string>TaskCompleted:done</string>"
         "<string>SceneStarUnlocked:sSteps:1</string>",
         true, false},
        {"a later one fails", "<string>TaskCompleted:done</string><string>TaskCompleted:running</string>",
         false, false},
        {"the walk stops at a failure",
         "<string>TaskCompleted:running</string><string>TaskCompleted:done</string>", false, false},
        {"an empty field is an ID", "<string>TaskCompleted:</string>", false, false},
        {"empty fields count", "<string>ObjectFound::</string>", false, false},
        {"only an entry without a colon", "<string>ObjectFound</string>", false, false},
        {"an entry without a colon first", "<string>junk</string><string>TaskCompleted:done</string>", true,
         false},
        {"an entry without a colon last", "<string>TaskCompleted:done</string><string>junk</string>", true,
         false},
        {"an unknown command first", "<string>Unknown:x</string><string>TaskCompleted:done</string>", false,
         false},
        {"an unknown command later", "<string>TaskCompleted:done</string><string>Unknown:x</string>", true,
         false},
        {"too few fields first", "<string>ObjectFound:sSteps</string><string>TaskCompleted:done</string>",
         false, true},
        {"too many fields later",
         "<string>TaskCompleted:done</string><string>ObjectFound:sSteps:objFound:x</string>", true, true},
        {"a star count that is no number first", "<string>SceneStarUnlocked:sSteps:two</string>", false,
         true},
        {"a star count that is no number later",
         "<string>TaskCompleted:done</string><string>SceneStarUnlocked:sSteps:</string>", true, true},
        {"an entry that is no text", "<dict/><string>TaskCompleted:done</string>", true, true},
        {"a state above 0 wins", "<string>TaskCompleted:running</string>", true, false, 1},
        {"a countdown stays offered", nullptr, true, false, 3},
    };
    // All cases share one chapter file, each as its own task "t0", "t1" and so on by its index in
    // the table, so a state set for one case cannot affect another.
    std::string tasks;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        tasks += "<key>t" + std::to_string(i) + "</key><dict>";
        // Null leaves the key out and an empty string writes an empty array. The two must stay
        // distinct: without the key a task is not activated, with an empty list it is.
        if (cases[i].entries)
            tasks += std::string("<key>prerequisite</key><array>") + cases[i].entries + "</array>";
        tasks += "</dict>";
    }
    // A "prerequisite" that is no array, reported by the data.
    tasks += "<key>tNoArray</key><dict><key>prerequisite</key><string>TaskCompleted:done</string></dict>";
    // The file has to be written before the chapter is asked for below. Its story task "never" is
    // given no state, which keeps "chT" unfinished.
    writeAsset("chT.plist", plist("<key>TaskData</key><dict>" + tasks +
                                  "</dict><key>MainStoryData</key><dict><key>tasks</key><array>"
                                  "<string>never</string></array></dict>"));
    ASSERT_NE(data()->getChapterDataWithChapterID("chT"), nullptr);
    save()->setSceneKeyObjectUnlocked("sSteps", "objFound");
    save()->setSceneTotalScore("sSteps", 200);
    save()->setTaskState("done", 2);
    save()->setTaskState("running", 3);
    save()->setTaskState("tA1", 2);
    // Drops what loading and arranging reported, so that the first case sees only its own
    // messages.
    reports();

    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string task = "t" + std::to_string(i);
        // Set before the query, because a state above 0 decides the answer without the
        // prerequisites: 1 activates a task whose prerequisite fails, and 3 one that has no
        // prerequisite key.
        if (c.state) save()->setTaskState(task, c.state);
        EXPECT_EQ(save()->getIsTaskActivated(task), c.activated);
        // Taken once and kept, since reading the reports also empties them for the next case.
        const std::vector<std::string> messages = reports();
        EXPECT_EQ(!messages.empty(), c.reported);
        if (c.reported) {
            EXPECT_NE(messages[0].find("Wrong prerequisite format"), std::string::npos);
        }
    }
    // The loop has emptied the reports, so the one expected below comes from this query. A task
    // without a record is simply not activated.
    EXPECT_FALSE(save()->getIsTaskActivated("tNoArray"));
    EXPECT_FALSE(reports().empty());
    EXPECT_FALSE(save()->getIsTaskActivated("noSuchTask"));
}

TEST_F(RulesTest, GamePointPricesByTime) {
    struct Case {
        int64_t seconds;
        int countDown;  // getTaskCountDownGamePointCost, by the time left
        int waiting;    // getTimeToGamePointCost, by the waiting time
    };
    // The countdown price goes by whole minutes: 1859 s is still 30 minutes and costs 20, while
    // 1860 s is 31 and costs 30. The waiting price goes by seconds, so 1801 already costs 30. At 0
    // or less the countdown still costs its lowest price and the waiting nothing. Beyond the last
    // step, from 21660 s and 28801 s, both are 0.
    const Case cases[] = {
        {INT64_MIN, 20, 0}, {-1, 20, 0},       {0, 20, 0},        {1, 20, 20},      {1800, 20, 20},
        {1801, 20, 30},     {1859, 20, 30},    {1860, 30, 30},    {3600, 30, 30},   {3601, 30, 50},
        {3659, 30, 50},     {3660, 50, 50},    {7200, 50, 50},    {7201, 50, 75},   {7259, 50, 75},
        {7260, 75, 75},     {14400, 75, 75},   {14401, 75, 100},  {14459, 75, 100}, {14460, 100, 100},
        {21600, 100, 100},  {21601, 100, 125}, {21659, 100, 125}, {21660, 0, 125},  {28800, 0, 125},
        {28801, 0, 0},      {INT64_MAX, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(data()->getTaskCountDownGamePointCost(c.seconds), c.countDown) << c.seconds;
        EXPECT_EQ(data()->getTimeToGamePointCost(c.seconds), c.waiting) << c.seconds;
    }
}

TEST_F(RulesTest, TheBackgroundMusicRotatesThroughThreePieces) {
    // Registered before the first piece is asked for, so that the sound manager is created as the
    // recorder.
    AutoClassManager::sharedManager()->registerAutoClass(
        "QfSoundEventManager", []() -> engine::Ref* { return RecordingSounds::createInstance(); });
    // Seven calls make two full rounds and one more, which shows the step from the third piece
    // back to the first twice.
    for (int i = 0; i < 7; ++i) data()->playNextBGM();
    EXPECT_EQ(g_played, (std::vector<std::string>{"bgm_1_play", "bgm_2_play", "bgm_3_play", "bgm_1_play",
                                                  "bgm_2_play", "bgm_3_play", "bgm_1_play"}));
}

}  // namespace
