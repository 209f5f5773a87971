/*
 * Builds the device strings and numbers that content and servers see, mostly by pure functions of
 * their arguments. Language detection runs in two steps: languageCodeFor maps a preference list to
 * one code, and languageCode applies it to the process's own list and keeps the result. The query
 * builders only join fields, so their callers gather the values first.
 */
#include "platform/ios/runtime/CTDeviceCapabilities.h"

#include "platform/host/app/DeviceProfile.h"
#include "runtime/foundation/platform/LocaleId.h"

#include <cstdio>
#include <cstdlib>

namespace tapestry::CTDeviceCapabilities {

namespace {

// The system version as a number of major.minor (9.3 → 9.3).
double versionNumber(const std::string& version) { return std::strtod(version.c_str(), nullptr); }

// Explicit ASCII ranges keep the answer independent of the C locale; '_' and '~' are not plain, so
// percentEncode escapes them.
bool isPlain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

} // namespace

const char* manufacturer(int32_t contentVersion) { return contentVersion > 8 ? "Vexor iOS" : "Tollerbane iOS"; }

int32_t screenDPI(bool pad, double screenScale, double mainScreenScale, const std::string& systemVersion)
{
    // Compared as a number, so "10.0" ranks above 8, and "9.3.5" reads as 9.3 because parsing
    // stops at the second point.
    double version = versionNumber(systemVersion);
    int32_t dpi = pad ? 132 : 163;
    if (version >= 4.0 && screenScale == 2.0 && mainScreenScale == 2.0)
        dpi = pad ? 264 : 326;
    // Runs after the scale 2 case and ignores pad, so a pad at scale 3 gives 401 too.
    if (version >= 8.0 && screenScale == 3.0)
        dpi = 401;
    return dpi;
}

std::string osDescription(const DeviceProfile& device)
{
    std::string text;
    for (const std::string* part : { &device.systemName, &device.systemVersion, &device.machine }) {
        if (part->empty())
            continue;
        // The blank goes in only after earlier text, so an empty name with "9.3" and "iPad4,1"
        // gives "9.3 iPad4,1" without a leading blank.
        if (!text.empty())
            text += ' ';
        text += *part;
    }
    return text;
}

std::string percentEncode(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (isPlain(c)) {
            out += c;
            continue;
        }
        // Room for '%', two digits and the terminator. The unsigned cast matters: byte C3 as a
        // negative char would widen to FFFFFFC3 and be cut to "%FF".
        char escaped[4];
        std::snprintf(escaped, sizeof(escaped), "%%%02X", static_cast<unsigned char>(c));
        out += escaped;
    }
    return out;
}

std::string languageCodeFor(const std::string& preferredLanguages)
{
    // Without a ';' find gives npos and the whole list is the first entry; ";en" has an empty
    // first entry and so gives "en".
    std::string first = preferredLanguages.substr(0, preferredLanguages.find(';'));
    if (first.empty())
        return "en";
    LocaleId locale;
    if (!locale.parse(first.c_str()))
        return "xu";
    std::string code = locale.formatLanguageAndScript('-');
    if (code == "zh-Hant")
        return "zh-TW";
    if (code == "zh-Hans")
        return "zh-CN";
    static const char* const kKnown[] = { "en", "ja", "fr", "de", "ko", "es", "it", "pt", "ru", "sv", "pl", "hu", "cs",
        "tr", "fi", "da", "no", "nl" };
    // The match is exact, so a code that still carries a script, such as "sr-Latn", falls through
    // to "xu".
    for (const char* known : kKnown) {
        if (code == known)
            return code;
    }
    return "xu";
}

const std::string& languageCode()
{
    // Set on the first call; a later change of the environment is not seen.
    static const std::string code = languageCodeFor(preferredLanguages());
    return code;
}

std::string deviceQueryString(const QueryFields& fields)
{
    // The text fields go in as they are, whereas pingbackQuery encodes os itself; any encoding
    // needed here is up to the caller.
    std::string out = std::string("&M=") + manufacturer(fields.contentVersion)
        + "&R=" + std::to_string(fields.screenWidth) + "x" + std::to_string(fields.screenHeight)
        + "&COL=color&AR=1&OS=" + fields.os + "&ARCH=ARM&L=" + fields.language + "&IME=false&PR32=true&PR64=false";
    out += "&LS=" + fields.preferredLanguages;
    return out;
}

std::string pingbackQuery(const std::string& os, const std::string& language)
{
    return "&runtimeType=c&os=i&osVer=" + percentEncode(os) + "&arch=ARM&lang=" + language;
}

const std::vector<std::string>& supportedNotificationStyles()
{
    static const std::vector<std::string> styles { "alert", "sound", "badge" };
    return styles;
}

std::optional<int32_t> notificationTypeMask(const std::vector<std::string>* styles)
{
    if (!styles || styles->empty())
        return 7;
    // Bits are joined with OR, so a repeated name changes nothing: "alert", "alert", "badge" gives
    // 4 | 1 = 5.
    int32_t mask = 0;
    for (const std::string& style : *styles) {
        if (style == "alert")
            mask |= 4;
        else if (style == "sound")
            mask |= 2;
        else if (style == "badge")
            mask |= 1;
        else
            return std::nullopt;
    }
    return mask;
}

} // namespace tapestry::CTDeviceCapabilities
