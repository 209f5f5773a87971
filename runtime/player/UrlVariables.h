#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

class CorePlayer;

// What receives decoded URL variables: an older-model object, or the parameters object of a root
// movie. Names and values arrive as UTF-8.
class UrlVariableSink {
public:
    virtual ~UrlVariableSink() = default;
    // An object that is gone receives nothing.
    virtual bool isAlive() const { return true; }
    virtual void setVariable(const std::string& name, const std::string& value) = 0;
};

// How one decoding step treats the text.
struct UrlDecodeRules {
    int32_t contentVersion = 10;
    // The text is in the system code page: multi-byte UTF-8 is not passed through as such.
    bool useCodePage = false;
    // A zero-byte escape stays as its three characters (from content version 9 it always does).
    bool keepNulEscape = false;
    // '+' stays '+' and escapes of '%', '&', '+' and '=' stay as written.
    bool keepReserved = false;
    // Runs of escapes are bytes of the system code page, converted to UTF-8.
    bool codePageEscapes = false;
};

// One decoding step of URL-encoded text at p (before end): appends the decoded unit to out and
// returns the position after it. Never reads at or past end.
const char* convertTextForContentVersion(const char* p, const char* end, std::string& out, const UrlDecodeRules& rules);

// Decodes "name=value&..." text into variables, in text order (a later pair of the same name wins).
// The first "clicktag" at the start of the text or after '&' or ';' (any case) is handed to the
// player's click-tag listeners. "useCodepage" followed by one character and "true" anywhere in the
// text (looked for when the text holds a '%' or skipCodePageScan is 0) switches the whole text to
// the system code page. With stopAtHash, decoding ends at the first '#'. Pairs with an empty name
// are ignored.
struct UrlVariableDecode {
    CorePlayer* player = nullptr;
    UrlVariableSink* target = nullptr;
    UrlVariableSink* receiver = nullptr;
    int32_t contentVersion = 10;
    bool useCodePage = false;
    bool skipCodePageScan = false;
    bool codePageEscapes = false;
    bool stopAtHash = false;
};
void decodeUrlVariables(const UrlVariableDecode& decode, const char* text, size_t length);

// escapeMultiByte: every byte but ASCII letters and digits as '%' and two upper-case hexadecimal
// digits; with toCodePage, text that is not pure ASCII is first converted to the system code page
// ("?" for what it lacks).
std::string escapeMultiByteText(const std::string& utf8, bool toCodePage);
// unescapeMultiByte: runs of escapes decoded into bytes; a malformed escape drops the '%' and the
// bad digit (and the good one before it); an escape cut short by the end ends the text. With
// useCodePage the decoded bytes are system code page text: each run converted below content
// version 10, the whole result from version 10 on.
std::string unescapeMultiByteText(const std::string& utf8, bool useCodePage, int32_t contentVersion);
// The pairs of a URLVariables text: the pieces between "&", each split at its first "=", with "+" as
// a space and the escapes decoded (unescapeMultiByteText, code page off). An empty piece or one
// without "=" ends the decoding: false, with the pairs of the pieces before it.
bool decodeFormPairs(const std::string& utf8, std::vector<std::pair<std::string, std::string>>& pairs);

} // namespace tapestry
