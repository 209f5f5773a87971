#pragma once

#include "runtime/foundation/memory/GCEnterFrame.h"

#include <cstdint>
#include <optional>

namespace tapestry {

class CorePlayer;

// The bracket of every call from the platform into a player (tick, timers, message drain, activation,
// input, close). The constructor checks the player: a player that must shut down is destroyed here
// (shutdownNow) and the bracket stays closed; so does one without a stage display when the caller
// needs one, or one whose heap is unavailable. Otherwise it registers the thread's enter frame (the
// heap's spin lock is held only for that), retains the thread's heap context and enters the player's
// collector. run() does the work; an out-of-memory abort inside it unwinds to run(), which answers
// false. The destructor leaves in reverse order.
class PlayerEntry {
public:
    explicit PlayerEntry(CorePlayer* player, bool needsStage = true);
    ~PlayerEntry();
    PlayerEntry(const PlayerEntry&) = delete;
    PlayerEntry& operator=(const PlayerEntry&) = delete;

    // Whether the bracket is open; when it is not, the caller does nothing more (the player may be gone).
    bool isOpen() const { return m_open; }
    // The brackets open on this thread now, and how many opened on it so far.
    static int32_t depth();
    static int64_t openedOnThread();

    // Runs the work when the bracket is open. False when it is closed or an abort ended the work.
    template <class Body> bool run(Body&& body)
    {
        if (!m_open)
            return false;
        try {
            body();
            return true;
        } catch (const tbgc::OutOfMemoryAbort&) {
            // Only the thread's registered frame catches the abort; nested brackets pass it on.
            if (!m_frame->isRegistered())
                throw;
            m_aborted = true;
            return false;
        }
    }

private:
    bool m_open = false;
    bool m_aborted = false;
    std::optional<tbgc::GCEnterFrame> m_frame;
    std::optional<tbgc::HeapThreadContextScope> m_context;
    tbgc::GCEnterScope m_scope;
};

} // namespace tapestry
