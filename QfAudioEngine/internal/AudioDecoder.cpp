/*
 * Turns a sound into 16-bit stereo at the target rate, one stage after another on a single shared
 * result. init() must come before start(), which calls the subclass's decodeToPcm(), checks the
 * size the sound will have in its final form, then runs resample() and interleave(); the first
 * stage to fail ends the run. resample() leaves spare capacity in the buffer it makes, and
 * interleave() uses it to widen mono in place. The file callbacks let a format reader treat the
 * bytes loaded by readFile() as a stream, with _filePos as its position.
 */
#include "QfAudioEngine/internal/AudioDecoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "QfAudioEngine/internal/AudioResampler.h"
#include "QfAudioEngine/internal/PcmBufferProvider.h"
#include "foundation/QfFileUtils.h"
#include "ndk/android_log.h"

namespace internal {

namespace {

const char* const kTag = "AudioDecoder";

// Output frames resampled per pass: the 32-bit work buffer stays small however long the sound is.
const size_t kResampleFrames = 4096;

// 16-bit stereo: the form every sound ends in.
const size_t kFinalBytesPerFrame = 4;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int16_t AudioDecoder::resampledToInt16(int32_t value) {
    // In 64 bits: values near the ends of the 32-bit range must not overflow on the way.
    const int64_t wide = value;
    // The two offsets send exact halves toward zero on both sides: 2048 gives 4095 >> 12 = 0 and
    // 2049 gives 1, while -2048 gives 0 and -2049 gives -1.
    const int64_t rounded = wide > -2048 ? (wide + 2047) >> 12 : (wide + 2048) >> 12;
    return static_cast<int16_t>(std::clamp<int64_t>(rounded, -32768, 32767));
}

// The result is rounded down: 1000 frames at 44100 Hz become 1088 at 48000 Hz.
int64_t AudioDecoder::framesAtRate(int64_t frames, int rate, int targetRate) {
    if (rate == targetRate || rate < 1 || targetRate < 1 || frames < 1) return frames;
    // Below 2^31 frames times a rate below 2^31: the product fits in 64 bits.
    return std::min<int64_t>(frames, INT32_MAX) * targetRate / rate;
}

// For mono at 8000 Hz and a 48000 Hz target, the file's own form allows 134217728 frames, but the
// final form allows 67108864 frames at six times the rate, so the result is 11184810. One frame
// more would become 67108866 and pass the limit.
int64_t AudioDecoder::maxDecodedFrames(int channels, int rate, int targetRate) {
    const int64_t ownForm =
        static_cast<int64_t>(kMaxPcmBytes / (static_cast<size_t>(std::max(channels, 1)) * 2));
    const int64_t finalFrames = static_cast<int64_t>(kMaxPcmBytes / kFinalBytesPerFrame);
    if (rate < 1 || targetRate < 1) return std::min(ownForm, finalFrames);
    // The largest f with f * targetRate / rate (rounded down) <= finalFrames.
    const int64_t fitting = ((finalFrames + 1) * rate - 1) / targetRate;
    return std::min(ownForm, fitting);
}

// Mono that still needs resampling gets no extra here, because resample() writes into a new buffer
// with its own spare room.
size_t AudioDecoder::bytesToReserve(size_t decodedBytes, int channels, int rate) const {
    return channels == 1 && rate == _targetRate ? decodedBytes * 2 : decodedBytes;
}

AudioDecoder::AudioDecoder() {
    // The vector must exist before decoding, since start() and the decoders dereference it without
    // a null check.
    _result.samples = std::make_shared<std::vector<char>>();
    _result.samples->reserve(4096);
}

AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::init(const std::string& url, int sampleRate) {
    _url = url;
    _targetRate = sampleRate;
    return true;
}

bool AudioDecoder::start() {
    auto begin = std::chrono::steady_clock::now();
    if (!decodeToPcm()) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "decodeToPcm (%s) failed!", _url.c_str());
        return false;
    }
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "Decoding (%s) to pcm data wasted %fms", _url.c_str(),
                        millisecondsSince(begin));

    // Checked before resampling allocates anything: the decoders that learn the format only while
    // decoding could check their own form alone.
    if (_result.numChannels >= 1) {
        const size_t bytesPerFrame = static_cast<size_t>(_result.numChannels) * 2;
        const int64_t frames = std::min<int64_t>(
            _result.numFrames, static_cast<int64_t>(_result.samples->size() / bytesPerFrame));
        // 20000000 mono frames at 8000 Hz are only 40000000 bytes as decoded, but at 48000 Hz they
        // become 120000000 stereo frames, or 480000000 bytes, and are refused.
        const int64_t finalFrames = framesAtRate(frames, _result.sampleRate, _targetRate);
        if (finalFrames > 0 && static_cast<uint64_t>(finalFrames) > kMaxPcmBytes / kFinalBytesPerFrame) {
            __android_log_print(ANDROID_LOG_ERROR, kTag,
                                "%s would take %llu bytes as stereo at %d Hz, more than %zu", _url.c_str(),
                                static_cast<unsigned long long>(finalFrames) * kFinalBytesPerFrame,
                                _targetRate, kMaxPcmBytes);
            return false;
        }
    }

    begin = std::chrono::steady_clock::now();
    if (!resample()) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "resample (%s) failed!", _url.c_str());
        return false;
    }
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "Resampling (%s) wasted %fms", _url.c_str(),
                        millisecondsSince(begin));

    begin = std::chrono::steady_clock::now();
    if (!interleave()) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "interleave (%s) failed!", _url.c_str());
        return false;
    }
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "Interleave (%s) wasted %fms", _url.c_str(),
                        millisecondsSince(begin));
    return true;
}

bool AudioDecoder::readFile() {
    _fileBytes = QfFileUtils::getInstance()->getDataFromFile(_url);
    _filePos = 0;
    return !_fileBytes.isNull();
}

bool AudioDecoder::resample() {
    if (_result.sampleRate == _targetRate) {
        __android_log_print(
            ANDROID_LOG_INFO, kTag,
            "No need to resample since the sample rate (%d) of the decoded pcm data is the same as "
            "the device output sample rate",
            _result.sampleRate);
        return true;
    }
    const int channels = _result.numChannels;
    const int inRate = _result.sampleRate;
    if (channels != 1 && channels != 2) {
        __android_log_print(ANDROID_LOG_ERROR, kTag,
                            "Audio channel count (%d) is wrong, only mono and stereo can be resampled",
                            channels);
        return false;
    }
    // The resampler's phase step is a 2.30 fixed-point ratio: inputs of four times the output rate or
    // more do not fit in it.
    if (inRate <= 0 || _targetRate <= 0 ||
        static_cast<int64_t>(inRate) >= 4 * static_cast<int64_t>(_targetRate)) {
        // With a 48000 Hz output, 191999 Hz is accepted and 192000 Hz is refused.
        __android_log_print(ANDROID_LOG_ERROR, kTag, "Cannot resample from %d Hz to %d Hz", inRate,
                            _targetRate);
        return false;
    }
    const size_t bytesPerFrame = static_cast<size_t>(channels) * 2;
    // Only whole frames present in the buffer count, so a numFrames larger than the data cannot
    // send the provider past its end.
    const int64_t inFrames = std::min<int64_t>(_result.numFrames, _result.samples->size() / bytesPerFrame);
    const int64_t outFrames = framesAtRate(inFrames, inRate, _targetRate);
    // A very short sound can round down to nothing, such as one frame from 96000 Hz to 48000 Hz,
    // and that counts as a failure.
    if (outFrames <= 0 || static_cast<uint64_t>(outFrames) > kMaxPcmBytes / kFinalBytesPerFrame) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "Cannot resample %lld frames to %lld frames",
                            static_cast<long long>(inFrames), static_cast<long long>(outFrames));
        return false;
    }

    PcmBufferProvider provider;
    if (!provider.init(_result.samples->data(), static_cast<size_t>(inFrames), bytesPerFrame)) return false;
    std::unique_ptr<AudioResampler> resampler(
        AudioResampler::create(AUDIO_FORMAT_PCM_16_BIT, channels, _targetRate, AudioResampler::MED_QUALITY));
    if (!resampler) return false;
    resampler->setSampleRate(inRate);
    // Unity gain keeps the loudness and gives the 4096-fold scale that resampledToInt16() divides
    // away.
    resampler->setVolume(AudioResampler::UNITY_GAIN_FLOAT, AudioResampler::UNITY_GAIN_FLOAT);

    auto converted = std::make_shared<std::vector<char>>();
    // Room is reserved for stereo but only the current channel count is filled: 1088 mono frames
    // use 2176 of 4352 bytes, exactly what interleave() needs to double them in place.
    converted->reserve(static_cast<size_t>(outFrames) * kFinalBytesPerFrame);
    converted->resize(static_cast<size_t>(outFrames) * bytesPerFrame);
    auto* out = reinterpret_cast<int16_t*>(converted->data());
    // There are two values per frame even for mono, whose samples are taken from the first of each
    // pair.
    std::vector<int32_t> work(kResampleFrames * 2);
    for (size_t done = 0; done < static_cast<size_t>(outFrames);) {
        // The last pass takes what remains: 10000 frames run as 4096, 4096 and 1808.
        const size_t pass = std::min(kResampleFrames, static_cast<size_t>(outFrames) - done);
        // The work buffer is reused, so values of the previous pass are cleared first.
        std::fill(work.begin(), work.end(), 0);
        resampler->resample(work.data(), pass, &provider);
        for (size_t frame = 0; frame < pass; ++frame) {
            for (int channel = 0; channel < channels; ++channel) {
                *out++ = resampledToInt16(work[frame * 2 + static_cast<size_t>(channel)]);
            }
        }
        done += pass;
    }
    // The first call is the resampler's own reset and the second destroys it, both before the
    // samples its provider was set up with are replaced.
    resampler->reset();
    resampler.reset();

    // The result changes only after the whole conversion, so an early failure leaves the decoded
    // data and its format as they were.
    _result.samples = std::move(converted);
    _result.numFrames = static_cast<int>(outFrames);
    _result.sampleRate = _targetRate;
    return true;
}

bool AudioDecoder::interleave() {
    if (_result.numChannels == 2) {
        __android_log_print(ANDROID_LOG_INFO, kTag, "Audio channel count is 2, no need to interleave");
        return true;
    }
    if (_result.numChannels != 1) {
        __android_log_print(
            ANDROID_LOG_ERROR, kTag,
            "Audio channel count (%d) is wrong, interleave only supports converting mono to stereo!",
            _result.numChannels);
        return false;
    }
    std::vector<char>& samples = *_result.samples;
    const size_t count = samples.size() / 2;
    if (count > kMaxPcmBytes / kFinalBytesPerFrame) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "%zu mono samples are too many to make stereo", count);
        return false;
    }
    // With enough capacity the resize does not reallocate. Samples A B then become A A B B by
    // writing B to bytes 4 to 7 first; starting with A would overwrite B.
    if (samples.capacity() >= count * 4) {
        // Back to front, so that no sample is overwritten before it is copied.
        samples.resize(count * 4);
        for (size_t i = count; i-- > 0;) {
            // At index 0 the source and the first destination are the same bytes, which memcpy
            // does not allow, so the sample goes through a temporary.
            char sample[2];
            std::memcpy(sample, samples.data() + 2 * i, 2);
            std::memcpy(samples.data() + 4 * i, sample, 2);
            std::memcpy(samples.data() + 4 * i + 2, sample, 2);
        }
    } else {
        std::vector<char> stereo(count * 4);
        for (size_t i = 0; i < count; ++i) {
            std::memcpy(stereo.data() + 4 * i, samples.data() + 2 * i, 2);
            std::memcpy(stereo.data() + 4 * i + 2, samples.data() + 2 * i, 2);
        }
        // Swapping the contents keeps the same shared vector, so every holder of it sees the
        // stereo data.
        samples.swap(stereo);
    }
    // numFrames stays as it is, because each mono sample became one stereo frame.
    _result.numChannels = 2;
    _result.channelMask = PcmData::kChannelMaskStereo;
    return true;
}

size_t AudioDecoder::fileRead(void* ptr, size_t size, size_t count, void* datasource) {
    auto* decoder = static_cast<AudioDecoder*>(datasource);
    const size_t total = decoder->_fileBytes.getSize();
    // Capping the position at the total keeps the unsigned subtraction from wrapping.
    const size_t left = total - std::min(decoder->_filePos, total);
    if (size == 0 || count == 0 || left == 0) return 0;
    // size * count may not fit in size_t; what is left always does.
    const size_t bytes = count > left / size ? left : size * count;
    std::memcpy(ptr, decoder->_fileBytes.getBytes() + decoder->_filePos, bytes);
    decoder->_filePos += bytes;
    return bytes;
}

int AudioDecoder::fileSeek(void* datasource, int64_t offset, int whence) {
    auto* decoder = static_cast<AudioDecoder*>(datasource);
    const int64_t size = static_cast<int64_t>(decoder->_fileBytes.getSize());
    int64_t position = static_cast<int64_t>(decoder->_filePos);
    switch (whence) {
        case SEEK_SET:
            position = offset;
            break;
        case SEEK_CUR:
            // Saturates rather than overflows; the clamp below brings it back to the data.
            if (offset > 0 && position > std::numeric_limits<int64_t>::max() - offset) {
                position = size;
            } else {
                position += offset;
            }
            break;
        case SEEK_END:
            position = size;
            break;
        default:
            return 0;
    }
    // In 1000 bytes of data at position 200, moving by -500 lands on 0 and moving by 5000 lands on
    // 1000.
    decoder->_filePos = static_cast<size_t>(std::clamp<int64_t>(position, 0, size));
    return 0;
}

// There is nothing to close: the bytes belong to the decoder and stay until it replaces or
// destroys them.
int AudioDecoder::fileClose(void*) {
    return 0;
}

long AudioDecoder::fileTell(void* datasource) {
    return static_cast<long>(static_cast<AudioDecoder*>(datasource)->_filePos);
}

}  // namespace internal
