#pragma once

#include <cstdint>
#include <string>

#include "engine/ref.h"
#include "toolkit/nodes/QfNodeProtocol.h"

// The application's overridable delegate: the framework's default reactions to every lifecycle event.
// Found through the class registry under "CustomAppDelegate", so the game substitutes its own subclass.
//
// Rendering thread only.
class CustomAppDelegate : public engine::Ref, public QfNodeProtocol {
  public:
    static const char* getClassName() { return "CustomAppDelegate"; }
    // The registered class's instance on first use, else the base delegate; retained. Null only when
    // allocation or init fails.
    static CustomAppDelegate* sharedManager();
    static CustomAppDelegate* createInstance();
    static void releaseManager();

    CustomAppDelegate();
    ~CustomAppDelegate() override;

    virtual bool init() { return true; }
    // The advertising key and configuration: none here.
    virtual const char* vantorAPIKey() { return nullptr; }
    virtual engine::Ref* vantorConfig() { return nullptr; }
    // False stops the start-up before the root scene runs.
    virtual bool applicationDidFinishLaunching();
    virtual void applicationDidEnterBackground();
    virtual void applicationWillEnterForeground();
    virtual void applicationDidBecomeActive();
    virtual void applicationWillResignActive();
    virtual void applicationWillTerminate();
    virtual void applicationDidReceiveMemoryWarning();
    // Chooses the design resolution: 480 x 320, fixed width below an aspect ratio of 1.45, else fixed
    // height.
    virtual void autoScreenMode();
    virtual void setCanAutorotate(bool can) { _canAutorotate = can; }
    virtual bool getCanAutorotate() { return _canAutorotate; }
    // Requests the root scene's first program state, then runs the scene.
    virtual void runScene();
    virtual std::string getSoundEventPlist() { return "SoundEvents.plist"; }
    virtual std::string getCrashReportURL() { return ""; }
    virtual bool getAPKExpansionDownloadStarted() { return _expansionDownloadStarted; }
    virtual void onAPKExpansionDownloadStart() { _expansionDownloadStarted = true; }
    virtual void onAPKExpansionDownloadStateChanged(int /*state*/, std::string /*text*/) {}
    virtual void onAPKExpansionDownloadProgress(int64_t /*overall*/, int64_t /*progress*/, int64_t /*speed*/,
                                                float /*remaining*/) {}

    bool isSceneStarted() const { return _sceneStarted; }

  private:
    bool _expansionDownloadStarted = false;
    bool _sceneStarted = false;
    bool _canAutorotate = true;

    static CustomAppDelegate* _pSharedManager;
};
