#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class Value;
using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;
using ValueMapIntKey = std::unordered_map<int, Value>;

// The engine's variant: one scalar, a text, or a container of variants. Copies are deep.
//
// Conversions between kinds (the table every reader of boxed values relies on):
//   none      -> ""            0                 0             false
//   byte      -> that char     its value         its value     non-zero
//   int       -> decimal       itself            its value     non-zero
//   unsigned  -> decimal       same 32 bits      its value     non-zero
//   float     -> "%.7f"        truncated         its value     non-zero
//   double    -> "%.16f"       truncated         its value     non-zero
//   bool      -> "true"/"false" 1 or 0           1 or 0        itself
//   text      -> itself        leading integer   leading number, at most 7 decimals
//                                                              false only for "0" and "false"
// Floating values outside the int range clamp to INT_MIN/INT_MAX and NaN reads as 0 (a plain cast
// would be undefined); texts with an integer beyond the int range clamp the same way.
// Containers read as "", 0, 0 and false.
class Value {
  public:
    enum class Type {
        NONE,
        BYTE,
        INTEGER,
        UNSIGNED,
        FLOAT,
        DOUBLE,
        BOOLEAN,
        STRING,
        VECTOR,
        MAP,
        INT_KEY_MAP
    };

    static const Value Null;

    // Scalars are inline: parsers box them by the thousand.
    Value() { _field.intVal = 0; }
    explicit Value(unsigned char v) : _type(Type::BYTE) { _field.byteVal = v; }
    explicit Value(int v) : _type(Type::INTEGER) { _field.intVal = v; }
    explicit Value(unsigned int v) : _type(Type::UNSIGNED) { _field.unsignedVal = v; }
    explicit Value(float v) : _type(Type::FLOAT) { _field.floatVal = v; }
    explicit Value(double v) : _type(Type::DOUBLE) { _field.doubleVal = v; }
    explicit Value(bool v) : _type(Type::BOOLEAN) { _field.boolVal = v; }
    explicit Value(const char* v);
    explicit Value(const std::string& v);
    explicit Value(std::string&& v);
    explicit Value(const ValueVector& v);
    explicit Value(ValueVector&& v);
    explicit Value(const ValueMap& v);
    explicit Value(ValueMap&& v);
    explicit Value(const ValueMapIntKey& v);
    explicit Value(ValueMapIntKey&& v);

    Value(const Value& other);
    Value(Value&& other) noexcept;
    ~Value() {
        if (ownsMemory()) clear();
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    Type getType() const { return _type; }
    bool isNull() const { return _type == Type::NONE; }
    bool isContainer() const {
        return _type == Type::VECTOR || _type == Type::MAP || _type == Type::INT_KEY_MAP;
    }

    unsigned char asByte() const;
    int asInt() const;
    unsigned int asUnsignedInt() const;
    float asFloat() const;
    double asDouble() const;
    bool asBool() const;
    std::string asString() const;

    // Container access; on another kind these give an empty container.
    const ValueVector& asValueVector() const;
    const ValueMap& asValueMap() const;
    const ValueMapIntKey& asIntKeyMap() const;
    // Mutable access replaces a value of any other kind by an empty container of this kind.
    ValueVector& asValueVector();
    ValueMap& asValueMap();
    ValueMapIntKey& asIntKeyMap();

    void clear();

  private:
    bool ownsMemory() const { return _type >= Type::STRING; }  // a text or a container
    void copyFrom(const Value& other);
    void moveFrom(Value&& other) noexcept;

    Type _type = Type::NONE;
    union {
        unsigned char byteVal;
        int intVal;
        unsigned int unsignedVal;
        float floatVal;
        double doubleVal;
        bool boolVal;
        char* textVal;  // one block: the length, the bytes, a NUL
        ValueVector* vectorVal;
        ValueMap* mapVal;
        ValueMapIntKey* intKeyMapVal;
    } _field;
};

// Reads the leading decimal integer of a text ("12abc" -> 12, "abc" -> 0), clamped to the int range.
int leadingInt(const char* text);
// Reads the leading decimal number of a text, ignoring digits beyond the 7th after the point
// ("0.123456789" -> 0.1234567); 0 when the text does not start with a number.
double leadingNumber(const char* text);

}  // namespace engine
