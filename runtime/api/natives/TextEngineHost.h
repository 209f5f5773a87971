#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace mvmplus {
class Toplevel;
} // namespace mvmplus

namespace tapestry {

namespace fonts {
class FontAllocator;
} // namespace fonts

// The memory of the composition engine's objects, whose option query answers 1 (on) for the
// engine's compatibility switches 0 to 3 and 0 for any other.
fonts::FontAllocator& textEngineAllocator();

// The process-wide lock around every use of the composition engine. A token records whether its
// holder really took the lock, so that releasing is safe on every path.
class TextEngineLock {
public:
    class Token {
    public:
        Token() = default;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token() { release(); }
        bool holds() const { return m_holds; }
        void release();

    private:
        friend class TextEngineLock;
        bool m_holds = false;
    };

    static TextEngineLock& instance();

    // Waits while another holder has the lock.
    void acquire(Token& token);
    // Takes the lock only when it is free (the collector's hook, which may run inside a holder).
    void tryAcquire(Token& token);
    bool busy();

private:
    void releaseHeld();

    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_busy = false;
};

// An engine status as a script error: its low byte 0 is success, 1 raises Error 1000, any other
// value Error 2161.
void checkEngineStatus(int32_t status, mvmplus::Toplevel* toplevel);

// Points inside rotated runs and lines turn with rotateOffset (runtime/display/TextLineGlyphs.h).

// The owners of the embedded fonts a paragraph or line uses, which it keeps alive; a device font
// (no owner) adds nothing, and an owner is listed once.
void noteUsedFont(std::vector<const void*>& owners, const void* owner);

} // namespace tapestry
