#include "framework/RealtimeClock.h"

#include <sys/time.h>

#include <utility>

#include "engine/jni_helper.h"
#include "foundation/QfMap.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "framework/QfProfileManager.h"

const char* const RealtimeClock::kSavedBootTimeKey = "SAVED_BOOT_TIME";
const char* const RealtimeClock::kSavedMachTimeKey = "SAVED_MACH_TIME";
const char* const RealtimeClock::kSavedDiffTimeKey = "SAVED_DIFF_TIME";
const char* const RealtimeClock::kSavedNtpTimeKey = "SAVED_NTP_TIME";
const char* const RealtimeClock::kSavedNtpDiffKey = "SAVED_NTP_DIFF";
const char* const RealtimeClock::kNTPSyncCompleteNotification = "NTPSyncCompleteNotification";
const char* const RealtimeClock::kNTPSyncFailNotification = "NTPSyncFailNotification";

namespace {

std::function<double()> g_bootSource;
std::function<double()> g_networkTimeSource;
std::function<double()> g_systemTimeSource;
std::function<void()> g_networkTimeRequest;

// Function-local, so that the glue's installation at library load finds it constructed.
RealtimeClock::NetworkTime& installedNetworkTime() {
    static RealtimeClock::NetworkTime network;
    return network;
}

double systemTime() {
    if (g_systemTimeSource) return g_systemTimeSource();
    timeval now{};
    ::gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

double networkTime() {
    if (g_networkTimeSource) return g_networkTimeSource();
    const RealtimeClock::NetworkTime& network = installedNetworkTime();
    return network.time ? network.time() : systemTime();
}

void requestNetworkTime() {
    if (g_networkTimeRequest) {
        g_networkTimeRequest();
    } else if (const RealtimeClock::NetworkTime& network = installedNetworkTime(); network.request) {
        network.request();
    }
}

const char* const kAllKeys[] = {RealtimeClock::kSavedBootTimeKey, RealtimeClock::kSavedMachTimeKey,
                                RealtimeClock::kSavedDiffTimeKey, RealtimeClock::kSavedNtpTimeKey,
                                RealtimeClock::kSavedNtpDiffKey};

}  // namespace

RealtimeClock::RealtimeClock() {
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->addObserver(
        this, [this](QfNotification* n) { syncNetworkTimeComplete(n); }, kNTPSyncCompleteNotification,
        nullptr);
    center->addObserver(
        this, [this](QfNotification* n) { syncNetworkTimeFail(n); }, kNTPSyncFailNotification, nullptr);
}

// Every observer goes with the QfNotificationProtocol base.
RealtimeClock::~RealtimeClock() = default;

double RealtimeClock::getRealTime() {
    updateAndVerify();
    return _offset + _sinceBoot;
}

double RealtimeClock::getSecondsSinceBoot() {
    if (g_bootSource) return g_bootSource();
    const auto millis =
        engine::JniHelper::callStaticLongMethod("android/os/SystemClock", "elapsedRealtime", "()J");
    return millis ? static_cast<double>(*millis) * 0.001 : 0.0;
}

double RealtimeClock::getSystemTime() {
    return systemTime();
}

void RealtimeClock::syncNetworkTime() {
    const double now = systemTime();
    const double elapsed = now - _lastNtpRequest;
    // A device clock set back behind the last request would otherwise hold NTP off for as long as it was
    // set back, and NTP is what repairs a tampered clock.
    if (elapsed < kNetworkTimeRequestInterval && elapsed >= 0.0) return;
    _lastNtpRequest = now;
    requestNetworkTime();
}

void RealtimeClock::syncNetworkTimeComplete(QfNotification* /*notification*/) {
    _sinceBoot = _savedSinceBoot = getSecondsSinceBoot();
    _offset = _savedOffset = networkTime() - _sinceBoot;
    saveMachOffsets();
}

void RealtimeClock::syncNetworkTimeFail(QfNotification* /*notification*/) {
    loadMachOffsets();
}

void RealtimeClock::onSuspend() {
    saveMachOffsets();
}

void RealtimeClock::saveMachOffsets() {
    // Before the first update of this process there is nothing to save, and zeros would erase the saved
    // state that protects against a clock set back (a suspend can come before any use of the clock).
    if (_offset == 0.0) return;
    QfMap* dict = QfProfileManager::sharedSystemDict();
    if (!dict) return;
    clearMachOffsets();
    const double values[] = {_offset, _sinceBoot, _savedDiff, _lastNtpRequest, _savedNtpDiff};
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i)
        dict->insert(kAllKeys[i], QfValue::create(values[i]));
    QfProfileManager::sharedManager()->commit();
}

void RealtimeClock::clearMachOffsets() {
    QfMap* dict = QfProfileManager::sharedSystemDict();
    if (!dict) return;
    for (const char* key : kAllKeys) dict->erase(key);
}

void RealtimeClock::loadMachOffsets() {
    QfMap* dict = QfProfileManager::sharedSystemDict();
    if (!dict) return;
    double* const fields[] = {&_savedOffset, &_savedSinceBoot, &_savedDiff, &_lastNtpRequest, &_savedNtpDiff};
    for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i) {
        const QfValue* value = QfMapKit::getScalar(dict, kAllKeys[i]);
        if (!value) continue;
        // A request made in this process is newer than any saved one; reverting to the saved time after
        // a failed request would ask again at the very next update.
        if (fields[i] == &_lastNtpRequest && _lastNtpRequest != 0.0) continue;
        *fields[i] = value->value().asDouble();
    }
}

void RealtimeClock::updateAndVerify() {
    if (_savedOffset == 0.0) loadMachOffsets();
    const double net = networkTime();
    _sinceBoot = getSecondsSinceBoot();
    if (_savedOffset == 0.0) {
        // First use ever.
        _offset = _savedOffset = net - _sinceBoot;
        syncNetworkTime();
        saveMachOffsets();
    } else if (_offset == 0.0 && net > _savedOffset + _savedSinceBoot) {
        syncNetworkTime();
    }
    if (net - _lastNtpRequest > kNetworkTimeRefreshAge) syncNetworkTime();

    if (_sinceBoot >= _savedSinceBoot) {
        _offset = _savedOffset;
        return;
    }
    // The device rebooted and its boot counter restarted: the offset is derived from the device time
    // again. The device ran until at least the last saved moment and has run for the boot counter since,
    // so real time is at least their sum, whatever the device clock says.
    const double lastSaved = _savedOffset + _savedSinceBoot;
    _offset = net - _sinceBoot;
    if (net < lastSaved + _sinceBoot) {
        _offset = lastSaved;
        _savedNtpDiff = 0.0;
        syncNetworkTime();
    }
    // The new offset is the one in use from now on. Deriving it again at every update would let real time
    // follow the device clock (forward or back) until the counter passes its old value.
    _savedOffset = _offset;
    _savedSinceBoot = _sinceBoot;
    saveMachOffsets();
}

void RealtimeClock::installNetworkTime(NetworkTime network) {
    installedNetworkTime() = std::move(network);
}

void RealtimeClock::setSecondsSinceBootSource(std::function<double()> source) {
    g_bootSource = std::move(source);
}

void RealtimeClock::setNetworkTimeSource(std::function<double()> source) {
    g_networkTimeSource = std::move(source);
}

void RealtimeClock::setSystemTimeSource(std::function<double()> source) {
    g_systemTimeSource = std::move(source);
}

void RealtimeClock::setNetworkTimeRequest(std::function<void()> request) {
    g_networkTimeRequest = std::move(request);
}
