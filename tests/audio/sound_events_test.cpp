// Sound events on the pumped device: "SoundEvents.plist" (the sample list with every effect kind, and
// malformed ones), the event's frame-by-frame run of its effects, and each effect kind, with levels and
// delays read off the captured output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QfAudioEngine/QfSoundEffect.h"
#include "QfAudioEngine/QfSoundEvent.h"
#include "QfAudioEngine/QfSoundEventManager.h"
#include "foundation/PlistParser.h"
#include "sound_test_support.h"

using soundtest::kAmplitude;
using soundtest::kDt;
using soundtest::kFramesPerStep;
using soundtest::kOggAmplitude;
using soundtest::recentPeakOf;
using soundtest::Side;
namespace fs = std::filesystem;

namespace {

constexpr int kPaused = static_cast<int>(QfAudioEngine::AudioState::PAUSED);
constexpr int kPlaying = static_cast<int>(QfAudioEngine::AudioState::PLAYING);

// The body goes between the tags unescaped, so it has to be well-formed XML already. The helpers
// key() and str() do not escape their text either.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>";
}
std::string key(const std::string& k) {
    return "<key>" + k + "</key>";
}
std::string str(const std::string& v) {
    return "<string>" + v + "</string>";
}

// Records what the event asks of it, by frame.
class ProbeEffect : public QfSoundEffect {
  public:
    // Shared by a probe and its clones through a plain pointer, so it has to outlive them. Calls
    // on a played copy therefore show up in the test's own record.
    struct Record {
        std::vector<std::string> calls;
        // Set by the test, not by the effect; it stays 0 where a test does not count frames.
        int frame = 0;
        // Counts originals and clones alike, so one effect played once adds up to 2.
        int destroyed = 0;
        // Makes an effect of unknown length learn a length of 0.
        bool learnNothing = false;
    };
    ProbeEffect(Record* record, std::string tag, float duration, float delay)
        : QfSoundEffect(duration, delay), _record(record), _tag(std::move(tag)) {}
    ~ProbeEffect() override { ++_record->destroyed; }

    static ProbeEffect* create(Record* record, const std::string& tag, float duration, float delay) {
        auto* effect = new ProbeEffect(record, tag, duration, delay);
        // The pool owns the new effect, and addEffect() has to take a reference of its own for it
        // to last.
        effect->autorelease();
        return effect;
    }
    // An event plays a copy of itself with cloned effects. The clone takes the same record and
    // tag, so its calls read like the original's.
    QfSoundEffect* clone() const override { return create(_record, _tag, getDuration(), getDelay()); }
    void onStart(QfSoundTrackVector*, QfSoundTrackMap*) override { log("start"); }
    void update(float t, QfSoundTrackVector*, QfSoundTrackMap*) override {
        // std::to_string() writes six decimals; five characters of "0.125000" leave "0.125".
        log("update " + std::to_string(t).substr(0, 5));
        // Once the length is known to be 0, its time has passed, and the event can end the effect
        // on a later frame.
        if (_record->learnNothing) setDuration(0.0f);
    }
    void onEnd(QfSoundTrackVector*, QfSoundTrackMap*) override { log("end"); }

  private:
    void log(const std::string& what) {
        _record->calls.push_back(std::to_string(_record->frame) + " " + _tag + " " + what);
    }
    Record* _record;
    std::string _tag;
};

// Builds on the pumped device of the base fixture and adds the event manager, the sample list and
// helpers that count the frames an event takes.
class SoundEventsTest : public soundtest::SoundTest {
  protected:
    void SetUp() override {
        // The base comes first: the manager and the helpers use the engine and the asset folder it
        // prepares.
        SoundTest::SetUp();
        manager = QfSoundEventManager::sharedManager();
        ASSERT_NE(manager, nullptr);
    }

    // "SoundEvents.plist" of the fixtures, with the sounds it names.
    void installSample() {
        fs::copy_file(fs::path(audio_test::fixture("SoundEvents.plist")), assets() / "SoundEvents.plist",
                      fs::copy_options::overwrite_existing);
        // The two themes sound on opposite channels, so a hand-over between them can be measured
        // on each side separately.
        music("music/theme_a.m4a", 3.0, Side::Left);
        music("music/theme_b.m4a", 3.0, Side::Right);
        music("music/ambience.m4a", 1.0, Side::Left);
        music("music/jingle.m4a", 0.3, Side::Left);
        effect("sfx/click.ogg");
        effect("sfx/chime.ogg");
        // A .wav is neither music nor effect under the default extensions, so its event gets a
        // track but no effect.
        audio_test::writeFile(assets() / "sfx/quit.wav", soundtest::musicBytes(0.1, Side::Both));
        manager->importSoundEventsPlist(QfSoundEventManager::kSoundEventsPlist);
    }

    void resource(const std::string& name, const std::string& content) {
        audio_test::writeFile(assets() / name, content);
    }

    // Plays the event and runs frames until it finishes: the frames that took, or 0 when it did not
    // finish within `limit`.
    int playToEnd(QfSoundEvent* event, int limit = 400) {
        // Shared: an event that outlasts the limit finishes later.
        auto finished = std::make_shared<bool>(false);
        // Replaces a finish callback that was already set. It is set on the definition and carried
        // over to the copy that is played.
        event->setFinishCallback([finished] { *finished = true; });
        // An event that was not accepted gives 0, as one that outlasts the limit does, so a test
        // expecting a count fails for both.
        if (!manager->playSoundEvent(event)) return 0;
        // Counting starts at 1, so an event that finishes in its first frame gives 1.
        for (int frame = 1; frame <= limit; ++frame) {
            step();
            if (*finished) return frame;
        }
        return 0;
    }
    int playToEnd(const std::string& name, int limit = 400) {
        QfSoundEvent* event = manager->getSoundEvent(name);
        // An unknown name gives 0 as well, without running a frame.
        return event ? playToEnd(event, limit) : 0;
    }

    // An event of the local tracks and the effects, kept until the test ends.
    QfSoundEvent* eventOf(const std::vector<std::string>& files, const std::vector<QfSoundEffect*>& effects) {
        QfSoundEvent* event = QfSoundEvent::create();
        // create() leaves the event to the pool; this list holds it while frames run and drain
        // that pool.
        kept.pushBack(event);
        // The order of the files gives the tracks their indexes: an effect created with 0 uses
        // files[0].
        for (const std::string& file : files) event->addTrack(QfSoundTrack::create(file));
        for (QfSoundEffect* effect : effects) event->addEffect(effect);
        return event;
    }

    QfSoundEventManager* manager = nullptr;
    // References held here keep the definitions alive until the fixture goes.
    engine::Vector<QfSoundEvent*> kept;
};

}  // namespace

TEST_F(SoundEventsTest, TheSampleListDefinesItsEventsAndGlobalTracks) {
    installSample();
    // The version is kept as one number, major * 10000 + minor, so 20001 stands for 2.1.
    EXPECT_EQ(manager->getVersion(), 20001);
    for (const char* name :
         {"APPLICATION_DID_FINISH_LAUNCHING", "UI_CLICK", "UI_QUIT", "sfx_completedTask", "music_ambience",
          "music_jingle", "music_crossfade", "music_random", "sfx_random", "music_pause", "music_resume",
          "music_stop", "music_dip", "sfx_duck", "chime_loop", "chime_stop"}) {
        EXPECT_TRUE(manager->hasSoundEvent(name)) << name;
    }
    EXPECT_TRUE(manager->hasSoundEvent(QfSoundEventManager::UI_CLICK));
    EXPECT_TRUE(manager->hasSoundEvent(QfSoundEventManager::APPLICATION_DID_FINISH_LAUNCHING));
    // UI_OPEN is a known id with a name, but the sample list defines no event for it.
    EXPECT_FALSE(manager->hasSoundEvent(QfSoundEventManager::UI_OPEN));
    EXPECT_FALSE(manager->hasSoundEvent(22));
    EXPECT_EQ(QfSoundEventManager::getSoundEventName(21), "TAKEOVER_DISMISS");
    // 21 has the last name, so 22 is the first id past the table. It and negative ids give an
    // empty name rather than an error.
    EXPECT_EQ(QfSoundEventManager::getSoundEventName(22), "");
    EXPECT_EQ(QfSoundEventManager::getSoundEventName(-1), "");

    ASSERT_EQ(manager->getGlobalTracks()->size(), 2u);
    EXPECT_EQ(manager->getGlobalTracks()->at("ambience")->getFilename(), "music/ambience.m4a");
    EXPECT_EQ(manager->getGlobalTracks()->at("chime")->getFilename(), "sfx/chime.ogg");

    // This event has two local tracks, and the answer is one file of them. The ambience event uses
    // a global track, so it has no file to give.
    EXPECT_EQ(manager->getFileNameFromEventName("sfx_completedTask"), "sfx/click.ogg");
    EXPECT_EQ(manager->getFileNameFromEventName("UI_CLICK"), "sfx/click.ogg");
    EXPECT_EQ(manager->getFileNameFromEventName("music_ambience"), "");
    EXPECT_EQ(manager->getFileNameFromEventName("nope"), "");
    EXPECT_TRUE(manager->isBGMFile("music/theme_a.m4a"));
    EXPECT_FALSE(manager->isBGMFile("sfx/click.ogg"));

    // One-track definitions get their effect by the file's kind.
    QfSoundEvent* launch = manager->getSoundEvent("APPLICATION_DID_FINISH_LAUNCHING");
    ASSERT_EQ(launch->getEffects()->size(), 1u);
    EXPECT_NE(dynamic_cast<QfPlayBGM*>(launch->getEffects()->at(0)), nullptr);
    QfSoundEvent* click = manager->getSoundEvent("UI_CLICK");
    ASSERT_EQ(click->getEffects()->size(), 1u);
    EXPECT_NE(dynamic_cast<QfPlaySFX*>(click->getEffects()->at(0)), nullptr);
    // The file has no kind to choose an effect by, yet the event itself exists and keeps its
    // track.
    EXPECT_TRUE(manager->getSoundEvent("UI_QUIT")->getEffects()->empty());
    EXPECT_EQ(manager->getSoundEvent("UI_QUIT")->getLocalTracks()->size(), 1u);
    QfSoundEvent* task = manager->getSoundEvent("sfx_completedTask");
    EXPECT_EQ(task->getLocalTracks()->size(), 2u);
    EXPECT_EQ(task->getEffects()->size(), 3u);
}

TEST_F(SoundEventsTest, OneTrackEventsPlayMusicLoopingAnEffectOnceAndOtherFilesNot) {
    installSample();
    // Started in frame 1 and ended in frame 2, and the event finishes one frame after its last
    // effect. A looping play is not waited for, as it has no end.
    EXPECT_EQ(playToEnd("APPLICATION_DID_FINISH_LAUNCHING"), 3) << "a looping play ends on the next frame";
    const int musicId = QfAudioEngine::getNewestAudioID("music/theme_a.m4a");
    ASSERT_NE(musicId, QfAudioEngine::INVALID_AUDIO_ID);
    EXPECT_TRUE(QfAudioEngine::isLoop(musicId));
    EXPECT_EQ(audio->getCurrentBGMFileName(), "music/theme_a.m4a");
    step(2);
    EXPECT_NEAR(recentPeakOf(0), kAmplitude, kAmplitude * 0.02) << "and it goes on playing";

    ASSERT_TRUE(manager->playSoundEvent(QfSoundEventManager::UI_CLICK));
    // Playing an event only schedules it; the effect starts when the first frame runs.
    step();
    const int clickId = QfAudioEngine::getNewestAudioID("sfx/click.ogg");
    ASSERT_NE(clickId, QfAudioEngine::INVALID_AUDIO_ID);
    EXPECT_FALSE(QfAudioEngine::isLoop(clickId));
    EXPECT_FLOAT_EQ(audio->getGain(clickId), 1.0f);
    step(2);
    EXPECT_NEAR(recentPeakOf(1), kOggAmplitude, kOggAmplitude * 0.05);

    EXPECT_EQ(playToEnd("UI_QUIT"), 1) << "no effect: it ends on its first update";
    EXPECT_TRUE(QfAudioEngine::getAudioIDs("sfx/quit.wav").empty());

    // A valid id without an event, ids outside the table, an unknown name and a null event are
    // refused with false.
    EXPECT_FALSE(manager->playSoundEvent(QfSoundEventManager::UI_OPEN));
    EXPECT_FALSE(manager->playSoundEvent(22));
    EXPECT_FALSE(manager->playSoundEvent(-1));
    EXPECT_FALSE(manager->playSoundEvent("nope"));
    EXPECT_FALSE(manager->playSoundEvent(static_cast<QfSoundEvent*>(nullptr)));
    audio->stopAllSoundEffects();
    audio->stopBackGroundMusic();
}

TEST_F(SoundEventsTest, EffectsStartInDelayOrderAndTheEventEndsAFrameAfterTheLast) {
    ProbeEffect::Record record;
    QfSoundEvent* event = QfSoundEvent::create();
    // Without this reference the definition would go when the frames drain the pool.
    event->retain();
    event->addEffect(ProbeEffect::create(&record, "A", 0.25f, 0.0f));
    // Added before C but due later, so the order of the calls shows that effects are started by
    // delay and not by insertion.
    event->addEffect(ProbeEffect::create(&record, "B", 0.25f, 0.5f));
    event->addEffect(ProbeEffect::create(&record, "C", 0.25f, 0.25f));
    // A null effect is ignored, as the counts of three and six below show.
    event->addEffect(nullptr);
    event->setFinishCallback([&] { record.calls.push_back(std::to_string(record.frame) + " finished"); });
    ASSERT_TRUE(manager->playSoundEvent(event));
    for (record.frame = 1; record.frame <= 10; ++record.frame) {
        // With steps of 0.125 s the sums meet the delays exactly, so the expected frames are
        // certain.
        engine::Director::getInstance()->runFrame(0.125f);  // exact in binary
    }
    // The first frame counts as t = 0, so A, 0.25 s long, ends in frame 3. C, due at 0.25 s,
    // starts in that same frame, after A's end. An effect gets no update in the frame it starts or
    // ends. B ends in frame 7 and the event finishes in frame 8.
    const std::vector<std::string> expected = {
        "1 A start", "2 A update 0.125", "3 A end",          "3 C start", "4 C update 0.125",
        "5 C end",   "5 B start",        "6 B update 0.125", "7 B end",   "8 finished",
    };
    EXPECT_EQ(record.calls, expected);
    EXPECT_EQ(record.destroyed, 3) << "the played copy released itself with its effects";
    event->release();
    // The pool was drained during the frames, so this is the last reference, and the three
    // original effects go with the definition.
    EXPECT_EQ(record.destroyed, 6);

    // Without effects an event finishes, and is released, on its first update.
    record = ProbeEffect::Record();
    EXPECT_EQ(playToEnd(QfSoundEvent::create()), 1);

    // An effect of unknown length is updated every frame and does not end by time.
    ProbeEffect::Record open;
    QfSoundEvent* waiting = QfSoundEvent::create();
    // A duration of -1 marks a length that is not known yet.
    waiting->addEffect(ProbeEffect::create(&open, "W", -1.0f, 0.0f));
    EXPECT_EQ(playToEnd(waiting, 20), 0);
    // One start and 19 updates in 20 frames; an end would have shown up as another call.
    EXPECT_EQ(open.calls.size(), 20u);
    open.learnNothing = true;
    // The first frame's update sets the length to 0, the second ends the effect and the third
    // finishes the event and releases the copy.
    for (int i = 0; i < 3; ++i) engine::Director::getInstance()->runFrame(kDt);
    EXPECT_EQ(open.calls.back(), "0 W end");
    EXPECT_EQ(open.destroyed, 2) << "the definition went with the pool, then the copy";
}

// A played copy holds itself only through its scheduler entry: when the director and its scheduler go
// before the copy has finished (an endless effect here), the copy goes with them instead of keeping a
// reference that only its own last update would give back.
TEST_F(SoundEventsTest, ACopyStillRunningGoesWithTheScheduler) {
    ProbeEffect::Record record;
    QfSoundEvent* endless = QfSoundEvent::create();
    // A length that stays unknown keeps the copy running, so nothing but the scheduler can end it
    // here.
    endless->addEffect(ProbeEffect::create(&record, "E", -1.0f, 0.0f));
    ASSERT_TRUE(manager->playSoundEvent(endless));
    step(3);
    // Drops the last reference to the definition. The copy has cloned effects, so its own probe
    // stays alive.
    pool.clear();
    ASSERT_EQ(record.destroyed, 1) << "the definition, with the pool";
    // Taken down while the copy is still scheduled, and before the engine, which is ended next.
    engine::Director::destroyInstance();
    QfAudioEngine::clean();  // the back end holds the rendering thread's scheduler until it ends
    EXPECT_EQ(record.destroyed, 2) << "the running copy, with the scheduler";
}

TEST_F(SoundEventsTest, APlayedEffectIsHeardAfterItsDelay) {
    effect("sfx/click.ogg");
    QfSoundEvent* event = eventOf({"sfx/click.ogg"}, {QfPlaySFX::create(0, 1.0f, false, 0.2f)});
    // Emptied right before the play, so positions in the captured output count from the event's
    // start.
    ndk::AudioDevice::clearCaptured();
    const int frames = playToEnd(event);
    // The delay passes in frame 11 (t = 0.2 s), or in frame 12 when float time falls just short; that
    // frame's output starts at captured frame 9600 or 10560.
    const size_t first = soundtest::firstLoudFrame(1);
    EXPECT_GE(first, 9600u);
    // A step makes 960 frames. Ten silent steps put the first sound at 9600, one step of rounding
    // at 10560.
    EXPECT_LT(first, 9600u + 2 * kFramesPerStep);
    // Its length is learned a frame later and counted from there: 0.5 s (25 frames), then the effect ends
    // and, one frame later, the event.
    const int started = static_cast<int>(first / kFramesPerStep) + 1;
    // For a start in frame 11, the length is learned in frame 12, the effect ends in frame 37 and
    // the event in frame 38, which is started + 27. The bounds allow one frame on either side.
    EXPECT_GE(frames, started + 26);
    EXPECT_LE(frames, started + 28);
}

TEST_F(SoundEventsTest, APlayOfUnknownLengthWaitsForItAndEndsWhenItHasPassed) {
    installSample();
    // The jingle streams: its length is known once the device has read it, after the start.
    const int frames = playToEnd("music_jingle");
    // 0.3 s are 15 frames. Learned in frame 2 at the earliest, the length has passed in frame 17
    // and the event finishes in 18; the rest is slack for reading and rounding.
    EXPECT_GE(frames, 17);
    EXPECT_LE(frames, 20);
    EXPECT_FALSE(QfAudioEngine::isLoop(QfAudioEngine::getNewestAudioID("music/jingle.m4a")));

    // A play that cannot start has no length to wait for.
    QfSoundEvent* missing = eventOf({"music/missing.m4a"}, {QfPlayBGM::create(0, false, 0.0f)});
    // The failed start leaves a length of 0 instead of an unknown one, so the effect ends in frame
    // 2 and the event in frame 3. Otherwise the event would never finish.
    EXPECT_EQ(playToEnd(missing, 50), 3);
    QfSoundEvent* missingEffect = eventOf({"sfx/missing.ogg"}, {QfPlaySFX::create(0, 1.0f, false, 0.0f)});
    EXPECT_EQ(playToEnd(missingEffect, 50), 3);
    audio->stopBackGroundMusic();
}

TEST_F(SoundEventsTest, CrossFadeHandsTheMusicOverByGain) {
    installSample();
    // The cross-fade needs music already playing; this instance is the one it has to fade out.
    audio->playBackGroundMusic("music/theme_a.m4a", true);
    const int oldId = QfAudioEngine::getNewestAudioID("music/theme_a.m4a");
    step(2);
    ASSERT_TRUE(manager->playSoundEvent("music_crossfade"));
    // The first frame is t = 0, so 51 steps reach t = 50 * 0.02 = 1 s.
    step(51);  // the last update ran at 1 s
    const int newId = QfAudioEngine::getNewestAudioID("music/theme_b.m4a");
    ASSERT_NE(newId, QfAudioEngine::INVALID_AUDIO_ID);
    EXPECT_NEAR(audio->getGain(oldId), 0.5f, 0.011f);
    // Half way through 2 s, on the way from 0 to the event's gain of 0.8. A frame moves it by
    // 0.008, hence the tolerance of 0.009.
    EXPECT_NEAR(audio->getGain(newId), 0.4f, 0.009f);
    EXPECT_NEAR(recentPeakOf(0), 0.5 * kAmplitude, kAmplitude * 0.02) << "the old music, on the left";
    EXPECT_NEAR(recentPeakOf(1), 0.4 * kAmplitude, kAmplitude * 0.02) << "the new music, on the right";
    // The new file is the current music from the start of the fade, while the old instance can
    // still be heard.
    EXPECT_EQ(audio->getCurrentBGMFileName(), "music/theme_b.m4a");

    // 103 steps reach t = 2.04 s, past the end of the fade. The old instance must be stopped, not
    // just silent.
    step(52);
    EXPECT_FALSE(QfAudioEngine::isAudioIDLive(oldId));
    EXPECT_FLOAT_EQ(audio->getGain(newId), 0.8f);
    EXPECT_LT(recentPeakOf(0), 1.0);
    EXPECT_NEAR(recentPeakOf(1), 0.8 * kAmplitude, kAmplitude * 0.02);
    EXPECT_TRUE(QfAudioEngine::isLoop(newId));
    audio->stopBackGroundMusic();
}

TEST_F(SoundEventsTest, MusicVolumeFadesDownAndBackUp) {
    installSample();
    audio->playBackGroundMusic("music/theme_a.m4a", true);
    bool finished = false;
    // Set on the definition; the copy that is played takes the callback with it.
    manager->getSoundEvent("music_dip")->setFinishCallback([&] { finished = true; });
    ASSERT_TRUE(manager->playSoundEvent("music_dip"));
    // 76 steps reach t = 75 * 0.02 = 1.5 s, half of the 3 s fade from 1.0 to 0.0.
    step(76);  // the last update ran at t = 1.5 s
    EXPECT_NEAR(audio->getBackGroundMusicVolume(), 0.5f, 0.01f);
    EXPECT_NEAR(recentPeakOf(0), 0.5 * kAmplitude, kAmplitude * 0.02);

    // The end of the first fade sets its target exactly, in the frame in which the second starts.
    int frame = 76;
    // Comparing with exactly 0 works because the end of a fade sets its target itself. The limit
    // of 160 keeps a fade that never gets there from looping forever.
    while (audio->getBackGroundMusicVolume() != 0.0f && frame < 160) {
        step();
        ++frame;
    }
    // t = 3 s falls in frame 151; summed float time may shift it by one.
    EXPECT_GE(frame, 150);
    EXPECT_LE(frame, 152);
    step(2);
    EXPECT_GT(audio->getBackGroundMusicVolume(), 0.0f) << "rising again";
    // Up to 1.2 s more for the second fade and the frame after it in which the event finishes.
    for (int i = 0; i < 60 && !finished; ++i) step();
    EXPECT_TRUE(finished);
    EXPECT_EQ(audio->getBackGroundMusicVolume(), 1.0f);
    EXPECT_NEAR(recentPeakOf(0), kAmplitude, kAmplitude * 0.02);
    audio->stopBackGroundMusic();
}

TEST_F(SoundEventsTest, EffectsVolumeAndTrackGainFade) {
    installSample();
    // A looping effect started outside the event gives a steady level, which shows the volume
    // reaching an instance that is already playing.
    const int loop = audio->playSoundEffect("sfx/click.ogg", true, 1.0f, 1.0f);
    ASSERT_TRUE(manager->playSoundEvent("sfx_duck"));
    step(26);  // t = 0.5 s
    // Half way from 1.0 to 0.5.
    EXPECT_NEAR(audio->getSoundEffectsVolume(), 0.75f, 0.006f);
    EXPECT_NEAR(recentPeakOf(1), 0.75 * kOggAmplitude, kOggAmplitude * 0.05);
    // 56 steps reach t = 1.1 s, past the fade's end, so the target is compared exactly.
    step(30);
    EXPECT_EQ(audio->getSoundEffectsVolume(), 0.5f);
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(loop), 0.5f);
    audio->stopSoundEffect(loop);
    // Restored so that the levels below depend on the track's gain alone.
    audio->setSoundEffectsVolume(1.0f);

    // A track's gain, by index, started by a play earlier in the same event.
    QfSoundEvent* event = eventOf({"sfx/click.ogg"}, {QfPlaySFX::create(0, 1.0f, true, 0.0f),
                                                      QfFadeTrackGain::create(0, 0.2f, 1.0f, 0.1f)});
    ASSERT_TRUE(manager->playSoundEvent(event));
    // The play starts at 0 s and the fade at 0.1 s, so an instance exists by then. 0.5 s into the
    // 1 s fade from 1.0 to 0.2 the gain is 0.6.
    step(31);  // t = 0.6 s, half way
    const int id = QfAudioEngine::getNewestAudioID("sfx/click.ogg");
    EXPECT_NEAR(audio->getGain(id), 0.6f, 0.01f);
    EXPECT_NEAR(recentPeakOf(1), 0.6 * kOggAmplitude, kOggAmplitude * 0.05);
    // 61 steps reach t = 1.2 s, past the fade's end at 1.1 s.
    step(30);
    EXPECT_FLOAT_EQ(audio->getGain(id), 0.2f);
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(id), 0.2f);
    audio->stopAllSoundEffects();

    // A global track's gain; a track that never played starts from 1.0 and changes nothing.
    ASSERT_TRUE(manager->playSoundEvent("chime_loop"));
    step();
    // A global track belongs to the manager and remembers its instance between events, so another
    // event can fade it below.
    const int chime = manager->getGlobalTracks()->at("chime")->getAudioId();
    ASSERT_NE(chime, QfAudioEngine::INVALID_AUDIO_ID);
    QfSoundEvent* fade = eventOf({"sfx/click.ogg"}, {QfFadeTrackGain::create("chime", 0.0f, 0.2f, 0.0f),
                                                     QfFadeTrackGain::create(0, 0.0f, 0.2f, 0.0f)});
    // The fade of the track that never played must not keep the event from finishing.
    EXPECT_GT(playToEnd(fade), 0);
    EXPECT_FLOAT_EQ(audio->getGain(chime), 0.0f);
    // Fading a local track does not start it: there is still no instance of its file.
    EXPECT_TRUE(QfAudioEngine::getAudioIDs("sfx/click.ogg").empty());
    audio->stopAllSoundEffects();
}

TEST_F(SoundEventsTest, SampleEventsWithGainsDelaysAndAFade) {
    installSample();
    ASSERT_TRUE(manager->playSoundEvent("sfx_completedTask"));
    step();
    const std::vector<int> clicks = QfAudioEngine::getAudioIDs("sfx/click.ogg");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_TRUE(QfAudioEngine::getAudioIDs("sfx/chime.ogg").empty()) << "not before its delay";
    // 13 steps reach t = 0.24 s, by which the chime's delay has passed.
    step(12);
    const std::vector<int> chimes = QfAudioEngine::getAudioIDs("sfx/chime.ogg");
    ASSERT_EQ(chimes.size(), 1u);
    // The gain from the list, before the fade that follows has begun.
    EXPECT_FLOAT_EQ(audio->getGain(chimes[0]), 0.5f);
    step(8);  // t = 0.4 s: half way through the gain fade
    EXPECT_NEAR(audio->getGain(chimes[0]), 0.25f, 0.03f);
    // 27 steps reach t = 0.52 s, after the fade has ended, so the gain is exactly 0.
    step(6);
    EXPECT_EQ(audio->getGain(chimes[0]), 0.0f);
    EXPECT_FLOAT_EQ(QfAudioEngine::getVolume(chimes[0]), 0.0f);
}

TEST_F(SoundEventsTest, PauseResumeAndStopTheMusic) {
    installSample();
    audio->playBackGroundMusic("music/theme_a.m4a", true);
    const int id = QfAudioEngine::getNewestAudioID("music/theme_a.m4a");
    // Pausing has no length: it runs in frame 1, ends in frame 2, and the event finishes in frame
    // 3. Resuming takes as long.
    EXPECT_EQ(playToEnd("music_pause"), 3);
    EXPECT_EQ(QfAudioEngine::getState(id), kPaused);
    EXPECT_LT(recentPeakOf(0), 1.0);
    EXPECT_EQ(playToEnd("music_resume"), 3);
    EXPECT_EQ(QfAudioEngine::getState(id), kPlaying);
    EXPECT_NEAR(recentPeakOf(0), kAmplitude, kAmplitude * 0.02);
    const int frames = playToEnd("music_stop");
    // 0.1 s are five frames, so the stop runs in frame 6, ends in 7 and the event finishes in 8,
    // or in 9 when float time falls just short.
    EXPECT_GE(frames, 8);  // its delay of 0.1 s first
    EXPECT_LE(frames, 9);
    EXPECT_FALSE(QfAudioEngine::isAudioIDLive(id));
    EXPECT_EQ(audio->getCurrentBGMFileName(), "");

    // A global music track.
    EXPECT_EQ(playToEnd("music_ambience"), 3);
    EXPECT_EQ(audio->getCurrentBGMFileName(), "music/ambience.m4a");
    // The track stores the id of the instance that the music call started, although that call does
    // not return it.
    EXPECT_EQ(manager->getGlobalTracks()->at("ambience")->getAudioId(),
              QfAudioEngine::getNewestAudioID("music/ambience.m4a"));
    audio->stopBackGroundMusic();
}

TEST_F(SoundEventsTest, AGlobalTrackStillPlayingIsRewoundAndOneThatEndedPlaysAgain) {
    installSample();
    QfSoundTrack* chime = manager->getGlobalTracks()->at("chime");
    ASSERT_TRUE(manager->playSoundEvent("chime_loop"));
    step(10);
    const int first = chime->getAudioId();
    ASSERT_NE(first, QfAudioEngine::INVALID_AUDIO_ID);
    const float position = QfAudioEngine::getCurrentTime(first);
    // Ten frames put the position near 0.2 s, far enough to tell a rewind from normal progress.
    EXPECT_GT(position, 0.1f);
    // Played again while its instance is alive: the track reuses that instance from its beginning
    // instead of layering a second one over it.
    ASSERT_TRUE(manager->playSoundEvent("chime_loop"));
    step();
    EXPECT_EQ(QfAudioEngine::getAudioIDs("sfx/chime.ogg"), std::vector<int>{first}) << "no second instance";
    EXPECT_LT(QfAudioEngine::getCurrentTime(first), position);

    EXPECT_EQ(playToEnd("chime_stop"), 3);
    EXPECT_FALSE(QfAudioEngine::isAudioIDLive(first));
    // Stopping clears the id, so a later play or stop does not act on an instance that is gone.
    EXPECT_EQ(chime->getAudioId(), QfAudioEngine::INVALID_AUDIO_ID);
    EXPECT_EQ(playToEnd("chime_stop"), 3) << "a track without an instance: nothing to stop";

    // Played once to its end, the track keeps its old id; the next play starts a new instance.
    QfSoundEvent* once = eventOf({}, {QfPlaySFX::create("chime", 1.0f, false, 0.0f)});
    EXPECT_GT(playToEnd(once), 0);
    const int ended = chime->getAudioId();
    // The event can finish a little before the device has played the last samples, so a few more
    // frames are allowed.
    for (int i = 0; i < 10 && QfAudioEngine::isAudioIDLive(ended); ++i) step();
    EXPECT_FALSE(QfAudioEngine::isAudioIDLive(ended));
    ASSERT_TRUE(manager->playSoundEvent(once));
    step();
    // The stored id was not cleared here. The track has to notice that the instance is dead and
    // start a new one rather than rewind it.
    EXPECT_NE(chime->getAudioId(), ended);
    EXPECT_TRUE(QfAudioEngine::isAudioIDLive(chime->getAudioId()));
    audio->stopAllSoundEffects();
}

TEST_F(SoundEventsTest, TracksThatResolveToNothingDoNothing) {
    installSample();
    // Two files make the valid indexes 0 and 1, so index 2 is the first one past the end.
    const std::vector<std::string> two = {"music/theme_a.m4a", "music/theme_b.m4a"};
    // Each event pairs an effect with a track it cannot use: a missing index or name, a file of
    // the other kind, an empty list to choose from, or a track without an instance.
    struct Case {
        const char* what;
        QfSoundEvent* event;
    } cases[] = {
        {"index past the local tracks", eventOf(two, {QfPlayBGM::create(2, true, 0.0f)})},
        {"unknown global track", eventOf(two, {QfPlayBGM::create("nope", true, 0.0f)})},
        {"index below -1", eventOf(two, {QfPlaySFX::create(-2, 1.0f, false, 0.0f)})},
        {"effect file of the music kind", eventOf(two, {QfPlaySFX::create(0, 1.0f, false, 0.0f)})},
        {"music file of the effect kind", eventOf({"sfx/click.ogg"}, {QfPlayBGM::create(0, true, 0.0f)})},
        {"random music without local tracks", eventOf({}, {QfPlayRandomBGM::create(0.0f)})},
        {"random effect without local tracks", eventOf({}, {QfPlayRandomSFX::create(1.0f, 0.0f)})},
        {"stop of a track that never played", eventOf({"sfx/click.ogg"}, {QfStopSFX::create(0, 0.0f)})},
        {"cross-fade to nothing", eventOf({}, {QfCrossFadeBGM::create(0, true, 1.0f, 0.0f, 0.0f)})},
    };
    for (const Case& c : cases) {
        // An effect that finds nothing ends like one without length: its start in frame 1, its end
        // in 2 and the event's in 3. A count of 0 would mean that it waits for a sound that never
        // comes.
        EXPECT_EQ(playToEnd(c.event), 3) << c.what;
        EXPECT_EQ(audio->getCurrentBGMFileName(), "") << c.what;
        // The music name staying empty is not enough, so no instance of any of the files used may
        // exist either.
        for (const char* file : {"music/theme_a.m4a", "music/theme_b.m4a", "sfx/click.ogg"}) {
            EXPECT_TRUE(QfAudioEngine::getAudioIDs(file).empty()) << c.what << ": " << file;
        }
    }
}

TEST_F(SoundEventsTest, RandomPlaysChooseAmongTheLocalTracks) {
    installSample();
    // A fixed seed makes the choices repeatable from run to run.
    std::srand(7);
    std::set<std::string> music;
    std::set<std::string> effects;
    // Sixteen rounds leave little room for one of two tracks never being chosen; the sets below
    // need both.
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(manager->playSoundEvent("music_random"));
        ASSERT_TRUE(manager->playSoundEvent("sfx_random"));
        step();
        music.insert(audio->getCurrentBGMFileName());
        // Random music plays once; it does not loop like the music of a one-track event.
        EXPECT_FALSE(QfAudioEngine::isLoop(QfAudioEngine::getNewestAudioID(audio->getCurrentBGMFileName())));
        for (const char* file : {"sfx/click.ogg", "sfx/chime.ogg"}) {
            for (int id : QfAudioEngine::getAudioIDs(file)) {
                effects.insert(file);
                EXPECT_FLOAT_EQ(audio->getGain(id), 0.7f);
            }
        }
        // Cleared in each round, so the ids found in the next one belong to that round's play.
        audio->stopAllSoundEffects();
    }
    EXPECT_EQ(music, (std::set<std::string>{"music/theme_a.m4a", "music/theme_b.m4a"}));
    EXPECT_EQ(effects, (std::set<std::string>{"sfx/click.ogg", "sfx/chime.ogg"}));
    audio->stopBackGroundMusic();
    // A few frames for the last copies to finish after their sounds were stopped.
    step(3);
}

TEST_F(SoundEventsTest, FadeToNewMusicFadesOutStartsItAndFadesIn) {
    installSample();
    audio->playBackGroundMusic("music/theme_a.m4a", true);
    manager->fadeToNewBgm("music/theme_b.m4a", 0.5f);
    // 0.24 s into a fade of 0.5 s the volume is 1 - 0.24 / 0.5 = 0.52, and the old music is still
    // the current one.
    step(13);  // t = 0.24 s
    EXPECT_NEAR(audio->getBackGroundMusicVolume(), 0.52f, 0.02f);
    EXPECT_EQ(audio->getCurrentBGMFileName(), "music/theme_a.m4a");
    // 27 steps reach t = 0.52 s. The new music has started in place of the old, and the rise has
    // just begun, at about 0.04.
    step(14);
    EXPECT_EQ(audio->getCurrentBGMFileName(), "music/theme_b.m4a");
    EXPECT_LT(audio->getBackGroundMusicVolume(), 0.1f);
    // 57 steps reach t = 1.12 s, past both halves of 0.5 s, so the volume is back at exactly 1.
    step(30);
    EXPECT_EQ(audio->getBackGroundMusicVolume(), 1.0f);
    EXPECT_LT(recentPeakOf(0), 1.0);
    EXPECT_NEAR(recentPeakOf(1), kAmplitude, kAmplitude * 0.02);
    EXPECT_TRUE(QfAudioEngine::isLoop(QfAudioEngine::getNewestAudioID("music/theme_b.m4a")));
    audio->stopBackGroundMusic();
}

TEST_F(SoundEventsTest, MalformedEntriesAreSkipped) {
    fs::copy_file(fs::path(audio_test::fixture("SoundEventsMalformed.plist")),
                  assets() / "SoundEvents.plist");
    manager->importSoundEventsPlist(QfSoundEventManager::kSoundEventsPlist);
    ASSERT_EQ(manager->getGlobalTracks()->size(), 1u);
    EXPECT_EQ(manager->getGlobalTracks()->at("ok")->getFilename(), "sfx/ok.ogg");
    EXPECT_FALSE(manager->hasSoundEvent("array"));
    ASSERT_TRUE(manager->hasSoundEvent("number"));
    // A number where a file name is expected is read as its text, "5". That text has no extension,
    // so the event gets no effect.
    EXPECT_EQ(manager->getFileNameFromEventName("number"), "5");
    EXPECT_TRUE(manager->getSoundEvent("number")->getEffects()->empty());
    ASSERT_TRUE(manager->hasSoundEvent("empty"));
    // An event without tracks and effects can still be played and finishes in its first frame.
    EXPECT_EQ(playToEnd("empty"), 1);

    QfSoundEvent* mixed = manager->getSoundEvent("mixed");
    ASSERT_NE(mixed, nullptr);
    ASSERT_EQ(mixed->getLocalTracks()->size(), 2u) << "entries that are not file names are skipped";
    EXPECT_EQ(mixed->getLocalTracks()->at(1)->getFilename(), "sfx/b.ogg");
    // Effects that cannot be made are left out, and the ones after them move up: the stop is at 0
    // and the play at 1.
    ASSERT_EQ(mixed->getEffects()->size(), 2u);
    EXPECT_NE(dynamic_cast<QfStopBGM*>(mixed->getEffects()->at(0)), nullptr);
    auto* play = dynamic_cast<QfPlaySFX*>(mixed->getEffects()->at(1));
    ASSERT_NE(play, nullptr);
    EXPECT_FLOAT_EQ(play->getDelay(), 0.5f);

    // A missing definition gives no event rather than an empty one.
    EXPECT_EQ(manager->parseSoundEvent(nullptr), nullptr);
    EXPECT_FALSE(manager->handleAdvanceSoundEvent(QfVector::create()));
}

TEST_F(SoundEventsTest, EffectKeysDefaultAndTracksReadAsIndexOrName) {
    // The entry is the body of one effect's dictionary, and made tells whether an effect must come
    // out of it.
    struct Case {
        std::string entry;
        bool made;
    } cases[] = {
        {key("name") + str("QfPlayBGM"), false},
        {key("name") + str("QfCrossFadeBGM"), false},
        {key("name") + str("QfStopSFX"), false},
        {key("name") + str("QfFadeTrackGain"), false},
        {key("name") + str("QfPlayRandomBGM"), true},
        {key("name") + str("QfPauseBGM") + key("delay") + str("1.5"), true},
        {key("name") + str("QfResumeBGM"), true},
        {key("name") + str("QfFadeBGMVolume"), true},
        {key("name") + str("QfPlayRandomSFX"), true},
        {key("name") + str("QfFadeSFXVolume") + key("duration") + str("0.5"), true},
        {key("name") + str("QfPlaySFX") + key("track") + str("chime"), true},
        {key("name") + str(""), false},
    };
    for (const Case& c : cases) {
        const std::string text = plist(c.entry);
        // parseData() hands over a reference that has to be given back, so the deleter calls
        // release() instead of delete.
        std::unique_ptr<QfMap, void (*)(QfMap*)> map(
            PlistParser::parseData(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
            [](QfMap* m) { m->release(); });
        ASSERT_NE(map, nullptr) << c.entry;
        QfSoundEffect* made = QfSoundEffect::createWithDictionary(map.get());
        // Effects that act on a given track need its key, while the others fall back on defaults.
        // "chime" is accepted although no such global track exists yet, so a name is looked up
        // when the effect plays, not when it is made.
        EXPECT_EQ(made != nullptr, c.made) << c.entry;
    }

    // "0" and non-zero integers are indexes; any other text names a global track.
    effect("sfx/click.ogg");
    effect("sfx/chime.ogg");
    effect("sfx/bell.ogg");
    // The three names lead to the bell, a file that is in no local track, so hearing it proves a
    // lookup by name.
    manager->addGlobalTrack("chime", QfSoundTrack::create("sfx/bell.ogg"));
    manager->addGlobalTrack("1x", QfSoundTrack::create("sfx/bell.ogg"));
    manager->addGlobalTrack("00", QfSoundTrack::create("sfx/bell.ogg"));
    // "1x" starts with a number and is read as index 1, although a global track has that name.
    // "00" gives 0 without being exactly "0", so it is a name. "-1" is an integer but matches no
    // local track.
    struct TrackCase {
        const char* track;
        const char* played;  // null: nothing
    } tracks[] = {{"0", "sfx/click.ogg"},    {"1", "sfx/chime.ogg"}, {"1x", "sfx/chime.ogg"},
                  {"chime", "sfx/bell.ogg"}, {"00", "sfx/bell.ogg"}, {"2", nullptr},
                  {"-1", nullptr},           {"nope", nullptr}};
    for (const TrackCase& c : tracks) {
        // One event "e" with two local tracks, click at 0 and chime at 1, and a single play whose
        // track text is the case under test.
        const std::string body = key("events") + "<dict>" + key("e") + "<dict>" + key("localTracks") +
                                 "<array>" + str("sfx/click.ogg") + str("sfx/chime.ogg") + "</array>" +
                                 key("effects") + "<array><dict>" + key("name") + str("QfPlaySFX") +
                                 key("track") + str(c.track) + "</dict></array></dict></dict>";
        resource("t.plist", plist(body));
        // The file keeps its name from round to round, so the parsed copy from the round before
        // has to be dropped for the new content to be read.
        PlistManager::sharedManager()->removeAllPlist();
        manager->importSoundEventsPlist("t.plist");
        ASSERT_TRUE(manager->playSoundEvent("e"));
        step();
        std::vector<std::string> played;
        // The files that have an instance after one frame show which track was chosen; an empty
        // list means that nothing was played.
        for (const char* file : {"sfx/click.ogg", "sfx/chime.ogg", "sfx/bell.ogg"}) {
            if (!QfAudioEngine::getAudioIDs(file).empty()) played.push_back(file);
        }
        EXPECT_EQ(played, c.played ? std::vector<std::string>{c.played} : std::vector<std::string>{})
            << c.track;
        // The instance is ended first, and the frames that follow let the event's copy finish
        // before the next round.
        audio->stopAllSoundEffects();
        // Its instance gone, the play has no length to wait for.
        EXPECT_EQ(playToEnd(QfSoundEvent::create()), 1);
        step(2);
        // Forgets the ids on the global tracks, so that the next round does not meet the instance
        // of this one.
        for (const auto& entry : *manager->getGlobalTracks()) entry.second->setAudioId(-1);
    }
}

TEST_F(SoundEventsTest, ImportsRaiseTheVersionAndLaterDefinitionsWin) {
    // The version becomes major * 10000 + minor and rises but never falls: "1.9" gives 10009 and
    // leaves 20005. Text without both numbers, such as "3", is ignored. "999999.1" would give
    // 9999990001 and is held at the largest int.
    struct Case {
        const char* version;
        int expected;
    } cases[] = {{"2.5", 20005}, {"1.9", 20005},          {"3", 20005}, {"x.y", 20005}, {"", 20005},
                 {"3.0", 30000}, {"999999.1", 2147483647}};
    int n = 0;
    for (const Case& c : cases) {
        // The name is different for each case and doubles as the event's file, so it shows which
        // import the definition came from.
        const std::string name = "v" + std::to_string(n++) + ".plist";
        resource(name, plist(key("version") + str(c.version) + key("globalTracks") + "<dict>" + key("g") +
                             str(name + ".ogg") + "</dict>" + key("events") + "<dict>" + key("E") +
                             str(name) + "</dict>"));
        manager->importSoundEventsPlist(name);
        EXPECT_EQ(manager->getVersion(), c.expected) << c.version;
        // The definitions are replaced even when the version does not rise, so the version does
        // not decide whether a list is taken.
        EXPECT_EQ(manager->getFileNameFromEventName("E"), name) << "the later definition";
        EXPECT_EQ(manager->getGlobalTracks()->at("g")->getFilename(), name + ".ogg");
    }
    // A list that cannot be found leaves the definitions alone; "v6.plist" is the last of the
    // seven cases.
    manager->importSoundEventsPlist("missing.plist");
    EXPECT_EQ(manager->getFileNameFromEventName("E"), "v6.plist");

    manager->removeSoundEvent("E");
    EXPECT_FALSE(manager->hasSoundEvent("E"));
    manager->addSoundEvent("F", QfSoundEvent::create());
    manager->removeAllSoundEvents();
    EXPECT_FALSE(manager->hasSoundEvent("F"));
    manager->removeGlobalTrack("g");
    // Looking up a name that was removed gives null instead of failing.
    EXPECT_EQ(manager->getGlobalTracks()->at("g"), nullptr);
}

TEST_F(SoundEventsTest, TheManagerIsSubstitutableByName) {
    // The shared manager has to go first, because the class is chosen when the next one is
    // created. The fixture's manager pointer must not be used after this.
    QfSoundEventManager::releaseManager();
    struct Louder : QfSoundEventManager {
        // Overriding this one overload hides the inherited ones, so the using declaration brings
        // the id and event forms back. Returning false keeps the test silent.
        bool playSoundEvent(const std::string& name) override {
            names.push_back(name);
            return false;
        }
        using QfSoundEventManager::playSoundEvent;
        std::vector<std::string> names;
    };
    // Registered under the base class's name, which is what sharedManager() looks up, so the
    // shared instance becomes a Louder.
    AutoClassManager::sharedManager()->registerAutoClass(
        "QfSoundEventManager", [] { return static_cast<engine::Ref*>(qfCreateInstance<Louder>()); });
    auto* louder = dynamic_cast<Louder*>(QfSoundEventManager::sharedManager());
    ASSERT_NE(louder, nullptr);
    // The id form turns the id into its name and calls the virtual name form, so a subclass that
    // overrides only the latter sees these plays too.
    louder->playSoundEvent(QfSoundEventManager::UI_START);
    // An id past the table is still passed on, with an empty name, and it is the name form that
    // refuses it.
    louder->playSoundEvent(40);
    EXPECT_EQ(louder->names, (std::vector<std::string>{"UI_START", ""}));
    EXPECT_STREQ(QfSoundEventManager::getClassName(), "QfSoundEventManager");
}
