/*
 * Answers questions about the device from three sources: the active application descriptor, the
 * orientation last stored here and the kernel's battery files. The descriptor is fetched again on
 * each call that needs it, so answers follow a change of the active one, and each of those calls
 * has a fallback for when there is none. The name tables, version comparison and text helpers keep
 * no state.
 */
#include "platform/ios/CTUtilities.h"

#include "platform/ios/CTAppDescriptor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace tapestry {

namespace {

// Holds whatever the setter was given, without a range check; stringForDeviceOrientation copes
// with values outside 0 to 6.
int32_t g_deviceOrientation = 1;

// Indexed directly by the orientation, so the order of the names is fixed.
constexpr const char* kDeviceOrientations[] = { "UIDeviceOrientationUnknown", "UIDeviceOrientationPortrait",
    "UIDeviceOrientationPortraitUpsideDown", "UIDeviceOrientationLandscapeLeft", "UIDeviceOrientationLandscapeRight",
    "UIDeviceOrientationFaceUp", "UIDeviceOrientationFaceDown" };
// Indexed by the orientation minus 1. The landscapes are crossed against the device table, as in
// UIKit: 3 is landscape left for the device but landscape right for the interface, because the
// content turns against the device.
constexpr const char* kInterfaceOrientations[]
    = { "UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown",
          "UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft" };

// The console message identifiers of message numbers 1 to 101.
constexpr const char* kConsoleMessages[] = { "IDS_CONSOLE_CASE", "IDS_CONSOLE_SANDBOX", "IDS_CONSOLE_NOT_PERMITTED",
    "IDS_CONSOLE_TITLE", "IDS_CONSOLE_FSCOMMAND_HALTED", "IDS_CONSOLE_URL_HALTED", "IDS_CONSOLE_SECURITY_CONTEXT",
    "IDS_CONSOLE_SECURITY_NULL", "IDS_CONSOLE_SECURITY_PLAYER", "IDS_CONSOLE_WARN_NO_PROP",
    "IDS_CONSOLE_WARN_NOT_A_FUNC", "IDS_CONSOLE_WARN_NOT_DEFINED", "IDS_CONSOLE_WARN_400", "IDS_CONSOLE_WARN_401",
    "IDS_CONSOLE_WARN_402", "IDS_CONSOLE_WARN_403", "IDS_CONSOLE_WARN_404", "IDS_CONSOLE_WARN_405",
    "IDS_CONSOLE_WARN_406", "IDS_CONSOLE_WARN_500", "IDS_CONSOLE_WARN_501", "IDS_CONSOLE_WARN_502",
    "IDS_CONSOLE_WARN_503", "IDS_CONSOLE_WARN_504", "IDS_CONSOLE_WARN_505", "IDS_CONSOLE_WARN_NO_CONNECT",
    "IDS_CONSOLE_WARN_FAIL_ALLOCATE_URL", "IDS_CONSOLE_WARN_CORRUPT_DATA", "IDS_CONSOLE_WARN_FAIL_PLACE",
    "IDS_CONSOLE_WARN_FAIL_PLACE_MISSING_CHAR", "IDS_CONSOLE_WARN_FTP_FILE", "IDS_CONSOLE_WARN_HTTP_REQUEST",
    "IDS_CONSOLE_WARN_HTTP_QUERY", "IDS_CONSOLE_WARN_HTTP_SEND", "IDS_CONSOLE_WARN_NET_CONNECT",
    "IDS_CONSOLE_WARN_NET_OPEN", "IDS_CONSOLE_WARN_UNKNOWN_DOWNLOAD_TYPE", "IDS_CONSOLE_WARN_BAD_PORT",
    "IDS_CONSOLE_WARN_WARNING_LIMIT", "IDS_CONSOLE_WARN_UNDECLARED_PROP", "IDS_CONSOLE_WARN_UNDECLARED_VAR",
    "IDS_CONSOLE_WARN_SOCKET_ERROR", "IDS_CONSOLE_WARN_STACK", "IDS_CONSOLE_WARN_HOST", "IDS_CONSOLE_WARN_GENERIC_HOST",
    "IDS_CONSOLE_WARN_EXCEPTION", "IDS_CONSOLE_WARN_HTTP_STATUS", "IDS_CONSOLE_WARN_NO_URL",
    "IDS_CONSOLE_SECURITY_DIALOG", "IDS_CONSOLE_LOCAL_OUTBOUND", "IDS_CONSOLE_LOCAL_INBOUND",
    "IDS_CONSOLE_WARN_MVM1_LOADED_MVM2", "IDS_CONSOLE_WINDOW_HALTED", "IDS_CONSOLE_ALLOW_NETWORK",
    "IDS_CONSOLE_NO_POLICY_FILE", "IDS_CONSOLE_BAD_POLICY_FILE", "IDS_CONSOLE_PREFIX_OK", "IDS_CONSOLE_PREFIX_WARNING",
    "IDS_CONSOLE_PREFIX_ERROR", "IDS_CONSOLE_GOOD_POLICY_FILE", "IDS_CONSOLE_BAD_POLICY_FILE_TYPE",
    "IDS_CONSOLE_NO_POLICY_FILE_TYPE", "IDS_CONSOLE_POLICY_FILE_NO_HEADERS", "IDS_CONSOLE_POLICY_FILE_REDIRECT",
    "IDS_CONSOLE_POLICY_FILE_CROSS_DOMAIN", "IDS_CONSOLE_TOP_URL", "IDS_CONSOLE_META_POLICY_HDR_UNKNOWN",
    "IDS_CONSOLE_META_POLICY_HDR_FTP", "IDS_CONSOLE_META_POLICY_HDR_CONFLICT", "IDS_CONSOLE_META_POLICY_HDR_PREV",
    "IDS_CONSOLE_POLICY_FILE_NONE_THIS_RSP", "IDS_CONSOLE_POLICY_FILE_SITE_NONMASTER",
    "IDS_CONSOLE_META_POLICY_BAD_BY_TYPE", "IDS_CONSOLE_META_POLICY_BAD_BY_FTP",
    "IDS_CONSOLE_META_POLICY_BAD_THIS_RESPONSE", "IDS_CONSOLE_META_POLICY_FILE_UNKNOWN",
    "IDS_CONSOLE_META_POLICY_FILE_PREV", "IDS_CONSOLE_META_POLICY_DEFAULT", "IDS_<?>",
    "IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT", "IDS_CONSOLE_META_POLICY_IMPLICIT", "IDS_CONSOLE_META_POLICY_REJECT",
    "IDS_CONSOLE_POLICY_FILE_TOO_BIG", "IDS_CONSOLE_MASTER_SELF_INVALIDATED", "IDS_CONSOLE_POLICY_FILE_BAD_PORT_SPEC",
    "IDS_CONSOLE_POLICY_FILE_BAD_ALLOW", "IDS_CONSOLE_REQUEST_ALLOWED_BY_POLICY",
    "IDS_CONSOLE_REQUEST_DENIED_NO_POLICY", "IDS_CONSOLE_SOCKET_UNAVAILABLE", "IDS_CONSOLE_NO_ASFUNCTION",
    "IDS_CONSOLE_POLICY_BAD_SECURE_ATTR", "IDS_CONSOLE_POLICY_SOCK_SECURE_ATTR", "IDS_CONSOLE_POLICY_REASON_DATA",
    "IDS_CONSOLE_POLICY_REASON_HEADERS", "IDS_CONSOLE_QUESTIONABLE_SCRIPTING", "IDS_CONSOLE_WARN_ALLOW_NEVER",
    "IDS_CONSOLE_WARN_ALLOW_SAMEDOM", "IDS_CONSOLE_WARN_3D_SURFACE_TOO_BIG", "IDS_CONSOLE_WARN_FILTER_TOO_BIG",
    "IDS_CONSOLE_FORCE_DOWNLOAD_WAS_SET", "IDS_CONSOLE_USER_ACTION_REQUIRED" };
// Ties the table to the bound of 101 in stringForLocalizedId. Entry 79 is itself "IDS_<?>", a
// place holder that keeps the later messages at their numbers.
static_assert(std::size(kConsoleMessages) == 101);

// A number from a file of the power-supply class, or nothing.
std::optional<double> readPowerValue(const std::filesystem::path& path)
{
    // A file that is missing or does not start with a number fails the extraction and gives
    // nothing, which lets the caller tell it from a real 0.
    std::ifstream in(path);
    double value = 0;
    if (in >> value)
        return value;
    return std::nullopt;
}

// The value of the first battery under the folder: the charge file, else the energy file; 0 without one.
float batteryValue(const std::string& powerSupplies, const char* charge, const char* energy)
{
    std::error_code error;
    std::vector<std::filesystem::path> supplies;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and the result is then 0.
    for (const auto& entry : std::filesystem::directory_iterator(powerSupplies, error))
        supplies.push_back(entry.path());
    // The directory's order is the file system's: the first battery is the first by name.
    std::sort(supplies.begin(), supplies.end());
    for (const std::filesystem::path& supply : supplies) {
        std::ifstream typeFile(supply / "type");
        std::string type;
        // Other supplies, such as a mains adapter, have a different type word and are passed over.
        if (!(typeFile >> type) || type != "Battery")
            continue;
        if (auto value = readPowerValue(supply / charge))
            return static_cast<float>(*value);
        // The kernel gives charge in microampere-hours and energy in microwatt-hours, so the unit
        // of the result depends on which file was found.
        if (auto value = readPowerValue(supply / energy))
            return static_cast<float>(*value);
        // The search ends at the first battery even when it has neither file; a second battery is
        // not consulted.
        return 0;
    }
    return 0;
}

} // namespace

float CTUtilities::scale()
{
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    // A zero or negative scale counts as unset. Image code divides by this result, so 0 must not
    // get out.
    if (!descriptor || descriptor->device().scale <= 0)
        return 1;
    return static_cast<float>(descriptor->device().scale);
}

int32_t CTUtilities::deviceOrientation() { return g_deviceOrientation; }

void CTUtilities::setDeviceOrientation(int32_t orientation) { g_deviceOrientation = orientation; }

int32_t CTUtilities::compareVersions(const char* a, const char* b)
{
    // A null version reads as empty text, which compares equal to "0".
    a = a ? a : "";
    b = b ? b : "";
    // Runs until both texts are used up, so the shorter one supplies zeros: "9" against "9.0"
    // compares 9 with 9, then 0 with 0, and gives 0.
    while (*a || *b) {
        char* end = nullptr;
        // Parts are compared as numbers, so "10.0" against "9.3" is decided by 10 > 9, where a
        // text comparison would put "1" before "9". With no digits left strtoul returns 0 and does
        // not advance.
        unsigned long partA = std::strtoul(a, &end, 10);
        a = end;
        unsigned long partB = std::strtoul(b, &end, 10);
        b = end;
        if (partA != partB)
            return partA < partB ? -1 : 1;
        // Past the separator to the next part; anything that is not a digit ends the text.
        a = *a == '.' ? a + 1 : (*a >= '0' && *a <= '9' ? a : "");
        // Each pass must either step over a dot or empty the text, or the loop would not end. A
        // suffix is therefore ignored: "9.3b2" equals "9.3".
        b = *b == '.' ? b + 1 : (*b >= '0' && *b <= '9' ? b : "");
    }
    return 0;
}

bool CTUtilities::systemVersionAtLeast(const char* version)
{
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    std::string system = descriptor ? descriptor->device().systemVersion : DeviceProfile().systemVersion;
    return compareVersions(system.c_str(), version) >= 0;
}

bool CTUtilities::isHighResSupported(const std::string& displayMode, const std::optional<std::string>& excludedDevices,
    double screenScale, const std::string& machine)
{
    bool answer = displayMode == "high";
    // Without a list, or on a screen of scale 1 or less, the display mode alone decides.
    if (!excludedDevices || screenScale <= 1)
        return answer;
    std::istringstream entries(*excludedDevices);
    std::string entry;
    while (entries >> entry) {
        // The rfind from position 0 is a starts-with test. For the machine "iPad2,10" the entry
        // "iPad2,1" does not match, since a comma demands equality, while "iPad2" does. Extraction
        // by blanks never yields an empty entry, which would be a prefix of every machine.
        bool matches = entry.find(',') != std::string::npos ? entry == machine : machine.rfind(entry, 0) == 0;
        // A match inverts rather than forbids: a listed machine loses high resolution when the
        // mode is "high" and gains it under any other mode.
        if (matches)
            return !answer;
    }
    return answer;
}

bool CTUtilities::isHighResSupported()
{
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    if (!descriptor)
        return false;
    // Passes the device's raw scale, not scale(); an unset 0 still behaves like 1 here, because
    // both skip the excluded list.
    return isHighResSupported(descriptor->displayMode(), descriptor->displayModeExcludedDevices(),
        descriptor->device().scale, descriptor->device().machine);
}

const char* CTUtilities::stringForDeviceOrientation(int32_t orientation)
{
    return orientation >= 0 && orientation <= 6 ? kDeviceOrientations[orientation] : "UIDeviceOrientation<?>";
}

const char* CTUtilities::stringForInterfaceOrientation(int32_t orientation)
{
    // The range test comes before the subtraction is used as an index, so 0 gets the fallback name
    // instead of reading before the table.
    return orientation >= 1 && orientation <= 4 ? kInterfaceOrientations[orientation - 1] : "UIInterfaceOrientation<?>";
}

const char* CTUtilities::stringForLocalizedId(int32_t id)
{
    return id >= 1 && id <= 101 ? kConsoleMessages[id - 1] : "IDS_<?>";
}

float CTUtilities::currentCapacity(const std::string& powerSupplies)
{
    // A result of 0 can mean an empty battery, no battery or an unreadable file. The folder is
    // scanned afresh on each call.
    return batteryValue(powerSupplies, "charge_now", "energy_now");
}

float CTUtilities::maxCapacity(const std::string& powerSupplies)
{
    // Check for 0 before dividing the current capacity by this one.
    return batteryValue(powerSupplies, "charge_full", "energy_full");
}

std::string CTUtilities::hexString(const std::vector<const void*>& elements)
{
    std::string text;
    // Nine characters for each element: eight digits and the blank, which also follows the last
    // element.
    text.reserve(elements.size() * 9);
    char entry[16];
    for (const void* element : elements) {
        // Keeps the low 32 bits only, so 0x100001a2b prints as "00001a2b " and addresses that
        // differ higher up look the same.
        auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(element));
        std::snprintf(entry, sizeof entry, "%08x ", address);
        text += entry;
    }
    return text;
}

std::vector<std::string> CTUtilities::linesInString(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Only line feeds split: "a\n\nb\n" gives "a" and "b", but a carriage return stays in its
        // line, so a line holding just one is kept.
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

int32_t CTUtilities::compareTouchTimestamps(double first, double second)
{
    // A NaN timestamp fails both comparisons and so counts as simultaneous.
    return first > second ? 1 : first < second ? -1 : 0;
}

} // namespace tapestry
