#pragma once

#include <string>
#include <string_view>

namespace tapestry {

class ClassicPlayer;
class StringRep16;

// Replaces the string by its XML-escaped form: double quote, ampersand, apostrophe, less-than and
// greater-than become "&quot;", "&amp;", "&apos;", "&lt;" and "&gt;" in a new string of the player's
// content version. A string with none of them (or null) is left as it is.
void escapeXmlText(ClassicPlayer& player, StringRep16** string);
// Replaces the string by its entity-decoded form (the rules of the markup tokenizer's 16-bit
// reading, with the player's code-page setting), a new string of the player's content version.
void decodeXmlEntities(ClassicPlayer& player, StringRep16** string);

// The same escape over UTF-8 bytes.
std::string escapeXmlUtf8(std::string_view text);
// The five entities of escapeXmlText decoded, each written exactly as there (case-sensitive); any
// other "&" is copied.
std::string unescapeXmlUtf8(std::string_view text);
// The text for a double-quoted string of the host page's script: line feed, carriage return and the
// double quote escaped with a backslash; nothing else (a backslash neither), and no quotes added.
std::string quoteForHostScript(std::string_view text);

} // namespace tapestry
