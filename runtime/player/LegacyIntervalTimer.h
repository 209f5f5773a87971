#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/player/IntervalMgr.h"

#include <memory>
#include <vector>

namespace tapestry {

class ClassicPlayer;
class CorePlayer;
class ScriptObject;
class StringRep16;
struct NativeCallInfo;
struct ScriptObjectHandle;

// A timer of the older model's setInterval and setTimeout: on each firing it calls its target
// function, or the method of its name on its target object, with the root movie's timeline as
// context and its extra arguments, over the older-model player's value stack. The target is held
// weakly: once it no longer resolves, the timer is done. The older-model player outlives its timers
// (the player clears its timers when it closes).
class LegacyIntervalTimer final : public ScriptTimer {
public:
    // method is null when the target is the function to call; the extra arguments are counted.
    LegacyIntervalTimer(ClassicPlayer& classic, CorePlayer* player, double interval, bool repeat, const void* movie,
        SecurityContext* context, ScriptObject* target, StringRep16* method, const ScriptAtom* extra, int32_t count);
    // Drops the pending completions of its firings on the player's deferred-call list.
    ~LegacyIntervalTimer() override;

    // Pushes the extra arguments (last first) and calls; while the player is suspended (its debugger)
    // the completion waits on the deferred-call list, otherwise the result is popped at once.
    void fire() override;
    void checkTarget() override;
    // The deferred completion: the result popped, the timer rescheduled.
    void completeDeferredFire() override;

    ScriptObject* target() const;

private:
    class Root;

    ClassicPlayer& m_classic;
    std::unique_ptr<Root> m_root;
};

// The older model's timer natives (class 250) on the player's interval manager: method 0
// setInterval, 1 clearInterval and clearTimeout, 2 setTimeout. setInterval and setTimeout take a
// function, an interval and extra arguments, or an object, a method name, an interval and extra
// arguments, and answer the timer's id; code that may not reach the target starts nothing, and a
// clear from code that may not reach the creating code leaves the timer running.
void legacyTimerRoutine(CorePlayer& player, NativeCallInfo* info);

} // namespace tapestry
