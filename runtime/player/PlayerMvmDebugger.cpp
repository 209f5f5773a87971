#include "runtime/player/PlayerMvmDebugger.h"

#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/CorePlayerDebugger.h"
#include "runtime/player/DebuggerText.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/ScriptTimeout.h"
#include "runtime/vm/base/AtomList.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AbcInfo.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/DebugFrame.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodDebugInfo.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/SourceFile.h"
#include "runtime/vm/core/StackTrace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace tapestry {

using mvmplus::Atom;

namespace {

// Member flags of the VM's variable records.
constexpr uint32_t kFlagReadOnly = 0x00000004;
constexpr uint32_t kFlagDynamic = 0x00020000;
constexpr uint32_t kFlagExceptionText = 0x00040000;
constexpr uint32_t kFlagGetter = 0x00080000;
constexpr uint32_t kFlagSetter = 0x00100000;
constexpr uint32_t kFlagConstant = 0x00400000 | kFlagReadOnly;
constexpr uint32_t kFlagScopeEntry = 0x04000000;

// Request bits of a member inquiry.
constexpr uint32_t kRequestCallGetters = 1;
constexpr uint32_t kRequestMembers = 2;
constexpr uint32_t kRequestNoMethods = 4;

bool optionIs(const std::string& name, const char* option) { return strcasecmp(name.c_str(), option) == 0; }

std::string text(mvmplus::String* string) { return mvmplus::utf8Text(string); }

// The namespace kind bits of a member's record.
uint32_t namespaceFlags(const mvmplus::Namespace* ns)
{
    if (!ns)
        return 0;
    switch (ns->kind()) {
    case mvmplus::Namespace::kPublic:
        return ns->uri() && ns->uri()->length() ? 0x02000000 : 0;
    case mvmplus::Namespace::kPackageInternal:
        return 0x01800000;
    case mvmplus::Namespace::kProtected:
    case mvmplus::Namespace::kStaticProtected:
        return 0x01000000;
    case mvmplus::Namespace::kPrivate:
        return 0x00800000;
    default:
        return 0;
    }
}

// Runs a debugger read, write or call with the player's script time limit set to limitMs (0: the
// player's current limit; clamped to 1-60000 ms) and the watchdog armed for it; the stopped
// script's limit and deadline come back afterwards.
class DebuggerCallScope {
public:
    DebuggerCallScope(CorePlayer& player, int32_t limitMs)
        : m_player(player)
        , m_limit(player.scriptTimeLimitMs())
        , m_call(player.scriptTimeout(), limitMs > 0 ? std::clamp(limitMs, 1, 60000) : m_limit)
    {
        if (limitMs > 0)
            m_player.setScriptTimeLimitFromDebugger(std::clamp(limitMs, 1, 60000));
    }
    ~DebuggerCallScope() { m_player.setScriptTimeLimitFromDebugger(m_limit); }
    DebuggerCallScope(const DebuggerCallScope&) = delete;
    DebuggerCallScope& operator=(const DebuggerCallScope&) = delete;

private:
    CorePlayer& m_player;
    int32_t m_limit;
    ScriptTimeout::DebuggerCall m_call;
};

} // namespace

// The player's bytecode content as a movie of the agent: one module per source file of the
// registered pools, whose breakpoints are the source files' own.
class PlayerMvmDebugger::ContentMovie final : public DebuggerMovie {
public:
    bool isVmContent() const override { return true; }
    uint32_t moduleOf(const mvmplus::SourceFile* file) const
    {
        for (const auto& [id, known] : files) {
            if (known == file)
                return id;
        }
        return 0;
    }
    mvmplus::SourceFile* fileOf(uint32_t module) const
    {
        for (const auto& [id, file] : files) {
            if (id == module)
                return file;
        }
        return nullptr;
    }
    void putFunctionNames(DataRecorder& out, uint32_t module, uint32_t line) const override
    {
        mvmplus::SourceFile* file = fileOf(module);
        int32_t count = 0;
        DataRecorder records;
        for (int32_t i = 0; file && i < file->functionCount(); ++i) {
            mvmplus::MethodInfo* method = file->functionAt(i);
            mvmplus::MethodDebugInfo* info = method ? method->debugInfo() : nullptr;
            if (!info)
                continue;
            // The record's numbers: first line (a), last line (b), lowest offset (c), sent c, a, b.
            if (line && uint32_t(info->firstLine()) != line)
                continue;
            records.putInt(uint32_t(info->lowestOffset()));
            records.putInt(uint32_t(info->firstLine()));
            records.putInt(uint32_t(info->lastLine()));
            putVmString(records, method->getMethodName());
            ++count;
        }
        out.putInt(uint32_t(count));
        out.putBytes(records.data(), records.length());
    }
    // Forgets the files (the VM's debugger goes away).
    void detach() { files.clear(); }

    std::vector<std::pair<uint32_t, mvmplus::SourceFile*>> files;

protected:
    bool engineSetBreakpoint(DebuggerLocation at) override
    {
        mvmplus::SourceFile* file = fileOf(at.module);
        return file && file->setBreakpoint(int32_t(at.line));
    }
    void engineClearBreakpoint(DebuggerLocation at) override
    {
        if (mvmplus::SourceFile* file = fileOf(at.module))
            file->clearBreakpoint(int32_t(at.line));
    }
};

PlayerMvmDebugger::PlayerMvmDebugger(CorePlayer& player, PlayerMvmCore& core)
    : VmDebugger(&core)
    , m_player(player)
    , m_kept(new mvmplus::AtomList(core.gc(), 2))
    , m_watchAtoms(new mvmplus::AtomList(core.gc(), 2))
    , m_keptRoot(std::make_unique<tbgc::GCRoot>(core.gc(), m_kept, sizeof(*m_kept)))
    , m_watchRoot(std::make_unique<tbgc::GCRoot>(core.gc(), m_watchAtoms, sizeof(*m_watchAtoms)))
{
    if (CorePlayerDebugger* debugger = agent()) {
        debugger->setVmDebugger(this);
        if (debugger->hasPassword())
            m_enabled = true;
    }
}

PlayerMvmDebugger::~PlayerMvmDebugger()
{
    if (m_movie)
        m_movie->detach();
    if (CorePlayerDebugger* debugger = agent())
        debugger->setVmDebugger(nullptr);
    m_keptRoot.reset();
    m_watchRoot.reset();
    delete m_kept;
    delete m_watchAtoms;
}

CorePlayerDebugger* PlayerMvmDebugger::agent() const { return m_player.ownDebugger(); }

bool PlayerMvmDebugger::connected() const { return agent() && agent()->isConnected(); }

bool PlayerMvmDebugger::setEnabled(bool enabled)
{
    const bool previous = m_enabled;
    m_enabled = enabled;
    return previous;
}

uint32_t PlayerMvmDebugger::moduleOf(const mvmplus::SourceFile* file) const
{
    return m_movie ? m_movie->moduleOf(file) : 0;
}

// ---- stops ----

bool PlayerMvmDebugger::checkStop()
{
    if (!m_enabled)
        return false;
    if (m_inStop)
        return true;
    CorePlayerDebugger* debugger = agent();
    if (!debugger)
        return false;
    if (!debugger->isHaltPending()) {
        // The session's flag, not the socket's state (which takes the connection's lock): a lost
        // connection ends the session when its event is served.
        if (!debugger->hasSession())
            return false;
        if (debugger->eventQueue().hasMessages())
            debugger->processEvents();
        if (!debugger->isHaltRequested() || !debugger->isConnected())
            return false;
        if (debugger->breakReason() != PlayerDebugger::kReasonHalt)
            return debugger->breakReason() != PlayerDebugger::kReasonNone;
    }
    if (!debugger->hasSession()) {
        debugger->connect(false);
        if (!debugger->isHaltPending())
            return false;
    }
    return true;
}

void PlayerMvmDebugger::enterDebugger()
{
    if (!m_enabled)
        return;
    CorePlayerDebugger* debugger = agent();
    if (!debugger || !debugger->isConnected()) {
        m_enabled = false;
        if (debugger)
            debugger->clearHaltPending();
        return;
    }
    if (m_inStop) {
        restoreStepState();
        return;
    }
    m_inStop = true;
    if (debugger->movieCount() > 0) {
        reportStop();
        debugger->suspendInDebugger();
    }
    debugger->clearHaltPending();
    m_inStop = false;
    m_kept->clear();
    refreshWatches();
    if (!debugger->isConnected())
        m_enabled = false;
}

void PlayerMvmDebugger::reportStop()
{
    CorePlayerDebugger* debugger = agent();
    if (debugger->breakReason() == PlayerDebugger::kReasonNone)
        debugger->setBreakReason(PlayerDebugger::kStopBreakpoint);
    std::vector<PlayerDebugger::BreakFrame> frames;
    for (int32_t depth = 0; depth < frameCount(); ++depth) {
        std::unique_ptr<mvmplus::DebugFrame> frame = frameAt(depth);
        if (!frame)
            break;
        PlayerDebugger::BreakFrame record;
        mvmplus::SourceFile* file = nullptr;
        int32_t line = 0;
        if (!m_movie) {
            record.at = { 0xFFFFFFFFu, 0xFFFFFFFFu };
        } else if (!frame->sourceLocation(file, line) || !moduleOf(file)) {
            record.at = { 0xFFFF, 0xFFFFFFFFu };
        } else {
            record.at = { moduleOf(file), uint32_t(line) };
        }
        record.thisId = 1;
        record.text = frame->methodName() ? text(frame->methodName()) : std::string();
        frames.push_back(std::move(record));
    }
    const DebuggerLocation at = frames.empty() ? DebuggerLocation() : frames.front().at;
    debugger->reportBreak(m_movie.get(), at, 1, std::string(), frames);
}

bool PlayerMvmDebugger::watchChanged()
{
    for (size_t i = 0; i < m_watches.size(); ++i) {
        Atom object = m_watchAtoms->get(uint32_t(2 * i));
        if (!mvmplus::atomIsObject(object))
            continue;
        Atom now = mvmplus::atomObject(object)->getSlotAtom(m_watches[i].slot);
        Atom last = m_watchAtoms->get(uint32_t(2 * i + 1));
        const bool same = now == last
            || (mvmplus::atomIsNumber(now) && mvmplus::atomIsNumber(last)
                && mvmplus::atomToNumber(now) == mvmplus::atomToNumber(last));
        if (!same && m_enabled && connected()) {
            agent()->setBreakReason(PlayerDebugger::kReasonWatch);
            m_watchAtoms->set(uint32_t(2 * i + 1), now);
            return true;
        }
    }
    return false;
}

void PlayerMvmDebugger::refreshWatches()
{
    for (size_t i = 0; i < m_watches.size(); ++i) {
        Atom object = m_watchAtoms->get(uint32_t(2 * i));
        if (mvmplus::atomIsObject(object))
            m_watchAtoms->set(uint32_t(2 * i + 1), mvmplus::atomObject(object)->getSlotAtom(m_watches[i].slot));
    }
}

void PlayerMvmDebugger::processAbc(mvmplus::PoolObject* pool, mvmplus::CodeBuffer* code, const char* name)
{
    // Pools loaded while no movie enabled debugging (the libraries) are not registered.
    if (m_enabled)
        VmDebugger::processAbc(pool, code, name);
}

void PlayerMvmDebugger::scriptsLoaded(mvmplus::PoolObject* pool)
{
    CorePlayerDebugger* debugger = agent();
    mvmplus::AbcInfo* info = abcInfoOf(pool);
    if (!debugger || !info)
        return;
    const bool announced = m_movie != nullptr;
    if (!m_movie)
        m_movie = std::make_shared<ContentMovie>();
    const size_t before = m_movie->modules().size();
    for (int32_t i = 0; i < info->sourceCount(); ++i) {
        mvmplus::SourceFile* file = info->sourceAt(i);
        if (m_movie->moduleOf(file))
            continue;
        DebuggerModule module;
        module.module = debugger->nextModuleId();
        module.name = text(file->name());
        m_movie->files.emplace_back(module.module, file);
        m_movie->addModule(std::move(module));
    }
    const int32_t index = debugger->addMovie(m_movie);
    if (!announced) {
        // A movie the debugger learns of with its hello or now.
        if (debugger->isConnected()) {
            debugger->sendScripts(index);
            debugger->sendBreakpoints(index);
            debugger->sendMessage(DebuggerMessage::BreakpointsWanted);
        }
        return;
    }
    if (debugger->isConnected() && m_movie->modules().size() > before) {
        debugger->setBreakReason(PlayerDebugger::kReasonPendingHalt);
        debugger->setDebuggerHaltPending();
        debugger->sendScripts(index, before);
    }
}

bool PlayerMvmDebugger::reportException(mvmplus::Exception* exception, bool willBeCaught)
{
    CorePlayerDebugger* debugger = agent();
    if (!m_enabled || !debugger || !debugger->isConnected() || !exception
        || (exception->flags() & (mvmplus::Exception::kUncatchable | 4)) || !core()->callStack())
        return false;
    bool isError = false;
    Atom value = exceptionValue(exception, isError);
    std::string message;
    if (isError) {
        message = text(mvmplus::atomToString(core(), value));
    } else {
        message = text(mvmplus::atomToString(core(), exception->atom()));
    }
    if (message.empty())
        message = text(core()->builtinString(mvmplus::kStrUndefined));
    if (mvmplus::StackTrace* trace = exception->stackTrace()) {
        message += "\n";
        message += text(trace->format(core()));
    }
    if (isError) {
        debugger->reportScriptWarning(PlayerDebugger::ScriptException, message);
        return true;
    }
    DataRecorder extra;
    extra.putByte(willBeCaught ? 1 : 0);
    putValue(extra, 0, std::string(), exception->atom(), 0);
    std::vector<uint8_t> bytes(extra.data(), extra.data() + extra.length());
    debugger->reportScriptWarning(PlayerDebugger::ScriptException, message, nullptr, &bytes);
    return true;
}

Atom PlayerMvmDebugger::exceptionValue(mvmplus::Exception* exception, bool& isErrorMessage)
{
    isErrorMessage = false;
    Atom value = exception->atom();
    if (!mvmplus::atomIsObject(value) || !mvmplus::atomObject(value)->errorStackTrace())
        return value;
    // An Error: its message.
    mvmplus::ExceptionFrame frame(core());
    try {
        Atom message = mvmplus::atomObject(value)->toplevel()->getPublicProperty(value, "message");
        frame.endTryFrame();
        isErrorMessage = true;
        return message;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    }
    return value;
}

void PlayerMvmDebugger::setBreakOnAllExceptions(bool on) { core()->setDebuggerSeesCaughtExceptions(on); }

bool PlayerMvmDebugger::breaksOnAllExceptions() const { return core()->debuggerSeesCaughtExceptions(); }

void PlayerMvmDebugger::step(uint32_t command)
{
    if (!m_inStop)
        return;
    switch (static_cast<DebuggerCommand>(command)) {
    case DebuggerCommand::StepOver:
        stepOver();
        break;
    case DebuggerCommand::StepInto:
        stepInto();
        break;
    case DebuggerCommand::StepOut:
        stepOut();
        break;
    case DebuggerCommand::StepContinue:
        restoreStepState();
        break;
    default:
        break;
    }
}

// ---- values on the wire ----

void PlayerMvmDebugger::keep(Atom value)
{
    if (!mvmplus::atomIsObject(value) && !mvmplus::atomIsNamespace(value) && !mvmplus::atomIsString(value))
        return;
    for (uint32_t i = 0; i < m_kept->length(); ++i) {
        if (m_kept->get(i) == value)
            return;
    }
    m_kept->add(value);
}

Atom PlayerMvmDebugger::keptValue(uint32_t id) const
{
    // Only values reported since the last resume can be named: an id never becomes a pointer of its
    // own.
    for (uint32_t i = 0; i < m_kept->length(); ++i) {
        Atom value = m_kept->get(i);
        if (uint32_t(value) == id)
            return value;
    }
    return mvmplus::undefinedAtom;
}

void PlayerMvmDebugger::putValue(
    DataRecorder& out, uint32_t parent, const std::string& name, Atom value, uint32_t flags)
{
    auto head = [&](DebuggerValueType type) { putVariableHead(out, parent, name.c_str(), type, flags); };
    if (mvmplus::atomIsNull(value)) {
        head(DebuggerValueType::Null);
    } else if (mvmplus::atomIsUndefined(value)) {
        head(DebuggerValueType::Undefined);
    } else if (mvmplus::atomIsNumber(value)) {
        head(DebuggerValueType::Number);
        putVmString(out, mvmplus::atomToString(core(), value));
    } else if (mvmplus::atomIsBoolean(value)) {
        head(DebuggerValueType::Boolean);
        out.putByte(value == mvmplus::trueAtom ? 1 : 0);
    } else if (mvmplus::atomIsString(value)) {
        head(DebuggerValueType::String);
        putVmString(out, mvmplus::atomString(value));
    } else if (mvmplus::atomIsObject(value)) {
        keep(value);
        mvmplus::BaseObject* object = mvmplus::atomObject(value);
        head(DebuggerValueType::Object);
        out.putInt(uint32_t(value));
        out.putInt(0);
        const bool callable = object->asClassClosure() || object->functionMethodEnv() || object->asMethodClosure();
        out.putShort(callable ? 1 : 0);
        out.putShort(0);
        mvmplus::Traits* traits = object->traits();
        out.putCString(traits ? mvmplus::Multiname::formatQName(traits->ns(), traits->name()) : std::string());
    } else if (mvmplus::atomIsNamespace(value)) {
        keep(value);
        head(DebuggerValueType::Namespace);
        out.putInt(uint32_t(value));
        out.putInt(0);
        out.putShort(0);
        out.putShort(0);
        out.putCString("Namespace@" + std::to_string(uint32_t(value)));
    } else {
        head(DebuggerValueType::Undefined);
    }
}

void PlayerMvmDebugger::putMembers(DataRecorder& out, uint32_t parent, Atom value, uint32_t flags)
{
    if (mvmplus::atomIsNamespace(value)) {
        mvmplus::Namespace* ns = mvmplus::atomNamespace(value);
        putValue(out, parent, "uri", ns->uri() ? mvmplus::stringAtom(ns->uri()) : mvmplus::undefinedAtom, 0);
        putValue(out, parent, "prefix", ns->prefix(), 0);
        return;
    }
    if (!mvmplus::atomIsObject(value))
        return;
    mvmplus::BaseObject* object = mvmplus::atomObject(value);
    std::vector<std::string> listed;
    auto firstTime = [&](const std::string& name) {
        if (std::find(listed.begin(), listed.end(), name) != listed.end())
            return false;
        listed.push_back(name);
        return true;
    };
    for (mvmplus::Traits* traits = object->traits(); traits; traits = traits->base()) {
        mvmplus::TraitsBindings* bindings = traits->getTraitsBindings();
        if (!bindings || !bindings->map())
            continue;
        if (flags & 8)
            putVariableHead(out, parent, mvmplus::Multiname::formatQName(traits->ns(), traits->name()).c_str(),
                DebuggerValueType::ClassMarker, 0);
        mvmplus::BindingTable* map = bindings->map();
        for (uint32_t index = map->nextOccupiedIndex(0); index; index = map->nextOccupiedIndex(index)) {
            mvmplus::String* memberName = map->nameAt(index);
            mvmplus::Binding binding = map->valueAt(index);
            if (!memberName || binding == mvmplus::BindingTable::ambiguous())
                continue;
            const std::string name = text(memberName);
            const uint32_t nsFlags = namespaceFlags(map->namespaceAt(index));
            const uint32_t kind = mvmplus::bindingKind(binding);
            if (mvmplus::isSlotBinding(binding)) {
                if (!firstTime(name))
                    continue;
                putValue(out, parent, name, object->getSlotAtom(mvmplus::bindingIndex(binding)),
                    nsFlags | (kind == mvmplus::kBindConst ? kFlagConstant : 0));
            } else if (kind == mvmplus::kBindMethod) {
                if ((flags & kRequestNoMethods) || !firstTime(name))
                    continue;
                putVariableHead(out, parent, name.c_str(), DebuggerValueType::Object, nsFlags);
                out.putInt(uint32_t(binding));
                out.putInt(0);
                out.putShort(1);
                out.putShort(0);
                out.putCString(name);
            } else if (mvmplus::isAccessorBinding(binding)) {
                if (!firstTime(name))
                    continue;
                uint32_t accessorFlags = 0;
                if (kind == mvmplus::kBindGet || kind == mvmplus::kBindGetSet)
                    accessorFlags |= kFlagGetter;
                if (kind == mvmplus::kBindSet || kind == mvmplus::kBindGetSet)
                    accessorFlags |= kFlagSetter;
                if (!(accessorFlags & kFlagSetter))
                    accessorFlags |= kFlagReadOnly;
                putVariableHead(out, parent, name.c_str(), DebuggerValueType::Object, nsFlags | accessorFlags);
                out.putInt(uint32_t(binding));
                out.putInt(0);
                out.putShort(1);
                out.putShort(0);
                out.putCString(name);
            }
        }
    }
    if (object->hasDynamicTable()) {
        for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index)) {
            const std::string name = text(mvmplus::atomToString(core(), object->nextName(index)));
            if (firstTime(name))
                putValue(out, parent, name, object->nextValue(index), kFlagDynamic);
        }
    }
}

bool PlayerMvmDebugger::multinameOf(const std::string& text, mvmplus::Multiname& out)
{
    const size_t separator = text.rfind("::");
    if (separator == std::string::npos) {
        out = mvmplus::Multiname(
            core()->publicNamespaces(), core()->internStringUTF8(text.data(), int32_t(text.size())));
        return true;
    }
    const std::string local = text.substr(separator + 2);
    const std::string qualifier = text.substr(0, separator);
    mvmplus::String* name = core()->internStringUTF8(local.data(), int32_t(local.size()));
    const size_t at = qualifier.find('@');
    if (at == std::string::npos) {
        mvmplus::String* uri = core()->internStringUTF8(qualifier.data(), int32_t(qualifier.size()));
        out = mvmplus::Multiname(core()->internNamespace(core()->newNamespace(uri, 0)), name);
        return true;
    }
    // The namespace's VM value in hexadecimal, which must be a namespace reported to the debugger.
    std::string digits = qualifier.substr(at + 1);
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    if (digits.empty() || digits.size() > 16
        || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return false;
    const uint64_t wanted = std::strtoull(digits.c_str(), nullptr, 16);
    for (uint32_t i = 0; i < m_kept->length(); ++i) {
        Atom value = m_kept->get(i);
        if (mvmplus::atomIsNamespace(value) && (uint64_t(value) == wanted || uint32_t(value) == wanted)) {
            out = mvmplus::Multiname(mvmplus::atomNamespace(value), name);
            return true;
        }
    }
    return false;
}

Atom PlayerMvmDebugger::readMember(Atom holder, const mvmplus::Multiname& name, bool& threw)
{
    threw = false;
    mvmplus::Toplevel* toplevel = mvmplus::atomIsObject(holder) ? mvmplus::atomObject(holder)->toplevel() : nullptr;
    if (!toplevel && core()->callStack() && core()->callStack()->env())
        toplevel = core()->callStack()->env()->toplevel();
    if (!toplevel)
        return mvmplus::undefinedAtom;
    DebuggerCallScope limits(m_player, m_getterLimitMs);
    mvmplus::ExceptionFrame frame(core());
    try {
        Atom value = toplevel->lookupGetProperty(holder, &name, toplevel->toVTable(holder));
        frame.endTryFrame();
        return value;
    } catch (mvmplus::Exception* exception) {
        frame.beginCatchFrame();
        threw = true;
        bool isError = false;
        Atom shown = exceptionValue(exception, isError);
        return mvmplus::stringAtom(mvmplus::atomToString(core(), shown));
    }
}

bool PlayerMvmDebugger::resolveInFrame(int32_t depth, const std::string& name, Atom& value, Atom& holder)
{
    holder = mvmplus::undefinedAtom;
    std::unique_ptr<mvmplus::DebugFrame> frame = frameAt(depth);
    if (!frame)
        return false;
    if (name == "this") {
        value = frame->receiver();
        return true;
    }
    std::vector<Atom> arguments;
    std::vector<Atom> locals;
    frame->arguments(arguments);
    frame->locals(locals);
    for (size_t i = 0; i < locals.size(); ++i) {
        if (text(frame->registerName(int32_t(arguments.size() + 1 + i))) == name) {
            value = locals[i];
            return true;
        }
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (text(frame->registerName(int32_t(i + 1))) == name) {
            value = arguments[i];
            return true;
        }
    }
    mvmplus::Multiname multiname;
    if (!multinameOf(name, multiname))
        return false;
    std::vector<Atom> scopes;
    if (mvmplus::atomIsObject(frame->receiver()))
        scopes.push_back(frame->receiver());
    if (mvmplus::MethodEnv* env = frame->node()->env()) {
        if (mvmplus::ScopeChain* chain = env->scope()) {
            for (int32_t i = chain->size() - 1; i >= 0; --i)
                scopes.push_back(chain->value(i));
        }
    }
    for (Atom scope : scopes) {
        if (!mvmplus::atomIsObject(scope))
            continue;
        mvmplus::Toplevel* toplevel = mvmplus::atomObject(scope)->toplevel();
        bool has = false;
        mvmplus::ExceptionFrame guard(core());
        try {
            has = toplevel->hasProperty(scope, &multiname, toplevel->toVTable(scope));
            guard.endTryFrame();
        } catch (mvmplus::Exception*) {
            guard.beginCatchFrame();
        }
        if (has) {
            holder = scope;
            bool threw = false;
            value = readMember(scope, multiname, threw);
            return true;
        }
    }
    return false;
}

// ---- commands ----

void PlayerMvmDebugger::getFrame(DataRecorder& out, int32_t depth)
{
    std::unique_ptr<mvmplus::DebugFrame> frame = frameAt(depth);
    if (!frame) {
        out.putInt(0xFFFFFFFFu);
        return;
    }
    out.putInt(uint32_t(depth));
    out.putInt(0);
    const std::string decimal = std::to_string(depth);
    Atom frameId = mvmplus::stringAtom(core()->internStringLatin1(decimal.c_str()));
    keep(frameId);
    const uint32_t parent = uint32_t(frameId);
    putValue(out, parent, "frame", frameId, 0);
    Atom receiver = frame->receiver();
    if (!mvmplus::atomIsUndefined(receiver))
        putValue(out, parent, "this", receiver, 0);
    std::vector<Atom> arguments;
    std::vector<Atom> locals;
    frame->arguments(arguments);
    frame->locals(locals);
    mvmplus::String* unnamed = core()->builtinString(mvmplus::kStrUndefined);
    for (size_t i = 0; i < locals.size(); ++i) {
        mvmplus::String* name = frame->registerName(int32_t(arguments.size() + 1 + i));
        if (!name || name == unnamed)
            continue;
        putValue(out, parent, text(name), locals[i], 0);
    }
    putValue(out, parent, "$arguments", mvmplus::intAtom(core(), int32_t(arguments.size())), 0);
    for (size_t i = 0; i < arguments.size(); ++i)
        putValue(out, parent, text(frame->registerName(int32_t(i + 1))), arguments[i], 0);
    putValue(out, parent, "$scopechain", mvmplus::intAtom(core(), 0), 0);
    if (mvmplus::MethodEnv* env = frame->node()->env()) {
        if (mvmplus::ScopeChain* chain = env->scope()) {
            for (int32_t i = 0; i < chain->size(); ++i)
                putValue(out, parent, std::to_string(i), chain->value(i), kFlagScopeEntry);
        }
    }
}

void PlayerMvmDebugger::getMember(DataRecorder& out, uint32_t objectId, const std::string& name, uint32_t flags)
{
    Atom value = mvmplus::undefinedAtom;
    uint32_t memberFlags = 0;
    if (objectId == 0) {
        Atom holder;
        if (!resolveInFrame(0, name, value, holder))
            value = mvmplus::undefinedAtom;
    } else {
        Atom object = keptValue(objectId);
        if (mvmplus::atomIsNamespace(object)) {
            mvmplus::Namespace* ns = mvmplus::atomNamespace(object);
            if (name == "uri")
                value = ns->uri() ? mvmplus::stringAtom(ns->uri()) : mvmplus::undefinedAtom;
            else if (name == "prefix")
                value = ns->prefix();
            else if (name.empty())
                value = object;
        } else if (name.empty()) {
            value = object;
        } else if ((flags & kRequestCallGetters) && mvmplus::atomIsObject(object)) {
            mvmplus::Multiname multiname;
            if (multinameOf(name, multiname)) {
                bool threw = false;
                value = readMember(object, multiname, threw);
                if (threw)
                    memberFlags |= kFlagExceptionText;
            }
        }
    }
    putValue(out, objectId, name, value, memberFlags);
    if ((flags & kRequestMembers) && !(memberFlags & kFlagExceptionText))
        putMembers(out, objectId, value, flags);
}

Atom PlayerMvmDebugger::toVmValue(const DebuggerTypedValue& value)
{
    switch (value.kind) {
    case DebuggerTypedValue::Kind::Null:
        return mvmplus::nullObjectAtom;
    case DebuggerTypedValue::Kind::Boolean:
        return value.boolean ? mvmplus::trueAtom : mvmplus::falseAtom;
    case DebuggerTypedValue::Kind::Number:
        return mvmplus::numberAtom(core(), value.number);
    case DebuggerTypedValue::Kind::String:
        return mvmplus::stringAtom(core()->newStringUTF8(value.text.data(), int32_t(value.text.size())));
    case DebuggerTypedValue::Kind::ObjectId:
        return value.objectId <= UINT32_MAX ? keptValue(uint32_t(value.objectId)) : mvmplus::undefinedAtom;
    default:
        return mvmplus::undefinedAtom;
    }
}

namespace {

double numberText(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end && *end == 0 && !text.empty() ? value : NAN;
}

} // namespace

PlayerDebugger::MemberValue PlayerMvmDebugger::memberValue(Atom value)
{
    PlayerDebugger::MemberValue wire;
    if (mvmplus::atomIsNull(value)) {
        wire.type = DebuggerValueType::Null;
    } else if (mvmplus::atomIsNumber(value)) {
        wire.type = DebuggerValueType::Number;
        wire.number = mvmplus::atomToNumber(value);
    } else if (mvmplus::atomIsBoolean(value)) {
        wire.type = DebuggerValueType::Boolean;
        wire.boolean = value == mvmplus::trueAtom;
    } else if (mvmplus::atomIsObject(value)) {
        keep(value);
        wire.type = DebuggerValueType::Object;
        wire.objectId = uint32_t(value);
    } else if (mvmplus::atomIsString(value)) {
        wire.type = DebuggerValueType::String;
        wire.text = text(mvmplus::atomString(value));
    }
    return wire;
}

void PlayerMvmDebugger::setMember(
    uint32_t objectId, const std::string& name, const std::string& typeName, const std::string& valueText)
{
    Atom value = toVmValue(parseDebuggerValue(typeName, valueText, false, numberText));
    // The change is reported (under the squelch rules) once made.
    struct Report {
        PlayerMvmDebugger& self;
        uint32_t objectId;
        const std::string& name;
        Atom value;
        ~Report()
        {
            if (CorePlayerDebugger* debugger = self.agent())
                debugger->reportMemberValue(objectId, name, self.memberValue(value), 0);
        }
    } report { *this, objectId, name, value };
    if (objectId != 0) {
        Atom object = keptValue(objectId);
        mvmplus::Multiname multiname;
        if (!mvmplus::atomIsObject(object) || !multinameOf(name, multiname))
            return;
        mvmplus::Toplevel* toplevel = mvmplus::atomObject(object)->toplevel();
        DebuggerCallScope limits(m_player, m_setterLimitMs);
        mvmplus::ExceptionFrame frame(core());
        try {
            toplevel->lookupSetProperty(object, &multiname, value, toplevel->toVTable(object));
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
        }
        return;
    }
    std::unique_ptr<mvmplus::DebugFrame> frame = frameAt(0);
    if (!frame)
        return;
    if (mvmplus::atomIsString(value)
        && mvmplus::atomString(value)->equals(core()->builtinString(mvmplus::kStrUndefined)))
        return;
    std::vector<Atom> arguments;
    std::vector<Atom> locals;
    frame->arguments(arguments);
    frame->locals(locals);
    for (size_t i = 0; i < locals.size(); ++i) {
        if (text(frame->registerName(int32_t(arguments.size() + 1 + i))) == name) {
            frame->setLocal(int32_t(i), value);
            return;
        }
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (text(frame->registerName(int32_t(i + 1))) == name) {
            frame->setArgument(int32_t(i + 1), value);
            return;
        }
    }
}

DebuggerInspector::WatchResult PlayerMvmDebugger::setWatch(
    uint32_t objectId, const std::string& name, uint32_t flags, uint16_t tag)
{
    WatchResult result;
    Atom object = keptValue(objectId);
    auto found = m_watches.end();
    // A watched object is kept by its watch, so the debugger names it by id while the watch lasts.
    for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
        if (it->name == name && uint32_t(m_watchAtoms->get(uint32_t(2 * (it - m_watches.begin())))) == objectId)
            found = it;
    }
    if (found != m_watches.end())
        object = m_watchAtoms->get(uint32_t(2 * (found - m_watches.begin())));
    if (flags == 0) {
        result.success = true;
        result.oldFlags = 2;
        if (found != m_watches.end()) {
            result.oldTag = found->tag;
            const uint32_t index = uint32_t(found - m_watches.begin());
            m_watchAtoms->removeAt(2 * index);
            m_watchAtoms->removeAt(2 * index);
            m_watches.erase(found);
        }
        return result;
    }
    if ((flags & 1) || !mvmplus::atomIsObject(object))
        return result;
    mvmplus::Multiname multiname;
    if (!multinameOf(name, multiname))
        return result;
    mvmplus::BaseObject* holder = mvmplus::atomObject(object);
    mvmplus::TraitsBindings* bindings = holder->traits() ? holder->traits()->getTraitsBindings() : nullptr;
    const mvmplus::Binding binding
        = bindings ? bindings->findByMultiname(multiname) : mvmplus::Binding(mvmplus::kBindNone);
    if (!mvmplus::isSlotBinding(binding))
        return result;
    const uint32_t slot = mvmplus::bindingIndex(binding);
    result.success = true;
    if (found != m_watches.end()) {
        // An update answers with the new flags and the old tag.
        result.oldFlags = uint16_t(flags);
        result.oldTag = found->tag;
        found->flags = flags;
        found->tag = tag;
        found->slot = slot;
        m_watchAtoms->set(uint32_t(2 * (found - m_watches.begin()) + 1), holder->getSlotAtom(slot));
        return result;
    }
    m_watches.push_back({ tag, flags, name, slot });
    m_watchAtoms->add(object);
    m_watchAtoms->add(holder->getSlotAtom(slot));
    return result;
}

void PlayerMvmDebugger::callFunction(DataRecorder& out, const DebuggerCommandArgs& call)
{
    const DebuggerTypedValue thisValue = parseDebuggerValue(call.typeName, call.valueText, true, numberText);
    Atom receiver = toVmValue(thisValue);
    const uint32_t parent = thisValue.kind == DebuggerTypedValue::Kind::ObjectId ? uint32_t(thisValue.objectId) : 0;
    mvmplus::Multiname multiname;
    Atom result = mvmplus::undefinedAtom;
    uint32_t flags = 0;
    if (!multinameOf(call.name, multiname)) {
        putValue(out, parent, call.name, result, flags);
        return;
    }
    if (!mvmplus::atomIsObject(receiver)) {
        Atom value;
        Atom holder;
        if (resolveInFrame(int32_t(call.depth), call.name, value, holder))
            receiver = holder;
    }
    if (!mvmplus::atomIsObject(receiver)) {
        putValue(out, parent, call.name, result, flags);
        return;
    }
    std::vector<Atom> argv(call.callArguments.size() + 1);
    argv[0] = receiver;
    for (size_t i = 0; i < call.callArguments.size(); ++i)
        argv[i + 1] = toVmValue(
            parseDebuggerValue(call.callArguments[i].first, call.callArguments[i].second, true, numberText));
    mvmplus::Toplevel* toplevel = mvmplus::atomObject(receiver)->toplevel();
    {
        DebuggerCallScope limits(m_player, 0);
        mvmplus::ExceptionFrame frame(core());
        try {
            const int32_t argc = int32_t(call.callArguments.size());
            result = (call.flags & 1)
                ? toplevel->constructProperty(receiver, &multiname, argc, argv.data(), toplevel->toVTable(receiver))
                : toplevel->callProperty(receiver, &multiname, argc, argv.data(), toplevel->toVTable(receiver));
            frame.endTryFrame();
        } catch (mvmplus::Exception* exception) {
            frame.beginCatchFrame();
            bool isError = false;
            result = mvmplus::stringAtom(mvmplus::atomToString(core(), exceptionValue(exception, isError)));
            flags = kFlagExceptionText;
        }
    }
    putValue(out, parent, call.name, result, flags);
}

void PlayerMvmDebugger::binaryOperator(DataRecorder& out, const DebuggerCommandArgs& operation)
{
    Atom left = toVmValue(parseDebuggerValue(operation.typeName, operation.valueText, true, numberText));
    Atom right = toVmValue(parseDebuggerValue(operation.rightTypeName, operation.rightValueText, true, numberText));
    Atom result = mvmplus::undefinedAtom;
    uint32_t flags = 0;
    mvmplus::Toplevel* toplevel = mvmplus::atomIsObject(right) ? mvmplus::atomObject(right)->toplevel() : nullptr;
    if (toplevel && operation.operatorCode <= 3) {
        mvmplus::ExceptionFrame frame(core());
        try {
            switch (operation.operatorCode) {
            case 0:
                result = mvmplus::booleanAtom(mvmplus::isType(left, toplevel->classOperandTraits(right)));
                break;
            case 1:
                result = toplevel->instanceOf(left, right);
                break;
            case 2:
                result = mvmplus::booleanAtom(toplevel->in(left, right));
                break;
            default:
                result = mvmplus::isType(left, toplevel->classOperandTraits(right)) ? left : mvmplus::nullObjectAtom;
                break;
            }
            frame.endTryFrame();
        } catch (mvmplus::Exception* exception) {
            frame.beginCatchFrame();
            bool isError = false;
            result = mvmplus::stringAtom(mvmplus::atomToString(core(), exceptionValue(exception, isError)));
            flags = kFlagExceptionText;
        }
    }
    putValue(out, 0, std::string(), result, flags);
}

std::string PlayerMvmDebugger::optionValue(const std::string& name)
{
    if (optionIs(name, "getter_timeout"))
        return std::to_string(m_getterLimitMs);
    if (optionIs(name, "setter_timeout"))
        return std::to_string(m_setterLimitMs);
    if (optionIs(name, "trace"))
        return std::to_string(traceLevel());
    if (optionIs(name, "verbose"))
        return core()->config().verboseFlags ? "true" : "false";
    return std::string();
}

bool PlayerMvmDebugger::applyOption(const std::string& name, const std::string& value)
{
    const long number = std::strtol(value.c_str(), nullptr, 10);
    const int32_t clamped = int32_t(std::clamp<long>(number, INT32_MIN, INT32_MAX));
    if (optionIs(name, "getter_timeout")) {
        m_getterLimitMs = clamped;
    } else if (optionIs(name, "setter_timeout")) {
        m_setterLimitMs = clamped;
    } else if (optionIs(name, "astrace")) {
        setTraceLevel(clamped);
    } else if (optionIs(name, "verbose")) {
        const bool on = optionIs(value, "on") || optionIs(value, "1") || optionIs(value, "true");
        core()->config().verboseFlags = on ? ~0u : 0u;
    } else {
        return false;
    }
    return true;
}

} // namespace tapestry
