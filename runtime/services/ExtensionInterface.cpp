// The runtime's C interface for native extensions and the contexts it serves.

#include "runtime/services/ExtensionInterface.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tapestry {

namespace {

// The live contexts, by native context: ExtPostStatusEvent may come from any thread.
std::recursive_mutex extensionLiveLock;
// Callers hold extensionLiveLock while they use the returned set. The lock is recursive because
// ExtPostStatusEvent keeps it while postStatusEvent takes it again on the same thread.
std::unordered_set<ExtensionContextCore*>& extensionLiveContexts()
{
    static std::unordered_set<ExtensionContextCore*> contexts;
    return contexts;
}

// The contexts whose brackets are open on this thread, innermost last.
thread_local std::vector<ExtensionContextCore*>* extensionCallStack = nullptr;

std::mutex extensionTraceLock;
// Read and replaced under extensionTraceLock; an empty function means that no sink is set.
std::function<void(const std::string&)>& extensionTraceSink()
{
    static std::function<void(const std::string&)> sink;
    return sink;
}

} // namespace

void setExtensionTrace(std::function<void(const std::string&)> trace)
{
    std::lock_guard<std::mutex> guard(extensionTraceLock);
    extensionTraceSink() = std::move(trace);
}

void extensionTrace(const std::string& line)
{
    // The sink is copied under the lock and run after its release, so a sink that itself traces or
    // replaces the sink does not block on this mutex.
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> guard(extensionTraceLock);
        sink = extensionTraceSink();
    }
    if (sink)
        sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

ExtensionContextCore::ExtensionContextCore(ExtensionValueModel& values)
    : m_values(values)
{
    std::lock_guard<std::recursive_mutex> guard(extensionLiveLock);
    extensionLiveContexts().insert(this);
}

// Delegating first puts the context in the live table before extension code runs, so the
// initializer can already post status events. The object also counts as constructed from then on,
// so an exception out of initialize() runs the destructor and takes the context out of the table
// again.
ExtensionContextCore::ExtensionContextCore(ExtensionValueModel& values, ExtContextInitializer initializer,
    ExtContextFinalizer finalizer, void* extensionData, const std::string& contextType)
    : ExtensionContextCore(values)
{
    initialize(initializer, finalizer, extensionData, contextType);
}

ExtensionContextCore::~ExtensionContextCore()
{
    // Runs the finalizer unless dispose() ran before. An owner that wants it skipped at shutdown
    // has to call dispose(true) before destroying the context.
    dispose();
    std::lock_guard<std::recursive_mutex> guard(extensionLiveLock);
    extensionLiveContexts().erase(this);
}

// Nested brackets of one context share a single handle table, made by the outermost, while each
// bracket gets its own list of text copies. With two brackets open, a handle entered in the inner
// one stays valid until the outer one closes, but text copied in the inner one goes when the inner
// one closes.
void ExtensionContextCore::open()
{
    if (m_depth == 0)
        m_handles = std::make_unique<std::unordered_set<ExtObject>>();
    ++m_depth;
    m_allocations.emplace_back();
    if (!extensionCallStack)
        extensionCallStack = new std::vector<ExtensionContextCore*>();
    extensionCallStack->push_back(this);
}

// Pops the last entry of the thread's stack without comparing it with this context, so brackets
// must close in reverse order of opening and on the thread that opened them. The scoped Bracket
// object gives that order.
void ExtensionContextCore::close()
{
    if (--m_depth == 0)
        m_handles.reset();
    m_allocations.pop_back();
    extensionCallStack->pop_back();
    // The stack exists only while a bracket is open on the thread, so an idle thread holds no
    // allocation and current() finds null there.
    if (extensionCallStack->empty()) {
        delete extensionCallStack;
        extensionCallStack = nullptr;
    }
}

ExtensionContextCore::Bracket::Bracket(ExtensionContextCore& context)
    : m_context(context)
{
    m_context.open();
}

ExtensionContextCore::Bracket::~Bracket() { m_context.close(); }

// When a function of context A leads to a call into context B on the same thread, this answers B
// until B's bracket closes and then A again, so the C functions work with the values of the
// context whose code is running.
ExtensionContextCore* ExtensionContextCore::current()
{
    return extensionCallStack && !extensionCallStack->empty() ? extensionCallStack->back() : nullptr;
}

void ExtensionContextCore::initialize(ExtContextInitializer initializer, ExtContextFinalizer finalizer,
    void* extensionData, const std::string& contextType)
{
    ContextCreation create;
    // Capturing by reference is enough because the call below uses the lambda before this function
    // returns. Without an initializer, create stays empty and no bracket is opened.
    if (initializer)
        create = [&](ExtContext context, uint32_t* count, const ExtNamedFunction** table) {
            initializer(extensionData, reinterpret_cast<const uint8_t*>(contextType.c_str()), context, count, table);
        };
    initialize(create, finalizer);
}

void ExtensionContextCore::initialize(const ContextCreation& create, ExtContextFinalizer finalizer)
{
    m_finalizer = finalizer;
    // Both slots start out empty, so an initializer that writes nothing leaves the context without
    // functions.
    uint32_t count = 0;
    const ExtNamedFunction* table = nullptr;
    if (create) {
        Bracket bracket(*this);
        create(handle(), &count, &table);
    }
    if (!table && count > 0)
        extensionTrace("extension context: " + std::to_string(count) + " functions without a table, none taken");
    // The table is read after the initializer's bracket has closed, so it must outlive that call
    // and cannot rest on text handed out by bracketCopy during it. Names are copied into
    // m_functions; the data and function pointers are kept as given.
    for (uint32_t i = 0; table && i < count; ++i) {
        if (!table[i].name || !table[i].function) {
            extensionTrace("extension context: function entry " + std::to_string(i)
                + (table[i].name ? " (" + std::string(reinterpret_cast<const char*>(table[i].name)) + ")" : "")
                + " has no " + (table[i].name ? "function" : "name") + ", skipped");
            continue;
        }
        std::string name = reinterpret_cast<const char*>(table[i].name);
        // With two entries named "run", the first is kept and the second is dropped without a
        // trace.
        if (!hasFunction(name))
            m_functions.push_back({ std::move(name), table[i].functionData, table[i].function });
    }
    m_initialising = false;
}

bool ExtensionContextCore::hasFunction(const std::string& name) const
{
    for (const Function& function : m_functions)
        if (function.name == name)
            return true;
    return false;
}

// Null and immediate values pass even with no bracket open; any other handle must have been
// entered in the current table. The handle is not dereferenced here beyond what the model's
// isImmediate does.
bool ExtensionContextCore::isValidHandle(ExtObject object) const
{
    if (!object || m_values.isImmediate(object))
        return true;
    return m_handles && m_handles->count(object);
}

// Does nothing for null and immediate values, which need no entry, or when no bracket is open and
// there is thus no table.
void ExtensionContextCore::enterHandle(ExtObject object)
{
    if (object && !m_values.isImmediate(object) && m_handles)
        m_handles->insert(object);
}

// Needs an open bracket, since the copy goes into the last allocation list. Moving the unique_ptr
// there leaves the characters where they are, so the pointer taken before the move stays valid.
// The size is counted in bytes, so embedded NULs are copied too.
const uint8_t* ExtensionContextCore::bracketCopy(const std::string& text)
{
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(copy.get());
    m_allocations.back().push_back(std::move(copy));
    return bytes;
}

Result<ExtObject, ExtensionContextCore::CallFailure> ExtensionContextCore::call(
    const std::string& name, uint32_t argc, const ExtObject* argv)
{
    if (m_disposed)
        return CallFailure::Disposed;
    const Function* found = nullptr;
    for (const Function& function : m_functions)
        if (function.name == name) {
            found = &function;
            break;
        }
    if (!found)
        return CallFailure::NoSuchFunction;
    // Copied, so that the entry used for the call does not depend on a pointer into m_functions
    // while extension code runs.
    Function function = *found;
    Bracket bracket(*this);
    std::vector<ExtObject> arguments;
    // The extension gets its own array, so writing to argv does not change the caller's. A null
    // argv with argc 3 reaches the function as a count of 0 and a null pointer.
    if (argv && argc > 0) {
        arguments.assign(argv, argv + argc);
        // Entering the arguments is what lets the C functions accept them as valid handles during
        // the call.
        for (ExtObject argument : arguments)
            enterHandle(argument);
    }
    ExtObject answer = function.function(handle(), function.data, static_cast<uint32_t>(arguments.size()),
        arguments.empty() ? nullptr : arguments.data());
    // Checked while the bracket is still open: once the outermost bracket closes the handle table
    // is gone, and every non-immediate answer would look invalid.
    if (answer && !isValidHandle(answer))
        return CallFailure::InvalidResult;
    return answer;
}

void ExtensionContextCore::dispose(bool shuttingDown)
{
    if (m_disposed)
        return;
    // The finalizer runs while the context is still live and not yet marked disposed, so it can
    // use the C functions, post status events and call the context's functions.
    if (m_finalizer && !shuttingDown) {
        Bracket bracket(*this);
        m_finalizer(handle());
    }
    {
        std::lock_guard<std::recursive_mutex> guard(extensionLiveLock);
        extensionLiveContexts().erase(this);
    }
    m_disposed = true;
}

std::vector<ExtensionStatusEvent> ExtensionContextCore::takeStatusEvents()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Swapping empties the queue and hands over the whole batch in one step, so an event posted
    // meanwhile lands in this batch or the next, never in both.
    std::vector<ExtensionStatusEvent> out;
    out.swap(m_status);
    return out;
}

bool ExtensionContextCore::postStatusEvent(std::string code, std::string level)
{
    std::function<void()> notifier;
    {
        // Under the live-context table's lock, so that the context cannot go meanwhile.
        std::lock_guard<std::recursive_mutex> live(extensionLiveLock);
        // A disposed context has left the table, so its events are refused and not queued.
        if (!extensionLiveContexts().count(this))
            return false;
        std::lock_guard<std::mutex> guard(m_lock);
        m_status.push_back({ std::move(code), std::move(level) });
        notifier = m_notifier;
        if (notifier)
            notifier();
    }
    return true;
}

// Takes the two locks in the same order as postStatusEvent, the live-context lock first; the
// reverse order could deadlock with a thread that is posting.
void ExtensionContextCore::setStatusNotifier(std::function<void()> notifier)
{
    std::lock_guard<std::recursive_mutex> live(extensionLiveLock);
    std::lock_guard<std::mutex> guard(m_lock);
    m_notifier = std::move(notifier);
}

// The handle is only compared with the registered addresses and never read through, so one whose
// context is already gone can be passed in.
ExtensionContextCore* ExtensionContextCore::live(ExtContext handle)
{
    std::lock_guard<std::recursive_mutex> guard(extensionLiveLock);
    auto* context = static_cast<ExtensionContextCore*>(handle);
    return extensionLiveContexts().count(context) ? context : nullptr;
}

// Plain values: immediate integers carry their value above a tag in the low bits (addresses of kept
// values are aligned, so their low bits are zero).
namespace {
constexpr uintptr_t kPlainTagMask = 7;
constexpr uintptr_t kPlainIntegerTag = 1;
constexpr uintptr_t kPlainBooleanTag = 2;
uintptr_t plainHandleBits(ExtObject object) { return reinterpret_cast<uintptr_t>(object); }
} // namespace

// The tag bits must be tested before the cast below: a tagged handle is a number, not an address.
// A kept Object value comes out as Kind::Other.
ExtensionValueModel::Kind PlainExtensionValues::kind(ExtObject object) const
{
    if (!object)
        return Kind::Null;
    switch (plainHandleBits(object) & kPlainTagMask) {
    case kPlainIntegerTag:
        return Kind::Integer;
    case kPlainBooleanTag:
        return Kind::Boolean;
    default:
        break;
    }
    switch (static_cast<const ExtensionValue*>(object)->kind) {
    case ExtensionValue::Kind::String:
        return Kind::String;
    case ExtensionValue::Kind::Double:
        return Kind::Double;
    case ExtensionValue::Kind::Null:
        return Kind::Null;
    default:
        return Kind::Other;
    }
}

bool PlainExtensionValues::isImmediate(ExtObject object) const
{
    return !object || (plainHandleBits(object) & kPlainTagMask) != 0;
}

// Undoes the packing of make(): with 64-bit handles, -1 is packed as 0x7FFFFFFF9, and shifting
// right by 3 gives 0xFFFFFFFF, which reads as -1 again. Any untagged handle is taken to be a kept
// value, so callers check the kind first and do not pass null.
double PlainExtensionValues::number(ExtObject object) const
{
    if ((plainHandleBits(object) & kPlainTagMask) == kPlainIntegerTag)
        return static_cast<int32_t>(static_cast<uint32_t>(plainHandleBits(object) >> 3));
    return static_cast<const ExtensionValue*>(object)->real;
}

std::string PlainExtensionValues::utf8(ExtObject object) const
{
    return static_cast<const ExtensionValue*>(object)->text;
}

ExtObject PlainExtensionValues::fromInt32(int32_t value) { return make(ExtensionValue::ofInt(value)); }

ExtObject PlainExtensionValues::make(const ExtensionValue& value)
{
    switch (value.kind) {
    case ExtensionValue::Kind::Null:
        return nullptr;
    case ExtensionValue::Kind::Int:
        // Going through uint32_t keeps the sign bits of a negative number out of the upper half.
        // For example, 5 becomes 5 * 8 + 1 = 41.
        return reinterpret_cast<ExtObject>((uintptr_t(uint32_t(value.number)) << 3) | kPlainIntegerTag);
    case ExtensionValue::Kind::Boolean:
        return reinterpret_cast<ExtObject>((uintptr_t(value.number != 0) << 3) | kPlainBooleanTag);
    default:
        // A deque does not move its elements when it grows at the end, so the addresses handed out
        // earlier as handles stay valid; a vector would break them.
        m_kept.push_back(value);
        return &m_kept.back();
    }
}

ExtensionValue PlainExtensionValues::read(ExtObject object) const
{
    switch (kind(object)) {
    case Kind::Null:
        return {};
    case Kind::Integer:
        return ExtensionValue::ofInt(static_cast<int32_t>(number(object)));
    case Kind::Boolean:
        return ExtensionValue::ofBoolean((plainHandleBits(object) >> 3) != 0);
    default:
        // Strings, doubles and objects are copied out, so the result does not depend on the
        // model's lifetime.
        return *static_cast<const ExtensionValue*>(object);
    }
}

Result<ExtensionValue, ExtensionContextCore::CallFailure> PlainExtensionValues::call(
    ExtensionContextCore& context, const std::string& name, const std::vector<ExtensionValue>& arguments)
{
    // Arguments that are not immediate stay in m_kept after the call, so the model grows with each
    // such call until it is destroyed.
    std::vector<ExtObject> handles;
    for (const ExtensionValue& argument : arguments)
        handles.push_back(make(argument));
    ExtObject answer = TAPESTRY_TRY(
        context.call(name, static_cast<uint32_t>(handles.size()), handles.empty() ? nullptr : handles.data()));
    // Reading after the bracket has closed works because kept values belong to the model and not
    // to the bracket.
    return read(answer);
}

namespace {
// Only the pointer is atomic. The table is not copied, so it has to stay in place for as long as
// lookups may use it.
std::atomic<const ExtensionEntryPoint*> linkedSymbolTable { nullptr };
std::atomic<bool> hiddenEntryPoints { false };
} // namespace

void setExtensionSymbolTable(const ExtensionEntryPoint* table) { linkedSymbolTable = table; }
const ExtensionEntryPoint* extensionSymbolTable() { return linkedSymbolTable; }
void* findExtensionEntryPoint(const char* name) { return findExtensionEntryPoint(linkedSymbolTable.load(), name); }

void setHideExtensionSymbols(bool hide) { hiddenEntryPoints = hide; }
bool hideExtensionSymbols() { return hiddenEntryPoints; }

std::string extensionEntryPointName(const std::string& extensionId, const std::string& name)
{
    // With hiding on, the id "cam" and the name "Init" give "cam_Init"; with it off, just "Init".
    return hideExtensionSymbols() ? extensionId + "_" + name : name;
}

void* findExtensionEntryPoint(const ExtensionEntryPoint* table, const char* name)
{
    if (!table || !name)
        return nullptr;
    // The scan stops at the entry with the null name, so a table without one would be read past
    // its end. The first match wins, and names that differ only after their first 120 characters
    // count as equal; "Init" and "Init2" still differ, as the comparison includes the terminator.
    for (const ExtensionEntryPoint* entry = table; entry->name; ++entry)
        if (std::strncmp(entry->name, name, 120) == 0)
            return entry->function;
    return nullptr;
}

} // namespace tapestry

using tapestry::ExtensionContextCore;
using tapestry::ExtensionValueModel;

extern "C" {

// The checks run from the calling thread's bracket to the output pointer, the handle and then the
// kind, since the model may look into a value only once its handle is known to be valid. *value is
// left untouched on failure.
ExtResult ExtObjectToInt32(ExtObject object, int32_t* value)
{
    ExtensionContextCore* context = ExtensionContextCore::current();
    if (!context)
        return EXT_NO_CALL;
    if (!value)
        return EXT_BAD_ARGUMENT;
    if (!context->isValidHandle(object))
        return EXT_BAD_HANDLE;
    ExtensionValueModel::Kind kind = context->values().kind(object);
    if (kind != ExtensionValueModel::Kind::Integer && kind != ExtensionValueModel::Kind::Double)
        return EXT_WRONG_TYPE;
    double number = context->values().number(object);
    // Written as a negated range test so that NaN, which fails every comparison, is refused as
    // well. The range check also has to precede the cast, which is undefined for numbers that do
    // not fit: 3.0 passes, while 3.5 and 2147483648.0 are refused.
    if (!(number >= -2147483648.0 && number <= 2147483647.0) || std::trunc(number) != number)
        return EXT_WRONG_TYPE;
    *value = static_cast<int32_t>(number);
    return EXT_OK;
}

ExtResult ExtInt32ToObject(int32_t value, ExtObject* object)
{
    ExtensionContextCore* context = ExtensionContextCore::current();
    if (!context)
        return EXT_NO_CALL;
    if (!object)
        return EXT_BAD_ARGUMENT;
    ExtObject made = context->values().fromInt32(value);
    // Needed for models that answer with a non-immediate value for some integers; without the
    // entry, the extension's next use of the handle would be refused.
    context->enterHandle(made);
    *object = made;
    return EXT_OK;
}

ExtResult ExtObjectToUtf8(ExtObject object, uint32_t* length, const uint8_t** value)
{
    ExtensionContextCore* context = ExtensionContextCore::current();
    if (!context)
        return EXT_NO_CALL;
    if (!length || !value)
        return EXT_BAD_ARGUMENT;
    if (!context->isValidHandle(object))
        return EXT_BAD_HANDLE;
    if (context->values().kind(object) != ExtensionValueModel::Kind::String)
        return EXT_WRONG_TYPE;
    // The string is a local, so the extension gets a copy owned by the innermost bracket. The
    // length leaves out the final NUL, and text with embedded NULs can be read in full only by
    // using it.
    std::string text = context->values().utf8(object);
    *value = context->bracketCopy(text);
    *length = static_cast<uint32_t>(text.size());
    return EXT_OK;
}

// Needs no open bracket, unlike the value functions above, because the context comes as an
// argument and not from the thread's call stack.
ExtResult ExtPostStatusEvent(ExtContext context, const uint8_t* code, const uint8_t* level)
{
    if (!context || !code || !level)
        return EXT_BAD_ARGUMENT;
    // The live check and the queueing happen under the live-context table's lock; the context may be
    // one that was destroyed already, so it is only compared, never touched, until then.
    auto* target = static_cast<ExtensionContextCore*>(context);
    // Held across both the lookup and the post, so the context cannot leave the table between
    // them; its destructor has to take this same lock before the object goes.
    std::lock_guard<std::recursive_mutex> guard(tapestry::extensionLiveLock);
    if (!tapestry::extensionLiveContexts().count(target))
        return EXT_BAD_ARGUMENT;
    return target->postStatusEvent(reinterpret_cast<const char*>(code), reinterpret_cast<const char*>(level))
        ? EXT_OK
        : EXT_BAD_ARGUMENT;
}
}
