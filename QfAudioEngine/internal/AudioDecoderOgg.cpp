#include "QfAudioEngine/internal/AudioDecoderOgg.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "ndk/android_log.h"

namespace internal {

namespace {

const char* const kTag = "AudioDecoderOgg";

const size_t kReadPiece = 4096;

// Decoded bytes per file byte of a strongly compressed Vorbis stream, for reserving the buffer.
const size_t kReserveRatio = 32;

}  // namespace

AudioDecoderOgg::AudioDecoderOgg() = default;

AudioDecoderOgg::~AudioDecoderOgg() = default;

bool AudioDecoderOgg::decodeToPcm() {
    if (!readFile()) return false;

    const ov_callbacks callbacks = {fileRead, fileSeek, fileClose, fileTell};
    OggVorbis_File vf;
    const int opened = ov_open_callbacks(this, &vf, nullptr, 0, callbacks);
    if (opened != 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "Open file error, file: %s, ov_open_callbacks return %d",
                            _url.c_str(), opened);
        return false;
    }
    const vorbis_info* info = ov_info(&vf, -1);
    if (!info || info->channels < 1 || info->rate < 1 || info->rate > INT32_MAX) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "Unsupported stream, file: %s", _url.c_str());
        ov_clear(&vf);
        return false;
    }
    const int channels = info->channels;
    const int rate = static_cast<int>(info->rate);
    const size_t bytesPerFrame = static_cast<size_t>(channels) * 2;

    // What the decoded data may grow to, so that it still fits once resampled and made stereo.
    const size_t limitBytes =
        static_cast<size_t>(maxDecodedFrames(channels, rate, _targetRate)) * bytesPerFrame;
    // The length the stream announces, in 64 bits: it comes from the last page's granule position and is
    // only a claim. It bounds the decode; the frames really decoded are the result.
    size_t claimedBytes = limitBytes + 1;
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    const ogg_int64_t startOffset = vf.pcmlengths ? std::max<ogg_int64_t>(vf.pcmlengths[0], 0) : 0;
    if (total >= 0 && total <= INT64_MAX - startOffset) {
        const uint64_t frames = static_cast<uint64_t>(total + startOffset);
        if (frames <= (limitBytes + 1) / bytesPerFrame)
            claimedBytes = static_cast<size_t>(frames) * bytesPerFrame;
    }

    // A claim is no reason to take memory: the reservation is held to what a file of this size decodes to
    // at a high compression ratio, and the buffer grows past it if the data really is there.
    std::vector<char> pcm;
    pcm.reserve(bytesToReserve(std::min({claimedBytes, limitBytes, _fileBytes.getSize() * kReserveRatio}),
                               channels, rate));
    char piece[kReadPiece];
    int firstLink = -1;
    bool tooLarge = false;
    for (;;) {
        int link = 0;
        const long got = ov_read(&vf, piece, static_cast<int>(kReadPiece), &link);
        if (got <= 0) break;
        if (firstLink < 0) firstLink = link;
        if (link != firstLink) {
            // A chained stream whose next link has another format cannot share one buffer with the first.
            const vorbis_info* linkInfo = ov_info(&vf, link);
            if (!linkInfo || linkInfo->channels != channels || linkInfo->rate != info->rate) break;
        }
        size_t bytes = static_cast<size_t>(got);
        if (pcm.size() + bytes > claimedBytes) {
            if (claimedBytes > limitBytes) {
                tooLarge = true;
                break;
            }
            __android_log_print(ANDROID_LOG_ERROR, kTag,
                                "AudioDecoderOgg::decodeToPcm - out of bound risk... trim audio");
            bytes = claimedBytes - pcm.size();
            pcm.insert(pcm.end(), piece, piece + bytes);
            break;
        }
        pcm.insert(pcm.end(), piece, piece + bytes);
    }
    ov_clear(&vf);

    if (tooLarge) {
        __android_log_print(ANDROID_LOG_ERROR, kTag,
                            "Decoded data of %s takes more than %zu bytes as decoded or as stereo at %d Hz",
                            _url.c_str(), kMaxPcmBytes, _targetRate);
        return false;
    }
    const size_t frames = pcm.size() / bytesPerFrame;
    if (frames == 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "No audio frames in %s", _url.c_str());
        return false;
    }
    pcm.resize(frames * bytesPerFrame);
    if (_result.samples->empty()) {
        *_result.samples = std::move(pcm);
    } else {
        _result.samples->insert(_result.samples->end(), pcm.begin(), pcm.end());
    }
    _result.setDecodedFormat(channels, rate, static_cast<int64_t>(frames));
    return true;
}

}  // namespace internal
