#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

// A native record an object of the older model carries (a filter, for example); the object owns it.
class ScriptNativeObject {
public:
    virtual ~ScriptNativeObject() = default;
};

// One argument value as the native constructors of the older model receive it: undefined, null, a
// boolean, a number, a string or an object. An object may hold indexed elements (its "length" is
// their count) and a native record.
struct ScriptValue {
    enum class Kind : uint8_t { Undefined, Null, Boolean, Number, String, Object };

    Kind kind = Kind::Undefined;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<ScriptValue> elements;
    // Named members of an object, in the order they were set.
    std::vector<std::pair<std::string, ScriptValue>> members;
    std::shared_ptr<ScriptNativeObject> native;

    // Defined where the type is complete: a pair holding the type itself may not be instantiated
    // inside its own definition.
    ScriptValue();
    ScriptValue(const ScriptValue&);
    ScriptValue(ScriptValue&&) noexcept;
    ScriptValue& operator=(const ScriptValue&);
    ScriptValue& operator=(ScriptValue&&) noexcept;
    ~ScriptValue();

    static ScriptValue fromNumber(double value);
    static ScriptValue fromBoolean(bool value);
    static ScriptValue fromString(std::string value);
    static ScriptValue array(std::vector<ScriptValue> elements);
    static ScriptValue numberArray(const std::vector<double>& values);
    static ScriptValue object(std::shared_ptr<ScriptNativeObject> native);
    bool isObject() const { return kind == Kind::Object; }
    // The member of that name, or null.
    const ScriptValue* member(const std::string& name) const;
};

// The number of a value: booleans 0 or 1, null 0, strings parsed as decimal numbers (white space
// around allowed, the empty string 0), undefined, objects and unreadable strings NaN.
double scriptValueToNumber(const ScriptValue& value);
// The number reduced to a 32-bit integer (modulo 2^32; NaN and infinities 0).
int32_t scriptValueToInt(const ScriptValue& value);
// Objects true; numbers other than 0 and NaN; non-empty strings; booleans themselves.
bool scriptValueToBoolean(const ScriptValue& value);
// The text of a string value; "true", "false", "null", "undefined" or the number's decimal text.
std::string scriptValueToString(const ScriptValue& value);

// The arguments of a native call: count values from the first. Arguments are optional from the end.
struct ScriptArgs {
    int32_t count = 0;
    const ScriptValue* values = nullptr;

    ScriptArgs() = default;
    ScriptArgs(const std::vector<ScriptValue>& list)
        : count(static_cast<int32_t>(list.size()))
        , values(list.data())
    {
    }
    bool has(int32_t index) const { return index >= 0 && index < count; }
    const ScriptValue& operator[](int32_t index) const { return values[index]; }
};

// Fills out[0..count) from an array object: element i as a number in single precision below the
// array's length, 0 beyond it. False, and out untouched, when value is not an object.
bool readNumberArray(const ScriptValue& value, float* out, int32_t count);

} // namespace tapestry
