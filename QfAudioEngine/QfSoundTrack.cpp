/*
 * Builds autoreleased sound tracks; cloning goes through create() with the file name alone, so a
 * copy's audio id starts at -1.
 */
#include "QfAudioEngine/QfSoundTrack.h"

#include <new>

QfSoundTrack* QfSoundTrack::create(const std::string& file) {
    return engine::initAutoreleased(new (std::nothrow) QfSoundTrack(file));
}

QfSoundTrack::QfSoundTrack(const std::string& file) : _filename(file) {}

QfSoundTrack::~QfSoundTrack() = default;

QfSoundTrack* QfSoundTrack::clone() const {
    return create(_filename);
}
