#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

struct DeviceProfile;

// What the platform player reports about the device: manufacturer, screen, system, processor and
// language, in the capabilities' query string and the pingback's fields, and the masks of push
// notification styles. Functions of their inputs; languageCode() alone is computed once per process.
namespace CTDeviceCapabilities {

// "Vexor iOS" for content above version 8, else "Tollerbane iOS".
const char* manufacturer(int32_t contentVersion);
// The screen's density: 163 (132 on a pad); 326 (264 on a pad) from system 4 when both scales are
// exactly 2; 401 from system 8 when the screen scale is exactly 3.
int32_t screenDPI(bool pad, double screenScale, double mainScreenScale, const std::string& systemVersion);
// The system name, version and machine identifier joined by blanks, an empty part left out.
std::string osDescription(const DeviceProfile& device);
// Every byte other than an ASCII letter, a digit, '-' or '.' as '%' and two upper-case hex digits.
std::string percentEncode(const std::string& text);
// The language code of a preferred-language list ("zh-Hant;en"): its first entry's language and
// script; "zh-TW" for traditional Chinese, "zh-CN" for simplified, one of the 18 known languages as
// itself, anything else "xu". An empty list gives "en".
std::string languageCodeFor(const std::string& preferredLanguages);
// The code of the process's preferred languages (LANGUAGE, LC_ALL or LANG), computed once.
const std::string& languageCode();

// The device fields the player core appends to its capabilities' server string.
struct QueryFields {
    int32_t contentVersion = 0;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    std::string os;
    std::string language;
    std::string preferredLanguages;
};
// "&M=...&R=WxH&COL=color&AR=1&OS=...&ARCH=ARM&L=...&IME=false&PR32=true&PR64=false&LS=...".
std::string deviceQueryString(const QueryFields& fields);
// "&runtimeType=c&os=i&osVer=<os percent-encoded>&arch=ARM&lang=<language>".
std::string pingbackQuery(const std::string& os, const std::string& language);

// The notification styles a player supports, in order.
const std::vector<std::string>& supportedNotificationStyles();
// The type mask of style names: all (7) for none or an empty list, else the union of "alert" 4,
// "sound" 2, "badge" 1; nothing when any other name is among them.
std::optional<int32_t> notificationTypeMask(const std::vector<std::string>* styles);

} // namespace CTDeviceCapabilities

} // namespace tapestry
