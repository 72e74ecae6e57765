#pragma once

#include <cstdint>
#include <string>

#include "foundation/AutoClassManager.h"
#include "framework/CustomAppDelegate.h"

// The game's application delegate. The library installs its factory as the application object's
// delegate factory when it is loaded, so the application object registers it under "CustomAppDelegate".
// It sets the game's design resolution, registers the game's root scene ("RootScene") and player state
// ("GameStateManager") in its launch hook, before either is first used, starts the Facebook bridge, and
// schedules the reminder that energy is full when the application goes to the background.
//
// Rendering thread only.
class TbAppDelegate : public CustomAppDelegate {
  public:
    static constexpr float kDesignWidth = 960.0f;
    static constexpr float kDesignHeight = 720.0f;
    // The engine's code for Android.
    static constexpr int kTargetPlatformAndroid = 3;
    static const char* const kEnergyFullMessageKey;  // "LOCAL_NOTIFICATION_ENERGY_FULL"
    // The energy-full reminder's notification id.
    static constexpr int kEnergyFullNotificationID = 1;
    // No reminder sooner than an hour; none earlier than 08:00 local time.
    static constexpr double kMinReminderDelay = 3600.0;
    static constexpr int kFirstReminderHour = 8;
    // A delay beyond a year comes only from a broken save (a recovery start far in the future).
    static constexpr double kMaxReminderDelay = 365.0 * 24 * 3600;

    // What the last background hook did about the reminder.
    enum class ReminderOutcome {
        None,        // no background hook yet
        Off,         // the player switched reminders off
        EnergyFull,  // nothing to remind of
        Night,       // it would fire before 08:00 local time: none
        Scheduled,
    };
    struct Reminder {
        ReminderOutcome outcome = ReminderOutcome::None;
        // Whole seconds from the hook to the reminder, when one was worked out.
        int64_t delay = 0;
    };

    // ---- Rules ----
    // Seconds from now until the last missing energy unit arrives: interval * (max - 1 - energy) +
    // interval + start - now, at least kMinReminderDelay. A result that is not a number or beyond
    // kMaxReminderDelay (broken save data) is logged and held to those bounds.
    static double energyFullDelay(double interval, int maxEnergy, int energy, double start, double now);
    // Whether a reminder `delay` seconds after the device time `systemNow` (seconds since 1970) fires at
    // kFirstReminderHour or later local time, on whatever day; false for a time that cannot be read.
    static bool reminderFallsInDaytime(double systemNow, int64_t delay);

    // Created through the factory the application object registers under "CustomAppDelegate".
    static TbAppDelegate* createInstance();
    // Makes the application object use this delegate: done once when the library loads; for hosts and
    // tests that took the factory away.
    static void install();

    // Read by the chapter home screen's tutorial-video code.
    static int getTargetPlatform() { return kTargetPlatformAndroid; }

    TbAppDelegate();
    ~TbAppDelegate() override;

    // The base's launch hook; when it succeeds, the game's root scene and player state registered and the
    // Facebook bridge started. False, registering nothing, when the base fails.
    bool applicationDidFinishLaunching() override;
    // The base's background hook, then scheduleEnergyFullReminder.
    void applicationDidEnterBackground() override;
    // 960 x 720 with a fixed height, whatever the screen's aspect ratio.
    void autoScreenMode() override;
    std::string getSoundEventPlist() override { return "SoundEvents.plist"; }
    std::string getCrashReportURL() override { return ""; }

    // Cancels every pending local notification, then, with reminders on and energy below its maximum,
    // posts notification kEnergyFullNotificationID for the moment the bar is full, unless that falls
    // before 08:00 local time.
    virtual void scheduleEnergyFullReminder();
    const Reminder& getLastReminder() const { return _lastReminder; }

  private:
    Reminder _lastReminder;
};
