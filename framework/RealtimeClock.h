#pragma once

#include <functional>

#include "engine/ref.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfNotificationCenter.h"

// A present moment the player cannot move by changing the device clock: a stored offset plus the seconds
// since the device booted, a counter that only grows and that nobody can set. The offset comes from the
// network time (the device clock corrected by NTP) at first use, after every NTP answer and after a
// reboot, and is kept in the system profile; after a reboot real time never falls behind the last saved
// moment.
//
// Used on the rendering thread only (the NTP outcomes are delivered there by the network poll).
class RealtimeClock : public engine::Ref, public QfSingleton<RealtimeClock>, public QfNotificationProtocol {
  public:
    // Keys of the system profile's dictionary, each a double.
    static const char* const kSavedBootTimeKey;  // "SAVED_BOOT_TIME": the offset
    static const char* const kSavedMachTimeKey;  // "SAVED_MACH_TIME": seconds since boot at the save
    static const char* const kSavedDiffTimeKey;  // "SAVED_DIFF_TIME"
    static const char* const kSavedNtpTimeKey;   // "SAVED_NTP_TIME": device time of the last NTP request
    static const char* const kSavedNtpDiffKey;   // "SAVED_NTP_DIFF"

    // The network's answers to an NTP exchange.
    static const char* const kNTPSyncCompleteNotification;  // "NTPSyncCompleteNotification"
    static const char* const kNTPSyncFailNotification;      // "NTPSyncFailNotification"

    // NTP is asked at most once in this many seconds of device time...
    static constexpr double kNetworkTimeRequestInterval = 3600.0;
    // ...and always once the last request is older than this.
    static constexpr double kNetworkTimeRefreshAge = 36000.0;

    // Not looked up in the class registry.
    static const char* getClassName() { return nullptr; }
    static RealtimeClock* createInstance() { return qfCreateInstance<RealtimeClock>(); }

    RealtimeClock();
    ~RealtimeClock() override;
    virtual bool init() { return true; }

    // Seconds since 1970.
    double getRealTime();
    // SystemClock.elapsedRealtime through the Java layer, in seconds; 0 when it cannot be called.
    static double getSecondsSinceBoot();
    // The device clock, seconds since 1970 (through its test source below): the wall-clock time the
    // player sees, which the trusted time must not be taken from.
    static double getSystemTime();

    // Asks the network for the time unless that was done less than an hour ago (by the device clock).
    void syncNetworkTime();
    void syncNetworkTimeComplete(QfNotification* notification);
    void syncNetworkTimeFail(QfNotification* notification);
    // From the application's background and terminate hooks.
    void onSuspend();

    // Without a system profile these do nothing.
    void saveMachOffsets();
    void clearMachOffsets();
    void loadMachOffsets();
    void updateAndVerify();

    // The network's time: the NTP-corrected device time in seconds since 1970, and the start of an NTP
    // exchange whose outcome is posted as one of the two notifications above. The network interface lives
    // above the framework, so the library's start-up glue installs it; without one the device clock
    // stands in and no exchange starts.
    struct NetworkTime {
        std::function<double()> time;
        std::function<void()> request;
    };
    static void installNetworkTime(NetworkTime network);

    // Test seams: each replaces one input from outside; an empty function restores the real one.
    // The boot counter in seconds (real: getSecondsSinceBoot's Java call).
    static void setSecondsSinceBootSource(std::function<double()> source);
    // The NTP-corrected device time, seconds since 1970 (real: the installed network time).
    static void setNetworkTimeSource(std::function<double()> source);
    // The device clock, seconds since 1970 (real: gettimeofday).
    static void setSystemTimeSource(std::function<double()> source);
    // Starts an NTP exchange (real: the installed network time's request).
    static void setNetworkTimeRequest(std::function<void()> request);

  private:
    double _offset = 0.0;          // real time minus seconds since boot, in use (0: not yet in this process)
    double _savedOffset = 0.0;     // as last saved or established (0: nothing saved yet)
    double _sinceBoot = 0.0;       // boot counter at the last update
    double _savedSinceBoot = 0.0;  // boot counter at the last save or NTP answer
    double _savedDiff = 0.0;
    double _savedNtpDiff = 0.0;
    double _lastNtpRequest = 0.0;  // device time of the last request, 0: never
};
