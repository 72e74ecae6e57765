#pragma once

#include <string>

#include "engine/layer.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "toolkit/nodes/QfNodeProtocol.h"

class QfNotification;

// Where a modal layer comes in from and goes back to. Other values slide without an offset.
enum QfModalTransitionStyle : int {
    kQfModalTransitionStyleSlideFromBottom = 0,
    kQfModalTransitionStyleSlideFromTop = 1,
    kQfModalTransitionStyleSlideFromRight = 2,
    kQfModalTransitionStyleSlideFromLeft = 3,
    kQfModalTransitionStyleFade = 4,
};

// The base of every screen: the root scene builds one per program state, and a screen may present
// another one modally on top of itself (as its child).
//
// Hooks run in a fixed order. Entering a program state: layerWillEnterProgramState -> layerWillAppear,
// then layerDidEnterProgramState -> layerDidAppear -> the root scene's didEnterProgramState; quitting
// likewise with the disappear hooks and didQuitProgramState. A screen that overrides a will-hook may call
// the matching did-hook later (after an animation); the root scene waits for it.
//
// Touches: every disappearing layer blocks the touch dispatcher once and every appearing layer releases
// one block, so touches stay off while a layer is on its way in or out.
//
// Every initialised layer observes the back and menu keys' notifications, whether it is the screen or a
// modal layer; the handle hooks decide what a key does. Rendering thread only.
class StandardLayer : public engine::Layer, public QfNodeProtocol {
  public:
    static constexpr float kDefaultModalTransitionDuration = 0.35f;
    static const char* const
        kCannotPresentMessage;  // "Cannot present layer because another layer is presenting"

    // A bare layer, constructed only (not initialised): the screen of a state nobody knows.
    static StandardLayer* create();

    ~StandardLayer() override;

    // setUserInfo, then init.
    virtual bool initWithUserInfo(QfMap* userInfo);
    virtual QfMap* getUserInfo();
    // Keeps the map (retained); null or the map already held changes nothing.
    virtual void setUserInfo(QfMap* userInfo);

    virtual void layerWillAppear(bool animated);
    // Releases one block of the touch dispatcher.
    virtual void layerDidAppear(bool animated);
    // Blocks the touch dispatcher once.
    virtual void layerWillDisappear(bool animated);
    virtual void layerDidDisappear(bool animated);

    virtual void handleKeyBackClicked();
    virtual void handleKeyMenuClicked();
    virtual void keyBackClicked(QfNotification* notification);
    virtual void keyMenuClicked(QfNotification* notification);

    // Adds the layer as a child and runs its present hooks and animation; refused (logged) while another
    // modal layer is presented.
    virtual void presentModalLayer(StandardLayer* layer, bool animated);
    // The deepest modal layer below this one goes; a layer presenting nothing passes the request to its
    // parent layer, so a modal layer can dismiss itself.
    virtual void dismissModalLayer(bool animated);
    virtual StandardLayer* getModalLayer();
    // The parent node when it is a StandardLayer.
    virtual StandardLayer* getParentLayer();
    virtual void setModalTransitionDuration(float duration);
    virtual float getModalTransitionDuration();
    virtual void setModalTransitionStyle(QfModalTransitionStyle style);
    virtual QfModalTransitionStyle getModalTransitionStyle();
    virtual void layerWillPresent(bool animated);
    virtual void layerDidPresent(bool animated);
    virtual void layerWillDismiss(bool animated);
    // Removes this layer from its parent.
    virtual void layerDidDismiss(bool animated);
    virtual void handlePresentModalLayerAnimation(QfModalTransitionStyle style, bool animated);
    virtual void handleDismissModalLayerAnimation(QfModalTransitionStyle style, bool animated);

    virtual void layerWillEnterProgramState(int state, QfMap* userInfo);
    virtual void layerDidEnterProgramState(int state, QfMap* userInfo);
    virtual void layerWillQuitProgramState(int state, QfMap* userInfo);
    virtual void layerDidQuitProgramState(int state, QfMap* userInfo);

    virtual bool layerCouldShowBanner();
    virtual bool layerBannerAnimated();
    virtual std::string layerBannerZone();

    // The engine layer's initialisation, then the key observers.
    bool init() override;

    // Called by the root scene only.
    void enterProgramState(int state, QfMap* userInfo);
    void quitProgramState(int state, QfMap* userInfo);

  protected:
    StandardLayer();

    // Where a slide of the style starts (present) or ends (dismiss).
    engine::Vec2 offscreenOffset(QfModalTransitionStyle style) const;

    engine::RefPtr<QfMap> _userInfo;
    // Retained while presented (it is also a child of this layer).
    engine::RefPtr<StandardLayer> _modalLayer;
    float _modalTransitionDuration = kDefaultModalTransitionDuration;
    QfModalTransitionStyle _modalTransitionStyle = kQfModalTransitionStyleSlideFromBottom;
    bool _couldShowBanner = false;
    bool _bannerAnimated = false;
    std::string _bannerZone = "banner";
};
