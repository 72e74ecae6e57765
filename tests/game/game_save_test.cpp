// The game's save against a real profile store in a temporary folder, closed and reopened from disk the
// way a new process reads it, with the trusted clock on test sources, level data written per test and
// the sound events recorded by a stand-in manager.
#include "game/core/TbGameSaveManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/file_utils.h"
#include "engine/jni_helper.h"
#include "foundation/AutoClassManager.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/GameStateManager.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"
#include "game/core/TbGameStateManager.h"
#include "ndk/android_log.h"
#include "ndk/asset_manager.h"
#include "support/jvm.h"
#include "support/shared_state.h"

namespace fs = std::filesystem;

namespace {

// Where the fixture's device clock stands until a test moves it, and also the start that the
// played-day cases add their elapsed seconds to: kStartTime + 86400 against kStartTime is day 1.
constexpr double kStartTime = 1700000000.0;

// The names played, each with the state of task "t" at that moment.
struct Played {
    std::string name;
    int taskState;
};
// Global because the sound manager that fills it is built by the class registry, so a test holds
// no pointer to it. SetUp empties it but `restart` does not, so entries from before a restart
// stay.
std::vector<Played> g_played;

// Registered in `start` under the name "QfSoundEventManager", so a sound asked for through the
// shared manager ends up in `g_played`.
class RecordingSounds : public QfSoundEventManager {
  public:
    static RecordingSounds* createInstance() { return qfCreateInstance<RecordingSounds>(); }
    using QfSoundEventManager::playSoundEvent;
    // Reads the state of task "t" during the call itself. That makes the order of sound and write
    // visible: a sound played before state 2 is stored is recorded with the older state.
    bool playSoundEvent(const std::string& name) override {
        g_played.push_back({name, TbGameSaveManager::sharedManager()->getTaskState("t")});
        return true;
    }
};

// Records the keys every write goes through.
class KeyRecordingSave : public TbGameSaveManager {
  public:
    static KeyRecordingSave* createInstance() { return qfCreateInstance<KeyRecordingSave>(); }
    // Notes the key, then hands the write on to the real method. Without the forward the
    // dictionary would stay empty and the getters under test would still give their defaults.
    void setLocalSave(const std::string& key, QfValue* value) override {
        keys.push_back(key);
        TbGameSaveManager::setLocalSave(key, value);
    }
    // The key test clears this before each setter, so afterwards it must hold exactly the one
    // expected key. A setter that wrote twice, or past `setLocalSave`, would show up here.
    std::vector<std::string> keys;
};

// An identity to register callbacks under. The tests keep it on the stack and their callbacks
// capture locals by reference, so its observers have to be removed before the test body ends.
struct Observer : engine::Ref {};

// The `text` overloads bring getters of different types to one string form, so a single table can
// hold them. The overload follows the getter's return type: a bool that is off gives "false", an
// int of zero gives "0", and the table can tell them apart.
std::string text(int v) {
    return std::to_string(v);
}
std::string text(int64_t v) {
    return std::to_string(v);
}
std::string text(bool v) {
    return v ? "true" : "false";
}
std::string text(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}
// The quotes keep an empty string visible and set the string "1" apart from the number 1. Pass a
// std::string and not a bare literal: a char pointer converts to bool before it converts to
// std::string, so the bool overload would be picked and give "true".
std::string text(const std::string& v) {
    return "\"" + v + "\"";
}

// One kind of save entry: the key its setter writes, the setter, the getter, and what the getter gives
// on a new save and after the setter.
struct Family {
    std::string key;
    // Takes the manager as an argument instead of capturing one, because the same table is run
    // against a recording subclass, against the manager of a restarted process and against a
    // manager without a store.
    std::function<void(TbGameSaveManager*)> set;
    std::function<std::string(TbGameSaveManager*)> get;
    // What the getter gives while its key is absent, which is also what it must give when there is
    // no save dictionary. It has to differ from `saved`, or a lost write would pass unnoticed.
    std::string fresh;
    std::string saved;
};

using S = TbGameSaveManager;

// Builds the table at run time because the language default is whatever language is current. Keys
// are spelled out in full, so a changed key, which would cut players off from stored values, fails
// the test. Counting entries such as the scene play count expect 1 and so must run once on a new
// save. The challenge video entry has no setter of its own and writes through `setLocalSave`,
// which checks the manager's key constant against the literal.
std::vector<Family> families(const std::string& currentLanguage) {
    return {
        {"TBGAME_SAVE_MAIN_GAME_LANGUAGE", [](S* s) { s->setMainGameLanguage("zz-test"); },
         [](S* s) { return text(s->getMainGameLanguage()); }, text(currentLanguage),
         text(std::string("zz-test"))},
        {"TBGAME_SAVE_MUMMIFICATION_LOCK_ANIM_SHOWED", [](S* s) { s->setMummificationLockAnimShowed(true); },
         [](S* s) { return text(s->getMummificationLockAnimShowed()); }, "false", "true"},
        {"TBGAME_SAVE_INIT_GAME_TIME", [](S* s) { s->setInitGameTime(1700000000.25); },
         [](S* s) { return text(s->getInitGameTime()); }, text(-1.0), text(1700000000.25)},
        {"TBGAME_SAVE_CHAPTER_STAR_USED_ch1", [](S* s) { s->setChapterStarUsed("ch1", 4); },
         [](S* s) { return text(s->getChapterStarUsed("ch1")); }, "0", "4"},
        {"TBGAME_SAVE_SHOW_CHAPTER_UNLOCK_ANIM_ch1",
         [](S* s) { s->setIsUnlockChapterAnimShowed("ch1", true); },
         [](S* s) { return text(s->getIsUnlockChapterAnimShowed("ch1")); }, "false", "true"},
        {"TBGAME_SAVE_CHAPTER_UNLOCKED_ch1", [](S* s) { s->setIsChapterUnlocked("ch1", true); },
         [](S* s) { return text(s->getIsChapterUnlocked("ch1")); }, "false", "true"},
        {"TBGAME_SAVE_LAST_SELECTED_CHAPTER", [](S* s) { s->setLastSelectedChapterIndex(3); },
         [](S* s) { return text(s->getLastSelectedChapterIndex()); }, "1", "3"},
        {"TBGAME_SAVE_CHAPTER_START_ACTION_SHOWED_ch1",
         [](S* s) { s->setChapterStartActionShowed("ch1", true); },
         [](S* s) { return text(s->getChapterStartActionShowed("ch1")); }, "false", "true"},
        {"TBGAME_SAVE_SCENE_PLAY_COUNT_sc1", [](S* s) { s->addScenePlayCount("sc1"); },
         [](S* s) { return text(s->getScenePlayCount("sc1")); }, "0", "1"},
        {"TBGAME_SAVE_SCENE_TOTAL_SCORE_sc1", [](S* s) { s->setSceneTotalScore("sc1", 123456); },
         [](S* s) { return text(s->getSceneTotalScore("sc1")); }, "0", "123456"},
        {"TBGAME_SAVE_SCENE_KEY_OBJ_UNLOCKED_sc1_obj1",
         [](S* s) { s->setSceneKeyObjectUnlocked("sc1", "obj1"); },
         [](S* s) { return text(s->getSceneKeyObjectUnlocked("sc1", "obj1")); }, "false", "true"},
        {"TBGAME_SAVE_SCENE_UNLOCKED_sc1", [](S* s) { s->setSceneUnlocked("sc1", true); },
         [](S* s) { return text(s->getSceneUnlocked("sc1")); }, "false", "true"},
        // An empty ID is a key of its own.
        {"TBGAME_SAVE_SCENE_UNLOCKED_", [](S* s) { s->setSceneUnlocked("", true); },
         [](S* s) { return text(s->getSceneUnlocked("")); }, "false", "true"},
        {"TBGAME_SAVE_IS_SCENE_HALF_PRICE", [](S* s) { s->setIsSceneHalfEnergy(true); },
         [](S* s) { return text(s->getIsSceneHalfEnergy()); }, "false", "true"},
        {"TBGAME_SAVE_TASK_STATE_t1", [](S* s) { s->setTaskState("t1", 3); },
         [](S* s) { return text(s->getTaskState("t1")); }, "0", "3"},
        {"TBGAME_SAVE_TASK_COUNTDOWN_START_TIME_t1",
         [](S* s) { s->setTaskCountDownStartTime("t1", 1700000000); },
         [](S* s) { return text(s->getTaskCountDownStartTime("t1")); }, "0", "1700000000"},
        {"TBGAME_SAVE_FINISHED_TUTORIAL_STEP_tut1", [](S* s) { s->setFinishedTutorialStep("tut1"); },
         [](S* s) { return text(s->getFinishedTutorialStep("tut1")); }, "false", "true"},
        {"TBGAME_SAVE_CURRENT_TUTORIAL_NAME", [](S* s) { s->setCurTutorialStep("tut1"); },
         [](S* s) { return text(s->getCurTutorialStep()); }, text(std::string()), text(std::string("tut1"))},
        {"TBGAME_SAVE_VERSION", [](S* s) { s->setGameSaveVersion(7); },
         [](S* s) { return text(s->getGameSaveVersion()); }, "0", "7"},
        {"TBGAME_SAVE_FRAGMENT_UNLOCKED_COUNT_fr1",
         [](S* s) { s->setKnowledgeFragmentUnlockedCount("fr1", 2); },
         [](S* s) { return text(s->getKnowledgeFragmentUnlockedCount("fr1")); }, "0", "2"},
        {"TBGAME_SAVE_SKILL_UNLOCK_ANIM_SHOWED_sk1", [](S* s) { s->setIsSkillUnlockAnimShowed("sk1", true); },
         [](S* s) { return text(s->getIsSkillUnlockAnimShowed("sk1")); }, "false", "true"},
        {"TBGAME_SAVE_KNOWLEDGE_IS_NEW_kn1", [](S* s) { s->setKnowledgeIsNew("kn1", 2); },
         [](S* s) { return text(s->getKnowledgeIsNew("kn1")); }, "0", "2"},
        {"TBGAME_SAVE_SKILL_IS_NEW_sk1", [](S* s) { s->setSkillIsNew("sk1", 1); },
         [](S* s) { return text(s->getSkillIsNew("sk1")); }, "0", "1"},
        {"TBGAME_SAVE_KNOWLEDGE_FRAGMENT_IS_NEW_kn1", [](S* s) { s->setHasNewKnowledgeFragment("kn1", 1); },
         [](S* s) { return text(s->getHasNewKnowledgeFragment("kn1")); }, "false", "true"},
        {"TBGAME_SAVE_SHOULD_SHOW_LOOTBOX_NOTIFICATION",
         [](S* s) { s->setShouldShowLootboxMenuNotification(true); },
         [](S* s) { return text(s->getShouldShowLootboxMenuNotification()); }, "false", "true"},
        {"TBGAME_SAVE_SHOULD_SHOW_NEW_SKILL_NOTIFICATION",
         [](S* s) { s->setShouldShowNewSkillNotification(true); },
         [](S* s) { return text(s->getShouldShowNewSkillNotification()); }, "false", "true"},
        {"TBGAME_SAVE_SHOULD_SHOW_NEW_KNOWLEDGE_NOTIFICATION",
         [](S* s) { s->setShouldShowNewKnowledgeNotification(true); },
         [](S* s) { return text(s->getShouldShowNewKnowledgeNotification()); }, "false", "true"},
        {"TBGAME_SAVE_LOOT_BOX_ID_FOR_SLOT_ID_2", [](S* s) { s->setLootBoxIDForSlot(2, "box7"); },
         [](S* s) { return text(s->getLootBoxIDForSlot(2)); }, text(std::string()),
         text(std::string("box7"))},
        {"TBGAME_SAVE_LOOT_BOX_ENDTIME_2", [](S* s) { s->setLootBoxSlotCountDownEndTime(2, 1700003600); },
         [](S* s) { return text(s->getLootBoxSlotCountDownEndTime(2)); }, "-1", "1700003600"},
        {"TBGAME_SAVE_FRAGMENT_RARITY_BONUS_3", [](S* s) { s->setFragmentRarityBonus(3, 5); },
         [](S* s) { return text(s->getFragmentRarityBonus(3)); }, "0", "5"},
        {"TBGAME_SAVE_DIALOGUE_SHOWED_COUNT_d1", [](S* s) { s->increaseDialogueShowedCount("d1"); },
         [](S* s) { return text(s->getDialogueShowedCount("d1")); }, "0", "1"},
        {"TBGAME_SAVE_CLAIMED_INVITE_FRIEND_REWARD_5",
         [](S* s) { s->setIsInviteFriendRewardClaimed(5, true); },
         [](S* s) { return text(s->getIsInviteFriendRewardClaimed(5)); }, "false", "true"},
        {"TBGAME_SAVE_SCENE_COLLECTION_ITEM_UNLOCKED_sc1_it1",
         [](S* s) { s->setIsSceneCollectionItemUnlocked("sc1", "it1", true); },
         [](S* s) { return text(s->getIsSceneCollectionItemUnlocked("sc1", "it1")); }, "false", "true"},
        {"TBGAME_CHALLENGE_MODE_TUTORIAL_VIDEO_WATCHED",
         [](S* s) { s->setLocalSave(S::kChallengeModeTutorialVideoWatchedKey, QfValue::create(true)); },
         [](S* s) { return text(s->getIsChallengeModeTutorialVideoWatched()); }, "false", "true"},
    };
}

// Wraps the text in the root dictionary without escaping anything, so the body must already be
// well-formed pairs of key and value elements.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>";
}

// "PlayerInfoData.plist" with level records given as their inner XML.
std::string levelData(const std::string& records) {
    return plist("<key>LevelData</key><dict>" + records + "</dict>");
}
// Holds both values the upgrade needs. With a max energy of 20 and a reward of 50, a save that had
// 5 game points ends at 20 energy and 55 points.
const char* const kGoodLevel1 =
    "<key>1</key><dict><key>totalExp</key><integer>0</integer><key>maxEnergy</key><integer>20</integer>"
    "<key>gamePointReward</key><integer>50</integer></dict>";

// Plays the part of a device on which processes come and go. The folder, `device` and `boot`
// belong to the fixture and outlive a `restart`, while the managers are released and built anew,
// so what a test reads after a restart came from the file.
class GameSaveTest : public qftest::SharedStateTest {
  protected:
    // The folders must exist before `start`, which points the asset root at one and opens the
    // store in the other.
    void SetUp() override {
        SharedStateTest::SetUp();
        // The process ID and the test name keep tests that run in parallel out of each other's
        // files. The folder is still cleared first, since an interrupted earlier run may have left
        // one under the same name.
        _root =
            fs::path(testing::TempDir()) / ("qf_gamesave_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(_root);
        fs::create_directories(assets());
        fs::create_directories(_root / "saves");
        g_played.clear();
        start();
    }
    // The folder is deleted last, because the asset root and the store point into it for as long
    // as the test's shared state is alive.
    void TearDown() override {
        ndk::AndroidLog::stopCapture();
        SharedStateTest::TearDown();
        fs::remove_all(_root);
    }

    fs::path assets() const { return _root / "assets"; }
    // The same path for each `start` in a test, which is what lets a restarted process find the
    // earlier data.
    std::string dbPath() const { return (_root / "saves" / "profile.sqlite").string(); }
    // Replaces a file of the same name. The stream is a temporary, so it is flushed and closed at
    // the end of the statement and the file is complete before a following `restart` reads it.
    void writeAsset(const std::string& name, const std::string& body) {
        std::ofstream(assets() / name, std::ios::binary) << body;
    }

    // A process starts: resources, clock, the game's classes, the store on the test's file and a player
    // profile.
    void start() {
        ASSERT_TRUE(ndk::AssetManager::setRoot(assets().string()));
        engine::FileUtils::getInstance()->setWritablePath((_root / "saves/").string());
        // The clock sources read the fixture's members at the time of the call, so a test moves
        // time by changing `device` and `boot` without registering anything again.
        RealtimeClock::setSecondsSinceBootSource([this] { return boot; });
        RealtimeClock::setNetworkTimeSource([this] { return device; });
        RealtimeClock::setSystemTimeSource([this] { return device; });
        // A request for network time does nothing here; the answer is already available from the
        // source above.
        RealtimeClock::setNetworkTimeRequest([] {});
        // The classes are registered before the store is opened and the player profile is made, so
        // that a shared manager first used from there on is built as the game's class or the
        // recording one.
        AutoClassManager* classes = AutoClassManager::sharedManager();
        classes->registerAutoClass("GameStateManager",
                                   []() -> engine::Ref* { return TbGameStateManager::createInstance(); });
        classes->registerAutoClass("QfSoundEventManager",
                                   []() -> engine::Ref* { return RecordingSounds::createInstance(); });
        ASSERT_TRUE(QfProfileManager::sharedManager()->_open(dbPath()));
        GameStateManager::sharedManager()->autoCreateProfile();
        // Capture begins after the setup, which keeps log lines from the setup itself out of
        // `reports`.
        ndk::AndroidLog::startCapture();
    }
    // The process ends and a new one reads everything from the file. What waits for the debounced commit
    // is lost unless committed first.
    void restart(bool commitFirst = true) {
        if (commitFirst) {
            ASSERT_TRUE(save()->commitSaveNow());
        }
        ndk::AndroidLog::stopCapture();
        // Drops the managers together with what they hold in memory, so the `start` that follows
        // has to read the file.
        qftest::releaseSharedState();
        start();
    }

    // This and the next two helpers look the object up on each call instead of keeping it, which
    // is why they go on working after a `restart`.
    S* save() { return TbGameSaveManager::sharedManager(); }
    GameStateManager* player() { return GameStateManager::sharedManager(); }
    // Null when there is no system profile, as after a release without a new `start`.
    QfMap* dict() { return save()->getLocalSaveDict(); }

    // Keeps the messages logged under the "TbCommon" tag and drops other tags, so a test does not
    // depend on what else writes to the log.
    std::vector<std::string> reports() {
        std::vector<std::string> messages;
        for (const auto& line : ndk::AndroidLog::takeCaptured())
            if (line.tag == "TbCommon") messages.push_back(line.message);
        return messages;
    }

    // Feeds both the network time and the system time. A test that lets time pass adds the same
    // amount to `boot`, so that the wall clock and the time since boot tell the same story.
    double device = kStartTime;
    double boot = 5000.0;

  private:
    fs::path _root;
};

}  // namespace

// Every family through a reopened file: the default on a new save, exactly its key written through
// setLocalSave (which asks for the debounced commit), and the value read back by the next process.
TEST_F(GameSaveTest, EveryKeyFamilyRoundTripsThroughTheFileWithItsDefault) {
    const std::string language = Localization::sharedManager()->getCurrentLanguage();
    // Has to come before this test's first `save()`, since the class is chosen when the shared
    // manager is built. The cast that follows fails if a plain manager is in place already.
    AutoClassManager::sharedManager()->registerAutoClass(
        "TbGameSaveManager", []() -> engine::Ref* { return KeyRecordingSave::createInstance(); });
    auto* recorder = dynamic_cast<KeyRecordingSave*>(save());
    ASSERT_NE(recorder, nullptr);
    const std::vector<Family> table = families(language);

    // The defaults are checked for the whole table before the first setter runs, so one family's
    // write cannot disturb another's default. The null entry afterwards shows that reading a
    // default does not store it.
    for (const Family& f : table) {
        EXPECT_EQ(f.get(recorder), f.fresh) << f.key;
        EXPECT_EQ(dict()->at(f.key), nullptr) << f.key;
    }
    for (const Family& f : table) {
        recorder->keys.clear();
        f.set(recorder);
        // Compares the full list of writes, not just the presence of the key, so a second write
        // under another key fails too.
        EXPECT_EQ(recorder->keys, std::vector<std::string>{f.key});
        EXPECT_NE(dynamic_cast<QfValue*>(dict()->at(f.key)), nullptr) << f.key;
        EXPECT_EQ(f.get(recorder), f.saved) << f.key;
    }
    // Checked before `restart`, which commits and would clear the evidence that the setters had
    // asked for a commit.
    EXPECT_TRUE(QfProfileManager::sharedManager()->isCommitPending());

    restart();
    for (const Family& f : table) EXPECT_EQ(f.get(save()), f.saved) << f.key;
}

// What the store never had, a new process cannot read: the writes wait for the debounced commit.
TEST_F(GameSaveTest, UncommittedWritesAreLostWithTheProcess) {
    save()->setSceneUnlocked("sc1", true);
    save()->setTaskState("t1", 1);
    // No commit is made on the way out, so both writes existed in memory alone and the new process
    // sees a locked scene and task state 0.
    restart(false);
    EXPECT_FALSE(save()->getSceneUnlocked("sc1"));
    EXPECT_EQ(save()->getTaskState("t1"), 0);
}

// With no dictionary to write to, setters must pass quietly and getters fall back to the table's
// defaults, while `commitSaveNow` reports false. Slot 1 counts as free because an unreadable slot
// gives an empty box ID.
TEST_F(GameSaveTest, WithoutASystemProfileSettersChangeNothingAndGettersGiveDefaults) {
    qftest::releaseSharedState();  // the store is never opened
    ASSERT_EQ(save()->getLocalSaveDict(), nullptr);
    EXPECT_FALSE(save()->commitSaveNow());
    const std::string language = Localization::sharedManager()->getCurrentLanguage();
    for (const Family& f : families(language)) {
        f.set(save());
        EXPECT_EQ(f.get(save()), f.fresh) << f.key;
    }
    EXPECT_EQ(save()->getLootBoxEmptySlot(), 1);
}

// A value of another kind under a key: containers read as the default, scalars by the value model.
TEST_F(GameSaveTest, AValueOfAnotherKindReadsAsTheDefault) {
    // Puts a map where a scalar belongs, bypassing the setters. The numeric defaults checked below
    // are 1 and -1, so a getter that turned the map into a plain 0 would be caught.
    for (const char* key : {"TBGAME_SAVE_LAST_SELECTED_CHAPTER", "TBGAME_SAVE_LOOT_BOX_ENDTIME_1",
                            "TBGAME_SAVE_MAIN_GAME_LANGUAGE", "TBGAME_SAVE_INIT_GAME_TIME"})
        dict()->insert(key, QfMap::create());
    EXPECT_EQ(save()->getLastSelectedChapterIndex(), 1);
    EXPECT_EQ(save()->getLootBoxSlotCountDownEndTime(1), -1);
    EXPECT_EQ(save()->getMainGameLanguage(), Localization::sharedManager()->getCurrentLanguage());
    EXPECT_EQ(save()->getInitGameTime(), -1.0);
}

// Times past 2038 and up to 2^53 seconds come back from the file exactly; beyond that they are clamped.
TEST_F(GameSaveTest, TimesHoldPast2038ThroughTheFile) {
    // Doubles represent whole numbers exactly up to 2^53 but not the one after it, which is why
    // kMax + 1 is expected back as kMax.
    const int64_t kMax = TbGameSaveManager::kMaxSavedSeconds;
    struct Case {
        int64_t written;
        int64_t read;
    };
    // The cases sit on both sides of the int range, with INT32_MAX and one above it and one below
    // the smallest int, and on both sides of the upper clamp. INT64_MIN must come back as -kMax,
    // so the limit is the same for negative times.
    const Case cases[] = {
        {1700000000, 1700000000},
        {INT32_MAX, INT32_MAX},
        {INT64_C(2147483648), INT64_C(2147483648)},    // 2038-01-19 03:14:08
        {INT64_C(4102444800), INT64_C(4102444800)},    // 2100
        {INT64_C(32503680000), INT64_C(32503680000)},  // 3000
        {kMax, kMax},
        {kMax + 1, kMax},
        {INT64_MAX, kMax},
        {-1, -1},
        {INT64_C(-2147483649), INT64_C(-2147483649)},
        {INT64_MIN, -kMax},
    };
    const int count = static_cast<int>(sizeof cases / sizeof cases[0]);
    for (int i = 0; i < count; ++i) {
        // A task ID per case is needed because a countdown that is running keeps its first start:
        // with a shared ID the later cases would read back 1700000000. The slot number is i + 1
        // because slots count from one.
        save()->setTaskCountDownStartTime("t" + std::to_string(i), cases[i].written);
        save()->setLootBoxSlotCountDownEndTime(i + 1, cases[i].written);
    }
    restart();
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(save()->getTaskCountDownStartTime("t" + std::to_string(i)), cases[i].read)
            << cases[i].written;
        EXPECT_EQ(save()->getLootBoxSlotCountDownEndTime(i + 1), cases[i].read) << cases[i].written;
    }
}

// Older saves hold these times as ints.
TEST_F(GameSaveTest, OlderSavesIntTimesStillRead) {
    // Written straight into the dictionary as ints, because the setters would store the times in
    // today's form and the old one would go untested. The -1 checks that a slot without an end
    // time survives as well.
    dict()->insert("TBGAME_SAVE_TASK_COUNTDOWN_START_TIME_old", QfValue::create(1600000000));
    dict()->insert("TBGAME_SAVE_LOOT_BOX_ENDTIME_3", QfValue::create(1600003600));
    dict()->insert("TBGAME_SAVE_LOOT_BOX_ENDTIME_4", QfValue::create(-1));
    restart();
    EXPECT_EQ(save()->getTaskCountDownStartTime("old"), 1600000000);
    EXPECT_EQ(save()->getLootBoxSlotCountDownEndTime(3), 1600003600);
    EXPECT_EQ(save()->getLootBoxSlotCountDownEndTime(4), -1);
    // A running countdown of an old save keeps its start.
    save()->setTaskCountDownStartTime("old", 1700000000);
    EXPECT_EQ(save()->getTaskCountDownStartTime("old"), 1600000000);
}

TEST_F(GameSaveTest, ARunningCountdownKeepsItsStartUntilCleared) {
    struct Step {
        int64_t written;
        int64_t read;
    };
    // Writing 50 starts the countdown and 100 is then ignored, since 50 is running. Writing 0
    // clears it, after which 100 is accepted. The last step clears an already cleared countdown,
    // which must change nothing.
    const Step steps[] = {{50, 50}, {100, 50}, {0, 0}, {100, 100}, {0, 0}, {0, 0}};
    for (const Step& step : steps) {
        save()->setTaskCountDownStartTime("t", step.written);
        EXPECT_EQ(save()->getTaskCountDownStartTime("t"), step.read) << step.written;
    }
}

TEST_F(GameSaveTest, TheFirstFreeLootBoxSlotCountsFromOne) {
    struct Step {
        int slot;
        const char* box;
        int firstFree;
    };
    // The first step has no box and writes nothing, so it checks a new save. Filling slot 4 leaves
    // 3 as the first free one; once 1 to 4 are taken the answer is -1. Writing an empty ID frees a
    // slot, and the lowest free number wins again: 2, then 1.
    const Step steps[] = {{0, nullptr, 1}, {1, "a", 2}, {2, "b", 3}, {4, "d", 3},
                          {3, "c", -1},    {2, "", 2},  {1, "", 1}};
    for (const Step& step : steps) {
        if (step.box) save()->setLootBoxIDForSlot(step.slot, step.box);
        EXPECT_EQ(save()->getLootBoxEmptySlot(), step.firstFree)
            << step.slot << " " << (step.box ? step.box : "");
    }
}

TEST_F(GameSaveTest, ANewKnowledgeFragmentIsWrittenAsAnIntAndReadAsABool) {
    const std::string key = "TBGAME_SAVE_KNOWLEDGE_FRAGMENT_IS_NEW_kn";
    // The 2 shows that a value other than 1 also reads as true, and the zeros in between show that
    // the mark can be taken back.
    for (int written : {1, 0, 2, 0}) {
        save()->setHasNewKnowledgeFragment("kn", written);
        auto* value = dynamic_cast<QfValue*>(dict()->at(key));
        ASSERT_NE(value, nullptr);
        // Reading alone could not tell a stored bool from a stored int, so the stored type is
        // checked directly.
        EXPECT_EQ(value->value().getType(), engine::Value::Type::INTEGER);
        EXPECT_EQ(save()->getHasNewKnowledgeFragment("kn"), written != 0) << written;
    }
}

TEST_F(GameSaveTest, CompoundOperationsReadThenWriteAndPlayTheirSounds) {
    Observer observer;
    int starChanges = 0;
    // The star notification is expected with the save manager as sender and no user info, so a
    // listener has to ask the manager for the new count.
    QfNotificationCenter::sharedManager()->addObserver(
        &observer,
        [&](QfNotification* n) {
            EXPECT_EQ(n->sender, save());
            EXPECT_EQ(n->userInfo, nullptr);
            ++starChanges;
        },
        TbGameSaveManager::kGameSaveManagerChapterStarDidChange, nullptr);

    // The result is the chapter's new total of used stars, not what is left: 2, and then 2 + 3 =
    // 5.
    EXPECT_EQ(save()->spendChapterStar("ch", 2), 2);
    EXPECT_EQ(starChanges, 1);  // at once, not at the next drain
    EXPECT_EQ(save()->spendChapterStar("ch", 3), 5);
    EXPECT_EQ(save()->getChapterStarUsed("ch"), 5);
    EXPECT_EQ(starChanges, 2);

    save()->setTaskState("t", 1);
    save()->setTaskState("t", 2);
    // Four operations but three sounds: one for each of the two star payments and one for task
    // state 2. Moving the task to state 1 is silent.
    ASSERT_EQ(g_played.size(), 3u);
    EXPECT_EQ(g_played[0].name, "sfx_spentStar");
    EXPECT_EQ(g_played[1].name, "sfx_spentStar");
    EXPECT_EQ(g_played[2].name, "sfx_completedTask");
    EXPECT_EQ(g_played[2].taskState, 1);  // played before the state is written
    EXPECT_EQ(save()->getTaskState("t"), 2);

    // Returns the new total, as the play count below does, so a caller need not read it back.
    EXPECT_EQ(save()->addSceneTotalScore("sc", 1200), 1200);
    EXPECT_EQ(save()->addSceneTotalScore("sc", 800), 2000);
    EXPECT_EQ(save()->addScenePlayCount("sc"), 1);
    EXPECT_EQ(save()->addScenePlayCount("sc"), 2);
    save()->addFragmentRarityBonus(2, 3);
    save()->addFragmentRarityBonus(2, 4);
    EXPECT_EQ(save()->getFragmentRarityBonus(2), 7);
    EXPECT_EQ(save()->getFragmentRarityBonus(3), 0);
    save()->increaseDialogueShowedCount("d");
    save()->increaseDialogueShowedCount("d");
    EXPECT_EQ(save()->getDialogueShowedCount("d"), 2);

    // Sums stop at the int range instead of wrapping.
    save()->setSceneTotalScore("big", INT_MAX - 5);
    EXPECT_EQ(save()->addSceneTotalScore("big", 10), INT_MAX);
    QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
}

// A subclass registered under the class's name replaces an operation for every caller.
TEST_F(GameSaveTest, ASubstituteOperationIsUsedByTheCompoundOperations) {
    // Its getters return fixed numbers that the save does not hold. A compound operation gives a
    // result built on them only if it reads through the virtual getter instead of going to the
    // dictionary: 10 + 2 = 12 stars, 100 + 5 = 105 points, and slots 1 and 2 taken, so 3 is free.
    struct Scripted : TbGameSaveManager {
        static Scripted* createInstance() { return qfCreateInstance<Scripted>(); }
        int getChapterStarUsed(const std::string&) override { return 10; }
        int getSceneTotalScore(const std::string&) override { return 100; }
        std::string getLootBoxIDForSlot(int slot) override { return slot < 3 ? "box" : ""; }
        int getDialogueShowedCount(const std::string&) override { return 41; }
        int64_t getTaskCountDownStartTime(const std::string&) override { return 77; }
    };
    AutoClassManager::sharedManager()->registerAutoClass(
        "TbGameSaveManager", []() -> engine::Ref* { return Scripted::createInstance(); });
    S* s = save();
    ASSERT_NE(dynamic_cast<Scripted*>(s), nullptr);
    EXPECT_EQ(s->spendChapterStar("ch", 2), 12);
    EXPECT_EQ(s->addSceneTotalScore("sc", 5), 105);
    EXPECT_EQ(s->getLootBoxEmptySlot(), 3);
    s->increaseDialogueShowedCount("d");
    // Looked up in the dictionary, because the substitute getter would still answer 41. The stored
    // 42 is that 41 plus one.
    EXPECT_EQ(QfMapKit::getInt(dict(), "TBGAME_SAVE_DIALOGUE_SHOWED_COUNT_d", 0), 42);
    s->setTaskCountDownStartTime("t", 5);  // the substitute's 77 is running
    EXPECT_EQ(dict()->at("TBGAME_SAVE_TASK_COUNTDOWN_START_TIME_t"), nullptr);
}

TEST_F(GameSaveTest, PlayedDaysAndTimeCountFromTheFirstStartOnTheTrustedClock) {
    const double now = RealtimeClock::sharedManager()->getRealTime();
    // Three days and 5.75 seconds ago. The day count drops the part of a day and the time drops
    // the part of a second, which leaves 3 days and 259205 seconds.
    save()->setInitGameTime(now - (3 * 86400 + 5.75));
    EXPECT_EQ(save()->getPlayedGameDay(), 3);
    EXPECT_EQ(save()->getPlayedGameTime(), 3 * 86400 + 5);

    struct Case {
        double elapsed;
        int day;
        int64_t seconds;
    };
    // Before the start the two functions round differently. Days go down, so -0.5 seconds is day
    // -1 and -86400.5 is day -2; seconds are cut towards zero, giving 0 and -86400. An elapsed
    // time too large for the result stops at its limit.
    const Case cases[] = {
        {0, 0, 0},     {86399.9, 0, 86399},    {86400, 1, 86400},
        {-0.5, -1, 0}, {-86400.5, -2, -86400}, {1e300, INT_MAX, TbGameSaveManager::kMaxSavedSeconds},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tbPlayedGameDay(kStartTime + c.elapsed, kStartTime), c.day) << c.elapsed;
        EXPECT_EQ(tbPlayedGameTime(kStartTime + c.elapsed, kStartTime), c.seconds) << c.elapsed;
    }
    // A start time that is not a number gives 0 from both functions; converting such a value to an
    // integer unchecked would be undefined.
    EXPECT_EQ(tbPlayedGameDay(kStartTime, NAN), 0);
    EXPECT_EQ(tbPlayedGameTime(kStartTime, NAN), 0);
}

// The forwards commit at once: a process killed before the debounced commit keeps them.
TEST_F(GameSaveTest, PlayerStateForwardsCommitAtOnceAndAnnounceGamePoints) {
    Observer observer;
    std::vector<std::string> announced;
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->addObserver(
        &observer,
        [&](QfNotification* n) {
            EXPECT_EQ(n->sender, save());
            // The fallback of -999 marks a missing entry. Zero would not do, since 0 is a real old
            // value here.
            announced.push_back(std::to_string(QfMapKit::getInt(n->userInfo, "oldGamePoint", -999)) + "->" +
                                std::to_string(QfMapKit::getInt(n->userInfo, "newGamePoint", -999)));
        },
        TbGameSaveManager::kGameSaveManagerGamePointDidChange, nullptr);

    player()->setExp(42);
    EXPECT_EQ(save()->getPlayerExp(), 42);
    save()->setMaxEnergy(10);
    save()->setEnergy(6);
    save()->addEnergy(2);
    EXPECT_EQ(save()->getEnergy(), 8);
    // Asking for 9 with 8 left is refused and takes nothing, not even the 8 available. Spending
    // exactly 8 is allowed and leaves 0.
    EXPECT_FALSE(save()->spendEnergy(9));
    EXPECT_EQ(save()->getEnergy(), 8);
    EXPECT_TRUE(save()->spendEnergy(8));
    EXPECT_EQ(save()->getEnergy(), 0);
    EXPECT_EQ(save()->getMaxEnergy(), 10);

    save()->addGamePoint(30);
    save()->spendGamePoint(50);  // unchecked: callers compare first
    EXPECT_EQ(save()->getGamePoint(), -20);
    EXPECT_TRUE(announced.empty());  // delivered at the next drain
    // Delivers what is queued. Two changes made before one drain must arrive as two notifications
    // in order, each with its own old and new value, not merged into 0->-20.
    center->update(0);
    EXPECT_EQ(announced, (std::vector<std::string>{"0->30", "30->-20"}));
    center->removeAllObservers(&observer);

    // Restarts without a commit, so the values below can be there only because they had been
    // committed earlier.
    restart(false);
    EXPECT_EQ(save()->getPlayerExp(), 42);
    EXPECT_EQ(save()->getEnergy(), 0);
    EXPECT_EQ(save()->getMaxEnergy(), 10);
    EXPECT_EQ(save()->getGamePoint(), -20);
}

TEST_F(GameSaveTest, FinishingATutorialStepReportsTheAnalyticsEvent) {
    // The event is passed to a Java class through JNI, so the test cannot run without a Java
    // virtual machine.
    QFTEST_REQUIRE_JVM();
    const char* const java = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";
    auto takeCalls = [java] {
        // If the call into Java gives no string, the placeholder turns up in the comparison and
        // names the cause, where an empty string would look like no recorded calls.
        return engine::JniHelper::callStaticStringMethod(java, "takeRecordedCalls", "()Ljava/lang/String;")
            .value_or("<no Java>");
    };
    // The result is dropped on purpose: it clears calls recorded earlier, so the comparison below
    // sees just this step's event.
    takeCalls();
    save()->setFinishedTutorialStep("finishedTutorial");
    EXPECT_EQ(takeCalls(),
              R"(reportAppEvent("Tutorial Step Finished", "{"tutorialStep":"finishedTutorial"}"))");
    EXPECT_TRUE(save()->getFinishedTutorialStep("finishedTutorial"));
}

// A new save is set up once, from level 1's record, without announcing the game points.
TEST_F(GameSaveTest, TheUpgradeSetsUpANewSaveOnce) {
    // The level file is in place before the restart, so the process under test starts with it.
    writeAsset("PlayerInfoData.plist", levelData(kGoodLevel1));
    restart();
    Observer observer;
    int announced = 0;
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->addObserver(
        &observer, [&](QfNotification*) { ++announced; },
        TbGameSaveManager::kGameSaveManagerGamePointDidChange, nullptr);
    // Experience and points are given values first to show how the setup treats them: experience
    // goes back to 0, while the reward is added to the points, 5 + 50 = 55.
    player()->setExp(30);
    player()->setGamePoint(5, true);
    // Time moves on after the profile was made, so the energy recovery start checked below must
    // have been set by the upgrade and cannot be left over from the profile's creation.
    device += 100;
    boot += 100;
    const double now = RealtimeClock::sharedManager()->getRealTime();

    EXPECT_EQ(save()->getLastGameSaveVersion(), 1);
    // The result is false on the run that does the setup as well as on later ones, so it does not
    // tell whether anything happened. The stored version does.
    EXPECT_FALSE(save()->gameSaveUpdate());
    EXPECT_EQ(save()->getGameSaveVersion(), 1);
    EXPECT_EQ(player()->getExp(), 0);
    EXPECT_EQ(save()->getMaxEnergy(), 20);
    EXPECT_EQ(save()->getEnergy(), 20);
    EXPECT_EQ(save()->getGamePoint(), 55);
    EXPECT_NEAR(player()->getEnergyStartRecoverTime(), now, 1e-6);
    // Point changes are announced at the drain, so a count of 0 means something only after one has
    // run.
    center->update(0);
    EXPECT_EQ(announced, 0);
    center->removeAllObservers(&observer);

    // A marker for a second setup, which would fill the energy up to 20 again and raise the points
    // to 105. It is tried in the same process and again after a restart, where the stored version
    // has to prevent it.
    save()->setEnergy(3);
    EXPECT_FALSE(save()->gameSaveUpdate());
    restart();
    EXPECT_FALSE(save()->gameSaveUpdate());
    EXPECT_EQ(save()->getEnergy(), 3);
    EXPECT_EQ(save()->getGamePoint(), 55);
    EXPECT_EQ(save()->getGameSaveVersion(), 1);
}

// Without both of level 1's values the upgrade would set up energy -2 and -2 game points for good: it
// waits instead, and a later start with the level data sets the save up.
TEST_F(GameSaveTest, WithoutLevelDataTheUpgradeWaitsForALaterStart) {
    struct Case {
        const char* what;
        const char* file;  // null: no file
    };
    // Has a level 2, so the file itself is readable and the missing level 1 record is what stops
    // the setup.
    const std::string noRecord =
        levelData("<key>2</key><dict><key>maxEnergy</key><integer>22</integer></dict>");
    const std::string noReward =
        levelData("<key>1</key><dict><key>maxEnergy</key><integer>20</integer></dict>");
    const std::string noEnergy =
        levelData("<key>1</key><dict><key>gamePointReward</key><integer>50</integer></dict>");
    // Holds pointers into the strings above, which therefore have to stay alive for as long as the
    // table is used.
    const Case cases[] = {
        {"no level file", nullptr},
        {"no level 1", noRecord.c_str()},
        {"no gamePointReward", noReward.c_str()},
        {"no maxEnergy", noEnergy.c_str()},
    };
    // Chosen to differ both from the level's values and from -2, so an upgrade that ran on missing
    // data would be seen in at least one of them. The cases share one save, which has to come
    // through each of them unchanged.
    player()->setMaxEnergy(9);
    player()->setEnergy(4, true);
    player()->setGamePoint(5, true);
    for (const Case& c : cases) {
        // Removes the previous case's file, and is what makes the case with a null file run
        // without one.
        fs::remove(assets() / "PlayerInfoData.plist");
        if (c.file) writeAsset("PlayerInfoData.plist", c.file);
        restart();
        EXPECT_FALSE(save()->gameSaveUpdate());
        // Staying at version 0 is what makes the next start try again; a version of 1 would settle
        // the save without its setup.
        EXPECT_EQ(save()->getGameSaveVersion(), 0) << c.what;
        EXPECT_EQ(save()->getMaxEnergy(), 9) << c.what;
        EXPECT_EQ(save()->getEnergy(), 4) << c.what;
        EXPECT_EQ(save()->getGamePoint(), 5) << c.what;
        // Waiting must not be silent, because the unchanged values alone would give no hint why
        // the save was not set up.
        bool reported = false;
        for (const std::string& message : reports())
            reported = reported || message.find("Save not set up") != std::string::npos;
        EXPECT_TRUE(reported) << c.what;
    }

    // The same save after four failed starts: energy goes from 4 to 20 and points from 5 to 55, so
    // the earlier attempts neither blocked the setup nor added a reward of their own.
    writeAsset("PlayerInfoData.plist", levelData(kGoodLevel1));
    restart();
    save()->gameSaveUpdate();
    EXPECT_EQ(save()->getGameSaveVersion(), 1);
    EXPECT_EQ(save()->getMaxEnergy(), 20);
    EXPECT_EQ(save()->getEnergy(), 20);
    EXPECT_EQ(save()->getGamePoint(), 55);
}
