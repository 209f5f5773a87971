// The runtime's C interface for native extensions and the contexts it serves.

#include "runtime/services/ExtensionInterface.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <set>

namespace tapestry {

namespace {

std::mutex registryLock;
std::set<ExtensionContextCore*>& liveContexts()
{
    static std::set<ExtensionContextCore*> contexts;
    return contexts;
}

// The values of the running call: its arguments and the objects it makes. A deque keeps them in
// place as it grows.
struct CallValues {
    std::deque<ExtensionValue> values;
};
thread_local CallValues* runningCall = nullptr;

ExtensionValue* valueOf(ExtObject object) { return static_cast<ExtensionValue*>(object); }

bool ownedByRunningCall(ExtObject object)
{
    if (!runningCall || !object)
        return false;
    for (ExtensionValue& value : runningCall->values)
        if (&value == object)
            return true;
    return false;
}

} // namespace

ExtensionContextCore::ExtensionContextCore(ExtContextInitializer initializer, ExtContextFinalizer finalizer,
    void* extensionData, const std::string& contextType)
    : m_finalizer(finalizer)
{
    {
        std::lock_guard<std::mutex> guard(registryLock);
        liveContexts().insert(this);
    }
    if (!initializer)
        return;
    uint32_t count = 0;
    const ExtNamedFunction* table = nullptr;
    initializer(extensionData, reinterpret_cast<const uint8_t*>(contextType.c_str()), handle(), &count, &table);
    for (uint32_t i = 0; table && i < count; ++i)
        if (table[i].name && table[i].function)
            m_functions.push_back(
                { reinterpret_cast<const char*>(table[i].name), table[i].functionData, table[i].function });
}

ExtensionContextCore::~ExtensionContextCore()
{
    dispose();
    std::lock_guard<std::mutex> guard(registryLock);
    liveContexts().erase(this);
}

void ExtensionContextCore::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_finalizer)
        m_finalizer(handle());
}

bool ExtensionContextCore::hasFunction(const std::string& name) const
{
    for (const Function& function : m_functions)
        if (function.name == name)
            return true;
    return false;
}

ExtensionContextCore::CallResult ExtensionContextCore::call(
    const std::string& name, const std::vector<ExtensionValue>& arguments)
{
    CallResult result;
    if (m_disposed) {
        result.status = CallStatus::Disposed;
        return result;
    }
    for (const Function& function : m_functions) {
        if (function.name != name)
            continue;
        CallValues values;
        std::vector<ExtObject> argv;
        for (const ExtensionValue& argument : arguments) {
            values.values.push_back(argument);
            argv.push_back(&values.values.back());
        }
        CallValues* outer = runningCall;
        runningCall = &values;
        ExtObject answer = function.function(
            handle(), function.data, static_cast<uint32_t>(argv.size()), argv.empty() ? nullptr : argv.data());
        runningCall = outer;
        if (answer && [&] {
                for (ExtensionValue& value : values.values)
                    if (&value == answer)
                        return true;
                return false;
            }())
            result.value = *valueOf(answer);
        return result;
    }
    result.status = CallStatus::NoSuchFunction;
    return result;
}

std::vector<ExtensionStatusEvent> ExtensionContextCore::takeStatusEvents()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<ExtensionStatusEvent> out;
    out.swap(m_status);
    return out;
}

void ExtensionContextCore::queueStatusEvent(std::string code, std::string level)
{
    std::function<void()> notifier;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_status.push_back({ std::move(code), std::move(level) });
        notifier = m_notifier;
    }
    if (notifier)
        notifier();
}

void ExtensionContextCore::setStatusNotifier(std::function<void()> notifier)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_notifier = std::move(notifier);
}

ExtensionContextCore* ExtensionContextCore::live(ExtContext handle)
{
    std::lock_guard<std::mutex> guard(registryLock);
    auto* context = static_cast<ExtensionContextCore*>(handle);
    return liveContexts().count(context) && !context->m_disposed ? context : nullptr;
}

namespace {
std::mutex linkedLock;
std::vector<std::pair<std::string, const ExtensionEntryPoint*>>& linked()
{
    static std::vector<std::pair<std::string, const ExtensionEntryPoint*>> tables;
    return tables;
}
} // namespace

void registerLinkedExtension(const std::string& extensionId, const ExtensionEntryPoint* table)
{
    std::lock_guard<std::mutex> guard(linkedLock);
    for (auto& entry : linked())
        if (entry.first == extensionId) {
            entry.second = table;
            return;
        }
    linked().emplace_back(extensionId, table);
}

const ExtensionEntryPoint* linkedExtension(const std::string& extensionId)
{
    std::lock_guard<std::mutex> guard(linkedLock);
    for (const auto& entry : linked())
        if (entry.first == extensionId)
            return entry.second;
    return nullptr;
}

namespace {
std::atomic<bool> hiddenEntryPoints { false };
} // namespace

void setHideExtensionSymbols(bool hide) { hiddenEntryPoints = hide; }
bool hideExtensionSymbols() { return hiddenEntryPoints; }

std::string extensionEntryPointName(const std::string& extensionId, const std::string& name)
{
    return hideExtensionSymbols() ? extensionId + "_" + name : name;
}

void* findExtensionEntryPoint(const ExtensionEntryPoint* table, const char* name)
{
    if (!table || !name)
        return nullptr;
    for (const ExtensionEntryPoint* entry = table; entry->name; ++entry)
        if (std::strncmp(entry->name, name, 120) == 0)
            return entry->function;
    return nullptr;
}

} // namespace tapestry

using tapestry::ExtensionValue;

extern "C" {

ExtResult ExtGetObjectAsUTF8(ExtObject object, uint32_t* length, const uint8_t** value)
{
    if (!length || !value)
        return EXT_INVALID_ARGUMENT;
    if (!tapestry::ownedByRunningCall(object))
        return EXT_INVALID_OBJECT;
    ExtensionValue* held = tapestry::valueOf(object);
    if (held->kind != ExtensionValue::Kind::String)
        return EXT_TYPE_MISMATCH;
    *length = static_cast<uint32_t>(held->text.size());
    *value = reinterpret_cast<const uint8_t*>(held->text.c_str());
    return EXT_OK;
}

ExtResult ExtGetObjectAsInt32(ExtObject object, int32_t* value)
{
    if (!value)
        return EXT_INVALID_ARGUMENT;
    if (!tapestry::ownedByRunningCall(object))
        return EXT_INVALID_OBJECT;
    ExtensionValue* held = tapestry::valueOf(object);
    if (held->kind != ExtensionValue::Kind::Int)
        return EXT_TYPE_MISMATCH;
    *value = held->number;
    return EXT_OK;
}

ExtResult ExtNewObjectFromInt32(int32_t value, ExtObject* object)
{
    if (!object)
        return EXT_INVALID_ARGUMENT;
    if (!tapestry::runningCall)
        return EXT_ILLEGAL_STATE;
    tapestry::runningCall->values.push_back(ExtensionValue::ofInt(value));
    *object = &tapestry::runningCall->values.back();
    return EXT_OK;
}

ExtResult ExtNewObjectFromUTF8(uint32_t length, const uint8_t* value, ExtObject* object)
{
    if (!object || (!value && length > 0))
        return EXT_INVALID_ARGUMENT;
    if (!tapestry::runningCall)
        return EXT_ILLEGAL_STATE;
    tapestry::runningCall->values.push_back(
        ExtensionValue::ofString(std::string(reinterpret_cast<const char*>(value), length)));
    *object = &tapestry::runningCall->values.back();
    return EXT_OK;
}

ExtResult ExtDispatchStatusEventAsync(ExtContext context, const uint8_t* code, const uint8_t* level)
{
    tapestry::ExtensionContextCore* live = tapestry::ExtensionContextCore::live(context);
    if (!live || !code || !level)
        return EXT_INVALID_ARGUMENT;
    live->queueStatusEvent(reinterpret_cast<const char*>(code), reinterpret_cast<const char*>(level));
    return EXT_OK;
}
}
