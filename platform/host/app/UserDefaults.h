#pragma once

#include <map>
#include <string>

namespace tapestry {

// The application's user defaults: switches set by the user or the host for a run, read by name.
// An absent key reads false. Main thread only.
class UserDefaults {
public:
    static UserDefaults& standard();

    bool boolForKey(const std::string& key) const;
    void setBool(const std::string& key, bool value) { m_bools[key] = value; }
    void removeKey(const std::string& key) { m_bools.erase(key); }

private:
    std::map<std::string, bool> m_bools;
};

} // namespace tapestry
