/*
 * Builds, copies, compares, converts and frees tagged values whose texts and containers live
 * behind one owning pointer. Constructors set the tag and allocate the payload; the destructor,
 * assignments and mutable container accessors go through clear(), which frees by tag and leaves an
 * empty value. Numeric readers switch on the tag and pass texts to leadingInt() or
 * leadingNumber(), then clamp what may not fit. The tag and the active union member must change
 * together, since a mismatch makes clear() free the wrong thing. Texts come from tree memory,
 * while the container objects come from plain new.
 */
#include "engine/value.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engine/tree_arena.h"

namespace engine {

const Value Value::Null;

namespace {

// The NaN test comes first because NaN fails both range comparisons and would reach the cast,
// which is undefined for it. In range the cast truncates toward zero, so -2.9 gives -2.
int clampToInt(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT_MAX;
    if (d <= -2147483648.0) return INT_MIN;
    return static_cast<int>(d);
}

// Negative input goes through clampToInt(), so -1.0 gives 4294967295, and -3e9 first clamps to
// INT_MIN and then gives 2147483648.
unsigned int clampToUnsigned(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 4294967295.0) return UINT_MAX;
    // Negative values keep the bits of their int form, as int -> unsigned does.
    if (d < 0) return static_cast<unsigned int>(clampToInt(d));
    return static_cast<unsigned int>(d);
}

// The largest double with 16 decimals takes 309 + 1 + 16 = 326 characters, so the callers here fit
// the stack buffer. Longer output is formatted a second time into a string of the length snprintf
// reported, plus one for its NUL, which resize() then drops.
std::string formatFixed(double d, int decimals) {
    char buf[512];
    int n = std::snprintf(buf, sizeof(buf), "%.*f", decimals, d);
    if (n >= 0 && n < static_cast<int>(sizeof(buf))) return std::string(buf, n);
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&big[0], big.size(), "%.*f", decimals, d);
    big.resize(n);
    return big;
}

// A text is one allocation (its length, its bytes and a NUL) instead of a string object and its buffer,
// in tree memory: boxed texts are the most numerous nodes of a parsed document.
size_t textBytes(size_t size) {
    return sizeof(size_t) + size + 1;
}
// The length prefix lets a text hold NUL bytes, and the final NUL lets textChars() go to functions
// that expect a C string. With an 8-byte size_t, "hello" takes 8 + 5 + 1 = 14 bytes. The first
// check keeps textBytes() from wrapping to a small allocation. The block must be freed with
// deleteText().
char* newText(const char* chars, size_t size) {
    if (size > std::numeric_limits<size_t>::max() - sizeof(size_t) - 1) throw std::bad_alloc();
    char* block = static_cast<char*>(treeAllocate(textBytes(size)));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, &size, sizeof size);
    if (size) std::memcpy(block + sizeof(size_t), chars, size);
    block[sizeof(size_t) + size] = '\0';
    return block;
}
// memcpy reads the length back the way newText() stored it, without treating the char block as a
// size_t object.
size_t textSize(const char* block) {
    size_t size;
    std::memcpy(&size, block, sizeof size);
    return size;
}
const char* textChars(const char* block) {
    return block + sizeof(size_t);
}
// treeDeallocate() needs the size that was allocated, so it is recomputed from the stored length
// before the block goes.
void deleteText(char* block) {
    treeDeallocate(block, textBytes(textSize(block)));
}
// Lengths are compared first, so memcmp never reads past the shorter text and a mere prefix does
// not match.
bool textIs(const char* block, const char* literal, size_t size) {
    return textSize(block) == size && std::memcmp(textChars(block), literal, size) == 0;
}

// The const accessors return references to these when the kind does not match, so the result stays
// valid after the call.
const ValueVector kEmptyVector;
const ValueMap kEmptyMap;
const ValueMapIntKey kEmptyIntKeyMap;

}  // namespace

// The digit test settles that a number is present before strtoll runs. Where long long is wider
// than int, "3000000000" parses in full and is then cut to INT_MAX; still longer numbers saturate
// in strtoll and end at the same limits.
int leadingInt(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* digits = p;
    if (*digits == '+' || *digits == '-') ++digits;
    if (!std::isdigit(static_cast<unsigned char>(*digits))) return 0;
    errno = 0;
    long long v = std::strtoll(p, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Only the accepted characters are copied for strtod, which on its own would also read
// hexadecimal, "inf" and "nan". Sign, digits, point and exponent are each optional, but at least
// one digit is required, so "-.5" gives -0.5 and "." gives 0.
double leadingNumber(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    std::string buf;
    if (*p == '+' || *p == '-') buf.push_back(*p++);
    bool any = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        buf.push_back(*p++);
        any = true;
    }
    if (*p == '.') {
        buf.push_back(*p++);
        int kept = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            // Digits past the seventh are skipped but still consumed, so that an exponent behind
            // them is found: "0.123456789e2" becomes "0.1234567e2", which is 12.34567.
            if (kept < 7) buf.push_back(*p);
            ++kept;
            ++p;
            any = true;
        }
    }
    if (!any) return 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        // An exponent counts only if a digit follows it; "5em" reads as 5.
        if (std::isdigit(static_cast<unsigned char>(*q))) {
            buf.append(p, q);
            while (std::isdigit(static_cast<unsigned char>(*q))) buf.push_back(*q++);
        }
    }
    return std::strtod(buf.c_str(), nullptr);
}

// A null pointer becomes an empty text, not a NONE value. The text ends at the first NUL, whereas
// the std::string constructors keep embedded ones.
Value::Value(const char* v) : _type(Type::STRING) {
    _field.textVal = v ? newText(v, std::strlen(v)) : newText("", 0);
}
Value::Value(const std::string& v) : _type(Type::STRING) {
    _field.textVal = newText(v.data(), v.size());
}
// The bytes are copied even from an rvalue, because a std::string buffer cannot become a
// length-prefixed block; v keeps its content.
Value::Value(std::string&& v) : _type(Type::STRING) {
    _field.textVal = newText(v.data(), v.size());
}
Value::Value(const ValueVector& v) : _type(Type::VECTOR) {
    _field.vectorVal = new ValueVector(v);
}
Value::Value(ValueVector&& v) : _type(Type::VECTOR) {
    _field.vectorVal = new ValueVector(std::move(v));
}
Value::Value(const ValueMap& v) : _type(Type::MAP) {
    _field.mapVal = new ValueMap(v);
}
Value::Value(ValueMap&& v) : _type(Type::MAP) {
    _field.mapVal = new ValueMap(std::move(v));
}
Value::Value(const ValueMapIntKey& v) : _type(Type::INT_KEY_MAP) {
    _field.intKeyMapVal = new ValueMapIntKey(v);
}
Value::Value(ValueMapIntKey&& v) : _type(Type::INT_KEY_MAP) {
    _field.intKeyMapVal = new ValueMapIntKey(std::move(v));
}

Value::Value(const Value& other) {
    copyFrom(other);
}
Value::Value(Value&& other) noexcept {
    moveFrom(std::move(other));
}
// The copy is made before clear(), so a failed allocation leaves this value as it was, and other
// may be an element inside this value's own container.
Value& Value::operator=(const Value& other) {
    if (this != &other) {
        Value copy(other);
        clear();
        moveFrom(std::move(copy));
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        clear();
        moveFrom(std::move(other));
    }
    return *this;
}

// Expects a target that owns nothing, as it overwrites the union without freeing. The tag is set
// before the allocation, which works because only the copy constructor calls this: if it throws,
// no destructor runs on the half-made value.
void Value::copyFrom(const Value& other) {
    _type = other._type;
    switch (_type) {
        case Type::STRING:
            _field.textVal = newText(textChars(other._field.textVal), textSize(other._field.textVal));
            break;
        case Type::VECTOR:
            _field.vectorVal = new ValueVector(*other._field.vectorVal);
            break;
        case Type::MAP:
            _field.mapVal = new ValueMap(*other._field.mapVal);
            break;
        case Type::INT_KEY_MAP:
            _field.intKeyMapVal = new ValueMapIntKey(*other._field.intKeyMapVal);
            break;
        default:
            _field = other._field;
            break;
    }
}

// Takes the pointer over without allocating and resets the source to NONE, so that only one of the
// two frees it. The target must own nothing beforehand.
void Value::moveFrom(Value&& other) noexcept {
    _type = other._type;
    _field = other._field;
    other._type = Type::NONE;
    other._field.intVal = 0;
}

// Deleting a container destroys its elements, which clear themselves in turn, so a nested tree is
// freed recursively. The value can be reused afterwards.
void Value::clear() {
    switch (_type) {
        case Type::STRING:
            deleteText(_field.textVal);
            break;
        case Type::VECTOR:
            delete _field.vectorVal;
            break;
        case Type::MAP:
            delete _field.mapVal;
            break;
        case Type::INT_KEY_MAP:
            delete _field.intKeyMapVal;
            break;
        default:
            break;
    }
    _type = Type::NONE;
    _field.intVal = 0;
}

// Kinds are not converted: an INTEGER 1 differs from a DOUBLE 1.0. Floating values follow the
// usual rules, so a NaN value is not equal to itself. Containers compare their elements through
// this same operator.
bool Value::operator==(const Value& other) const {
    if (_type != other._type) return false;
    switch (_type) {
        case Type::NONE:
            return true;
        case Type::BYTE:
            return _field.byteVal == other._field.byteVal;
        case Type::INTEGER:
            return _field.intVal == other._field.intVal;
        case Type::UNSIGNED:
            return _field.unsignedVal == other._field.unsignedVal;
        case Type::FLOAT:
            return _field.floatVal == other._field.floatVal;
        case Type::DOUBLE:
            return _field.doubleVal == other._field.doubleVal;
        case Type::BOOLEAN:
            return _field.boolVal == other._field.boolVal;
        case Type::STRING:
            return textIs(_field.textVal, textChars(other._field.textVal), textSize(other._field.textVal));
        case Type::VECTOR:
            return *_field.vectorVal == *other._field.vectorVal;
        case Type::MAP:
            return *_field.mapVal == *other._field.mapVal;
        case Type::INT_KEY_MAP:
            return *_field.intKeyMapVal == *other._field.intKeyMapVal;
    }
    return false;
}

unsigned char Value::asByte() const {
    switch (_type) {
        case Type::BYTE:
            return _field.byteVal;
        case Type::BOOLEAN:
            return _field.boolVal ? 1 : 0;
        case Type::UNSIGNED:
            return static_cast<unsigned char>(_field.unsignedVal);
        default:
            // Other kinds keep the low eight bits of their int form: 300 gives 44, and so does the
            // text "300".
            return static_cast<unsigned char>(asInt());
    }
}

int Value::asInt() const {
    switch (_type) {
        case Type::BYTE:
            return _field.byteVal;
        case Type::INTEGER:
            return _field.intVal;
        case Type::UNSIGNED:
            return static_cast<int>(_field.unsignedVal);
        case Type::FLOAT:
            return clampToInt(_field.floatVal);
        case Type::DOUBLE:
            return clampToInt(_field.doubleVal);
        case Type::BOOLEAN:
            return _field.boolVal ? 1 : 0;
        case Type::STRING:
            return leadingInt(textChars(_field.textVal));
        default:
            return 0;
    }
}

// Texts are read as a number, not through leadingInt(), so that "3000000000" keeps its value
// instead of stopping at INT_MAX. "-1" gives 4294967295.
unsigned int Value::asUnsignedInt() const {
    switch (_type) {
        case Type::UNSIGNED:
            return _field.unsignedVal;
        case Type::FLOAT:
            return clampToUnsigned(_field.floatVal);
        case Type::DOUBLE:
            return clampToUnsigned(_field.doubleVal);
        case Type::STRING: {
            double d = leadingNumber(textChars(_field.textVal));
            return clampToUnsigned(std::trunc(d));
        }
        default:
            return static_cast<unsigned int>(asInt());
    }
}

float Value::asFloat() const {
    switch (_type) {
        case Type::FLOAT:
            return _field.floatVal;
        default:
            return static_cast<float>(asDouble());
    }
}

// Every int and unsigned value is exact in a double; asFloat() narrows this result for all kinds
// but FLOAT.
double Value::asDouble() const {
    switch (_type) {
        case Type::BYTE:
            return _field.byteVal;
        case Type::INTEGER:
            return _field.intVal;
        case Type::UNSIGNED:
            return _field.unsignedVal;
        case Type::FLOAT:
            return _field.floatVal;
        case Type::DOUBLE:
            return _field.doubleVal;
        case Type::BOOLEAN:
            return _field.boolVal ? 1.0 : 0.0;
        case Type::STRING:
            return leadingNumber(textChars(_field.textVal));
        default:
            return 0.0;
    }
}

// A NaN reads as true, since it differs from zero. Texts are compared whole and by case, so "",
// "0.0" and "False" are true as well.
bool Value::asBool() const {
    switch (_type) {
        case Type::BYTE:
            return _field.byteVal != 0;
        case Type::INTEGER:
            return _field.intVal != 0;
        case Type::UNSIGNED:
            return _field.unsignedVal != 0;
        case Type::FLOAT:
            return _field.floatVal != 0.0f;
        case Type::DOUBLE:
            return _field.doubleVal != 0.0;
        case Type::BOOLEAN:
            return _field.boolVal;
        case Type::STRING:
            return !(textIs(_field.textVal, "0", 1) || textIs(_field.textVal, "false", 5));
        default:
            return false;
    }
}

std::string Value::asString() const {
    switch (_type) {
        case Type::BYTE:
            // The byte becomes a character, not digits: 65 gives "A", and 0 gives a one-character
            // string holding a NUL.
            return std::string(1, static_cast<char>(_field.byteVal));
        case Type::INTEGER:
            return std::to_string(_field.intVal);
        case Type::UNSIGNED:
            return std::to_string(_field.unsignedVal);
        case Type::FLOAT:
            return formatFixed(_field.floatVal, 7);
        case Type::DOUBLE:
            return formatFixed(_field.doubleVal, 16);
        case Type::BOOLEAN:
            return _field.boolVal ? "true" : "false";
        case Type::STRING:
            return std::string(textChars(_field.textVal), textSize(_field.textVal));
        default:
            return std::string();
    }
}

const ValueVector& Value::asValueVector() const {
    return _type == Type::VECTOR ? *_field.vectorVal : kEmptyVector;
}
const ValueMap& Value::asValueMap() const {
    return _type == Type::MAP ? *_field.mapVal : kEmptyMap;
}
const ValueMapIntKey& Value::asIntKeyMap() const {
    return _type == Type::INT_KEY_MAP ? *_field.intKeyMapVal : kEmptyIntKeyMap;
}

// Called on a non-const value of another kind, this discards its content even if the caller only
// means to read; go through a const reference to leave it alone. The returned reference lasts
// until the value is cleared, assigned or destroyed. The two accessors below work the same way.
ValueVector& Value::asValueVector() {
    if (_type != Type::VECTOR) *this = Value(ValueVector());
    return *_field.vectorVal;
}
ValueMap& Value::asValueMap() {
    if (_type != Type::MAP) *this = Value(ValueMap());
    return *_field.mapVal;
}
ValueMapIntKey& Value::asIntKeyMap() {
    if (_type != Type::INT_KEY_MAP) *this = Value(ValueMapIntKey());
    return *_field.intKeyMapVal;
}

}  // namespace engine
