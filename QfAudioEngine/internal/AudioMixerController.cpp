/*
 * Keeps a list of tracks and mixes them, one fixed-size block per call, into a 16-bit buffer the
 * controller owns. Adding a track only puts it on the list; the next mix gives it a mixer name,
 * and from then on the mixer pulls frames straight from the track. Each mix first acts on every
 * track's state, then runs the mixer, then drops finished tracks and reports them as destroyed.
 * One mutex guards the list, and a separate atomic flag lets the destructor wait for a running
 * mix. init() has to succeed before the first mix, since it creates the mixer.
 */
#include "QfAudioEngine/internal/AudioMixerController.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "QfAudioEngine/internal/AudioMixer.h"
#include "QfAudioEngine/internal/AudioPrimitives.h"
#include "QfAudioEngine/internal/Track.h"
#include "ndk/android_log.h"

namespace internal {

namespace {
constexpr const char* kTag = "AudioMixerController";
}

AudioMixerController::AudioMixerController(int bufferFrames, int sampleRate, int channelCount)
    : bufferFrames(bufferFrames), sampleRate(sampleRate) {
    // Counted in bytes: 100 frames of 2 channels give 400.
    outputBlockSize = static_cast<size_t>(bufferFrames) * channelCount * sizeof(int16_t);
    // aligned_alloc wants a multiple of the alignment.
    const size_t alloc = (outputBlockSize + 31) / 32 * 32;
    // 400 bytes round up to 416, that is 13 blocks of 32. A size of zero still gets 32 bytes, so a
    // null pointer here means only that the allocation failed.
    outputBlock = static_cast<int16_t*>(std::aligned_alloc(32, alloc == 0 ? 32 : alloc));
    if (outputBlock) std::memset(outputBlock, 0, alloc == 0 ? 32 : alloc);
}

AudioMixerController::~AudioMixerController() {
    while (mixing.load()) std::this_thread::sleep_for(std::chrono::microseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    delete mixer;
    std::free(outputBlock);
    // Tracks still here will never leave in a mix: their players end now instead of leaking.
    std::vector<Track*> left;
    {
        std::lock_guard<std::mutex> lock(tracksMutex);
        // Emptying the list under the lock and calling back after it is released means a callback
        // runs without tracksMutex held.
        left.swap(tracks);
    }
    for (Track* track : left)
        if (track->onStateChanged) track->onStateChanged(Track::State::DESTROYED);
}

// Returns false when the constructor got no buffer, when the block would have no frames, or when
// the mixer cannot be allocated; the nothrow form turns that last case into a null pointer.
bool AudioMixerController::init() {
    if (!outputBlock || bufferFrames <= 0) return false;
    mixer = new (std::nothrow) AudioMixer(static_cast<size_t>(bufferFrames),
                                          static_cast<uint32_t>(sampleRate), AudioMixer::MAX_NUM_TRACKS);
    return mixer != nullptr;
}

// Adding a track twice has no effect. Only the pointer is kept, so the track must stay valid until
// DESTROYED is reported for it.
void AudioMixerController::addTrack(Track* track) {
    std::lock_guard<std::mutex> lock(tracksMutex);
    if (std::find(tracks.begin(), tracks.end(), track) == tracks.end()) tracks.push_back(track);
}

// Relies on the numeric order of Track::State: every value below PAUSED counts as playing.
bool AudioMixerController::hasPlayingTacks() {
    std::lock_guard<std::mutex> lock(tracksMutex);
    for (Track* t : tracks)
        // A stopped track needs one more mix to leave the mixer; without it the track and its player
        // would linger until some other sound plays.
        if (static_cast<int>(t->getState()) < static_cast<int>(Track::State::PAUSED) ||
            t->getState() == Track::State::STOPPED)
            return true;
    return false;
}

size_t AudioMixerController::trackCount() {
    std::lock_guard<std::mutex> lock(tracksMutex);
    return tracks.size();
}

// Leaves the ramp argument at its default of false, so new gains apply at once.
static void setVolumes(AudioMixer* mixer, int name, gain_minifloat_packed_t lr) {
    float left = float_from_gain(gain_minifloat_unpack_left(lr));
    float right = float_from_gain(gain_minifloat_unpack_right(lr));
    mixer->setVolume(name, left, right);
}

// Fails only when the mixer has no name to give, for instance with all 32 in use; the track is
// then left unchanged. Channel mask 3 has two bits set, one for each stereo channel.
bool AudioMixerController::registerTrack(Track* track) {
    const int name = mixer->getTrackName(3, AUDIO_FORMAT_PCM_16_BIT, 0);
    if (name < 0) return false;
    mixer->setBufferProvider(name, track);
    mixer->setMainBuffer(name, outputBlock);
    mixer->setMixerFormat(name, AUDIO_FORMAT_PCM_16_BIT);
    mixer->setFormat(name, AUDIO_FORMAT_PCM_16_BIT);
    mixer->setMixerChannelMask(name, 3);
    mixer->setChannelMask(name, 3);
    track->setState(Track::State::PLAYING);
    track->setName(name);
    mixer->enable(name);
    // Reading the volume and clearing the flag under one lock keeps a change made under that lock
    // from being marked as applied when it was not.
    std::lock_guard<std::mutex> volumeLock(track->volumeDirtyMutex());
    setVolumes(mixer, name, track->getVolumeLR());
    track->setVolumeDirty(false);
    track->setInitialized(true);
    return true;
}

void AudioMixerController::mixOneFrame() {
    mixing.store(true);
    {
        std::lock_guard<std::mutex> lock(tracksMutex);
        // Tracks to drop are collected here because erasing from the list inside the loop would
        // invalidate its iterators.
        std::vector<Track*> removal;
        for (Track* track : tracks) {
            // A track that cannot get a mixer name is dropped at once.
            auto ensureRegistered = [&]() {
                if (track->isInitialized()) return true;
                if (registerTrack(track)) return true;
                removal.push_back(track);
                return false;
            };
            bool dropped = false;
            switch (track->getState()) {
                case Track::State::IDLE:
                    dropped = !ensureRegistered();
                    break;
                case Track::State::PLAYING: {
                    if (!(dropped = !ensureRegistered())) {
                        std::lock_guard<std::mutex> volumeLock(track->volumeDirtyMutex());
                        if (track->isVolumeDirty()) {
                            setVolumes(mixer, track->getName(), track->getVolumeLR());
                            track->setVolumeDirty(false);
                        }
                    }
                    break;
                }
                case Track::State::RESUMED:
                    if ((dropped = !ensureRegistered())) break;
                    if (track->getPrevState() == Track::State::PAUSED) {
                        mixer->enable(track->getName());
                        track->setState(Track::State::PLAYING);
                    } else {
                        __android_log_print(ANDROID_LOG_WARN, kTag,
                                            "Previous state (%d) isn't PAUSED, couldn't resume!",
                                            static_cast<int>(track->getPrevState()));
                    }
                    break;
                case Track::State::PAUSED:
                    if ((dropped = !ensureRegistered())) break;
                    if (track->getPrevState() == Track::State::PLAYING ||
                        track->getPrevState() == Track::State::RESUMED) {
                        mixer->disable(track->getName());
                    } else {
                        __android_log_print(ANDROID_LOG_WARN, kTag,
                                            "Previous state (%d) isn't PLAYING, couldn't pause!",
                                            static_cast<int>(track->getPrevState()));
                    }
                    break;
                case Track::State::STOPPED:
                    if (track->isInitialized() && track->getPrevState() != Track::State::IDLE) {
                        mixer->deleteTrackName(track->getName());
                        track->setInitialized(false);
                    }
                    removal.push_back(track);
                    dropped = true;
                    break;
                default:
                    break;
            }
            if (dropped) continue;
            // The state is read again because the switch may just have moved the track to PLAYING.
            if (track->getState() == Track::State::PLAYING && track->hasHandedOutAllFrames()) {
                if (track->isLoop()) {
                    // A looping track keeps its mixer name and its place in the list.
                    track->reset();
                } else {
                    // The name is released before process() runs, so the mixer no longer pulls
                    // from a finished track.
                    mixer->deleteTrackName(track->getName());
                    track->setInitialized(false);
                    removal.push_back(track);
                    track->setState(Track::State::OVER);
                }
            }
        }

        // With 3 tracks and 1 leaving, the mixer runs for the other 2. With none staying, or an
        // empty list, it is skipped, and the block is zeroed so that the previous mix is not heard
        // again.
        if (tracks.size() != removal.size()) {
            mixer->process(AudioBufferProvider::kInvalidPTS);
        } else {
            std::memset(outputBlock, 0, outputBlockSize);
        }

        // Callbacks run here with tracksMutex held, and it is not recursive: they must not call
        // addTrack, hasPlayingTacks or trackCount on this thread.
        for (Track* track : removal) {
            tracks.erase(std::remove(tracks.begin(), tracks.end(), track), tracks.end());
            if (track->onStateChanged)
                track->onStateChanged(Track::State::DESTROYED);
            else
                __android_log_print(ANDROID_LOG_ERROR, kTag, "track (%p) was released ...",
                                    static_cast<void*>(track));
        }
    }
    mixing.store(false);
}

}  // namespace internal
