#pragma once

#include <cstdint>
#include <string>

#include "foundation/QfVector.h"

// The record of one local notification, filled by LocalNotification::createNotification.
struct NotificationInfo {
    int notificationID = 0;  // the id under which Java schedules and cancels it
    std::string message;
    std::string extraText;  // passed to Java as the last text
    uint64_t fireTime = 0;  // milliseconds since 1970
    int numberValue = 0;    // kept, not sent to Java on this platform
    bool option1 = false;
    bool option2 = false;
    bool option3 = false;
    bool option4 = false;
    std::string title;
    std::string message2;  // passed to Java as the third text
};

// Schedules and cancels the device's local notifications through the Java layer, and remembers in the
// system profile which scheduled ones have not fired yet, so that all of them can be cancelled later, also
// after a restart. Rendering thread only.
//
// Without a system profile (store closed) the device calls are still made; there is then no list to
// record in or to cancel from, and no commit is requested.
class LocalNotification {
  public:
    LocalNotification() = delete;

    // The system-profile entry: a QfVector of {kPendingNotificationIDKey: int id,
    // kPendingNotificationTimeKey: fire time as decimal text of milliseconds}.
    static const char* const kPendingNotificationListKey;  // "PENDING_LOCAL_NOTIFICATIONS"
    static const char* const kPendingNotificationIDKey;    // "uid"
    static const char* const kPendingNotificationTimeKey;  // "time"

    // id 0 asks for a random non-negative id. Message and message2 are the message, the four options are
    // set, the title is the application's display name.
    static NotificationInfo createNotification(const std::string& message, int number, int id);
    // Sets info's fire time to now plus the delay, then posts it.
    static void postNotificationWithDelay(NotificationInfo& info, int64_t seconds);
    // Prunes the pending list, records the notification there when its fire time lies in the future,
    // requests the debounced commit and hands it to Java (in every case: Java decides about the past).
    static void postNotification(const NotificationInfo& info);
    // Cancels, through Java, every notification of the pending list, empties it and requests the commit.
    static void cancelAllNotifications();
    // Asks Java to cancel the notification; with updateList, first takes it off the pending list (see
    // removeFromPendingList) and requests the commit.
    static void cancelNotification(int id, bool updateList);
    // True: the device has local notifications.
    static bool isLocalNotificationSupported();
    // Passed to the application's Java class.
    static void setNotificationPriority(int priority);
    // No badge on this platform: does nothing.
    static void setApplicationIconBadgeNumber(int number);

    // Milliseconds since 1970 (seconds times 1000 plus microseconds divided by 1000).
    static uint64_t currentTimeMillis();
    // The pruning step of postNotification: drops every entry that is not a map, has no time, or whose
    // time is not an unsigned decimal number at or after nowMillis.
    static void prunePendingList(QfVector* list, uint64_t nowMillis);
    // The list step of cancelNotification: prunes as posting does (expired entries have fired, whatever
    // their id), then drops every entry of this id, due later or not, as it is cancelled.
    static void removeFromPendingList(QfVector* list, int id, uint64_t nowMillis);
};
