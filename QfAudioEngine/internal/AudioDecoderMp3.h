#pragma once

#include "QfAudioEngine/internal/AudioDecoder.h"

namespace internal {

// MP3 through the platform's whole-file MP3 decoder.
class AudioDecoderMp3 : public AudioDecoder {
  public:
    AudioDecoderMp3();
    ~AudioDecoderMp3() override;

  protected:
    bool decodeToPcm() override;
};

}  // namespace internal
