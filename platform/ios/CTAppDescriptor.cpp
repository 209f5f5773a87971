/*
 * Answers configuration questions from the information dictionary and caches what it finds in
 * members. Plain getters hand their member, a key and a default to stringSetting or intSetting;
 * optionalString serves keys that may stay unset, and a few getters keep their own cache. An empty
 * optional or -1 marks a member as not yet read, which is why the getters are not const. The
 * defaults are built once in the constructor, since the default content depends on the bundle and
 * executable names. renderMode goes further and combines its setting with a device list.
 */
#include "platform/ios/CTAppDescriptor.h"

#include <cctype>
#include <filesystem>

namespace tapestry {

namespace {
// The slot is created on first use, and the reference lets the getter and the setter below work on
// the same pointer.
std::unique_ptr<CTAppDescriptor>& activeSlot()
{
    static std::unique_ptr<CTAppDescriptor> slot;
    return slot;
}
} // namespace

// The fallback descriptor's values.
struct CTAppDescriptor::Fallback {
    // Has no initial value here because the constructor derives it from the bundle path and the
    // executable's name.
    std::string initialWindowContent;
    std::string initialWindowTitle = "TestApp";
    std::string version = "1.0";
    std::string namespaceURI = CTAppDescriptor::defaultNamespaceURI();
    std::string appID = CTAppDescriptor::defaultAppID();
    std::string renderMode = "auto";
    std::string softKeyboardBehavior = "pan";
    std::string displayMode = "standard";
    // The switches are integers, 0 or 1, so that they fit the fields of intSetting, where -1 is
    // taken as the unread mark.
    int32_t wantsFullScreen = 1;
    int32_t autoOrients = 0;
    int32_t incomingDebugPort = -1;
    int32_t wantsTextureUploadTracking = 0;
    int32_t exitsOnSuspend = 0;
    int32_t debugMode = 0;
    int32_t enablePingback = 0;
    int32_t pushNotificationEnabled = 0;
    int32_t resolveURLAgainstRootSWF = 0;
    int32_t maxSWFMajorVersion = 34;
};

CTAppDescriptor::CTAppDescriptor(
    std::string bundlePath, std::string executableName, InfoDictionary info, DeviceProfile device)
    : m_bundlePath(std::move(bundlePath))
    , m_executableName(std::move(executableName))
    , m_info(std::move(info))
    , m_device(std::move(device))
    , m_fallback(std::make_unique<Fallback>())
{
    // The default content: the bundle folder's name, a slash, the executable's name and ".swf".
    std::filesystem::path bundle(m_bundlePath);
    // A path that ends in a slash has an empty last component, so the parent's name is taken
    // instead: "/apps/Demo.app" and "/apps/Demo.app/" both give "Demo.app". With the executable
    // "Demo" the content becomes "Demo.app/Demo.swf".
    std::string folder = bundle.filename().string();
    if (folder.empty())
        folder = bundle.parent_path().filename().string();
    m_fallback->initialWindowContent
        = folder + "/" + std::filesystem::path(m_executableName).filename().string() + ".swf";
}

// The destructor and the move constructor are defined here because the unique_ptr to Fallback
// needs the complete type, which the header only declares.
CTAppDescriptor::~CTAppDescriptor() = default;
CTAppDescriptor::CTAppDescriptor(CTAppDescriptor&&) noexcept = default;

// The caller gets a borrowed pointer; the slot keeps ownership.
CTAppDescriptor* CTAppDescriptor::activeDescriptor() { return activeSlot().get(); }

void CTAppDescriptor::setActiveDescriptor(std::unique_ptr<CTAppDescriptor> descriptor)
{
    // Installing a descriptor destroys the previous one, so pointers from activeDescriptor and
    // string references taken from it end here. Passing null empties the slot.
    activeSlot() = std::move(descriptor);
}

const char* CTAppDescriptor::defaultNamespaceURI() { return "urn:tapestry:application/2.7"; }

const char* CTAppDescriptor::defaultAppID() { return "org.tapestry.testapp"; }

const CTAppDescriptor::Fallback& CTAppDescriptor::fallback() const { return *m_fallback; }

// Fills the field once and returns a reference to it, valid as long as the field is not reset and
// the descriptor lives. A value of another kind than string counts like a missing key and takes
// the fallback, which is copied into the field.
const std::string& CTAppDescriptor::stringSetting(
    std::optional<std::string>& field, const char* key, const std::string& fallbackValue)
{
    if (field)
        return *field;
    const InfoValue* value = m_info.find(key);
    if (value && value->kind == InfoValue::Kind::String)
        field = value->text;
    else
        field = fallbackValue;
    return *field;
}

// Works like stringSetting without a fallback: a missing key or a value of another kind leaves the
// field empty, and the dictionary is searched again on the next call.
const std::optional<std::string>& CTAppDescriptor::optionalString(std::optional<std::string>& field, const char* key)
{
    if (!field) {
        const InfoValue* value = m_info.find(key);
        if (value && value->kind == InfoValue::Kind::String)
            field = value->text;
    }
    return field;
}

// With boolean set, the value is reduced to 1 or 0 before it is stored, so a switch can never be
// mistaken for the unread mark. Without it the number is kept as it is. Unlike stringSetting, the
// kind is not checked here: a key that is present wins over the fallback.
int32_t CTAppDescriptor::intSetting(int32_t& field, const char* key, int32_t fallbackValue, bool boolean)
{
    // A stored -1 counts as unread, so a -1 setting is looked up again on each call.
    if (field != -1)
        return field;
    if (const InfoValue* value = m_info.find(key))
        field = boolean ? (value->boolValue() ? 1 : 0) : value->intValue();
    else
        field = fallbackValue;
    return field;
}

const std::string& CTAppDescriptor::initialWindowContent()
{
    return stringSetting(m_initialWindowContent, "CTInitialWindowContent", fallback().initialWindowContent);
}

const std::string& CTAppDescriptor::initialWindowTitle()
{
    return stringSetting(m_initialWindowTitle, "CTInitialWindowTitle", fallback().initialWindowTitle);
}

const std::string& CTAppDescriptor::version()
{
    return stringSetting(m_version, "CFBundleShortVersionString", fallback().version);
}

const std::string& CTAppDescriptor::namespaceURI()
{
    return stringSetting(m_namespaceURI, "CTNamespaceURI", fallback().namespaceURI);
}

const std::string& CTAppDescriptor::appID() { return stringSetting(m_appID, "CFBundleIdentifier", fallback().appID); }

const std::string& CTAppDescriptor::renderMode()
{
    const std::string& configured = stringSetting(m_renderMode, "renderMode", fallback().renderMode);
    // A configured "cpu" needs no look at the device list, and neither does a forced one once it
    // has been stored.
    if (configured == "cpu")
        return configured;
    const auto& devices = forceRenderModeCPUDevices();
    if (devices && deviceListMatches(*devices, m_device.machine)) {
        // Overwrites the cached setting, so the next call returns at the first test. With "auto"
        // configured, the list "iPad2 iPhone3,1" and the machine "iPad2,5", the token "iPad2"
        // matches and the mode becomes "cpu".
        m_renderMode = "cpu";
        return *m_renderMode;
    }
    return configured;
}

const std::optional<std::string>& CTAppDescriptor::forceRenderModeCPUDevices()
{
    return optionalString(m_forceRenderModeCPUDevices, "CTForceRenderModeCPUDevices");
}

const std::string& CTAppDescriptor::softKeyboardBehavior()
{
    return stringSetting(m_softKeyboardBehavior, "CTSoftKeyboardBehavior", fallback().softKeyboardBehavior);
}

const std::optional<std::string>& CTAppDescriptor::debugHost() { return optionalString(m_debugHost, "DebugHost"); }

const std::string& CTAppDescriptor::displayMode()
{
    return stringSetting(m_displayMode, "CTRequestedDisplayResolution", fallback().displayMode);
}

const std::optional<std::string>& CTAppDescriptor::displayModeExcludedDevices()
{
    return optionalString(m_displayModeExcludedDevices, "CTDisplayResolutionExcludedDevices");
}

const std::optional<std::vector<std::string>>& CTAppDescriptor::extensions()
{
    // The separate flag records that the lookup took place, so a missing key, which leaves
    // m_extensions empty, is not searched for again.
    if (!m_extensionsRead) {
        m_extensionsRead = true;
        const InfoValue* value = m_info.find("Extensions");
        if (value && value->kind == InfoValue::Kind::StringArray)
            m_extensions = value->strings;
    }
    return m_extensions;
}

bool CTAppDescriptor::wantsFullScreen()
{
    // The cached value is 0 or 1 by now, so the mask leaves it unchanged; the other switches
    // follow the same pattern.
    return intSetting(m_wantsFullScreen, "UIStatusBarHidden", fallback().wantsFullScreen, true) & 0xff;
}

bool CTAppDescriptor::autoOrients()
{
    return intSetting(m_autoOrients, "CTAutoOrients", fallback().autoOrients, true) & 0xff;
}

int32_t CTAppDescriptor::incomingDebugPort()
{
    // Read as a number, not as a switch, so the port arrives unreduced; without the key the answer
    // is -1.
    return intSetting(m_incomingDebugPort, "incomingDebugPort", fallback().incomingDebugPort, false);
}

bool CTAppDescriptor::wantsTextureUploadTracking()
{
    return intSetting(
               m_wantsTextureUploadTracking, "CTTextureUploadTracking", fallback().wantsTextureUploadTracking, true)
        & 0xff;
}

bool CTAppDescriptor::exitsOnSuspend()
{
    return intSetting(m_exitsOnSuspend, "UIApplicationExitsOnSuspend", fallback().exitsOnSuspend, true) & 0xff;
}

bool CTAppDescriptor::debugMode() { return intSetting(m_debugMode, "DebugMode", fallback().debugMode, true) & 0xff; }

bool CTAppDescriptor::hidesExtensionSymbols()
{
    // This default is given in place, as Fallback has no member for it.
    return intSetting(m_hidesExtensionSymbols, "CTHideOxuSymbols", 0, true) & 0xff;
}

bool CTAppDescriptor::enablePingback()
{
    return intSetting(m_enablePingback, "EnablePingback", fallback().enablePingback, true) & 0xff;
}

bool CTAppDescriptor::pushNotificationEnabled()
{
    return intSetting(m_pushNotificationEnabled, "CTPushNotificationEnabled", fallback().pushNotificationEnabled, true)
        & 0xff;
}

bool CTAppDescriptor::resolveURLAgainstRootSWF()
{
    return intSetting(
               m_resolveURLAgainstRootSWF, "CTResolveURLAgainstRootSWF", fallback().resolveURLAgainstRootSWF, true)
        & 0xff;
}

int32_t CTAppDescriptor::maxSWFMajorVersion()
{
    return intSetting(m_maxSWFMajorVersion, "CTMaxSWFMajorVersion", fallback().maxSWFMajorVersion, false);
}

// Compares the text exactly, including case. When the key is missing or holds another text, both
// this and wantsPortrait are false, so neither may be taken as the opposite of the other.
bool CTAppDescriptor::wantsLandscape()
{
    if (m_wantsLandscape == -1) {
        const InfoValue* value = m_info.find("CTAspectRatio");
        m_wantsLandscape = value && value->kind == InfoValue::Kind::String && value->text == "landscape";
    }
    return m_wantsLandscape;
}

bool CTAppDescriptor::wantsPortrait()
{
    if (m_wantsPortrait == -1) {
        const InfoValue* value = m_info.find("CTAspectRatio");
        m_wantsPortrait = value && value->kind == InfoValue::Kind::String && value->text == "portrait";
    }
    return m_wantsPortrait;
}

bool CTAppDescriptor::hasDefaultOrientation()
{
    // Just the presence of the key counts; its value is not looked at.
    if (m_hasDefaultOrientation == -1)
        m_hasDefaultOrientation = m_info.find("UIInterfaceOrientation") != nullptr;
    return m_hasDefaultOrientation;
}

bool CTAppDescriptor::isPadDevice()
{
    if (m_isPadDevice == -1) {
        m_isPadDevice = 0;
        if (m_device.model == "iPad")
            m_isPadDevice = 1;
    }
    return m_isPadDevice;
}

std::string CTAppDescriptor::deviceModelSuffix() const
{
    const std::string& model = m_device.model;
    if (model == "iPad")
        return "ipad";
    if (model == "iPhone")
        return "iphone";
    // Needs its own case because plain lower-casing would give "ipod touch", with a space.
    if (model == "iPod Touch")
        return "ipod";
    std::string lower = model;
    // The cast to unsigned char is required: tolower is undefined for negative values other than
    // EOF, which a signed char can hold.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool CTAppDescriptor::deviceListMatches(const std::string& list, const std::string& machine)
{
    size_t start = 0;
    // Take "iPad2 iPhone3,1", 15 characters long, and the machine "iPhone3,1". The first token
    // spans 0 to 5 and fails as a prefix; the second starts at 6, runs to 15 and matches exactly.
    // Without a match start would become 16, past the size, and the loop would end.
    while (start <= list.size()) {
        size_t end = list.find(' ', start);
        if (end == std::string::npos)
            end = list.size();
        std::string token = list.substr(start, end - start);
        if (!token.empty()) {
            bool exact = token.find(',') != std::string::npos;
            // compare stops at the machine's end, so a machine shorter than the token is a
            // mismatch and not an error.
            if (exact ? token == machine : machine.compare(0, token.size(), token) == 0)
                return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace tapestry
