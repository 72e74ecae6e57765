// make_sample_music: writes the sample's title music, a short tune that loops without a seam, as AAC in an
// MPEG-4 audio file (".m4a", the extension the game takes for music), with FFmpeg's own AAC encoder and
// mp4 muxer.
//
//   make_sample_music OUTPUT.m4a
//
// The tune: eight bars of a pentatonic melody over a drone, 44100 Hz stereo, 6 s. The output is the same
// from run to run (bit-exact encoder and muxer, no dates).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBitRate = 96000;
constexpr double kNoteSeconds = 0.375;
// Semitones above A3 (220 Hz): A minor pentatonic, the last note leading back to the first.
constexpr int kMelody[] = {12, 15, 17, 19, 22, 19, 17, 15, 12, 10, 7, 10, 12, 15, 10, 7};
constexpr int kNotes = sizeof(kMelody) / sizeof(kMelody[0]);

double noteHz(int semitones) {
    return 220.0 * std::pow(2.0, semitones / 12.0);
}

// Planar float samples of the whole tune: channel 0 then channel 1. Every note starts and ends at zero
// level, and the drone completes whole cycles, so the end meets the start.
std::vector<std::vector<float>> synthesise() {
    const int noteFrames = static_cast<int>(kNoteSeconds * kRate);
    const int frames = noteFrames * kNotes;
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(static_cast<size_t>(frames)));
    // 660 whole cycles in the 6 s.
    const double droneHz = 110.0;
    for (int n = 0; n < frames; ++n) {
        const int note = n / noteFrames;
        const double t = static_cast<double>(n % noteFrames) / kRate;
        // 10 ms attack, then a decay to the note's end.
        const double envelope = std::min(1.0, t / 0.01) * (1.0 - t / kNoteSeconds);
        const double hz = noteHz(kMelody[note]);
        const double melody = envelope * (std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(4 * M_PI * hz * t));
        const double drone = std::sin(2 * M_PI * droneHz * n / kRate);
        // The melody a little to the left, the drone a little to the right.
        out[0][static_cast<size_t>(n)] = static_cast<float>(0.32 * melody + 0.12 * drone);
        out[1][static_cast<size_t>(n)] = static_cast<float>(0.24 * melody + 0.16 * drone);
    }
    return out;
}

bool fail(const char* what, int rc) {
    char text[256];
    av_strerror(rc, text, sizeof(text));
    std::fprintf(stderr, "make_sample_music: %s: %s\n", what, text);
    return false;
}

// Sends one frame (or null to drain) and writes every packet the encoder gives back.
bool encode(AVCodecContext* codec, AVFrame* frame, AVFormatContext* format, AVStream* stream,
            AVPacket* packet) {
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0) return fail("encoding", rc);
    for (;;) {
        rc = avcodec_receive_packet(codec, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return fail("encoding", rc);
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        rc = av_interleaved_write_frame(format, packet);
        if (rc < 0) return fail("writing", rc);
    }
}

bool writeM4a(const std::string& path, const std::vector<std::vector<float>>& samples) {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder) {
        std::fprintf(stderr, "make_sample_music: this FFmpeg has no AAC encoder\n");
        return false;
    }
    AVFormatContext* format = nullptr;
    int rc = avformat_alloc_output_context2(&format, nullptr, "ipod", path.c_str());
    if (rc < 0 || !format) return fail("the m4a muxer", rc);
    format->flags |= AVFMT_FLAG_BITEXACT;
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = stream && codec && frame && packet;
    if (ok) {
        codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec->sample_rate = kRate;
        av_channel_layout_default(&codec->ch_layout, kChannels);
        codec->bit_rate = kBitRate;
        codec->time_base = AVRational{1, kRate};
        codec->flags |= AV_CODEC_FLAG_BITEXACT;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(codec, encoder, nullptr);
        ok = rc >= 0 || fail("the AAC encoder", rc);
    }
    if (ok) {
        rc = avcodec_parameters_from_context(stream->codecpar, codec);
        stream->time_base = codec->time_base;
        ok = rc >= 0 || fail("the stream", rc);
    }
    if (ok) {
        rc = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
        ok = rc >= 0 || fail(path.c_str(), rc);
    }
    if (ok) {
        rc = avformat_write_header(format, nullptr);
        ok = rc >= 0 || fail("the header", rc);
    }
    const int total = static_cast<int>(samples[0].size());
    for (int at = 0; ok && at < total; at += codec->frame_size) {
        const int count = std::min(codec->frame_size, total - at);
        frame->nb_samples = count;
        frame->format = codec->sample_fmt;
        frame->sample_rate = kRate;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        rc = av_frame_get_buffer(frame, 0);
        ok = rc >= 0 || fail("a frame", rc);
        if (!ok) break;
        for (int c = 0; c < kChannels; ++c) {
            auto* plane = reinterpret_cast<float*>(frame->data[c]);
            for (int i = 0; i < count; ++i)
                plane[i] = samples[static_cast<size_t>(c)][static_cast<size_t>(at + i)];
        }
        frame->pts = at;
        ok = encode(codec, frame, format, stream, packet);
        av_frame_unref(frame);
    }
    ok = ok && encode(codec, nullptr, format, stream, packet);
    if (ok) {
        rc = av_write_trailer(format);
        ok = rc >= 0 || fail("the trailer", rc);
    }
    if (format->pb) avio_closep(&format->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_free_context(format);
    if (!ok) std::remove(path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_music OUTPUT.m4a\n");
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are no build output
    return writeM4a(argv[1], synthesise()) ? 0 : 1;
}
