/*
 * Forwards dictionary, array, string, file and hash calls to the Qf kits, which do the work and
 * decide how bad input is treated. A little logic is its own: the long getters test for presence
 * before reading, the WithFormat getters build their key and then call the plain getter, and
 * arrayReverse and dictionarySetDataWithFormat act on the containers directly. The free functions
 * at the end do the same forwarding for conversions between values and text.
 */
#include "foundation/Utilities.h"

#include "foundation/QfCryptoKit.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfStringKit.h"
#include "foundation/QfVectorKit.h"

namespace {
// A null format gives the empty key instead of reaching the printf-style formatter. The list may
// have been read to its end afterwards, so the caller must do no more than close it.
std::string formatKey(const char* keyFormat, va_list args) {
    return keyFormat ? QfStringKit::vstringWithFormat(keyFormat, args) : std::string();
}
}  // namespace

QfMap* Utilities::dictionary() {
    return QfMap::create();
}

// The nullptr closes the pair list that mapWithPairs reads; without it the call would go on
// reading arguments that were never passed.
QfMap* Utilities::dictionaryWithObject(engine::Ref* object, const char* key) {
    return QfMapKit::mapWithPairs(object, key, nullptr);
}

// key is the last named parameter, so va_start has to name it, and the pairs that follow are read
// by mapWithVariableList; va_end must run here, in the function that called va_start.
QfMap* Utilities::dictionaryWithObjectsAndKeys(engine::Ref* object, const char* key, ...) {
    va_list list;
    va_start(list, key);
    QfMap* map = QfMapKit::mapWithVariableList(object, key, list);
    va_end(list);
    return map;
}

engine::Ref* Utilities::dictionaryGetData(const engine::Ref* map, const std::string& key) {
    return QfMapKit::getObject(map, key, nullptr);
}

std::string Utilities::dictionaryGetStdStringWithDefault(const engine::Ref* map, const std::string& key,
                                                         const std::string& def) {
    return QfMapKit::getString(map, key, def);
}
int Utilities::dictionaryGetIntWithDefault(const engine::Ref* map, const std::string& key, int def) {
    return QfMapKit::getInt(map, key, def);
}
long Utilities::dictionaryGetLongWithDefault(const engine::Ref* map, const std::string& key, long def) {
    // Read through the int getter, as it always was: values beyond 32 bits were never stored.
    const bool present = QfMapKit::getScalar(map, key) != nullptr;
    // Presence is settled first, so def is used just when getScalar finds nothing; a box that
    // getInt cannot read gives 0, not def.
    return present ? QfMapKit::getInt(map, key, 0) : def;
}
float Utilities::dictionaryGetFloatWithDefault(const engine::Ref* map, const std::string& key, float def) {
    return QfMapKit::getFloat(map, key, def);
}
bool Utilities::dictionaryGetBoolWithDefault(const engine::Ref* map, const std::string& key, bool def) {
    return QfMapKit::getBool(map, key, def);
}
std::string Utilities::dictionaryGetStdString(const engine::Ref* map, const std::string& key) {
    return QfMapKit::getString(map, key, "");
}
int Utilities::dictionaryGetInt(const engine::Ref* map, const std::string& key) {
    return QfMapKit::getInt(map, key, 0);
}
// Goes through the long getter above, so it shares its presence test and its int-sized range.
long Utilities::dictionaryGetLong(const engine::Ref* map, const std::string& key) {
    return dictionaryGetLongWithDefault(map, key, 0);
}
float Utilities::dictionaryGetFloat(const engine::Ref* map, const std::string& key) {
    return QfMapKit::getFloat(map, key, 0.0f);
}
bool Utilities::dictionaryGetBool(const engine::Ref* map, const std::string& key) {
    return QfMapKit::getBool(map, key, false);
}

// This has to be a macro, as va_start works only inside the variadic function itself and needs its
// last named parameter. read is the name of a plain getter of this class. The list can be ended
// before the return because key is already a finished string by then. The macro declares args and
// key, so it fits once in a function body.
#define QF_FORMATTED_KEY(map, keyFormat, read)          \
    va_list args;                                       \
    va_start(args, keyFormat);                          \
    const std::string key = formatKey(keyFormat, args); \
    va_end(args);                                       \
    return read(map, key)

// With keyFormat "item_%d" and the argument 3, formatKey gives "item_3" and dictionaryGetData
// looks that up.
engine::Ref* Utilities::dictionaryGetDataWithFormat(const engine::Ref* map, const char* keyFormat, ...) {
    QF_FORMATTED_KEY(map, keyFormat, dictionaryGetData);
}
std::string Utilities::dictionaryGetStdStringWithFormat(const engine::Ref* map, const char* keyFormat, ...) {
    QF_FORMATTED_KEY(map, keyFormat, dictionaryGetStdString);
}
int Utilities::dictionaryGetIntWithFormat(const engine::Ref* map, const char* keyFormat, ...) {
    QF_FORMATTED_KEY(map, keyFormat, dictionaryGetInt);
}
long Utilities::dictionaryGetLongWithFormat(const engine::Ref* map, const char* keyFormat, ...) {
    QF_FORMATTED_KEY(map, keyFormat, dictionaryGetLong);
}
float Utilities::dictionaryGetFloatWithFormat(const engine::Ref* map, const char* keyFormat, ...) {
    QF_FORMATTED_KEY(map, keyFormat, dictionaryGetFloat);
}
bool Utilities::dictionaryGetBoolWithFormat(const engine::Ref* map, const char* keyFormat, ...) {
    QF_FORMATTED_KEY(map, keyFormat, dictionaryGetBool);
}
#undef QF_FORMATTED_KEY

// A null object still returns true and leaves the map as it was, so the result says that there was
// a map, not that something was stored.
bool Utilities::dictionarySetDataWithFormat(QfMap* map, const std::string& key, engine::Ref* object) {
    if (!map) return false;
    if (object) map->insert(key, object);
    return true;
}

// The copy is what gets reversed, so the source keeps its order: [a, b, c] gives [c, b, a]. create
// returns null for an empty source, hence the test. The elements are shared, not cloned, and the
// new array is autoreleased, so retain it to keep it.
QfVector* Utilities::arrayReverse(const QfVector* vector) {
    QfVector* reversed = QfVector::create(vector);
    if (reversed) reversed->reverse();
    return reversed;
}

std::string Utilities::arrayGetStdStringWithDefault(const engine::Ref* vector, int index,
                                                    const std::string& def) {
    return QfVectorKit::getString(vector, index, def);
}
int Utilities::arrayGetIntWithDefault(const engine::Ref* vector, int index, int def) {
    return QfVectorKit::getInt(vector, index, def);
}
// getScalar decides between the stored value and def. def is not handed to getInt, whose default
// is an int: where long has 64 bits, 5000000000 would be narrowed there, while here it comes back
// whole for an index without a box.
long Utilities::arrayGetLongWithDefault(const engine::Ref* vector, int index, long def) {
    return QfVectorKit::getScalar(vector, index) ? QfVectorKit::getInt(vector, index, 0) : def;
}
float Utilities::arrayGetFloatWithDefault(const engine::Ref* vector, int index, float def) {
    return QfVectorKit::getFloat(vector, index, def);
}
bool Utilities::arrayGetBoolWithDefault(const engine::Ref* vector, int index, bool def) {
    return QfVectorKit::getBool(vector, index, def);
}

std::string Utilities::stringWithFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = QfStringKit::vstringWithFormat(format, args);
    va_end(args);
    return text;
}
std::string Utilities::vstringWithFormat(const char* format, va_list args) {
    return QfStringKit::vstringWithFormat(format, args);
}
std::string Utilities::stringWithCommas(int value) {
    return QfStringKit::stringWithCommas(value);
}
std::vector<std::string> Utilities::stringSplit(const std::string& text, const std::string& sep,
                                                bool keepEmpty) {
    return QfStringKit::stringSplit(text, sep, keepEmpty);
}
std::string Utilities::stringJoin(const std::vector<std::string>& pieces, const std::string& sep) {
    return QfStringKit::stringJoin(pieces, sep);
}
// Changes the caller's string itself; findAndReplace takes a const one and returns the result
// instead.
void Utilities::findAndReplaceInPlace(std::string& text, const std::string& find,
                                      const std::string& replacement) {
    QfStringKit::findAndReplaceInPlace(text, find, replacement);
}
std::string Utilities::findAndReplace(const std::string& text, const std::string& find,
                                      const std::string& replacement) {
    return QfStringKit::findAndReplace(text, find, replacement);
}
std::string Utilities::stringToUpper(const std::string& text) {
    return QfStringKit::stringToUpper(text);
}
std::string Utilities::stringToLower(const std::string& text) {
    return QfStringKit::stringToLower(text);
}
std::string Utilities::removePath(const std::string& path) {
    return QfStringKit::removePath(path);
}
// offset goes to the kit as it is, so its unit and sign are those of QfStringKit::parseDateTime.
time_t Utilities::parseDateTime(const std::string& text, long offset) {
    return QfStringKit::parseDateTime(text, offset);
}
bool Utilities::stringEndsWith(const std::string& text, const std::string& ending) {
    return QfStringKit::isStringEndedWith(text, ending);
}

std::string Utilities::getPathForResource(const char* name) {
    return QfFileKit::getPathForResource(name);
}
std::string Utilities::getBundlePathForResource(const char* name) {
    return QfFileKit::getBundlePathForResource(name);
}
std::string Utilities::getPathForSavedData(const char* name) {
    return QfFileKit::getPathForSavedData(name);
}
std::string Utilities::getPathForDownloadData(const char* name) {
    return QfFileKit::getPathForDownloadData(name);
}
bool Utilities::checkFileExists(const char* path) {
    return QfFileKit::checkFileExists(path);
}
bool Utilities::checkFileExistsForResource(const char* name) {
    return QfFileKit::checkFileExistsForResource(name);
}
bool Utilities::checkFileExistsForSavedData(const char* name) {
    return QfFileKit::checkFileExistsForSavedData(name);
}
bool Utilities::checkFileExistsForCacheData(const char* name) {
    return QfFileKit::checkFileExistsForCacheData(name);
}
bool Utilities::copyFile(const char* from, const char* to) {
    return QfFileKit::copyFile(from, to);
}
std::string Utilities::getLastPathComponene(const char* path) {
    return QfFileKit::getLastPathComponent(path);
}

// One-shot form for data that is already in one block; the lengths are explicit, so zero bytes
// inside key or data count like others.
std::string Utilities::HMAC_SHA1(const void* key, size_t keyLength, const void* data, size_t dataLength) {
    return QfCryptoKit::HMAC_SHA1(key, keyLength, data, dataLength);
}
void Utilities::HMAC_SHA1_INIT(const void* key, size_t keyLength) {
    QfCryptoKit::HMAC_SHA1_INIT(key, keyLength);
}
// The order of the pieces matters but their size does not: "ab" then "c" stands for the same
// message as "abc".
void Utilities::HMAC_SHA1_UPDATE(const void* data, size_t length) {
    QfCryptoKit::HMAC_SHA1_UPDATE(data, length);
}
std::string Utilities::HMAC_SHA1_FINALIZE() {
    return QfCryptoKit::HMAC_SHA1_FINALIZE();
}
std::string Utilities::SHA1(const void* data, size_t length) {
    return QfCryptoKit::SHA1(data, length);
}
std::string Utilities::MD5(const void* data, size_t length) {
    return QfCryptoKit::MD5(data, length);
}

std::string itoa(int value) {
    return QfStringKit::stringify(value);
}
std::string itoa(double value) {
    return QfStringKit::stringify(value);
}
std::string itoa(unsigned int value) {
    return QfStringKit::stringify(value);
}
std::string valueToString(int value) {
    return QfStringKit::stringify(value);
}
std::string valueToString(unsigned int value) {
    return QfStringKit::stringify(value);
}
// long and long long each have an overload, so a 64-bit typedef resolves whichever of the two it
// names on the platform.
std::string valueToString(long value) {
    return QfStringKit::stringify(value);
}
std::string valueToString(long long value) {
    return QfStringKit::stringify(value);
}
std::string valueToString(unsigned long value) {
    return QfStringKit::stringify(value);
}
std::string valueToString(unsigned long long value) {
    return QfStringKit::stringify(value);
}
std::string valueToString(float value) {
    return QfStringKit::stringify(value);
}
std::string valueToString(double value) {
    return QfStringKit::stringify(value);
}
std::string valueToString(char* text) {
    return QfStringKit::stringify(text);
}
std::string valueToString(const char* text) {
    return QfStringKit::stringify(text);
}
std::string valueToString(const engine::Vec2& value, char sep) {
    return QfStringKit::stringify(value, sep);
}
std::string valueToString(const engine::Size& value, char sep) {
    return QfStringKit::stringify(value, sep);
}
std::string valueToString(const engine::Rect& value, char sep) {
    return QfStringKit::stringify(value, sep);
}
std::string valueToString(const engine::Color3B& value, char sep) {
    return QfStringKit::stringify(value, sep);
}
std::string valueToString(const engine::Color4B& value, char sep) {
    return QfStringKit::stringify(value, sep);
}
long stringToLong(const std::string& text) {
    return QfStringKit::toLong(text);
}
long long stringToInt64(const std::string& text) {
    return QfStringKit::toLongLong(text);
}
unsigned long long stringToUInt64(const std::string& text) {
    return QfStringKit::toUnsignedLongLong(text);
}
double stringToDouble(const std::string& text) {
    return QfStringKit::toDouble(text);
}
// sep has to be the one the text was written with: "1.5,2" needs ',' to give back (1.5, 2).
engine::Vec2 stringToVec2(const std::string& text, char sep) {
    return QfStringKit::toVec2(text, sep);
}
engine::Size stringToSize(const std::string& text, char sep) {
    return QfStringKit::toSize(text, sep);
}
engine::Rect stringToRect(const std::string& text, char sep) {
    return QfStringKit::toRect(text, sep);
}
engine::Color3B stringToColor3B(const std::string& text, char sep) {
    return QfStringKit::toColor3B(text, sep);
}
engine::Color4B stringToColor4B(const std::string& text, char sep) {
    return QfStringKit::toColor4B(text, sep);
}
