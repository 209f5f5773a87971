/*
 * Builds the tagged values handed to native constructors and converts them to numbers, integers,
 * booleans, text and float arrays. Each factory starts from an undefined value and sets the kind
 * with the field that belongs to it; the other fields keep their defaults, so the kind must be
 * tested before a field is read. The integer and float array conversions both go through the
 * number conversion.
 */
#include "runtime/classic/ScriptArgs.h"

#include "runtime/classic/NumberToString.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tapestry {

ScriptValue::ScriptValue() = default;
// A copy duplicates the text, elements and members but shares the native record through its
// pointer.
ScriptValue::ScriptValue(const ScriptValue&) = default;
ScriptValue::ScriptValue(ScriptValue&&) noexcept = default;
ScriptValue& ScriptValue::operator=(const ScriptValue&) = default;
ScriptValue& ScriptValue::operator=(ScriptValue&&) noexcept = default;
ScriptValue::~ScriptValue() = default;

ScriptValue ScriptValue::fromNumber(double value)
{
    ScriptValue v;
    v.kind = Kind::Number;
    v.number = value;
    return v;
}

ScriptValue ScriptValue::fromBoolean(bool value)
{
    ScriptValue v;
    v.kind = Kind::Boolean;
    v.boolean = value;
    return v;
}

ScriptValue ScriptValue::fromString(std::string value)
{
    ScriptValue v;
    v.kind = Kind::String;
    v.text = std::move(value);
    return v;
}

ScriptValue ScriptValue::array(std::vector<ScriptValue> elements)
{
    ScriptValue v;
    v.kind = Kind::Object;
    v.elements = std::move(elements);
    return v;
}

ScriptValue ScriptValue::numberArray(const std::vector<double>& values)
{
    std::vector<ScriptValue> elements;
    elements.reserve(values.size());
    for (double value : values)
        elements.push_back(fromNumber(value));
    return array(std::move(elements));
}

ScriptValue ScriptValue::object(std::shared_ptr<ScriptNativeObject> native)
{
    ScriptValue v;
    v.kind = Kind::Object;
    v.native = std::move(native);
    return v;
}

// Searches in the order of setting, so the first of two equal names is found. The pointer leads
// into members and is no longer valid once that vector reallocates or the value is destroyed.
const ScriptValue* ScriptValue::member(const std::string& name) const
{
    for (const auto& [key, value] : members) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

namespace {

double parseNumber(const std::string& text)
{
    size_t start = 0;
    size_t end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    if (start == end)
        return 0;
    std::string trimmed = text.substr(start, end - start);
    char* stop = nullptr;
    double value = std::strtod(trimmed.c_str(), &stop);
    // The whole trimmed text has to be consumed: "12px" stops after two characters and gives NaN,
    // not 12.
    if (stop != trimmed.c_str() + trimmed.size())
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

} // namespace

double scriptValueToNumber(const ScriptValue& value)
{
    switch (value.kind) {
    case ScriptValue::Kind::Null:
        return 0;
    case ScriptValue::Kind::Boolean:
        return value.boolean ? 1 : 0;
    case ScriptValue::Kind::Number:
        return value.number;
    case ScriptValue::Kind::String:
        return parseNumber(value.text);
    // Undefined and objects arrive here; an array gives NaN too, whatever its elements are.
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

// NaN becomes 0 on the way, so undefined and objects read as 0, and 4294967297 wraps to 1.
int32_t scriptValueToInt(const ScriptValue& value) { return numberToInt32(scriptValueToNumber(value)); }

bool scriptValueToBoolean(const ScriptValue& value)
{
    switch (value.kind) {
    case ScriptValue::Kind::Boolean:
        return value.boolean;
    case ScriptValue::Kind::Number:
        return value.number != 0 && !std::isnan(value.number);
    // The text is not parsed: "0" and "false" are both true.
    case ScriptValue::Kind::String:
        return !value.text.empty();
    case ScriptValue::Kind::Object:
        return true;
    default:
        return false;
    }
}

std::string scriptValueToString(const ScriptValue& value)
{
    switch (value.kind) {
    case ScriptValue::Kind::Undefined:
        return "undefined";
    case ScriptValue::Kind::Null:
        return "null";
    case ScriptValue::Kind::Boolean:
        return value.boolean ? "true" : "false";
    case ScriptValue::Kind::Number: {
        // The returned buffer belongs to this function: it is copied into the result, then freed
        // with sysFree. A null buffer gives an empty string.
        char* text = numberToString(value.number);
        std::string result = text ? text : "";
        tbgc::sysFree(text);
        return result;
    }
    case ScriptValue::Kind::String:
        return value.text;
    default:
        return "[object Object]";
    }
}

// The caller provides room for count floats. With two elements and a count of 4, the last two
// floats become 0; elements beyond count are ignored. An object without elements succeeds with
// zeros throughout, and an element that is not a number stores NaN.
bool readNumberArray(const ScriptValue& value, float* out, int32_t count)
{
    if (!value.isObject())
        return false;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<size_t>(i) < value.elements.size()
            ? static_cast<float>(scriptValueToNumber(value.elements[static_cast<size_t>(i)]))
            : 0.0f;
    }
    return true;
}

} // namespace tapestry
