#pragma once

#include <string>

#include "framework/StandardLayer.h"

// The base of loading screens. When it appears it starts the asset preloader (one frame later, so that
// the screen's first frame is drawn before decoding begins) and turns the preloader's progress and
// completion notifications into hooks. Idle -> loading (loadingDidStarted) -> finished
// (loadingDidFinished). Rendering thread only.
class LoadingLayer : public StandardLayer {
  public:
    ~LoadingLayer() override;

    virtual bool isLoading();
    virtual bool isFinished();
    // True in the base.
    virtual bool shouldAutoStartLoading();
    virtual void loadingWillStart();
    // Starts the preloader; true.
    virtual bool loadingDidStarted();
    virtual void loadingProgressUpdated(float progress, const std::string& fileName);
    virtual void loadingDidFinished();
    virtual void preloadProgress(QfNotification* notification);
    virtual void preloadDidFinish(QfNotification* notification);

    // The base's, then the preloader's notifications, from any preloader.
    bool initWithUserInfo(QfMap* userInfo) override;
    void layerDidAppear(bool animated) override;
    // Once loading has finished the back key opens the quit dialog; before that it does nothing.
    void handleKeyBackClicked() override;

  protected:
    LoadingLayer();

    bool _loading = false;
    bool _finished = false;
};
