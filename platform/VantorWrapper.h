#pragma once

#include <atomic>
#include <string>

#include "engine/ref.h"
#include "foundation/QfMap.h"

struct VantorTakeoverCallbacks;

// The native side of the Vantor SDK in the application's Java layer: analytics events and full-screen
// takeovers (advertisements, information pages). A process-wide singleton, created on first use on the
// rendering thread and kept for the whole process.
//
// A screen that wants a takeover allows one (setShouldShowTakeover(true)) and then reports the event
// named after the place; whether anything is shown is decided on the Java side, which reports back
// through the takeover callbacks. While a takeover is on screen the director's frame loop is stopped,
// so notifications queued meanwhile are delivered once it has been dismissed.
class VantorWrapper : public engine::Ref {
  public:
    // Notification names and the user-info key; each text equals the constant's name. The user info
    // holds the place under kVantorWrapperTakeoverKey.
    static const char* const kVantorWrapperOnTakeoverDidLoadNotification;
    static const char* const kVantorWrapperOnTakeoverDidFailNotification;
    static const char* const kVantorWrapperOnTakeoverDidDismissNotification;
    static const char* const kVantorWrapperTakeoverKey;

    // Made on first use, which initialises the Java side.
    static VantorWrapper* getInstance();

    // Reports an analytics event: the name and the parameters' compact JSON ("" for no map). Needs no
    // instance; dropped without a report when the Java side is missing.
    static void reportAppEvent(const std::string& name, QfMap* params);

    // The SDK's install identifier; "" without the Java side.
    std::string getInstallId();
    // Whether the SDK has a takeover (for example a rewarded video) loaded for the place.
    bool hasTakeover(const std::string& place);
    // Whether a takeover that loads from now on may be shown; true at start.
    void setShouldShowTakeover(bool shouldShow) { _shouldShowTakeover.store(shouldShow); }
    bool getShouldShowTakeover() const { return _shouldShowTakeover.load(); }
    bool isShowingTakeover() const { return _showingTakeover.load(); }

  private:
    friend struct VantorTakeoverCallbacks;
    VantorWrapper() = default;

    // Written by the takeover callbacks on Java threads.
    std::atomic<bool> _shouldShowTakeover{true};
    std::atomic<bool> _showingTakeover{false};
};
