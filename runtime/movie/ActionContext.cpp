/*
 * Manages the nesting of action contexts and their shares of the shared register and value stacks.
 * A context reserves registers when constructed, becomes current through push, and gives
 * everything back in pop. Contexts must therefore end in the reverse order of their creation.
 */
#include "runtime/movie/ActionContext.h"

#include "runtime/movie/ActionList.h"

namespace tapestry {

ActionContext::ActionContext(ActionContexts& contexts, int32_t registerCount)
    : m_contexts(contexts)
    , m_next(contexts.current)
    , m_registerCount(registerCount)
{
    // Without registers the base stays -1, which registers() and pop() take as nothing reserved.
    if (registerCount > 0)
        m_registerBase = contexts.registerStack.reserve(registerCount);
}

ActionContext::~ActionContext()
{
    if (m_ownsList)
        delete m_actionList;
}

ScriptAtom* ActionContext::registers()
{
    if (m_registerBase < 0)
        return nullptr;
    return m_contexts.registerStack.at(m_registerBase);
}

ScriptAtom* ActionContext::codeRegisters() { return m_registerCount > 0 ? registers() : m_contexts.globalRegisters; }

int32_t ActionContext::codeRegisterCount() const
{
    return m_registerCount > 0 ? m_registerCount : ActionContexts::kGlobalRegisterCount;
}

void ActionContexts::pop()
{
    ActionContext* context = current;
    if (!context)
        return;
    // The enclosing context becomes current before the deletion, which may also destroy an owned
    // action list.
    current = context->next();
    --depth;
    if (context->registerBase() >= 0)
        registerStack.release(context->registerCount());
    valueStack.release(context->stackCount());
    delete context;
}

void ActionContexts::forgetThread(ScriptThread* thread)
{
    for (ActionContext* context = current; context; context = context->next()) {
        if (context->thread() == thread || context->secondThread() == thread) {
            if (context->thread() == thread)
                context->setThread(nullptr);
            if (context->secondThread() == thread)
                context->setSecondThread(nullptr);
            context->setThreadLive(false);
        }
        // Lists of contexts running for other timelines are purged too, since they may hold
        // records of this one.
        if (context->actionList())
            context->actionList()->removeMovie(thread, false);
    }
}

} // namespace tapestry
