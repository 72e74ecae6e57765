// Banners, takeovers and the geo-IP location as the Vantor SDK's Java side drives them: callbacks on the
// SDK's own Java threads (or, where no JVM runs, on plain threads calling the exported callbacks), the
// flags they write, the notifications the rendering thread receives, and the game's sound and frame loop
// around a takeover.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_test_support.h"
#include "bridge_test_support.h"
#include "platform/QfJavaBridge.h"
#include "platform/VantorWrapper.h"

using bridgetest::takeCalls;
using Calls = std::vector<std::string>;

namespace {

const char* const kJava = QfJavaBridge::kVantorClass;
const char* const kPlace = "IAPMenuVideoAd";

bool fireText(const char* method, const char* text) {
    return engine::JniHelper::callStaticVoidMethod(kJava, method, "(Ljava/lang/String;)V", text);
}

// The takeover callbacks from a thread of their own: the Java stand-in's when a JVM runs, else a plain
// thread calling the exported function (without a JNI environment the place arrives as "").
bool takeoverDidLoad(const char* place) {
    if (qftest::startJvm()) {
        return engine::JniHelper::callStaticBooleanMethod(kJava, "fireTakeoverDidLoad",
                                                          "(Ljava/lang/String;)Z", place)
            .value_or(false);
    }
    bool shown = false;
    std::thread java([&] {
        shown = Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidLoad(
                    nullptr, nullptr, nullptr) == JNI_TRUE;
    });
    java.join();
    return shown;
}

void takeoverDidDismiss(const char* place) {
    if (qftest::startJvm()) {
        EXPECT_TRUE(fireText("fireTakeoverDidDismiss", place));
        return;
    }
    std::thread java([] {
        Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidDismiss(
            nullptr, nullptr, nullptr);
    });
    java.join();
}

// A load and a dismissal delivered at the same moment on two threads; true when the load was shown.
bool loadAndDismissTogether(const char* place) {
    if (qftest::startJvm()) {
        return engine::JniHelper::callStaticBooleanMethod(kJava, "fireTakeoverLoadAndDismissTogether",
                                                          "(Ljava/lang/String;)Z", place)
            .value_or(false);
    }
    std::atomic<int> ready{0};
    std::atomic<bool> shown{false};
    auto together = [&ready] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
    };
    std::thread load([&] {
        together();
        shown = Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidLoad(
                    nullptr, nullptr, nullptr) == JNI_TRUE;
    });
    std::thread dismiss([&] {
        together();
        Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidDismiss(
            nullptr, nullptr, nullptr);
    });
    load.join();
    dismiss.join();
    return shown.load();
}

std::string notice(const char* name, const char* key, const char* text) {
    return std::string(name) + " {" + key + "=text:" + text + "}";
}
std::string bannerNotice(const char* name, const char* banner) {
    return notice(name, VantorWrapper::kVantorWrapperBannerKey, banner);
}

class VantorAdsTest : public bridgetest::RenderingThreadTest {
  protected:
    void SetUp() override {
        RenderingThreadTest::SetUp();
        wrapper = VantorWrapper::getInstance();
        ASSERT_NE(wrapper, nullptr);
        if (qftest::startJvm()) takeCalls(kJava);
    }

    VantorWrapper* wrapper = nullptr;
};

// A banner from the SDK's start to its end, with the show and hide rules on the native flags: only a
// loaded banner is shown or hidden, and only a change reaches Java.
TEST_F(VantorAdsTest, ABannerThroughItsLife) {
    QFTEST_REQUIRE_JVM();
    for (const char* name : {VantorWrapper::kVantorWrapperOnBannerAdDidInitNotification,
                             VantorWrapper::kVantorWrapperOnBannerAdDidLoadNotification,
                             VantorWrapper::kVantorWrapperOnBannerAdDidDimissNotification,
                             VantorWrapper::kVantorWrapperOnBannerAdDidFailNotification}) {
        observe(name);
    }
    EXPECT_EQ(wrapper->getBannerAlign(), 1);
    for (int align : {0, 1, 2, -1}) wrapper->setBannerAlign(align);
    EXPECT_EQ(wrapper->getBannerAlign(), -1);
    EXPECT_EQ(takeCalls(kJava), "setBannerAlign(0)\nsetBannerAlign(1)");

    wrapper->showBanner();
    wrapper->hideBanner();
    EXPECT_FALSE(wrapper->isBannerShowing());
    EXPECT_EQ(takeCalls(kJava), "") << "nothing loaded yet";

    ASSERT_TRUE(fireText("fireBannerDidInit", "bottom"));
    EXPECT_FALSE(wrapper->isBannerReady());
    ASSERT_TRUE(fireText("fireBannerDidLoad", "bottom"));
    EXPECT_TRUE(wrapper->isBannerReady()) << "set on the Java thread, before any frame";
    wrapper->showBanner();
    wrapper->showBanner();
    EXPECT_TRUE(wrapper->isBannerShowing());
    wrapper->hideBanner();
    wrapper->hideBanner();
    EXPECT_FALSE(wrapper->isBannerShowing());
    EXPECT_EQ(takeCalls(kJava), "showBanner()\nhideBanner()");

    // A dismissed banner is no longer ready; the wish to show it stays, so the next one hides as usual.
    wrapper->showBanner();
    ASSERT_TRUE(fireText("fireBannerDidDismiss", "bottom"));
    EXPECT_FALSE(wrapper->isBannerReady());
    EXPECT_TRUE(wrapper->isBannerShowing());
    wrapper->showBanner();
    wrapper->hideBanner();
    EXPECT_EQ(takeCalls(kJava), "showBanner()");
    ASSERT_TRUE(fireText("fireBannerDidLoad", "bottom 2"));
    wrapper->hideBanner();
    EXPECT_EQ(takeCalls(kJava), "hideBanner()");

    ASSERT_TRUE(fireText("fireBannerDidFail", "bottom 2"));
    EXPECT_FALSE(wrapper->isBannerReady());
    ASSERT_TRUE(fireText("fireBannerDidLoad", "bottom 3"));
    wrapper->showBanner();
    wrapper->clearBanner();
    EXPECT_FALSE(wrapper->isBannerReady());
    EXPECT_FALSE(wrapper->isBannerShowing());
    wrapper->showBanner();
    wrapper->clearBanner();
    EXPECT_EQ(takeCalls(kJava), "showBanner()\nclearBanner()\nclearBanner()");

    EXPECT_TRUE(received.empty());
    frames();
    using W = VantorWrapper;
    EXPECT_EQ(received, (Calls{
                            bannerNotice(W::kVantorWrapperOnBannerAdDidInitNotification, "bottom"),
                            bannerNotice(W::kVantorWrapperOnBannerAdDidLoadNotification, "bottom"),
                            bannerNotice(W::kVantorWrapperOnBannerAdDidDimissNotification, "bottom"),
                            bannerNotice(W::kVantorWrapperOnBannerAdDidLoadNotification, "bottom 2"),
                            bannerNotice(W::kVantorWrapperOnBannerAdDidFailNotification, "bottom 2"),
                            bannerNotice(W::kVantorWrapperOnBannerAdDidLoadNotification, "bottom 3"),
                        }));
    EXPECT_FALSE(offThread);
}

// Without the Java side the banner calls change the native flags only, and the queries are neutral.
TEST_F(VantorAdsTest, WithoutJavaBannersAreNativeFlagsOnly) {
    {
        qftest::NoJvmScope noJvm;
        VantorWrapperBridge::setIsBannerReady(true);
        wrapper->setBannerAlign(0);
        wrapper->showBanner();
        EXPECT_TRUE(wrapper->isBannerShowing());
        wrapper->hideBanner();
        EXPECT_FALSE(wrapper->isBannerShowing());
        wrapper->clearBanner();
        EXPECT_FALSE(wrapper->isBannerReady());
        EXPECT_EQ(wrapper->getBannerAlign(), 0);
    }
    if (qftest::startJvm()) {
        EXPECT_EQ(takeCalls(kJava), "");
    }
}

TEST_F(VantorAdsTest, TheGeoIPLocationIsStoredAndPostsNothing) {
    EXPECT_EQ(wrapper->getGeoIPCountry(), "");
    VantorWrapperBridge::setGeoIPLocationCountry("EG");
    VantorWrapperBridge::setGeoIPLocationCity("Luxor");
    VantorWrapperBridge::setGeoIPLocationRegion("Upper Egypt");
    EXPECT_EQ(wrapper->getGeoIPCountry(), "EG");
    EXPECT_EQ(wrapper->getGeoIPCity(), "Luxor");
    EXPECT_EQ(wrapper->getGeoIPRegion(), "Upper Egypt");
    VantorWrapperBridge::setIsShowingTakeover(true);
    EXPECT_TRUE(wrapper->isShowingTakeover());
    VantorWrapperBridge::setIsShowingTakeover(false);

    if (qftest::startJvm()) {
        ASSERT_TRUE(engine::JniHelper::callStaticVoidMethod(
            kJava, "fireGeoIpLocationChange", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
            "TW", "臺北", ""));
        EXPECT_EQ(wrapper->getGeoIPCountry(), "TW");
        EXPECT_EQ(wrapper->getGeoIPCity(), "臺北");
        EXPECT_EQ(wrapper->getGeoIPRegion(), "");
    }
    EXPECT_EQ(center->getQueuedCount(), 0u);

    // Without a wrapper the writes go nowhere.
    VantorWrapper::releaseInstance();
    VantorWrapperBridge::setGeoIPLocationCity("Aswan");
    VantorWrapperBridge::setIsBannerReady(true);
    EXPECT_EQ(VantorWrapper::getInstance()->getGeoIPCity(), "");
    EXPECT_FALSE(VantorWrapper::getInstance()->isBannerReady());
}

TEST_F(VantorAdsTest, TakeoverRequestsArePostedWithTheirPlace) {
    QFTEST_REQUIRE_JVM();
    observe(VantorWrapper::kVantorWrapperOnTakeoverRequestDidStartNotification);
    observe(VantorWrapper::kVantorWrapperOnTakeoverRequestDidEndNotification);
    ASSERT_TRUE(fireText("fireTakeoverRequestDidStart", kPlace));
    ASSERT_TRUE(fireText("fireTakeoverRequestDidEnd", kPlace));
    frames();
    const char* key = VantorWrapper::kVantorWrapperTakeoverKey;
    EXPECT_EQ(received,
              (Calls{notice(VantorWrapper::kVantorWrapperOnTakeoverRequestDidStartNotification, key, kPlace),
                     notice(VantorWrapper::kVantorWrapperOnTakeoverRequestDidEndNotification, key, kPlace)}));
}

// A load and a dismissal arriving together end in a state that agrees with itself, whichever comes first:
// a takeover on screen has the frame loop stopped, none on screen has it running.
TEST_F(VantorAdsTest, ALoadAndADismissalTogetherLeaveAConsistentGame) {
    int shownAtTheEnd = 0;
    for (int round = 0; round < 40; ++round) {
        loadAndDismissTogether(kPlace);
        frames();
        const bool showing = wrapper->isShowingTakeover();
        ASSERT_EQ(director->isAnimating(), !showing) << "round " << round;
        if (showing) {
            ++shownAtTheEnd;
            takeoverDidDismiss(kPlace);
            frames();
            ASSERT_TRUE(director->isAnimating());
        }
    }
    EXPECT_FALSE(wrapper->isShowingTakeover());
    RecordProperty("shownAtTheEnd", shownAtTheEnd);
}

// The game's sound around a takeover: music and effects play, fall silent on the frame after the load
// (together with the frame loop), stay silent while it shows, and play again once it is dismissed.
class TakeoverSoundTest : public soundtest::SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        wrapper = VantorWrapper::getInstance();
        ASSERT_NE(wrapper, nullptr);
    }

    VantorWrapper* wrapper = nullptr;
};

TEST_F(TakeoverSoundTest, TheSoundIsSilentWhileATakeoverShows) {
    using soundtest::kAmplitude;
    using soundtest::recentPeakOf;
    constexpr int kPaused = static_cast<int>(QfAudioEngine::AudioState::PAUSED);
    constexpr int kPlaying = static_cast<int>(QfAudioEngine::AudioState::PLAYING);
    const std::string theme = music("music/theme.m4a", 2.0, soundtest::Side::Left);
    const std::string chant = music("sfx/chant.wav", 2.0, soundtest::Side::Right);
    audio->playBackGroundMusic(theme, true);
    const int effect = audio->playSoundEffect(chant, true, 1.0f, 1.0f);
    ASSERT_NE(effect, QfAudioEngine::INVALID_AUDIO_ID);
    const int song = QfAudioEngine::getNewestAudioID(theme);
    step(3);
    ASSERT_NEAR(recentPeakOf(0), kAmplitude, kAmplitude * 0.02);
    ASSERT_NEAR(recentPeakOf(1), kAmplitude, kAmplitude * 0.02);
    engine::Director* director = engine::Director::getInstance();

    wrapper->setShouldShowTakeover(true);
    ASSERT_TRUE(takeoverDidLoad(kPlace));
    EXPECT_TRUE(director->isAnimating()) << "the rendering thread stops its own loop";
    step();
    EXPECT_FALSE(director->isAnimating());
    EXPECT_EQ(QfAudioEngine::getState(song), kPaused);
    EXPECT_EQ(QfAudioEngine::getState(effect), kPaused);
    step(2);
    EXPECT_LT(recentPeakOf(0, 2), 1.0);
    EXPECT_LT(recentPeakOf(1, 2), 1.0);
    step(20);  // the device plays on while no frame runs
    EXPECT_LT(recentPeakOf(0, 20), 1.0);
    EXPECT_LT(recentPeakOf(1, 20), 1.0);

    takeoverDidDismiss(kPlace);
    EXPECT_TRUE(director->isAnimating());
    step();
    EXPECT_EQ(QfAudioEngine::getState(song), kPlaying);
    EXPECT_EQ(QfAudioEngine::getState(effect), kPlaying);
    step(2);
    EXPECT_NEAR(recentPeakOf(0), kAmplitude, kAmplitude * 0.02);
    EXPECT_NEAR(recentPeakOf(1), kAmplitude, kAmplitude * 0.02);

    // Not allowed: neither the sound nor the loop is touched.
    wrapper->setShouldShowTakeover(false);
    EXPECT_FALSE(takeoverDidLoad(kPlace));
    step(2);
    EXPECT_TRUE(director->isAnimating());
    EXPECT_NEAR(recentPeakOf(0), kAmplitude, kAmplitude * 0.02);
    audio->stopAllSoundEffects();
    audio->stopBackGroundMusic();
}

// Takeovers that come and go on another thread while the game runs its frames and plays its sound: the
// sound is only ever touched on the rendering thread (the thread checker sees any other access), and the
// game ends up running with its sound playing.
TEST_F(TakeoverSoundTest, TakeoversOnAnotherThreadDuringFramesLeaveTheSoundToTheRenderingThread) {
    constexpr int kPlaying = static_cast<int>(QfAudioEngine::AudioState::PLAYING);
    const std::string theme = music("music/theme.m4a", 2.0, soundtest::Side::Left);
    const std::string tick = music("sfx/tick.wav", 0.02, soundtest::Side::Right);
    audio->playBackGroundMusic(theme, true);
    const int song = QfAudioEngine::getNewestAudioID(theme);
    std::atomic<bool> done{false};
    std::thread java([&done] {
        for (int i = 0; i < 30; ++i) {
            Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidLoad(
                nullptr, nullptr, nullptr);
            std::this_thread::yield();
            Java_com_quillfen_QfPortableGameClient_Vantor_VantorWrapper_nativeOnTakeoverDidDismiss(
                nullptr, nullptr, nullptr);
        }
        done = true;
    });
    for (int frame = 0; frame < 100000 && !done.load(); ++frame) {
        step();
        if (frame % 4 == 0) audio->playSoundEffect(tick);
    }
    java.join();
    step(2);
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(engine::Director::getInstance()->isAnimating());
    EXPECT_FALSE(wrapper->isShowingTakeover());
    EXPECT_EQ(QfAudioEngine::getState(song), kPlaying);
    audio->stopBackGroundMusic();
}

}  // namespace
