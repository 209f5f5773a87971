/*
 * Turns the arguments of the timer natives into timers and runs their firings. legacyTimerRoutine
 * works out a target, an optional interned method name and an interval, checks that the caller may
 * reach the target, and moves the new timer into the player's interval manager. fire calls through
 * the value stack shared with the rest of the older model, so every firing that makes a call must
 * later pop its one result. While the debugger has the player suspended, that pop and the
 * rescheduling wait in a deferred item that points back at the timer.
 */
#include "runtime/player/LegacyIntervalTimer.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"

namespace tapestry {

namespace {

// The natives' method indexes.
constexpr int32_t kSetInterval = 0;
constexpr int32_t kClearTimer = 1;
constexpr int32_t kSetTimeout = 2;
// From this content version the timer keeps its creator's security context.
constexpr int32_t kContextVersion = 8;

void completeFire(const void* timer)
{
    const_cast<LegacyIntervalTimer*>(static_cast<const LegacyIntervalTimer*>(timer))->completeDeferredFire();
}

} // namespace

// What the timer keeps for the collector: the target's handle, the method name and the extra
// arguments (each holding a reference).
class LegacyIntervalTimer::Root final : public tbgc::GCRoot {
public:
    explicit Root(tbgc::GC* gc)
        : GCRoot(gc, Exact {})
    {
    }
    ~Root() override
    {
        // Gives back the reference each stored argument has held since the timer's constructor
        // assigned it.
        for (ScriptAtom& atom : extra)
            atom.release();
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        // Marking the handle keeps the handle alive, not the object behind it, which is what lets
        // the target go while the timer still waits.
        gc->markObject(target);
        gc->markObject(method);
        for (ScriptAtom atom : extra) {
            // Integer and special atoms carry no pointer in their bits, so they are skipped.
            if (atom.tag() != ScriptAtom::kInteger && atom.tag() != ScriptAtom::kSpecial)
                gc->markIfPointer(atom.bits(), false);
        }
        return false;
    }

    ScriptObjectHandle* target = nullptr;
    StringRep16* method = nullptr;
    std::vector<ScriptAtom> extra;
};

LegacyIntervalTimer::LegacyIntervalTimer(ClassicPlayer& classic, CorePlayer* player, double interval, bool repeat,
    const void* movie, SecurityContext* context, ScriptObject* target, StringRep16* method, const ScriptAtom* extra,
    int32_t count)
    : ScriptTimer(interval, repeat, player, movie, context)
    , m_classic(classic)
    , m_root(std::make_unique<Root>(classic.collector()))
{
    m_root->target = target ? target->getHandle() : nullptr;
    m_root->method = method;
    m_root->extra.resize(static_cast<size_t>(count > 0 ? count : 0));
    for (size_t i = 0; i < m_root->extra.size(); ++i)
        m_root->extra[i].assign(extra[i]);
}

// Deferred items hold a bare pointer to this timer, so they must be gone before its memory is.
LegacyIntervalTimer::~LegacyIntervalTimer() { cancelTimerCalls(m_classic, this); }

ScriptObject* LegacyIntervalTimer::target() const { return m_root->target ? m_root->target->resolve(true) : nullptr; }

void LegacyIntervalTimer::checkTarget()
{
    if (!target())
        setDone();
}

void LegacyIntervalTimer::fire()
{
    ScriptObject* object = target();
    if (!object)
        return;
    ClassicState& state = m_classic.classic();
    // Pushed in reverse so that the first argument ends on top: extras a, b, c go on as c, b, a.
    for (auto at = m_root->extra.rbegin(); at != m_root->extra.rend(); ++at)
        state.stack.push(*at);
    ScriptObject* root = nullptr;
    if (void* rootClip = m_classic.levelRoot(0))
        root = clipPeerOf(m_classic, rootClip, true);
    int32_t argc = static_cast<int32_t>(m_root->extra.size());
    if (m_root->method)
        callFunctionAndRunActions(m_classic, object, root, m_root->method, argc, false, nullptr);
    else
        callFunctionAndRunActions(m_classic, nullptr, root, nullptr, argc, false, object);
    // The call has not finished while suspended, so popping now would take a value that is not its
    // result.
    if (m_classic.debuggerSuspended()) {
        appendDeferredItem(m_classic, makeDeferredTimerCall(this, &completeFire, nullptr));
        return;
    }
    state.stack.pop();
}

void LegacyIntervalTimer::completeDeferredFire()
{
    m_classic.classic().stack.pop();
    reschedule();
}

void legacyTimerRoutine(CorePlayer& player, NativeCallInfo* info)
{
    ClassicPlayer& classic = *info->player;
    IntervalMgr* intervals = player.intervals();
    if (!intervals)
        return;
    const int32_t argc = info->argc;
    ScriptAtom* args = info->args;
    if (info->methodIndex == kClearTimer) {
        if (argc < 1 || args[0].isUndefined())
            return;
        double id = toInt32(classic, args[0]);
        if (!intervals->isCancelDenied(id, classic.currentSecurityContext()))
            intervals->cancelTimer(id);
        return;
    }
    if ((info->methodIndex != kSetInterval && info->methodIndex != kSetTimeout) || argc < 2 || args[1].isUndefined())
        return;
    ScriptObject* target = scriptAtomToObject(classic, args[0]);
    // Tests the original atom as well as the converted target, so a primitive that converts to an
    // object is still turned down.
    if (!target || !(objectOf(args[0].unboxed()) || args[0].unboxed().kind() == ScriptAtom::kMovieClip))
        return;
    double interval = 0;
    StringRep16* method = nullptr;
    int32_t firstExtra = 2;
    // With (f, 100.5, a) the interval stays 100.5 and the extras start at index 2; with (o, "m",
    // 100.5, a) it becomes 100 and they start at index 3. Both leave one extra argument.
    if (target->isCallable()) {
        interval = scriptAtomToNumber(classic, args[1]);
    } else {
        if (argc < 3 || args[2].isUndefined())
            return;
        StringRep16* name = scriptAtomToStringObject(classic, args[1]);
        method = name ? classic.classic().names.intern(name->chars(), name->length()) : nullptr;
        interval = toInt32(classic, args[2]);
        firstExtra = 3;
    }
    SecurityContext* caller = classic.currentSecurityContext();
    // A target without a security context of its own passes unchecked; otherwise a caller without
    // a context is refused.
    if (SecurityContext* owner = target->getSecurityContext()) {
        if (!caller || !caller->canAccess(owner, false))
            return;
    }
    SecurityContext* context = classic.runningCodeVersion() >= kContextVersion ? caller : nullptr;
    // The caller's movie: the one of its timeline, else the one of its security context.
    SecurityContext* movieContext = caller;
    if (void* clip = info->movie ? info->movie->getDisplayObject() : nullptr) {
        if (SecurityContext* clipContext = classic.clipSecurityContext(clip))
            movieContext = clipContext;
    }
    const void* movie = movieContext ? movieContext->getScriptPlayer() : nullptr;
    auto timer = std::make_unique<LegacyIntervalTimer>(classic, &player, interval, info->methodIndex == kSetInterval,
        movie, context, target, method, args + firstExtra, argc - firstExtra);
    double id = 0;
    // The result is written only when the manager accepts the timer, so a refused one yields no
    // id.
    if (intervals->addTimer(std::move(timer), id))
        info->result.setNumber(classic, id);
}

} // namespace tapestry
