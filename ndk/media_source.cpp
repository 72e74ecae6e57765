/*
 * Turns a byte range of a file descriptor into 16-bit interleaved samples with FFmpeg. open builds
 * the chain of I/O callbacks, demuxer and decoder, and a failure on the way releases it again
 * through close. read copies from _pending; when that is used up, refill takes frames from the
 * decoder, feeds it packets when it asks for more, and has convert append the result. The
 * converter is made only when a frame to keep arrives. seek moves the demuxer back and leaves it
 * to refill to drop samples up to _skipTo.
 */
#include "ndk/media_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace ndk::detail {

namespace {

constexpr int kIoBufferSize = 32768;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// A device does not print its decoders' chatter; failures reach the caller through the API.
void quietLibraries() {
    // The log level is one setting for the whole process, so setting it once covers every
    // MediaSource.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

}  // namespace

MediaSource::~MediaSource() {
    close();
}

// FFmpeg passes the MediaSource back as opaque. pread takes an explicit position, so the
// descriptor's own file position is neither used nor moved.
int MediaSource::readBytes(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<MediaSource*>(opaque);
    const int64_t left = self->_length - self->_position;
    if (left <= 0 || size <= 0) return AVERROR_EOF;
    // Capping at what is left keeps the demuxer inside the range: with _length 1000 and _position
    // 900, a request for 32768 bytes reads 100.
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, size));
    ssize_t got;
    do {
        got = ::pread(self->_fd, buffer, want, static_cast<off_t>(self->_offset + self->_position));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(errno);
    // The file may hold fewer bytes than _length says, for example when it was cut short after
    // open. FFmpeg wants AVERROR_EOF here, not 0.
    if (got == 0) return AVERROR_EOF;
    self->_position += got;
    return static_cast<int>(got);
}

int64_t MediaSource::seekBytes(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<MediaSource*>(opaque);
    whence &= ~AVSEEK_FORCE;
    // A question rather than a move: the answer is the length of the range, and _position stays
    // where it is.
    if (whence == AVSEEK_SIZE) return self->_length;
    int64_t target;
    switch (whence) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = self->_position + offset;
            break;
        case SEEK_END:
            target = self->_length + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    self->_position = target;  // reads past the end find the end
    return target;
}

bool MediaSource::open(int fd, int64_t offset, int64_t length, int outRate, int outChannels,
                       std::string* error) {
    close();
    quietLibraries();
    // Apart from ioBuffer, each resource below goes into its member as soon as it exists, so close
    // can release whatever part was built before the failure.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        close();
        return false;
    };

    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) return fail("the file cannot be read");
    if (offset < 0) return fail("negative offset");
    // The range is cut to what the file holds: of 1000 bytes, offset 900 with length 500 leaves
    // 100. An offset of 1200 leaves 0, which is refused below as nothing to play.
    if (S_ISREG(info.st_mode)) {
        const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(info.st_size) - offset);
        length = length < 0 ? available : std::min(length, available);
    } else if (length < 0) {
        return fail("no length given for a file that is not a regular file");
    }
    _fd = fd;
    _offset = offset;
    _length = length;
    _position = 0;
    if (_length == 0) return fail("no bytes to play");

    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!ioBuffer) return fail("out of memory");
    // The context keeps this as its opaque pointer, so the object must stay at one address while
    // it is open.
    _io = avio_alloc_context(ioBuffer, kIoBufferSize, 0, this, &MediaSource::readBytes, nullptr,
                             &MediaSource::seekBytes);
    if (!_io) {
        av_free(ioBuffer);
        return fail("out of memory");
    }
    _format = avformat_alloc_context();
    if (!_format) return fail("out of memory");
    _format->pb = _io;
    _format->flags |= AVFMT_FLAG_CUSTOM_IO;
    int rc = avformat_open_input(&_format, nullptr, nullptr, nullptr);
    if (rc < 0) {
        _format = nullptr;  // freed by the failed open
        return fail("not a sound file (" + avError(rc) + ")");
    }
    rc = avformat_find_stream_info(_format, nullptr);
    if (rc < 0) return fail("unreadable stream (" + avError(rc) + ")");
    const AVCodec* codec = nullptr;
    _stream = av_find_best_stream(_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (_stream < 0 || !codec) return fail("no audio stream that can be decoded");
    for (unsigned i = 0; i < _format->nb_streams; ++i)
        if (static_cast<int>(i) != _stream) _format->streams[i]->discard = AVDISCARD_ALL;

    AVStream* stream = _format->streams[_stream];
    _codec = avcodec_alloc_context3(codec);
    if (!_codec) return fail("out of memory");
    rc = avcodec_parameters_to_context(_codec, stream->codecpar);
    if (rc < 0) return fail("bad codec parameters (" + avError(rc) + ")");
    _codec->pkt_timebase = stream->time_base;
    rc = avcodec_open2(_codec, codec, nullptr);
    if (rc < 0) return fail("the decoder cannot start (" + avError(rc) + ")");
    _sourceRate = _codec->sample_rate;
    _sourceChannels = _codec->ch_layout.nb_channels;
    if (_sourceRate <= 0 || _sourceChannels <= 0) return fail("no sample rate or channels");

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        _durationMs = av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    else if (_format->duration != AV_NOPTS_VALUE && _format->duration > 0)
        _durationMs = _format->duration / (AV_TIME_BASE / 1000);
    else
        _durationMs = -1;

    _outRate = outRate > 0 ? outRate : _sourceRate;
    _outChannels = outChannels > 0 ? outChannels : _sourceChannels;
    _packet = av_packet_alloc();
    _frame = av_frame_alloc();
    if (!_packet || !_frame) return fail("out of memory");
    return true;
}

// Works on a source in any state, half opened or already closed, because the pointers are null
// whenever there is nothing to free. The demuxer goes before _io, through which it reads. The
// descriptor is only forgotten, since the caller owns it.
void MediaSource::close() {
    swr_free(&_swr);
    av_frame_free(&_frame);
    av_packet_free(&_packet);
    avcodec_free_context(&_codec);
    if (_format) avformat_close_input(&_format);  // leaves our own I/O context alone
    if (_io) {
        // FFmpeg may have replaced the buffer given in open with another, so the one to free is
        // whatever the context holds now. avio_context_free does not free it.
        av_freep(&_io->buffer);
        avio_context_free(&_io);
    }
    _stream = -1;
    _sourceRate = _sourceChannels = _outRate = _outChannels = _convertChannels = 0;
    _durationMs = -1;
    _pending.clear();
    _pendingRead = 0;
    _swrFormat = -1;
    _swrRate = _swrChannels = 0;
    _demuxEnded = _ended = false;
    _skipTo = -1;
    _nextSample = 0;
    _fd = -1;
}

// The converter follows the decoded frames' own format, which some decoders tell only with their first
// frame.
bool MediaSource::setUpConverter(std::string* error) {
    swr_free(&_swr);
    AVChannelLayout in = {};  // copies release what their destination holds: it must start empty
    if (_frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || _frame->ch_layout.nb_channels <= 0)
        av_channel_layout_default(
            &in, _frame->ch_layout.nb_channels > 0 ? _frame->ch_layout.nb_channels : _sourceChannels);
    else
        av_channel_layout_copy(&in, &_frame->ch_layout);
    // Mono is converted as mono and duplicated here: the library's own upmix lowers the level by 3 dB.
    _convertChannels = (_outChannels == 2 && in.nb_channels == 1) ? 1 : _outChannels;
    AVChannelLayout out = {};
    // With equal counts the exact input layout is kept, so no channels are remixed. Otherwise the
    // default layout for the count is used, such as stereo for 5.1 input with two output channels.
    if (_convertChannels == in.nb_channels)
        av_channel_layout_copy(&out, &in);
    else
        av_channel_layout_default(&out, _convertChannels);
    const int rc =
        swr_alloc_set_opts2(&_swr, &out, AV_SAMPLE_FMT_S16, _outRate, &in,
                            static_cast<AVSampleFormat>(_frame->format), _frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (rc < 0 || swr_init(_swr) < 0) {
        swr_free(&_swr);
        if (error) *error = "no converter for the decoded format";
        return false;
    }
    return true;
}

// Appends the frame to _pending, without its first skipSamples samples per channel. A null frame
// drains what the resampler still holds back. _swr must exist already.
void MediaSource::convert(AVFrame* frame, int skipSamples) {
    const int inCount = frame ? frame->nb_samples - skipSamples : 0;
    // An upper bound that counts samples held in the resampler too; got tells how many were really
    // written.
    const int outMax = swr_get_out_samples(_swr, inCount);
    if (outMax <= 0) return;
    const bool duplicate = _convertChannels == 1 && _outChannels == 2;
    std::vector<int16_t> converted(static_cast<size_t>(outMax) * _convertChannels);
    uint8_t* outPlane = reinterpret_cast<uint8_t*>(converted.data());
    int got;
    if (frame) {
        const auto format = static_cast<AVSampleFormat>(frame->format);
        const int bytes = av_get_bytes_per_sample(format);
        const int channels = frame->ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(format);
        std::vector<const uint8_t*> planes(planar ? channels : 1);
        // Planar audio has one plane per channel, packed audio a single one with the channels
        // interleaved. Skipping 100 samples of 16-bit stereo thus moves each planar pointer by 200
        // bytes, but the packed one by 400.
        for (size_t i = 0; i < planes.size(); ++i)
            planes[i] =
                frame->extended_data[i] + static_cast<size_t>(skipSamples) * bytes * (planar ? 1 : channels);
        got = swr_convert(_swr, &outPlane, outMax, planes.data(), inCount);
    } else {
        got = swr_convert(_swr, &outPlane, outMax, nullptr, 0);
    }
    if (got <= 0) return;
    if (duplicate) {
        _pending.reserve(_pending.size() + static_cast<size_t>(got) * 2);
        for (int i = 0; i < got; ++i) {
            _pending.push_back(converted[i]);
            _pending.push_back(converted[i]);
        }
    } else {
        _pending.insert(_pending.end(), converted.begin(),
                        converted.begin() + static_cast<size_t>(got) * _outChannels);
    }
}

// Returns true when _pending holds unread samples, false once the source has ended. One pass may
// yield nothing, as when the frame lies before _skipTo or the resampler keeps its input, so the
// loop goes on until samples arrive or _ended is set.
bool MediaSource::refill() {
    if (!_codec) return false;
    while (_pendingRead >= _pending.size() && !_ended) {
        _pending.clear();
        _pendingRead = 0;
        int rc = avcodec_receive_frame(_codec, _frame);
        if (rc == 0) {
            AVStream* stream = _format->streams[_stream];
            int64_t start = _nextSample;
            if (_frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                // Timestamps count from the stream's own start: with a time base of 1/44100 and
                // start_time 1105, a timestamp of 45205 means sample 44100.
                int64_t pts = _frame->best_effort_timestamp;
                if (stream->start_time != AV_NOPTS_VALUE) pts -= stream->start_time;
                start = av_rescale_q(pts, stream->time_base, AVRational{1, _frame->sample_rate});
            }
            _nextSample = start + _frame->nb_samples;
            int skip = 0;
            bool keep = true;
            if (_skipTo >= 0) {
                // With _skipTo 44100, a frame of 1152 samples starting at 43776 ends at 44928, so
                // it is kept without its first 324 samples. One ending at or before 44100 is
                // dropped whole. Clearing _skipTo ends the search.
                if (start + _frame->nb_samples <= _skipTo) {
                    keep = false;
                } else {
                    if (start < _skipTo) skip = static_cast<int>(_skipTo - start);
                    _skipTo = -1;
                }
            }
            if (keep && _frame->nb_samples > skip) {
                const bool changed = !_swr || _frame->format != _swrFormat ||
                                     _frame->sample_rate != _swrRate ||
                                     _frame->ch_layout.nb_channels != _swrChannels;
                if (changed) {
                    if (!setUpConverter(nullptr)) {
                        _ended = true;
                        av_frame_unref(_frame);
                        break;
                    }
                    _swrFormat = _frame->format;
                    _swrRate = _frame->sample_rate;
                    _swrChannels = _frame->ch_layout.nb_channels;
                }
                convert(_frame, skip);
            }
            av_frame_unref(_frame);
            continue;
        }
        if (rc == AVERROR_EOF) {
            // _swr is null when no frame was kept, for example after a seek past the end. The
            // drained samples are still handed out, because _ended stops decoding but not the
            // reading of _pending.
            if (_swr) convert(nullptr, 0);  // the converter's tail
            _ended = true;
            break;
        }
        if (rc != AVERROR(EAGAIN) || _demuxEnded) {  // a broken stream ends here
            _ended = true;
            break;
        }
        rc = av_read_frame(_format, _packet);
        if (rc < 0) {
            _demuxEnded = true;
            // The null packet makes the decoder give out the frames it has delayed and then report
            // AVERROR_EOF, which ends the loop above.
            avcodec_send_packet(_codec, nullptr);
            continue;
        }
        if (_packet->stream_index == _stream)
            avcodec_send_packet(_codec, _packet);  // a bad packet is skipped
        av_packet_unref(_packet);
    }
    return _pendingRead < _pending.size();
}

int MediaSource::read(int16_t* out, int frames) {
    if (!_codec || frames <= 0) return 0;
    int done = 0;
    while (done < frames && refill()) {
        // convert appends whole output frames and read takes whole ones, so this division leaves
        // no remainder and n is at least 1 after a successful refill. out needs room for frames *
        // _outChannels samples.
        const size_t available = (_pending.size() - _pendingRead) / static_cast<size_t>(_outChannels);
        const size_t n = std::min(available, static_cast<size_t>(frames - done));
        std::memcpy(out + static_cast<size_t>(done) * _outChannels, _pending.data() + _pendingRead,
                    n * _outChannels * sizeof(int16_t));
        _pendingRead += n * _outChannels;
        done += static_cast<int>(n);
    }
    return done;
}

bool MediaSource::seek(int64_t ms) {
    if (!_codec) return false;
    if (ms < 0) ms = 0;
    AVStream* stream = _format->streams[_stream];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const int64_t ts = start + av_rescale_q(ms, AVRational{1, 1000}, stream->time_base);
    bool ok = av_seek_frame(_format, _stream, ts, AVSEEK_FLAG_BACKWARD) >= 0;
    // A container without an index is read again from its start up to the position.
    if (!ok) ok = av_seek_frame(_format, _stream, start, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!ok) ok = avformat_seek_file(_format, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) >= 0;
    // Drops frames from the old position and also lets a decoder that was drained at the end take
    // packets again.
    avcodec_flush_buffers(_codec);
    // The resampler holds samples from before the seek; refill makes a new one for the next frame
    // it keeps.
    swr_free(&_swr);
    _swrFormat = -1;
    _pending.clear();
    _pendingRead = 0;
    _demuxEnded = false;
    _ended = !ok;
    // Counted in source samples, not output samples: 1500 ms at 44100 Hz is 66150. _nextSample
    // starts at the same value, so a first frame without a timestamp is taken to begin at the
    // target.
    _skipTo = av_rescale(ms, _sourceRate, 1000);
    _nextSample = _skipTo;
    return ok;
}

}  // namespace ndk::detail
