#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

class CorePlayer;
class SecurityContext;

// A navigateToURL request as the platform API hands it to the player: the URL (GET data already
// appended), the window name (none: "_blank"), the POST body and the header lines.
struct ScriptNavigation {
    std::string url;
    bool hasWindow = false;
    std::string window;
    bool post = false;
    std::string body;
    std::string headers;
    bool userInitiated = false;
};

// Why a navigation was refused: a URL-policy deny code (raised by the toplevel's security errors),
// or a player error id with its message texts. Both 0 when the request was queued.
struct NavigationRefusal {
    int32_t denyCode = 0;
    int32_t errorId = 0;
    uint32_t errorClass = 0;
    std::vector<std::string> texts;
};

// Checks a navigateToURL request of content of the caller's context and queues it on the player as
// a window navigation: the URL policy, "asfunction:" URLs (2157), script URLs without script access
// to the container (2051), same-window targets without navigation access (2137), and a queue that
// refuses the request (2026).
NavigationRefusal navigateToUrl(CorePlayer& player, SecurityContext* caller, const ScriptNavigation& request);

} // namespace tapestry
