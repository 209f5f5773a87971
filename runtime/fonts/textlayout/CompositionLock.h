#pragma once

#include <condition_variable>
#include <mutex>

namespace tapestry::fonts {

// The process-wide lock around every use of the composition engine (the text engine natives take it
// around every call; a purge of font caches only tries it, so that it never runs mid-composition). A token records
// whether its holder really took the lock, so that releasing is safe on every path.
class CompositionLock {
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
        friend class CompositionLock;
        bool m_holds = false;
    };

    static CompositionLock& instance();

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

} // namespace tapestry::fonts
