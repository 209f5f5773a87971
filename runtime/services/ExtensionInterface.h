#pragma once

#include "runtime/platform/Result.h"
#include "runtime/services/ExtensionApi.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace tapestry {

// What the interface needs to know of script values: the scripting model implements it over its
// values (a handle is its value word, null values are 0).
class ExtensionValueModel {
public:
    enum class Kind { Null, Undefined, Boolean, Integer, Double, String, Other };
    virtual ~ExtensionValueModel() = default;
    virtual Kind kind(ExtObject object) const = 0;
    // Integers, booleans, undefined and null: valid in every call, never entered in a handle table.
    virtual bool isImmediate(ExtObject object) const = 0;
    // The number of an Integer or Double value.
    virtual double number(ExtObject object) const = 0;
    // The UTF-8 text of a String value.
    virtual std::string utf8(ExtObject object) const = 0;
    // The value of an integer (a Double where the model's immediate integers do not reach).
    virtual ExtObject fromInt32(int32_t value) = 0;
};

// A value handed to or returned from an extension function by code that has no scripting model
// (tests, the fuzz target): the plain model below keeps them.
struct ExtensionValue {
    enum class Kind { Null, Int, String, Double, Boolean, Object };
    Kind kind = Kind::Null;
    int32_t number = 0;
    std::string text;
    double real = 0;

    static ExtensionValue ofInt(int32_t value) { return { Kind::Int, value, {}, 0 }; }
    static ExtensionValue ofString(std::string value) { return { Kind::String, 0, std::move(value), 0 }; }
    static ExtensionValue ofDouble(double value) { return { Kind::Double, 0, {}, value }; }
    static ExtensionValue ofBoolean(bool value) { return { Kind::Boolean, value ? 1 : 0, {}, 0 }; }
    static ExtensionValue object() { return { Kind::Object, 0, {}, 0 }; }
};

struct ExtensionStatusEvent {
    std::string code;
    std::string level;
};

// One extension context as the runtime keeps it (the native context that extension code receives as
// its ExtContext): the functions its context initializer gave, by name (the first of a name wins), its
// call brackets with the handle table of the values native code may use, the UTF-8 copies handed out
// in each bracket, and the status events posted to it. A context is live (ExtPostStatusEvent reaches
// it) from its creation until it is disposed or destroyed.
class ExtensionContextCore {
public:
    explicit ExtensionContextCore(ExtensionValueModel& values);
    // Made and initialised at once.
    ExtensionContextCore(ExtensionValueModel& values, ExtContextInitializer initializer, ExtContextFinalizer finalizer,
        void* extensionData, const std::string& contextType);
    // Disposes the context when it is not yet (its finalizer runs), and leaves the live-context table.
    ~ExtensionContextCore();
    ExtensionContextCore(const ExtensionContextCore&) = delete;
    ExtensionContextCore& operator=(const ExtensionContextCore&) = delete;

    // Runs the context initializer (when there is one) inside a bracket and enters the functions it
    // gives. Entries with a null name or function, or a null array with a count, are skipped and traced.
    void initialize(ExtContextInitializer initializer, ExtContextFinalizer finalizer, void* extensionData,
        const std::string& contextType);
    // The same with the initializer's call given: it receives the native context and the two slots
    // of the function table (count, entries) it fills; the finalizer is kept for the context's end.
    using ContextCreation = std::function<void(ExtContext context, uint32_t* count, const ExtNamedFunction** table)>;
    void initialize(const ContextCreation& create, ExtContextFinalizer finalizer);
    bool initialising() const { return m_initialising; }

    // Why a call gave no result.
    enum class CallFailure { NoSuchFunction, Disposed, InvalidResult };
    // Calls the function of that name (names compared exactly) with the argument handles, inside a
    // bracket; its result must be immediate or in the handle table when the bracket closes.
    Result<ExtObject, CallFailure> call(const std::string& name, uint32_t argc, const ExtObject* argv);
    bool hasFunction(const std::string& name) const;
    // Runs the context finalizer (unless the player is shutting down) inside a bracket, then leaves the
    // live-context table. A second call does nothing.
    void dispose(bool shuttingDown = false);
    bool disposed() const { return m_disposed; }

    // The status events posted since the last take, in order.
    std::vector<ExtensionStatusEvent> takeStatusEvents();
    // Called (on the posting thread) after a status event was queued, so that the owner can arrange its
    // delivery on the script thread.
    void setStatusNotifier(std::function<void()> notifier);

    ExtContext handle() { return this; }
    ExtensionValueModel& values() { return m_values; }
    int32_t callDepth() const { return m_depth; }
    // The handles of the open brackets (the owner keeps their values alive).
    template <typename Visit> void visitHandles(Visit visit) const
    {
        if (m_handles)
            for (ExtObject object : *m_handles)
                visit(object);
    }

    // A call bracket: opened around every entry into extension code.
    class Bracket {
    public:
        explicit Bracket(ExtensionContextCore& context);
        ~Bracket();
        Bracket(const Bracket&) = delete;
        Bracket& operator=(const Bracket&) = delete;

    private:
        ExtensionContextCore& m_context;
    };

    // For the C interface.
    static ExtensionContextCore* live(ExtContext handle);
    // The context of the innermost bracket open on the calling thread, or null.
    static ExtensionContextCore* current();
    bool isValidHandle(ExtObject object) const;
    void enterHandle(ExtObject object);
    // A NUL-terminated copy owned by the innermost bracket.
    const uint8_t* bracketCopy(const std::string& text);
    bool postStatusEvent(std::string code, std::string level);

private:
    void open();
    void close();

    struct Function {
        std::string name;
        void* data;
        ExtFunction function;
    };
    ExtensionValueModel& m_values;
    std::vector<Function> m_functions;
    ExtContextFinalizer m_finalizer = nullptr;
    bool m_initialising = true;
    bool m_disposed = false;
    int32_t m_depth = 0;
    std::unique_ptr<std::unordered_set<ExtObject>> m_handles;
    std::vector<std::vector<std::unique_ptr<char[]>>> m_allocations;
    std::mutex m_lock;
    std::vector<ExtensionStatusEvent> m_status;
    std::function<void()> m_notifier;
};

// The skipped entries of context initializers, and other notes of the extension machinery, go here
// (standard error until set).
void setExtensionTrace(std::function<void(const std::string&)> trace);
void extensionTrace(const std::string& line);

// Values without a scripting model: integers and booleans are immediate handles, every other value
// lives in the model (its handle is its address) until the model goes.
class PlainExtensionValues final : public ExtensionValueModel {
public:
    Kind kind(ExtObject object) const override;
    bool isImmediate(ExtObject object) const override;
    double number(ExtObject object) const override;
    std::string utf8(ExtObject object) const override;
    ExtObject fromInt32(int32_t value) override;

    ExtObject make(const ExtensionValue& value);
    ExtensionValue read(ExtObject object) const;

    // Calls the function with the values made into handles; its result read back.
    Result<ExtensionValue, ExtensionContextCore::CallFailure> call(
        ExtensionContextCore& context, const std::string& name, const std::vector<ExtensionValue>& arguments);

private:
    std::deque<ExtensionValue> m_kept;
};

// The table of extension entry points linked into the application: {name, function} pairs ended by a
// null name.
struct ExtensionEntryPoint {
    const char* name;
    void* function;
};
// The function of that name in the table (names compared over at most 120 characters), or null.
void* findExtensionEntryPoint(const ExtensionEntryPoint* table, const char* name);
// The application's table (set by the shell at start-up, null until then) and the lookup over it.
void setExtensionSymbolTable(const ExtensionEntryPoint* table);
const ExtensionEntryPoint* extensionSymbolTable();
void* findExtensionEntryPoint(const char* name);
// Whether entry points are linked under the extension id, "_" and their name (the application's
// CTHideOxuSymbols, which the shell gives at start-up; false until then).
void setHideExtensionSymbols(bool hide);
bool hideExtensionSymbols();
// The name an extension's entry point is looked up under.
std::string extensionEntryPointName(const std::string& extensionId, const std::string& name);

} // namespace tapestry
