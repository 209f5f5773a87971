#pragma once

#include <string>

namespace tapestry {

// A request to open a URL outside the player (a getURL or navigateToURL to a window): the URL, the
// URL-encoded variables to send with it (empty for none) and the name of the target window.
struct NavigationRequest {
    std::string url;
    std::string variables;
    std::string target;
};

} // namespace tapestry
