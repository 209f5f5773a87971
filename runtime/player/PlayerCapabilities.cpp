// What the player reports about itself: the older model's capabilities object with its server
// string, and the once-per-version pingback.
#include "runtime/player/PlayerCapabilities.h"

#include "runtime/platform/RuntimeVersion.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/VirtualGlobals.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace tapestry {

namespace {

const char* flag(bool value) { return value ? "t" : "f"; }

} // namespace

std::string escapeServerStringField(const std::string& text, bool commas)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else if (commas && c == ',')
            out += "%2C";
        else
            out += c;
    }
    return out;
}

namespace {

void refreshPolicyFields(CTGlobals* globals, LegacyCapabilities& record)
{
    if (!globals)
        return;
    record.avHardwareDisable = globals->isAVHardwareDisabled();
    record.localFileReadDisable = globals->isLocalContentRestricted();
    if (VirtualGlobals* hook = globals->virtualGlobals())
        record.screenDPI = static_cast<uint32_t>(hook->getScreenDPI());
}

} // namespace

std::string CorePlayer::buildServerString(LegacyCapabilities& record)
{
    std::string device = escapeServerStringField(m_platform.deviceQueryText(getContentVersion()), false);
    refreshPolicyFields(m_globals, record);
    std::string version = escapeServerStringField(record.version, true);
    const LegacyCapabilities& r = record;
    std::string out;
    out += std::string("A=") + flag(r.hasAudio) + "&SA=" + flag(r.hasStreamingAudio)
        + "&SV=" + flag(r.hasStreamingVideo) + "&EV=" + flag(r.hasEmbeddedVideo) + "&MP3=" + flag(r.hasMP3)
        + "&AE=" + flag(r.hasAudioEncoder) + "&VE=" + flag(r.hasVideoEncoder) + "&ACC=" + flag(r.hasAccessibility)
        + "&PR=" + flag(r.hasPrinting) + "&SP=" + flag(r.hasScreenPlayback) + "&SB=" + flag(r.hasScreenBroadcast)
        + "&DEB=" + flag(r.isDebugger);
    // The device text follows the version inside the V field.
    out += "&V=" + version + device + "&PT=" + r.playerType;
    out += std::string("&AVD=") + flag(r.avHardwareDisable) + "&LFD=" + flag(r.localFileReadDisable)
        + "&WD=" + flag(r.windowlessDisable) + "&TLS=" + flag(r.hasTLS) + "&ML=" + r.maxLevelIDC
        + "&DP=" + std::to_string(static_cast<int32_t>(r.screenDPI));
    return out;
}

std::string CorePlayer::capabilitiesText()
{
    LegacyCapabilities record = defaultCapabilities(m_globals && m_globals->debugCapable);
    refreshPolicyFields(m_globals, record);
    return buildServerString(record);
}

const CapabilityMembers& CorePlayer::capabilityMembers()
{
    if (!m_capabilityMembers) {
        auto members = std::make_unique<CapabilityMembers>();
        LegacyCapabilities record = defaultCapabilities(m_globals && m_globals->debugCapable);
        fillCapabilities(record, *members);
        m_platform.completeCapabilities(*members, getContentVersion());
        m_capabilityMembers = std::move(members);
    }
    return *m_capabilityMembers;
}

void CorePlayer::fillCapabilities(LegacyCapabilities& record, LegacyObjectWriter& capabilities)
{
    refreshPolicyFields(m_globals, record);
    std::string serverString = buildServerString(record);
    writeCapabilityMembers(record, serverString, capabilities);
}

std::string CorePlayer::pingbackMarkerDirectory()
{
    std::string base = m_platform.applicationSupportDirectory();
    std::string id = m_descriptor ? m_descriptor->applicationId() : std::string();
    if (base.empty() || id.empty())
        return {};
    return (std::filesystem::path(base) / id / "#orbversion").string();
}

void CorePlayer::startPingback()
{
    if (m_pingbackStarted)
        return;
    m_pingbackStarted = true;
    // No endpoint is built in: nothing leaves the machine unless the administrator configured one.
    if (!m_globals || m_globals->debugCapable || m_globals->settings().pingbackUrl.empty())
        return;
    if (!m_platform.isPingbackEnabled() || !m_pingbackTransport)
        return;
    std::string id = m_descriptor ? m_descriptor->applicationId() : std::string();
    m_pingbackDirectory = pingbackMarkerDirectory();
    if (id.empty() || m_pingbackDirectory.empty())
        return;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path directory(m_pingbackDirectory);
    if (fs::exists(directory / kRuntimeVersion, error))
        return;
    std::string url = m_globals->settings().pingbackUrl + "version=" + kRuntimeVersion + "&appid=" + id;
    if (fs::is_directory(directory, error)) {
        url += "&update=t";
        fs::directory_iterator entries(directory, error);
        if (!error && entries != fs::directory_iterator()) {
            m_pingbackHadOldVersion = true;
            m_pingbackOldVersion = entries->path().filename().string();
            url += "&lastVer=" + m_pingbackOldVersion;
        }
    }
    m_platform.appendPingbackQuery(url);
    m_pingbackTransport->startGet(url, kPingbackUserAgent, kPingbackResponseLimit,
        [this](int32_t status) { finishPingback(status == 200 || status == 404); });
}

void CorePlayer::finishPingback(bool success)
{
    if (!success || m_pingbackDirectory.empty())
        return;
    // Failures are silent: the next launch asks again.
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path directory(m_pingbackDirectory);
    fs::create_directories(directory, error);
    if (m_pingbackHadOldVersion && !m_pingbackOldVersion.empty())
        fs::remove(directory / m_pingbackOldVersion, error);
    std::ofstream marker(directory / kRuntimeVersion, std::ios::trunc);
}

} // namespace tapestry
