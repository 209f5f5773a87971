#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tapestry {

class CorePlayer;
class SecurityContext;

// A setting's value: undefined, a number, a boolean, a string or an (empty) object.
struct SettingValue {
    enum Type : int32_t { kUndefined, kNumber, kBoolean, kString, kObject };
    Type type = kUndefined;
    double number = 0;
    bool boolean = false;
    std::string string;

    static SettingValue ofNumber(double value)
    {
        SettingValue setting;
        setting.type = kNumber;
        setting.number = value;
        return setting;
    }
    static SettingValue ofBoolean(bool value)
    {
        SettingValue setting;
        setting.type = kBoolean;
        setting.boolean = value;
        return setting;
    }
    static SettingValue ofString(const std::string& value)
    {
        SettingValue setting;
        setting.type = kString;
        setting.string = value;
        return setting;
    }
    static SettingValue ofObject()
    {
        SettingValue setting;
        setting.type = kObject;
        return setting;
    }
};

// The player's user-level settings, in memory for the life of the player: one object per settings
// domain ("*" holds the global settings), filled with the defaults before every typed read. Nothing
// is read from or written to a file.
class SettingsManager {
public:
    static constexpr const char* kGlobalDomain = "*";

    explicit SettingsManager(CorePlayer* player)
        : m_player(player)
    {
    }

    // Releases the settings (the player resets its movies); the next use starts over.
    void destroy() { m_root.reset(); }
    // Writes the defaults that are missing (the debugger keys only for debug-capable globals).
    void loadDefaults();

    void getString(const char* name, std::string& out);
    int32_t getInt(const char* name);
    bool getBool(const char* name);
    // The stored value without defaults (undefined when missing).
    SettingValue get(const char* name) const;

    void setValue(const char* name, const SettingValue& value) { set(name, value, true); }
    void setNumber(const char* name, double value) { setValue(name, SettingValue::ofNumber(value)); }
    void setInt(const char* name, int32_t value) { setValue(name, SettingValue::ofNumber(value)); }
    void setBool(const char* name, bool value) { setValue(name, SettingValue::ofBoolean(value)); }
    void setString(const char* name, const std::string& value) { setValue(name, SettingValue::ofString(value)); }

    // The settings domain of the context's content URL: "local" for local files and text without a
    // recognised scheme, the host or its super-domain (the context's exactSettings choice decides)
    // for http, https, ftp and rtmp URLs, an address in its standard text, the whole URL for other
    // schemes and application URLs, empty for a non-local record without text. The first lookup
    // locks the context's exactSettings choice unless the URL is local or empty or the context is
    // application content.
    static void getDomainKey(SecurityContext& context, std::string& out);

    // The platform's side of the settings manager. This platform shows no settings dialog and
    // keeps no stored decisions, so each answers a fixed result: the notifications hand back what
    // they were given, the counts and stored values are 0, shared objects have no recorded limit
    // (-2), capture devices are never muted by the user and peer-to-peer access is not allowed.
    void* notifyRequestSettings(void* request) const { return request; }
    void serviceTick() const { }
    int32_t reservedStageChildren() const { return 0; }
    bool isSettingsDialogShowing() const { return false; }
    bool isCaptureDeviceMuted() const { return false; }
    int32_t sharedObjectLimit(const char* domain) const
    {
        (void)domain;
        return kNoSharedObjectLimit;
    }
    int32_t domainPermission(const char* domain) const
    {
        (void)domain;
        return 0;
    }
    int32_t domainSetting(const char* domain) const
    {
        (void)domain;
        return 0;
    }
    void* notifyStageResize(void* stage) const { return stage; }
    bool isPeerAccessAllowed() const { return false; }

    static constexpr int32_t kNoSharedObjectLimit = -2;

private:
    using Domain = std::map<std::string, SettingValue>;
    void set(const char* name, const SettingValue& value, bool overwrite);

    CorePlayer* m_player;
    std::unique_ptr<std::map<std::string, Domain>> m_root;
};

} // namespace tapestry
