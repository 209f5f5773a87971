#include "runtime/player/SettingsManager.h"

#include "runtime/foundation/containers/LumenString.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/core/AtomConversions.h"

#include <cmath>
#include <cstdlib>

namespace tapestry {

namespace {

struct Default {
    const char* name;
    SettingValue value;
    bool debuggerOnly;
};

const Default* defaults(size_t& count)
{
    static const Default kDefaults[] = {
        { "gain", SettingValue::ofNumber(50), false },
        { "echosuppression", SettingValue::ofBoolean(false), false },
        { "defaultmicrophone", SettingValue::ofString(""), false },
        { "defaultcamera", SettingValue::ofString(""), false },
        { "defaultklimit", SettingValue::ofNumber(100), false },
        { "defaultalways", SettingValue::ofBoolean(false), false },
        { "crossdomainAllow", SettingValue::ofBoolean(false), false },
        { "crossdomainAlways", SettingValue::ofBoolean(false), false },
        { "secureCrossDomainCacheSize", SettingValue::ofNumber(-1), false },
        { "allowThirdPartyLSOAccess", SettingValue::ofBoolean(true), false },
        { "trustedPaths", SettingValue::ofObject(), false },
        { "safefullscreen", SettingValue::ofBoolean(false), false },
        { "disallowP2PUplink", SettingValue::ofBoolean(false), false },
        { "debuggerLocalhost", SettingValue::ofBoolean(true), true },
        { "debuggerMachine", SettingValue::ofString(""), true },
        { "debuggerDontShow", SettingValue::ofBoolean(true), true },
        { "disableOpenGLES2", SettingValue::ofBoolean(false), false },
    };
    count = std::size(kDefaults);
    return kDefaults;
}

double toNumber(const SettingValue& value)
{
    switch (value.type) {
    case SettingValue::kNumber:
        return value.number;
    case SettingValue::kBoolean:
        return value.boolean ? 1 : 0;
    case SettingValue::kString: {
        const char* text = value.string.c_str();
        char* end = nullptr;
        double number = std::strtod(text, &end);
        while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r'))
            ++end;
        return end != text && end && !*end ? number : (value.string.empty() ? 0 : NAN);
    }
    default:
        return NAN;
    }
}

} // namespace

void SettingsManager::loadDefaults()
{
    if (!m_root)
        m_root = std::make_unique<std::map<std::string, Domain>>();
    CTGlobals* globals = m_player ? m_player->globals() : nullptr;
    bool debugger = globals && globals->debugCapable;
    size_t count = 0;
    const Default* table = defaults(count);
    for (size_t i = 0; i < count; ++i) {
        if (!table[i].debuggerOnly || debugger)
            set(table[i].name, table[i].value, false);
    }
}

SettingValue SettingsManager::get(const char* name) const
{
    if (!m_root || !name)
        return SettingValue();
    auto domain = m_root->find(kGlobalDomain);
    if (domain == m_root->end())
        return SettingValue();
    auto member = domain->second.find(name);
    return member == domain->second.end() ? SettingValue() : member->second;
}

void SettingsManager::set(const char* name, const SettingValue& value, bool overwrite)
{
    if (!name)
        return;
    if (!m_root)
        m_root = std::make_unique<std::map<std::string, Domain>>();
    Domain& domain = (*m_root)[kGlobalDomain];
    if (overwrite || !domain.count(name))
        domain[name] = value;
}

void SettingsManager::getString(const char* name, std::string& out)
{
    loadDefaults();
    SettingValue value = get(name);
    switch (value.type) {
    case SettingValue::kString:
        out = value.string;
        break;
    case SettingValue::kNumber: {
        LumenString text;
        text.appendDouble(value.number);
        out = text.buffer() ? text.buffer() : "";
        break;
    }
    case SettingValue::kBoolean:
        out = value.boolean ? "true" : "false";
        break;
    case SettingValue::kObject:
        out = "[object Object]";
        break;
    default:
        out = "undefined";
        break;
    }
}

int32_t SettingsManager::getInt(const char* name)
{
    loadDefaults();
    return mvmplus::doubleToInt32(toNumber(get(name)));
}

bool SettingsManager::getBool(const char* name)
{
    loadDefaults();
    SettingValue value = get(name);
    switch (value.type) {
    case SettingValue::kBoolean:
        return value.boolean;
    case SettingValue::kNumber:
        return value.number != 0 && !std::isnan(value.number);
    case SettingValue::kString:
        return !value.string.empty();
    case SettingValue::kObject:
        return true;
    default:
        return false;
    }
}

void SettingsManager::getDomainKey(SecurityContext& context, std::string& out)
{
    UrlResolution copy;
    copy.assign(context.getFinalUrlResolution());
    context.getDomain(copy, out, false);
    if (copy.kind() != UrlResolution::kLocalFile && !copy.isEmpty() && !context.isApplicationContent())
        context.lockExactSettings();
}

} // namespace tapestry
