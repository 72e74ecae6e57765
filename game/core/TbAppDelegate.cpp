/*
 * Ties the game into the application's life cycle and plans the energy-full reminder. A static
 * initialiser installs the delegate factory at load time; the launch hook then registers the
 * game's classes, and the background hook works out the reminder anew each time. energyFullDelay
 * gives the wait and reminderFallsInDaytime decides whether its hour is acceptable. The result is
 * kept in _lastReminder, whichever way the planning ends.
 */
#include "game/core/TbAppDelegate.h"

#include <cmath>
#include <ctime>
#include <new>

#include "engine/gl_view.h"
#include "foundation/Localization.h"
#include "foundation/QfDirector.h"
#include "framework/GameApplication.h"
#include "framework/GameStateManager.h"
#include "framework/RealtimeClock.h"
#include "framework/RootScene.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbRootScene.h"
#include "game/tasks/TbMiniGameScreens.h"
#include "ndk/android_log.h"
#include "platform/FacebookManager.h"
#include "platform/LocalNotification.h"

const char* const TbAppDelegate::kEnergyFullMessageKey = "LOCAL_NOTIFICATION_ENERGY_FULL";

namespace {

const char* const kTag = "TbAppDelegate";

// The library's own delegate from the moment it is mapped, before the platform makes the application.
[[maybe_unused]] const bool g_installed = [] {
    TbAppDelegate::install();
    return true;
}();

}  // namespace

// One interval for each missing unit, less the time already spent on the current one. With
// interval 600, maximum 30, energy 20 and a start 100 s ago, missing is 9 and the delay is 5400 +
// 600 - 100 = 5900 s. At energy 29 it would be 500 s, which the last line raises to 3600.
double TbAppDelegate::energyFullDelay(double interval, int maxEnergy, int energy, double start, double now) {
    const double missing = static_cast<double>(maxEnergy) - 1.0 - static_cast<double>(energy);
    double delay = interval * missing + interval + start - now;
    // NaN needs its own test: it compares false with both bounds and would otherwise pass through
    // to the caller's integer cast.
    if (std::isnan(delay) || delay > kMaxReminderDelay) {
        __android_log_print(ANDROID_LOG_WARN, kTag,
                            "the energy-full reminder works out at %f s (recovery start %f): held to %.0f s",
                            delay, start, std::isnan(delay) ? kMinReminderDelay : kMaxReminderDelay);
        delay = std::isnan(delay) ? kMinReminderDelay : kMaxReminderDelay;
    }
    return delay < kMinReminderDelay ? kMinReminderDelay : delay;
}

bool TbAppDelegate::reminderFallsInDaytime(double systemNow, int64_t delay) {
    // Far beyond any clock, and what time_t holds everywhere.
    constexpr double kLimit = 1e15;
    // Turning NaN, an infinity or a value out of range into an integer is undefined, so these are
    // refused before the casts below.
    if (!std::isfinite(systemNow) || std::fabs(systemNow) > kLimit || delay < 0 ||
        static_cast<double>(delay) > kLimit)
        return false;
    const std::time_t fire =
        static_cast<std::time_t>(std::floor(systemNow)) + static_cast<std::time_t>(delay);
    std::tm local{};
    if (!localtime_r(&fire, &local)) return false;
    // Only the lower bound counts: 07:59 fails, while 08:00 and 23:59 both pass.
    return local.tm_hour >= kFirstReminderHour;
}

TbAppDelegate* TbAppDelegate::createInstance() {
    return engine::initAutoreleased(new (std::nothrow) TbAppDelegate(),
                                    [](TbAppDelegate* delegate) { return delegate->init(); });
}

// Hands over a function, so the delegate itself is created only when the factory is called.
void TbAppDelegate::install() {
    GameApplication::setDelegateFactory([]() -> engine::Ref* { return createInstance(); });
}

TbAppDelegate::TbAppDelegate() = default;

TbAppDelegate::~TbAppDelegate() = default;

bool TbAppDelegate::applicationDidFinishLaunching() {
    if (!CustomAppDelegate::applicationDidFinishLaunching()) return false;
    AutoClassManager* classes = AutoClassManager::sharedManager();
    // Registered under the framework's class names but building the game's subclasses, so a lookup
    // by the base name yields the game's version.
    classes->registerAutoClass(RootScene::getClassName(),
                               []() -> engine::Ref* { return TbRootScene::createInstance(); });
    classes->registerAutoClass(GameStateManager::getClassName(),
                               []() -> engine::Ref* { return TbGameStateManager::createInstance(); });
    TbMiniGameScreens::install();
    // Null without a Facebook application id in the configuration: the game goes on without it.
    FacebookManager::getInstance();
    return true;
}

void TbAppDelegate::applicationDidEnterBackground() {
    CustomAppDelegate::applicationDidEnterBackground();
    scheduleEnergyFullReminder();
}

void TbAppDelegate::autoScreenMode() {
    engine::GLView* view = QfDirector::getInstance()->getOpenGLView();
    if (!view) return;
    view->setDesignResolutionSize(kDesignWidth, kDesignHeight, engine::ResolutionPolicy::FIXED_HEIGHT);
}

void TbAppDelegate::scheduleEnergyFullReminder() {
    // Cancelling comes before any test, so each early return below also leaves no older reminder
    // pending. The record is reset for the same reason: no outcome or delay of an earlier run
    // stays.
    LocalNotification::cancelAllNotifications();
    _lastReminder = Reminder();
    GameStateManager* state = GameStateManager::sharedManager();
    if (!state || !state->getLocalNotificationEnable()) {
        _lastReminder.outcome = ReminderOutcome::Off;
        return;
    }
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    if (!save || save->getEnergy() >= save->getMaxEnergy()) {
        _lastReminder.outcome = ReminderOutcome::EnergyFull;
        return;
    }
    // Two clocks are in play: the remaining wait is measured on the real time, but the hour it
    // ends in is judged on the device's system time.
    const double delay =
        energyFullDelay(state->getEnergyRecoverInterval(), state->getMaxEnergy(), state->getEnergy(),
                        state->getEnergyStartRecoverTime(), RealtimeClock::sharedManager()->getRealTime());
    Localization* texts = Localization::sharedManager();
    const std::string message = texts ? texts->localizedString(kEnergyFullMessageKey) : kEnergyFullMessageKey;
    NotificationInfo record = LocalNotification::createNotification(message, 1, kEnergyFullNotificationID);
    // Stored before the daytime test, so a Night outcome also reports its delay. The cast drops
    // the fraction and cannot overflow, as the value lies between an hour and a year.
    _lastReminder.delay = static_cast<int64_t>(delay);
    if (!reminderFallsInDaytime(RealtimeClock::getSystemTime(), _lastReminder.delay)) {
        _lastReminder.outcome = ReminderOutcome::Night;
        return;
    }
    LocalNotification::postNotificationWithDelay(record, _lastReminder.delay);
    _lastReminder.outcome = ReminderOutcome::Scheduled;
}
