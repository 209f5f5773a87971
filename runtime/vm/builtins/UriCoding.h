#pragma once

namespace mvmplus {

class MvmCore;
class String;

// The text codings of the global functions escape, unescape and the URI functions. A null text
// reads as "null".

// Keeps ASCII letters, digits and @ * _ + - . /; other units below 256 become "%" and two
// uppercase hexadecimal digits, the rest "%u" and four.
String* escapeText(MvmCore* core, String* text);
// Decodes "%uXXXX" and "%XX"; a "%" not followed by enough hexadecimal digits stays as it is.
String* unescapeText(MvmCore* core, String* text);
// Percent-encodes the UTF-8 bytes of every unit outside the unreserved marks (for a whole URI
// also outside the reserved ones); null when the text holds a lone surrogate.
String* encodeUriText(MvmCore* core, String* text, bool component);
// Decodes "%XX" sequences as UTF-8; a whole URI keeps escaped reserved characters escaped. Null
// when an escape or a UTF-8 sequence is malformed.
String* decodeUriText(MvmCore* core, String* text, bool component);

} // namespace mvmplus
