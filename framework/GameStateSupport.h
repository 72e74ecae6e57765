#pragma once

// Pieces the player state's source files share.

#include <string>
#include <typeinfo>

#include "engine/ref.h"
#include "foundation/QfMap.h"

class QfProfileManager;
class QfSysProfile;
class QfValue;

namespace gamestate {

extern const char* const kLogTag;

// The profile store and its dictionaries; null while the store is not open.
QfProfileManager* store();
QfMap* currentDict();
QfSysProfile* systemProfile();
QfMap* systemDict();

// The trusted clock's seconds since 1970.
double trustedNow();

// The object when it is exactly of class T (a subclass is another kind of value), else null.
template <class T>
T* exactly(engine::Ref* object) {
    return object && typeid(*object) == typeid(T) ? static_cast<T*>(object) : nullptr;
}
// A boxed scalar, or null for anything else (containers included).
const QfValue* asScalar(engine::Ref* object);

// Held to the int range instead of wrapping.
int saturate(long long value);
int saturatedSum(int a, int b);

// The text of the key in the current language; the key itself without a language table.
std::string localized(const char* key);

}  // namespace gamestate
