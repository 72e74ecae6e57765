/*
 * Sells energy for gems and gives gifts for watched videos, from one table whose rows are a video
 * row followed by the offers of a plist. The tag on a row's button decides what a tap does:
 * kVideoTag asks for a video, any other tag is an index into the filtered offer list. A purchase
 * goes through the confirmation popup, whose callback calls confirmBuyEnergy. A video pays in
 * handleTakeoverDidHide, and only if _video accepts the dismissal as its own. runShop holds one
 * shared instance from the first showEnergyShop until releaseEnergyShop, so the offers are read
 * once for that instance.
 */
#include "game/core/TbEnergyShopMenu.h"

#include "engine/label.h"
#include "engine/random.h"
#include "foundation/Localization.h"
#include "foundation/PlistManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfTextFormat.h"
#include "foundation/QfValue.h"
#include "framework/RootScene.h"
#include "game/core/TbCommon.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbUseCurrencyMenu.h"
#include "ndk/android_log.h"
#include "platform/VantorWrapper.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUITableNodeCell.h"

const char* const TbEnergyShopMenu::kCCBFile = "TbEnergyShopMenu.ccb";
const char* const TbEnergyShopMenu::kCellCCBFile = "TbEnergyShopCell.ccb";
const char* const TbEnergyShopMenu::kIAPDataPlist = "IAPData.plist";
const char* const TbEnergyShopMenu::kEnergyKey = "Energy";
const char* const TbEnergyShopMenu::kVideoPlace = "IAPMenuVideoAd";
const char* const TbEnergyShopMenu::kVideoImage = "iap_video_ad.webp";
const char* const TbEnergyShopMenu::kTableName = "tableNode";
const char* const TbEnergyShopMenu::kCellButtonName = "cellButton";

namespace {
const char* const kTag = "TbEnergyShopMenu";
const char* const kCellReuseID = "energyShopCell";
const char* const kCostKey = "cost";
const char* const kEnergyQtyKey = "energyQty";
const char* const kImageKey = "image";
const char* const kDefaultImage = "empty.png";
const char* const kVideoRewardEvent = "IAP_MENU_VIDEO_AD_REWARD";
const char* const kBuyEnergyEvent = "IAP: Buy Energy";
const engine::Size kCellSize(560, 110);

// Returns a reference to the holder itself, so callers can fill or clear it. The reference keeps
// the shop alive even while it has no parent.
engine::RefPtr<TbEnergyShopMenu>& runShop() {
    static engine::RefPtr<TbEnergyShopMenu> shop;
    return shop;
}

std::string localized(const char* key) {
    return Localization::sharedManager()->localizedString(key);
}

engine::Node* child(engine::Node* cell, const char* name) {
    return QfNodeKit::getChildByName(cell, name, true);
}

void setShown(engine::Node* cell, const char* name, bool shown) {
    // Missing nodes are passed over in these helpers, so a cell whose file did not load is left
    // blank instead of failing.
    if (engine::Node* node = child(cell, name)) node->setVisible(shown);
}

void setText(engine::Node* cell, const char* name, const std::string& text) {
    if (auto* label = dynamic_cast<engine::Label*>(child(cell, name))) label->setString(text);
}

void setImage(engine::Node* cell, const std::string& image) {
    if (auto* sprite = dynamic_cast<QfSprite*>(child(cell, "image")))
        sprite->setTextureWithFileOrFrame(image);
}

void showMessage(engine::Ref* target, const std::string& title, const std::string& content) {
    TbCommonPopupMenu::sharedManager()->show(title, content, target, localized("BTN_OK"), "", nullptr, "",
                                             "");
}
}  // namespace

TbEnergyShopMenu::VideoReward TbEnergyShopMenu::videoRewardForRoll(int roll) {
    // Exactly one of energy and gems is set in each row, and amount repeats it for the text. Rolls
    // 1 to 3 give 5, 6 or 7 energy, rolls 4 to 6 give 4, 6 or 8 gems.
    static const VideoReward kRewards[] = {
        {5, 0, "ENERGY_5", "ADS_REWARD_ENERGY", 5}, {6, 0, "ENERGY_6", "ADS_REWARD_ENERGY", 6},
        {7, 0, "ENERGY_7", "ADS_REWARD_ENERGY", 7}, {0, 4, "GEMS_4", "ADS_REWARD_GEMS", 4},
        {0, 6, "GEMS_6", "ADS_REWARD_GEMS", 6},     {0, 8, "GEMS_8", "ADS_REWARD_GEMS", 8},
    };
    // Keeps the index inside the six rows: a roll of 0 would read index -1 and a roll of 7 index
    // 6. Both become 1 and give 5 energy.
    if (roll < 1 || roll > 6) roll = 1;
    return kRewards[roll - 1];
}

bool TbEnergyShopMenu::isUsableOffer(engine::Ref* row) {
    // The cast also yields null for a null row, so that is refused here too.
    auto* map = dynamic_cast<QfMap*>(row);
    if (!map) {
        TbCommon::showErrorAlertPopup("IAPData.plist: an energy offer that is not a dictionary is left out");
        return false;
    }
    const int cost = QfMapKit::getInt(map, kCostKey, 0);
    const int quantity = QfMapKit::getInt(map, kEnergyQtyKey, 0);
    // A negative price would pay gems, a negative quantity take energy.
    if (cost < 0 || quantity < 0) {
        TbCommon::showErrorAlertPopup(QfTextFormat::format(
            "IAPData.plist: the energy offer with cost %d and energyQty %d is left out", {cost, quantity}));
        return false;
    }
    return true;
}

TbEnergyShopMenu* TbEnergyShopMenu::create() {
    return qfCreateInstance<TbEnergyShopMenu>();
}

void TbEnergyShopMenu::showEnergyShop() {
    engine::RefPtr<TbEnergyShopMenu>& shop = runShop();
    // Later calls reuse the same shop, along with its offer list, its confirmation popup and the
    // state of a requested video.
    if (!shop) {
        shop = engine::RefPtr<TbEnergyShopMenu>(create());
        if (!shop) return;
    }
    // The loader hands the menu node over parentless; the shop is its container.
    engine::Node* menu = shop->getMenuNode();
    if (menu && menu->getParent() != shop.get()) QfNodeKit::changeParent(menu, shop.get(), 0);
    RootScene* root = RootScene::sharedManager();
    // The z-order is worked out only when the shop is placed on the root: with a highest child at
    // 7 it goes to 17.
    if (root && shop->getParent() != root)
        QfNodeKit::changeParent(shop.get(), root, QfNodeKit::getMaxZOrderOfChild(root) + kZOrderAboveTop);
    shop->showMenu(true);
}

TbEnergyShopMenu* TbEnergyShopMenu::getEnergyShop() {
    return runShop().get();
}

void TbEnergyShopMenu::releaseEnergyShop() {
    // Taken out first: removing it may run code that asks for the run's shop.
    engine::RefPtr<TbEnergyShopMenu> shop = runShop();
    runShop() = nullptr;
    // The local reference keeps the shop alive during the removal. If nothing else holds it, it is
    // destroyed when this function returns.
    if (shop && shop->getParent()) shop->removeFromParent();
}

TbEnergyShopMenu::TbEnergyShopMenu() {
    // Registered for the whole life of the object and not per showing, so a video that ends while
    // the popup is hidden still reaches the handlers. Both callbacks hold a plain this, which is
    // why the destructor must remove them.
    TbCommon::RewardedVideo::observe(
        this, [this](QfNotification* n) { handleTakeoverDidHide(n); },
        [this](QfNotification* n) { handleTakeoverDidFail(n); });
}

TbEnergyShopMenu::~TbEnergyShopMenu() {
    QfNotificationCenter::sharedManager()->removeAllObservers(this);
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbEnergyShopMenu::init() {
    return engine::Node::init();
}

std::string TbEnergyShopMenu::getCCBFile() {
    return kCCBFile;
}

void TbEnergyShopMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    engine::Node* menu = _menuNode.get();
    _table = dynamic_cast<QfUITableNode*>(QfNodeKit::getChildByName(menu, kTableName, true));
    if (!_table) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "no table \"%s\" in %s", kTableName, kCCBFile);
        // Without a table the popup still opens, and the later uses of _table test it for null.
        return;
    }
    // The table now points back at this shop; forgetInterface must undo both links before the shop
    // or the menu node goes.
    _table->setDelegate(this);
    _table->setDataSource(this);
}

void TbEnergyShopMenu::removeMenuNode() {
    // Comes before the base call, while the table is still there to be detached.
    forgetInterface();
    natru::Popup::removeMenuNode();
}

void TbEnergyShopMenu::forgetInterface() {
    if (_table) {
        _table->setDelegate(nullptr);
        _table->setDataSource(nullptr);
    }
    _table = nullptr;
}

QfVector* TbEnergyShopMenu::getEnergyShopList() {
    if (_offersRead) return _offers.get();
    // Set before the read, so a failed read is remembered as well. The table asks for this list
    // repeatedly, and each request would otherwise bring up the error popup again.
    _offersRead = true;
    QfMap* data = PlistManager::sharedManager()->getUpdatedPlistForResource(kIAPDataPlist);
    auto* rows = dynamic_cast<QfVector*>(QfMapKit::getObject(data, kEnergyKey));
    if (!rows) {
        TbCommon::showErrorAlertPopup(
            "IAPData.plist or its \"Energy\" offers are missing: the shop shows the "
            "video alone");
        return nullptr;
    }
    // Usable rows go into a new list, leaving the plist's own array unchanged. Indexes therefore
    // count usable rows only: if the second of three offers is dropped, the third has index 1.
    QfVector* usable = QfVector::create();
    if (!usable) return nullptr;
    for (engine::Ref* row : *rows)
        if (isUsableOffer(row)) usable->pushBack(row);
    _offers = engine::RefPtr<QfVector>(usable);
    return usable;
}

int TbEnergyShopMenu::numberOfCells(QfUITableNode* /*table*/) {
    QfVector* offers = getEnergyShopList();
    // Six usable offers give 7 cells with the video row; a missing list gives 1.
    return (_showVideoRow ? 1 : 0) + (offers ? static_cast<int>(offers->size()) : 0);
}

engine::Size TbEnergyShopMenu::cellSize(QfUITableNode* /*table*/) {
    return kCellSize;
}

QfUITableNodeCell* TbEnergyShopMenu::cellAtIndex(QfUITableNode* table, int index) {
    QfUITableNodeCell* cell = table ? table->dequeueCellWithReuseID(kCellReuseID) : nullptr;
    // The content and the touch observer are added only to a new cell. A reused one already has
    // both, and adding them again would stack content and answer one tap twice.
    if (!cell) {
        cell = QfUITableNodeCell::create(kCellReuseID);
        if (!cell) return nullptr;
        cell->setContentSize(kCellSize);
        engine::Node* content = RapidCCB::node(kCellCCBFile, nullptr, cell);
        if (content) {
            cell->addChild(content);
        } else {
            __android_log_print(ANDROID_LOG_WARN, kTag, "the cell file %s did not load", kCellCCBFile);
        }
        if (auto* button = dynamic_cast<QfUIButton*>(child(cell, kCellButtonName))) {
            QfTouchDispatcher::sharedManager()->addQfTouchObserver(
                button,
                [this](engine::Ref* sender, engine::Touch*, QfUIControlEvents) {
                    // The tag is read at the time of the tap, not captured when the cell is built,
                    // because the same cell may since have been reused for another row.
                    if (auto* node = dynamic_cast<engine::Node*>(sender)) cellButtonOnClick(node->getTag());
                },
                QfUIControlEventTouchUpInside);
        }
    }
    // Offers start after the video row, so table index 3 is offer 2 while that row is shown.
    const int offset = _showVideoRow ? 1 : 0;
    if (_showVideoRow && index == 0)
        updateVideoCell(cell);
    else
        updateEnergyCell(cell, index - offset);
    return cell;
}

void TbEnergyShopMenu::updateEnergyCell(engine::Node* cell, int index) {
    QfVector* offers = getEnergyShopList();
    if (!cell || !offers || index < 0 || index >= static_cast<int>(offers->size())) return;
    engine::Ref* row = offers->at(static_cast<size_t>(index));
    // The cell may last have been the video row, so the nodes that differ between the two kinds
    // are all set, shown or hidden. updateVideoCell sets the same six names; a node added to one
    // of the two methods belongs in the other as well.
    setShown(cell, "consumableTitleNode", true);
    setShown(cell, "gemPrizeNode", true);
    for (const char* name : {"itemNameLabel", "prizeLabel", "itemListLabel", "videoAdNode"})
        setShown(cell, name, false);
    setText(cell, "qtyLabel", std::to_string(QfMapKit::getInt(row, kEnergyQtyKey, 0)));
    setText(cell, "unitLabel", localized("Energy"));
    setImage(cell, QfMapKit::getString(row, kImageKey, kDefaultImage));
    setText(cell, "gemPrizeLabel", std::to_string(QfMapKit::getInt(row, kCostKey, 0)));
    // This is the offer index, not the table index, so cellButtonOnClick can use it without
    // knowing about the video row.
    if (engine::Node* button = child(cell, kCellButtonName)) button->setTag(index);
}

void TbEnergyShopMenu::updateVideoCell(engine::Node* cell) {
    if (!cell) return;
    if (engine::Node* button = child(cell, kCellButtonName)) button->setTag(kVideoTag);
    setShown(cell, "videoAdNode", true);
    for (const char* name :
         {"consumableTitleNode", "itemNameLabel", "itemListLabel", "prizeLabel", "gemPrizeNode"})
        setShown(cell, name, false);
    setImage(cell, kVideoImage);
}

void TbEnergyShopMenu::cellButtonOnClick(int tag) {
    // Tested first, since the video's tag of -1 would be turned away by the range check below.
    if (tag == kVideoTag) {
        watchVideo();
        return;
    }
    QfVector* offers = getEnergyShopList();
    if (!offers || tag < 0 || tag >= static_cast<int>(offers->size())) return;
    // A row that is not a map becomes null here, and showBuyEnergyConfirmMenu ignores null.
    showBuyEnergyConfirmMenu(dynamic_cast<QfMap*>(offers->at(static_cast<size_t>(tag))));
}

void TbEnergyShopMenu::watchVideo() {
    // A request that is accepted ends the work here; the gift waits for handleTakeoverDidHide. The
    // message appears only when the request is refused.
    if (_video.request()) return;
    showMessage(this, localized("ADS_NOADS_TITLE"), localized("ADS_NOADS_CONTENT"));
}

void TbEnergyShopMenu::handleTakeoverDidHide(QfNotification* notification) {
    if (!_video.takeDismissal(notification, kTag, "a video this shop did not ask for ended: no reward"))
        return;
    // The calls below reach the message popup and the table, so the shop is held until the method
    // is done with its own members.
    const engine::RefPtr<TbEnergyShopMenu> keep(this);
    const VideoReward reward = videoRewardForRoll(engine::randomInt(1, 6));
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    // The gift is credited before the event and the message, so neither has to succeed for the
    // player to get it. Only one of the two branches applies to a given roll.
    if (reward.energy > 0) save->addEnergy(reward.energy);
    if (reward.gems > 0) save->addGamePoint(reward.gems);
    const std::string text = QfTextFormat::format(localized(reward.textKey), {reward.amount});

    QfMap* params = QfMap::create();
    if (params) params->insert("reward", QfValue::create(reward.code));
    VantorWrapper::reportAppEvent(kVideoRewardEvent, params);

    showMessage(this, localized("ADS_TITLE_A") + " " + localized("ADS_TITLE_B"), text);
    _showVideoRow = true;
    if (_table) _table->reloadData();
}

void TbEnergyShopMenu::handleTakeoverDidFail(QfNotification* notification) {
    // A failed takeover goes to _video alone: nothing is paid and no message is shown.
    _video.takeFailure(notification);
}

void TbEnergyShopMenu::showBuyEnergyConfirmMenu(QfMap* row) {
    if (!row) return;
    // The confirmation popup is created once and then reused; its text, amount and callback are
    // set anew for each offer.
    if (!_confirmMenu) {
        _confirmMenu = engine::RefPtr<TbUseCurrencyMenu>(TbUseCurrencyMenu::create());
        if (!_confirmMenu) return;
        // The confirmation's menu node goes below the shop node, at z-order 2 against 0 for the
        // shop's own menu, so it is drawn over the shop.
        if (engine::Node* menu = _confirmMenu->getMenuNode())
            QfNodeKit::changeParent(menu, this, kConfirmZOrder);
    }
    const int cost = QfMapKit::getInt(row, kCostKey, 0);
    const int quantity = QfMapKit::getInt(row, kEnergyQtyKey, 0);
    // The cost comes first and the quantity second, and the localized text has to use them in that
    // order.
    _confirmMenu->setLocalizedContent("IAP_ENERGY_CONFIRM_CONTENT", {cost, quantity});
    _confirmMenu->setCurrencyAmount(cost);
    // The callback runs later, when the player confirms, so it keeps its own reference to the row
    // instead of relying on the offer list.
    const engine::RefPtr<QfMap> offer(row);
    _confirmMenu->setConfirmCallback([this, offer] { confirmBuyEnergy(offer.get()); });
    _confirmMenu->showMenu(true);
}

bool TbEnergyShopMenu::confirmBuyEnergy(QfMap* row) {
    // Checked again because this method can be called with a row that never passed through
    // getEnergyShopList.
    if (!row || !isUsableOffer(row)) return false;
    const int cost = QfMapKit::getInt(row, kCostKey, 0);
    const int quantity = QfMapKit::getInt(row, kEnergyQtyKey, 0);
    // The gems are spent before the energy is added, and a refusal ends here with no energy given
    // and no event reported.
    if (!TbUseCurrencyMenu::spendGamePointIfEnough(cost)) return false;
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    save->addEnergy(quantity);

    QfMap* params = QfMap::create();
    if (params) {
        params->insert("energy bought", QfValue::create(quantity));
        params->insert("cost (gems)", QfValue::create(cost));
        // Read after the exchange, so the event carries the new balances: 100 gems before a cost
        // of 30 are reported as 70.
        params->insert("current energy", QfValue::create(save->getEnergy()));
        params->insert("current level", QfValue::create(save->getPlayerLevel()));
        params->insert("current gems", QfValue::create(save->getGamePoint()));
        params->insert("daysPlayed", QfValue::create(TbCommon::getPlayedDayString()));
        params->insert("timePlayed", QfValue::create(TbCommon::getPlayerTimeString()));
    }
    // By now the purchase stands, so it is reported and returns true even if the parameter map
    // could not be created.
    VantorWrapper::reportAppEvent(kBuyEnergyEvent, params);
    return true;
}
