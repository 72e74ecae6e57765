/*
 * Shows a popup that pays gems for friends who already play and lists other friends to invite.
 * Opening it binds the buttons and the table and, when logged in, asks for both friend lists; the
 * manager's notifications then bring the results back into the view. Claims, replies and opening
 * all end in updateContentNode, which redraws from the login state, the save data and the
 * playing-friend count. Buttons carry their row as a node tag, which the handlers turn back into a
 * reward or a friend. The interface pointers hold only while the menu node exists and are cleared
 * before it is removed.
 */
#include "game/core/TbInviteFriendRewardMenu.h"

#include <cstdio>

#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/Localization.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "framework/PopupManager.h"
#include "framework/RootScene.h"
#include "game/core/TbFacebookManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbRewardPopupMenu.h"
#include "ndk/android_log.h"
#include "platform/FacebookManager.h"
#include "platform/VantorWrapper.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"
#include "toolkit/ui/QfUITableNodeCell.h"

const char* const TbInviteFriendRewardMenu::kCCBFile = "TbInviteFriendRewardMenu.ccb";
const char* const TbInviteFriendRewardMenu::kCellCCBFile = "TbInviteFriendRewardMenuCell.ccb";
const char* const TbInviteFriendRewardMenu::kClaimEvent = "GET_INVITE_FREND_REWARD";
const char* const TbInviteFriendRewardMenu::kLoginEvent = "Facebook Login button On Click";

namespace {

const char* const kTag = "TbInviteFriendRewardMenu";
const char* const kCellReuseID = "inviteFriendCell";
const char* const kNoRewardIcon = "empty.webp";
const char* const kInviteData = "Natru Forge Data";
// Returned for a row outside the reward table. No reward has this friend count, so the lookups
// that follow give 0 gems and the empty icon, and a claim stops there.
const int kNoRewardFriendCount = 99;
const engine::Size kCellSize(540, 100);

// The friend count also serves as the reward's identity: lookups and the claimed flag in the save
// go by it, so it has to be unique, and changing it detaches a claim already saved. The icon is a
// base name to which updateContentNode adds the coloured or the grey ending.
struct Reward {
    int friends;
    int gems;
    const char* icon;
};
// The position matters: entry 0 belongs to giftNode_1 and to the claim button with tag 0.
const Reward kRewards[TbInviteFriendRewardMenu::kRewardCount] = {
    {3, 5, "task_invite_bar_mark_gift_01"},   {6, 5, "task_invite_bar_mark_gift_01"},
    {10, 10, "task_invite_bar_mark_gift_03"}, {15, 10, "task_invite_bar_mark_gift_03"},
    {20, 20, "task_invite_bar_mark_gift_05"}, {25, 20, "task_invite_bar_mark_gift_05"},
    {30, 30, "task_invite_bar_mark_gift_07"},
};

// Matches the exact threshold and not the nearest one below: 10 finds a reward, 12 finds none.
const Reward* rewardForCount(int count) {
    for (const Reward& reward : kRewards)
        if (reward.friends == count) return &reward;
    return nullptr;
}

std::string localized(const char* key) {
    return Localization::sharedManager()->localizedString(key);
}

// Accepts a null parent, so lookups can be chained, as in a button within a gift node that the
// layout may lack.
engine::Node* child(const engine::Node* node, const std::string& name) {
    return node ? QfNodeKit::getChildByName(node, name, true) : nullptr;
}

// A missing node is logged but still returned as null, and the callers go on without that part of
// the menu.
engine::Node* required(const engine::Node* node, const char* name) {
    engine::Node* found = child(node, name);
    if (!found)
        __android_log_print(ANDROID_LOG_WARN, kTag, "no node \"%s\" in %s", name,
                            TbInviteFriendRewardMenu::kCCBFile);
    return found;
}

void setShown(engine::Node* node, bool shown) {
    if (node) node->setVisible(shown);
}

// Does nothing for a null node or one that is not a QfSprite, so callers pass lookup results
// directly.
void setImage(engine::Node* node, const std::string& image) {
    if (auto* sprite = dynamic_cast<QfSprite*>(node)) sprite->setTextureWithFileOrFrame(image);
}

bool isFacebookLoggedIn() {
    FacebookManager* facebook = FacebookManager::getInstance();
    return facebook && facebook->isFacebookLoggedIn();
}

// The index comes from a cell or a button tag that was set earlier, and the list may have become
// shorter since, so it is checked against the current one.
TbFbFriend* invitableFriendAt(int index) {
    QfVector* list = TbFacebookManager::sharedManager()->getInvitableFriendList();
    if (!list || index < 0 || index >= static_cast<int>(list->size())) return nullptr;
    return dynamic_cast<TbFbFriend*>(list->at(static_cast<size_t>(index)));
}

// -1 is outside both ranges: as a reward row it leads to the count without a reward, as a friend
// row to null.
int tagOf(engine::Ref* sender) {
    auto* node = dynamic_cast<engine::Node*>(sender);
    return node ? node->getTag() : -1;
}

}  // namespace

TbInviteFriendRewardMenu* TbInviteFriendRewardMenu::create() {
    return qfCreateInstance<TbInviteFriendRewardMenu>();
}

TbInviteFriendRewardMenu::TbInviteFriendRewardMenu() {
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    // The callbacks capture this object directly, so the registrations must not outlive it; the
    // destructor removes them.
    center->addObserver(
        this, [this](QfNotification* n) { handleFbInvitableFriendDidUpdated(n); },
        TbFacebookManager::kFbInvitableFriendsUpdatedNotification, nullptr);
    center->addObserver(
        this, [this](QfNotification* n) { handleFbInstalledFriendDidUpdated(n); },
        TbFacebookManager::kFbInstalledFriendsUpdatedNotification, nullptr);
    // Without it a picture would only appear once the list changed again.
    center->addObserver(
        this, [this](QfNotification* n) { handleFbProfilePicDidUpdated(n); },
        TbFacebookManager::kFbProfilePicUpdatedNotification, nullptr);
}

TbInviteFriendRewardMenu::~TbInviteFriendRewardMenu() {
    // Done first, so that a notification cannot reach an object that is already being taken apart.
    QfNotificationCenter::sharedManager()->removeAllObservers(this);
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbInviteFriendRewardMenu::init() {
    return engine::Node::init();
}

std::string TbInviteFriendRewardMenu::getCCBFile() {
    return kCCBFile;
}

void TbInviteFriendRewardMenu::updateInterface(engine::Node* root) {
    // The base class works first, because the lines below look for their nodes in _menuNode.
    natru::Popup::updateInterface(root);
    engine::Node* menu = _menuNode.get();
    QfTouchDispatcher* touches = QfTouchDispatcher::sharedManager();

    _table = dynamic_cast<QfUITableNode*>(required(menu, "tableNode"));
    if (_table) {
        // The table calls back into this object for its cells, so forgetInterface has to detach
        // both roles before the table pointer is dropped.
        _table->setDataSource(this);
        _table->setDelegate(this);
        _table->setDirection(engine::ScrollView::Direction::VERTICAL);
        _table->enableSnapping(engine::Vec2(0, 1), engine::Vec2(0, 1));
        _table->reloadData();
    }

    _loginBtn = dynamic_cast<QfUIButton*>(required(menu, "loginBtn"));
    if (_loginBtn)
        touches->addQfTouchObserver(
            _loginBtn,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                facebookLoginButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    _logoutBtn = dynamic_cast<QfUIButton*>(required(menu, "logoutBtn"));
    if (_logoutBtn)
        touches->addQfTouchObserver(
            _logoutBtn,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                facebookLogoutButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    _progressBarNode = required(menu, "progressBarNode");
    _progressBar = required(menu, "progressBar");
    _progressLabel = dynamic_cast<engine::Label*>(required(menu, "progressLabel"));

    // A list the manager already holds counts until the next reply replaces it.
    if (QfVector* playing = TbFacebookManager::sharedManager()->getInstalledFriendList())
        _playingFriendCount = static_cast<int>(playing->size());
    // The requests go out only when logged in. Until the replies arrive, the menu is drawn with
    // the count taken above.
    if (isFacebookLoggedIn()) {
        TbFacebookManager::sharedManager()->loadInstalledFriends();
        TbFacebookManager::sharedManager()->loadInvitableFriends();
    }

    for (int i = 0; i < kRewardCount; ++i) {
        // The handler reads the button's tag as the zero-based reward index. The tag is not set
        // here, so it has to come from the layout: tag 2 stands for the 10-friend reward.
        auto* claim = dynamic_cast<QfUIButton*>(child(giftNode(i), "claimBtn"));
        if (!claim) {
            __android_log_print(ANDROID_LOG_WARN, kTag, "reward %d has no claim button", i + 1);
            // One incomplete gift node does not keep the remaining rewards from being bound.
            continue;
        }
        touches->addQfTouchObserver(
            claim,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                handleClaimButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
    // Comes last because it uses the pointers and the friend count set above.
    updateContentNode();
}

void TbInviteFriendRewardMenu::removeMenuNode() {
    // Has to precede the base call: the table is detached while it still exists, and no pointer to
    // a removed node is left behind.
    forgetInterface();
    natru::Popup::removeMenuNode();
}

void TbInviteFriendRewardMenu::forgetInterface() {
    // Both removeMenuNode and the destructor come here, so it may run twice; the second time the
    // table is already null and there is nothing to detach.
    if (_table) {
        _table->setDelegate(nullptr);
        _table->setDataSource(nullptr);
    }
    _table = nullptr;
    _loginBtn = nullptr;
    _logoutBtn = nullptr;
    _progressBarNode = nullptr;
    _progressBar = nullptr;
    _progressLabel = nullptr;
}

void TbInviteFriendRewardMenu::showMenu(bool animated) {
    // Holds a reference for the length of the call, so the popup stays alive even if something it
    // triggers releases it.
    const engine::RefPtr<TbInviteFriendRewardMenu> keep(this);
    engine::Node* menu = getMenuNode();
    // A menu that already has a parent is left where it is, so showing the popup again does not
    // attach the node twice.
    if (menu && !menu->getParent()) addChild(menu);
    natru::Popup::showMenu(animated);
}

// Rows count from 0 and the layout's names from 1, so row 0 is giftNode_1.
engine::Node* TbInviteFriendRewardMenu::giftNode(int index) const {
    return child(_menuNode.get(), "giftNode_" + std::to_string(index + 1));
}

int TbInviteFriendRewardMenu::getRequiredFriendCount(int index) {
    if (index < 0 || index >= kRewardCount) return kNoRewardFriendCount;
    return kRewards[index].friends;
}

int TbInviteFriendRewardMenu::getRewardedGemsWithFdCount(int count) {
    const Reward* reward = rewardForCount(count);
    return reward ? reward->gems : 0;
}

std::string TbInviteFriendRewardMenu::getRewardIconWithFdCount(int count) {
    const Reward* reward = rewardForCount(count);
    return reward ? reward->icon : kNoRewardIcon;
}

// Linear, with kFullBarFriendCount friends giving exactly kFullBarHeight and half as many giving
// half of it. The count becomes a float first, so the division does not cut off fractions.
float TbInviteFriendRewardMenu::progressBarHeight(int friendCount) {
    return static_cast<float>(friendCount) * kFullBarHeight / kFullBarFriendCount;
}

std::string TbInviteFriendRewardMenu::progressText(int friendCount) {
    return std::to_string(friendCount) + "/" + std::to_string(kFullBarFriendCount);
}

void TbInviteFriendRewardMenu::updateContentNode() {
    // Asked for afresh at each redraw, so the login button and the friend parts swap places
    // according to the state at that moment.
    const bool loggedIn = isFacebookLoggedIn();
    setShown(_loginBtn, !loggedIn);
    setShown(_progressBarNode, loggedIn);
    setShown(_table, loggedIn);
    setShown(_logoutBtn, loggedIn);

    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    const int playing = _playingFriendCount;
    for (int i = 0; i < kRewardCount; ++i) {
        engine::Node* gift = giftNode(i);
        if (!gift) continue;
        const int needed = getRequiredFriendCount(i);
        const bool claimed = save->getIsInviteFriendRewardClaimed(needed);
        // With 6 playing friends, the rewards for 3 and 6 are reached and the one for 10 is not.
        // Claimed and reached are independent: if the number of friends falls after a claim, the
        // tick stays while the icon turns grey.
        const bool reached = playing >= needed;
        if (auto* claim = dynamic_cast<QfUIButton*>(child(gift, "claimBtn")))
            claim->setEnabled(!claimed && reached);
        setShown(child(gift, "giftTick"), claimed);
        const std::string icon = getRewardIconWithFdCount(needed);
        // For the 10-friend reward this gives task_invite_bar_mark_gift_03.webp when reached, and
        // the same name with _gray before the ending otherwise.
        setImage(child(gift, "gemIcon"), icon + (reached ? ".webp" : "_gray.webp"));
        setImage(child(gift, "giftBg"),
                 reached ? "task_invite_bar_mark.webp" : "task_invite_bar_mark_gray.webp");
    }

    if (_progressBar) _progressBar->setContentSize(engine::Size(kBarWidth, progressBarHeight(playing)));
    if (_progressLabel) _progressLabel->setString(progressText(playing));
    // The cells are filled from the manager's list, so a reload is what makes a changed list
    // visible.
    if (_table) _table->reloadData();
}

void TbInviteFriendRewardMenu::handleClaimButtonOnClick(engine::Ref* sender, engine::Touch* /*touch*/,
                                                        QfUIControlEvents /*event*/) {
    // Keeps the menu alive to the end of the handler, since updateContentNode still runs after the
    // reward popup has been added.
    const engine::RefPtr<TbInviteFriendRewardMenu> keep(this);
    const int needed = getRequiredFriendCount(tagOf(sender));
    const int gems = getRewardedGemsWithFdCount(needed);
    // A tag outside the table ends here, because the friend count it maps to has no gems.
    if (gems < 1) return;
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    // The button's state is only a view: a repeated or early claim pays nothing.
    if (save->getIsInviteFriendRewardClaimed(needed)) {
        __android_log_print(ANDROID_LOG_INFO, kTag, "the %d-friend reward is already claimed", needed);
        return;
    }
    if (_playingFriendCount < needed) {
        __android_log_print(ANDROID_LOG_INFO, kTag, "the %d-friend reward is not reached (%d)", needed,
                            _playingFriendCount);
        return;
    }
    // The gems and the flag are both set before the commit, so the save it writes holds the
    // payment together with the mark that prevents a second one.
    save->addGamePoint(gems);
    save->setIsInviteFriendRewardClaimed(needed, true);
    save->commitSaveNow();

    QfMap* event = QfMap::create();
    // The event is reported even if the map could not be created, only without the friend count.
    if (event) event->insert("friendCount", QfValue::create(needed));
    VantorWrapper::reportAppEvent(kClaimEvent, event);

    QfMap* params = QfMap::create();
    if (params) {
        params->insert(TbRewardPopupMenu::kItemTypeKey, QfValue::create(TbRewardPopupMenu::kItemTypeGems));
        params->insert(TbRewardPopupMenu::kGiftQtyKey, QfValue::create(gems));
    }
    // Opened after the payment is saved: the popup only presents the gems, so closing it early
    // loses nothing.
    PopupManager::sharedManager()->addPopupMenu([]() -> engine::Ref* { return TbRewardPopupMenu::create(); },
                                                RootScene::sharedManager(), params);
    // Redraws with the flag now set, which disables the button and shows the tick.
    updateContentNode();
}

void TbInviteFriendRewardMenu::facebookLoginButtonOnClick(engine::Ref* /*sender*/, engine::Touch* /*touch*/,
                                                          QfUIControlEvents /*event*/) {
    VantorWrapper::reportAppEvent(kLoginEvent, nullptr);
    if (FacebookManager* facebook = FacebookManager::getInstance()) facebook->login(0);
}

void TbInviteFriendRewardMenu::facebookLogoutButtonOnClick(engine::Ref* /*sender*/, engine::Touch* /*touch*/,
                                                           QfUIControlEvents /*event*/) {
    if (FacebookManager* facebook = FacebookManager::getInstance()) facebook->logout();
}

void TbInviteFriendRewardMenu::handleFbInstalledFriendDidUpdated(QfNotification* /*notification*/) {
    QfVector* playing = TbFacebookManager::sharedManager()->getInstalledFriendList();
    // Stored before the redraw, which takes its count from this field and not from the list. A
    // null list counts as no friends.
    _playingFriendCount = playing ? static_cast<int>(playing->size()) : 0;
    updateContentNode();
}

// Nothing is copied: the table methods read the manager's list directly when the redraw reloads
// the table.
void TbInviteFriendRewardMenu::handleFbInvitableFriendDidUpdated(QfNotification* /*notification*/) {
    updateContentNode();
}

// Changes pictures in the active cells without reloading the table. Cells created or reused later
// get theirs in updateCellAtIndex.
void TbInviteFriendRewardMenu::handleFbProfilePicDidUpdated(QfNotification* /*notification*/) {
    if (!_table) return;
    // Only the pictures that are there: asking for the others again would retry a failed download at
    // once, and its failure would bring us back here.
    for (QfUITableNodeCell* cell : _table->getActiveCells()) {
        // The cell's index may no longer exist in the list, in which case the cell is skipped.
        TbFbFriend* fbFriend = cell ? invitableFriendAt(cell->getIndex()) : nullptr;
        if (fbFriend && fbFriend->hasProfilePic())
            setImage(child(cell, "profilePic"),
                     QfFileKit::getPathForDownloadData(fbFriend->getFdProfilePicFileName().c_str()));
    }
}

int TbInviteFriendRewardMenu::numberOfCells(QfUITableNode* /*table*/) {
    QfVector* list = TbFacebookManager::sharedManager()->getInvitableFriendList();
    // No list yet means an empty table, so no cell is asked for before the friends arrive.
    return list ? static_cast<int>(list->size()) : 0;
}

engine::Size TbInviteFriendRewardMenu::cellSize(QfUITableNode* /*table*/) {
    return kCellSize;
}

QfUITableNodeCell* TbInviteFriendRewardMenu::cellAtIndex(QfUITableNode* table, int index) {
    if (index < 0) return nullptr;
    // A reused cell already has its content and its button observer, so the whole setup below is
    // for new cells only.
    QfUITableNodeCell* cell = table ? table->dequeueCellWithReuseID(kCellReuseID) : nullptr;
    if (!cell) {
        cell = QfUITableNodeCell::create(kCellReuseID);
        if (!cell) return nullptr;
        cell->setContentSize(kCellSize);
        // If the layout fails to load, the empty cell is still returned. Its child lookups then
        // find nothing, and the row stays blank at the normal size.
        if (engine::Node* content = RapidCCB::node(kCellCCBFile, nullptr, cell))
            cell->addChild(content);
        else
            __android_log_print(ANDROID_LOG_WARN, kTag, "the cell file %s did not load", kCellCCBFile);
        // Bound once, when the cell is created; binding again on reuse would register a second
        // observer on the same button. The observer does not capture the row, because the cell
        // will later serve other ones.
        if (auto* invite = dynamic_cast<QfUIButton*>(child(cell, "inviteBtn")))
            QfTouchDispatcher::sharedManager()->addQfTouchObserver(
                invite,
                [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                    inviteButtonOnClicked(sender, touch, event);
                },
                QfUIControlEventTouchUpInside);
    }
    // Runs for new and reused cells alike, since a reused one still shows the friend it had
    // before.
    updateCellAtIndex(cell, index);
    return cell;
}

void TbInviteFriendRewardMenu::updateCellAtIndex(engine::Node* cell, int index) {
    TbFbFriend* fbFriend = invitableFriendAt(index);
    // Without a friend for the row, the cell keeps its present content and tag.
    if (!cell || !fbFriend) return;
    if (auto* name = dynamic_cast<engine::Label*>(child(cell, "nameLabel")))
        name->setString(fbFriend->getFdName());
    const std::string picture = fbFriend->getFdProfilePicFileName();
    // The placeholder's name is used as it stands, while a downloaded picture needs the path of
    // the download folder in front of it.
    setImage(child(cell, "profilePic"), picture == TbFbFriend::kPlaceholderFileName
                                            ? picture
                                            : QfFileKit::getPathForDownloadData(picture.c_str()));
    // Ties the button to its current row: a tap in row 4 reads tag 4 and looks up that friend.
    if (engine::Node* invite = child(cell, "inviteBtn")) invite->setTag(index);
}

void TbInviteFriendRewardMenu::inviteButtonOnClicked(engine::Ref* sender, engine::Touch* /*touch*/,
                                                     QfUIControlEvents /*event*/) {
    // The friend is looked up at the moment of the tap, so the row refers to the list as it is
    // then. A row that no longer exists sends nothing.
    TbFbFriend* fbFriend = invitableFriendAt(tagOf(sender));
    FacebookManager* facebook = FacebookManager::getInstance();
    if (!fbFriend || !facebook) return;
    QfVector* to = QfVector::create();
    QfMap* params = QfMap::create();
    if (!to || !params) return;
    to->pushBack(QfValue::create(fbFriend->getFdID()));
    params->insert("message", QfValue::create(localized("INVITE_FRIENDS_REWARDS")));
    params->insert("title", QfValue::create(localized("BTN_INVITE")));
    params->insert("data", QfValue::create(kInviteData));
    // The recipients travel as a serialized array even though it holds a single ID, so the list is
    // built first and turned into text here.
    params->insert("to", QfValue::create(QfSerializeKit::serialize(to, false)));
    facebook->fbGameRequest(params, "");
}
