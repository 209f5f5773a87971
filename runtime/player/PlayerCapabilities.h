#pragma once

#include "runtime/classic/Capabilities.h"
#include "runtime/player/PlayerServices.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace tapestry {

// The capabilities members the player reports while the older model's own capabilities object is
// not there: filled once, by the player core from its fixed record and then by the platform, and
// read by the script Capabilities class. When the older model's globals come they take their
// members from the same writes.
class CapabilityMembers final : public LegacyObjectWriter {
public:
    using Value = std::variant<bool, double, std::string, std::vector<std::string>>;

    void setString(const char* name, const std::string& value) override { m_members[name] = value; }
    void setBoolean(const char* name, bool value) override { m_members[name] = value; }
    void setNumber(const char* name, double value) override { m_members[name] = value; }
    void setStrings(const char* name, const std::vector<std::string>& values) override { m_members[name] = values; }

    // The member of the name; null when it was never set.
    const Value* find(const char* name) const
    {
        auto found = m_members.find(name);
        return found == m_members.end() ? nullptr : &found->second;
    }

private:
    std::map<std::string, Value> m_members;
};

// The text with every ',' written as "%2C" (when commas is set) and every blank as "%20".
std::string escapeServerStringField(const std::string& text, bool commas);

} // namespace tapestry
