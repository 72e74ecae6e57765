#pragma once

#include <string>

#include "framework/PopupMenu.h"

// Shows one server banner (a "banner" event, see BannerEventHandler) and acts on a tap: the store's
// product page, else its link (as a referral link when the banner says so). The banner event is the
// popup's user object, set before the scene file is loaded; the application locks the event while the
// popup is up, and the popup unlocks it as it hides.
//
// Scene file "banner.ccb": below "menuNode" the "okButton" (the banner's tap) and the "container" the
// picture goes in; a missing node is logged and skipped.
//
// A link opens only when it is https or the application store's (BannerEventHandler::isAcceptableLink);
// the picture comes only from the banners' own folder in the download folder.
//
// Rendering thread only.
class BannerPopup : public PopupMenu {
  public:
    static const char* const kCCBFile;        // "banner.ccb"
    static const char* const kOkButtonName;   // "okButton"
    static const char* const kContainerName;  // "container"

    static const char* getClassName() { return "BannerPopup"; }
    // Autoreleased; null when its initialisation fails.
    static BannerPopup* createInstance();

    BannerPopup() = default;
    ~BannerPopup() override;

    bool init() override;
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void menuWillHide() override;
    std::string getCCBFile() override;
    virtual void bannerOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void setupBanner();

    bool isReferral() const { return _referral; }
    const std::string& getLink() const { return _link; }
    engine::Node* getContainer() const { return _container; }
    const std::string& getStoreProductId() const { return _storeProductId; }
    const std::string& getStoreCampaign() const { return _storeCampaign; }
    const std::string& getStoreExtra() const { return _storeExtra; }

  private:
    void forgetInterface();

    bool _referral = false;
    std::string _link;
    // Below the menu node, which keeps it.
    engine::Node* _container = nullptr;
    std::string _storeProductId;
    std::string _storeCampaign;  // "itunesat"
    std::string _storeExtra;     // "itunesct"
    engine::Node* _okButton = nullptr;
};
