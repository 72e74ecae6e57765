#pragma once

#include <string>

#include "foundation/QfNotificationCenter.h"
#include "game/core/TbCommon.h"
#include "game/core/natru/Popup.h"

class QfNotification;
class QfUIButton;
class TbMainMenuDelegate;

// The chapter home screen's detail of the selected scene: its picture, name, star progress, the points
// still missing for the next star, the energy a round costs and the start button that pays it and
// launches the round (through the hidden-object loading state). A rewarded video offered by the discount
// button halves the price of the next paid start; the flag is the save's, one for all scenes. Challenge
// scenes show their own panel.
//
// Scene file "TbSceneDetailMenu.ccb": below "menuNode" the "startButton" (a QfUIButton with a child
// "costIcon"), "sceneNameLabel", "nextStarLabel", "sceneThumbnail", "starNode" (a TbSceneStarNode),
// "sceneContentNode", "challengeModeNode", "quantityLabel", "chapterNameLabel",
// "challengeSceneNameLabel", "discountAdBtn", "collectionItemBtn" and the "closeButton". Missing nodes
// are logged and skipped.
//
// Rendering thread only.
class TbSceneDetailMenu : public natru::Popup, public QfNotificationProtocol {
  public:
    static const char* const kCCBFile;       // "TbSceneDetailMenu.ccb"
    static const char* const kVideoPlace;    // "IAPMenuVideoAd"
    static const char* const kEnergyStreak;  // "px_streak_energy"
    static constexpr float kStreakDuration = 0.8f;
    static constexpr float kStreakRate = 50.0f;
    static constexpr float kPriceCountDuration = 0.5f;
    // The loading state before the round.
    static constexpr int kRoundLoadingState = 6;

    // ---- Rules ----
    // The price of a start: the scene's requirement, halved and rounded down with the half-price flag; a
    // negative requirement (bad data) costs nothing.
    static int requiredEnergy(int requirement, bool halfPrice);
    // The points still missing for the next star: the threshold of star index `stars` minus the saved
    // total; -1 when no tip shows (2 stars or more, or no such threshold).
    static int pointsToNextStar(int stars, int threshold, int totalScore);
    // The discount is offered while the price cannot be paid and not yet halved.
    static bool offersDiscount(int energy, int price, bool halfPrice) { return energy < price && !halfPrice; }

    // Autoreleased, or null.
    static TbSceneDetailMenu* create();

    // Observes the advertising bridge's takeover dismissal and failure, showing or not.
    TbSceneDetailMenu();
    ~TbSceneDetailMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    // Finds the nodes and observes the buttons.
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    // The base, then updateSceneDetail.
    void menuWillShow() override;
    // "btn_back" for a tap, then the scene list; the popup is not closed otherwise.
    void closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) override;

    // Not retained: the home screen owns this menu and outlives it.
    virtual void setMainMenuDelegate(TbMainMenuDelegate* delegate);
    // Nothing without a delegate.
    virtual void updateSceneDetail();
    // Pays the price and starts the round; with too little energy a message and nothing else.
    virtual void startButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void collectionItemButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                             QfUIControlEvents event);
    // The round's scene and chapter to the hidden-object manager, then the loading state.
    virtual void handleSpendEnergyAnimComplete();
    virtual void handleDiscountAdBtnClicked(engine::Ref* sender, engine::Touch* touch,
                                            QfUIControlEvents event);
    // Grants the half price for the video this menu asked for; any other dismissal changes nothing.
    virtual void handleTakeoverDidHide(QfNotification* notification);
    virtual void handleTakeoverDidFail(QfNotification* notification);
    // The selected scene's price now.
    virtual int getRequireEnergy();

    TbMainMenuDelegate* getMainMenuDelegate() const { return _delegate; }
    QfUIButton* getStartButton() const { return _startButton; }
    bool isVideoRequested() const { return _video.isRequested(); }

  private:
    void forgetInterface();
    std::string sceneName() const;
    engine::Node* node(const char* name) const;

    TbMainMenuDelegate* _delegate = nullptr;
    // Below the menu node, which keeps them.
    QfUIButton* _startButton = nullptr;
    engine::Node* _discountButton = nullptr;
    engine::Node* _collectionButton = nullptr;
    // Set when this menu started the video; only then does a dismissal grant the half price.
    TbCommon::RewardedVideo _video{kVideoPlace};
};
