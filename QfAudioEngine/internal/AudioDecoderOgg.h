#pragma once

#include "QfAudioEngine/internal/AudioDecoder.h"

namespace internal {

// Ogg Vorbis through Tremor, the integer decoder.
class AudioDecoderOgg : public AudioDecoder {
  public:
    AudioDecoderOgg();
    ~AudioDecoderOgg() override;

  protected:
    bool decodeToPcm() override;
};

}  // namespace internal
