/*
 * Answers the policy-file manager's questions from one player and turns its numbered messages into
 * log lines. The clock, closing, loader and denial calls go straight to the player, whose pointer
 * is used unchecked, so it must be non-null and outlive this host. A message runs from
 * policyMessage through messageText to the log, together with the policy log setting read at that
 * moment.
 */
#include "runtime/player/PlayerPolicyHost.h"

#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/TraceLog.h"
#include "runtime/player/UrlPolicy.h"

namespace tapestry {

namespace {

const char* messageName(int32_t id)
{
    // The ids have gaps (57 to 59, 66, 79 and 90), so the search compares the stored id instead of
    // indexing by it, and the order of rows does not matter.
    static const struct {
        int32_t id;
        const char* name;
    } kNames[] = {
        { 55, "IDS_CONSOLE_NO_POLICY_FILE" },
        { 56, "IDS_CONSOLE_BAD_POLICY_FILE" },
        { 60, "IDS_CONSOLE_GOOD_POLICY_FILE" },
        { 61, "IDS_CONSOLE_BAD_POLICY_FILE_TYPE" },
        { 62, "IDS_CONSOLE_NO_POLICY_FILE_TYPE" },
        { 63, "IDS_CONSOLE_POLICY_FILE_NO_HEADERS" },
        { 64, "IDS_CONSOLE_POLICY_FILE_REDIRECT" },
        { 65, "IDS_CONSOLE_POLICY_FILE_CROSS_DOMAIN" },
        { 67, "IDS_CONSOLE_META_POLICY_HDR_UNKNOWN" },
        { 68, "IDS_CONSOLE_META_POLICY_HDR_FTP" },
        { 69, "IDS_CONSOLE_META_POLICY_HDR_CONFLICT" },
        { 70, "IDS_CONSOLE_META_POLICY_HDR_PREV" },
        { 71, "IDS_CONSOLE_POLICY_FILE_NONE_THIS_RSP" },
        { 72, "IDS_CONSOLE_POLICY_FILE_SITE_NONMASTER" },
        { 73, "IDS_CONSOLE_META_POLICY_BAD_BY_TYPE" },
        { 74, "IDS_CONSOLE_META_POLICY_BAD_BY_FTP" },
        { 75, "IDS_CONSOLE_META_POLICY_BAD_THIS_RESPONSE" },
        { 76, "IDS_CONSOLE_META_POLICY_FILE_UNKNOWN" },
        { 77, "IDS_CONSOLE_META_POLICY_FILE_PREV" },
        { 78, "IDS_CONSOLE_META_POLICY_DEFAULT" },
        { 80, "IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT" },
        { 81, "IDS_CONSOLE_META_POLICY_IMPLICIT" },
        { 82, "IDS_CONSOLE_META_POLICY_REJECT" },
        { 83, "IDS_CONSOLE_POLICY_FILE_TOO_BIG" },
        { 84, "IDS_CONSOLE_MASTER_SELF_INVALIDATED" },
        { 85, "IDS_CONSOLE_POLICY_FILE_BAD_PORT_SPEC" },
        { 86, "IDS_CONSOLE_POLICY_FILE_BAD_ALLOW" },
        { 87, "IDS_CONSOLE_REQUEST_ALLOWED_BY_POLICY" },
        { 88, "IDS_CONSOLE_REQUEST_DENIED_NO_POLICY" },
        { 89, "IDS_CONSOLE_SOCKET_UNAVAILABLE" },
        { 91, "IDS_CONSOLE_POLICY_BAD_SECURE_ATTR" },
        { 92, "IDS_CONSOLE_POLICY_SOCK_SECURE_ATTR" },
        { 93, "IDS_CONSOLE_POLICY_REASON_DATA" },
        { 94, "IDS_CONSOLE_POLICY_REASON_HEADERS" },
    };
    for (const auto& entry : kNames) {
        if (entry.id == id)
            return entry.name;
    }
    // Must stay non-null, since messageText builds a std::string from the result.
    return "IDS_<?>";
}

} // namespace

std::string PlayerPolicyHost::messageText(int32_t id, const std::vector<std::string>& arguments)
{
    // Id 88 with "a" and "b" gives "IDS_CONSOLE_REQUEST_DENIED_NO_POLICY a b"; id 66 with no
    // arguments gives just "IDS_<?>". Arguments are not quoted, so an empty one leaves only its
    // space.
    std::string text = messageName(id);
    for (const std::string& argument : arguments)
        text += " " + argument;
    return text;
}

int32_t PlayerPolicyHost::policyClockMs() { return m_player->getTimerMillis(); }

bool PlayerPolicyHost::policyPlayerClosing() { return m_player->isClosing() || m_player->isClosed(); }

bool PlayerPolicyHost::policySameOrigin(const std::string& url, const std::string& otherUrl)
{
    return isSameSite(url.c_str(), otherUrl.c_str(), true);
}

ASyncPlayer* PlayerPolicyHost::policyLoader() { return m_player; }

void PlayerPolicyHost::policyDenied(const std::string& targetUrl, const std::string& requesterUrl)
{
    m_player->reportSecurityViolation(targetUrl.c_str(), requesterUrl.c_str(), 0);
}

void PlayerPolicyHost::policyMessage(int32_t level, int32_t id, const std::vector<std::string>& arguments)
{
    // Without globals there are no settings to read, so the message is dropped.
    CTGlobals* globals = m_player->globals();
    if (!globals)
        return;
    // The temporary text lives until this call returns, which keeps its pointer valid for the call
    // only.
    logPolicyMessage(*globals, level, messageText(id, arguments).c_str(), globals->settings().policyFileLog);
}

} // namespace tapestry
