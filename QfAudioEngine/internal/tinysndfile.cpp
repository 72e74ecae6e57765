/*
 * Reads WAVE files through a table of stream callbacks and hands the samples out as 16-bit
 * integers. Opening walks all the chunks once, checks sizes against the real stream length, and
 * leaves the stream at the first sample with the format stored in the handle. Reading then moves
 * forward from there, copying 16-bit data directly and converting other widths in passes, and
 * counts down the frames left. The handle owns its stream from opening until sf_close(), which
 * also cleans up after a failed parse.
 */
#include "QfAudioEngine/internal/tinysndfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "QfAudioEngine/internal/SampleConversion.h"
#include "ndk/android_log.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "16-bit WAV samples are handed out as stored: little-endian hosts only"
#endif

namespace internal {

// The callbacks are held by value, so the table given to sf_open_read() need not outlive the call.
struct SNDFILE {
    snd_callbacks callbacks;
    void* stream = nullptr;
    int format = 0;  // SF_FORMAT_WAV | sub-format
    int channels = 0;
    int sampleRate = 0;
    size_t bytesPerFrame = 0;
    sf_count_t remaining = 0;  // frames not yet read
};

namespace {

const char* const kTag = "tinysndfile";

#define SND_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, kTag, __VA_ARGS__)

// Frames converted per pass, so that reading a whole file needs no second buffer of its size.
const size_t kConvertFrames = 4096;

void* stdioOpen(const char* path, void*) {
    return std::fopen(path, "rb");
}
size_t stdioRead(void* ptr, size_t size, size_t count, void* handle) {
    return std::fread(ptr, size, count, static_cast<FILE*>(handle));
}
int stdioSeek(void* handle, int64_t offset, int whence) {
    return fseeko(static_cast<FILE*>(handle), static_cast<off_t>(offset), whence);
}
int stdioClose(void* handle) {
    return std::fclose(static_cast<FILE*>(handle));
}
// A failed ftello gives -1, which stays negative here; the parser takes a negative position as
// failure.
long stdioTell(void* handle) {
    return static_cast<long>(ftello(static_cast<FILE*>(handle)));
}

// Used when sf_open_read() is given no callbacks. The entries are positional and must follow the
// member order of snd_callbacks.
const snd_callbacks kStdioCallbacks = {stdioOpen, stdioRead, stdioSeek, stdioClose, stdioTell};

// Built byte by byte, so p needs no alignment: the bytes 0x44 0xAC give 0xAC44 = 44100.
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// With an element size of 1 the result counts bytes, so callers can detect a short read exactly.
size_t readBytes(const snd_callbacks& cb, void* stream, void* buffer, size_t count) {
    return cb.read(buffer, 1, count, stream);
}

// The bytes from the current position to the end of the stream; false when the stream cannot tell.
bool bytesAvailable(const snd_callbacks& cb, void* stream, uint64_t* available) {
    const long start = cb.tell(stream);
    if (start < 0 || cb.seek(stream, 0, SEEK_END) != 0) return false;
    const long end = cb.tell(stream);
    // Goes back to where it started, as the parser reads the header from there next. An end before
    // the start is refused, because the unsigned difference would be enormous.
    if (cb.seek(stream, start, SEEK_SET) != 0 || end < start) return false;
    *available = static_cast<uint64_t>(end - start);
    return true;
}

// Reads the chunks of an opened stream; false, with the reason logged, when it is not a WAVE file taken.
bool parseWave(const snd_callbacks& cb, void* stream, SNDFILE* handle) {
    uint64_t available = 0;
    if (!bytesAvailable(cb, stream, &available)) {
        SND_LOGE("cannot tell the file size\n");
        return false;
    }
    uint8_t header[12];
    size_t actual = readBytes(cb, stream, header, sizeof(header));
    if (actual < sizeof(header)) {
        SND_LOGE("actual %zu < 44\n", actual);
        return false;
    }
    if (std::memcmp(header, "RIFF", 4) != 0) {
        SND_LOGE("wav != RIFF\n");
        return false;
    }
    const uint32_t riffSize = le32(&header[4]);
    // The RIFF size counts the four bytes of the WAVE tag, so a smaller one would make riffSize -
    // 4 below wrap around.
    if (riffSize < 4) {
        SND_LOGE("riffSize %u < 4\n", riffSize);
        return false;
    }
    if (std::memcmp(&header[8], "WAVE", 4) != 0) {
        SND_LOGE("missing WAVE\n");
        return false;
    }
    // What the header announces, but never more than the file holds.
    const uint64_t inFile = available > sizeof(header) ? available - sizeof(header) : 0;
    // Counts the bytes left after the 12-byte header. A file of 1044 bytes announcing 1036 gives
    // 1032: 8 + 16 for the format chunk, 8 for the data header and 1000 of samples bring it to
    // exactly 0.
    size_t remaining = static_cast<size_t>(std::min<uint64_t>(riffSize - 4, inFile));

    bool hadFmt = false;
    bool hadData = false;
    unsigned channels = 0;
    uint32_t sampleRate = 0;
    unsigned bitsPerSample = 0;
    unsigned formatTag = 0;
    sf_count_t frames = 0;
    long dataStart = 0;
    // A chunk header takes 8 bytes; fewer left over cannot be a chunk and are rejected after the
    // loop.
    while (remaining >= 8) {
        uint8_t chunk[8];
        actual = readBytes(cb, stream, chunk, sizeof(chunk));
        if (actual != sizeof(chunk)) {
            SND_LOGE("actual %zu != %zu\n", actual, sizeof(chunk));
            return false;
        }
        remaining -= 8;
        const uint32_t chunkSize = le32(&chunk[4]);
        // Since remaining never exceeds the bytes in the file, this also rejects a data chunk cut
        // short by truncation, and keeps the subtraction at the end of the loop from wrapping.
        if (chunkSize > remaining) {
            SND_LOGE("chunkSize %u > remaining %zu\n", chunkSize, remaining);
            return false;
        }
        // The part of the chunk still to be stepped over. The format branch lowers it by what it
        // reads; other chunks are skipped whole.
        size_t skip = chunkSize;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (hadFmt) {
                SND_LOGE("multiple fmt\n");
                return false;
            }
            hadFmt = true;
            if (chunkSize < 2) {
                SND_LOGE("chunkSize %u < 2\n", chunkSize);
                return false;
            }
            uint8_t fmt[40];
            // The tag is read on its own first, because it decides how long the rest of the format
            // block must be.
            actual = readBytes(cb, stream, fmt, 2);
            if (actual != 2) {
                SND_LOGE("actual %zu != 2\n", actual);
                return false;
            }
            formatTag = le16(fmt);
            if (formatTag != 1 && formatTag != 3 && formatTag != 0xFFFE) {
                SND_LOGE("unsupported format %u\n", formatTag);
                return false;
            }
            const size_t minSize = formatTag == 0xFFFE ? 40 : 16;
            if (chunkSize < minSize) {
                SND_LOGE("chunkSize %u < minSize %zu\n", chunkSize, minSize);
                return false;
            }
            actual = readBytes(cb, stream, &fmt[2], minSize - 2);
            if (actual != minSize - 2) {
                SND_LOGE("actual %zu != %zu\n", actual, minSize - 2);
                return false;
            }
            // Extra bytes after the known fields are skipped: a plain format chunk of 18 bytes
            // leaves 18 - 16 = 2.
            skip = chunkSize - minSize;
            if (formatTag == 0xFFFE) {
                // The real encoding is the leading code of the sub-format GUID; taking every extensible
                // 32-bit file as integer would turn float samples into loud noise.
                const unsigned subFormat = le16(&fmt[24]);
                if (subFormat != 1 && subFormat != 3) {
                    SND_LOGE("unsupported format %u\n", subFormat);
                    return false;
                }
                formatTag = subFormat;
            }
            channels = le16(&fmt[2]);
            if (channels != 1 && channels != 2 && channels != 4 && channels != 6 && channels != 8) {
                SND_LOGE("unsupported channels %u\n", channels);
                return false;
            }
            sampleRate = le32(&fmt[4]);
            if (sampleRate == 0) {
                SND_LOGE("samplerate %u == 0\n", sampleRate);
                return false;
            }
            // The rate is stored as an int in the handle and in SF_INFO, so a larger one would not
            // fit.
            if (sampleRate > INT_MAX) {
                SND_LOGE("samplerate %u too high\n", sampleRate);
                return false;
            }
            bitsPerSample = le16(&fmt[14]);
            if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32) {
                SND_LOGE("bitsPerSample %u != 8 or 16 or 24 or 32\n", bitsPerSample);
                return false;
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The frame count needs the channels and sample width; without them the division below
            // would be by zero.
            if (!hadFmt) {
                SND_LOGE("data not preceded by fmt\n");
                return false;
            }
            if (hadData) {
                SND_LOGE("multiple data\n");
                return false;
            }
            hadData = true;
            // Whole frames only: 1002 bytes of 16-bit stereo at 4 bytes a frame give 250, and the
            // last 2 bytes are left out.
            frames = chunkSize / (channels * bitsPerSample / 8);
            // Taken before the skip, while the stream stands at the first sample. A negative
            // result is caught after the loop.
            dataStart = cb.tell(stream);
        } else if (std::memcmp(chunk, "fact", 4) != 0) {
            SND_LOGE("ignoring unknown chunk %c%c%c%c\n", chunk[0], chunk[1], chunk[2], chunk[3]);
        }
        if (skip > 0 && cb.seek(stream, static_cast<int64_t>(skip), SEEK_CUR) != 0) {
            SND_LOGE("seek failed\n");
            return false;
        }
        remaining -= chunkSize;
        // RIFF pads a chunk of odd size to an even length; a writer that leaves out the pad byte of the
        // last chunk is forgiven.
        if ((chunkSize & 1) != 0 && remaining > 0) {
            if (cb.seek(stream, 1, SEEK_CUR) != 0) {
                SND_LOGE("seek failed\n");
                return false;
            }
            --remaining;
        }
    }
    if (remaining > 0) {
        SND_LOGE("partial chunk at end of RIFF, remaining %zu\n", remaining);
        return false;
    }
    if (!hadData) {
        SND_LOGE("missing data\n");
        return false;
    }
    // The loop may have read chunks beyond the data, so the stream goes back to the first sample,
    // where sf_readf_short() starts.
    if (dataStart < 0 || cb.seek(stream, dataStart, SEEK_SET) != 0) {
        SND_LOGE("seek failed\n");
        return false;
    }

    // The default covers 16 bits, the one accepted width without a case below. At 32 bits the
    // width does not settle the encoding, so the format tag chooses between float and integer.
    int subFormat = SF_FORMAT_PCM_16;
    switch (bitsPerSample) {
        case 8:
            subFormat = SF_FORMAT_PCM_U8;
            break;
        case 24:
            subFormat = SF_FORMAT_PCM_24;
            break;
        case 32:
            subFormat = formatTag == 3 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_32;
            break;
        default:
            break;
    }
    handle->format = SF_FORMAT_WAV | subFormat;
    handle->channels = static_cast<int>(channels);
    handle->bytesPerFrame = channels * bitsPerSample / 8;
    handle->sampleRate = static_cast<int>(sampleRate);
    handle->remaining = frames;
    return true;
}

}  // namespace

// Returns a handle the caller must pass to sf_close(), or null on failure. info is filled in only
// on success.
SNDFILE* sf_open_read(const char* path, SF_INFO* info, const snd_callbacks* callbacks, void* user) {
    if (!path || !info) {
        SND_LOGE("path=%p info=%p\n", static_cast<const void*>(path), static_cast<void*>(info));
        return nullptr;
    }
    const snd_callbacks& cb = callbacks ? *callbacks : kStdioCallbacks;
    void* stream = cb.open(path, user);
    if (!stream) {
        SND_LOGE("fopen %s failed errno %d\n", path, errno);
        return nullptr;
    }
    SNDFILE* handle = new SNDFILE();
    handle->callbacks = cb;
    handle->stream = stream;
    // The handle already holds the stream, so sf_close() both closes it and frees the handle.
    if (!parseWave(cb, stream, handle)) {
        sf_close(handle);
        return nullptr;
    }
    info->frames = handle->remaining;
    info->samplerate = handle->sampleRate;
    info->channels = handle->channels;
    info->format = handle->format;
    return handle;
}

// Reads up to the given number of frames and returns how many it delivered, 0 at the end or for
// unusable arguments. The buffer needs room for frames * channels samples.
sf_count_t sf_readf_short(SNDFILE* handle, int16_t* buffer, sf_count_t frames) {
    if (!handle || !buffer || frames <= 0 || handle->remaining <= 0) return 0;
    const snd_callbacks& cb = handle->callbacks;
    const size_t bytesPerFrame = handle->bytesPerFrame;
    const size_t channels = static_cast<size_t>(handle->channels);
    // Never more than the data chunk, which was checked against the bytes in the file.
    const size_t wanted = static_cast<size_t>(std::min(frames, handle->remaining));
    const int subFormat = handle->format & SF_FORMAT_SUBMASK;

    size_t done = 0;
    if (subFormat == SF_FORMAT_PCM_16) {
        // Needs no conversion, so it reads straight into the caller's buffer. The division drops
        // an incomplete last frame from the count.
        done = readBytes(cb, handle->stream, buffer, wanted * bytesPerFrame) / bytesPerFrame;
    } else {
        // One of the three is used for a given file. They live outside the loop so that later
        // passes reuse the memory.
        std::vector<uint8_t> bytes;
        std::vector<float> floats;
        std::vector<int32_t> ints;
        while (done < wanted) {
            // 10000 frames are read as 4096, 4096 and 1808.
            const size_t pass = std::min(wanted - done, kConvertFrames);
            const size_t samples = pass * channels;
            void* target = nullptr;
            // 32-bit samples are read into vectors of their own type, which gives the converters
            // aligned values; 8-bit and packed 24-bit samples stay bytes.
            if (subFormat == SF_FORMAT_FLOAT) {
                floats.resize(samples);
                target = floats.data();
            } else if (subFormat == SF_FORMAT_PCM_32) {
                ints.resize(samples);
                target = ints.data();
            } else {
                bytes.resize(pass * bytesPerFrame);
                target = bytes.data();
            }
            const size_t got = readBytes(cb, handle->stream, target, pass * bytesPerFrame) / bytesPerFrame;
            // done counts frames while the buffer holds single samples, hence the factor: after
            // 4096 stereo frames, writing goes on at sample 8192.
            int16_t* out = buffer + done * channels;
            const size_t converted = got * channels;
            switch (subFormat) {
                case SF_FORMAT_PCM_U8:
                    memcpy_to_i16_from_u8(out, bytes.data(), converted);
                    break;
                case SF_FORMAT_PCM_24:
                    memcpy_to_i16_from_p24(out, bytes.data(), converted);
                    break;
                case SF_FORMAT_FLOAT:
                    memcpy_to_i16_from_float(out, floats.data(), converted);
                    break;
                default:
                    memcpy_to_i16_from_i32(out, ints.data(), converted);
                    break;
            }
            done += got;
            // A short read means the stream ended or failed; the whole frames it gave are already
            // converted and counted.
            if (got < pass) break;
        }
    }
    handle->remaining -= static_cast<sf_count_t>(done);
    return static_cast<sf_count_t>(done);
}

// Accepts null. The stream is closed through the handle's own callbacks, so it must happen before
// the handle is deleted.
void sf_close(SNDFILE* handle) {
    if (!handle) return;
    if (handle->stream) handle->callbacks.close(handle->stream);
    delete handle;
}

}  // namespace internal
