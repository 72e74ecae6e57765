#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "audio_test_support.h"

using namespace audio_test;

namespace {

class SampleMusicTest : public AudioDeviceTest {};

}  // namespace

// The sample's title music is in the game's music format and plays on the platform decoder: 6 s long,
// and heard on both channels from the first buffers on.
TEST_F(SampleMusicTest, TheTitleMusicPlaysOnThePlatformDecoder) {
    const fs::path music = fs::path(QF_SAMPLE_ASSETS) / "bgm_title.m4a";
    ASSERT_TRUE(fs::is_regular_file(music)) << music;
    SLObjectItf player = streamPlayer(music);
    ASSERT_NE(player, nullptr);
    auto play = getInterface<SLPlayItf>(player, SL_IID_PLAY);
    ASSERT_EQ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING), SL_RESULT_SUCCESS);
    const int buffers = kRate / kBuffer / 2;  // half a second
    ASSERT_TRUE(ndk::AudioDevice::pump(buffers));
    SLmillisecond duration = 0;
    ASSERT_EQ((*play)->GetDuration(play, &duration), SL_RESULT_SUCCESS);
    EXPECT_NEAR(static_cast<double>(duration), 6000.0, 50.0);

    const std::vector<int16_t> out = capturedSamples();
    ASSERT_EQ(out.size(), static_cast<size_t>(buffers) * kBuffer * 2);
    int peak[2] = {0, 0};
    for (size_t i = 0; i < out.size(); ++i) peak[i % 2] = std::max(peak[i % 2], std::abs(int{out[i]}));
    EXPECT_GT(peak[0], 6000);
    EXPECT_GT(peak[1], 6000);
    EXPECT_LT(peak[0], 32000) << "clipped";
}
