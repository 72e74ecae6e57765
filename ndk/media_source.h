#pragma once

// A sound file decoded with FFmpeg's libraries, read from a range of a file descriptor: the decoding
// behind the device's streaming players and decoders.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace ndk::detail {

class MediaSource {
  public:
    MediaSource() = default;
    ~MediaSource();
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    // Opens the bytes offset .. offset + length of fd (length -1: to the end of the file); fd stays the
    // caller's and must stay open while the source is. Output is 16-bit interleaved at outRate with
    // outChannels; 0 keeps the source's own rate or channel count. Mono becomes two equal channels,
    // more than two are mixed down. False, with a reason in *error, when the bytes are no sound the
    // libraries can decode.
    bool open(int fd, int64_t offset, int64_t length, int outRate, int outChannels, std::string* error);

    int sourceRate() const { return _sourceRate; }
    int sourceChannels() const { return _sourceChannels; }
    int outRate() const { return _outRate; }
    int outChannels() const { return _outChannels; }
    // -1 when the container does not tell.
    int64_t durationMs() const { return _durationMs; }

    // Up to `frames` output frames into out; fewer only at the end of the source (or a decoding error,
    // which ends it), 0 after it.
    int read(int16_t* out, int frames);

    // The next frame read is the one at `ms` (the end when ms is past it). False when the source cannot
    // seek; it then reads nothing more.
    bool seek(int64_t ms);

  private:
    bool setUpConverter(std::string* error);
    bool refill();
    void convert(AVFrame* frame, int skipSamples);
    void close();

    int _fd = -1;
    int64_t _offset = 0;
    int64_t _length = 0;
    int64_t _position = 0;  // read position in the range, for the I/O callbacks

    AVFormatContext* _format = nullptr;
    AVIOContext* _io = nullptr;
    AVCodecContext* _codec = nullptr;
    AVPacket* _packet = nullptr;
    AVFrame* _frame = nullptr;
    SwrContext* _swr = nullptr;
    int _stream = -1;

    int _sourceRate = 0;
    int _sourceChannels = 0;
    int _outRate = 0;
    int _outChannels = 0;
    int _convertChannels = 0;  // what the converter produces (1 for mono, duplicated after)
    int64_t _durationMs = -1;

    std::vector<int16_t> _pending;  // converted samples not read yet
    size_t _pendingRead = 0;
    int _swrFormat = -1;  // what the converter was made for
    int _swrRate = 0;
    int _swrChannels = 0;
    bool _demuxEnded = false;
    bool _ended = false;
    int64_t _skipTo = -1;     // after a seek: the first source sample to keep
    int64_t _nextSample = 0;  // source sample index of the next decoded sample when a frame has no time

    static int readBytes(void* opaque, uint8_t* buffer, int size);
    static int64_t seekBytes(void* opaque, int64_t offset, int whence);
};

}  // namespace ndk::detail
