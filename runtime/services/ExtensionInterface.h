#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The runtime's C interface for native extensions: what an extension's native code sees. Values cross
// it as opaque object handles; strings are UTF-8, numbers signed 32-bit integers; every function
// returns a result code, EXT_OK (0) on success.
extern "C" {

typedef void* ExtObject;
typedef void* ExtContext;

typedef enum {
    EXT_OK = 0,
    EXT_NO_SUCH_NAME,
    EXT_INVALID_OBJECT,
    EXT_TYPE_MISMATCH,
    EXT_INVALID_ARGUMENT,
    EXT_ILLEGAL_STATE,
} ExtResult;

typedef ExtObject (*ExtFunction)(ExtContext context, void* functionData, uint32_t argc, ExtObject argv[]);

typedef struct {
    const uint8_t* name;
    void* functionData;
    ExtFunction function;
} ExtNamedFunction;

typedef void (*ExtContextInitializer)(void* extensionData, const uint8_t* contextType, ExtContext context,
    uint32_t* functionCount, const ExtNamedFunction** functions);
typedef void (*ExtContextFinalizer)(ExtContext context);
typedef void (*ExtInitializer)(
    void** extensionData, ExtContextInitializer* contextInitializer, ExtContextFinalizer* contextFinalizer);
typedef void (*ExtFinalizer)(void* extensionData);

// The text of a string object (valid while the call that received it runs).
ExtResult ExtGetObjectAsUTF8(ExtObject object, uint32_t* length, const uint8_t** value);
// The integer of an integer object.
ExtResult ExtGetObjectAsInt32(ExtObject object, int32_t* value);
// A new integer or string object, owned by the running call (EXT_ILLEGAL_STATE outside one).
ExtResult ExtNewObjectFromInt32(int32_t value, ExtObject* object);
ExtResult ExtNewObjectFromUTF8(uint32_t length, const uint8_t* value, ExtObject* object);
// Queues a status event (code and level) on a live context; it is delivered later, never during
// the call that sent it. EXT_INVALID_ARGUMENT for a context that is not live or a null text.
ExtResult ExtDispatchStatusEventAsync(ExtContext context, const uint8_t* code, const uint8_t* level);
}

namespace tapestry {

// A value handed to or returned from an extension function.
struct ExtensionValue {
    enum class Kind { Null, Int, String };
    Kind kind = Kind::Null;
    int32_t number = 0;
    std::string text;

    static ExtensionValue ofInt(int32_t value) { return { Kind::Int, value, {} }; }
    static ExtensionValue ofString(std::string value) { return { Kind::String, 0, std::move(value) }; }
};

struct ExtensionStatusEvent {
    std::string code;
    std::string level;
};

// One extension context as the runtime keeps it: made with the extension's context initializer (its
// function table is copied by name), it calls those functions with values, collects the status
// events they send, and runs the context finalizer once when disposed.
class ExtensionContextCore {
public:
    ExtensionContextCore(ExtContextInitializer initializer, ExtContextFinalizer finalizer, void* extensionData,
        const std::string& contextType);
    ~ExtensionContextCore();
    ExtensionContextCore(const ExtensionContextCore&) = delete;
    ExtensionContextCore& operator=(const ExtensionContextCore&) = delete;

    enum class CallStatus { Done, NoSuchFunction, Disposed };
    struct CallResult {
        CallStatus status = CallStatus::Done;
        ExtensionValue value;
    };
    // Calls the function of that name with the arguments; its result as a value.
    CallResult call(const std::string& name, const std::vector<ExtensionValue>& arguments);
    bool hasFunction(const std::string& name) const;
    // The status events sent since the last take, in order.
    std::vector<ExtensionStatusEvent> takeStatusEvents();
    void dispose();
    bool disposed() const { return m_disposed; }
    ExtContext handle() { return this; }

    // Called (on the sending thread) after a status event was queued, so that the owner can arrange
    // its delivery on the script thread.
    void setStatusNotifier(std::function<void()> notifier);

    // For the C interface: the live context of a handle, or null.
    static ExtensionContextCore* live(ExtContext handle);
    void queueStatusEvent(std::string code, std::string level);

private:
    struct Function {
        std::string name;
        void* data;
        ExtFunction function;
    };
    std::vector<Function> m_functions;
    ExtContextFinalizer m_finalizer;
    bool m_disposed = false;
    std::mutex m_lock;
    std::vector<ExtensionStatusEvent> m_status;
    std::function<void()> m_notifier;
};

// A table of extension entry points linked into the application: {name, function} pairs ended by a
// null name.
struct ExtensionEntryPoint {
    const char* name;
    void* function;
};
// The function of that name (names compared over at most 120 characters), or null.
void* findExtensionEntryPoint(const ExtensionEntryPoint* table, const char* name);
// Whether entry points are linked under the extension id, "_" and their name (the application's
// CTHideOxuSymbols, which the shell gives at start-up; false until then).
void setHideExtensionSymbols(bool hide);
bool hideExtensionSymbols();
// The name an extension's entry point is looked up under.
std::string extensionEntryPointName(const std::string& extensionId, const std::string& name);

// The extensions linked into the application, by extension id: the shell registers each one's entry
// point table (with "ExtInitializer" and "ExtFinalizer") at start-up.
void registerLinkedExtension(const std::string& extensionId, const ExtensionEntryPoint* table);
const ExtensionEntryPoint* linkedExtension(const std::string& extensionId);

} // namespace tapestry
