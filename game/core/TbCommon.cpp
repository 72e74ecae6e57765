/*
 * Shared helpers for the game's popups, hint particles, text formatting, play-time statistics and
 * rewarded videos. Most are stateless and work on the managers' shared instances or on their
 * arguments. RewardedVideo is the exception: request marks a video as asked for, and the dismissal
 * or failure notification for the same place takes that mark back. Its owner must call observe to
 * receive those notifications and pass them on to takeDismissal and takeFailure, or the mark stays
 * set.
 */
#include "game/core/TbCommon.h"

#include <cinttypes>
#include <cstdio>

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/PopupManager.h"
#include "framework/RootScene.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbLevelUpMenu.h"
#include "game/core/TbRewardPopupMenu.h"
#include "game/core/TbRootScene.h"
#include "ndk/android_log.h"
#include "platform/VantorWrapper.h"
#include "toolkit/particles/QfParticleSystemQuad.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace {

const char* const kTag = "TbCommon";

std::string localized(const char* key) {
    return Localization::sharedManager()->localizedString(key);
}

}  // namespace

// Writes to the log only; no popup appears.
void TbCommon::showErrorAlertPopup(const std::string& message) {
    // "%s": the message holds IDs from the data, never a format.
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s", message.c_str());
}

// True means the key press has been used up, false that the caller may act on it. At most one
// popup is closed per call, tried in the order common popup, level-up menu, reward popup.
bool TbCommon::hideCommonPopup() {
    // A popup on the move holds the touch block; the key waits until it has settled.
    if (QfTouchDispatcher::hasInstance() && !QfTouchDispatcher::sharedManager()->isDispatchTouchEnable())
        return true;
    if (TbCommonPopupMenu::hasInstance() && TbCommonPopupMenu::sharedManager()->getIsShowingMenu()) {
        TbCommonPopupMenu::sharedManager()->hide(false);
        return true;
    }
    if (TbLevelUpMenu::hasInstance() && TbLevelUpMenu::sharedManager()->getIsShowingMenu()) {
        // Closes through the menu's own tap handler, so the key does what a tap on its close
        // button does; sender and touch are null here, which that handler has to accept.
        TbLevelUpMenu::sharedManager()->closeOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
        return true;
    }
    if (PopupManager::hasInstance() && PopupManager::sharedManager()->isShowingPopupMenu()) {
        // Another kind of popup is left open and the function goes on to return false.
        if (auto* reward =
                dynamic_cast<TbRewardPopupMenu*>(PopupManager::sharedManager()->getCurPopupMenu())) {
            reward->closeOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
            return true;
        }
    }
    return false;
}

// The confirm notification is fixed, while the caller chooses the one for cancel and so learns of
// it in its own way.
void TbCommon::showQuitGamePopup(engine::Ref* sender, const std::string& cancelNotification) {
    TbCommonPopupMenu* popup = TbCommonPopupMenu::sharedManager();
    if (!popup) return;
    popup->show(localized("QUITAPP_DIALOG_TITLE"), localized("QUITAPP_DIALOG_MSG"),
                RootScene::sharedManager(), localized("CONFIRM"), TbRootScene::kTbQuitAppNotification, sender,
                localized("CANCEL"), cancelNotification);
}

void TbCommon::playParticles(engine::Node* node, bool on, engine::ParticleSystem::PositionType positionType) {
    if (!node) return;
    // Called on every hint pulse, so the children are not copied: the live list is read by index, and
    // the node and each emitter are held while it is switched, should switching it change the children.
    const engine::RefPtr<engine::Node> holder(node);
    const std::vector<engine::Node*>& children = node->getChildren();
    for (size_t i = 0; i < children.size(); ++i) {
        auto* particles = dynamic_cast<QfParticleSystemQuad*>(children[i]);
        if (!particles) continue;
        const engine::RefPtr<QfParticleSystemQuad> held(particles);
        if (!on) {
            particles->stopSystem();
        } else if (!particles->isActive()) {
            particles->setPositionType(positionType);
            particles->resetSystem();
        }
    }
}

// Hours are not wrapped into days: 3725 gives "01:02:05" and 360000 gives "100:00:00". A negative
// time shows as "00:00:00". The buffer has room for the hours of the largest int64_t.
std::string TbCommon::timeToString(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02d:%02d", seconds / 3600,
                  static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60));
    return text;
}

// The first match wins, and a null vector gives -1 like a text that is not found. Elements are not
// converted: a number 5 is not found by the text "5".
int TbCommon::getVectorIndexOfString(const QfVector* vector, const std::string& text) {
    if (!vector) return -1;
    for (size_t i = 0; i < vector->size(); ++i) {
        const auto* value = dynamic_cast<const QfValue*>(vector->at(i));
        const bool isString = value && value->value().getType() == engine::Value::Type::STRING;
        const std::string element = isString ? value->value().asString() : std::string();
        if (element == text) return static_cast<int>(i);
    }
    return -1;
}

bool TbCommon::isStringExist(const QfVector* vector, const std::string& text) {
    return getVectorIndexOfString(vector, text) != -1;
}

// Upper bounds are inclusive and must stay in rising order, because the first one that fits
// decides. 8 passes over 1 and 7 and stops at 14, giving "8-14"; 366 fits none and gives "Over
// 365". Zero and negative counts land in "0-1".
const char* TbCommon::playedDayBucket(int days) {
    struct Bucket {
        int upTo;
        const char* text;
    };
    static const Bucket kBuckets[] = {{1, "0-1"},    {7, "2-7"},      {14, "8-14"},    {30, "15-30"},
                                      {90, "31-90"}, {180, "91-180"}, {365, "181-365"}};
    for (const Bucket& bucket : kBuckets)
        if (days <= bucket.upTo) return bucket.text;
    return "Over 365";
}

// Each bound is the last whole minute before the next label starts: 59 gives "0.5-1hr" and 60
// gives "1-2hrs". The table ends at 40319, one minute short of 28 days, so 40320 is "over 4
// weeks".
const char* TbCommon::playedTimeBucket(int64_t minutes) {
    struct Bucket {
        int64_t upTo;
        const char* text;
    };
    static const Bucket kBuckets[] = {{29, "less than 0.5 hrs"}, {59, "0.5-1hr"},        {119, "1-2hrs"},
                                      {239, "2-4hrs"},           {479, "4-8hrs"},        {719, "8-12hrs"},
                                      {1079, "12-18hrs"},        {1439, "18-1day"},      {2879, "1-2days"},
                                      {4319, "2-3days"},         {5759, "3-4days"},      {7199, "4-5days"},
                                      {8639, "5-6days"},         {10079, "6days-1week"}, {20159, "1-2weeks"},
                                      {30239, "2-3weeks"},       {40319, "3-4weeks"}};
    for (const Bucket& bucket : kBuckets)
        if (minutes <= bucket.upTo) return bucket.text;
    return "over 4 weeks";
}

// Without a save manager the player counts as new, with 0 days and so "0-1".
std::string TbCommon::getPlayedDayString() {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    return playedDayBucket(save ? save->getPlayedGameDay() : 0);
}

// The stored time is in seconds and the part of a minute is dropped: 1799 s becomes 29 and "less
// than 0.5 hrs", 1800 s becomes 30 and "0.5-1hr".
std::string TbCommon::getPlayerTimeString() {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    return playedTimeBucket(save ? save->getPlayedGameTime() / 60 : 0);
}

// ---- Rewarded videos ----

void TbCommon::RewardedVideo::observe(engine::Ref* owner, Handler dismissed, Handler failed) {
    // No place is given here, so the handlers have to sort out other places' videos through
    // takeDismissal and takeFailure.
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->addObserver(owner, std::move(dismissed),
                        VantorWrapper::kVantorWrapperOnTakeoverDidDismissNotification, nullptr);
    center->addObserver(owner, std::move(failed), VantorWrapper::kVantorWrapperOnTakeoverDidFailNotification,
                        nullptr);
}

bool TbCommon::RewardedVideo::request() {
    VantorWrapper* bridge = VantorWrapper::getInstance();
    // Leaves _requested as it was, so a refused request does not undo one still running.
    if (!bridge || !bridge->hasTakeover(_place)) return false;
    // Before the show: a bridge may end the video inside it.
    _requested = true;
    bridge->setShouldShowTakeover(true);
    VantorWrapper::reportAppEvent(_place, nullptr);
    return true;
}

bool TbCommon::RewardedVideo::isOfPlace(QfNotification* notification) const {
    return notification &&
           QfMapKit::getString(notification->userInfo, VantorWrapper::kVantorWrapperTakeoverKey) == _place;
}

// True means the video asked for here was dismissed. The mark is cleared on the way, so a second
// dismissal without a new request returns false and cannot earn a reward twice. One for another
// place returns before the mark is touched.
bool TbCommon::RewardedVideo::takeDismissal(QfNotification* notification, const char* tag,
                                            const char* notAskedLine) {
    if (!isOfPlace(notification)) return false;
    if (!_requested) {
        __android_log_print(ANDROID_LOG_INFO, tag, "%s", notAskedLine);
        return false;
    }
    _requested = false;
    return true;
}

// After a failure the request is over, and a late dismissal counts as not asked for. Another
// place's failure changes nothing.
void TbCommon::RewardedVideo::takeFailure(QfNotification* notification) {
    if (isOfPlace(notification)) _requested = false;
}
