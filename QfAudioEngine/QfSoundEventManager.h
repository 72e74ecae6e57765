#pragma once

#include <string>

#include "QfAudioEngine/QfSoundEvent.h"
#include "QfAudioEngine/QfSoundTrack.h"
#include "engine/ref.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

// The named sound events the game plays, defined in "SoundEvents.plist", and the global tracks they share.
// Game code names events, never sound files.
//
// "SoundEvents.plist": "version" ("A.B", worth A × 10000 + B), "globalTracks" (name -> file) and "events"
// (name -> definition). A definition is a file name (music plays looping, a sound effect once) or a
// dictionary with "localTracks" (file names) and "effects" (dictionaries with "name", the effect's class,
// and its keys).
//
// Rendering thread only.
class QfSoundEventManager : public engine::Ref, public QfSingleton<QfSoundEventManager> {
  public:
    static const char* const kSoundEventsPlist;  // "SoundEvents.plist"
    static constexpr int kInitialVersion = 20000;

    // The fixed events played by number.
    enum EventId {
        APPLICATION_DID_ENTER_BACKGROUND = 0,
        APPLICATION_WILL_ENTER_FOREGROUND,
        APPLICATION_DID_FINISH_LAUNCHING,
        APPLICATION_WILL_TERMINATE,
        APPLICATION_DID_RECEIVE_MEMORY_WARNING,
        UI_CLICK,
        UI_OPEN,
        UI_CLOSE,
        UI_START,
        UI_QUIT,
        UI_ALERT,
        SETTING_SHOW_MENU,
        SETTING_HIDE_MENU,
        SETTING_CLOSE,
        EARN_GAMEPT,
        EARN_MONEY,
        BANNERPOPUP_CLICK,
        BANNERPOPUP_CLOSE,
        TAKEOVER_START,
        TAKEOVER_LOAD,
        TAKEOVER_FAIL,
        TAKEOVER_DISMISS,
        kEventIdCount
    };
    // The name of a fixed event; "" for any other number.
    static std::string getSoundEventName(int eventId);

    static const char* getClassName() { return "QfSoundEventManager"; }
    static QfSoundEventManager* createInstance() { return qfCreateInstance<QfSoundEventManager>(); }

    QfSoundEventManager();
    ~QfSoundEventManager() override;

    virtual bool init();
    // Plays a copy of the named event; false for an unknown name.
    virtual bool playSoundEvent(const std::string& name);
    // An array is not a definition of the current format: nothing plays, false.
    virtual bool handleAdvanceSoundEvent(QfVector* definition);

    // Plays a copy of the event with the manager's global tracks; false for null.
    bool playSoundEvent(QfSoundEvent* event);
    bool playSoundEvent(int eventId);
    bool hasSoundEvent(const std::string& name) const;
    bool hasSoundEvent(int eventId) const;
    // Plays the event once the sound effects among its local tracks are decoded, without holding the
    // rendering thread: the play follows their decodes a frame or two later. Played before anything
    // decoded it, a short sound starts its decode at the play and streams that one play instead. Music
    // streams in any case; an event without effects to decode plays at once. True when the event exists.
    bool playSoundEventWhenDecoded(const std::string& name);
    bool playSoundEventWhenDecoded(int eventId);

    // Adds the list's global tracks and events, replacing those of the same names. A missing list does
    // nothing; a "version" that is not "A.B" is ignored.
    void importSoundEventsPlist(const std::string& name);
    // One event definition; null when it is neither a file name nor a dictionary. Autoreleased.
    QfSoundEvent* parseSoundEvent(const engine::Ref* definition);

    bool isBGMFile(const std::string& file) const;
    // The file of the event's first local track; "" when unknown or without tracks.
    std::string getFileNameFromEventName(const std::string& name) const;

    void addGlobalTrack(const std::string& name, QfSoundTrack* track);
    void removeGlobalTrack(const std::string& name);
    void removeAllGlobalTracks();
    void addSoundEvent(const std::string& name, QfSoundEvent* event);
    void removeSoundEvent(const std::string& name);
    void removeAllSoundEvents();

    // Fades the music out over duration, then starts file looping and fades it in over duration.
    void fadeToNewBgm(const std::string& file, float duration);
    void fadeOutBGMDidFinish(float time);

    int getVersion() const { return _version; }
    QfSoundTrackMap* getGlobalTracks() { return &_globalTracks; }
    QfSoundEvent* getSoundEvent(const std::string& name) const { return _events.at(name); }

  private:
    int _version = kInitialVersion;
    QfSoundTrackMap _globalTracks;
    QfTMap<std::string, QfSoundEvent*> _events;
};
