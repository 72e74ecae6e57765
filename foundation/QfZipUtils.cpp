/*
 * Compresses a buffer in one deflate stream, feeding it in slices and doubling the output block
 * until the stream ends. The size_t overloads lead to the int-returning worker, which runs zlib;
 * on an error the wrapper frees what the worker left and returns 0. The worker puts each new block
 * address in *output at once, so the caller holds the current one however it returns.
 */
#include "foundation/QfZipUtils.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>

size_t QfZipUtils::deflateMemory(const unsigned char* input, size_t length, unsigned char** output) {
    return deflateMemoryWithHint(input, length, output, kDefaultFirstSize);
}

size_t QfZipUtils::deflateMemoryWithHint(const unsigned char* input, size_t length, unsigned char** output,
                                         size_t firstSize) {
    size_t outLength = 0;
    int err = deflateMemoryWithHint(input, length, output, &outLength, firstSize);
    if (err != Z_OK) {
        std::free(*output);
        *output = nullptr;
        return 0;
    }
    return outLength;
}

int QfZipUtils::deflateMemoryWithHint(const unsigned char* input, size_t length, unsigned char** output,
                                      size_t* outputLength, size_t firstSize) {
    *output = nullptr;
    *outputLength = 0;
    // Doubling 0 would stay 0 and the buffer could never grow.
    if (firstSize == 0) firstSize = 1;
    size_t bufferSize = firstSize;
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(bufferSize));
    if (!buffer) return Z_MEM_ERROR;
    *output = buffer;

    z_stream stream{};
    int err = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (err != Z_OK) return err;

    // zlib counts in uInt: feed large inputs in slices so nothing is truncated.
    const unsigned char* next = input;
    size_t remaining = length;
    stream.next_out = buffer;
    stream.avail_out = static_cast<uInt>(bufferSize > UINT_MAX ? UINT_MAX : bufferSize);
    size_t produced = 0;
    for (;;) {
        if (stream.avail_in == 0 && remaining > 0) {
            uInt slice = static_cast<uInt>(remaining > UINT_MAX ? UINT_MAX : remaining);
            stream.next_in = const_cast<unsigned char*>(next);
            stream.avail_in = slice;
            next += slice;
            remaining -= slice;
        }
        // Z_FINISH starts once the last slice has been handed over and stays in force, as zlib
        // requires until Z_STREAM_END.
        int flush = (remaining == 0) ? Z_FINISH : Z_NO_FLUSH;
        uInt before = stream.avail_out;
        err = deflate(&stream, flush);
        produced += before - stream.avail_out;
        if (err == Z_STREAM_END) break;
        // Z_BUF_ERROR just means no progress was possible this round, so the loop goes on to make
        // room.
        if (err != Z_OK && err != Z_BUF_ERROR) {
            deflateEnd(&stream);
            return err;
        }
        if (stream.avail_out == 0) {
            // Full: double the buffer and continue after what was produced.
            size_t newSize = bufferSize * 2;
            unsigned char* grown = static_cast<unsigned char*>(std::realloc(buffer, newSize));
            // A failed realloc leaves the old block valid, and *output still points at it.
            if (!grown) {
                deflateEnd(&stream);
                return Z_MEM_ERROR;
            }
            buffer = grown;
            *output = buffer;
            bufferSize = newSize;
            // realloc may move the block, so the write position is rebuilt from the count:
            // firstSize 4 and an 11-byte result take sizes 4, 8 and 16, resuming at offsets 4 and
            // 8.
            stream.next_out = buffer + produced;
            size_t room = bufferSize - produced;
            stream.avail_out = static_cast<uInt>(room > UINT_MAX ? UINT_MAX : room);
        }
    }
    deflateEnd(&stream);
    *outputLength = produced;
    return Z_OK;
}
