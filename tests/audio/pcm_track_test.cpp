/*
 * Checks how PCM data is handed out in pieces, first by the buffer provider alone and then by the
 * track that plays a sound. Both follow one cycle: a get lends frames from the cursor, and a
 * release moves the cursor by the frames really used. The track tests add seeking, frame counts,
 * volume and state changes, and one runs a track through a real mixer to see that its output
 * matches.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "QfAudioEngine/internal/AudioMixer.h"
#include "QfAudioEngine/internal/PcmBufferProvider.h"
#include "QfAudioEngine/internal/Track.h"
#include "mixer_test_support.h"

using namespace internal;

namespace {

// A stereo 16-bit sound of `frames` frames at 48 kHz; the header may claim other frame counts.
PcmData pcm(size_t frames, int claimedFrames = -1) {
    // The claimed count changes only numFrames and duration, while the bytes stay those of
    // `frames` frames; -1 claims the true count. The fixed seed gives the same samples for the
    // same size.
    PcmData data;
    const std::vector<int16_t> samples = qftest::randomSamples(frames * 2, 70);
    data.samples = std::make_shared<std::vector<char>>(samples.size() * 2);
    std::memcpy(data.samples->data(), samples.data(), data.samples->size());
    data.numChannels = 2;
    data.sampleRate = 48000;
    data.bitPerSample = 16;
    data.containerSize = 16;
    data.channelMask = PcmData::kChannelMaskStereo;
    data.endianness = PcmData::kLittleEndian;
    data.numFrames = claimedFrames >= 0 ? claimedFrames : static_cast<int>(frames);
    data.duration = static_cast<float>(data.numFrames) / 48000.0f;
    return data;
}

}  // namespace

TEST(PcmBufferProviderTest, HandsOutFramesFromTheCursorAndMovesOnRelease) {
    // Ten stereo frames of two 16-bit values, hence the frame size of 4 bytes given to init.
    std::vector<int16_t> samples(2 * 10);
    PcmBufferProvider provider;
    EXPECT_TRUE(provider.init(samples.data(), 10, 4));

    AudioBufferProvider::Buffer b;
    b.frameCount = 4;
    EXPECT_EQ(provider.getNextBuffer(&b, 0), 0);
    EXPECT_EQ(b.raw, samples.data());
    EXPECT_EQ(b.frameCount, 4u);
    EXPECT_EQ(provider.getUnreleasedFrames(), 4u);
    b.frameCount = 3;  // used three of them
    provider.releaseBuffer(&b);
    EXPECT_EQ(b.raw, nullptr);
    EXPECT_EQ(b.frameCount, 0u);
    EXPECT_EQ(provider.getCursorFrame(), 3u);
    EXPECT_EQ(provider.getUnreleasedFrames(), 1u);

    // The frame left unreleased is lent again: the cursor stands at 3, so 7 of the 10 frames
    // remain.
    b.frameCount = 100;  // more than are left
    EXPECT_EQ(provider.getNextBuffer(&b, 0), 0);
    EXPECT_EQ(b.raw, samples.data() + 2 * 3);
    EXPECT_EQ(b.frameCount, 7u);
    EXPECT_TRUE(provider.hasHandedOutAllFrames());
    // The release is cut to the 7 frames lent, so the cursor ends at 3 + 7 = 10 and not at 53.
    b.frameCount = 50;  // never past what was handed out
    provider.releaseBuffer(&b);
    EXPECT_EQ(provider.getCursorFrame(), 10u);

    b.frameCount = 4;
    EXPECT_EQ(provider.getNextBuffer(&b, 0), AudioBufferProvider::NOT_ENOUGH_DATA);
    EXPECT_EQ(b.raw, nullptr);
    EXPECT_EQ(b.frameCount, 0u);

    provider.reset();
    EXPECT_EQ(provider.getCursorFrame(), 0u);
    b.frameCount = 4;
    EXPECT_EQ(provider.getNextBuffer(&b, 0), 0);

    // A failed init also drops the earlier sound: the next get finds no data, although the
    // provider was working just before.
    EXPECT_FALSE(provider.init(nullptr, 10, 4));
    b.frameCount = 4;
    EXPECT_EQ(provider.getNextBuffer(&b, 0), AudioBufferProvider::NOT_ENOUGH_DATA);
}

// Seeking clamps to the sound: past the end is the end (the next mix finds it finished), before the start
// is the start.
TEST(TrackTest, SetPositionClampsToTheSound) {
    // The expected frame is seconds times 48000, rounded down: 0.99999 gives 47999.52 and so frame
    // 47999.
    const PcmData data = pcm(48000);  // one second
    struct Case {
        float seconds;
        size_t frame;
    } cases[] = {
        {0.0f, 0},
        {0.5f, 24000},
        {0.99999f, 47999},
        {1.0f, 48000},
        {1.5f, 48000},
        {1e30f, 48000},
        {std::numeric_limits<float>::infinity(), 48000},
        {-0.25f, 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        Track track(data);
        AudioBufferProvider::Buffer b;
        b.frameCount = 100;
        // Leaves 100 frames on loan, so the seek has to cancel them as well as move the cursor.
        track.getNextBuffer(&b, 0);  // some frames out, not given back
        EXPECT_TRUE(track.setPosition(c.seconds));
        EXPECT_EQ(track.getCursorFrame(), c.frame) << c.seconds;
        EXPECT_EQ(track.getUnreleasedFrames(), 0u);
        EXPECT_LE(track.getCursorFrame(), track.getNumFrames());
        // NaN is replaced first because std::max would pass it through. The tolerance covers
        // rounding to whole frames: 47999 / 48000 is about 0.00001 below 0.99999.
        EXPECT_NEAR(track.getPosition(),
                    std::min(std::max(std::isnan(c.seconds) ? 0.0f : c.seconds, 0.0f), 1.0f), 1e-4)
            << c.seconds;
        track.releaseBuffer(&b);  // late release of the old buffer: the new position stands
        EXPECT_EQ(track.getCursorFrame(), c.frame);
    }
}

TEST(TrackTest, PositionPastTheEndPlaysSilenceInTheMixer) {
    const PcmData data = pcm(1000);
    Track track(data);
    AudioMixer mixer(256, 48000);
    // Room for 256 stereo frames, filled with a pattern so that values the mixer leaves unwritten
    // show up.
    std::vector<int16_t> out(512, 0x5555);
    const int name = mixer.getTrackName(AUDIO_CHANNEL_OUT_STEREO, AUDIO_FORMAT_PCM_16_BIT, 0);
    mixer.setBufferProvider(name, &track);
    mixer.setParameter(name, AudioMixer::TRACK, AudioMixer::MAIN_BUFFER, out.data());
    mixer.enable(name);
    mixer.process(AudioBufferProvider::kInvalidPTS);
    const auto* samples = reinterpret_cast<const int16_t*>(data.samples->data());
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(out[i], samples[i]) << i;

    // Three times the duration asks for frame 3000, which is clamped to 1000.
    track.setPosition(data.duration * 3);
    EXPECT_TRUE(track.hasHandedOutAllFrames());
    mixer.process(AudioBufferProvider::kInvalidPTS);
    // The buffer still held the first mix, so zeros here show that the mixer wrote silence and did
    // not just skip the finished track.
    for (int16_t s : out) ASSERT_EQ(s, 0);
    EXPECT_EQ(track.getCursorFrame(), 1000u);
}

TEST(TrackTest, FramesAreWhatTheBytesHold) {
    struct Case {
        size_t bytesFrames;
        int claimed;
        size_t frames;
    } cases[] = {{100, 100, 100}, {100, 5000, 100}, {100, 40, 40}, {100, 0, 0}};
    // The smaller count wins: claiming 5000 frames with bytes for 100 gives 100, which keeps reads
    // inside the data, while a claim of 40 shortens the sound.
    for (const Case& c : cases) {
        Track track(pcm(c.bytesFrames, c.claimed));
        EXPECT_EQ(track.getNumFrames(), c.frames) << c.claimed;
    }
    Track empty{PcmData()};
    EXPECT_EQ(empty.getNumFrames(), 0u);
    EXPECT_EQ(empty.getPosition(), 0.0f);
    EXPECT_TRUE(empty.setPosition(1.0f));
}

TEST(TrackTest, VolumeAndItsMinifloatGains) {
    Track track(pcm(10));
    EXPECT_EQ(track.getVolume(), 1.0f);
    EXPECT_TRUE(track.isVolumeDirty());  // the first mix takes the volume
    // Left and right gains sit in the two 16-bit halves, 0xE000 each for full volume. Halving the
    // volume lowers each half by 0x2000, giving 0xC000 below.
    EXPECT_EQ(track.getVolumeLR(), 0xE000E000u);
    track.setVolumeDirty(false);

    track.setVolume(1.000005f);  // too small a change
    EXPECT_FALSE(track.isVolumeDirty());
    EXPECT_EQ(track.getVolume(), 1.0f);
    track.setVolume(0.5f);
    EXPECT_TRUE(track.isVolumeDirty());
    EXPECT_EQ(track.getVolumeLR(), 0xC000C000u);
    track.setVolume(0.0f);
    EXPECT_EQ(track.getVolumeLR(), 0u);
    // A gain too large for the format saturates at 0xFFFF per channel and does not wrap.
    track.setVolume(3.0f);
    EXPECT_EQ(track.getVolumeLR(), 0xFFFFFFFFu);
}

TEST(TrackTest, StateChangesReachTheCallback) {
    Track track(pcm(10));
    std::vector<Track::State> seen;
    track.onStateChanged = [&](Track::State s) { seen.push_back(s); };
    EXPECT_EQ(track.getState(), Track::State::IDLE);
    track.setState(Track::State::PLAYING);
    track.setState(Track::State::PLAYING);  // unchanged: no call
    track.setState(Track::State::PAUSED);
    EXPECT_EQ(track.getState(), Track::State::PAUSED);
    EXPECT_EQ(track.getPrevState(), Track::State::PLAYING);
    EXPECT_EQ(seen, (std::vector<Track::State>{Track::State::PLAYING, Track::State::PAUSED}));

    // Changing state alone gives the track no mixer name and does not mark it initialized.
    EXPECT_EQ(track.getName(), -1);
    EXPECT_FALSE(track.isInitialized());
    EXPECT_FALSE(track.isLoop());
}
