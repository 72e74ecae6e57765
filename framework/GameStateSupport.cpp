/*
 * Reaches the profile store, the clock and the language table through their shared managers, with
 * a plain fallback where a manager is absent, and supplies the scalar filter and int clamping.
 */
#include "framework/GameStateSupport.h"

#include <algorithm>
#include <climits>

#include "foundation/Localization.h"
#include "foundation/QfValue.h"
#include "framework/QfProfileManager.h"
#include "framework/RealtimeClock.h"

namespace gamestate {

const char* const kLogTag = "GameStateManager";

QfProfileManager* store() {
    return QfProfileManager::sharedManager();
}

QfMap* currentDict() {
    return QfProfileManager::sharedCurrentDict();
}

QfSysProfile* systemProfile() {
    QfProfileManager* profiles = store();
    return profiles ? profiles->getSystemProfile() : nullptr;
}

QfMap* systemDict() {
    return QfProfileManager::sharedSystemDict();
}

double trustedNow() {
    RealtimeClock* clock = RealtimeClock::sharedManager();
    return clock ? clock->getRealTime() : 0.0;
}

const QfValue* asScalar(engine::Ref* object) {
    const QfValue* value = exactly<QfValue>(object);
    // A container also comes boxed in a QfValue, so the class check alone would let it through.
    return value && !value->value().isContainer() ? value : nullptr;
}

int saturate(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int saturatedSum(int a, int b) {
    // Widened before adding, because the int sum could overflow first: INT_MAX + 1 becomes
    // 2147483648 and is clamped back to 2147483647.
    return saturate(static_cast<long long>(a) + b);
}

std::string localized(const char* key) {
    Localization* texts = Localization::sharedManager();
    return texts ? texts->localizedString(key) : std::string(key);
}

}  // namespace gamestate
