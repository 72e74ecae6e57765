#pragma once

namespace engine {

// The engine's application object: one per process, made by the platform glue when the library loads.
// The engine asks it for the GL context attributes before the surface exists, calls the launch callback
// from run() once the renderer has started, and the pause and resume callbacks as the platform's activity
// goes to the background and back.
//
// Rendering thread only.
class Application {
  public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The application made last, or null.
    static Application* getInstance();

    virtual void initGLContextAttrs() {}
    // True when launching succeeded.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;

    // Starts the application: the launch callback. Returns 0 when it succeeded, 1 otherwise.
    int run();
};

}  // namespace engine
