// MP3 files (the platform's MP3 decoder) decoded whole to the device's format.
#include "fuzz/audio_decode.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qffuzz::decodeSound("mp3", data, size);
    return 0;
}
