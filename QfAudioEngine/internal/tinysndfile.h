#pragma once

#include <cstddef>
#include <cstdint>

namespace internal {

// A small RIFF/WAVE reader: integer PCM of 8 (unsigned), 16, 24 (packed) and 32 bits and 32-bit float, in
// plain, float or extensible "fmt " chunks, read as 16-bit samples. The file comes through callbacks, so
// it can be a file of the file system or bytes already in memory.
//
// Every chunk size is checked against what the RIFF header announces and against the bytes really in the
// file, so a damaged or hostile header fails to open instead of reading past the data.

using sf_count_t = int64_t;

// Same values as the common sound-file library's, so logged formats read the same.
enum {
    SF_FORMAT_WAV = 0x010000,
    SF_FORMAT_PCM_16 = 0x0002,
    SF_FORMAT_PCM_24 = 0x0003,
    SF_FORMAT_PCM_32 = 0x0004,
    SF_FORMAT_PCM_U8 = 0x0005,
    SF_FORMAT_FLOAT = 0x0006,
    SF_FORMAT_SUBMASK = 0x0000FFFF,
    SF_FORMAT_TYPEMASK = 0x0FFF0000,
};

struct SF_INFO {
    sf_count_t frames = 0;
    int samplerate = 0;
    int channels = 0;
    int format = 0;
};

// fread/fseek/fclose/ftell shapes over an opaque handle; open turns the path into that handle.
struct snd_callbacks {
    void* (*open)(const char* path, void* user);
    size_t (*read)(void* ptr, size_t size, size_t nmemb, void* handle);
    int (*seek)(void* handle, int64_t offset, int whence);
    int (*close)(void* handle);
    long (*tell)(void* handle);
};

struct SNDFILE;

// Null, with the reason logged (tag "tinysndfile"), when the file cannot be opened or is not a WAVE file
// this reader takes. Without callbacks the file is opened with the standard library.
SNDFILE* sf_open_read(const char* path, SF_INFO* info, const snd_callbacks* callbacks, void* user);
// Reads up to frames frames as interleaved 16-bit samples; the frames read (0 at the end or on a bad call).
sf_count_t sf_readf_short(SNDFILE* handle, int16_t* buffer, sf_count_t frames);
void sf_close(SNDFILE* handle);

}  // namespace internal
