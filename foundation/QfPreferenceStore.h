#pragma once

#include <string>

// The player's small settings that outlive the process (the chosen language). They are kept in the
// profile store, which lives above the foundation: it installs its implementation here at start-up.
// Without one nothing is remembered and nothing can be changed.
//
// Rendering thread only.
class QfPreferenceStore {
  public:
    virtual ~QfPreferenceStore() = default;

    // The value stored under key as text; "" when it is absent or there is nowhere to keep it.
    virtual std::string getText(const char* key) = 0;
    // Stores text under key and writes it out at once. False, storing nothing, when there is nowhere to
    // keep it (no system profile).
    virtual bool setTextAndCommit(const char* key, const std::string& text) = 0;

    // The installed store (not owned: it outlives every use), or null. install(nullptr) removes it.
    static void install(QfPreferenceStore* store);
    static QfPreferenceStore* installed();
};
