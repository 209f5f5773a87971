/*
 * Decodes URL-encoded "name=value" text and converts percent escapes in both directions.
 * decodeUrlVariables first scans the raw text for a click tag and a code page switch, because the
 * switch decides how the whole text is read. It then steps convertTextForContentVersion through
 * each name and value, converts the finished strings to UTF-8 and hands the pair to the sinks.
 * decodeFormPairs is a separate, stricter path that relies on unescapeMultiByteText instead.
 * Nothing is kept between calls.
 */
#include "runtime/player/UrlVariables.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/StringUtilities.h"

#include <cstring>

namespace tapestry {

namespace {

// These characters have a meaning in URL-encoded text, so decoding their escapes would make data
// look like syntax to a later decoder.
bool isReservedEscape(uint8_t c) { return c == '%' || c == '&' || c == '+' || c == '='; }

// A valid escape at p ("%" and two hexadecimal digits before end): its byte.
bool readEscape(const char* p, const char* end, uint8_t& byte)
{
    // The length test comes first so that p[1] and p[2] are not read beyond end.
    return end - p >= 3 && p[0] == '%'
        && parseHexPair(static_cast<uint8_t>(p[1]), static_cast<uint8_t>(p[2]), byte) == 2;
}

// Only the text is folded to lower case, so word must be given in lower case.
bool matchNoCaseAt(const char* p, const char* end, const char* word)
{
    size_t length = std::strlen(word);
    if (static_cast<size_t>(end - p) < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = p[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// "useCodepage", any one character, then "true", anywhere in the text (ASCII case-insensitive).
bool holdsCodePageSwitch(const char* text, const char* end)
{
    for (const char* p = text; p < end; ++p) {
        // "usecodepage" fills offsets 0 to 10, the free character is at 11 and "true" starts at
        // 12. The length test keeps p + 12 from passing end, where the unsigned length check in
        // matchNoCaseAt would wrap to a huge value.
        if (matchNoCaseAt(p, end, "usecodepage") && end - p > 11 && matchNoCaseAt(p + 12, end, "true"))
            return true;
    }
    return false;
}

// The first "clicktag" in the lower-cased text counts when it starts the text or follows '&' or ';'.
bool namesClickTag(const char* text, const char* end)
{
    for (const char* p = text; p < end; ++p) {
        // The first occurrence decides alone: "xclicktag=1&clicktag=2" gives false, because the
        // first one follows an 'x'.
        if (matchNoCaseAt(p, end, "clicktag"))
            return p == text || p[-1] == '&' || p[-1] == ';';
    }
    return false;
}

} // namespace

// Each call made with p before end moves at least one byte forward, which is what ends the
// callers' loops. It may append nothing, when a malformed escape is dropped.
const char* convertTextForContentVersion(const char* p, const char* end, std::string& out, const UrlDecodeRules& rules)
{
    if (p >= end)
        return end;
    const uint8_t lead = static_cast<uint8_t>(*p);
    if (rules.contentVersion >= 6 && !rules.useCodePage) {
        int32_t sequence = utf8SequenceLength(lead);
        if (sequence > 1) {
            // The length comes from the lead byte alone; a sequence cut off by the end is copied
            // as far as it goes.
            const char* stop = end - p < sequence ? end : p + sequence;
            out.append(p, stop);
            return stop;
        }
    }
    if (lead == '+') {
        out += rules.keepReserved ? '+' : ' ';
        return p + 1;
    }
    if (lead != '%') {
        out += static_cast<char>(lead);
        return p + 1;
    }
    if (end - p < 2)
        return end;
    // With a bad first digit, the '%' and that character are dropped: "%zA" leaves "A".
    if (!isHexDigit(static_cast<uint8_t>(p[1])))
        return p + 2;
    if (end - p < 3) {
        // A '%' and one digit at the end of the text: the '%' is dropped and the digit kept.
        return p + 1;
    }
    uint8_t byte = 0;
    // The first digit is good and the second is not, so all three characters are dropped: "%4zA"
    // leaves "A".
    if (!readEscape(p, end, byte))
        return p + 3;
    const bool nulKept = byte == 0 && (rules.contentVersion > 8 || rules.keepNulEscape);
    if (nulKept || (rules.keepReserved && isReservedEscape(byte))) {
        out.append(p, 3);
        return p + 3;
    }
    // A zero byte takes this path even with codePageEscapes, so it reaches out as a real zero byte
    // and not through the conversion.
    if (!rules.codePageEscapes || byte == 0) {
        out += static_cast<char>(byte);
        return p + 3;
    }
    // A run of escapes is one text of the system code page. The run ends before an escape that stays as
    // written, before a zero byte (which would end the converted text) and before anything that is
    // not a valid escape; what ends it is decoded by the next step, so a run followed by an invalid
    // escape is kept.
    std::string run(1, static_cast<char>(byte));
    const char* q = p + 3;
    uint8_t next = 0;
    while (readEscape(q, end, next) && next != 0 && !(rules.keepReserved && isReservedEscape(next))) {
        run += static_cast<char>(next);
        q += 3;
    }
    // The run is converted as a whole because one character of a multi-byte code page may be
    // spread over several escapes.
    out += takeText(convertStringEncoding(reinterpret_cast<const uint8_t*>(run.data()), run.size(), kLegacySystem));
    return q;
}

void decodeUrlVariables(const UrlVariableDecode& decode, const char* text, size_t length)
{
    if (!text)
        return;
    const char* end = text + length;
    // The listener gets the whole text, still encoded; the copy supplies the terminating zero that
    // text itself need not have.
    if (decode.player && namesClickTag(text, end))
        decode.player->notifyClickTag(std::string(text, length).c_str());
    UrlDecodeRules rules;
    rules.contentVersion = decode.contentVersion;
    rules.useCodePage = decode.useCodePage;
    rules.codePageEscapes = decode.codePageEscapes;
    if ((std::memchr(text, '%', length) || !decode.skipCodePageScan) && holdsCodePageSwitch(text, end))
        rules.useCodePage = true;
    // The end test comes first, so *p is not read at end.
    auto endsPair = [&](const char* p) { return p >= end || (decode.stopAtHash && *p == '#'); };
    const char* p = text;
    while (!endsPair(p)) {
        std::string name;
        std::string value;
        // Separators are looked for in the raw text before each step, so a decoded "%26" or "%3D"
        // becomes part of the name and does not split the pair.
        while (!endsPair(p) && *p != '=' && *p != '&')
            p = convertTextForContentVersion(p, end, name, rules);
        if (!endsPair(p) && *p == '=') {
            ++p;
            // Only '&' ends a value, so "a=b=c" gives the name "a" and the value "b=c".
            while (!endsPair(p) && *p != '&')
                p = convertTextForContentVersion(p, end, value, rules);
        }
        if (!endsPair(p) && *p == '&')
            ++p;
        // Doubled, leading and trailing '&' end up here with an empty name, as does "=value".
        if (name.empty())
            continue;
        // Passing c_str() cuts the name at its first decoded zero byte; the value below is cut in
        // the same way.
        std::string utf8Name = takeText(textToUtf8ForVersion(name.c_str(), decode.contentVersion, rules.useCodePage));
        // A name that begins with a zero byte ends before its first character.
        if (utf8Name.empty())
            continue;
        std::string utf8Value = takeText(textToUtf8ForVersion(value.c_str(), decode.contentVersion, rules.useCodePage));
        // Asked again for each pair, so a target that goes away during the decoding gets no
        // further variables. The receiver is served independently of it.
        if (decode.target && decode.target->isAlive())
            decode.target->setVariable(utf8Name, utf8Value);
        if (decode.receiver)
            decode.receiver->setVariable(utf8Name, utf8Value);
    }
}

std::string escapeMultiByteText(const std::string& utf8, bool toCodePage)
{
    std::string bytes = utf8;
    if (toCodePage && !isAsciiText(utf8.c_str()))
        bytes = takeText(utf8ToSystemText(utf8.c_str(), false));
    std::string out;
    for (char c : bytes) {
        // Unsigned, so that bytes from 0x80 up shift to a digit of 8 to 15 and not to a negative
        // number: 0xE9 becomes "%E9".
        const auto byte = static_cast<uint8_t>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            out += c;
        } else {
            out += '%';
            out += hexDigitChar(byte >> 4);
            out += hexDigitChar(byte);
        }
    }
    return out;
}

std::string unescapeMultiByteText(const std::string& utf8, bool useCodePage, int32_t contentVersion)
{
    auto fromCodePage = [](const std::string& bytes) {
        return takeText(
            convertStringEncoding(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kLegacySystem));
    };
    // The version picks the moment of conversion: below 10 only escaped bytes are converted and
    // literal characters pass unchanged; from 10 on, literal characters go through the conversion
    // too.
    const bool convertRuns = useCodePage && contentVersion < 10;
    std::string out;
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        std::string run;
        bool cutShort = false;
        while (p < end && *p == '%') {
            if (end - p < 3) {
                cutShort = true;
                break;
            }
            uint8_t byte = 0;
            int32_t digits = parseHexPair(static_cast<uint8_t>(p[1]), static_cast<uint8_t>(p[2]), byte);
            if (digits != 2) {
                // Either way the run ends, but the bytes gathered before the bad escape are still
                // appended: "%41%zzB" gives "AzB".
                p += digits == 0 ? 2 : 3;
                break;
            }
            run += static_cast<char>(byte);
            p += 3;
        }
        out += convertRuns ? fromCodePage(run) : run;
        // What was decoded before the cut stays: "ab%4" gives "ab".
        if (cutShort)
            break;
    }
    return useCodePage && contentVersion >= 10 ? fromCodePage(out) : out;
}

bool decodeFormPairs(const std::string& utf8, std::vector<std::pair<std::string, std::string>>& pairs)
{
    pairs.clear();
    auto unescape = [](std::string text) {
        for (char& c : text) {
            // Done before unescaping, so that an escaped plus, "%2B", comes out as '+' and not as
            // a space.
            if (c == '+')
                c = ' ';
        }
        return unescapeMultiByteText(text, false, 50);
    };
    for (size_t start = 0;;) {
        size_t end = utf8.find('&', start);
        std::string piece = utf8.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t equals = piece.find('=');
        // An empty text is one empty piece and fails with no pairs; "a=1&" stores its first pair
        // and then fails on the empty piece after the '&'.
        if (equals == std::string::npos)
            return false;
        pairs.emplace_back(unescape(piece.substr(0, equals)), unescape(piece.substr(equals + 1)));
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

} // namespace tapestry
