// The invite popup on the sample game's scene files and texts with the real save: the reward ladder, the
// claim buttons, icons and progress bar by the number of playing friends, claiming by tap (paid once and
// only when reached), the reward popup through the popup manager and the back key; and, on the real JVM,
// login, the friends' cells with their pictures and the invitation.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/jni_helper.h"
#include "engine/ref_ptr.h"
#include "engine/sprite.h"
#include "engine/texture2d.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfSerializeKit.h"
#include "framework/PopupManager.h"
#include "game/core/TbCommon.h"
#include "game/core/TbFacebookManager.h"
#include "game/core/TbInviteFriendRewardMenu.h"
#include "game/core/TbRewardPopupMenu.h"
#include "game/game_screen_fixture.h"
#include "net/QfAppConfigManager.h"
#include "platform/FacebookManager.h"
#include "support/image_fixtures.h"
#include "support/jvm.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUITableNodeCell.h"

namespace {

namespace fs = std::filesystem;
using Menu = TbInviteFriendRewardMenu;

// JNI class name, with slashes as FindClass expects rather than dots; the tests both trigger the
// Java side and read its record through it.
const char* const kJava = "com/quillfen/QfPortableGameClient/FacebookSDK/FacebookManager";

// Taking the record also empties it: the login test discards one batch and then expects the next
// to begin with the invitation. "<no Java>" stands in when the call yields no string, so a
// comparison fails with a readable text.
std::string javaCalls() {
    return engine::JniHelper::callStaticStringMethod(kJava, "takeRecordedCalls", "()Ljava/lang/String;")
        .value_or("<no Java>");
}

// The width of the sprite's texture: the test's images differ by size.
int imageWidth(engine::Node* node) {
    // A null node, a node that is no sprite and a sprite without a texture all give -1, since
    // dynamic_cast passes null through.
    auto* sprite = dynamic_cast<engine::Sprite*>(node);
    return sprite && sprite->getTexture() ? sprite->getTexture()->getPixelsWide() : -1;
}

// Builds the reply in the Graph API's shape, e.g. a count of 2 gives {"data": [{"id": "p0",
// "name": "F0"}, {"id": "p1", "name": "F1"}]}. A count of 0 gives an empty "data" list.
QfMap* friendsReply(int count, const std::string& idPrefix = "p") {
    std::string data;
    for (int i = 0; i < count; ++i)
        data += (i ? ", " : "") + std::string(R"({"id": ")") + idPrefix + std::to_string(i) +
                R"(", "name": "F)" + std::to_string(i) + R"("})";
    return static_cast<QfMap*>(QfSerializeKit::deserialize(R"({"data": [)" + data + "]}", true));
}

class InviteRewardTest : public gametest::GameScreenTest {
  protected:
    // The gray files are written as squares of this width, so a sprite shows its gray look exactly
    // when its texture is 12 wide. Another picture of the same width would blur that test.
    static constexpr int kGrayWidth = 12;

    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"TbInviteFriendRewardMenu", "TbRewardPopupMenu"});
        // The gray looks told apart by their size.
        for (const char* gray : {"task_invite_bar_mark_gray.webp", "task_invite_bar_mark_gift_01_gray.webp",
                                 "task_invite_bar_mark_gift_03_gray.webp"})
            dir.write(gray, qftest::encodeWebpLossless(
                                kGrayWidth, kGrayWidth,
                                std::vector<unsigned char>(kGrayWidth * kGrayWidth * 4, 90)));
        // The scenes and gray pictures must be on disk before the game starts and loads from the
        // folder.
        start();
    }
    // The popup leaves the scene and its reference is dropped before the base class takes the game
    // down. The null check covers tests that never opened it or already let it go.
    void TearDown() override {
        if (menu && menu->getParent()) menu->removeFromParent();
        menu = nullptr;
        GameScreenTest::TearDown();
    }

    // As the chapter home screen opens it.
    Menu* open() {
        // The reference keeps the popup valid after it leaves its parent, which tests and TearDown
        // rely on when they touch it around removeFromParent.
        menu = engine::RefPtr<Menu>(Menu::create());
        if (!menu) return nullptr;
        root->addChild(menu.get(), 10);
        menu->showMenu(true);
        frames(12);
        return menu.get();
    }
    void setPlaying(int count) {
        // Hands the reply straight to the manager as if the request had completed, so the playing
        // count changes without a login or Java. The popup must be told by the manager, not by the
        // test.
        TbFacebookManager::sharedManager()->handleLoadInstalledFriendDidCompleted(friendsReply(count));
        frames(2);
    }
    // Indexes count from 0 while the scene's nodes count from 1: gift(3, "gemIcon") searches below
    // "giftNode_4". Null if either the node or the part is missing.
    engine::Node* gift(int index, const char* part) {
        engine::Node* node =
            QfNodeKit::getChildByName(menu->getMenuNode(), "giftNode_" + std::to_string(index + 1), true);
        return node ? QfNodeKit::getChildByName(node, part, true) : nullptr;
    }
    QfUIButton* claim(int index) { return dynamic_cast<QfUIButton*>(gift(index, "claimBtn")); }
    engine::Node* named(const char* name) {
        return QfNodeKit::getChildByName(menu->getMenuNode(), name, true);
    }
    // Null both when no popup is current and when the current one is of another type, so a null
    // result means "no reward popup", not "no popup".
    static TbRewardPopupMenu* rewardPopup() {
        return dynamic_cast<TbRewardPopupMenu*>(PopupManager::sharedManager()->getCurPopupMenu());
    }

    engine::RefPtr<Menu> menu;
};

TEST(InviteRewardLadder, RequirementsGemsAndIcons) {
    // Built without create(), as the ladder needs no scene. new already holds one reference and
    // the RefPtr adds its own, so the release leaves the RefPtr as sole owner.
    engine::RefPtr<Menu> menu(new Menu());
    menu->release();
    // The ladder is read in two steps: an index gives a friend count, and that count, not the
    // index, gives gems and icon. Index 3 gives 15, and 15 gives 10 gems and icon "03".
    const int required[] = {3, 6, 10, 15, 20, 25, 30};
    const int gems[] = {5, 5, 10, 10, 20, 20, 30};
    const char* icons[] = {"01", "01", "03", "03", "05", "05", "07"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(menu->getRequiredFriendCount(i), required[i]);
        EXPECT_EQ(menu->getRewardedGemsWithFdCount(required[i]), gems[i]);
        EXPECT_EQ(menu->getRewardIconWithFdCount(required[i]),
                  std::string("task_invite_bar_mark_gift_") + icons[i]);
    }
    // An index off the ladder gives 99, which is itself no rung, so the chain ends in 0 gems and
    // the empty icon instead of a payment.
    for (int index : {-1, 7, 100}) EXPECT_EQ(menu->getRequiredFriendCount(index), 99) << index;
    // The count must match a rung exactly: 4 lies past the 3-friend rung and still gives 0.
    for (int count : {0, 4, 99, -3}) {
        EXPECT_EQ(menu->getRewardedGemsWithFdCount(count), 0) << count;
        EXPECT_EQ(menu->getRewardIconWithFdCount(count), "empty.webp") << count;
    }
    // The height is proportional to the count, 368 at 30 friends, and is not cut off there: 368 *
    // 31 / 30 = 380.27.
    EXPECT_FLOAT_EQ(Menu::progressBarHeight(30), 368.0f);
    EXPECT_NEAR(Menu::progressBarHeight(31), 380.27f, 0.01f);
    EXPECT_EQ(Menu::progressText(31), "31/30");
}

// With ten playing friends the first three rewards are open and the fourth is gray; the bar and label
// follow the count, uncapped.
TEST_F(InviteRewardTest, RewardsOpenWithThePlayingFriends) {
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(reports().empty());
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(claim(i)->isEnabled()) << i;

    setPlaying(10);
    EXPECT_EQ(menu->getPlayingFriendCount(), 10);
    for (int i = 0; i < 7; ++i) {
        // Reaching the count is enough: 10 friends open the rungs 3, 6 and 10, and 15 stays
        // closed. The tick marks a claimed reward, not an open one, so it is hidden on all seven.
        EXPECT_EQ(claim(i)->isEnabled(), i < 3) << i;
        EXPECT_FALSE(gift(i, "giftTick")->isVisible()) << i;
    }
    EXPECT_NE(imageWidth(gift(2, "gemIcon")), kGrayWidth);
    EXPECT_NE(imageWidth(gift(2, "giftBg")), kGrayWidth);
    EXPECT_EQ(imageWidth(gift(3, "gemIcon")), kGrayWidth);
    EXPECT_EQ(imageWidth(gift(3, "giftBg")), kGrayWidth);
    // 368 * 10 / 30 = 122.67; the height alone follows the count and the width stays 46.
    EXPECT_NEAR(named("progressBar")->getContentSize().height, 122.67f, 0.01f);
    EXPECT_EQ(named("progressBar")->getContentSize().width, 46.0f);
    EXPECT_EQ(textOf(menu->getMenuNode(), "progressLabel"), "10/30");

    // The new reply holds p0 to p30, repeating the ten earlier IDs, and the count becomes 31, not
    // 41.
    setPlaying(31);
    EXPECT_TRUE(claim(6)->isEnabled());
    EXPECT_NEAR(named("progressBar")->getContentSize().height, 380.27f, 0.01f);
    EXPECT_EQ(textOf(menu->getMenuNode(), "progressLabel"), "31/30");
    // Logged out: the login button instead of the bar, the table and the logout button.
    EXPECT_TRUE(named("loginBtn")->isVisible());
    for (const char* hidden : {"progressBarNode", "tableNode", "logoutBtn"})
        EXPECT_FALSE(named(hidden)->isVisible()) << hidden;
}

// A tap on the 6-friend reward pays 5 gems once, saves the flag under 6 and shows the reward popup,
// which the back key closes; a claim never pays twice, early or outside the ladder, whatever calls it.
TEST_F(InviteRewardTest, ARewardIsClaimedOnceAndOnlyWhenReached) {
    ASSERT_NE(open(), nullptr);
    setPlaying(10);
    // The starting gems are kept so that the checks measure what the claim adds, whatever the save
    // began with.
    const int gems = save()->getGamePoint();

    tap(claim(1));
    frames(12);
    EXPECT_EQ(save()->getGamePoint(), gems + 5);
    // The flag is stored under the friend count, not the index: rung index 1 sets flag 6, and flag
    // 1 stays unset.
    EXPECT_TRUE(save()->getIsInviteFriendRewardClaimed(6));
    EXPECT_FALSE(save()->getIsInviteFriendRewardClaimed(1));
    EXPECT_FALSE(claim(1)->isEnabled());
    EXPECT_TRUE(gift(1, "giftTick")->isVisible());
    ASSERT_NE(rewardPopup(), nullptr);
    EXPECT_TRUE(rewardPopup()->getIsShowingMenu());
    EXPECT_EQ(textOf(rewardPopup()->getMenuNode(), "giftQtyLabel"), "5");
    EXPECT_EQ(textOf(rewardPopup()->getMenuNode(), "content"), "You received 5 gems.");

    // The result tells whether there was a popup to close: true here, false on the second call
    // once the frames have let it go.
    EXPECT_TRUE(TbCommon::hideCommonPopup());
    frames(12);
    EXPECT_EQ(rewardPopup(), nullptr);
    EXPECT_FALSE(TbCommon::hideCommonPopup());

    // Straight to the handler: the claimed one, one not reached (15), one outside the ladder.
    tap(claim(1));
    // Calling the handler skips the button's disabled state, so its own checks must refuse. The
    // tag is the rung's index: 1 is claimed, 3 needs 15 friends against 10, and 9 and -1 are off
    // the ladder.
    for (int tag : {1, 3, 9, -1}) {
        engine::Node* sender = engine::Node::create();
        sender->setTag(tag);
        menu->handleClaimButtonOnClick(sender, nullptr, QfUIControlEventTouchUpInside);
    }
    // A reward popup opened by mistake would need frames to appear, so they pass before its
    // absence is checked.
    frames(12);
    EXPECT_EQ(save()->getGamePoint(), gems + 5);
    EXPECT_FALSE(save()->getIsInviteFriendRewardClaimed(15));
    EXPECT_EQ(rewardPopup(), nullptr);

    // The flag outlives the process.
    menu->removeFromParent();
    // The last reference goes before the restart, so that no popup of the old run is carried into
    // the new one; TearDown then finds null and skips it.
    menu = nullptr;
    restart();
    EXPECT_TRUE(save()->getIsInviteFriendRewardClaimed(6));
    EXPECT_EQ(save()->getGamePoint(), gems + 5);
}

TEST_F(InviteRewardTest, TheRewardPopupShowsItsParameters) {
    struct Case {
        const char* parameters;
        const char* amount;
    };
    // A missing, negative or non-numeric quantity shows as "0"; the popup still opens and can be
    // closed.
    const Case cases[] = {{R"({"itemType": 0, "giftQty": 30})", "30"},
                          {R"({"itemType": 0})", "0"},
                          {R"({"itemType": 0, "giftQty": -4})", "0"},
                          {R"({"itemType": 0, "giftQty": "many"})", "0"}};
    for (const Case& c : cases) {
        // The manager gets a function that makes the popup rather than a finished one, along with
        // the parameters it is to show.
        PopupManager::sharedManager()->addPopupMenu(
            []() -> engine::Ref* { return TbRewardPopupMenu::create(); }, root,
            static_cast<QfMap*>(QfSerializeKit::deserialize(c.parameters, true)));
        frames(12);
        ASSERT_NE(rewardPopup(), nullptr) << c.parameters;
        EXPECT_EQ(textOf(rewardPopup()->getMenuNode(), "giftQtyLabel"), c.amount) << c.parameters;
        // Closing the popup before the next case ensures that rewardPopup() finds the new one.
        // Each close plays one sound, hence four in the log at the end.
        tap(rewardPopup()->getCloseButton());
        frames(12);
        EXPECT_EQ(rewardPopup(), nullptr) << c.parameters;
    }
    EXPECT_EQ(played(), gametest::Log(4, "btn_back"));
}

// On the JVM: login by tap, then the invitable friends in the cells (a picture downloaded before shows at
// once, the others the placeholder) and the invitation of one of them.
TEST_F(InviteRewardTest, LoggedInTheFriendsAreListedAndInvited) {
    QFTEST_REQUIRE_JVM();
    const fs::path downloads = fs::path(dir.path()) / "download";
    qftest::JavaProperty downloadDir("qf.download.dir", downloads.string());
    // The file is named after the friend's ID, 301, which is how the cell finds it. Its width of
    // 24 tells it from the placeholder's 8.
    dir.write("download/fb_friend_pictures/301.jpg",
              qftest::encodeJpeg(24, 16, std::vector<unsigned char>(24 * 16 * 3, 90)));
    QfAppConfigManager::sharedManager()->updateAppConfig(R"({"facebook": {"id": "1234567890"}})");
    ASSERT_NE(FacebookManager::getInstance(), nullptr);
    engine::JniHelper::callStaticVoidMethod(kJava, "reset", "()V");
    ASSERT_NE(open(), nullptr);

    // The tap merely asks Java to log in; the popup changes after the success callback, which the
    // test fires itself.
    tap(named("loginBtn"));
    EXPECT_EQ(javaCalls(), "login(0)");
    ASSERT_TRUE(
        engine::JniHelper::callStaticVoidMethod(kJava, "fireLoginSuccess", "(Ljava/lang/String;)V", "{}"));
    frames(1);
    // Drops the calls that the login success set off, so that the later read holds the invitation
    // alone.
    javaCalls();
    // Neither friend needs a download: 300 has just a silhouette, and 301 has a URL but its
    // picture is already saved. That is why no picture is pending below.
    const std::string invitable =
        R"({"data": [{"id": "300", "name": "Cleo", "picture": {"data": {"is_silhouette": true}}},)"
        R"( {"id": "301", "name": "Dedi", "picture": {"data": {"is_silhouette": false, "url": "https://127.0.0.1/d.jpg"}}}]})";
    // The second string is the cargo that tells the manager which request this answer belongs to.
    ASSERT_TRUE(engine::JniHelper::callStaticVoidMethod(
        kJava, "fireGraphAPIResult", "(Ljava/lang/String;Ljava/lang/String;)V", invitable.c_str(),
        TbFacebookManager::kInvitableFriendsCargo));
    frames(3);
    ASSERT_NE(menu->getTable(), nullptr);
    EXPECT_TRUE(menu->getTable()->isVisible());
    EXPECT_FALSE(named("loginBtn")->isVisible());
    EXPECT_EQ(menu->numberOfCells(menu->getTable()), 2);
    QfUITableNodeCell* first = menu->getTable()->cellAtIndex(0);
    QfUITableNodeCell* second = menu->getTable()->cellAtIndex(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(textOf(first, "nameLabel"), "Cleo");
    EXPECT_EQ(textOf(second, "nameLabel"), "Dedi");
    EXPECT_EQ(imageWidth(QfNodeKit::getChildByName(first, "profilePic", true)), 8) << "the placeholder";
    EXPECT_EQ(imageWidth(QfNodeKit::getChildByName(second, "profilePic", true)), 24) << "the saved picture";
    EXPECT_EQ(TbFacebookManager::sharedManager()->getPendingPictureCount(), 0u);

    tap(QfNodeKit::getChildByName(second, "inviteBtn", true));
    const std::string call = javaCalls();
    const std::string head = R"(fbGameRequest(")", tail = R"(", ""))";
    ASSERT_EQ(call.rfind(head, 0), 0u) << call;
    // Checked before the cuts below, because the sizes are unsigned and a shorter text would wrap
    // the subtraction around.
    ASSERT_GT(call.size(), head.size() + tail.size());
    ASSERT_EQ(call.substr(call.size() - tail.size()), tail) << call;
    // What lies between head and tail is the request's JSON; text that does not parse to a map
    // gives null.
    auto* sent = dynamic_cast<QfMap*>(
        QfSerializeKit::deserialize(call.substr(head.size(), call.size() - head.size() - tail.size()), true));
    ASSERT_NE(sent, nullptr) << call;
    EXPECT_EQ(sent->size(), 4u);
    EXPECT_EQ(QfMapKit::getString(sent, "message"), "Join me in the embalming workshop!");
    EXPECT_EQ(QfMapKit::getString(sent, "title"), "Invite");
    EXPECT_EQ(QfMapKit::getString(sent, "data"), "Natru Forge Data");
    // "to" is a string that itself holds a JSON list, with the tapped friend's ID alone.
    EXPECT_EQ(QfMapKit::getString(sent, "to"), R"(["301"])");

    tap(named("logoutBtn"));
    EXPECT_EQ(javaCalls(), "logout()");
}

}  // namespace
