#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "QfAudioEngine/internal/PcmData.h"
#include "engine/data.h"

namespace internal {

// Turns one whole sound file into interleaved 16-bit stereo PCM at the device's output rate. A subclass
// decodes the file in its own rate and channel count (decodeToPcm); start() then resamples and turns mono
// into stereo. One decoder per file, used once, on a decode-pool thread.
class AudioDecoder {
  public:
    // No decoded sound is larger than this, in any of its forms: a file that claims or yields more is a
    // decode failure. Sounds decoded whole are short; this only stops a damaged or hostile file from
    // taking the memory of the process. The form that counts most is the last one, 16-bit stereo at the
    // device rate: a short mono file of a very low rate grows by thousands of times on the way there.
    static constexpr size_t kMaxPcmBytes = size_t(256) * 1024 * 1024;

    // Frames once resampled from rate to targetRate (as resampling counts them); frames as they are when
    // the rates are equal or either is not positive.
    static int64_t framesAtRate(int64_t frames, int rate, int targetRate);
    // The most frames a sound decoded with this channel count and rate may have so that its own form and
    // its final form at targetRate both stay within kMaxPcmBytes.
    static int64_t maxDecodedFrames(int channels, int rate, int targetRate);

    AudioDecoder();
    virtual ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Stores the full path and the device output rate.
    virtual bool init(const std::string& url, int sampleRate);

    // Decodes, resamples to the device rate and makes the data stereo; false, with the reason logged, when
    // any step fails. The data is in getResult() afterwards.
    bool start();

    const PcmData& getResult() const { return _result; }
    const std::string& getUrl() const { return _url; }

    // A resampled value (a 16-bit sample in 4.12 fixed point) back to 16 bits: divided by 4096, rounded to
    // the nearest with halves toward zero, clamped.
    static int16_t resampledToInt16(int32_t value);
    // The format readers' callbacks over the file read into memory (datasource: the decoder). Read copies
    // what is left of size * count bytes and returns the bytes copied, so readers call it with size 1.
    // Seek (0: from the start, 1: from the current position, 2: to the end, the offset ignored; other
    // origins change nothing) clamps the position to the data and always answers 0.
    static size_t fileRead(void* ptr, size_t size, size_t count, void* datasource);
    static int fileSeek(void* datasource, int64_t offset, int whence);
    static int fileClose(void* datasource);
    static long fileTell(void* datasource);

  protected:
    virtual bool decodeToPcm() = 0;
    // Converts the decoded data to the device rate; false when the data cannot be resampled. Mono data
    // gets room for its stereo form, so that interleave() needs no second buffer.
    bool resample();
    // Mono becomes stereo, in place when the buffer has the room; false for any other channel count than
    // 1 or 2.
    bool interleave();
    // The capacity worth reserving for decodedBytes of data of this channel count and rate: twice as much
    // for mono that needs no resampling, which interleave() then doubles in place.
    size_t bytesToReserve(size_t decodedBytes, int channels, int rate) const;
    // The whole file through the file lookup into _fileBytes; false when there is nothing to read.
    bool readFile();

    std::string _url;
    PcmData _result;
    int _targetRate = -1;
    engine::Data _fileBytes;
    size_t _filePos = 0;
};

}  // namespace internal
