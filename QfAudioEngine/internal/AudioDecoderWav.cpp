/*
 * Decodes a WAV file to 16-bit PCM by letting tinysndfile parse it through callbacks that work on
 * this decoder. decodeToPcm calls readFile first, opens the handle with itself as user data,
 * checks the size limit and reads the frames directly into _result. The format is recorded only
 * after a complete read.
 */
#include "QfAudioEngine/internal/AudioDecoderWav.h"

#include <cstdint>
#include <vector>

#include "QfAudioEngine/internal/tinysndfile.h"
#include "ndk/android_log.h"

namespace internal {

namespace {

const char* const kTag = "AudioDecoderWav";

// Hands back the user pointer, which is the decoder itself, as the stream; no file is opened, so
// closeNothing has nothing to release.
void* openDecoder(const char*, void* user) {
    return user;
}
int closeNothing(void*) {
    return 0;
}

}  // namespace

AudioDecoderWav::AudioDecoderWav() = default;

AudioDecoderWav::~AudioDecoderWav() = default;

bool AudioDecoderWav::decodeToPcm() {
    if (!readFile()) return false;

    const snd_callbacks callbacks = {openDecoder, fileRead, fileSeek, closeNothing, fileTell};
    SF_INFO info;
    SNDFILE* handle = sf_open_read(_url.c_str(), &info, &callbacks, this);
    if (!handle) return false;

    bool ok = false;
    if (info.frames > 0) {
        __android_log_print(ANDROID_LOG_DEBUG, kTag,
                            "wav info: frames: %lld, samplerate: %d, channels: %d, format: %d",
                            static_cast<long long>(info.frames), info.samplerate, info.channels, info.format);
        // sf_readf_short delivers 16-bit samples whatever the file stores, hence 2 bytes a
        // channel: 44100 stereo frames take 176400 bytes.
        const size_t bytesPerFrame = static_cast<size_t>(info.channels) * 2;
        if (info.frames > maxDecodedFrames(info.channels, info.samplerate, _targetRate)) {
            __android_log_print(
                ANDROID_LOG_ERROR, kTag,
                "Decoded data of %s would take more than %zu bytes as decoded or as stereo at %d Hz",
                _url.c_str(), kMaxPcmBytes, _targetRate);
        } else {
            // Read straight into the result: a second buffer would double the peak.
            const size_t frames = static_cast<size_t>(info.frames);
            std::vector<char>& samples = *_result.samples;
            const size_t start = samples.size();
            // Reserving before the resize lets the vector grow in one allocation. The limit was
            // checked above, before any of this memory is requested.
            samples.reserve(start + bytesToReserve(frames * bytesPerFrame, info.channels, info.samplerate));
            samples.resize(start + frames * bytesPerFrame);
            const sf_count_t read = sf_readf_short(handle, reinterpret_cast<int16_t*>(samples.data() + start),
                                                   static_cast<sf_count_t>(frames));
            // A short read fails the decode, and the vector goes back to its former length.
            if (read == info.frames) {
                _result.setDecodedFormat(info.channels, info.samplerate, static_cast<int64_t>(frames));
                ok = true;
            } else {
                samples.resize(start);
                __android_log_print(ANDROID_LOG_ERROR, kTag, "Read %lld of %lld frames of %s",
                                    static_cast<long long>(read), static_cast<long long>(info.frames),
                                    _url.c_str());
            }
        }
    }
    sf_close(handle);
    return ok;
}

}  // namespace internal
