#pragma once

#include <string>

#include "QfAudioEngine/internal/AudioDecoderSLES.h"
#include "ndk/opensl_es.h"

namespace internal {

class AudioDecoder;

// Chooses the decoder of a file by its extension (the text from the last '.', case-sensitive): ".ogg"
// Tremor, ".mp3" the MP3 decoder, ".wav" the RIFF reader, anything else the platform's decoder.
class AudioDecoderProvider {
  public:
    AudioDecoderProvider() = delete;

    // An initialised decoder the caller owns, or null when its initialisation fails.
    static AudioDecoder* createAudioDecoder(SLEngineItf engineItf, const std::string& url,
                                            int bufferSizeInFrames, int sampleRate,
                                            const FdGetterCallback& fdGetterCallback);
    // Destroys *decoder and nulls it; a null argument does nothing.
    static void destroyAudioDecoder(AudioDecoder** decoder);
};

}  // namespace internal
