/*
 * Keeps the script functions that the host page may call by name, and carries out such a call.
 * Registering takes one counted reference to the function; a replaced callback moves to the second
 * list together with its reference, which is given back when the entry is removed from either
 * list. Lookup sees the live list alone, while tracing covers both.
 */
#include "runtime/classic/ExternalInterfaceGlobalData.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <algorithm>
#include <utility>

namespace tapestry {

namespace {

// Gives back the reference taken by registerCallback; with the pointer cleared, a second call on
// the same entry does nothing.
void releaseCallback(ExternalInterfaceCallback& callback)
{
    if (callback.function)
        callback.function->decrementRef();
    callback.function = nullptr;
}

} // namespace

const ExternalInterfaceCallback* ExternalInterfaceGlobalData::findCallback(const std::string& name) const
{
    for (const ExternalInterfaceCallback& callback : callbacks) {
        if (callback.name == name)
            return &callback;
    }
    return nullptr;
}

bool ExternalInterfaceGlobalData::registerCallback(ExternalInterfaceCallback record, const ReplaceCheck& mayReplace)
{
    auto existing = std::find_if(callbacks.begin(), callbacks.end(),
        [&record](const ExternalInterfaceCallback& callback) { return callback.name == record.name; });
    if (existing != callbacks.end() && !mayReplace(record.securityContext, existing->securityContext))
        return false;
    // Taken only after the check, so a refused record leaves the function's count unchanged.
    if (record.function)
        record.function->incrementRef();
    if (existing == callbacks.end()) {
        callbacks.insert(callbacks.begin(), std::move(record));
        return true;
    }
    // The old entry moves out with its reference before the new record takes its slot, so live
    // order is kept: with a, b live, registering b again still gives a, b.
    replaced.insert(replaced.begin(), std::move(*existing));
    *existing = std::move(record);
    return true;
}

void ExternalInterfaceGlobalData::removeMovieCallbacks(const ScriptObject* movie, bool dropReplaced)
{
    for (auto it = callbacks.begin(); it != callbacks.end();) {
        if (it->movie != movie) {
            ++it;
            continue;
        }
        // Must come before the erase, since the record has no destructor that would drop the
        // reference.
        releaseCallback(*it);
        it = callbacks.erase(it);
    }
    if (!dropReplaced)
        return;
    for (ExternalInterfaceCallback& callback : replaced)
        releaseCallback(callback);
    replaced.clear();
}

void ExternalInterfaceGlobalData::destroyCallbacks()
{
    for (std::vector<ExternalInterfaceCallback>* list : { &callbacks, &replaced }) {
        for (ExternalInterfaceCallback& callback : *list)
            releaseCallback(callback);
        list->clear();
    }
}

void ExternalInterfaceGlobalData::trace(tbgc::GC* gc) const
{
    for (const std::vector<ExternalInterfaceCallback>* list : { &callbacks, &replaced }) {
        for (const ExternalInterfaceCallback& callback : *list) {
            gc->markObject(callback.function);
            gc->markObject(callback.movie);
        }
    }
}

std::string invokeExternalCallback(
    ClassicPlayer& player, const ExternalInterfaceCallback& callback, const std::string& request)
{
    ClassicState& state = player.classic();
    ScriptAtom argument;
    argument.setStringFromChars(player, request.c_str(), player.contentVersion());
    pushArgument(player, argument);
    // The stack height before the argument was pushed. If it was 3, a count of 4 after the call
    // means a result to pop; at 3 or less a default atom is converted instead.
    int32_t depth = state.stack.count() - 1;
    callFunctionAndRunActions(player, nullptr, callback.movie, state.name.empty, 1, false, callback.function);
    ScriptAtom result = state.stack.count() > depth ? state.stack.pop() : ScriptAtom();
    return scriptAtomToText(player, result);
}

} // namespace tapestry
