// Ogg Vorbis files (Tremor) decoded whole to the device's format.
#include "fuzz/audio_decode.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qffuzz::setUpEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qffuzz::decodeSound("ogg", data, size);
    return 0;
}
