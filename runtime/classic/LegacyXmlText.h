#pragma once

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

} // namespace tapestry
