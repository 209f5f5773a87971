#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mvmplus {

// The AMF0 value lists of connection commands, read and written as bytes: the header values the
// connection itself looks at (command name, transaction id, the info object's members) are read
// here; every value stays in its encoded form for the codec of whoever receives it.
using EncodedValue = std::vector<uint8_t>;

// Splits the bytes into at most maxValues encoded values. False when a value is cut short, nests
// deeper than 256 levels or uses a marker that cannot be skipped (the AMF3 switch of an AMF0 list
// is one value running to the end).
bool splitAmf0Values(const uint8_t* bytes, size_t length, std::vector<EncodedValue>& values, size_t maxValues);

// A string value (markers 2 and 12), or nothing.
std::optional<std::string> amf0String(const EncodedValue& value);
// A number value, or nothing.
std::optional<double> amf0Number(const EncodedValue& value);
// An object (marker 3, 8 or 16).
bool amf0IsObject(const EncodedValue& value);
// The encoded value of the object's member, or nothing.
std::optional<EncodedValue> amf0Member(const EncodedValue& object, const std::string& name);

// Writers of single values and of an anonymous object.
void writeAmf0String(EncodedValue& out, const std::string& text);
void writeAmf0Number(EncodedValue& out, double value);
void writeAmf0Boolean(EncodedValue& out, bool value);
void writeAmf0Null(EncodedValue& out);
void writeAmf0Undefined(EncodedValue& out);
void beginAmf0Object(EncodedValue& out);
void writeAmf0Key(EncodedValue& out, const std::string& key);
void endAmf0Object(EncodedValue& out);
// An object of string members, in order.
EncodedValue amf0StatusObject(const std::vector<std::pair<std::string, std::string>>& members);

} // namespace mvmplus
