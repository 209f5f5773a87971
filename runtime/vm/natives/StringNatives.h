#pragma once

#include <cstdint>

namespace mvmplus {

class String;

// The natives of the builtin class String that work on strings and positions. Positions given
// as doubles are converted as each native says; the int forms are the compiled code's fast paths.
namespace stringnatives {

int32_t indexOfInt(String* self, const String* other, int32_t start);
int32_t indexOf(String* self, const String* other, double start);
int32_t lastIndexOfInt(String* self, const String* other, int32_t start);
int32_t lastIndexOf(String* self, const String* other, double start);
// The one-unit string at a position; the empty string outside the string. Units up to 127 are the
// shared strings, others a new 16-bit string.
String* charAt(String* self, double position);
// The code unit as a number; NaN outside the string.
double charCodeAt(String* self, double position);
// Code-unit ordering of this string against another (the other as receiver of the comparison). A
// null other stands for a null or undefined argument: without compatibility bit 13 it answers 1
// for an empty receiver and 0 otherwise; with the bit it is compared as the text "null".
int32_t localeCompare(String* self, String* other);
String* sliceInt(String* self, int32_t start, int32_t end);
String* slice(String* self, double start, double end);
String* substringInt(String* self, int32_t start, int32_t end);
String* substring(String* self, double start, double end);
String* substrInt(String* self, int32_t start, int32_t length);
String* substr(String* self, double start, double length);

} // namespace stringnatives

// Compatibility flag of the running code: localeCompare treats null and undefined as text.
constexpr uint32_t kCompatibilityLegacyLocaleCompare = 1u << 13;

} // namespace mvmplus
