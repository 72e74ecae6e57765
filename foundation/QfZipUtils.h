#pragma once

#include <cstddef>

// Deflates a buffer in memory into a complete zlib stream (header, data, Adler-32 trailer).
class QfZipUtils {
  public:
    static constexpr size_t kDefaultFirstSize = 262144;

    // On success stores a malloc'ed buffer in *output (freed by the caller with free) and returns the
    // compressed length; on failure stores null and returns 0.
    static size_t deflateMemory(const unsigned char* input, size_t length, unsigned char** output);
    static size_t deflateMemoryWithHint(const unsigned char* input, size_t length, unsigned char** output,
                                        size_t firstSize);
    // The worker: 0 (Z_OK) with the compressed length in *outputLength, or the zlib error code
    // (Z_MEM_ERROR when the buffer cannot be grown). *output is set either way and owned by the caller.
    static int deflateMemoryWithHint(const unsigned char* input, size_t length, unsigned char** output,
                                     size_t* outputLength, size_t firstSize);
};
