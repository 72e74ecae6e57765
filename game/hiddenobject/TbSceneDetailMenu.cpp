/*
 * Shows the selected scene with its price and takes the player from there into a round. Opening
 * the menu runs updateSceneDetail, which reads the scene name from the delegate and everything
 * else from the design data and the save. A start pays first and enters the loading state through
 * handleSpendEnergyAnimComplete, either at once or when the top bar has finished its animation. A
 * finished video sets the half-price flag in the save; getRequireEnergy reads that flag at each
 * call, so the order of reading the price and changing the flag matters throughout.
 */
#include "game/hiddenobject/TbSceneDetailMenu.h"

#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfTextFormat.h"
#include "framework/RootScene.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbTopBar.h"
#include "game/core/natru/StreakTo.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game/hiddenobject/TbHomeMenuKit.h"
#include "game/hiddenobject/TbMainMenuDelegate.h"
#include "game/hiddenobject/TbSceneStarNode.h"
#include "platform/VantorWrapper.h"
#include "toolkit/actions/QfLabelActions.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbSceneDetailMenu::kCCBFile = "TbSceneDetailMenu.ccb";
const char* const TbSceneDetailMenu::kVideoPlace = "IAPMenuVideoAd";
const char* const TbSceneDetailMenu::kEnergyStreak = "px_streak_energy";

namespace {
const char* const kTag = "TbSceneDetailMenu";
// Marks the running price count on the label, so that it can be stopped without touching the
// label's other actions.
constexpr int kPriceCountTag = 0x5344;

TbGameSaveManager* save() {
    return TbGameSaveManager::sharedManager();
}

TbGameStateManager* data() {
    return TbGameStateManager::sharedGameStateManager();
}

std::string localized(const char* key) {
    return Localization::sharedManager()->localizedString(key);
}

void showMessage(engine::Ref* target, const std::string& title, const std::string& content) {
    TbCommonPopupMenu::sharedManager()->show(title, content, target, localized("BTN_OK"), "", nullptr, "",
                                             "");
}
}  // namespace

// Integer division rounds down: 9 becomes 4, and 1 becomes 0, which makes the start free.
int TbSceneDetailMenu::requiredEnergy(int requirement, bool halfPrice) {
    if (requirement <= 0) return 0;
    return halfPrice ? requirement / 2 : requirement;
}

// With 1 star, a threshold of 500 and a total of 420 the result is 80. A total of 600 gives 0 and
// not -100, because a negative result means that no tip is shown.
int TbSceneDetailMenu::pointsToNextStar(int stars, int threshold, int totalScore) {
    if (stars >= 2 || stars < 0 || threshold < 0) return -1;
    return threshold > totalScore ? threshold - totalScore : 0;
}

TbSceneDetailMenu* TbSceneDetailMenu::create() {
    return qfCreateInstance<TbSceneDetailMenu>();
}

// The handlers are registered for the object's whole life and not per showing, so they can run
// while no menu node exists.
TbSceneDetailMenu::TbSceneDetailMenu() {
    TbCommon::RewardedVideo::observe(
        this, [this](QfNotification* n) { handleTakeoverDidHide(n); },
        [this](QfNotification* n) { handleTakeoverDidFail(n); });
}

TbSceneDetailMenu::~TbSceneDetailMenu() {
    // The registered handlers capture this object, so they must be gone before it is.
    QfNotificationCenter::sharedManager()->removeAllObservers(this);
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    forgetInterface();
}

bool TbSceneDetailMenu::init() {
    return engine::Node::init();
}

std::string TbSceneDetailMenu::getCCBFile() {
    return kCCBFile;
}

void TbSceneDetailMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    forgetInterface();
    engine::Node* menu = _menuNode.get();
    engine::Node* start = tbhome::find(kTag, menu, "startButton");
    // The start code needs setEnabled, which a plain node lacks; a node of another type is treated
    // as missing.
    _startButton = dynamic_cast<QfUIButton*>(start);
    if (start && !_startButton)
        __android_log_print(ANDROID_LOG_WARN, kTag, "\"startButton\" is not a button");
    tbhome::observe(_startButton, [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) {
        startButtonOnClick(s, t, e);
    });
    _discountButton = tbhome::find(kTag, menu, "discountAdBtn");
    tbhome::observe(_discountButton, [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) {
        handleDiscountAdBtnClicked(s, t, e);
    });
    _collectionButton = tbhome::find(kTag, menu, "collectionItemBtn");
    tbhome::observe(_collectionButton, [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) {
        collectionItemButtonOnClick(s, t, e);
    });
}

void TbSceneDetailMenu::removeMenuNode() {
    // Runs while the menu node still exists, since both the buttons and the price label are
    // reached through it.
    forgetInterface();
    natru::Popup::removeMenuNode();
}

void TbSceneDetailMenu::forgetInterface() {
    tbhome::unobserve(_startButton);
    tbhome::unobserve(_discountButton);
    tbhome::unobserve(_collectionButton);
    // A price count still running would go on writing to the label after the menu has let go of
    // it.
    if (engine::Node* price = _menuNode ? tbhome::child(_menuNode.get(), "quantityLabel") : nullptr)
        price->stopActionByTag(kPriceCountTag);
    _startButton = nullptr;
    _discountButton = _collectionButton = nullptr;
}

engine::Node* TbSceneDetailMenu::node(const char* name) const {
    return tbhome::find(kTag, _menuNode.get(), name);
}

// Empty without a delegate; getRequireEnergy then takes the requirement as 0.
std::string TbSceneDetailMenu::sceneName() const {
    return _delegate ? _delegate->getSelectedSceneName() : std::string();
}

void TbSceneDetailMenu::menuWillShow() {
    natru::Popup::menuWillShow();
    updateSceneDetail();
}

void TbSceneDetailMenu::closeOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // The home screen's menu change may let this menu go.
    const engine::RefPtr<TbSceneDetailMenu> keep(this);
    tbhome::play(sender, touch, "btn_back");
    // The base close is not called: hiding this menu is left to the home screen's state change,
    // and without a delegate the tap only plays its sound.
    if (_delegate) _delegate->changeMenuState(TbMainMenuLayer::kSelectSceneMenuState);
}

void TbSceneDetailMenu::setMainMenuDelegate(TbMainMenuDelegate* delegate) {
    _delegate = delegate;
}

// Computed afresh at each call from the selected scene and the half-price flag. Callers that need
// the price from before a change must keep it themselves.
int TbSceneDetailMenu::getRequireEnergy() {
    const std::string scene = sceneName();
    const int requirement = data() && !scene.empty() ? data()->getSceneEnergyRequirement(scene) : 0;
    if (requirement < 0)
        __android_log_print(ANDROID_LOG_WARN, kTag, "scene %s asks for %d energy: it costs nothing",
                            scene.c_str(), requirement);
    return requiredEnergy(requirement, save()->getIsSceneHalfEnergy());
}

void TbSceneDetailMenu::updateSceneDetail() {
    if (!_delegate || !_menuNode) return;
    const std::string scene = sceneName();
    TbGameStateManager* design = data();
    if (!design) return;

    tbhome::setImage(node("sceneThumbnail"), design->getSceneThumbnail(scene));
    engine::Node* stars = node("starNode");
    if (auto* starNode = dynamic_cast<TbSceneStarNode*>(stars)) {
        // The label switch and the scene name are set before updateProgress, so that the refresh
        // works with the present scene.
        starNode->setShouldShowProgressLabel(true);
        starNode->setSceneName(scene);
        starNode->updateProgress();
    } else if (stars) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "\"starNode\" is not a star node");
    }
    tbhome::setText(node("sceneNameLabel"), design->getSceneDisplayName(scene));

    // The saved star count doubles as the index of the next threshold: with 1 star the score of
    // index 1 is asked for, the one that leads to the second star.
    const int saved = save()->getSceneLastStar(scene);
    const int missing = pointsToNextStar(saved, design->getSceneStarRequireScore(scene, saved),
                                         save()->getSceneTotalScore(scene));
    engine::Node* tip = node("nextStarLabel");
    // A result of 0 still shows the tip; only -1 hides it.
    tbhome::setShown(tip, missing >= 0);
    if (missing >= 0)
        tbhome::setText(tip, QfTextFormat::format(localized("SCENE_DETAIL_NEXT_STAR_TIPS"), {missing}));

    const int price = getRequireEnergy();
    engine::Node* quantity = node("quantityLabel");
    // A count left from an earlier discount would overwrite the price set on the next line.
    if (quantity) quantity->stopActionByTag(kPriceCountTag);
    tbhome::setText(quantity, std::to_string(price));
    const bool challenge = design->getSceneIsChallengeMode(scene);
    // Exactly one of the two panels is shown. The texts of both are filled in below, whichever is
    // visible.
    tbhome::setShown(node("sceneContentNode"), !challenge);
    tbhome::setShown(node("challengeModeNode"), challenge);
    const std::string chapter = design->getChapterDisplayName(_delegate->getCurChapterID());
    tbhome::setText(node("chapterNameLabel"), chapter);
    tbhome::setText(node("challengeSceneNameLabel"), chapter);
    // With 3 energy and a price of 10 the button shows. Once the price is halved to 5 it stays
    // hidden, although 3 is still too little, so the discount cannot be stacked.
    tbhome::setShown(_discountButton,
                     offersDiscount(save()->getEnergy(), price, save()->getIsSceneHalfEnergy()));
}

void TbSceneDetailMenu::startButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    // Starting leaves the home screen, which may let this menu go.
    const engine::RefPtr<TbSceneDetailMenu> keep(this);
    tbhome::play(sender, touch, "btn_click");
    if (!_delegate) return;
    QfSoundEventManager::sharedManager()->playSoundEvent("btn_play");

    const int price = getRequireEnergy();
    // A free start skips payment and animation. It also leaves the half-price flag set: a scene
    // that asks for 1 energy costs 0 with the flag and does not use it up.
    if (price < 1) {
        if (_startButton) _startButton->setEnabled(false);
        handleSpendEnergyAnimComplete();
        return;
    }
    TbTopBar* topBar = _delegate->getTopBar();
    const int energy = save()->getEnergy();
    // The result of spendEnergy is the only test for enough energy. On failure the button stays
    // enabled and the flag untouched, so the player can try again.
    if (!save()->spendEnergy(price)) {
        showMessage(this, localized("NOT_ENOUGH_ENERGY_TITLE"),
                    QfTextFormat::format(localized("NOT_ENOUGH_ENERGY_CONTENT"), {price, energy}));
        return;
    }
    // A paid start uses the half price up, whether or not a top bar shows the payment.
    if (save()->getIsSceneHalfEnergy()) {
        // Cleared only after the payment, as the price above was computed with the flag still set,
        // and saved at once together with it.
        save()->setIsSceneHalfEnergy(false);
        save()->commitSaveNow();
    }
    // Blocks a second tap while the payment animation runs; otherwise the player could pay twice
    // for one round.
    if (_startButton) _startButton->setEnabled(false);
    // Without a bar nobody would call back, so the round is started directly.
    if (!topBar) {
        handleSpendEnergyAnimComplete();
        return;
    }
    engine::Node* from = tbhome::child(topBar, "energyIcon");
    engine::Node* to = tbhome::child(_startButton, "costIcon");
    // The streak is decoration: if either icon is missing it is left out and the round still
    // starts through the callback.
    if (from && to)
        natru::StreakTo::fire(kStreakDuration, kEnergyStreak, kStreakRate, from, to, _menuNode.get());
    // The bar counts the energy down on the save's notification of the next frame; the round starts when
    // it has finished. The callback holds the menu: the bar may outlive the home screen's cache.
    topBar->setAnimationEndCallback([keep] { keep->handleSpendEnergyAnimComplete(); });
}

void TbSceneDetailMenu::handleSpendEnergyAnimComplete() {
    // The state change may release the home screen and this menu with it.
    const engine::RefPtr<TbSceneDetailMenu> keep(this);
    TbHiddenObjectManager* round = TbHiddenObjectManager::sharedManager();
    // Scene and chapter must be set before the state change below, because the map passed along
    // with it is empty.
    round->setSceneName(sceneName());
    round->setChapterID(_delegate ? _delegate->getCurChapterID() : std::string());
    // The loading state hands its user info on to the round; the round reads its scene from the manager.
    if (RootScene* root = RootScene::sharedManager())
        root->goToProgramState(kRoundLoadingState, QfMap::create());
}

void TbSceneDetailMenu::collectionItemButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                    QfUIControlEvents) {
    const engine::RefPtr<TbSceneDetailMenu> keep(this);
    tbhome::play(sender, touch, "btn_click");
    tbhome::postMenuState(this, TbMainMenuLayer::kSceneItemCollectionMenuState);
}

void TbSceneDetailMenu::handleDiscountAdBtnClicked(engine::Ref* sender, engine::Touch* touch,
                                                   QfUIControlEvents) {
    tbhome::play(sender, touch, "btn_click");
    // A successful request changes nothing yet; the discount comes only with the dismissal
    // notification.
    if (!_video.request()) showMessage(this, localized("ADS_NOADS_TITLE"), localized("ADS_NOADS_CONTENT"));
}

void TbSceneDetailMenu::handleTakeoverDidHide(QfNotification* notification) {
    if (!_video.takeDismissal(notification, kTag, "a video this menu did not ask for ended: no discount"))
        return;
    const engine::RefPtr<TbSceneDetailMenu> keep(this);
    // Read before the flag is set, as it is the number the count starts from. With a requirement
    // of 9 this is 9, and the price read after the flag is 4.
    const int oldPrice = getRequireEnergy();
    save()->setIsSceneHalfEnergy(true);
    // Written at once, so that the earned discount is not lost if the game ends before the next
    // save.
    save()->commitSaveNow();
    tbhome::setShown(_discountButton, false);
    const int newPrice = getRequireEnergy();
    // The video may end while the menu node is gone. The discount is already saved by then, and
    // only the display is skipped.
    engine::Node* quantity = _menuNode ? node("quantityLabel") : nullptr;
    if (!quantity) return;
    // Two counts on one label would write over each other.
    quantity->stopActionByTag(kPriceCountTag);
    tbhome::setText(quantity, std::to_string(oldPrice));
    if (LabelDigit* count = LabelDigit::create(kPriceCountDuration, oldPrice, newPrice)) {
        count->setTag(kPriceCountTag);
        quantity->runAction(count);
    } else {
        // Without the animation the label would keep the old price set above.
        tbhome::setText(quantity, std::to_string(newPrice));
    }
}

// Price, flag and discount button stay as they are, so the player can ask for a video again.
void TbSceneDetailMenu::handleTakeoverDidFail(QfNotification* notification) {
    _video.takeFailure(notification);
}
