/*
 * Implements the API's entry point and the engine's creation functions, and defines the interface
 * ids they compare. Each creation function checks its arguments and the requested interfaces
 * first, then builds the object, registers it and hands out its handle; on failure the caller's
 * output handle is left unwritten. For players, the kinds of source and sink choose between a
 * buffer-queue player, a streaming player and a decoder, and the requested interfaces become a bit
 * mask given to the new player. Objects are created unrealised, so an output mix joins the device
 * only when it is realised.
 */
#include "ndk/opensl_es.h"

#include <fcntl.h>

#include <memory>
#include <string>
#include <utility>

#include "ndk/audio_device_internal.h"
#include "ndk/opensl_buffer_queue_player.h"
#include "ndk/opensl_decoder.h"
#include "ndk/opensl_object.h"
#include "ndk/opensl_player.h"
#include "ndk/opensl_stream_player.h"

namespace {

// Our own ids: only their identity matters.
const SLInterfaceID_ kInterfaceIds[] = {
    {0x00000000, 0x0000, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // null
    {0x7f2c1a00, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x01}},  // object
    {0x7f2c1a01, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x02}},  // engine
    {0x7f2c1a02, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x03}},  // play
    {0x7f2c1a03, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x04}},  // seek
    {0x7f2c1a04, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x05}},  // volume
    {0x7f2c1a05, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x06}},  // prefetch status
    {0x7f2c1a06, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x07}},  // metadata extraction
    {0x7f2c1a07,
     0x51d3,
     0x4e0b,
     0x9a41,
     {0x71, 0x66, 0x61, 0x75, 0x64, 0x08}},  // Android simple buffer queue
};

}  // namespace

extern "C" {
// These point into the table by position, so the rows and the indices here must change together.
// The extern declarations in the header give these constants external linkage; a const at this
// scope would otherwise be private to its file.
const SLInterfaceID SL_IID_NULL = &kInterfaceIds[0];
const SLInterfaceID SL_IID_OBJECT = &kInterfaceIds[1];
const SLInterfaceID SL_IID_ENGINE = &kInterfaceIds[2];
const SLInterfaceID SL_IID_PLAY = &kInterfaceIds[3];
const SLInterfaceID SL_IID_SEEK = &kInterfaceIds[4];
const SLInterfaceID SL_IID_VOLUME = &kInterfaceIds[5];
const SLInterfaceID SL_IID_PREFETCHSTATUS = &kInterfaceIds[6];
const SLInterfaceID SL_IID_METADATAEXTRACTION = &kInterfaceIds[7];
const SLInterfaceID SL_IID_ANDROIDSIMPLEBUFFERQUEUE = &kInterfaceIds[8];
}

namespace ndk::sles {

namespace {

using detail::Device;

// ---- Output mix -----------------------------------------------------------------------------------------

class OutputMix final : public Object {
  public:
    OutputMix() : Object(Kind::OutputMix) {}

  protected:
    SLresult onRealize() override {
        // The device is given a plain pointer, not a shared reference, so onDestroy has to take it
        // back before the mix goes away. A refusal by the device fails the realisation.
        return Device::instance().addOutputMix(this) ? SL_RESULT_SUCCESS : SL_RESULT_RESOURCE_ERROR;
    }
    const void* findInterface(SLInterfaceID) override { return nullptr; }
    void onDestroy() override {
        // A mix that was not realised was not added to the device, so there is nothing to remove.
        if (realized()) Device::instance().removeOutputMix(this);
    }
};

// ---- Engine ---------------------------------------------------------------------------------------------

extern const SLEngineItf_ kEngineVtbl;

// Carries the one interface an engine has besides the object itself. The creation functions only
// test their self argument for null and read no engine state through it.
class Engine final : public Object {
  public:
    Engine() : Object(Kind::Engine) { _engine = {&kEngineVtbl, this}; }

  protected:
    const void* findInterface(SLInterfaceID iid) override {
        // The interface is the address of the handle's vtbl member, which gives callers the
        // pointer to a pointer to a function table that the API calls through. It points into the
        // engine, so it lasts no longer than the engine does.
        return sameId(iid, SL_IID_ENGINE) ? &_engine.vtbl : nullptr;
    }

  private:
    ItfHandle<SLEngineItf_> _engine;
};

// Accepts just the PCM layouts a buffer-queue player can take. The result is written only after
// every check has passed, so a rejected format leaves *out as it was.
bool parsePcm(const void* pFormat, PcmFormat* out) {
    if (!pFormat) return false;
    const auto* f = static_cast<const SLDataFormat_PCM*>(pFormat);
    if (f->formatType != SL_DATAFORMAT_PCM) return false;
    if (f->numChannels < 1 || f->numChannels > 2) return false;
    // The limits are in milliHertz, and any rate between them is accepted, not just the named
    // constants.
    if (f->samplesPerSec < SL_SAMPLINGRATE_8 || f->samplesPerSec > SL_SAMPLINGRATE_192) return false;
    if (f->bitsPerSample != SL_PCMSAMPLEFORMAT_FIXED_8 && f->bitsPerSample != SL_PCMSAMPLEFORMAT_FIXED_16)
        return false;
    if (f->containerSize != f->bitsPerSample) return false;
    if (f->endianness != SL_BYTEORDER_LITTLEENDIAN) return false;
    // A zero mask leaves the speakers unspecified. Otherwise it needs one bit per channel: front
    // left and right (binary 11) fits two channels, while front center alone fits one.
    if (f->channelMask != 0 && static_cast<SLuint32>(__builtin_popcount(f->channelMask)) != f->numChannels)
        return false;
    out->channels = static_cast<int>(f->numChannels);
    // Converts milliHertz to Hz, so 44100000 becomes 44100; a fraction of a hertz is dropped.
    out->rate = static_cast<int>(f->samplesPerSec / 1000);
    out->bits = static_cast<int>(f->bitsPerSample);
    return true;
}

// The source of a streaming player or decoder.
SLresult parseLocation(const SLDataSource* src, std::unique_ptr<Location>* out) {
    // Every locator structure starts with its type, so that field can be read before the pointer
    // is cast to the right structure. The caller has already narrowed it to a URI or a file
    // descriptor, which is why the else branch below tests nothing.
    const SLuint32 type = *static_cast<const SLuint32*>(src->pLocator);
    const auto* format = static_cast<const SLDataFormat_MIME*>(src->pFormat);
    if (!format || format->formatType != SL_DATAFORMAT_MIME) return SL_RESULT_PARAMETER_INVALID;
    auto location = std::make_unique<Location>();
    if (type == SL_DATALOCATOR_URI) {
        const auto* uri = static_cast<const SLDataLocator_URI*>(src->pLocator);
        if (!uri->URI || !uri->URI[0]) return SL_RESULT_PARAMETER_INVALID;
        std::string path(reinterpret_cast<const char*>(uri->URI));
        if (path.rfind("file://", 0) == 0) path.erase(0, 7);
        if (path.empty()) return SL_RESULT_PARAMETER_INVALID;
        // The path is only stored. A file that does not exist is therefore not an error here, but
        // shows up when the source is prefetched.
        location->path = path;
    } else {
        const auto* fd = static_cast<const SLDataLocator_AndroidFD*>(src->pLocator);
        if (fd->fd < 0 || fd->offset < 0) return SL_RESULT_PARAMETER_INVALID;
        // The use-file-size constant is -1 once cast to the signed 64-bit type, so it has to be
        // let through before other negative lengths are refused.
        if (fd->length < 0 && fd->length != SL_DATALOCATOR_ANDROIDFD_USE_FILE_SIZE)
            return SL_RESULT_PARAMETER_INVALID;
        // The duplicate has its own number and is closed on exec, but shares its file offset with
        // the caller's descriptor. Duplicating also tests the descriptor: one that is not open
        // fails here and is reported as a bad parameter.
        location->fd = ::fcntl(fd->fd, F_DUPFD_CLOEXEC, 0);
        if (location->fd < 0) return SL_RESULT_PARAMETER_INVALID;
        location->offset = fd->offset;
        location->length = fd->length == SL_DATALOCATOR_ANDROIDFD_USE_FILE_SIZE ? -1 : fd->length;
    }
    *out = std::move(location);
    return SL_RESULT_SUCCESS;
}

// Maps an id to its bit in the player's mask. Ids without a bit, the implicit ones among them,
// give 0 and so add nothing when combined with the others.
unsigned explicitBit(SLInterfaceID iid) {
    if (sameId(iid, SL_IID_SEEK)) return Player::kSeek;
    if (sameId(iid, SL_IID_PREFETCHSTATUS)) return Player::kPrefetch;
    if (sameId(iid, SL_IID_METADATAEXTRACTION)) return Player::kMetadata;
    if (sameId(iid, SL_IID_ANDROIDSIMPLEBUFFERQUEUE)) return Player::kQueue;
    return 0;
}

// Ids that may be requested on a player although they have no bit in the mask.
bool implicitOnPlayers(SLInterfaceID iid) {
    return sameId(iid, SL_IID_OBJECT) || sameId(iid, SL_IID_PLAY) || sameId(iid, SL_IID_VOLUME);
}

SLresult engineCreateAudioPlayer(SLEngineItf self, SLObjectItf* pPlayer, SLDataSource* pAudioSrc,
                                 SLDataSink* pAudioSnk, SLuint32 numInterfaces,
                                 const SLInterfaceID* pInterfaceIds, const SLboolean* pInterfaceRequired) {
    if (!self || !pPlayer || !pAudioSrc || !pAudioSnk || !pAudioSrc->pLocator || !pAudioSnk->pLocator)
        return SL_RESULT_PARAMETER_INVALID;
    // As in parseLocation, the type is the leading field of whichever locator this is.
    const SLuint32 srcType = *static_cast<const SLuint32*>(pAudioSrc->pLocator);
    const SLuint32 sinkType = *static_cast<const SLuint32*>(pAudioSnk->pLocator);
    const bool srcQueue =
        srcType == SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE || srcType == SL_DATALOCATOR_BUFFERQUEUE;
    const bool srcStream = srcType == SL_DATALOCATOR_URI || srcType == SL_DATALOCATOR_ANDROIDFD;
    const bool sinkQueue =
        sinkType == SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE || sinkType == SL_DATALOCATOR_BUFFERQUEUE;
    const bool sinkMix = sinkType == SL_DATALOCATOR_OUTPUTMIX;
    // Three pairs pass: queue to mix, stream to mix and stream to queue. Everything below relies
    // on this, for instance a queue source implies that the sink is a mix.
    if (!(srcQueue && sinkMix) && !(srcStream && (sinkMix || sinkQueue))) return SL_RESULT_PARAMETER_INVALID;

    unsigned supported;
    // A queue source offers only the queue, since it has nothing to seek, prefetch or describe. A
    // decoder gets the queue in place of seeking.
    if (srcQueue)
        supported = Player::kQueue;
    else if (sinkMix)
        supported = Player::kSeek | Player::kPrefetch | Player::kMetadata;
    else
        supported = Player::kQueue | Player::kPrefetch | Player::kMetadata;
    SLresult result = SL_RESULT_SUCCESS;
    if (!checkInterfaces(
            numInterfaces, pInterfaceIds, pInterfaceRequired,
            [supported](SLInterfaceID iid) {
                return implicitOnPlayers(iid) || (explicitBit(iid) & supported);
            },
            &result))
        return result;
    unsigned exposed = 0;
    // Only interfaces that were both requested and supported are exposed. A streaming player asked
    // for seek and, as optional, a buffer queue ends up with the seek bit alone.
    for (SLuint32 i = 0; i < numInterfaces; ++i) exposed |= explicitBit(pInterfaceIds[i]) & supported;

    std::shared_ptr<Object> mix;
    if (sinkMix) {
        const auto* locator = static_cast<const SLDataLocator_OutputMix*>(pAudioSnk->pLocator);
        // The caller's handle is turned into a shared reference, which is then passed on to the
        // player. The kind is checked as well, because a handle of an engine or a player has the
        // same type.
        mix = locator->outputMix ? lookupObject(locator->outputMix) : nullptr;
        if (!mix || mix->kind != Object::Kind::OutputMix || !mix->realized())
            return SL_RESULT_PARAMETER_INVALID;
    }
    SLuint32 sinkBuffers = 0;
    if (sinkQueue) {
        sinkBuffers =
            static_cast<const SLDataLocator_AndroidSimpleBufferQueue*>(pAudioSnk->pLocator)->numBuffers;
        // Only the format's type is examined; its rate and channel count are ignored, as a decoder
        // delivers the source's own.
        const auto* format = static_cast<const SLDataFormat_PCM*>(pAudioSnk->pFormat);
        if (sinkBuffers == 0 || !format || format->formatType != SL_DATAFORMAT_PCM)
            return SL_RESULT_PARAMETER_INVALID;
    }

    std::shared_ptr<Object> player;
    if (srcQueue) {
        const SLuint32 buffers =
            static_cast<const SLDataLocator_AndroidSimpleBufferQueue*>(pAudioSrc->pLocator)->numBuffers;
        PcmFormat format;
        if (buffers == 0 || !parsePcm(pAudioSrc->pFormat, &format)) return SL_RESULT_PARAMETER_INVALID;
        player = makeBufferQueuePlayer(format, buffers, mix, exposed);
    } else {
        std::unique_ptr<Location> location;
        // Left until the other arguments have been checked, so that a descriptor is not duplicated
        // for a request that would be refused anyway.
        result = parseLocation(pAudioSrc, &location);
        if (result != SL_RESULT_SUCCESS) return result;
        if (sinkMix)
            player = makeStreamPlayer(std::move(location), mix, exposed);
        else
            player = makeDecoder(std::move(location), sinkBuffers, exposed);
    }
    // The local reference ends when this function returns and the caller gets a bare handle, so
    // the object must be registered before that handle is given out.
    registerObject(player);
    *pPlayer = player->itf();
    return SL_RESULT_SUCCESS;
}

SLresult engineCreateOutputMix(SLEngineItf self, SLObjectItf* pMix, SLuint32 numInterfaces,
                               const SLInterfaceID* pInterfaceIds, const SLboolean* pInterfaceRequired) {
    if (!self || !pMix) return SL_RESULT_PARAMETER_INVALID;
    SLresult result = SL_RESULT_SUCCESS;
    // A mix has no optional interfaces, so the object id is the only one that counts as available.
    if (!checkInterfaces(
            numInterfaces, pInterfaceIds, pInterfaceRequired,
            [](SLInterfaceID iid) { return sameId(iid, SL_IID_OBJECT); }, &result))
        return result;
    auto mix = std::make_shared<OutputMix>();
    registerObject(mix);
    *pMix = mix->itf();
    return SL_RESULT_SUCCESS;
}

// The entries follow the field order of SLEngineItf_. The earlier extern declaration lets Engine's
// constructor take this table's address before the functions in it are defined.
const SLEngineItf_ kEngineVtbl = {engineCreateAudioPlayer, engineCreateOutputMix};

}  // namespace

}  // namespace ndk::sles

using ndk::sles::checkInterfaces;
using ndk::sles::sameId;

extern "C" SLresult slCreateEngine(SLObjectItf* pEngine, SLuint32 numOptions,
                                   const SLEngineOption* pEngineOptions, SLuint32 numInterfaces,
                                   const SLInterfaceID* pInterfaceIds, const SLboolean* pInterfaceRequired) {
    if (!pEngine) return SL_RESULT_PARAMETER_INVALID;
    if (numOptions > 0 && !pEngineOptions) return SL_RESULT_PARAMETER_INVALID;
    // Only each option's feature is examined and its data is ignored; one unknown feature refuses
    // the whole call.
    for (SLuint32 i = 0; i < numOptions; ++i) {
        // Thread safety is always on; losing control never happens.
        if (pEngineOptions[i].feature != SL_ENGINEOPTION_THREADSAFE &&
            pEngineOptions[i].feature != SL_ENGINEOPTION_LOSSOFCONTROL)
            return SL_RESULT_PARAMETER_INVALID;
    }
    SLresult result = SL_RESULT_SUCCESS;
    if (!checkInterfaces(
            numInterfaces, pInterfaceIds, pInterfaceRequired,
            [](SLInterfaceID iid) { return sameId(iid, SL_IID_OBJECT) || sameId(iid, SL_IID_ENGINE); },
            &result))
        return result;
    // Each call makes a separate engine, with no search for an existing one.
    auto engine = std::make_shared<ndk::sles::Engine>();
    ndk::sles::registerObject(engine);
    *pEngine = engine->itf();
    return SL_RESULT_SUCCESS;
}
