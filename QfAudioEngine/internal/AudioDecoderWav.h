#pragma once

#include "QfAudioEngine/internal/AudioDecoder.h"

namespace internal {

// WAV through the back end's own RIFF reader (tinysndfile).
class AudioDecoderWav : public AudioDecoder {
  public:
    AudioDecoderWav();
    ~AudioDecoderWav() override;

  protected:
    bool decodeToPcm() override;
};

}  // namespace internal
