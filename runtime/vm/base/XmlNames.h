#pragma once

#include <cstdint>

namespace mvmplus {

// A range of BMP code points, both ends included.
struct XmlCharRange {
    char16_t low;
    char16_t high;
};

// The characters that may start an XML name without colon (Letter and "_") and those that may
// follow (also Digit, CombiningChar, Extender, "." and "-"), generated at build time.
extern const XmlCharRange kXmlNameStartRanges[];
extern const int32_t kXmlNameStartRangesCount;
extern const XmlCharRange kXmlNameRanges[];
extern const int32_t kXmlNameRangesCount;

bool isXmlNameStartChar(char16_t unit);
bool isXmlNameChar(char16_t unit);

// Whitespace in XML text: space, tab, line feed and carriage return.
inline bool isXmlWhitespace(char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r'; }

} // namespace mvmplus
