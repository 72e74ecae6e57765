// The energy shop on the sample game's scene files, texts and design data, with the real save: the rows
// of the table, buying through the row button and the spend-gems confirmation (injected touches), the
// balance check, the rewarded video through the bridge's Java stand-in with the seeded die, dismissals the
// shop did not ask for, and broken offer rows.

#include <algorithm>
#include <string>

#include "engine/jni_helper.h"
#include "engine/label.h"
#include "engine/random.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbEnergyShopMenu.h"
#include "game/core/TbUseCurrencyMenu.h"
#include "platform/VantorWrapper.h"
#include "popups_fixture.h"
#include "support/jvm.h"
#include "toolkit/ui/QfUITableNodeCell.h"

namespace {

namespace fs = std::filesystem;
const char* const kJava = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";

std::string javaCalls() {
    return engine::JniHelper::callStaticStringMethod(kJava, "takeRecordedCalls", "()Ljava/lang/String;")
        .value_or("<no Java>");
}

bool fireOnJava(const char* method, const char* place) {
    if (std::string(method) == "fireTakeoverDidLoad")
        return engine::JniHelper::callStaticBooleanMethod(kJava, method, "(Ljava/lang/String;)Z", place)
            .value_or(false);
    return engine::JniHelper::callStaticVoidMethod(kJava, method, "(Ljava/lang/String;)V", place);
}

std::string text(engine::Node* node) {
    auto* label = dynamic_cast<engine::Label*>(node);
    return label ? label->getString() : "<no label>";
}

class EnergyShopTest : public popupstest::PopupsTest {
  protected:
    void SetUp() override {
        PopupsTest::SetUp();
        for (const char* stem : {"TbEnergyShopMenu", "TbEnergyShopCell", "TbCommonPopupMenu"})
            scene(std::string(stem) + ".ccb", qftest::readFixture(fs::path(QF_SAMPLE_RESOURCES) / ".." /
                                                                  "scenes" / (std::string(stem) + ".json")));
        for (const char* image : {"empty.png", "shop_energy_s.png", "shop_energy_m.png", "shop_energy_l.png",
                                  "iap_video_ad.webp"})
            dir.write(image, qftest::encodePng(8, 8, std::vector<unsigned char>(8 * 8 * 4, 200), 4));
    }
    void TearDown() override {
        TbEnergyShopMenu::releaseEnergyShop();
        PopupsTest::TearDown();
    }

    // Opened as the top bar opens it, and shown to the end.
    TbEnergyShopMenu* openShop() {
        TbEnergyShopMenu::showEnergyShop();
        frames(12);
        take();
        return TbEnergyShopMenu::getEnergyShop();
    }
    static engine::Node* cellNode(TbEnergyShopMenu* shop, int row, const char* name) {
        QfUITableNodeCell* cell = shop->getTable() ? shop->getTable()->cellAtIndex(row) : nullptr;
        return cell ? QfNodeKit::getChildByName(cell, name, true) : nullptr;
    }
    static bool shown(TbEnergyShopMenu* shop, int row, const char* name) {
        engine::Node* node = cellNode(shop, row, name);
        return node && node->isVisible();
    }
    static std::string commonText(const char* name) {
        return text(QfNodeKit::getChildByName(TbCommonPopupMenu::sharedManager()->getMenuNode(), name, true));
    }
    void dismissed(const char* place) {
        ended(VantorWrapper::kVantorWrapperOnTakeoverDidDismissNotification, place);
    }
    void ended(const char* notification, const char* place) {
        QfMap* info = QfMap::create();
        info->insert(VantorWrapper::kVantorWrapperTakeoverKey, QfValue::create(place));
        QfNotificationCenter::sharedManager()->postNotification(notification, nullptr, info);
        frames(2);
    }
};

}  // namespace

// The video row first, then one row per offer of the sample file, each showing only its own parts; the
// shop is made once and reused.
TEST_F(EnergyShopTest, TheTableShowsTheVideoRowThenTheOffers) {
    TbEnergyShopMenu* shop = openShop();
    ASSERT_NE(shop, nullptr);
    ASSERT_NE(shop->getTable(), nullptr);
    EXPECT_EQ(shop->numberOfCells(shop->getTable()), 4);

    EXPECT_EQ(cellNode(shop, 0, "cellButton")->getTag(), TbEnergyShopMenu::kVideoTag);
    EXPECT_TRUE(shown(shop, 0, "videoAdNode"));
    for (const char* hidden : {"consumableTitleNode", "gemPrizeNode", "itemNameLabel", "prizeLabel"})
        EXPECT_FALSE(shown(shop, 0, hidden)) << hidden;

    const char* quantities[] = {"10", "30", "90"};
    const char* costs[] = {"5", "12", "30"};
    for (int offer = 0; offer < 3; ++offer) {
        const int row = offer + 1;
        EXPECT_EQ(cellNode(shop, row, "cellButton")->getTag(), offer);
        EXPECT_EQ(text(cellNode(shop, row, "qtyLabel")), quantities[offer]);
        EXPECT_EQ(text(cellNode(shop, row, "gemPrizeLabel")), costs[offer]);
        EXPECT_EQ(text(cellNode(shop, row, "unitLabel")), "Energy");
        EXPECT_TRUE(shown(shop, row, "consumableTitleNode") && shown(shop, row, "gemPrizeNode"));
        for (const char* hidden : {"videoAdNode", "itemNameLabel", "prizeLabel", "itemListLabel"})
            EXPECT_FALSE(shown(shop, row, hidden)) << hidden << " " << row;
    }

    shop->hideMenu(false);
    TbEnergyShopMenu::showEnergyShop();
    EXPECT_EQ(TbEnergyShopMenu::getEnergyShop(), shop);
    EXPECT_TRUE(shop->getIsShowingMenu());
}

// A row's button opens the confirmation with the formatted text and the price; confirming spends the gems
// and adds the energy, each announced to the top bar.
TEST_F(EnergyShopTest, BuyingThroughTheRowButtonAndTheConfirmation) {
    save()->addGamePoint(20);
    const int energy = save()->getEnergy();
    TbEnergyShopMenu* shop = openShop();
    ASSERT_NE(shop, nullptr);
    tap(cellNode(shop, 2, "cellButton"));
    frames(8);
    TbUseCurrencyMenu* confirm = shop->getConfirmMenu();
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->getIsShowingMenu());
    EXPECT_EQ(confirm->getMenuNode()->getParent(), shop);
    EXPECT_EQ(text(confirm->getContentLabel()), "Spend 12 gems for 30 energy?");
    EXPECT_EQ(text(confirm->getAmountLabel()), "12");
    take();

    tap(confirm->getConfirmButton());
    frames(8);
    EXPECT_EQ(save()->getGamePoint(), 8);
    EXPECT_EQ(save()->getEnergy(), energy + 30);
    const popupstest::Log log = take();
    EXPECT_NE(std::find(log.begin(), log.end(), "gems 20->8"), log.end());
}

// The balance decides at the moment of confirming: too few gems buys nothing, exactly enough buys it all.
TEST_F(EnergyShopTest, ConfirmingChecksTheBalance) {
    engine::RefPtr<TbEnergyShopMenu> shop(TbEnergyShopMenu::create());
    struct Case {
        int gems, cost, quantity;
        bool bought;
    };
    const Case cases[] = {{11, 12, 30, false}, {12, 12, 30, true}, {0, 0, 5, true}, {3, 5, 10, false}};
    for (const Case& c : cases) {
        save()->spendGamePoint(save()->getGamePoint());
        save()->addGamePoint(c.gems);
        const int energy = save()->getEnergy();
        QfMap* row = QfMap::create();
        row->insert("cost", QfValue::create(c.cost));
        row->insert("energyQty", QfValue::create(c.quantity));
        EXPECT_EQ(shop->confirmBuyEnergy(row), c.bought) << c.gems << "/" << c.cost;
        EXPECT_EQ(save()->getGamePoint(), c.bought ? c.gems - c.cost : c.gems) << c.gems << "/" << c.cost;
        EXPECT_EQ(save()->getEnergy(), energy + (c.bought ? c.quantity : 0)) << c.gems << "/" << c.cost;
    }
}

// Broken rows are left out with the good ones kept in order (text numbers read as numbers); a missing
// image shows the empty image; a file without offers leaves the video row alone.
TEST_F(EnergyShopTest, BadOfferRowsAreLeftOut) {
    write("IAPData.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Energy</key><array>
  <dict><key>cost</key><integer>-5</integer><key>energyQty</key><integer>10</integer></dict>
  <string>not an offer</string>
  <dict><key>cost</key><integer>3</integer><key>energyQty</key><integer>-40</integer></dict>
  <dict><key>cost</key><string>7</string><key>energyQty</key><string>15</string></dict>
  <dict></dict>
</array></dict></plist>)");
    engine::RefPtr<TbEnergyShopMenu> shop(TbEnergyShopMenu::create());
    QfVector* offers = shop->getEnergyShopList();
    ASSERT_NE(offers, nullptr);
    ASSERT_EQ(offers->size(), 2u);
    EXPECT_EQ(QfMapKit::getInt(offers->at(0), "cost"), 7);
    EXPECT_EQ(QfMapKit::getInt(offers->at(0), "energyQty"), 15);
    EXPECT_EQ(shop->getEnergyShopList(), offers);

    // A negative row given directly (as a later caller might) buys nothing either way.
    save()->addGamePoint(10);
    QfMap* paying = QfMap::create();
    paying->insert("cost", QfValue::create(-5));
    paying->insert("energyQty", QfValue::create(10));
    EXPECT_FALSE(shop->confirmBuyEnergy(paying));
    EXPECT_EQ(save()->getGamePoint(), 10);

    TbEnergyShopMenu* shown = openShop();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->numberOfCells(shown->getTable()), 3);
    EXPECT_EQ(text(cellNode(shown, 2, "qtyLabel")), "0");
    EXPECT_EQ(text(cellNode(shown, 2, "gemPrizeLabel")), "0");
}

TEST_F(EnergyShopTest, WithoutOffersOnlyTheVideoRowShows) {
    write("IAPData.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Other</key><array/></dict></plist>)");
    TbEnergyShopMenu* shop = openShop();
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->getEnergyShopList(), nullptr);
    EXPECT_EQ(shop->numberOfCells(shop->getTable()), 1);
    EXPECT_EQ(cellNode(shop, 0, "cellButton")->getTag(), TbEnergyShopMenu::kVideoTag);
}

// The video through the bridge: the tap allows the takeover and reports the place; the SDK shows it and
// reports it dismissed; the seeded die's gift is credited, reported and shown. A second dismissal, and
// one of another place, pay nothing.
TEST_F(EnergyShopTest, AWatchedVideoPaysTheDiesGiftOnce) {
    QFTEST_REQUIRE_JVM();
    qftest::JavaProperty takeovers("qf.vantor.takeovers", TbEnergyShopMenu::kVideoPlace);
    VantorWrapper::getInstance()->setShouldShowTakeover(false);
    TbEnergyShopMenu* shop = openShop();
    ASSERT_NE(shop, nullptr);

    const uint32_t seed = 20261227u;
    engine::seedSharedRandomEngine(seed);
    const TbEnergyShopMenu::VideoReward reward =
        TbEnergyShopMenu::videoRewardForRoll(engine::randomInt(1, 6));
    engine::seedSharedRandomEngine(seed);

    javaCalls();
    tap(cellNode(shop, 0, "cellButton"));
    EXPECT_NE(javaCalls().find("reportAppEvent(\"IAPMenuVideoAd\", \"\")"), std::string::npos);
    EXPECT_TRUE(VantorWrapper::getInstance()->getShouldShowTakeover());

    const int energy = save()->getEnergy();
    const int gems = save()->getGamePoint();
    ASSERT_TRUE(fireOnJava("fireTakeoverDidLoad", TbEnergyShopMenu::kVideoPlace));
    ASSERT_TRUE(fireOnJava("fireTakeoverDidDismiss", TbEnergyShopMenu::kVideoPlace));
    frames(8);
    EXPECT_EQ(save()->getEnergy(), energy + reward.energy);
    EXPECT_EQ(save()->getGamePoint(), gems + reward.gems);
    const std::string calls = javaCalls();
    EXPECT_NE(calls.find(std::string("reportAppEvent(\"IAP_MENU_VIDEO_AD_REWARD\", \"{\"reward\":\"") +
                         reward.code + "\"}\")"),
              std::string::npos)
        << calls;
    EXPECT_TRUE(TbCommonPopupMenu::sharedManager()->getIsShowingMenu());
    EXPECT_EQ(commonText("title"), "Thank you for watching!");
    const std::string unit = reward.energy > 0 ? " energy." : " gems.";
    EXPECT_EQ(commonText("content"), "You received " + std::to_string(reward.amount) + unit);

    dismissed(TbEnergyShopMenu::kVideoPlace);
    EXPECT_EQ(save()->getEnergy(), energy + reward.energy);
    EXPECT_EQ(save()->getGamePoint(), gems + reward.gems);
}

// A failed show of the place ends the request (one of another place does not): a dismissal after it pays
// nothing.
TEST_F(EnergyShopTest, AFailedVideoEndsTheRequest) {
    QFTEST_REQUIRE_JVM();
    qftest::JavaProperty takeovers("qf.vantor.takeovers", TbEnergyShopMenu::kVideoPlace);
    TbEnergyShopMenu* shop = openShop();
    ASSERT_NE(shop, nullptr);
    tap(cellNode(shop, 0, "cellButton"));
    ASSERT_TRUE(shop->isVideoRequested());
    ended(VantorWrapper::kVantorWrapperOnTakeoverDidFailNotification, "customersupport");
    EXPECT_TRUE(shop->isVideoRequested());
    ended(VantorWrapper::kVantorWrapperOnTakeoverDidFailNotification, TbEnergyShopMenu::kVideoPlace);
    EXPECT_FALSE(shop->isVideoRequested());
    const int energy = save()->getEnergy();
    const int gems = save()->getGamePoint();
    dismissed(TbEnergyShopMenu::kVideoPlace);
    EXPECT_EQ(save()->getEnergy(), energy);
    EXPECT_EQ(save()->getGamePoint(), gems);
}

// A dismissal the shop did not ask for (another screen's video of the place, another place) pays nothing;
// without a loaded video the tap answers with the no-video message and asks nothing of the bridge.
TEST_F(EnergyShopTest, DismissalsTheShopDidNotAskForPayNothing) {
    TbEnergyShopMenu* shop = openShop();
    ASSERT_NE(shop, nullptr);
    const int energy = save()->getEnergy();
    const int gems = save()->getGamePoint();
    dismissed(TbEnergyShopMenu::kVideoPlace);
    dismissed("customersupport");
    EXPECT_EQ(save()->getEnergy(), energy);
    EXPECT_EQ(save()->getGamePoint(), gems);
    EXPECT_FALSE(TbCommonPopupMenu::sharedManager()->getIsShowingMenu());

    // No takeover loaded (no Java side, or the stand-in without one for the place).
    shop->cellButtonOnClick(TbEnergyShopMenu::kVideoTag);
    frames(8);
    EXPECT_FALSE(shop->isVideoRequested());
    EXPECT_TRUE(TbCommonPopupMenu::sharedManager()->getIsShowingMenu());
    EXPECT_EQ(commonText("title"), "No video");
    dismissed(TbEnergyShopMenu::kVideoPlace);
    EXPECT_EQ(save()->getEnergy(), energy);
    EXPECT_EQ(save()->getGamePoint(), gems);
}
