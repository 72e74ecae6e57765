// The chapter home screen's once-per-chapter start actions, the first-run tutorial's hooks on a fresh
// save and the challenge-mode tutorial video in the engine's (inert) video player: watched only when it
// completes, and counted again after a viewing the return from the background threw away.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QfAudioEngine/QfAudioEngine.h"
#include "chapter_screens_fixture.h"
#include "engine/video_player.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/GameApplication.h"
#include "framework/GameStateManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbTutorialManager.h"
#include "game/hiddenobject/TbSceneDetailMenu.h"
#include "game/tasks/TbMiniGameAction.h"
#include "support/shared_state.h"

namespace {

using Home = TbMainMenuLayer;
using Event = engine::VideoPlayer::EventType;

const char* const kChallenge = "challengeModeRewardTutorial";
// The action takes the scene by its ".ccb" name, while the popup it puts up carries the same name
// without the extension; startScenes searches for the latter.
const char* const kStartScene = "Mummification_ThanksForPlay.ccb";

// The sample's second chapter with start actions that each wait for a tap on their "button".
std::string chapterWithTapActions(int count) {
    // The sample's own text is edited rather than a chapter written from nothing, so the tasks,
    // scenes and the rest stay as other tests know them.
    std::string text =
        qftest::readFixture(std::filesystem::path(QF_SAMPLE_RESOURCES) / "Chapter_mainCH2.plist");
    const std::string key = "<key>ChapterStartActios</key>";
    // The key must be in the sample, spelled just so. Without it both finds give npos and
    // text.substr(end) throws std::out_of_range, so a test stops here instead of running on an
    // unchanged chapter.
    const size_t at = text.find(key);
    // The first closing tag after the key ends the list, which holds only while the sample's own
    // entries contain no array. The tag itself is kept: substr(end) starts with it, so the return
    // line adds only the opening one.
    const size_t end = text.find("</array>", at);
    std::string entries;
    for (int i = 0; i < count; ++i)
        entries +=
            std::string("<dict><key>action</key><string>ShowCCBWithBtn</string><key>ccbName</key><string>") +
            kStartScene + "</string></dict>";
    return text.substr(0, at) + key + "<array>" + entries + text.substr(end);
}

// The tests share one pattern: change the chapter or the save, enter the home, then read the
// outcome from the tutorial manager, the save, the loaded chapter data and the screen's nodes.
// What the screen does on entry depends on what is already saved, so the preparations have to come
// before enterHome.
class HomeStartTest : public chaptertest::ChapterScreensTest {
  protected:
    void SetUp() override {
        ChapterScreensTest::SetUp();
        // Without this scene the start actions would end as soon as they start, as the
        // missing-scene test shows, and there would be no popup to tap.
        installScenes({"Mummification_ThanksForPlay"});
    }
    // Asked for at each use and not kept, because one test releases the shared state halfway
    // through and goes on with a new start.
    static TbTutorialManager* tutorials() { return TbTutorialManager::sharedManager(); }
    static void post(const char* name, QfMap* info) {
        QfNotificationCenter::sharedManager()->postNotification(name, nullptr, info);
    }
    // The key is a parameter because start actions and tutorial steps report under separate
    // notifications, each with its own kCallbackNameKey constant.
    static QfMap* callbackInfo(const char* key, const std::string& name) {
        QfMap* info = QfMap::create();
        info->insert(key, QfValue::create(name));
        return info;
    }
    // The start-action scenes on show in the popup container.
    static std::vector<engine::Node*> startScenes(Home* home) {
        // Looks at direct children only and matches by node name, so a popup of another kind in
        // the same container is not counted.
        std::vector<engine::Node*> found;
        for (engine::Node* child : home->getPopupContainer()->getChildren())
            if (child->getName() == "Mummification_ThanksForPlay") found.push_back(child);
        return found;
    }
    // Counts the loaded chapter's list, from which an action is taken when it starts. The one on
    // show is therefore no longer in it: three actions with the first waiting for its tap give 2.
    // A chapter without a list counts as 0.
    static size_t actionsLeft(const std::string& chapter) {
        QfVector* actions = data()->getChapterStartActions(chapter);
        return actions ? actions->size() : 0;
    }
    // The home of "mainCH2" with its start actions behind it: the challenge-mode tutorial is due.
    Home* videoHome() {
        startGame();
        open("mainCH2");
        // Has to be set before the home is entered: otherwise the chapter's start actions would
        // run first and the video tutorial would wait for their end.
        save()->setChapterStartActionShowed("mainCH2", true);
        Home* home = enterHome("mainCH2");
        // EXPECT and not ASSERT, since a gtest ASSERT can only be used in a function returning
        // void. Callers check the returned home for null themselves.
        EXPECT_EQ(tutorials()->getCurrentShowingTutorialId(), kChallenge);
        return home;
    }
    // Taps the tutorial's current overlay step on, and lets the screen take it.
    void tapStep() {
        TbTutorialStep* step = tutorials()->getCurTutorialStep();
        ASSERT_NE(step, nullptr);
        // Holds the step through its own click, which may move the tutorial on and let go of the
        // step while its method is still running.
        const engine::RefPtr<TbTutorialStep> keep(step);
        step->CCBButtonOnClick(nullptr, nullptr, 0);
        frames(2);
    }
    // Taps the overlay step through to the video.
    void playVideo(Home* home) {
        // An ASSERT leaves only the function it stands in, so a failure inside tapStep has to be
        // passed on here before the player is touched.
        ASSERT_NO_FATAL_FAILURE(tapStep());
        ASSERT_NE(home->getVideoPlayer(), nullptr);
        EXPECT_TRUE(home->getVideoPlayer()->isPlaying());
        EXPECT_TRUE(shown(home->getVideoNode()));
    }
    // `musicOn` is the music setting before the video starts; `skip` ends the viewing with
    // nativeSkip in place of nativeFinish.
    void watchToTheEnd(bool musicOn, bool skip);
    static bool watched() { return save()->getIsChallengeModeTutorialVideoWatched(); }
    // True while the tutorial stands at the step that only the video's completion can end. It
    // turns false both when that step is passed and when the whole tutorial is aborted, so tests
    // that must tell these apart also check watched() or the tutorial id.
    static bool waitingForVideo() {
        TbTutorialStep* step = tutorials()->getCurTutorialStep();
        return tutorials()->getCurrentShowingTutorialId() == kChallenge && step &&
               step->getCallback() == "challengeModeTutorialVideoCompleted";
    }
};

TEST(VideoPlayer, ReportsThePlatformsEventsInOrder) {
    engine::VideoPlayer* player = engine::VideoPlayer::create();
    ASSERT_NE(player, nullptr);
    const engine::RefPtr<engine::VideoPlayer> keep(player);
    std::vector<int> events;
    player->addEventListener(
        [&events](engine::Ref*, Event event) { events.push_back(static_cast<int>(event)); });
    player->play();  // no source yet
    player->nativeFinish();
    // Neither playing without a source nor a finish with nothing playing may reach the listener.
    EXPECT_TRUE(events.empty());

    player->setFileName("clip.mp4");
    player->play();
    player->pause();
    player->nativeSkip();  // the viewer leaves a paused video
    player->play();        // from the start again
    player->stop();
    player->stop();
    player->play();
    player->nativeFinish();
    player->nativeFinish();
    // Play 0, pause 1, skip 3, play 0, stop 2, play 0, finish 3. The second stop and the second
    // finish add nothing, as nothing plays by then. A skip gives the same 3 as a finish, which is
    // why the home screen can't tell them apart.
    EXPECT_EQ(events, (std::vector<int>{0, 1, 3, 0, 2, 0, 3}));
    // Four calls to play() so far, three counted: the one made before there was a source is left
    // out.
    EXPECT_EQ(player->getPlayCount(), 3u);

    // A new source stops what plays.
    player->play();
    player->setFileName("other.mp4");
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(events.back(), static_cast<int>(Event::STOPPED));
}

TEST_F(HomeStartTest, TheStartActionsRunOneAfterAnotherOncePerChapter) {
    // Written before startGame and open, so that the chapter is loaded from the changed text.
    write("Chapter_mainCH2.plist", chapterWithTapActions(3));
    startGame();
    open("mainCH2");
    record(TbMiniGameAction::kActionCallbackNotification, [](QfNotification* n) {
        return QfMapKit::getString(n->userInfo, TbMiniGameAction::kCallbackNameKey);
    });
    Home* home = enterHome("mainCH2");
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(startScenes(home).size(), 1u);
    // Entering the home has already started the first action and taken it off the list: 3 - 1 = 2.
    EXPECT_EQ(actionsLeft("mainCH2"), 2u);

    // Another chain's end does not move this one on.
    post(TbMiniGameAction::kActionCallbackNotification,
         callbackInfo(TbMiniGameAction::kCallbackNameKey, "kSomethingElseEnded"));
    // A notification without any info must be passed over too, not read as this chain's end.
    post(TbMiniGameAction::kActionCallbackNotification, nullptr);
    frames(2);
    EXPECT_EQ(startScenes(home).size(), 1u);
    EXPECT_EQ(actionsLeft("mainCH2"), 2u);

    // Three taps for three popups. With left at 2 the tap leaves 1 in the list, with left at 1 it
    // leaves 0, and with left at 0 it closes the last popup. The break sits in the body because
    // left is unsigned and would wrap round if it were lowered once more.
    for (size_t left = 2;; --left) {
        engine::Node* button = below(startScenes(home).at(0), "button");
        tap(button);
        frames(2);
        EXPECT_EQ(actionsLeft("mainCH2"), left == 0 ? 0u : left - 1);
        if (left == 0) break;
        EXPECT_EQ(startScenes(home).size(), 1u);
        // Also holds when the list is already empty but the last popup is still up: the chapter is
        // recorded at the end of the last action, not at its start.
        EXPECT_FALSE(save()->getChapterStartActionShowed("mainCH2"));
    }
    EXPECT_TRUE(startScenes(home).empty());
    EXPECT_TRUE(save()->getChapterStartActionShowed("mainCH2"));
    // The video tutorial follows, its player ready and hidden in its node.
    EXPECT_EQ(tutorials()->getCurrentShowingTutorialId(), kChallenge);
    ASSERT_NE(home->getVideoPlayer(), nullptr);
    EXPECT_EQ(home->getVideoPlayer()->getParent(), below(home, "videoPlayerNode"));
    EXPECT_FALSE(home->getVideoPlayer()->isPlaying());

    // Recorded at once: a new process finds it without the usual delayed write.
    qftest::releaseSharedState();
    // The start is repeated by hand on the same directory, asset root first, then the director,
    // then the game. Until enterHome returns a new screen, `home` still points to the one from
    // before the release and must not be used.
    ASSERT_TRUE(ndk::AssetManager::setRoot(dir.path()));
    ASSERT_NE(QfDirector::getInstance(), nullptr);
    start(false);
    EXPECT_TRUE(save()->getChapterStartActionShowed("mainCH2"));
    home = enterHome("mainCH2");
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(startScenes(home).empty());
}

TEST_F(HomeStartTest, LeavingMidChainContinuesWithTheRestAndABadEntryStopsIt) {
    std::string chapter = chapterWithTapActions(2);
    const std::string key = "<key>ChapterStartActios</key><array>";
    // Puts a tap action and a plain text entry in front of the two already there, giving tap,
    // text, tap, tap. The search relies on chapterWithTapActions writing the key and "<array>"
    // with nothing between them.
    chapter.insert(chapter.find(key) + key.size(),
                   "<dict><key>action</key><string>ShowCCBWithBtn</string>"
                   "<key>ccbName</key><string>" +
                       std::string(kStartScene) + "</string></dict><string>bad</string>");
    write("Chapter_mainCH2.plist", chapter);
    startGame();
    open("mainCH2");
    Home* home = enterHome("mainCH2");
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(startScenes(home).size(), 1u);
    tap(below(startScenes(home).at(0), "button"));
    frames(2);
    // The text entry is dropped and nothing more runs on this visit.
    EXPECT_TRUE(startScenes(home).empty());
    // Of the four entries the first was started and the text one dropped, which leaves the two tap
    // actions for a later visit.
    EXPECT_EQ(actionsLeft("mainCH2"), 2u);
    EXPECT_FALSE(save()->getChapterStartActionShowed("mainCH2"));

    // The detour through the chapter selection makes the next enterHome a new visit. The shortened
    // list lives in the loaded chapter data, so that visit goes on where this one stopped.
    ASSERT_NE(enterSelection(), nullptr);
    home = enterHome("mainCH2");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(startScenes(home).size(), 1u);
    // The new visit starts one of the two remaining actions at once, leaving 1.
    EXPECT_EQ(actionsLeft("mainCH2"), 1u);
}

// Start actions that cannot run (their scene is missing) end inside their own start: the chain goes
// through them at once, each once.
TEST_F(HomeStartTest, StartActionsThatCannotRunPassAtOnce) {
    std::string chapter = chapterWithTapActions(2);
    // Searching from the beginning each time still comes to an end, because the replacement does
    // not contain the name searched for.
    for (size_t at = chapter.find(kStartScene); at != std::string::npos; at = chapter.find(kStartScene))
        chapter.replace(at, std::string(kStartScene).size(), "NoSuchScene.ccb");
    write("Chapter_mainCH2.plist", chapter);
    startGame();
    open("mainCH2");
    int ends = 0;
    record(TbMiniGameAction::kActionCallbackNotification, [&ends](QfNotification* n) {
        const std::string name = QfMapKit::getString(n->userInfo, TbMiniGameAction::kCallbackNameKey);
        // Other callbacks may be posted under the same notification, so only the chain's own end
        // name is counted.
        ends += name == Home::kChapterStartActionEndNotification ? 1 : 0;
        return name;
    });
    ASSERT_NE(enterHome("mainCH2"), nullptr);
    // Checked without running frames or tapping: both ends arrive before enterHome returns. A
    // count above 2 would mean that an action was started twice by the nested ends.
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(actionsLeft("mainCH2"), 0u);
    EXPECT_TRUE(save()->getChapterStartActionShowed("mainCH2"));
}

TEST_F(HomeStartTest, AChapterWithoutStartActionsIsNeverRecorded) {
    std::string chapter =
        qftest::readFixture(std::filesystem::path(QF_SAMPLE_RESOURCES) / "Chapter_mainCH2.plist");
    // 18 is the length of the key's name, so only the text between the tags changes and the plist
    // stays well formed, with its array under a name the game does not look for.
    chapter.replace(chapter.find("ChapterStartActios"), 18, "SomethingElse");
    write("Chapter_mainCH2.plist", chapter);
    startGame();
    open("mainCH2");
    Home* home = enterHome("mainCH2");
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(startScenes(home).empty());
    // The record is made by a chain that ends, not by finding nothing to run. The video tutorial,
    // which videoHome brings up by setting this record, stays away as well.
    EXPECT_FALSE(save()->getChapterStartActionShowed("mainCH2"));
    EXPECT_TRUE(tutorials()->getCurrentShowingTutorialId().empty());
}

TEST_F(HomeStartTest, TheFirstRunTutorialIsRoutedBySavedStep) {
    // In the chain's order: each tutorial needs the one before it finished, and a finished one never shows.
    struct Case {
        const char* step;
        bool firstTaskOn;
        bool secondTaskOn;
        const char* finishFirst;  // "" for none
        const char* shown;        // "" for none
    };
    // The save is not reset between rows, so their order matters. The second row shows "taskMenu"
    // only because the first one marked "hiddenObj" as finished, and the fourth builds on the
    // third in the same way.
    const Case cases[] = {
        {"hiddenObj", false, false, "hiddenObj", ""},
        {"hiddenObj", true, false, "", "taskMenu"},
        {"taskMenu", true, false, "taskMenu", ""},
        {"taskMenu", true, true, "", "countdownTask"},
        {"countdownTask", true, true, "countdownTask", ""},
        {"selectSceneMenu", true, true, "selectSceneMenu", "finishedTutorial"},
        {"finishedTutorial", true, true, "", ""},
    };
    startGame(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " -> " + c.shown);
        // Takes down what the row before brought up, so that a leftover tutorial is not mistaken
        // for this row's result.
        tutorials()->abortTutorial(tutorials()->getCurrentShowingTutorialId());
        if (c.finishFirst[0]) save()->setFinishedTutorialStep(c.finishFirst);
        save()->setCurTutorialStep(c.step);
        save()->setTaskState("ch1_s1_mn1", c.firstTaskOn ? 1 : 0);
        save()->setSceneUnlocked("ch1_ho1_main", c.firstTaskOn);
        save()->setTaskState("ch1_s1_mn2", c.secondTaskOn ? 1 : 0);
        // The routing is done on entering the home, so the screen has to be left and entered again
        // for the new saved values to be looked at.
        ASSERT_NE(enterSelection(), nullptr);
        ASSERT_NE(enterHome("mainCH1"), nullptr);
        EXPECT_EQ(tutorials()->getCurrentShowingTutorialId(), c.shown);
    }
}

TEST_F(HomeStartTest, TutorialEndsAndTheSceneUnlockLeadToTheNextTutorial) {
    startGame(false);
    save()->setFinishedTutorialStep("hiddenObj");
    save()->setCurTutorialStep("hiddenObj");
    Home* home = enterHome("mainCH1");
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(tutorials()->getCurrentShowingTutorialId().empty());

    // The unlock of another scene must not start the tutorial; only "ch1_ho1_main" does, with the
    // saved step at "hiddenObj".
    home->handleSceneUnlockAnimationComplete("ch1_ho2_main");
    EXPECT_TRUE(tutorials()->getCurrentShowingTutorialId().empty());
    home->handleSceneUnlockAnimationComplete("ch1_ho1_main");
    EXPECT_EQ(tutorials()->getCurrentShowingTutorialId(), "taskMenu");
    tutorials()->abortTutorial("taskMenu");

    struct Case {
        const char* step;
        const char* finishFirst;
        int firstTaskState;  // the countdown tutorial waits for the second task, open once this is 2
        const char* shown;
    };
    // The first two rows differ only in the first task's state: 1 shows nothing, 2 brings
    // "countdownTask". The "selectSceneMenu" row shows nothing at a tutorial's end, whereas
    // entering the home at that step in the routing test leads to "finishedTutorial".
    const Case cases[] = {{"taskMenu", "taskMenu", 1, ""},
                          {"taskMenu", "taskMenu", 2, "countdownTask"},
                          {"countdownTask", "countdownTask", 2, "selectSceneMenu"},
                          {"selectSceneMenu", "selectSceneMenu", 2, ""},
                          {"hiddenObj", "", 2, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.firstTaskState));
        if (c.finishFirst[0]) save()->setFinishedTutorialStep(c.finishFirst);
        save()->setCurTutorialStep(c.step);
        save()->setTaskState("ch1_s1_mn1", c.firstTaskState);
        // The notification names no tutorial, so what comes next is decided by the step, the
        // finished marks and the task state just saved.
        post(TbTutorialManager::kTutorialDidFinishedNotification, nullptr);
        EXPECT_EQ(tutorials()->getCurrentShowingTutorialId(), c.shown);
        tutorials()->abortTutorial(c.shown);
    }
}

TEST_F(HomeStartTest, TutorialStepCallbacksDriveTheScreen) {
    startGame(false);
    // This and the watched mark below keep the start actions and the video tutorial from coming up
    // on entry, so the callbacks posted later meet a screen with no tutorial running.
    save()->setChapterStartActionShowed("mainCH2", true);
    save()->setLocalSave(TbGameSaveManager::kChallengeModeTutorialVideoWatchedKey, QfValue::create(true));
    open("mainCH2");
    Home* home = enterHome("mainCH2");
    ASSERT_NE(home, nullptr);
    const auto step = [this](const std::string& name) {
        post(TbTutorialManager::kTutoStepCallbackNotification,
             callbackInfo(TbTutorialManager::kCallbackNameKey, name));
        frames(12);
    };
    step("taskMenuOnClick");
    EXPECT_EQ(home->getMenuState(), Home::kSelectTaskMenuState);
    step("gotoSceneMenu");
    EXPECT_EQ(home->getMenuState(), Home::kSelectSceneMenuState);
    // Nothing for unknown names, an empty one or none at all.
    step("noSuchCallback");
    post(TbTutorialManager::kTutoStepCallbackNotification, nullptr);
    step("showUnlockAnim");  // no tutorial step runs
    // One check serves the three calls above, since the state was this one before them and a
    // reaction to any that changed the menu would show here.
    EXPECT_EQ(home->getMenuState(), Home::kSelectSceneMenuState);

    // The first-run tutorial's scene whatever chapter the screen shows.
    step("gotoSceneDetail");
    EXPECT_EQ(home->getMenuState(), Home::kSceneDetailMenuState);
    // The screen was entered with "mainCH2", so chapter id, selected scene and chapter data must
    // all have moved together; a stale one would make the detail menu mix two chapters.
    EXPECT_EQ(home->getCurChapterID(), "mainCH1");
    EXPECT_EQ(home->getSelectedSceneName(), "ch1_ho2_main");
    EXPECT_EQ(home->getCurChapterData(), data()->getChapterDataWithChapterID("mainCH1"));
    EXPECT_NE(dynamic_cast<TbSceneDetailMenu*>(home->getCurrentMenu()), nullptr);
}

// A viewing to its end (finished, or left by the viewer: the platform reports both as completed).
void HomeStartTest::watchToTheEnd(bool musicOn, bool skip) {
    Home* home = videoHome();
    ASSERT_NE(home, nullptr);
    // The game's setting and the audio engine's switch are set alike before the video starts, so
    // the state to be given back afterwards is known.
    GameStateManager::sharedManager()->setBgmEnable(musicOn);
    QfAudioEngine* audio = QfAudioEngine::getInstance();
    ASSERT_NE(audio, nullptr);
    audio->enableBackGroundMusic(musicOn);
    playVideo(home);
    EXPECT_FALSE(audio->isBackGroundMusicEnable());
    EXPECT_TRUE(waitingForVideo());
    EXPECT_FALSE(watched());
    if (skip)
        home->getVideoPlayer()->nativeSkip();
    else
        home->getVideoPlayer()->nativeFinish();
    // Read right after the player's event with no frame in between: the viewing is saved while the
    // event is handled.
    EXPECT_TRUE(watched());
    // Back on only when it was on as the video started.
    EXPECT_EQ(audio->isBackGroundMusicEnable(), musicOn);
    EXPECT_FALSE(shown(home->getVideoNode()));
    // After a complete viewing the player stays with the screen and is only hidden. An interrupted
    // one is removed instead, as the next test shows.
    EXPECT_FALSE(home->getVideoPlayer()->isVisible());
    EXPECT_FALSE(waitingForVideo());
    EXPECT_FALSE(home->shouldShowChallengeModeTutorialVideo());
}

TEST_F(HomeStartTest, AFinishedVideoCountsAndGivesTheMusicBack) {
    watchToTheEnd(true, false);
}

TEST_F(HomeStartTest, ASkippedVideoCountsAndLeavesTheMusicOff) {
    watchToTheEnd(false, true);
}

TEST_F(HomeStartTest, AnInterruptedVideoIsDiscardedAndTheNextCompleteOneCounts) {
    Home* home = videoHome();
    ASSERT_NE(home, nullptr);
    // Away and back before the video is due changes nothing.
    post(GameApplication::kDidEnterBackgroundNotification, nullptr);
    post(GameApplication::kWillEnterForegroundNotification, nullptr);
    // Only a video that is already playing can be interrupted, so this trip to the background
    // leaves the tutorial in place.
    EXPECT_FALSE(home->isVideoInterrupted());
    EXPECT_EQ(tutorials()->getCurrentShowingTutorialId(), kChallenge);

    playVideo(home);
    // This reference keeps the player alive once the screen lets it go, so that its parent and
    // state can be read and its late end played out.
    const engine::RefPtr<engine::VideoPlayer> first(home->getVideoPlayer());
    post(GameApplication::kDidEnterBackgroundNotification, nullptr);
    // Going away only marks the viewing as interrupted; the player is thrown away and the tutorial
    // aborted on the return.
    EXPECT_TRUE(home->isVideoInterrupted());
    post(GameApplication::kWillEnterForegroundNotification, nullptr);
    EXPECT_EQ(home->getVideoPlayer(), nullptr);
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_FALSE(first->isPlaying());
    EXPECT_FALSE(shown(home->getVideoNode()));
    EXPECT_TRUE(tutorials()->getCurrentShowingTutorialId().empty());
    EXPECT_FALSE(watched());
    // The discarded player's late end is not heard.
    first->nativeFinish();
    EXPECT_FALSE(watched());

    // The tutorial again on the same screen (as its next appearance starts it): a new player, and its
    // full viewing counts.
    home->startChallengeModeTutorial();
    ASSERT_EQ(tutorials()->getCurrentShowingTutorialId(), kChallenge);
    playVideo(home);
    // The comparison of addresses is sound because `first` is still held: a new player cannot be
    // given the old one's memory.
    EXPECT_NE(home->getVideoPlayer(), first.get());
    home->getVideoPlayer()->nativeFinish();
    EXPECT_TRUE(watched());
    EXPECT_FALSE(waitingForVideo());
}

TEST_F(HomeStartTest, AVideoEndingWhileAwayDoesNotCountAndTheReturnAbortsTheTutorial) {
    Home* home = videoHome();
    ASSERT_NE(home, nullptr);
    playVideo(home);
    post(GameApplication::kDidEnterBackgroundNotification, nullptr);
    home->getVideoPlayer()->nativeFinish();
    // The end arrives while the viewing is marked as interrupted, so it neither counts nor moves
    // the step on. The tutorial keeps waiting until the return to the foreground clears it away.
    EXPECT_FALSE(watched());
    EXPECT_TRUE(waitingForVideo());
    post(GameApplication::kWillEnterForegroundNotification, nullptr);
    EXPECT_EQ(home->getVideoPlayer(), nullptr);
    EXPECT_TRUE(tutorials()->getCurrentShowingTutorialId().empty());
    // The mark has to be cleared on the return, or the next full viewing would be taken for an
    // interrupted one.
    EXPECT_FALSE(home->isVideoInterrupted());
}

TEST_F(HomeStartTest, WithoutTheVideoNodeTheVideoIsPassedOverUnwatched) {
    std::string json = qftest::readFixture(std::filesystem::path(QF_SAMPLE_RESOURCES) / ".." / "scenes" /
                                           "TbMainMenuLayer.json");
    // 17 is the length of the name with its two quotes. The node itself stays in the scene and
    // just can't be found under the expected name.
    json.replace(json.find("\"videoPlayerNode\""), 17, "\"notTheVideoNode\"");
    scene("TbMainMenuLayer.ccb", json);
    Home* home = videoHome();
    ASSERT_NE(home, nullptr);
    // tapStep and not playVideo, which insists on a player being there.
    ASSERT_NO_FATAL_FAILURE(tapStep());
    EXPECT_EQ(home->getVideoPlayer(), nullptr);
    // The tutorial must not stay at a step that only a video could end. The video is still not
    // marked as watched.
    EXPECT_FALSE(waitingForVideo());
    EXPECT_FALSE(watched());
    bool logged = false;
    for (const std::string& line : reports()) logged |= line.find("videoPlayerNode") != std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
