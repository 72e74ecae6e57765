#pragma once

#include "QfAudioEngine/internal/AudioPlayerProvider.h"

namespace qftest {

// Plays a device of the given Android API level while the guard lives (the audio back end decodes short
// files for its mixer from API 17 on, and streams everything below); afterwards the level is asked of
// the Java helper again, as at start. A level of 0 asks Java from the outset.
class SdkVersion {
  public:
    explicit SdkVersion(int level = 0) { set(level); }
    ~SdkVersion() { internal::overrideSDKVersion(0); }
    SdkVersion(const SdkVersion&) = delete;
    SdkVersion& operator=(const SdkVersion&) = delete;

    void set(int level) { internal::overrideSDKVersion(level); }
};

}  // namespace qftest
