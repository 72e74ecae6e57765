// The game's sound API on the pumped device: kinds by extension, the music and sound-effect switches and
// volumes, the music fade driven by frames, instances handled by file, gains, and preloads from a worker
// thread. Levels are read off the captured output.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/scheduler.h"
#include "sound_test_support.h"

using soundtest::kAmplitude;
using soundtest::kOggAmplitude;
using soundtest::recentPeakOf;
using soundtest::SoundTest;

namespace {

constexpr int kPlaying = static_cast<int>(QfAudioEngine::AudioState::PLAYING);
constexpr int kPaused = static_cast<int>(QfAudioEngine::AudioState::PAUSED);

// The entries of instances started through the API.
struct ExtraInfo : QfAudioEngine {
    // Deriving from the engine gives access to its static map, so no object of this type is
    // needed. The size tells whether ended instances have dropped their entries.
    static size_t count() { return _audioIDExtraInfoMap.size(); }
};

engine::Scheduler* scheduler() {
    return engine::Director::getInstance()->getScheduler();
}

}  // namespace

TEST_F(SoundTest, KindsAreToldByTheExactExtension) {
    // The text after the last dot decides, and case matters: "a.m4a.ogg" is an effect and "a.M4A"
    // is neither. A dot in a folder name does not count, so "dir.m4a/a" has no kind.
    struct Case {
        const char* file;
        bool music;
        bool effect;
    } cases[] = {
        {"a.m4a", true, false},      {"dir/a.ogg", false, true}, {"a.M4A", false, false},
        {"a.ogg.m4a", true, false},  {"a.m4a.ogg", false, true}, {"m4a", false, false},
        {"dir.m4a/a", false, false}, {"a.", false, false},       {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audio->isBackGroundMusicFile(c.file), c.music) << c.file;
        EXPECT_EQ(audio->isSoundEffectFile(c.file), c.effect) << c.file;
    }
    // A new default replaces the old one rather than joining it, so "a.m4a" stops being music
    // below.
    audio->setDefaultBackGroundMusicExtension("mp3");
    audio->setDefaultSoundEffectExtension("wav");
    EXPECT_EQ(audio->getDefaultBackGroundMusicExtension(), "mp3");
    EXPECT_TRUE(audio->isBackGroundMusicFile("a.mp3"));
    EXPECT_FALSE(audio->isBackGroundMusicFile("a.m4a"));
    EXPECT_TRUE(audio->isSoundEffectFile("a.wav"));
    EXPECT_FALSE(audio->isSoundEffectFile("a.ogg"));
}

TEST_F(SoundTest, AutoFixPlaysTheEffectWithTheDefaultExtensionWhenItExists) {
    // "click" exists with both extensions and "beep" as .wav alone, so one name can be switched to
    // .ogg and the other cannot.
    effect("sfx/click.ogg");
    audio_test::writeFile(assets() / "sfx/click.wav", soundtest::musicBytes(0.1, soundtest::Side::Both));
    audio_test::writeFile(assets() / "sfx/beep.wav", soundtest::musicBytes(0.1, soundtest::Side::Both));

    EXPECT_EQ(audio->updateFileWithSFXExtension("sfx/click.wav"), "sfx/click.ogg");
    EXPECT_EQ(audio->updateSFXExtension("sfx/click.wav"), "sfx/click.ogg");
    EXPECT_EQ(audio->updateFileWithSFXExtension("sfx/beep.wav"), "sfx/beep.wav");
    // A name without an extension is returned as it is, although "sfx/click.ogg" exists.
    EXPECT_EQ(audio->updateFileWithSFXExtension("sfx/click"), "sfx/click");

    const int fixed = audio->playSoundEffect("sfx/click.wav");
    // The instance is filed under the name that was really played, so it is found by the .ogg name
    // and not by the one passed in.
    EXPECT_EQ(QfAudioEngine::getAudioIDs("sfx/click.ogg"), std::vector<int>{fixed});
    const int kept = audio->playSoundEffect("sfx/beep.wav");
    EXPECT_EQ(QfAudioEngine::getAudioIDs("sfx/beep.wav"), std::vector<int>{kept});

    // With the fix off the same name comes back unchanged, although the .ogg file is still there.
    audio->setAutoFixSoundEffectExtension(false);
    EXPECT_FALSE(audio->isAutoFixSoundEffectExtension());
    EXPECT_EQ(audio->updateFileWithSFXExtension("sfx/click.wav"), "sfx/click.wav");
    audio->stopAllSoundEffects();
}

TEST_F(SoundTest, MusicPlaysOnceAndTheSameFileAgainResumesIt) {
    const std::string theme = music("music/theme.m4a");
    // The second music sounds on the right channel alone, so the peaks of channels 0 and 1 tell
    // which of the two is heard.
    const std::string other = music("music/other.m4a", 1.0, soundtest::Side::Right);
    EXPECT_EQ(audio->playBackGroundMusic(theme, true), 0);
    // playBackGroundMusic() returned 0 as its result, so the instance's id is looked up by file
    // name.
    const std::vector<int> first = QfAudioEngine::getAudioIDs(theme);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(audio->isBackGroundMusicPlaying());
    EXPECT_EQ(audio->getCurrentBGMFileName(), theme);
    step(3);
    EXPECT_NEAR(recentPeakOf(0), kAmplitude, kAmplitude * 0.02);

    audio->pauseBackGroundMusic();
    EXPECT_EQ(QfAudioEngine::getState(first[0]), kPaused);
    EXPECT_TRUE(audio->isBackGroundMusicPlaying()) << "a paused instance counts";
    step(2);
    EXPECT_LT(recentPeakOf(0), 1.0);
    // The same file with an instance still there: the paused one continues under its old id.
    audio->playBackGroundMusic(theme, true);
    EXPECT_EQ(QfAudioEngine::getAudioIDs(theme), first) << "resumed, not restarted";
    EXPECT_EQ(QfAudioEngine::getState(first[0]), kPlaying);
    step(2);
    EXPECT_NEAR(recentPeakOf(0), kAmplitude, kAmplitude * 0.02);

    step(10);
    const float position = QfAudioEngine::getCurrentTime(first[0]);
    // The music has run about 15 frames of 20 ms by now, or 0.3 s, so 0.15 s leaves a wide margin.
    EXPECT_GT(position, 0.15f);
    audio->rewindBackGroundMusic();
    // One frame lets the rewind reach the device; the position then has to lie before the earlier
    // one.
    step();
    EXPECT_LT(QfAudioEngine::getCurrentTime(first[0]), position);

    audio->playBackGroundMusic(other, true);
    // Starting another file ends the previous music at once, without a stop call from the caller.
    EXPECT_FALSE(QfAudioEngine::isAudioIDLive(first[0]));
    EXPECT_EQ(audio->getCurrentBGMFileName(), other);
    step(2);
    EXPECT_LT(recentPeakOf(0), 1.0);
    EXPECT_NEAR(recentPeakOf(1), kAmplitude, kAmplitude * 0.02);

    audio->stopBackGroundMusic();
    EXPECT_EQ(audio->getCurrentBGMFileName(), "");
    EXPECT_FALSE(audio->isBackGroundMusicPlaying());
    // Both musics had an entry here. The first had to lose it when it was replaced and the second
    // when it was stopped.
    EXPECT_EQ(ExtraInfo::count(), 0u) << "stopped instances leave no gain behind";
}

TEST_F(SoundTest, MusicThatCannotStartKeepsItsNameAndIsTriedAgain) {
    const std::string theme = music("music/theme.m4a");
    audio->playBackGroundMusic(theme, true);
    const int playing = QfAudioEngine::getNewestAudioID(theme);
    // The file does not exist yet. The old music is stopped all the same, and the new name is kept
    // although nothing plays.
    audio->playBackGroundMusic("music/later.m4a", true);
    EXPECT_FALSE(QfAudioEngine::isAudioIDLive(playing));
    EXPECT_EQ(audio->getCurrentBGMFileName(), "music/later.m4a");
    EXPECT_FALSE(audio->isBackGroundMusicPlaying());

    music("music/later.m4a");
    // The name equals the current one, but there is no instance to resume, so the call has to
    // start the file afresh.
    audio->playBackGroundMusic("music/later.m4a", true);
    EXPECT_NE(QfAudioEngine::getNewestAudioID("music/later.m4a"), QfAudioEngine::INVALID_AUDIO_ID);
    EXPECT_TRUE(audio->isBackGroundMusicPlaying());
    audio->stopBackGroundMusic();
}

TEST_F(SoundTest, MusicOffThenOnIsHeardAgainAtItsVolume) {
    const std::string theme = music("music/theme.m4a");
    // Set before anything plays: the volume has to be applied to the instance started next.
    audio->setBackGroundMusicVolume(0.5f);
    audio->playBackGroundMusic(theme, true);
    step(2);
    EXPECT_NEAR(recentPeakOf(0), 0.5 * kAmplitude, kAmplitude * 0.02);

    audio->enableBackGroundMusic(false);
    EXPECT_FALSE(audio->isBackGroundMusicEnable());
    EXPECT_FALSE(audio->isBackGroundMusicPlaying());
    EXPECT_FLOAT_EQ(audio->getBackGroundMusicVolume(), 0.5f) << "the setting is kept";
    step(2);
    EXPECT_LT(recentPeakOf(0), 1.0);

    // Off, the same file is not "playing", so it restarts (silently) instead of resuming.
    const int before = QfAudioEngine::getNewestAudioID(theme);
    audio->playBackGroundMusic(theme, true);
    const int restarted = QfAudioEngine::getNewestAudioID(theme);
    EXPECT_NE(restarted, before);
    EXPECT_FALSE(QfAudioEngine::isAudioIDLive(before));
    // An instance started while music is off runs at volume 0, whatever the stored setting is.
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(restarted), 0.0f);
    // A change while music is off is stored but must not be heard. Turning music on again then
    // applies 0.8, not the 0.5 that was set when it went off.
    audio->setBackGroundMusicVolume(0.8f);
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(restarted), 0.0f);
    step(2);
    EXPECT_LT(recentPeakOf(0), 1.0);

    audio->enableBackGroundMusic(true);
    EXPECT_TRUE(audio->isBackGroundMusicPlaying());
    step(2);
    EXPECT_NEAR(recentPeakOf(0), 0.8 * kAmplitude, kAmplitude * 0.02);
    audio->stopBackGroundMusic();
}

TEST_F(SoundTest, FadeMovesTheMusicVolumeFrameByFrame) {
    const std::string theme = music("music/theme.m4a", 3.0);
    audio->playBackGroundMusic(theme, true);
    audio->fadeBackGroundMusicToVolume(0.0f, 2.0f);
    EXPECT_TRUE(scheduler()->isScheduled(QfAudioEngine::kFadeBGMKey, audio));
    // From 1.0 to 0.0 over 2 s, one frame of 20 ms moves the volume by 0.01. After 50 frames it is
    // at 0.5, and the tolerance of 0.011 allows for one frame more or less.
    step(50);  // 1 s
    EXPECT_NEAR(audio->getBackGroundMusicVolume(), 0.5f, 0.011f);
    EXPECT_NEAR(recentPeakOf(0), 0.5 * kAmplitude, kAmplitude * 0.02);
    // Now 102 frames, or 2.04 s, have passed. The end sets the target itself, so the volume is
    // compared exactly, and the timer must be gone.
    step(52);
    EXPECT_EQ(audio->getBackGroundMusicVolume(), 0.0f);
    EXPECT_FALSE(scheduler()->isScheduled(QfAudioEngine::kFadeBGMKey, audio));
    EXPECT_LT(recentPeakOf(0), 1.0);

    // Upwards as well, rising over the whole duration.
    audio->setBackGroundMusicVolume(0.2f);
    audio->fadeBackGroundMusicToVolume(1.0f, 1.0f);
    float last = audio->getBackGroundMusicVolume();
    // 49 frames are 0.98 s of the 1 s fade. The volume climbs 0.016 per frame and stands near
    // 0.984, so each frame must rise and the target is not reached yet.
    for (int i = 0; i < 49; ++i) {
        step();
        EXPECT_GT(audio->getBackGroundMusicVolume(), last);
        last = audio->getBackGroundMusicVolume();
    }
    EXPECT_LT(last, 1.0f);
    step(2);
    EXPECT_EQ(audio->getBackGroundMusicVolume(), 1.0f);
    EXPECT_NEAR(recentPeakOf(0), kAmplitude, kAmplitude * 0.02);

    // Setting the volume stops a fade; a fade without duration lands on its target at once.
    audio->fadeBackGroundMusicToVolume(0.0f, 1.0f);
    step(10);
    // Ten frames into the fade the volume is near 0.8. Ten more frames after this call would lower
    // it further if the fade were still running.
    audio->setBackGroundMusicVolume(0.7f);
    step(10);
    EXPECT_FLOAT_EQ(audio->getBackGroundMusicVolume(), 0.7f);
    audio->fadeBackGroundMusicToVolume(0.3f, 0.0f);
    step();
    EXPECT_FLOAT_EQ(audio->getBackGroundMusicVolume(), 0.3f);
    EXPECT_FALSE(scheduler()->isScheduled(QfAudioEngine::kFadeBGMKey, audio));
    audio->stopBackGroundMusic();
}

TEST_F(SoundTest, AllSoundEffectsAreEveryInstanceButTheCurrentMusic) {
    // The music is an effect-kind file: the current music file, not the extension, keeps it out.
    const std::string bed = effect("sfx/bed.ogg");
    const std::string click = effect("sfx/click.ogg");
    audio->playBackGroundMusic(bed, true);
    const int musicId = QfAudioEngine::getNewestAudioID(bed);
    const int a = audio->playSoundEffect(click, true, 1.0f, 1.0f);
    const int b = audio->playSoundEffect(click, true, 1.0f, 1.0f);
    // The ids of a file come in the order in which its instances were started.
    EXPECT_EQ(QfAudioEngine::getAudioIDs(click), (std::vector<int>{a, b}));

    audio->pauseAllSoundEffects();
    EXPECT_EQ(QfAudioEngine::getState(musicId), kPlaying);
    EXPECT_EQ(QfAudioEngine::getState(a), kPaused);
    EXPECT_EQ(QfAudioEngine::getState(b), kPaused);
    audio->resumeAllSoundEffects();
    EXPECT_EQ(QfAudioEngine::getState(a), kPlaying);
    audio->pauseSoundEffect(b);
    EXPECT_EQ(QfAudioEngine::getState(b), kPaused);
    audio->resumeSoundEffect(b);
    EXPECT_EQ(QfAudioEngine::getState(b), kPlaying);

    audio->setSoundEffectsVolume(0.5f);
    EXPECT_FLOAT_EQ(audio->getSoundEffectsVolume(), 0.5f);
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(a), 0.5f);
    // Both instances were started with gain 1.0, so the 0.5 read here comes from the effects
    // volume.
    EXPECT_FLOAT_EQ(audio->getSoundEffectGain(b), 0.5f);
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(musicId), 1.0f);

    audio->stopAllSoundEffects();
    EXPECT_FALSE(QfAudioEngine::isAudioIDLive(a));
    EXPECT_FALSE(QfAudioEngine::isAudioIDLive(b));
    EXPECT_TRUE(QfAudioEngine::isAudioIDLive(musicId));
    // The one entry left is the music's; stopping the effects removed theirs.
    EXPECT_EQ(ExtraInfo::count(), 1u);

    // The short forms play once at gain 1; unloading a file stops its instances.
    audio->setSoundEffectsVolume(1.0f);
    // The list is evaluated from left to right, and the three instances are started before the
    // first one is checked.
    for (int id : {audio->playSoundEffect(click), audio->playSoundEffectWithPitch(click, 2.0f),
                   audio->playLongSoundEffect(click)}) {
        ASSERT_NE(id, QfAudioEngine::INVALID_AUDIO_ID);
        EXPECT_FALSE(QfAudioEngine::isLoop(id));
        EXPECT_FLOAT_EQ(audio->getGain(id), 1.0f);
        EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(id), 1.0f);
    }
    audio->unloadSoundEffect(click);
    EXPECT_TRUE(QfAudioEngine::getAudioIDs(click).empty());
    audio->unloadBackGroundMusic(bed);
    EXPECT_FALSE(audio->isBackGroundMusicPlaying());
    audio->stopBackGroundMusic();
}

TEST_F(SoundTest, GainIsClampedAndScaledByItsKindsVolume) {
    const std::string click = effect("sfx/click.ogg");
    // Looping keeps this instance alive through the checks below, until it is stopped near the
    // end.
    const int id = audio->playSoundEffect(click, true, 1.0f, 0.5f);
    ASSERT_NE(id, QfAudioEngine::INVALID_AUDIO_ID);
    EXPECT_FLOAT_EQ(audio->getGain(id), 0.5f);
    // An instance's volume is its gain times the volume of its kind: here 0.5 * 1.0.
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(id), 0.5f);
    step(3);
    EXPECT_NEAR(recentPeakOf(0), 0.5 * kOggAmplitude, kOggAmplitude * 0.05);

    // Gains are limited to 0 to 1: 1.5 is stored as 1.0, and -1.0 below as 0.0, rather than being
    // refused.
    audio->setGain(id, 1.5f);
    EXPECT_FLOAT_EQ(audio->getGain(id), 1.0f);
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(id), 1.0f);
    audio->setSoundEffectGain(id, -1.0f);
    EXPECT_FLOAT_EQ(audio->getGain(id), 0.0f);
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(id), 0.0f);

    // The gain is 0 at this point, yet the instance becomes audible at 0.5: setting the kind's
    // volume writes it straight to the instance.
    audio->setSoundEffectsVolume(0.5f);
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(id), 0.5f) << "the volume alone, without the gain";
    audio->setGain(id, 0.5f);
    // Setting a gain multiplies again: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(id), 0.25f);
    step(3);
    EXPECT_NEAR(recentPeakOf(0), 0.25 * kOggAmplitude, kOggAmplitude * 0.03);

    audio->enableSoundEffect(false);
    EXPECT_FALSE(audio->isSoundEffectEnable());
    // While effects are off a new gain is remembered, but the instance stays at volume 0.
    audio->setGain(id, 0.8f);
    EXPECT_FLOAT_EQ(audio->getGain(id), 0.8f);
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(id), 0.0f);
    step(2);
    EXPECT_LT(recentPeakOf(0), 1.0);
    // An effect started while effects are off still gets an instance, a silent one.
    const int silent = audio->playSoundEffect(click);
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(silent), 0.0f);
    audio->enableSoundEffect(true);
    // Turning effects on writes the kind's volume of 0.5, not 0.5 * 0.8 = 0.4. The gain counts
    // again with the next setGain().
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(id), 0.5f);

    // Music gains scale the music volume.
    const std::string theme = music("music/theme.m4a");
    audio->setBackGroundMusicVolume(0.5f);
    audio->playBackGroundMusic(theme, true);
    const int musicId = QfAudioEngine::getNewestAudioID(theme);
    EXPECT_FLOAT_EQ(audio->getGain(musicId), 1.0f);
    audio->setGain(musicId, 0.5f);
    // The music volume of 0.5 times the gain of 0.5; the effects volume plays no part.
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(musicId), 0.25f);

    // Unknown and dead ids.
    EXPECT_FLOAT_EQ(audio->getGain(12345), 0.0f);
    // Setting the gain of an id that was never given out simply has to return.
    audio->setGain(12345, 0.5f);
    audio->stopSoundEffect(id);
    // The entry goes with the instance, so a stopped id answers 0 just as an unknown one does.
    EXPECT_FLOAT_EQ(audio->getGain(id), 0.0f);
    audio->stopAllSoundEffects();
    audio->stopBackGroundMusic();
}

TEST_F(SoundTest, AnInstanceThatPlaysToItsEndForgetsItsGain) {
    const int id = audio->playSoundEffect(effect("sfx/click.ogg"), false, 1.0f, 0.7f);
    audio->playBackGroundMusic(music("music/jingle.m4a", 0.2), false);
    // One entry for the effect and one for the music, both played once.
    EXPECT_EQ(ExtraInfo::count(), 2u);
    // Up to 60 frames, or 1.2 s, for two short sounds to end by themselves. No stop is called, so
    // the entries must be removed when playback ends.
    for (int i = 0; i < 60 && ExtraInfo::count() > 0; ++i) step();
    EXPECT_EQ(ExtraInfo::count(), 0u);
    EXPECT_FALSE(QfAudioEngine::isAudioIDLive(id));
    EXPECT_FALSE(audio->isBackGroundMusicPlaying());
    EXPECT_EQ(audio->getCurrentBGMFileName(), "music/jingle.m4a") << "only a stop clears the name";
}

TEST_F(SoundTest, PreloadsAnswerOnlyForTheirOwnKind) {
    const std::string click = effect("sfx/click.ogg");
    const std::string theme = music("music/theme.m4a");
    int calls = 0;
    // Music handed to the effect preload, and the reverse below: the callback is not called at
    // all, not even with false.
    audio->preloadSoundEffect(theme, [&](bool) { ++calls; });
    audio->preloadBackGroundMusic(click, [&](bool) { ++calls; });
    EXPECT_EQ(calls, 0);

    std::vector<bool> answers;
    // The kind is right but the file is missing: this one is answered, with false, and before the
    // call returns, since no frame runs between.
    audio->preloadSoundEffect("sfx/missing.ogg", [&](bool ok) { answers.push_back(ok); });
    audio->preloadBackGroundMusic("music/missing.m4a", [&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
}

TEST_F(SoundTest, PreloadsFromAWorkerThreadFillTheCacheForTheRenderingThread) {
    // The mixer path, on which short sounds are decoded into the cache.
    QfAudioEngine::clean();
    // The level is set while no engine exists, so the instance created next starts under it.
    sdk.set(26);
    // The fixture's pointer belongs to the instance that was just ended and must be replaced
    // before it is used again.
    audio = QfAudioEngine::getInstance();
    ASSERT_NE(audio, nullptr);
    const std::string click = effect("sfx/click.ogg");
    const std::string jingle = music("music/jingle.m4a", 0.2);

    // Written on the worker and read on the test's thread, hence the atomics. A value of -1 means
    // not answered yet, 0 failed and 1 loaded.
    struct Answer {
        std::atomic<int> value{-1};
        std::atomic<bool> onWorker{false};
        std::atomic<bool> beforeReturn{false};
    } effectAnswer, musicAnswer;
    std::atomic<int> strayCalls{0};
    std::atomic<bool> done{false};
    // The thread refers to the test's locals by reference, so it has to be joined before they go.
    std::thread worker([&] {
        QfAudioEngine* shared = QfAudioEngine::getInstance();
        const std::thread::id self = std::this_thread::get_id();
        auto record = [self](Answer* answer) {
            return [answer, self](bool ok) {
                // The thread is noted before the value, so whoever sees an answer also sees on
                // which thread it came.
                answer->onWorker = std::this_thread::get_id() == self;
                answer->value = ok ? 1 : 0;
            };
        };
        shared->preloadSoundEffect(click, record(&effectAnswer));
        // Read right after the call: a value here shows that the preload came back after its
        // callback had run, so for a worker it blocks.
        effectAnswer.beforeReturn = effectAnswer.value.load() >= 0;
        shared->preloadBackGroundMusic(jingle, record(&musicAnswer));
        musicAnswer.beforeReturn = musicAnswer.value.load() >= 0;
        // The kinds are swapped here; neither call may answer on a worker thread either.
        shared->preloadSoundEffect(jingle, [&](bool) { ++strayCalls; });
        shared->preloadBackGroundMusic(click, [&](bool) { ++strayCalls; });
        done = true;
    });
    // The decodes' answers reach the worker through this thread's frames.
    EXPECT_TRUE(audio_test::waitFor([&] {
        // The worker is blocked inside its preloads while this thread supplies the frames. Joining
        // it without running them would leave both waiting.
        engine::Director::getInstance()->runFrame(soundtest::kDt);
        return done.load();
    }));
    worker.join();
    for (const Answer* answer : {&effectAnswer, &musicAnswer}) {
        EXPECT_EQ(answer->value.load(), 1);
        EXPECT_TRUE(answer->onWorker.load());
        EXPECT_TRUE(answer->beforeReturn.load());
    }
    EXPECT_EQ(strayCalls.load(), 0);

    // Both now play from the cache, without a decode of their own.
    log.take();
    audio->playBackGroundMusic(jingle, false);
    EXPECT_TRUE(audio->isBackGroundMusicPlaying());
    step(2);
    EXPECT_NEAR(recentPeakOf(0), kAmplitude, kAmplitude * 0.02) << "the music, on the left only";
    const int id = audio->playSoundEffect(click);
    EXPECT_NE(id, QfAudioEngine::INVALID_AUDIO_ID);
    step(2);
    EXPECT_NEAR(recentPeakOf(1), kOggAmplitude, kOggAmplitude * 0.05) << "the effect, on the right as well";
    // The line that announces a decode must not appear again; its absence shows that both sounds
    // came from the cache.
    for (const std::string& line : log.take())
        EXPECT_EQ(line.find("preloadEffect ("), std::string::npos) << line;
    audio->stopAllSoundEffects();
    audio->stopBackGroundMusic();
}

TEST_F(SoundTest, CleanEndsTheEngineAndAFreshInstanceStartsFromTheDefaults) {
    const std::string theme = music("music/theme.m4a");
    audio->setBackGroundMusicVolume(0.3f);
    audio->setDefaultSoundEffectExtension("wav");
    audio->playBackGroundMusic(theme, true);
    // Five seconds are far from over when the engine is ended, so clean() meets a fade timer that
    // is still active.
    audio->fadeBackGroundMusicToVolume(1.0f, 5.0f);
    EXPECT_EQ(QfAudioEngine::getInstance(), audio);

    QfAudioEngine::clean();
    // The fade timer went with its instance (the device stopped with the engine: frames only).
    engine::Director::getInstance()->runFrame(soundtest::kDt);
    engine::Director::getInstance()->runFrame(soundtest::kDt);
    // The pointer still has the old instance's address and serves here just as the key under which
    // the fade was scheduled.
    EXPECT_FALSE(scheduler()->isScheduled(QfAudioEngine::kFadeBGMKey, audio));
    // The static queries must still answer when there is no engine behind them.
    EXPECT_FALSE(QfAudioEngine::isAudioIDLive(0));
    QfAudioEngine::clean();  // nothing left to end

    audio = QfAudioEngine::getInstance();
    ASSERT_NE(audio, nullptr);
    // The 0.3 set on the old instance, and its "wav" extension below, must not carry over.
    EXPECT_FLOAT_EQ(audio->getBackGroundMusicVolume(), 1.0f);
    EXPECT_EQ(audio->getDefaultSoundEffectExtension(), "ogg");
    EXPECT_EQ(audio->getDefaultBackGroundMusicExtension(), "m4a");
    EXPECT_EQ(audio->getCurrentBGMFileName(), "");
    EXPECT_TRUE(audio->isBackGroundMusicEnable());
    EXPECT_TRUE(audio->isSoundEffectEnable());
    EXPECT_TRUE(audio->isAutoFixBackGroundMusicExtension());
    EXPECT_EQ(ExtraInfo::count(), 0u);
}
