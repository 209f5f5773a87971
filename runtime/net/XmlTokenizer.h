#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

// One token of the player's XML tokenizer: text (entities decoded) or a tag with its attributes.
struct XmlToken {
    enum Type : int32_t { kNone = 0, kTag = 1, kText = 3, kDeclaration = 4, kDoctype = 5, kCdata = 6 };

    Type type = kNone;
    // Text: the decoded text. Tag: its name, "/" first for a closing tag. Declaration and DOCTYPE: the
    // whole markup. CDATA: the text between its markers, undecoded.
    std::string text;
    // The tag ended with "/>" (read).
    bool emptyElement = false;
    // nextToken: in document order. read: newest first, so a lookup finds the last of a repeated name.
    std::vector<std::pair<std::string, std::string>> attributes;

    void clear();
    // Attribute getters by name, ASCII case ignored: null when absent.
    const char* attribute(const char* name) const;
    // A decimal integer (sign and leading blanks allowed); false when absent or not a number.
    bool attributeInt(const char* name, int32_t& out) const;
    bool attributeNumber(const char* name, double& out) const;
};

// What XmlTokenizer::read returns.
enum XmlStatus : int32_t {
    kXmlToken = 0,
    kXmlEnd = -1,
    kXmlBadCdata = -2,
    kXmlBadDeclaration = -3,
    kXmlBadDoctype = -4,
    kXmlBadComment = -5,
    kXmlBadTag = -6,
    kXmlNoMemory = -7,
    kXmlBadValue = -8,
};

// Splits markup into text and tags for the HTML of text fields and the older model's XML. Decodes the
// entities amp, quot, apos, lt, gt, nbsp and numeric ones (written as UTF-8 from content version 6,
// as single bytes below; with the code-page setting from version 6, a numeric code names one or two
// bytes of the system code page); malformed markup ends the input.
class XmlTokenizer {
public:
    // condenseWhite: runs of white space in text become one space. dropWhiteOnly: text of only white
    // space (9, 10, 13, 32) is not returned.
    void setInput(std::string text, int32_t contentVersion, bool condenseWhite, bool dropWhiteOnly);
    // The player's code-page setting (System.useCodePage): a numeric entity's code below 256 is one
    // byte of the system code page, a larger one two bytes (high first, of its low 16 bits).
    void setCodePageEntities(bool on) { m_codePageEntities = on; }
    // The HTML import's reading: false at the end of the input; malformed markup ends it, comments,
    // declarations and processing instructions are skipped, unquoted attribute values are taken.
    bool nextToken(XmlToken& token);
    // The strict reading of policy files and the older model's markup: one token or a status of
    // XmlStatus. dropWhiteOnly skips white space only where '<' or the end follows it; an attribute
    // value may not hold '<', nor below content version 7 a line break. Named references compare
    // ASCII case-insensitively, "nbsp" is the byte 0xA0; a numeric one is its byte or bytes up to
    // version 5, from 6 its UTF-8 form (a 16-bit unit), or with the code-page setting its bytes from
    // the system code page. The cursor stays where an error was found.
    int32_t read(XmlToken& token);

private:
    void decodeText(const std::string& raw, std::string& out) const;
    void decodeReferences(const std::string& raw, std::string& out) const;

    std::string m_text;
    size_t m_pos = 0;
    int32_t m_version = 0;
    bool m_condenseWhite = false;
    bool m_dropWhiteOnly = false;
    bool m_codePageEntities = false;
};

// One token of the 16-bit reading: its kind and where its text lies in the input (a tag's name after
// the end tag's '/'); text whose references were decoded is held in decoded. Attributes newest first,
// so a lookup finds the last of a repeated name.
struct XmlToken16 {
    int32_t type = XmlToken::kNone;
    size_t offset = 0;
    size_t length = 0;
    bool endTag = false;
    bool emptyElement = false;
    bool hasDecoded = false;
    std::u16string decoded;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;

    void clear();
    // The token's text: decoded, or the span of the input.
    std::u16string text(const char16_t* input) const;
    // Exact name comparison; null when absent.
    const std::u16string* attribute(const std::u16string& name) const;
};

// Decodes the references of 16-bit XML text into out: "amp", "apos", "gt", "lt", "quot" and "nbsp"
// by exact name; "&#" and a decimal number (blanks and a sign allowed before the digits, text after
// them ignored), else "&#x" and a hexadecimal one, as one 16-bit unit, or with the code-page setting
// above content version 5 as one or two bytes of the system code page. Any other '&' is copied.
void decodeXmlEntities16(
    const char16_t* text, size_t length, int32_t contentVersion, bool codePage, std::u16string& out);

// The 16-bit reading for the older model's XML: the token kinds, statuses and order of tests of
// XmlTokenizer::read, on 16-bit text. References are decoded only where a '&' was seen, by
// decodeXmlEntities16.
class XmlTokenizer16 {
public:
    // The text must outlive the tokenizer's use of it (tokens point into it).
    void setInput(const char16_t* text, size_t length, int32_t contentVersion, bool codePage, bool skipWhite);
    int32_t read(XmlToken16& token);

private:
    void decode(size_t start, size_t end, std::u16string& out) const;

    const char16_t* m_text = nullptr;
    size_t m_length = 0;
    size_t m_pos = 0;
    int32_t m_version = 0;
    bool m_codePage = false;
    bool m_skipWhite = false;
};

} // namespace tapestry
