#pragma once

#include <cstdint>

namespace tapestry {

// Failure codes of idnaToAscii besides 1 (buffer full) and 3 (too long or overflow).
enum IdnaError : int32_t {
    kIdnaBufferFull = 1,
    kIdnaTooLong = 3,
    kIdnaProhibited = 201, // a prohibited code point
    kIdnaZeroCodePoint = 202,
    kIdnaBidiLeadTrail = 203, // right-to-left text that does not start and end right-to-left
    kIdnaBidiMixed = 204, // right-to-left and left-to-right code points in one label
    kIdnaEmptyInput = 205,
    kIdnaNormalisation = 207, // more than 256 code points, or normalisation failed
    kIdnaMappedToNothing = 208,
    kIdnaStd3Character = 300, // a character other than letters, digits and '-'
    kIdnaStd3Hyphen = 301, // a leading or trailing '-'
    kIdnaAcePrefix = 302, // a non-ASCII label that already starts with "xn--"
    kIdnaLabelLength = 303, // a label of 0 or more than 63 bytes
    kIdnaBadSurrogate = 400,
};

// Results of idnaToAscii.
enum IdnaResult : int32_t { kIdnaOk = 0, kIdnaBadArgument = 1, kIdnaFailed = 4 };

// The ASCII form of an internationalised host name (the ToASCII operation with nameprep and the
// STD3 rules; the nameprep tables are the full ones of RFC 3491). Labels are split at '.', U+3002,
// U+FF0E and U+FF61, each written as '.'; empty labels are skipped. On success the buffer holds the
// name (not NUL-terminated) and *bufferSize its length. Bad arguments (no text, size or error cell,
// a length below 1, a buffer below 256 bytes) give kIdnaBadArgument; a failure gives kIdnaFailed
// with its code in *error. The buffer is zero-filled first.
int32_t idnaToAscii(const char16_t* text, int32_t length, char* buffer, int32_t* bufferSize, int32_t* error);

} // namespace tapestry
