/*
 * Loads the whole MP3 file, lets the platform decoder pull it through the base class's callbacks,
 * and records the format it reports for the later stages.
 */
#include "QfAudioEngine/internal/AudioDecoderMp3.h"

#include "ndk/android_log.h"
#include "ndk/mp3_decoder.h"

namespace internal {

namespace {

const char* const kTag = "AudioDecoderMp3";

}  // namespace

AudioDecoderMp3::AudioDecoderMp3() = default;

AudioDecoderMp3::~AudioDecoderMp3() = default;

bool AudioDecoderMp3::decodeToPcm() {
    if (!readFile()) return false;

    mp3_callbacks callbacks = {fileRead, fileSeek, fileClose, fileTell};
    int channels = 0;
    int rate = 0;
    int frames = 0;
    // The limit passed here covers the decoded form only; start() checks the resampled stereo size
    // afterwards.
    if (decodeMP3(&callbacks, this, *_result.samples, &channels, &rate, &frames, kMaxPcmBytes) != 0 ||
        channels <= 0 || rate <= 0 || frames <= 0) {
        return false;
    }
    _result.setDecodedFormat(channels, rate, frames);
    __android_log_print(ANDROID_LOG_INFO, kTag, "Original audio info: %s, total size: %d",
                        _result.toString().c_str(), static_cast<int>(_result.samples->size()));
    return true;
}

}  // namespace internal
