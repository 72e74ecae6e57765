#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/application.h"
#include "engine/ref.h"

// The engine's application object of the system: the fixed start-up sequence (random seed, frame rate,
// design resolution, archive, file utilities, profile database, application configuration, audio) and
// every lifecycle event forwarded to the delegate (CustomAppDelegate).
//
// Rendering thread only.
class GameApplication : public engine::Application {
  public:
    // The base design resolution, which the game's delegate replaces.
    static constexpr float kDesignWidth = 480.0f;
    static constexpr float kDesignHeight = 320.0f;
    static const char* const kViewName;  // "QfPortableGameClient"

    // Lifecycle notifications (no sender, no user info).
    static const char* const kDidFinishLaunchingNotification;  // "ApplicationDidFinishLaunchingNotification"
    static const char* const kDidEnterBackgroundNotification;  // "ApplicationDidEnterBackgroundNotification"
    static const char* const
        kWillEnterForegroundNotification;                 // "ApplicationWillEnterForegroundNotification"
    static const char* const kWillTerminateNotification;  // "ApplicationWillTerminateNotification"
    static const char* const kMemoryWarningNotification;  // "ApplicationDidReceiveMemoryWarningNotification"

    // The factory registered under "CustomAppDelegate" at construction: the game installs its delegate's
    // here before the application is made. Empty: the base delegate.
    static void setDelegateFactory(std::function<engine::Ref*()> factory);

    GameApplication();
    ~GameApplication() override;

    static GameApplication* sharedApplication();

    void initGLContextAttrs() override;
    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;

    virtual void applicationDidBecomeActive();
    virtual void applicationWillResignActive();
    virtual void applicationWillTerminate();
    virtual void applicationDidReceiveMemoryWarning();
    virtual void terminateApplication();
    virtual void updateProjection() {}
    virtual void setScreenMode(int /*mode*/) {}
    virtual void autoScreenMode();
    virtual void invokeAutoScreenModeOnNextUpdate() {}
    virtual bool shouldAutoScreenModeOnNextUpdate() { return false; }
    virtual void registerCustomAppDelegate();
    virtual std::string getCrashReportURL();
    virtual bool isApplicationPaused() { return !_running; }
    virtual void onAPKExpansionDownloadStart();
    virtual void onAPKExpansionDownloadStateChanged(int state, std::string text);
    virtual void onAPKExpansionDownloadProgress(int64_t overall, int64_t progress, int64_t speed,
                                                float remaining);

    static void checkCrashLogCallback(int, int, bool, const void*, unsigned);
    static bool isMiniDumpEnabled() { return _bMiniDumpEnabled; }

  private:
    bool _running = false;
    static bool _bMiniDumpEnabled;
};
