#pragma once

#include "runtime/foundation/containers/GCList.h"

#include <cstdint>

namespace mvmplus {

class MvmCore;
class String;

// The token kinds of XmlScanner (the DOM node type numbers; 13 for the XML declaration).
enum XmlTokenKind : int32_t {
    kXmlTokenElement = 1, // start or end tag; an end tag's name begins with "/"
    kXmlTokenText = 3,
    kXmlTokenCData = 4,
    kXmlTokenProcessingInstruction = 7,
    kXmlTokenComment = 8,
    kXmlTokenDoctype = 10,
    kXmlTokenDeclaration = 13,
};

// The return codes of XmlScanner::nextToken.
enum XmlScanResult : int32_t {
    kXmlScanToken = 0,
    kXmlScanEnd = -1,
    kXmlScanUnterminatedCData = -2,
    kXmlScanUnterminatedDeclaration = -3,
    kXmlScanUnterminatedDoctype = -4,
    kXmlScanUnterminatedComment = -5,
    kXmlScanMalformedElement = -6,
    kXmlScanUnterminatedAttribute = -8,
    kXmlScanUnterminatedProcessingInstruction = -11,
};

// One markup token. Lives on the stack (the stack scan keeps its strings).
struct XmlScanToken {
    explicit XmlScanToken(tbgc::GC* gc)
        : attributes(gc, 4)
    {
    }
    void clear();

    String* text = nullptr;
    int32_t kind = 0;
    uint8_t empty = 0; // the element tag ended with "/>"
    RCList<String> attributes; // name, value, name, value ... in source order
};

// A non-validating scanner over a string: one markup token per call. It never raises; malformed
// input gives a negative return code. No DTD processing and a fixed entity table of six names.
class XmlScanner {
public:
    XmlScanner(MvmCore* core, String* source);

    // Stores the flag and starts again from the beginning.
    void setIgnoreWhitespace(bool ignore);
    void setTrimText(bool trim) { m_trimText = trim; }
    // 0 with a token, -1 at the end, or a negative error code (XmlScanResult).
    int32_t nextToken(XmlScanToken& token);
    // Iterates a token's attribute pairs: index starts at 0 and advances by 2.
    static bool nextAttribute(const XmlScanToken& token, uint32_t& index, String*& name, String*& value);
    // The source range [start, end) with its entity and character references decoded; null when a
    // reference stands for NUL in a name or value (the token is then malformed). A text of content
    // that keeps NULs takes one as the serializer writes it, so what it wrote reads back.
    String* decode(int32_t start, int32_t end, bool intern, bool text = false);

    String* source() const { return m_source; }
    int32_t position() const { return m_position; }

private:
    char16_t at(int32_t i) const
    {
        return m_wide ? static_cast<const char16_t*>(m_units)[i] : static_cast<const uint8_t*>(m_units)[i];
    }
    bool isWhite(int32_t i) const;
    void skipWhitespace();
    int32_t find(const char* text, int32_t from) const;
    // The raw text from textStart up to the closing delimiter, or the error code when it is missing.
    int32_t scanDelimited(
        XmlScanToken& token, int32_t textStart, const char* close, int32_t kind, int32_t unterminated);
    int32_t scanElement(XmlScanToken& token);

    MvmCore* m_core;
    String* m_source;
    // The source's units (it is never changed, and the collector does not move it).
    const void* m_units = nullptr;
    bool m_wide = false;
    bool m_keepsNuls = false;
    int32_t m_length = 0;
    int32_t m_position = 0;
    uint8_t m_ignoreWhitespace = 0;
    uint8_t m_trimText = 0;
};

} // namespace mvmplus
