#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The platform's whole-file MP3 decoder: every frame of an MPEG audio stream (layers I to III) as
// interleaved 16-bit signed samples in the host's byte order. The stream is read through callbacks with
// the shapes of fread, fseek, fclose and ftell over an opaque source.
//
// Threads: each call decodes on its own; calls on different sources may run at the same time.

struct mp3_callbacks {
    // Bytes read of size * nmemb (the decoder asks with size 1).
    size_t (*read)(void* ptr, size_t size, size_t nmemb, void* datasource);
    // 0 on success.
    int (*seek)(void* datasource, int64_t offset, int whence);
    int (*close)(void* datasource);
    long (*tell)(void* datasource);
};

// Appends the samples of every frame to pcmBuffer and stores the stream's channel count and sample rate
// and the number of frames (samples per channel) appended. 0 when the stream ended; 1 when it could not
// be read ("Encountered error reading" on stderr) or a frame could not be decoded ("Decoder encountered
// error"), with what was decoded before left in pcmBuffer. A stream whose samples would pass maxPcmBytes
// counts as one that could not be decoded. The callbacks' close is not called: the source is the
// caller's.
int decodeMP3(mp3_callbacks* callbacks, void* source, std::vector<char>& pcmBuffer, int* numChannels,
              int* sampleRate, int* numFrames, size_t maxPcmBytes = SIZE_MAX);
