#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The resume text's pieces without the VM: base-64 numbers, chunks, the variables' escapes and the
// reading of a variable manager's resume text. Reading never fails: cut or damaged text yields
// shorter data, characters outside the alphabet count as 0.
namespace tapestry::triggers {

// The digit of value 0 to 63, and the value of a digit (0 for a character outside the alphabet).
char16_t digitOf(uint32_t value);
int32_t valueOfDigit(char16_t digit);

std::u16string unsignedDigits(int32_t n, int32_t width = -1);
int32_t unsignedValue(std::u16string_view digits);
std::u16string signedDigits(int32_t n, int32_t width = -1);
int32_t signedValue(std::u16string_view digits);
std::u16string createChunk(std::u16string_view data);

// One chunk read from the front of a text.
struct Chunk {
    std::u16string remainder;
    int32_t length = -1; // header and data, as the header announces it
    std::u16string data;
    std::u16string chunkData; // the characters consumed
};
Chunk readChunk(std::u16string_view text);

// The variables' escape table (its last three rows from data version 3 on).
std::u16string encodeVariableText(std::u16string_view text, double xmlVersion);
std::u16string decodeVariableText(std::u16string_view text, double xmlVersion);

// A variable manager's resume text read for variables of the given types (only those whose resume
// flag is set): each gets a value, or none (a string back at its initial value, or a type that
// reads nothing).
enum class VariableKind { Boolean, Number, String, Other };
struct RestoredValue {
    enum class Kind { None, Boolean, Number, Text, Reset } kind = Kind::None;
    bool flag = false;
    int32_t number = 0;
    std::u16string text;
};
struct RestoredVariables {
    std::vector<RestoredValue> values;
    std::u16string remainder;
};
RestoredVariables readVariableResume(
    std::u16string_view text, const std::vector<VariableKind>& kinds, double xmlVersion);

} // namespace tapestry::triggers
