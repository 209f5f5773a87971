/*
 * Holds the state one player needs for the older script model: the value stack that carries call
 * arguments and results, the table of interned names, and the containers that tie script objects
 * to display objects, registered classes and deferred calls. ClassicPlayer::classic() builds this
 * state on first use. From then on gcTrace tells the collector which objects the containers keep
 * alive, and the destructor cuts the links to objects that may outlive the player.
 */
#include "runtime/classic/ClassicState.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NumberToString.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"

#include <algorithm>
#include <cstdio>

namespace tapestry {

namespace {

// A name's position is the number of its event bit, so the order is fixed. The empty entry at 17
// must stay, because it keeps onConstruct at 18, the bit that ClipEventMask.cpp clears for it.
const char* const kClipEventNames[26] = { "onLoad", "onEnterFrame", "onUnload", "onMouseMove", "onMouseDown",
    "onMouseUp", "onKeyDown", "onKeyUp", "onData", "onInitialize", "onPress", "onRelease", "onReleaseOutside",
    "onRollOver", "onRollOut", "onDragOver", "onDragOut", "", "onConstruct", "onChanged", "onScroller", "onLoadStart",
    "onLoadComplete", "onLoadError", "onLoadProgress", "onLoadInit" };

void markAtom(tbgc::GC* gc, ScriptAtom atom)
{
    // Integers and specials carry their value in the atom itself, so they hold no address to mark.
    if (atom.tag() != ScriptAtom::kInteger && atom.tag() != ScriptAtom::kSpecial)
        gc->markIfPointer(atom.bits(), false);
}

} // namespace

MarloweStack::~MarloweStack()
{
    for (ScriptAtom& entry : m_entries)
        entry.release();
}

void MarloweStack::push(ScriptAtom value)
{
    ScriptAtom kept;
    // assign takes the reference that the entry owns until pop, truncate or the destructor
    // releases it.
    kept.assign(value);
    m_entries.push_back(kept);
}

int32_t MarloweStack::pushUndefined(int32_t n)
{
    // Read before the resize, so it is the index of the first new entry. With n at zero or below
    // nothing is added and the current count comes back.
    int32_t first = count();
    if (n > 0)
        m_entries.resize(m_entries.size() + static_cast<size_t>(n), ScriptAtom());
    return first;
}

ScriptAtom MarloweStack::pop()
{
    if (m_entries.empty())
        return ScriptAtom();
    ScriptAtom value = m_entries.back();
    m_entries.pop_back();
    // The reference the stack held goes; the caller holds the value on the machine stack.
    ScriptAtom dropped = value;
    dropped.release();
    return value;
}

void MarloweStack::truncate(int32_t depth)
{
    // A negative depth empties the stack and a depth at or above the count changes nothing, so a
    // caller can save count(), make a call and restore the old depth afterwards.
    if (depth < 0)
        depth = 0;
    while (count() > depth) {
        ScriptAtom dropped = m_entries.back();
        m_entries.pop_back();
        dropped.release();
    }
}

void MarloweStack::trace(tbgc::GC* gc) const
{
    for (ScriptAtom atom : m_entries)
        markAtom(gc, atom);
}

ClassicState::ClassicState(ClassicPlayer&, tbgc::GC* gc)
    : GCRoot(gc, Exact {})
    , names(gc)
{
    name.empty = names.intern(u"", 0);
    name.length = intern("length");
    name.proto = intern("__proto__");
    name.prototype = intern("prototype");
    name.constructor = intern("constructor");
    name.constructor2 = intern("__constructor__");
    name.resolve = intern("__resolve");
    name.global = intern("_global");
    name.parent = intern("_parent");
    name.root = intern("_root");
    name.object = intern("Object");
    name.function = intern("Function");
    name.toString = intern("toString");
    name.valueOf = intern("valueOf");
    for (int i = 0; i < 26; ++i)
        name.clipEvents[i] = intern(kClipEventNames[i]);
    const char* const kept[] = { "null", "undefined", "boolean", "string", "object", "movieclip", "function", "number",
        "false", "true", "callee", "caller", "this", "super", "arguments", "scroll", "maxscroll", "hitArea",
        "_listeners", "$version" };
    for (const char* text : kept)
        intern(text);
    defaultAux = new (gc) AuxiliaryData();
}

ClassicState::~ClassicState()
{
    // Objects outliving the player release their native data without it.
    for (ScriptObject* object : releasingObjects)
        object->ensureAuxData()->playerGone = true;
    releasingObjects.clear();
    // Peers that outlive the state no longer look for it.
    for (const auto& [displayObject, peer] : clipPeers)
        peer->detach();
    clipPeers.clear();
    for (DeferredCall* call : deferredCalls)
        destroyDeferredCall(call);
    deferredCalls.clear();
}

// The root is registered as Exact, so a new container that has to keep collected objects alive
// must be marked here as well.
bool ClassicState::gcTrace(tbgc::GC* gc)
{
    names.trace(gc);
    stack.trace(gc);
    gc->markObject(defaultAux);
    for (const auto& [origin, global] : globalObjects)
        gc->markObject(global);
    for (DeferredCall* call : deferredCalls)
        traceDeferredCall(gc, call);
    for (const auto& [displayObject, peer] : clipPeers)
        gc->markObject(peer);
    for (const auto& [binding, box] : changedVariables) {
        gc->markObject(binding);
        // The low three bits of the box are its tag; they are cleared so that the collector gets
        // the bare address.
        gc->markIfPointer(box.bits() & ~uintptr_t(7), false);
    }
    for (const auto& [context, table] : registeredClasses) {
        for (const auto& [symbol, constructor] : table)
            gc->markObject(constructor);
    }
    externalInterface.trace(gc);
    return false;
}

StringRep16* ClassicState::indexName(int32_t index)
{
    constexpr int32_t kCacheLimit = 999999;
    if (index >= 0 && index < static_cast<int32_t>(m_indexNames.size()) && m_indexNames[static_cast<size_t>(index)])
        return m_indexNames[static_cast<size_t>(index)];
    char16_t text[34];
    intToUtf16Radix(index, text, 10);
    int32_t length = 0;
    while (text[length])
        ++length;
    StringRep16* string = names.intern(text, length);
    // Only indices from 0 to 999999 are cached; others are converted and interned again on each
    // call.
    if (index >= 0 && index <= kCacheLimit) {
        if (static_cast<size_t>(index) >= m_indexNames.size()) {
            // Growth is by a quarter, or more if the index needs it: index 7 on an empty cache
            // makes 100 slots, and index 100 then makes 125. New slots are null, which the lookup
            // above treats as not cached.
            size_t grown = m_indexNames.empty() ? 100 : m_indexNames.size() + m_indexNames.size() / 4;
            m_indexNames.resize(std::max(grown, static_cast<size_t>(index) + 1), nullptr);
        }
        m_indexNames[static_cast<size_t>(index)] = string;
    }
    return string;
}

void ClassicState::writeConsole(const char* line)
{
    // The line goes out unchanged, so callers supply their own newline.
    if (console)
        console(line);
    else
        std::fputs(line, stderr);
}

ClassicPlayer::ClassicPlayer() = default;

ClassicPlayer::~ClassicPlayer() = default;

ClassicState& ClassicPlayer::classic()
{
    // m_state is set only once the ClassicState constructor has returned, so nothing that
    // constructor runs may call classic(), or it would start building a second state.
    if (!m_state)
        m_state.reset(new ClassicState(*this, collector()));
    return *m_state;
}

} // namespace tapestry
