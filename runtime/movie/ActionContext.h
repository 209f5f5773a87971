#pragma once

#include "runtime/player/ScriptAtomStack.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tapestry {

class ActionList;
class ScriptObject;
class ScriptThread;
struct ActionContexts;

// The context one run of older-model actions executes in: its window of the player's register
// stack, the values it pushed, the enclosing context, the list of actions it owns and the timelines
// it runs for.
class ActionContext {
public:
    // Reserves registerCount registers on the player's register stack (none for 0); the enclosing
    // context is the current one.
    ActionContext(ActionContexts& contexts, int32_t registerCount);
    // Releases an owned action list.
    ~ActionContext();
    ActionContext(const ActionContext&) = delete;
    ActionContext& operator=(const ActionContext&) = delete;

    // The first register, or null without registers.
    ScriptAtom* registers();
    int32_t registerBase() const { return m_registerBase; }
    int32_t registerCount() const { return m_registerCount; }
    // The registers the context's code addresses: its own window, or the player's four global
    // registers when it has none of its own.
    ScriptAtom* codeRegisters();
    int32_t codeRegisterCount() const;
    ActionContext* next() const { return m_next; }

    // The action list the context runs; owned lists are deleted with the context.
    ActionList* actionList() const { return m_actionList; }
    void setActionList(ActionList* list, bool owned)
    {
        m_actionList = list;
        m_ownsList = owned;
    }
    ScriptThread* thread() const { return m_thread; }
    void setThread(ScriptThread* thread) { m_thread = thread; }
    ScriptThread* secondThread() const { return m_secondThread; }
    void setSecondThread(ScriptThread* thread) { m_secondThread = thread; }
    // Values this context pushed on the value stack, released when it is popped.
    uint8_t stackCount() const { return m_stackCount; }
    void setStackCount(uint8_t count) { m_stackCount = count; }
    // Whether the context still runs for its timeline (cleared when the timeline goes away).
    bool threadLive() const { return m_threadLive; }
    void setThreadLive(bool live) { m_threadLive = live; }

    // A scope object is made on demand (by the older model's interpreter) only while allowed.
    bool scopeAllowed() const { return m_scopeAllowed; }
    void setScopeAllowed(bool allowed) { m_scopeAllowed = allowed; }
    void* scope() const { return m_scope; }
    void setScope(void* scope) { m_scope = scope; }

    // What a debugger stop reports of the context: the content version of its code, the function
    // object it runs (null for timeline code), its scope owner (the timeline or object the code runs
    // for) and the action offset it is at (0: none yet).
    uint8_t version() const { return m_version; }
    void setVersion(uint8_t version) { m_version = version; }
    ScriptObject* function() const { return m_function; }
    void setFunction(ScriptObject* function) { m_function = function; }
    ScriptObject* scopeOwner() const { return m_scopeOwner; }
    void setScopeOwner(ScriptObject* owner) { m_scopeOwner = owner; }
    int32_t offset() const { return m_offset; }
    void setOffset(int32_t offset) { m_offset = offset; }
    // The register each parameter of the function the context runs is stored in, in the
    // parameters' order (kNoRegister: the parameter has none); empty for timeline code.
    static constexpr uint8_t kNoRegister = 255;
    const std::vector<uint8_t>& parameterRegisters() const { return m_parameterRegisters; }
    void setParameterRegisters(std::vector<uint8_t> registers) { m_parameterRegisters = std::move(registers); }

private:
    ActionContexts& m_contexts;
    int32_t m_registerBase = -1;
    ActionContext* m_next;
    ActionList* m_actionList = nullptr;
    ScriptThread* m_thread = nullptr;
    ScriptThread* m_secondThread = nullptr;
    void* m_scope = nullptr;
    ScriptObject* m_function = nullptr;
    ScriptObject* m_scopeOwner = nullptr;
    int32_t m_offset = 0;
    std::vector<uint8_t> m_parameterRegisters;
    uint8_t m_version = 0;
    int32_t m_registerCount;
    bool m_threadLive = true;
    bool m_ownsList = true;
    bool m_scopeAllowed = true;
    uint8_t m_stackCount = 0;
};

// The player's nesting of action contexts with its register and value stacks.
struct ActionContexts {
    // The context becomes the current one.
    void push(ActionContext* context)
    {
        current = context;
        ++depth;
    }
    // The current context ends: its registers and pushed values are released (values only when the
    // stack holds that many) and it is deleted. Nothing without a current context.
    void pop();
    // Every context running for the timeline forgets it and drops its records from its own list.
    void forgetThread(ScriptThread* thread);

    ActionContext* current = nullptr;
    int32_t depth = 0;
    // The player's global registers, which code of a context without registers of its own uses.
    static constexpr int32_t kGlobalRegisterCount = 4;
    ScriptAtom globalRegisters[kGlobalRegisterCount];
    ScriptAtomStack registerStack;
    ScriptAtomStack valueStack;
};

} // namespace tapestry
