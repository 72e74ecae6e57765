/*
 * Hands local notifications to Java for scheduling and cancelling, and mirrors those still to come
 * in a list kept in the system profile. Posting and cancelling by id first prune that list against
 * the current time, then change it, request a commit and call Java. Cancelling everything instead
 * walks the list as it stands, because the stored ids are the only record of what to cancel.
 * Stored entries may have any shape, so their type and time text are checked before they are
 * relied on.
 */
#include "platform/LocalNotification.h"

#include <stdlib.h>
#include <sys/time.h>

#include <cerrno>
#include <typeinfo>

#include "engine/jni_helper.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfValue.h"
#include "framework/QfProfileManager.h"
#include "platform/QfJavaBridge.h"

const char* const LocalNotification::kPendingNotificationListKey = "PENDING_LOCAL_NOTIFICATIONS";
const char* const LocalNotification::kPendingNotificationIDKey = "uid";
const char* const LocalNotification::kPendingNotificationTimeKey = "time";

namespace {

const char* const kJavaClass = QfJavaBridge::kNotificationClass;

// Null gives false, and a derived class does not match, so a true result justifies the static_cast
// in pendingList.
bool isExactly(const engine::Ref* object, const std::type_info& type) {
    return object && typeid(*object) == type;
}

// The system profile's pending list, made and stored when missing or not a vector; null without a
// system profile.
QfVector* pendingList() {
    QfMap* dict = QfProfileManager::sharedSystemDict();
    if (!dict) return nullptr;
    engine::Ref* entry = dict->at(LocalNotification::kPendingNotificationListKey);
    if (isExactly(entry, typeid(QfVector))) return static_cast<QfVector*>(entry);
    // adopt takes over the creation reference, which is dropped on return. Callers therefore get a
    // borrowed pointer and must not release it.
    const auto list = engine::RefPtr<QfVector>::adopt(new QfVector());
    dict->insert(LocalNotification::kPendingNotificationListKey, list.get());
    return list.get();  // the dictionary holds it
}

void requestCommit() {
    if (QfProfileManager* store = QfProfileManager::sharedManager()) store->commit();
}

// Digits only, no sign, no overflow; anything else is not a time.
bool parseMillis(const std::string& text, uint64_t& out) {
    // strtoull alone would accept leading blanks and a sign, and would turn "-1" into a huge
    // value.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtoull sets errno only on failure, so an ERANGE left by earlier code would otherwise
    // reject a good number.
    errno = 0;
    const unsigned long long value = strtoull(text.c_str(), nullptr, 10);
    // A text such as "99999999999999999999" is all digits but exceeds 64 bits, and is rejected
    // here.
    if (errno == ERANGE) return false;
    out = value;
    return true;
}

}  // namespace

NotificationInfo LocalNotification::createNotification(const std::string& message, int number, int id) {
    NotificationInfo info;
    // lrand48 returns 0 to 2^31 - 1, so the cast to int loses nothing.
    info.notificationID = id != 0 ? id : static_cast<int>(lrand48());
    info.message = message;
    info.extraText = "";
    // If posted with this 0, the notification goes to Java but is not recorded as pending, since
    // only times after now are.
    info.fireTime = 0;
    info.numberValue = number;
    info.option1 = info.option2 = info.option3 = info.option4 = true;
    info.title = QfPlatformKit::getApplicationDisplayName();
    info.message2 = message;
    return info;
}

uint64_t LocalNotification::currentTimeMillis() {
    timeval now{};
    gettimeofday(&now, nullptr);
    // The seconds are widened before multiplying, so a 32-bit time_t cannot overflow. 1700000000 s
    // and 250999 us give 1700000000250.
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_usec) / 1000u;
}

void LocalNotification::postNotificationWithDelay(NotificationInfo& info, int64_t seconds) {
    const int64_t now = static_cast<int64_t>(currentTimeMillis());
    // At 1700000000000, a delay of -5 gives 1699999995000: Java still receives it, but the pending
    // list does not.
    const int64_t fire = now + seconds * 1000;
    // A delay reaching back before 1970 is simply in the past; it must not wrap into the far future.
    info.fireTime = fire > 0 ? static_cast<uint64_t>(fire) : 0;
    postNotification(info);
}

void LocalNotification::prunePendingList(QfVector* list, uint64_t nowMillis) {
    if (!list) return;
    for (auto it = list->begin(); it != list->end();) {
        engine::Ref* entry = *it;
        uint64_t time = 0;
        // With nowMillis 1000, "999" and "12a" are dropped while "1000" stays, as a time equal to
        // now still counts as pending.
        const bool keep =
            isExactly(entry, typeid(QfMap)) && QfMapKit::getScalar(entry, kPendingNotificationTimeKey) &&
            parseMillis(QfMapKit::getString(entry, kPendingNotificationTimeKey), time) && time >= nowMillis;
        if (keep) {
            ++it;
        } else {
            // erase returns the position after the removed entry, so the iterator must not be
            // advanced again.
            it = list->erase(it);
        }
    }
}

void LocalNotification::postNotification(const NotificationInfo& info) {
    const uint64_t now = currentTimeMillis();
    if (QfVector* list = pendingList()) {
        prunePendingList(list, now);
        if (info.fireTime > now) {
            // Each pair is value first, then key, and nullptr ends the list. The time must be
            // stored as decimal text, the form prunePendingList parses. An earlier entry with the
            // same id is not replaced; removeFromPendingList later drops them all.
            QfMap* entry = QfMapKit::mapWithPairs(
                QfValue::create(info.notificationID), kPendingNotificationIDKey,
                QfValue::create(std::to_string(info.fireTime)), kPendingNotificationTimeKey, nullptr);
            list->pushBack(entry);
        }
        requestCommit();
    }
    // The order differs from that of the struct: message2 comes before extraText and option2
    // before option1. Neighbouring arguments share a type, so a swap would compile unnoticed.
    engine::JniHelper::callStaticVoidMethod(
        kJavaClass, "postNotification",
        "(ILjava/lang/String;Ljava/lang/String;JLjava/lang/String;Ljava/lang/String;ZZZZ)V",
        info.notificationID, info.title, info.message, static_cast<long long>(info.fireTime), info.message2,
        info.extraText, info.option2, info.option1, info.option3, info.option4);
}

void LocalNotification::cancelAllNotifications() {
    QfVector* list = pendingList();
    if (!list) return;
    // Nothing is pruned first, so entries whose time has passed are cancelled too. Entries without
    // a usable id are skipped here but still go with the clear below.
    for (engine::Ref* entry : *list) {
        if (!isExactly(entry, typeid(QfMap)) || !QfMapKit::getScalar(entry, kPendingNotificationIDKey))
            continue;
        engine::JniHelper::callStaticVoidMethod(kJavaClass, "cancelNotification", "(I)V",
                                                QfMapKit::getInt(entry, kPendingNotificationIDKey));
    }
    list->clear();
    requestCommit();
}

void LocalNotification::removeFromPendingList(QfVector* list, int id, uint64_t nowMillis) {
    if (!list) return;
    // After pruning, every remaining entry is a QfMap, which is why the loop below does not test
    // the type again. With ids 7, 8, 7 and id 7, only 8 is left.
    prunePendingList(list, nowMillis);
    for (auto it = list->begin(); it != list->end();) {
        const bool cancelled = QfMapKit::getScalar(*it, kPendingNotificationIDKey) &&
                               QfMapKit::getInt(*it, kPendingNotificationIDKey) == id;
        it = cancelled ? list->erase(it) : it + 1;
    }
}

// With updateList false the entry stays listed until a later prune finds its time passed or the
// whole list is cancelled.
void LocalNotification::cancelNotification(int id, bool updateList) {
    if (updateList) {
        if (QfVector* list = pendingList()) {
            removeFromPendingList(list, id, currentTimeMillis());
            requestCommit();
        }
    }
    engine::JniHelper::callStaticVoidMethod(kJavaClass, "cancelNotification", "(I)V", id);
}

bool LocalNotification::isLocalNotificationSupported() {
    return true;
}

void LocalNotification::setNotificationPriority(int priority) {
    engine::JniHelper::callStaticVoidMethod(QfJavaBridge::kClientClass, "setLocalNotificationPriority",
                                            "(I)V", priority);
}

void LocalNotification::setApplicationIconBadgeNumber(int) {}
