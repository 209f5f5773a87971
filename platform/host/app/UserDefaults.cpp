/*
 * Keeps named switches in one process-wide map; a lookup uses find, so it never adds the key.
 */
#include "platform/host/app/UserDefaults.h"

namespace tapestry {

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults;
    return defaults;
}

bool UserDefaults::boolForKey(const std::string& key) const
{
    auto found = m_bools.find(key);
    return found != m_bools.end() && found->second;
}

} // namespace tapestry
