/*
 * Carries out native calls for mathematical functions and for global text and number functions
 * such as escaping, number parsing and tracing. Each of the two class routines picks its case by
 * the call's methodIndex, converts the arguments through the player and leaves the answer in the
 * call's result. The text functions work on a C string that the routine frees at its end, and the
 * helpers above them do the escaping and radix choice. Content version and the code-page setting
 * decide how the bytes of escaped text are read.
 */
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/LegacyXmlText.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ParseIntRadix.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace tapestry {

namespace {

constexpr double kMathNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMathInfinity = std::numeric_limits<double>::infinity();

bool isAlphanumeric(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Works byte by byte and lets just ASCII letters and digits through, so a space gives "%20", "_"
// gives "%5F" and a two-byte UTF-8 character gives two escapes.
std::string escapeText(const char* text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (isAlphanumeric(*p)) {
            out += static_cast<char>(*p);
        } else {
            out += '%';
            out += kHex[*p >> 4];
            out += kHex[*p & 15];
        }
    }
    return out;
}

// "+" is a space and "%" with two hexadecimal digits that byte; a malformed escape is dropped, and
// from version 9 on an escape of the byte 0 stays as its three characters.
std::string unescapeText(const char* text, int32_t version)
{
    std::string out;
    for (const char* p = text; *p;) {
        if (*p == '+') {
            out += ' ';
            ++p;
        } else if (*p == '%') {
            // Each digit is read only when the character before it is not the terminator, so a "%"
            // at the end of the text never leads past it.
            int32_t high = p[1] ? hexDigitValue(static_cast<unsigned char>(p[1])) : -1;
            int32_t low = high >= 0 && p[2] ? hexDigitValue(static_cast<unsigned char>(p[2])) : -1;
            if (high < 0 || low < 0) {
                // Just the "%" is dropped and reading goes on behind it, so "%zz" gives "zz".
                ++p;
                continue;
            }
            int32_t byte = high * 16 + low;
            // "%41" gives 4 * 16 + 1 = 65, the letter A. Up to version 8 an escaped zero byte adds
            // nothing; as a real byte it would cut off the text, which is handed on as a C string.
            if (byte == 0 && version >= 9)
                out.append(p, 3);
            else if (byte != 0)
                out += static_cast<char>(byte);
            p += 3;
        } else {
            out += *p++;
        }
    }
    return out;
}

double parseIntText(ClassicPlayer& player, NativeCallInfo* info, const char* text)
{
    if (info->argc >= 2) {
        // With an explicit radix a hexadecimal prefix is skipped whatever the radix is, so "0x10"
        // with radix 10 is read as "10".
        int32_t radix = numberToInt32(scriptAtomToNumber(player, info->args[1]));
        return parseIntegerRadix(hasHexPrefix(text) ? text + 2 : text, radix);
    }
    if (hasHexPrefix(text))
        return parseIntegerRadix(text + 2, 16);
    // Without a radix the text decides: 16 for a hexadecimal prefix, 8 for text that reads as
    // octal, 10 otherwise.
    return parseIntegerRadix(text, isOctalText(text) ? 8 : 10);
}

} // namespace

void mathClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    // Both arguments are converted ahead of the switch, even for functions that use one or none. A
    // missing one counts as NaN.
    double x = info->argc > 0 ? scriptAtomToNumber(player, info->args[0]) : kMathNaN;
    double y = info->argc > 1 ? scriptAtomToNumber(player, info->args[1]) : kMathNaN;
    double result = kMathNaN;
    switch (info->methodIndex) {
    case 0:
        result = std::fabs(x);
        break;
    case 1:
        // No argument answers infinity, the neutral start of a minimum. With one argument y is
        // NaN, and so is the result; arguments past the second are not looked at.
        result = info->argc == 0 ? kMathInfinity : (std::isnan(x) || std::isnan(y) ? kMathNaN : (y < x ? y : x));
        break;
    case 2:
        result = info->argc == 0 ? -kMathInfinity : (std::isnan(x) || std::isnan(y) ? kMathNaN : (y > x ? y : x));
        break;
    case 3:
        result = std::sin(x);
        break;
    case 4:
        result = std::cos(x);
        break;
    case 5:
        result = std::atan2(x, y);
        break;
    case 6:
        result = std::tan(x);
        break;
    case 7:
        result = std::exp(x);
        break;
    case 8:
        result = std::log(x);
        break;
    case 9:
        result = std::sqrt(x);
        break;
    case 10:
        // Halves go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2.
        result = std::floor(x + 0.5);
        break;
    case 11:
        result = player.classic().random.next() * 4.656612873077393e-10;
        break;
    case 12:
        result = std::floor(x);
        break;
    case 13:
        result = std::ceil(x);
        break;
    case 14:
        result = std::atan(x);
        break;
    case 15:
        result = std::asin(x);
        break;
    case 16:
        result = std::acos(x);
        break;
    case 17:
        result = std::pow(x, y);
        break;
    case 18:
        // The two tests answer a boolean and return here, because the common end would overwrite
        // it with a number.
        info->result.setBoolean(std::isnan(x));
        return;
    case 19:
        info->result.setBoolean(!std::isnan(x) && !std::isinf(x));
        return;
    default:
        break;
    }
    info->result.setNumber(player, result);
}

void globalFunctionsClassRoutine(NativeCallInfo* info)
{
    if (info->argc < 1)
        return;
    ClassicPlayer& player = *info->player;
    // This case needs the string object, not a C string, so it is handled before the text below is
    // allocated. escapeXmlText may swap the pointer for a new string.
    if (info->methodIndex == 5) {
        StringRep16* string = scriptAtomToStringObject(player, info->args[0]);
        if (!string)
            return;
        escapeXmlText(player, &string);
        info->result.setStringRep(string);
        return;
    }
    char* text = scriptAtomToCString(player, info->args[0]);
    if (!text)
        return;
    int32_t version = player.contentVersion();
    // From version 6 on, the code-page setting escapes the text's bytes in the system code page and
    // reads unescaped bytes back from it.
    const bool codePage = version >= 6 && player.useCodePage();
    const int32_t codePageKind = player.doubleByteCodePage() ? kLegacySystem : kLegacyLatin1;
    switch (info->methodIndex) {
    case 0:
        if (codePage) {
            // Converting comes before escaping, so the escapes name code-page bytes: in Latin-1 an
            // e with acute gives "%E9" instead of "%C3%A9".
            std::string system = takeText(utf8ToLegacyText(text, codePageKind, false));
            info->result.setStringFromChars(player, escapeText(system.c_str()).c_str(), version);
        } else {
            info->result.setStringFromChars(player, escapeText(text).c_str(), version);
        }
        break;
    case 1:
        if (codePage) {
            // The reverse order: all escapes become bytes before the conversion, since one escape
            // may be just half of a double-byte character.
            std::string bytes = unescapeText(text, version);
            info->result.setStringFromChars(
                player, takeText(legacyTextToUtf8ByKind(bytes.c_str(), codePageKind, false)).c_str(), version);
        } else {
            info->result.setStringFromChars(player, unescapeText(text, version).c_str(), version);
        }
        break;
    case 2:
        info->result.setNumber(player, parseIntText(player, info, text));
        break;
    case 3: {
        // The value starts as NaN, so that is the answer unless parseDouble stores a number.
        double value = kMathNaN;
        parseDouble(text, &value, false);
        info->result.setNumber(player, value);
        break;
    }
    case 4:
        if (player.debuggerSession())
            player.debuggerTrace(text);
        break;
    default:
        break;
    }
    // The cases above leave with break so that they reach this release; a return from one of them
    // would leak the text.
    tbgc::sysFree(text);
}

} // namespace tapestry
