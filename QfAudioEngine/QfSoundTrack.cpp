#include "QfAudioEngine/QfSoundTrack.h"

#include <new>

QfSoundTrack* QfSoundTrack::create(const std::string& file) {
    auto* track = new (std::nothrow) QfSoundTrack(file);
    if (track) track->autorelease();
    return track;
}

QfSoundTrack::QfSoundTrack(const std::string& file) : _filename(file) {}

QfSoundTrack::~QfSoundTrack() = default;

QfSoundTrack* QfSoundTrack::clone() const {
    return create(_filename);
}
