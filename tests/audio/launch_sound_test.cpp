#include <gtest/gtest.h>

#include <string>

#include "foundation/QfValue.h"
#include "framework/CustomAppDelegate.h"
#include "sound_test_support.h"

using namespace soundtest;

namespace {

const char* const kLaunchEvents = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>version</key>
    <string>2.0</string>
    <key>events</key>
    <dict>
        <key>APPLICATION_DID_FINISH_LAUNCHING</key>
        <string>sfx/launch.ogg</string>
    </dict>
</dict>
</plist>
)";

// The mixer path, on which short sounds play decoded from memory.
class LaunchSoundTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        QfAudioEngine::clean();
        sdk.set(26);
        audio = QfAudioEngine::getInstance();
        ASSERT_NE(audio, nullptr);
    }
};

}  // namespace

// The launch sound is played by the launch hook before anything could have decoded it: it plays once
// decoded, from memory, with no decode started by the play itself (and no error line for it).
TEST_F(LaunchSoundTest, TheLaunchHookPlaysTheLaunchSoundDecoded) {
    audio_test::writeFile(assets() / "SoundEvents.plist", kLaunchEvents);
    effect("sfx/launch.ogg");
    log.take();
    ASSERT_TRUE(CustomAppDelegate::sharedManager()->applicationDidFinishLaunching());
    // The decode runs on the provider's worker; frames go on until the sound is heard.
    EXPECT_TRUE(audio_test::waitFor([&] {
        step();
        return firstLoudFrame(0) != std::string::npos;
    })) << "the launch sound was not heard";
    for (const std::string& line : log.take())
        EXPECT_EQ(line.find("preloadEffect ("), std::string::npos) << line;
}

// An event without sound effects to decode (music streams) plays in the next frame, as any event does;
// an unknown one does not play.
TEST_F(LaunchSoundTest, EventsWithoutEffectsToDecodePlayAtOnce) {
    QfSoundEventManager* manager = QfSoundEventManager::sharedManager();
    const std::string theme = music("music/theme.m4a", 1.0);
    QfSoundEvent* event = manager->parseSoundEvent(QfValue::create(theme));
    ASSERT_NE(event, nullptr);
    manager->addSoundEvent("THEME", event);
    EXPECT_FALSE(manager->playSoundEventWhenDecoded("NOT_THERE"));
    EXPECT_TRUE(manager->playSoundEventWhenDecoded("THEME"));
    step();
    EXPECT_TRUE(audio->isBackGroundMusicPlaying());
}
