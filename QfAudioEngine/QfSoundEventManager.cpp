/*
 * Keeps a table of sound event definitions and a table of shared tracks, fills both from a plist,
 * and plays events from them. The overloads that take a number or a name narrow down to the one
 * that takes an event, which clones the definition, gives the clone the shared tracks and
 * schedules it. The stored definitions therefore stay unstarted and can be played again, even
 * while an earlier play is running. Playing after decoding takes the same path, only later, once
 * the audio engine has answered for each file.
 */
#include "QfAudioEngine/QfSoundEventManager.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "QfAudioEngine/QfAudioEngine.h"
#include "QfAudioEngine/QfSoundEffect.h"
#include "engine/ref_ptr.h"
#include "engine/value.h"
#include "foundation/PlistManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"

const char* const QfSoundEventManager::kSoundEventsPlist = "SoundEvents.plist";

namespace {

// Indexed by EventId, so the order must match the enum. An entry added only to the enum would
// leave a null pointer at the end, from which no std::string can be built.
const char* const kEventNames[QfSoundEventManager::kEventIdCount] = {
    "APPLICATION_DID_ENTER_BACKGROUND",
    "APPLICATION_WILL_ENTER_FOREGROUND",
    "APPLICATION_DID_FINISH_LAUNCHING",
    "APPLICATION_WILL_TERMINATE",
    "APPLICATION_DID_RECEIVE_MEMORY_WARNING",
    "UI_CLICK",
    "UI_OPEN",
    "UI_CLOSE",
    "UI_START",
    "UI_QUIT",
    "UI_ALERT",
    "SETTING_SHOW_MENU",
    "SETTING_HIDE_MENU",
    "SETTING_CLOSE",
    "EARN_GAMEPT",
    "EARN_MONEY",
    "BANNERPOPUP_CLICK",
    "BANNERPOPUP_CLOSE",
    "TAKEOVER_START",
    "TAKEOVER_LOAD",
    "TAKEOVER_FAIL",
    "TAKEOVER_DISMISS",
};

const QfValue* asScalar(const engine::Ref* object) {
    // The cast also gives null for a null object, so callers can pass a lookup's result unchecked.
    const auto* value = dynamic_cast<const QfValue*>(object);
    return value && !value->value().isContainer() ? value : nullptr;
}

// "A.B" -> A × 10000 + B, capped to the int range; false without a ".".
bool parseVersion(const std::string& text, int* version) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return false;
    const int64_t major = engine::leadingInt(text.substr(0, dot).c_str());
    const int64_t minor = engine::leadingInt(text.c_str() + dot + 1);
    // Worked out in 64 bits because a major of 214749 already gives 2147490000, above INT_MAX. For
    // ordinary input, "2.1" gives 20001.
    const int64_t value = major * 10000 + minor;
    *version = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
    return true;
}

}  // namespace

std::string QfSoundEventManager::getSoundEventName(int eventId) {
    if (eventId < 0 || eventId >= kEventIdCount) return std::string();
    return kEventNames[eventId];
}

QfSoundEventManager::QfSoundEventManager() = default;

QfSoundEventManager::~QfSoundEventManager() = default;

bool QfSoundEventManager::init() {
    return true;
}

bool QfSoundEventManager::playSoundEvent(const std::string& name) {
    return playSoundEvent(_events.at(name));
}

bool QfSoundEventManager::handleAdvanceSoundEvent(QfVector*) {
    return false;
}

bool QfSoundEventManager::playSoundEvent(QfSoundEvent* event) {
    if (!event) return false;
    QfSoundEvent* copy = event->clone();
    if (!copy) return false;
    // The clone gets its own map of the same track objects, so adding or removing global tracks
    // later does not change a play already under way.
    copy->addGlobalTracks(&_globalTracks);
    // The clone is autoreleased; from here on the scheduler entry keeps it alive.
    copy->schedule();
    return true;
}

bool QfSoundEventManager::playSoundEvent(int eventId) {
    return playSoundEvent(getSoundEventName(eventId));
}

bool QfSoundEventManager::hasSoundEvent(const std::string& name) const {
    return _events.at(name) != nullptr;
}

bool QfSoundEventManager::hasSoundEvent(int eventId) const {
    return hasSoundEvent(getSoundEventName(eventId));
}

bool QfSoundEventManager::playSoundEventWhenDecoded(const std::string& name) {
    QfSoundEvent* event = _events.at(name);
    if (!event) return false;
    QfAudioEngine* audio = QfAudioEngine::getInstance();
    std::vector<std::string> effects;
    if (audio) {
        for (QfSoundTrack* track : *event->getLocalTracks()) {
            if (!track) continue;
            // The name the play will use.
            const std::string file = audio->updateFileWithSFXExtension(track->getFilename());
            // A file used by two tracks is listed twice and is also answered for twice, so the
            // count still comes out right.
            if (audio->isSoundEffectFile(file)) effects.push_back(file);
        }
    }
    // Also the way taken when there is no audio engine, since nothing was collected then.
    if (effects.empty()) return playSoundEvent(event);
    // The answers come on this thread; the event plays after the last, with the manager kept until then.
    struct Pending {
        engine::RefPtr<QfSoundEventManager> manager;
        engine::RefPtr<QfSoundEvent> event;
        size_t left;
    };
    // The count is complete before the first request goes out, so even an answer given during the
    // loop cannot start the event early. The references keep the event playable if it is removed
    // or replaced by name in the meantime.
    auto pending = std::make_shared<Pending>(Pending{engine::RefPtr<QfSoundEventManager>(this),
                                                     engine::RefPtr<QfSoundEvent>(event), effects.size()});
    for (const std::string& file : effects) {
        // The result is ignored: a failed decode counts as an answer too, and the event still
        // plays. With three files the count goes 2, 1, 0, and the third answer plays it.
        internal::AudioEngine::preloadInBackground(file, [pending](bool) {
            if (--pending->left > 0) return;
            pending->manager->playSoundEvent(pending->event.get());
            // Let go here, on this thread, not wherever the last copy of the callback is destroyed.
            pending->event = nullptr;
            pending->manager = nullptr;
        });
    }
    return true;
}

bool QfSoundEventManager::playSoundEventWhenDecoded(int eventId) {
    return playSoundEventWhenDecoded(getSoundEventName(eventId));
}

void QfSoundEventManager::importSoundEventsPlist(const std::string& name) {
    QfMap* list = PlistManager::sharedManager()->getUpdatedPlistForResource(name.c_str(), false);
    if (!list) return;

    int version = 0;
    // The version only rises: a list with "1.9", worth 10009, leaves the initial 20000 as it is.
    // Its events are added all the same.
    if (parseVersion(QfMapKit::getString(list, "version"), &version) && version > _version)
        _version = version;

    if (_version >= kInitialVersion) {
        if (auto* tracks = dynamic_cast<QfMap*>(list->at("globalTracks"))) {
            for (const auto& entry : *tracks) {
                const QfValue* file = asScalar(entry.second);
                if (!file) continue;
                addGlobalTrack(entry.first, QfSoundTrack::create(file->value().asString()));
            }
        }
    }
    if (auto* events = dynamic_cast<QfMap*>(list->at("events"))) {
        for (const auto& entry : *events) {
            // An unusable definition is skipped, so an event already stored under that name stays.
            if (QfSoundEvent* event = parseSoundEvent(entry.second)) addSoundEvent(entry.first, event);
        }
    }
}

QfSoundEvent* QfSoundEventManager::parseSoundEvent(const engine::Ref* definition) {
    // Any scalar counts as a file name by its string form, a number included.
    if (const QfValue* file = asScalar(definition)) {
        QfSoundEvent* event = QfSoundEvent::create();
        if (!event) return nullptr;
        const std::string name = file->value().asString();
        event->addTrack(QfSoundTrack::create(name));
        QfAudioEngine* audio = QfAudioEngine::getInstance();
        if (audio && audio->isBackGroundMusicFile(name)) {
            // The 0 is the index of the track just added: a literal 0 picks the int constructor of
            // QfSoundTrackRef, not the one for a name.
            event->addEffect(QfPlayBGM::create(0, true, 0.0f));
        } else if (audio && audio->isSoundEffectFile(name)) {
            // A name that is neither music nor a sound effect leaves the event without effects;
            // playing it succeeds but starts no sound.
            event->addEffect(QfPlaySFX::create(0, 1.0f, false, 0.0f));
        }
        return event;
    }

    const auto* dictionary = dynamic_cast<const QfMap*>(definition);
    if (!dictionary) return nullptr;
    QfSoundEvent* event = QfSoundEvent::create();
    if (!event) return nullptr;
    if (auto* tracks = dynamic_cast<QfVector*>(dictionary->at("localTracks"))) {
        for (engine::Ref* entry : *tracks) {
            // Entries that are not scalars take no index: of a file, a dictionary and another
            // file, the second file becomes track 1.
            if (const QfValue* file = asScalar(entry))
                event->addTrack(QfSoundTrack::create(file->value().asString()));
        }
    }
    if (auto* effects = dynamic_cast<QfVector*>(dictionary->at("effects"))) {
        // Unknown effects come back null and are dropped by addEffect(). The list need not be in
        // order of delay, since the event sorts it before it runs.
        for (engine::Ref* entry : *effects) event->addEffect(QfSoundEffect::createWithDictionary(entry));
    }
    return event;
}

bool QfSoundEventManager::isBGMFile(const std::string& file) const {
    QfAudioEngine* audio = QfAudioEngine::getInstance();
    return audio && audio->isBackGroundMusicFile(file);
}

std::string QfSoundEventManager::getFileNameFromEventName(const std::string& name) const {
    QfSoundEvent* event = _events.at(name);
    if (!event || event->getLocalTracks()->empty()) return std::string();
    return event->getLocalTracks()->at(0)->getFilename();
}

void QfSoundEventManager::addGlobalTrack(const std::string& name, QfSoundTrack* track) {
    _globalTracks.insert(name, track);
}

void QfSoundEventManager::removeGlobalTrack(const std::string& name) {
    _globalTracks.erase(name);
}

void QfSoundEventManager::removeAllGlobalTracks() {
    _globalTracks.clear();
}

void QfSoundEventManager::addSoundEvent(const std::string& name, QfSoundEvent* event) {
    _events.insert(name, event);
}

void QfSoundEventManager::removeSoundEvent(const std::string& name) {
    _events.erase(name);
}

void QfSoundEventManager::removeAllSoundEvents() {
    _events.clear();
}

void QfSoundEventManager::fadeToNewBgm(const std::string& file, float duration) {
    QfSoundEvent* event = QfSoundEvent::create();
    if (!event) return;
    const int track = event->addTrack(QfSoundTrack::create(file));
    // With duration 2, this fade runs from 0 to 2, the new music starts at 2 and the second fade
    // runs from 2 to 4. In the frame that reaches 2, the first fade ends before the music starts,
    // because the smaller delay is handled first. The play must be added before the second fade,
    // as their equal delays leave them in the order added.
    event->addEffect(QfFadeBGMVolume::create(0.0f, duration, 0.0f));
    event->addEffect(QfPlayBGM::create(track, true, duration));
    event->addEffect(QfFadeBGMVolume::create(1.0f, duration, duration));
    playSoundEvent(event);
}

void QfSoundEventManager::fadeOutBGMDidFinish(float) {}
