/*
 * Declares a class of static functions plus free conversion functions, so there is no object to
 * create and no state kept here. Maps and arrays to be read come in as plain engine::Ref, and keys
 * as a std::string or a printf format. Map getters come in up to three forms: with the caller's
 * default, with a built-in one, and with a formatted key that ends in the built-in default. Array
 * getters have just the first form.
 */
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"

// The older utility front: each function forwards to the kit that now holds it, under its earlier name.
class Utilities {
  public:
    static QfMap* dictionary();
    static QfMap* dictionaryWithObject(engine::Ref* object, const char* key);
    // Arguments run object, key, object, key and end with a null, which should be written nullptr
    // since a bare 0 is passed as an int. Later keys must be char pointers as well, because
    // nothing converts a variadic argument to the expected type.
    static QfMap* dictionaryWithObjectsAndKeys(engine::Ref* object, const char* key, ...);
    static engine::Ref* dictionaryGetData(const engine::Ref* map, const std::string& key);

    static std::string dictionaryGetStdStringWithDefault(const engine::Ref* map, const std::string& key,
                                                         const std::string& def);
    static int dictionaryGetIntWithDefault(const engine::Ref* map, const std::string& key, int def);
    // Despite the long result the value is read as an int, so a stored number comes back within
    // int range; def is a true long and is returned as it is.
    static long dictionaryGetLongWithDefault(const engine::Ref* map, const std::string& key, long def);
    static float dictionaryGetFloatWithDefault(const engine::Ref* map, const std::string& key, float def);
    static bool dictionaryGetBoolWithDefault(const engine::Ref* map, const std::string& key, bool def);
    static std::string dictionaryGetStdString(const engine::Ref* map, const std::string& key);
    // A stored 0 and a missing key both give 0 here; dictionaryGetIntWithDefault with a def that
    // is never stored, such as -1, tells them apart.
    static int dictionaryGetInt(const engine::Ref* map, const std::string& key);
    static long dictionaryGetLong(const engine::Ref* map, const std::string& key);
    static float dictionaryGetFloat(const engine::Ref* map, const std::string& key);
    static bool dictionaryGetBool(const engine::Ref* map, const std::string& key);

    // The key is formatted first, then read as by the plain getters.
    static engine::Ref* dictionaryGetDataWithFormat(const engine::Ref* map, const char* keyFormat, ...)
        __attribute__((format(printf, 2, 3)));
    // keyFormat is a const char* and not a std::string reference because va_start may not be given
    // a reference. In the attribute, 2 is the position of keyFormat and 3 that of the first
    // argument to check; a non-static member would need 3 and 4, since this counts as the first.
    static std::string dictionaryGetStdStringWithFormat(const engine::Ref* map, const char* keyFormat, ...)
        __attribute__((format(printf, 2, 3)));
    static int dictionaryGetIntWithFormat(const engine::Ref* map, const char* keyFormat, ...)
        __attribute__((format(printf, 2, 3)));
    static long dictionaryGetLongWithFormat(const engine::Ref* map, const char* keyFormat, ...)
        __attribute__((format(printf, 2, 3)));
    static float dictionaryGetFloatWithFormat(const engine::Ref* map, const char* keyFormat, ...)
        __attribute__((format(printf, 2, 3)));
    static bool dictionaryGetBoolWithFormat(const engine::Ref* map, const char* keyFormat, ...)
        __attribute__((format(printf, 2, 3)));
    // Despite the name the key is used as given. False for a null map; a null object is not stored.
    static bool dictionarySetDataWithFormat(QfMap* map, const std::string& key, engine::Ref* object);

    // A new array in reverse order; null for a null or empty array.
    static QfVector* arrayReverse(const QfVector* vector);
    static std::string arrayGetStdStringWithDefault(const engine::Ref* vector, int index,
                                                    const std::string& def);
    static int arrayGetIntWithDefault(const engine::Ref* vector, int index, int def);
    // Range as for dictionaryGetLongWithDefault: int-sized when stored, full long for def.
    static long arrayGetLongWithDefault(const engine::Ref* vector, int index, long def);
    static float arrayGetFloatWithDefault(const engine::Ref* vector, int index, float def);
    static bool arrayGetBoolWithDefault(const engine::Ref* vector, int index, bool def);

    static std::string stringWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The 0 tells the compiler to check just the format, as the arguments are hidden in the
    // va_list. The caller starts and ends args, and must make a va_copy beforehand to use the
    // arguments twice.
    static std::string vstringWithFormat(const char* format, va_list args)
        __attribute__((format(printf, 1, 0)));
    static std::string stringWithCommas(int value);
    static std::vector<std::string> stringSplit(const std::string& text, const std::string& sep,
                                                bool keepEmpty);
    static std::string stringJoin(const std::vector<std::string>& pieces, const std::string& sep);
    static void findAndReplaceInPlace(std::string& text, const std::string& find,
                                      const std::string& replacement);
    static std::string findAndReplace(const std::string& text, const std::string& find,
                                      const std::string& replacement);
    static std::string stringToUpper(const std::string& text);
    static std::string stringToLower(const std::string& text);
    static std::string removePath(const std::string& path);
    static time_t parseDateTime(const std::string& text, long offset);
    static bool stringEndsWith(const std::string& text, const std::string& ending);

    static std::string getPathForResource(const char* name);
    static std::string getBundlePathForResource(const char* name);
    static std::string getPathForSavedData(const char* name);
    static std::string getPathForDownloadData(const char* name);
    static bool checkFileExists(const char* path);
    static bool checkFileExistsForResource(const char* name);
    static bool checkFileExistsForSavedData(const char* name);
    static bool checkFileExistsForCacheData(const char* name);
    static bool copyFile(const char* from, const char* to);
    static std::string getLastPathComponene(const char* path);

    static std::string HMAC_SHA1(const void* key, size_t keyLength, const void* data, size_t dataLength);
    // No handle is returned, so the running state sits behind QfCryptoKit: call this first, then
    // HMAC_SHA1_UPDATE for each piece in order, then HMAC_SHA1_FINALIZE, and do not mix two
    // messages.
    static void HMAC_SHA1_INIT(const void* key, size_t keyLength);
    static void HMAC_SHA1_UPDATE(const void* data, size_t length);
    static std::string HMAC_SHA1_FINALIZE();
    static std::string SHA1(const void* data, size_t length);
    static std::string MD5(const void* data, size_t length);

    // Debugging hook: hands the object back unchanged.
    static engine::Ref* debugObject(engine::Ref* object) { return object; }
};

// Free conversions under their earlier names, all forwarding to QfStringKit.
std::string itoa(int value);
// With int, double and unsigned int as the choices, short, char and bool promote to int and float
// to double, but a long argument is ambiguous and does not compile; use valueToString for it.
std::string itoa(double value);
std::string itoa(unsigned int value);
std::string valueToString(int value);
std::string valueToString(unsigned int value);
std::string valueToString(long value);
std::string valueToString(long long value);
std::string valueToString(unsigned long value);
std::string valueToString(unsigned long long value);
std::string valueToString(float value);
std::string valueToString(double value);
std::string valueToString(char* text);
std::string valueToString(const char* text);
// With ',' as sep, Vec2(1.5, 2) gives "1.5,2", the same text a QfValue box holds.
std::string valueToString(const engine::Vec2& value, char sep);
std::string valueToString(const engine::Size& value, char sep);
std::string valueToString(const engine::Rect& value, char sep);
std::string valueToString(const engine::Color3B& value, char sep);
std::string valueToString(const engine::Color4B& value, char sep);
// long has 32 bits on 64-bit Windows and on common 32-bit systems; stringToInt64 returns at least
// 64 bits everywhere.
long stringToLong(const std::string& text);
long long stringToInt64(const std::string& text);
unsigned long long stringToUInt64(const std::string& text);
double stringToDouble(const std::string& text);
engine::Vec2 stringToVec2(const std::string& text, char sep);
engine::Size stringToSize(const std::string& text, char sep);
engine::Rect stringToRect(const std::string& text, char sep);
engine::Color3B stringToColor3B(const std::string& text, char sep);
engine::Color4B stringToColor4B(const std::string& text, char sep);
