/*
 * Decodes a whole MPEG audio stream to 16-bit samples with mpg123, reading through the caller's
 * callbacks. decodeMP3 owns the mpg123 handle and releases it on every path once it exists;
 * decodeStream sets it up, fixes the output format from the first frame and appends frame after
 * frame. readSource and seekSource translate between mpg123's reader interface and the callbacks.
 */
#include "ndk/mp3_decoder.h"

#include <mpg123.h>
#include <sys/types.h>

#include <climits>
#include <cstdio>
#include <new>

namespace {

// mpg123 passes its reader functions a single pointer, so the callbacks and their source travel
// together. It must outlive the open handle.
struct Source {
    mp3_callbacks* callbacks;
    void* source;
};

mpg123_ssize_t readSource(void* handle, void* buffer, size_t count) {
    auto* source = static_cast<Source*>(handle);
    // With an item size of 1 the returned item count is the byte count mpg123 expects, and 0 means
    // the end.
    return static_cast<mpg123_ssize_t>(source->callbacks->read(buffer, 1, count, source->source));
}

// Every seek is made absolute first: sources differ in what an offset from the end means (some ignore
// it), and the decoder looks for tags a fixed distance before the end.
off_t seekSource(void* handle, off_t offset, int whence) {
    auto* source = static_cast<Source*>(handle);
    const mp3_callbacks* cb = source->callbacks;
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = cb->tell(source->source);
    } else if (whence == SEEK_END) {
        if (cb->seek(source->source, 0, SEEK_END) != 0) return -1;
        base = cb->tell(source->source);
    } else if (whence != SEEK_SET) {
        return -1;
    }
    // Refuses a failed tell and targets before the start: from base 1000, offset -128 gives 872,
    // while offset -1200 is rejected.
    if (base < 0 || (offset < 0 && base < -static_cast<int64_t>(offset))) return -1;
    const int64_t target = base + offset;
    if (cb->seek(source->source, target, SEEK_SET) != 0) return -1;
    // The position is asked for again, so a source that reports success but stands elsewhere makes
    // the seek fail.
    const long position = cb->tell(source->source);
    return position == target ? static_cast<off_t>(position) : -1;
}

int readError() {
    std::fprintf(stderr, "Encountered error reading\n");
    return 1;
}

int decodeError() {
    std::fprintf(stderr, "Decoder encountered error\n");
    return 1;
}

// Sixteen-bit output in the stream's own format only: a later frame of another rate or channel count is
// converted to the first one's, so the samples appended stay one interleaved stream.
bool allowOnly(mpg123_handle* handle, long rate, int channels) {
    // mpg123_format adds to the accepted formats, so the list must be emptied first.
    return mpg123_format_none(handle) == MPG123_OK &&
           mpg123_format(handle, rate, channels, MPG123_ENC_SIGNED_16) == MPG123_OK;
}

int decodeStream(mpg123_handle* handle, Source* source, std::vector<char>& pcmBuffer, int* numChannels,
                 int* sampleRate, int* numFrames, size_t maxPcmBytes) {
    if (mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK ||
        mpg123_format_none(handle) != MPG123_OK ||
        mpg123_format2(handle, 0, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_replace_reader_handle(handle, readSource, seekSource, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, source) != MPG123_OK) {
        return readError();
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    // Finds the first frame: a stream without one cannot be read.
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || rate > INT_MAX ||
        channels < 1 || encoding != MPG123_ENC_SIGNED_16 || !allowOnly(handle, rate, channels)) {
        return readError();
    }
    *sampleRate = static_cast<int>(rate);
    *numChannels = channels;

    const size_t frameBytes = static_cast<size_t>(channels) * 2;
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(handle, &frameNumber, &audio, &bytes);
        if (result == MPG123_DONE) return 0;
        if (result == MPG123_NEW_FORMAT) continue;
        if (result != MPG123_OK) return decodeError();
        if (bytes == 0 || !audio) continue;
        // Comparing with the room left avoids overflow in a sum, and the first test keeps that
        // subtraction from wrapping when pcmBuffer arrives already too full. With a limit of 10000
        // and frames of 4608 bytes, two fit (9216) and the third is refused. The last test keeps
        // *numFrames within int.
        if (pcmBuffer.size() > maxPcmBytes || bytes > maxPcmBytes - pcmBuffer.size() ||
            static_cast<size_t>(*numFrames) + bytes / frameBytes > static_cast<size_t>(INT_MAX)) {
            return decodeError();
        }
        // audio points into the handle's own buffer, which the next decoded frame overwrites, so
        // the samples are copied now.
        pcmBuffer.insert(pcmBuffer.end(), reinterpret_cast<const char*>(audio),
                         reinterpret_cast<const char*>(audio) + bytes);
        *numFrames += static_cast<int>(bytes / frameBytes);
    }
}

}  // namespace

int decodeMP3(mp3_callbacks* callbacks, void* source, std::vector<char>& pcmBuffer, int* numChannels,
              int* sampleRate, int* numFrames, size_t maxPcmBytes) {
    if (!callbacks || !numChannels || !sampleRate || !numFrames) return readError();
    *numFrames = 0;
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return readError();
    Source reader{callbacks, source};
    int result = 1;
    try {
        result = decodeStream(handle, &reader, pcmBuffer, numChannels, sampleRate, numFrames, maxPcmBytes);
    } catch (const std::bad_alloc&) {
        // Growing pcmBuffer can throw; catching it here lets the handle still be released below.
        result = decodeError();
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    return result;
}
