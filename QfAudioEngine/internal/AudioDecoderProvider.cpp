/*
 * Picks a decoder by the file's extension, initialises it and hands it to the caller, who gives it
 * back through destroyAudioDecoder().
 */
#include "QfAudioEngine/internal/AudioDecoderProvider.h"

#include "QfAudioEngine/internal/AudioDecoder.h"
#include "QfAudioEngine/internal/AudioDecoderMp3.h"
#include "QfAudioEngine/internal/AudioDecoderOgg.h"
#include "QfAudioEngine/internal/AudioDecoderWav.h"

namespace internal {

AudioDecoder* AudioDecoderProvider::createAudioDecoder(SLEngineItf engineItf, const std::string& url,
                                                       int bufferSizeInFrames, int sampleRate,
                                                       const FdGetterCallback& fdGetterCallback) {
    // The match is case-sensitive and keeps the dot, so ".MP3" or a name without an extension goes
    // to the platform decoder.
    const size_t dot = url.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string() : url.substr(dot);

    AudioDecoder* decoder = nullptr;
    bool initialised = false;
    if (extension == ".ogg" || extension == ".mp3" || extension == ".wav") {
        if (extension == ".ogg") {
            decoder = new AudioDecoderOgg();
        } else if (extension == ".mp3") {
            decoder = new AudioDecoderMp3();
        } else {
            decoder = new AudioDecoderWav();
        }
        initialised = decoder->init(url, sampleRate);
    } else {
        // The typed pointer is needed because this init() takes more arguments than the base
        // class's.
        auto* platform = new AudioDecoderSLES();
        decoder = platform;
        initialised = platform->init(engineItf, url, bufferSizeInFrames, sampleRate, fdGetterCallback);
    }
    // Destroying the decoder also nulls the local pointer, so a failed init() returns null.
    if (!initialised) destroyAudioDecoder(&decoder);
    return decoder;
}

void AudioDecoderProvider::destroyAudioDecoder(AudioDecoder** decoder) {
    if (!decoder) return;
    delete *decoder;
    *decoder = nullptr;
}

}  // namespace internal
