#pragma once

#include "runtime/telemetry/DebuggerMovie.h"
#include "runtime/telemetry/PlayerDebugger.h"
#include "runtime/vm/core/VmDebugger.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mvmplus {
class AtomList;
class BaseObject;
class Multiname;
class Namespace;
class SourceFile;
}

namespace tbgc {
class GCRoot;
}

namespace tapestry {

class CorePlayer;
class CorePlayerDebugger;
class PlayerMvmCore;

// The bytecode VM's debugger of a player: the VM's line, exception and load hooks connected to the
// player's debugger agent. It stops where the base's line hook says (steps, breakpoints, a changed
// watch, the agent's halt), reports the stop with the call stack and waits on the player thread
// while the agent serves the debugger; it answers the frame, member, set-member, watch, call and
// operator commands for VM content, reports exceptions and announces the registered pools' source
// files as the modules of the player's bytecode content. Objects and namespaces reported on the wire
// are kept alive (and only they can be named by the debugger) until the player resumes.
class PlayerMvmDebugger final : public mvmplus::VmDebugger, public DebuggerInspector {
public:
    static constexpr int32_t kDefaultGetterLimitMs = 1500;
    static constexpr int32_t kDefaultSetterLimitMs = 5000;

    PlayerMvmDebugger(CorePlayer& player, PlayerMvmCore& core);
    ~PlayerMvmDebugger() override;

    // Returns the previous value.
    bool setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    bool isInStop() const { return m_inStop; }

    // ---- the VM's hooks ----
    void enterDebugger() override;
    bool reportException(mvmplus::Exception* exception, bool willBeCaught) override;
    bool shouldBreakNow() override { return checkStop(); }
    bool watchChanged() override;
    void processAbc(mvmplus::PoolObject* pool, mvmplus::CodeBuffer* code, const char* name) override;
    void scriptsLoaded(mvmplus::PoolObject* pool) override;
    // Whether to stop now for the agent (its halt, a pending halt); serves the agent's queued
    // commands first.
    bool checkStop();

    // ---- the agent's commands ----
    bool isVm() const override { return true; }
    void getFrame(DataRecorder& out, int32_t depth) override;
    void getMember(DataRecorder& out, uint32_t objectId, const std::string& name, uint32_t flags) override;
    void setMember(
        uint32_t objectId, const std::string& name, const std::string& typeName, const std::string& valueText) override;
    WatchResult setWatch(uint32_t objectId, const std::string& name, uint32_t flags, uint16_t tag) override;
    void callFunction(DataRecorder& out, const DebuggerCommandArgs& call) override;
    void binaryOperator(DataRecorder& out, const DebuggerCommandArgs& operation) override;
    void setBreakOnAllExceptions(bool on) override;
    bool breaksOnAllExceptions() const override;
    void step(uint32_t command) override;
    std::string optionValue(const std::string& name) override;
    bool applyOption(const std::string& name, const std::string& value) override;

    int32_t getterLimitMs() const { return m_getterLimitMs; }
    int32_t setterLimitMs() const { return m_setterLimitMs; }
    // The module id of a source file of the player's bytecode content (0 when not announced).
    uint32_t moduleOf(const mvmplus::SourceFile* file) const;

    // The movie record of the player's bytecode content (its modules are the source files).
    class ContentMovie;

private:
    struct Watch {
        uint16_t tag = 0;
        uint32_t flags = 0;
        std::string name;
        uint32_t slot = 0;
    };
    CorePlayerDebugger* agent() const;
    bool connected() const;
    void reportStop();
    // Enters a reported object or namespace into the keep-alive table.
    void keep(mvmplus::Atom value);
    // The kept value the debugger names by the id (undefined when none).
    mvmplus::Atom keptValue(uint32_t id) const;
    void putValue(DataRecorder& out, uint32_t parent, const std::string& name, mvmplus::Atom value, uint32_t flags);
    void putMembers(DataRecorder& out, uint32_t parent, mvmplus::Atom value, uint32_t flags);
    // The multiname a command's name text means ("ns::name", "...@hex::name" or a public name);
    // false when its namespace is not known.
    bool multinameOf(const std::string& text, mvmplus::Multiname& out);
    // A name resolved in a frame: the value, and the holder it was read from (undefined when the
    // value is a frame variable).
    bool resolveInFrame(int32_t depth, const std::string& name, mvmplus::Atom& value, mvmplus::Atom& holder);
    // Runs the read under the getter limit; an exception gives its text and sets exceptionText.
    mvmplus::Atom readMember(mvmplus::Atom holder, const mvmplus::Multiname& name, bool& threw);
    mvmplus::Atom toVmValue(const DebuggerTypedValue& value);
    PlayerDebugger::MemberValue memberValue(mvmplus::Atom value);
    mvmplus::Atom exceptionValue(mvmplus::Exception* exception, bool& isErrorMessage);
    void refreshWatches();

    CorePlayer& m_player;
    bool m_enabled = false;
    bool m_inStop = false;
    int32_t m_getterLimitMs = kDefaultGetterLimitMs;
    int32_t m_setterLimitMs = kDefaultSetterLimitMs;
    // Kept values, and per watch its object and last seen value (two atoms each).
    mvmplus::AtomList* m_kept = nullptr;
    mvmplus::AtomList* m_watchAtoms = nullptr;
    std::unique_ptr<tbgc::GCRoot> m_keptRoot;
    std::unique_ptr<tbgc::GCRoot> m_watchRoot;
    std::vector<Watch> m_watches;
    std::shared_ptr<ContentMovie> m_movie;
};

} // namespace tapestry
