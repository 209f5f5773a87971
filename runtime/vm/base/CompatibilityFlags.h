#pragma once

#include <cstdint>

namespace mvmplus {

// The bits of the running code's compatibility flags (StringContext::currentCompatibilityFlags: the
// word of the current code context, else the core's builtin word). Where content versions behave
// differently, a set bit asks for the behaviour described; a clear bit for the other one. Bits 3, 12
// and 17 are also what the library's scripts read through bugCompatibility.

// E4X: a child argument of appendChild that is neither XML nor XMLList stays a string (unparsed).
constexpr uint32_t kCompatibilityXmlKeepStringChildren = 1u << 0;
// Constructing a slot's value that is neither a class nor a function: an object is constructed
// anyway and anything else is TypeError 1007 (else TypeError 1115).
constexpr uint32_t kCompatibilityConstructAnyObject = 1u << 1;
// Vectors: names that can never be indexes raise RangeError 1125.
constexpr uint32_t kCompatibilityVectorIndexRangeErrors = 1u << 2;
// Vector concat inserts its items in order (bugCompatibility 504525).
constexpr uint32_t kCompatibilityVectorConcatInOrder = 1u << 3;
// toFixed of values below 1: the digit just past the precision decides the rounding (else the first
// significant digit does, wherever it lies), and with no fraction digits the text ends before the
// point.
constexpr uint32_t kCompatibilityFixedNoRoundingPastPrecision = 1u << 5;
// Array sort, numeric: two int values compare by the difference of their values (else of their
// tagged words).
constexpr uint32_t kCompatibilityNumericDifference = 1u << 6;
// E4X: XML source is not cut at its first NUL.
constexpr uint32_t kCompatibilityXmlKeepNuls = 1u << 7;
// Array sort with a compare function: the sign of its result, converted to Number, decides.
constexpr uint32_t kCompatibilitySignOfFunctionResult = 1u << 8;
// The two-argument forms of Math's min and max keep their first argument for a -0/+0 pair.
constexpr uint32_t kCompatibilityMinMaxKeepsFirstZero = 1u << 10;
// Vector map returns the mapped vector (bugCompatibility 574600).
constexpr uint32_t kCompatibilityVectorMapReturnsResult = 1u << 12;
// localeCompare converts null and undefined with ToString (else it compares them as nothing).
constexpr uint32_t kCompatibilityLocaleCompareConverts = 1u << 13;
// E4X: the strict namespace test of an end tag whose name differs from its start tag's.
constexpr uint32_t kCompatibilityXmlStrictEndTag = 1u << 14;
// UTF-8 text may use the 5- and 6-byte long forms.
constexpr uint32_t kCompatibilityLaxUtf8 = 1u << 15;
// Setting an Array's length to a value that is not a uint raises RangeError 2108
// (bugCompatibility 661330).
constexpr uint32_t kCompatibilityStrictArrayLength = 1u << 17;
// Errors and thrown values capture stack traces without a debugger.
constexpr uint32_t kCompatibilityStackTraces = 1u << 19;
// E4X: a child that already has a parent leaves it (it is moved, not shared).
constexpr uint32_t kCompatibilityXmlMoveParentedChildren = 1u << 20;

// The record of a compatibility level, added to `flags`: each level turns on the bits of the levels
// below it and its own. The low 16 bits are the flag word, bits 16 to 23 the extra byte; levels 1
// and below add nothing, levels from 12 on set every bit of both.
constexpr uint32_t withCompatibilityLevel(uint32_t flags, int32_t level)
{
    uint32_t word = flags & 0xFFFFu;
    uint32_t extra = (flags >> 16) & 0xFFu;
    if (level >= 2)
        word |= 0xEEDFu;
    if (level >= 4) {
        word |= 0xFFDFu;
        extra |= 0x01u;
    }
    if (level >= 5)
        extra |= 0x05u;
    if (level >= 6) {
        word = 0xFFFFu;
        extra |= 0x07u;
    }
    if (level >= 9)
        extra |= 0x0Fu;
    if (level >= 12)
        extra |= 0x3Fu;
    return (flags & 0xFF000000u) | (extra << 16) | word;
}

} // namespace mvmplus
