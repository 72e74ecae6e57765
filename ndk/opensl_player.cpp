/*
 * Implements what players have in common: the interface tables the application calls, and the
 * delivery of events back to it. A table function that touches player state checks its arguments,
 * gets the Player from the handle, takes the mutex `_m`, and then works on a field or calls a
 * method ending in Locked, which expects that mutex to be held. In the other direction, the
 * deliver methods and completeFrontLocked copy a callback and its context under `_m`, release it,
 * and make the call between `_gate.enter()` and `_gate.leave()`. Metadata is answered from values
 * that setFormatLocked stores once the format is known.
 */
#include "ndk/opensl_player.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace ndk::sles {

// Index i here names value i in setFormatLocked, so the two lists must be reordered together.
const char* const kMetadataKeys[kMetadataItems] = {
    ANDROID_KEY_PCMFORMAT_NUMCHANNELS,   ANDROID_KEY_PCMFORMAT_SAMPLERATE,
    ANDROID_KEY_PCMFORMAT_BITSPERSAMPLE, ANDROID_KEY_PCMFORMAT_CONTAINERSIZE,
    ANDROID_KEY_PCMFORMAT_CHANNELMASK,   ANDROID_KEY_PCMFORMAT_ENDIANNESS,
};

// Mono and stereo have fixed speakers; other counts set one low bit per channel, so 6 channels
// give (1 << 6) - 1 = 0x3F. From 32 up all bits are set, because shifting a 32-bit value by 32 is
// undefined.
SLuint32 speakerMask(int channels) {
    if (channels == 1) return SL_SPEAKER_FRONT_CENTER;
    if (channels == 2) return SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT;
    return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
}

// A Location owns its descriptor, and a negative value means it has none.
Location::~Location() {
    if (fd >= 0) ::close(fd);
}

// Can be called repeatedly: an open descriptor is kept as it is, with neither path nor error
// touched. After a failure fd is negative, so the next call tries again.
bool Location::openForReading(std::string* error) {
    if (fd >= 0) return true;
    // O_CLOEXEC keeps the descriptor from passing to a program started with exec.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// ---- Player ---------------------------------------------------------------------------------------------

Player::Player(std::mutex& m, unsigned exposed) : Object(Kind::Player), _m(m), _exposed(exposed) {
    // Every handle is filled in, even for interfaces this player does not expose; findInterface
    // decides which ones can be obtained. Each pairs a table with `this`, from which playerOf gets
    // back to the player.
    _play = {&kPlayVtbl, this};
    _seek = {&kSeekVtbl, this};
    _volume = {&kVolumeVtbl, this};
    _prefetch = {&kPrefetchVtbl, this};
    _metadata = {&kMetadataVtbl, this};
    _queue = {&kQueueVtbl, this};
}

// Tells which head events fall in the step from `before` to `after`, in milliseconds. The caller
// holds `_m`.
SLuint32 Player::headEventsLocked(int64_t before, int64_t after) const {
    SLuint32 events = 0;
    // The start is excluded and the end included, so adjoining steps report a marker once: a
    // marker at 1000 fires for 990 to 1000 but not for 1000 to 1020. A marker at 0 needs a
    // negative `before`.
    if (_markerSet && before < static_cast<int64_t>(_marker) && static_cast<int64_t>(_marker) <= after)
        events |= SL_PLAYEVENT_HEADATMARKER;
    // Compares how many whole periods lie before each end: with a period of 500, going from 990 to
    // 1010 moves from 1 to 2 and fires. A step over several multiples still gives one event. A
    // negative `before` gives none.
    if (_updatePeriod > 0 && before >= 0 && after / _updatePeriod > before / _updatePeriod)
        events |= SL_PLAYEVENT_HEADATNEWPOS;
    return events & _eventMask;
}

// The caller holds `_m`, so metadata readers never see the flag set without the values. The two
// 16s are the bits per sample and the container size.
void Player::setFormatLocked(int channels, int rate) {
    _formatKnown = true;
    const SLuint32 values[kMetadataItems] = {
        static_cast<SLuint32>(channels), static_cast<SLuint32>(rate), 16, 16,
        speakerMask(channels),           SL_BYTEORDER_LITTLEENDIAN};
    std::copy(values, values + kMetadataItems, _metadataValues);
}

// Makes a separate callback for each event bit, in the order marker, new position, end. It takes
// `_m` itself, so the caller must not hold it.
void Player::deliverPlayEvents(SLuint32 events) {
    for (SLuint32 bit : {SL_PLAYEVENT_HEADATMARKER, SL_PLAYEVENT_HEADATNEWPOS, SL_PLAYEVENT_HEADATEND}) {
        if (!(events & bit)) continue;
        slPlayCallback callback;
        void* context;
        {
            std::lock_guard<std::mutex> lock(_m);
            // Checked afresh for each bit, because the callback for an earlier one may have
            // changed the mask or the callback, or destroyed the player.
            if (_destroyed || !(_eventMask & bit)) continue;
            callback = _playCallback;
            context = _playContext;
        }
        // `_m` is free by now, so the callback may call the play interface, whose functions lock
        // that mutex; holding it here would deadlock. Each successful enter must be matched by a
        // leave.
        if (!callback || !_gate.enter()) continue;
        callback(playItf(), context, bit);
        _gate.leave();
    }
}

// Unlike play events, the bits that pass the mask go out together in a single call. The caller
// must not hold `_m` here either.
void Player::deliverPrefetch(SLuint32 events) {
    slPrefetchCallback callback;
    void* context;
    {
        std::lock_guard<std::mutex> lock(_m);
        events &= _prefetchMask;
        if (_destroyed || !events) return;
        callback = _prefetchCallback;
        context = _prefetchContext;
    }
    if (!callback || !_gate.enter()) return;
    callback(prefetchItf(), context, events);
    _gate.leave();
}

// Retires the front buffer and tells the application. The lock is held on entry and on return but
// is dropped around the callback, so whatever the caller read from the player before may be out of
// date afterwards. The queue must not be empty.
void Player::completeFrontLocked(std::unique_lock<std::mutex>& lock) {
    // Removed before the callback, so that an Enqueue made from inside it finds the slot free and
    // GetState already counts the buffer as completed.
    _buffers.pop_front();
    ++_completed;
    // Copied while the lock is held, since RegisterCallback can replace both once it is dropped.
    auto callback = _queueCallback;
    void* context = _queueContext;
    if (!callback || !_gate.enter()) return;
    lock.unlock();
    callback(queueItf(), context);
    _gate.leave();
    lock.lock();
}

// Play and volume are available on every player, the rest only if their bit is in `_exposed`. A
// null return becomes SL_RESULT_FEATURE_UNSUPPORTED in getInterface.
const void* Player::findInterface(SLInterfaceID iid) {
    if (sameId(iid, SL_IID_PLAY)) return &_play.vtbl;
    if (sameId(iid, SL_IID_VOLUME)) return &_volume.vtbl;
    if (sameId(iid, SL_IID_SEEK) && (_exposed & kSeek)) return &_seek.vtbl;
    if (sameId(iid, SL_IID_PREFETCHSTATUS) && (_exposed & kPrefetch)) return &_prefetch.vtbl;
    if (sameId(iid, SL_IID_METADATAEXTRACTION) && (_exposed & kMetadata)) return &_metadata.vtbl;
    if (sameId(iid, SL_IID_ANDROIDSIMPLEBUFFERQUEUE) && (_exposed & kQueue)) return &_queue.vtbl;
    return nullptr;
}

// ---- Interface tables -----------------------------------------------------------------------------------

namespace {

SLresult playSetPlayState(SLPlayItf self, SLuint32 state) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    // Unknown states are turned away here, so setPlayStateLocked only ever gets one of these three
    // from the application.
    if (state != SL_PLAYSTATE_STOPPED && state != SL_PLAYSTATE_PAUSED && state != SL_PLAYSTATE_PLAYING)
        return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    return p->setPlayStateLocked(state);
}

SLresult playGetPlayState(SLPlayItf self, SLuint32* pState) {
    if (!self || !pState) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pState = p->_playState;
    return SL_RESULT_SUCCESS;
}

SLresult playGetDuration(SLPlayItf self, SLmillisecond* pMsec) {
    if (!self || !pMsec) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    // A negative duration, or one too long for the 32-bit result, is reported as SL_TIME_UNKNOWN.
    std::lock_guard<std::mutex> lock(p->_m);
    *pMsec = p->_durationMs < 0 || p->_durationMs >= SL_TIME_UNKNOWN
                 ? SL_TIME_UNKNOWN
                 : static_cast<SLmillisecond>(p->_durationMs);
    return SL_RESULT_SUCCESS;
}

SLresult playGetPosition(SLPlayItf self, SLmillisecond* pMsec) {
    if (!self || !pMsec) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    // Capped one below SL_TIME_UNKNOWN, so that a very long position is not mistaken for an
    // unknown one.
    std::lock_guard<std::mutex> lock(p->_m);
    *pMsec = static_cast<SLmillisecond>(std::min<int64_t>(p->positionMsLocked(), SL_TIME_UNKNOWN - 1));
    return SL_RESULT_SUCCESS;
}

SLresult playRegisterCallback(SLPlayItf self, slPlayCallback callback, void* pContext) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    // Callback and context change under one lock, so a delivery never pairs the new function with
    // the old context. A null callback turns delivery off.
    std::lock_guard<std::mutex> lock(p->_m);
    p->_playCallback = callback;
    p->_playContext = pContext;
    return SL_RESULT_SUCCESS;
}

SLresult playSetCallbackEventsMask(SLPlayItf self, SLuint32 eventFlags) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    // Accepts the lowest five bits, so 0x1F passes and 0x20 is refused. Bits beyond the three that
    // deliverPlayEvents handles are stored and read back, but it makes no call for them.
    if (eventFlags & ~SLuint32(0x1F)) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_eventMask = eventFlags;
    return SL_RESULT_SUCCESS;
}

SLresult playGetCallbackEventsMask(SLPlayItf self, SLuint32* pEventFlags) {
    if (!self || !pEventFlags) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pEventFlags = p->_eventMask;
    return SL_RESULT_SUCCESS;
}

SLresult playSetMarkerPosition(SLPlayItf self, SLmillisecond mSec) {
    if (!self || mSec == SL_TIME_UNKNOWN) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    // A separate flag is needed because 0 is a valid marker position.
    p->_markerSet = true;
    p->_marker = mSec;
    return SL_RESULT_SUCCESS;
}

SLresult playClearMarkerPosition(SLPlayItf self) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    // The old position stays in `_marker` but is ignored while the flag is off.
    p->_markerSet = false;
    return SL_RESULT_SUCCESS;
}

SLresult playGetMarkerPosition(SLPlayItf self, SLmillisecond* pMsec) {
    if (!self || !pMsec) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    // With no marker set the call fails and leaves the output untouched.
    if (!p->_markerSet) return SL_RESULT_PRECONDITIONS_VIOLATED;
    *pMsec = p->_marker;
    return SL_RESULT_SUCCESS;
}

SLresult playSetPositionUpdatePeriod(SLPlayItf self, SLmillisecond mSec) {
    // Zero is refused, so updates can't be switched off through the period; clearing
    // SL_PLAYEVENT_HEADATNEWPOS in the event mask does that.
    if (!self || mSec == 0) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_updatePeriod = mSec;
    return SL_RESULT_SUCCESS;
}

SLresult playGetPositionUpdatePeriod(SLPlayItf self, SLmillisecond* pMsec) {
    if (!self || !pMsec) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pMsec = p->_updatePeriod;
    return SL_RESULT_SUCCESS;
}

SLresult seekSetPosition(SLSeekItf self, SLmillisecond pos, SLuint32 seekMode) {
    if (!self || pos == SL_TIME_UNKNOWN) return SL_RESULT_PARAMETER_INVALID;
    // Both modes are accepted and handled alike, as the mode is not passed on to seekLocked.
    if (seekMode != SL_SEEKMODE_FAST && seekMode != SL_SEEKMODE_ACCURATE) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    return p->seekLocked(pos);
}

SLresult seekSetLoop(SLSeekItf self, SLboolean loopEnable, SLmillisecond startPos, SLmillisecond endPos) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    // Only the whole sound can loop: 0 to SL_TIME_UNKNOWN is accepted, 0 to 5000 is not. When
    // looping is being turned off the positions are ignored.
    if (loopEnable && (startPos != 0 || endPos != SL_TIME_UNKNOWN)) return SL_RESULT_FEATURE_UNSUPPORTED;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_loop = loopEnable != SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
}

SLresult seekGetLoop(SLSeekItf self, SLboolean* pLoopEnabled, SLmillisecond* pStartPos,
                     SLmillisecond* pEndPos) {
    // The bounds are constants, because seekSetLoop takes no others.
    if (!self || !pLoopEnabled || !pStartPos || !pEndPos) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pLoopEnabled = p->_loop ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE;
    *pStartPos = 0;
    *pEndPos = SL_TIME_UNKNOWN;
    return SL_RESULT_SUCCESS;
}

SLresult volumeSetVolumeLevel(SLVolumeItf self, SLmillibel level) {
    // Levels are in millibels, with 0 as the loudest, matching volumeGetMaxVolumeLevel; -600 means
    // 6 dB quieter.
    if (!self || level > 0) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_level = level;
    return SL_RESULT_SUCCESS;
}

SLresult volumeGetVolumeLevel(SLVolumeItf self, SLmillibel* pLevel) {
    if (!self || !pLevel) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pLevel = p->_level;
    return SL_RESULT_SUCCESS;
}

SLresult volumeGetMaxVolumeLevel(SLVolumeItf self, SLmillibel* pMaxLevel) {
    if (!self || !pMaxLevel) return SL_RESULT_PARAMETER_INVALID;
    *pMaxLevel = 0;
    return SL_RESULT_SUCCESS;
}

SLresult volumeSetMute(SLVolumeItf self, SLboolean mute) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    // Mute is kept apart from the level, so unmuting brings back the level last set, even one set
    // while muted.
    p->_mute = mute != SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
}

SLresult volumeGetMute(SLVolumeItf self, SLboolean* pMute) {
    if (!self || !pMute) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pMute = p->_mute ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
}

// Stereo positioning is refused whether it is being turned on or off. The getters still succeed
// and report it as disabled and centred.
SLresult volumeEnableStereoPosition(SLVolumeItf self, SLboolean) {
    return self ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult volumeIsEnabledStereoPosition(SLVolumeItf self, SLboolean* pEnable) {
    if (!self || !pEnable) return SL_RESULT_PARAMETER_INVALID;
    *pEnable = SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
}

SLresult volumeSetStereoPosition(SLVolumeItf self, SLpermille) {
    return self ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult volumeGetStereoPosition(SLVolumeItf self, SLpermille* pStereoPosition) {
    if (!self || !pStereoPosition) return SL_RESULT_PARAMETER_INVALID;
    *pStereoPosition = 0;
    return SL_RESULT_SUCCESS;
}

SLresult prefetchGetStatus(SLPrefetchStatusItf self, SLuint32* pStatus) {
    if (!self || !pStatus) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    // Status and fill level are read in separate calls, so the two may come from different
    // moments.
    std::lock_guard<std::mutex> lock(p->_m);
    *pStatus = p->_prefetchStatus;
    return SL_RESULT_SUCCESS;
}

SLresult prefetchGetFillLevel(SLPrefetchStatusItf self, SLpermille* pLevel) {
    if (!self || !pLevel) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pLevel = p->_fillLevel;
    return SL_RESULT_SUCCESS;
}

SLresult prefetchRegisterCallback(SLPrefetchStatusItf self, slPrefetchCallback callback, void* pContext) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_prefetchCallback = callback;
    p->_prefetchContext = pContext;
    return SL_RESULT_SUCCESS;
}

SLresult prefetchSetCallbackEventsMask(SLPrefetchStatusItf self, SLuint32 eventFlags) {
    // Any bit besides these two fails the call and leaves the previous mask in place.
    if (!self || (eventFlags & ~(SL_PREFETCHEVENT_STATUSCHANGE | SL_PREFETCHEVENT_FILLLEVELCHANGE)))
        return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_prefetchMask = eventFlags;
    return SL_RESULT_SUCCESS;
}

SLresult prefetchGetCallbackEventsMask(SLPrefetchStatusItf self, SLuint32* pEventFlags) {
    if (!self || !pEventFlags) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pEventFlags = p->_prefetchMask;
    return SL_RESULT_SUCCESS;
}

SLresult prefetchSetFillUpdatePeriod(SLPrefetchStatusItf self, SLpermille period) {
    // The period is in thousandths of a full buffer, so 1 to 1000 is the whole usable range.
    if (!self || period <= 0 || period > 1000) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_fillUpdatePeriod = period;
    return SL_RESULT_SUCCESS;
}

SLresult prefetchGetFillUpdatePeriod(SLPrefetchStatusItf self, SLpermille* pPeriod) {
    if (!self || !pPeriod) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pPeriod = p->_fillUpdatePeriod;
    return SL_RESULT_SUCCESS;
}

// Bytes in front of the payload in a metadata item; sizes and copies count from here, not from
// sizeof, which also covers `data` and any padding.
constexpr SLuint32 kMetadataHeader = offsetof(SLMetadataInfo, data);

// Never less than the whole struct, so a short payload still leaves room for an SLMetadataInfo. If
// the header took 24 bytes and the struct 28, a payload of 2 would need 28 and one of 20 would
// need 44.
SLuint32 itemSize(SLuint32 payload) {
    return std::max<SLuint32>(sizeof(SLMetadataInfo), kMetadataHeader + payload);
}

// Fills an item the caller made `room` bytes large.
SLresult fillItem(SLMetadataInfo* item, SLuint32 room, SLuint32 encoding, const void* payload,
                  SLuint32 size) {
    if (!item) return SL_RESULT_PARAMETER_INVALID;
    // Nothing is written unless the header fits. This also keeps the subtraction below from
    // wrapping around.
    if (room < kMetadataHeader) return SL_RESULT_BUFFER_INSUFFICIENT;
    // The full payload size is recorded even when the copy is cut short, so the caller can see how
    // much there was.
    item->size = size;
    item->encoding = encoding;
    std::memset(item->langCountry, 0, sizeof item->langCountry);
    // Copies what fits: with a 24-byte header, a room of 30 and a payload of 20, 6 bytes are
    // copied and SL_RESULT_BUFFER_INSUFFICIENT is returned.
    const SLuint32 copied = std::min(size, room - kMetadataHeader);
    std::memcpy(reinterpret_cast<unsigned char*>(item) + kMetadataHeader, payload, copied);
    return copied < size ? SL_RESULT_BUFFER_INSUFFICIENT : SL_RESULT_SUCCESS;
}

SLresult metaGetItemCount(SLMetadataExtractionItf self, SLuint32* pItemCount) {
    if (!self || !pItemCount) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    // The count is 0 until the format is known, so an application that asks too early sees no
    // items rather than an error.
    std::lock_guard<std::mutex> lock(p->_m);
    *pItemCount = p->_formatKnown ? kMetadataItems : 0;
    return SL_RESULT_SUCCESS;
}

// The caller holds `_m`. Before the format is known every index is invalid.
bool validItem(Player* p, SLuint32 index) {
    return p->_formatKnown && index < kMetadataItems;
}

SLresult metaGetKeySize(SLMetadataExtractionItf self, SLuint32 index, SLuint32* pKeySize) {
    if (!self || !pKeySize) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    // The size given next includes the key's terminating zero, the same length metaGetKey copies.
    if (!validItem(p, index)) return SL_RESULT_PARAMETER_INVALID;
    *pKeySize = itemSize(static_cast<SLuint32>(std::strlen(kMetadataKeys[index]) + 1));
    return SL_RESULT_SUCCESS;
}

SLresult metaGetKey(SLMetadataExtractionItf self, SLuint32 index, SLuint32 keySize, SLMetadataInfo* pKey) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    if (!validItem(p, index)) return SL_RESULT_PARAMETER_INVALID;
    const char* key = kMetadataKeys[index];
    // A null pKey is caught in fillItem, so a bad index is reported before a short buffer.
    return fillItem(pKey, keySize, SL_CHARACTERENCODING_ASCII, key,
                    static_cast<SLuint32>(std::strlen(key) + 1));
}

SLresult metaGetValueSize(SLMetadataExtractionItf self, SLuint32 index, SLuint32* pValueSize) {
    if (!self || !pValueSize) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    if (!validItem(p, index)) return SL_RESULT_PARAMETER_INVALID;
    *pValueSize = itemSize(sizeof(SLuint32));
    return SL_RESULT_SUCCESS;
}

SLresult metaGetValue(SLMetadataExtractionItf self, SLuint32 index, SLuint32 valueSize,
                      SLMetadataInfo* pValue) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    if (!validItem(p, index)) return SL_RESULT_PARAMETER_INVALID;
    // The value is handed over as the raw bytes of an SLuint32 in the machine's own byte order,
    // unlike the keys, which are ASCII text.
    const SLuint32 value = p->_metadataValues[index];
    return fillItem(pValue, valueSize, SL_CHARACTERENCODING_BINARY, &value, sizeof value);
}

SLresult metaAddKeyFilter(SLMetadataExtractionItf self, SLuint32, const void*, SLuint32, const SLchar*,
                          SLuint32, SLuint8) {
    return self ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

// As no filter can be added, there is nothing to clear and the call succeeds.
SLresult metaClearKeyFilter(SLMetadataExtractionItf self) {
    return self ? SL_RESULT_SUCCESS : SL_RESULT_PARAMETER_INVALID;
}

// Queues the pointer and not a copy of the data, so the caller must keep the memory valid while
// the buffer is in use.
SLresult queueEnqueue(SLAndroidSimpleBufferQueueItf self, const void* pBuffer, SLuint32 size) {
    if (!self || !pBuffer || size == 0) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    // A full queue refuses the buffer and stays unchanged: with a capacity of 2, a third Enqueue
    // fails until a buffer completes or the queue is cleared.
    if (p->_buffers.size() >= p->_queueCapacity) return SL_RESULT_BUFFER_INSUFFICIENT;
    // A decoder writes into the caller's buffers, as on a device.
    p->_buffers.push_back({static_cast<unsigned char*>(const_cast<void*>(pBuffer)), size});
    // Called once the new buffer is in place and with `_m` still held.
    p->queueChangedLocked();
    return SL_RESULT_SUCCESS;
}

SLresult queueClear(SLAndroidSimpleBufferQueueItf self) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    // Dropped buffers get no callback and are not added to `_completed`.
    p->_buffers.clear();
    // Goes up even if the queue was empty, so a generation noted before a Clear differs from the
    // one after it.
    ++p->_queueGeneration;
    p->queueChangedLocked();
    return SL_RESULT_SUCCESS;
}

SLresult queueGetState(SLAndroidSimpleBufferQueueItf self, SLAndroidSimpleBufferQueueState* pState) {
    if (!self || !pState) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    // The count covers buffers not yet completed, including one in progress; the index is the
    // running total of completed ones, which Clear does not reset.
    pState->count = static_cast<SLuint32>(p->_buffers.size());
    pState->index = p->_completed;
    return SL_RESULT_SUCCESS;
}

SLresult queueRegisterCallback(SLAndroidSimpleBufferQueueItf self,
                               slAndroidSimpleBufferQueueCallback callback, void* pContext) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    // As on a device: only a stopped player takes a new callback.
    if (p->_playState != SL_PLAYSTATE_STOPPED) return SL_RESULT_PRECONDITIONS_VIOLATED;
    // Null is allowed: completeFrontLocked then retires buffers without a call and without
    // dropping its lock.
    p->_queueCallback = callback;
    p->_queueContext = pContext;
    return SL_RESULT_SUCCESS;
}

}  // namespace

// Entries are matched to the members of SLPlayItf_ by position, so a swap of two with the same
// signature would compile and misroute calls.
const SLPlayItf_ kPlayVtbl = {
    playSetPlayState,
    playGetPlayState,
    playGetDuration,
    playGetPosition,
    playRegisterCallback,
    playSetCallbackEventsMask,
    playGetCallbackEventsMask,
    playSetMarkerPosition,
    playClearMarkerPosition,
    playGetMarkerPosition,
    playSetPositionUpdatePeriod,
    playGetPositionUpdatePeriod,
};

const SLSeekItf_ kSeekVtbl = {seekSetPosition, seekSetLoop, seekGetLoop};

// The get and set functions for stereo position stay in the table although the feature is refused,
// because applications call through these slots without a null check.
const SLVolumeItf_ kVolumeVtbl = {
    volumeSetVolumeLevel,
    volumeGetVolumeLevel,
    volumeGetMaxVolumeLevel,
    volumeSetMute,
    volumeGetMute,
    volumeEnableStereoPosition,
    volumeIsEnabledStereoPosition,
    volumeSetStereoPosition,
    volumeGetStereoPosition,
};

const SLPrefetchStatusItf_ kPrefetchVtbl = {
    prefetchGetStatus,
    prefetchGetFillLevel,
    prefetchRegisterCallback,
    prefetchSetCallbackEventsMask,
    prefetchGetCallbackEventsMask,
    prefetchSetFillUpdatePeriod,
    prefetchGetFillUpdatePeriod,
};

// Both key filter slots are filled too, one refusing and one doing nothing.
const SLMetadataExtractionItf_ kMetadataVtbl = {
    metaGetItemCount, metaGetKeySize,   metaGetKey,         metaGetValueSize,
    metaGetValue,     metaAddKeyFilter, metaClearKeyFilter,
};

// Reached only by players created with kQueue in `_exposed`, as findInterface gives out the handle
// to no others.
const SLAndroidSimpleBufferQueueItf_ kQueueVtbl = {queueEnqueue, queueClear, queueGetState,
                                                   queueRegisterCallback};

}  // namespace ndk::sles
