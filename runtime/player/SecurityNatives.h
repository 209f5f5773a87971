#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

class CorePlayer;

// The engine of the Security class's allowDomain, allowInsecureDomain and loadPolicyFile, run for the
// player's second current context with the arguments already converted to text.
struct SecurityNatives {
    enum Operation : int32_t { kAllowDomain = 0, kAllowInsecureDomain = 1, kLoadPolicyFile = 2 };

    // allowDomain and allowInsecureDomain: "*" allows every domain, any other text names a host (or a
    // URL); content of version 7 and older allows on its origins, later content on its own context.
    // Entries of allowInsecureDomain, and of allowDomain in non-application content of version 6 and
    // older, also let http content reach https content. loadPolicyFile queues the first argument with
    // the player's policy-file manager. False without a second current context or arguments (for
    // loadPolicyFile: an empty first argument).
    static bool run(CorePlayer& player, int32_t operation, const std::vector<std::string>& arguments);
};

} // namespace tapestry
