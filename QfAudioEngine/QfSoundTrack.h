#pragma once

#include <string>

#include "engine/ref.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

// One sound file of a sound event, with the audio id of its latest play (-1 when none).
class QfSoundTrack : public engine::Ref {
  public:
    static QfSoundTrack* create(const std::string& file);

    explicit QfSoundTrack(const std::string& file);
    ~QfSoundTrack() override;

    // The same file, not played yet.
    QfSoundTrack* clone() const;

    const std::string& getFilename() const { return _filename; }
    int getAudioId() const { return _audioId; }
    void setAudioId(int audioId) { _audioId = audioId; }

  private:
    int _audioId = -1;
    std::string _filename;
};

// An event's own tracks by index, and the tracks shared by every event by name.
using QfSoundTrackVector = QfTVector<QfSoundTrack*>;
using QfSoundTrackMap = QfTMap<std::string, QfSoundTrack*>;
