#pragma once

#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "game/core/TbCommon.h"
#include "game/core/natru/Popup.h"
#include "toolkit/ui/QfUITableNode.h"

class QfNotification;
class TbUseCurrencyMenu;

// The energy shop: a table of one rewarded-video row followed by the energy offers of "IAPData.plist".
// Buying asks the spend-gems confirmation first; the video is the advertising bridge's takeover for the
// place "IAPMenuVideoAd", and its gift is drawn when the bridge reports that takeover dismissed — only
// after this shop asked for it.
//
// Scene file "TbEnergyShopMenu.ccb": below "menuNode" the table "tableNode" and the "closeButton".
// Each row is a "TbEnergyShopCell.ccb" with the nodes named by the k...Name constants. The shop node is
// the popup container: its menu node and the confirmation's go below it.
//
// Rendering thread only.
class TbEnergyShopMenu : public natru::Popup, public QfUITableNodeDataSource, public QfUITableNodeDelegate {
  public:
    static const char* const kCCBFile;         // "TbEnergyShopMenu.ccb"
    static const char* const kCellCCBFile;     // "TbEnergyShopCell.ccb"
    static const char* const kIAPDataPlist;    // "IAPData.plist"
    static const char* const kEnergyKey;       // "Energy"
    static const char* const kVideoPlace;      // "IAPMenuVideoAd"
    static const char* const kVideoImage;      // "iap_video_ad.webp"
    static const char* const kTableName;       // "tableNode"
    static const char* const kCellButtonName;  // "cellButton"
    static constexpr int kVideoTag = -1;
    static constexpr int kConfirmZOrder = 2;
    // Above the root scene's highest child.
    static constexpr int kZOrderAboveTop = 10;

    struct VideoReward {
        int energy;
        int gems;
        const char* code;     // "ENERGY_5" ...
        const char* textKey;  // "ADS_REWARD_ENERGY" or "ADS_REWARD_GEMS"
        int amount;           // the number in the text
    };
    // The gift of a die roll 1..6; a roll outside that range counts as 1.
    static VideoReward videoRewardForRoll(int roll);
    // An offer row is usable when it is a map whose "cost" and "energyQty" are not negative.
    static bool isUsableOffer(engine::Ref* row);

    // Autoreleased, or null.
    static TbEnergyShopMenu* create();
    // The run's shop, created on first use and placed on the root scene, then shown.
    static void showEnergyShop();
    // The run's shop, or null before the first showEnergyShop.
    static TbEnergyShopMenu* getEnergyShop();
    // Drops the run's shop (tests, and the end of the run).
    static void releaseEnergyShop();

    // Observes the bridge's takeover dismissal and failure.
    TbEnergyShopMenu();
    ~TbEnergyShopMenu() override;

    bool init() override;
    std::string getCCBFile() override;
    // Finds the table and becomes its data source and delegate.
    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;

    // The usable offers, read once ("Energy" of "IAPData.plist"); null without the file or the key.
    // Unusable rows are dropped with a log line.
    QfVector* getEnergyShopList();

    // ---- Table ----
    int numberOfCells(QfUITableNode* table) override;
    engine::Size cellSize(QfUITableNode* table) override;
    QfUITableNodeCell* cellAtIndex(QfUITableNode* table, int index) override;
    virtual void updateEnergyCell(engine::Node* cell, int index);
    virtual void updateVideoCell(engine::Node* cell);
    // A row's button: the video for kVideoTag, otherwise the confirmation for the offer at the tag.
    virtual void cellButtonOnClick(int tag);

    // ---- Video ----
    virtual void watchVideo();
    virtual void handleTakeoverDidHide(QfNotification* notification);
    virtual void handleTakeoverDidFail(QfNotification* notification);

    // ---- Buying ----
    virtual void showBuyEnergyConfirmMenu(QfMap* row);
    // Spends the cost and adds the energy when the balance allows; true when bought.
    virtual bool confirmBuyEnergy(QfMap* row);

    QfUITableNode* getTable() const { return _table; }
    TbUseCurrencyMenu* getConfirmMenu() const { return _confirmMenu.get(); }
    bool isVideoRequested() const { return _video.isRequested(); }

  private:
    void forgetInterface();

    engine::RefPtr<QfVector> _offers;
    bool _offersRead = false;
    engine::RefPtr<TbUseCurrencyMenu> _confirmMenu;
    QfUITableNode* _table = nullptr;  // below the menu node, which keeps it
    bool _showVideoRow = true;
    // Set when this shop started the video; only then does a dismissal pay.
    TbCommon::RewardedVideo _video{kVideoPlace};
};
