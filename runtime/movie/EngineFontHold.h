#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace tapestry {

class FontEngine;
struct EngineFont;
struct EngineFontFile;

// A counted hold on the font-engine objects of an embedded (DefineFont4) font: its parsed font
// file, the engine font and the copy of the file's bytes they read. What keeps glyphs of the font
// for later drawing (composed text, its lines) keeps a hold, so that the font stays drawable after
// its movie lets it go: the character counts once itself, and when it releases its data while
// others still hold the font, it hands its objects to the hold; the last release frees them.
// Counted from any thread; the objects are freed under the font engine's lock.
class EngineFontHold {
public:
    EngineFontHold() = default;
    EngineFontHold(const EngineFontHold&) = delete;
    EngineFontHold& operator=(const EngineFontHold&) = delete;

    void retain() { m_count.fetch_add(1, std::memory_order_relaxed); }
    // Drops one count; the last frees the objects handed over and the hold.
    void release();
    int32_t count() const { return m_count.load(std::memory_order_relaxed); }

    // The character's objects, from the engine that made them, for the hold to free (any may be
    // null; the font only when the character owned it).
    void adopt(FontEngine* engine, EngineFontFile* file, EngineFont* font, uint8_t* bytes);
    // Whether the hold owns objects (its character released them while the font was held).
    bool adopted() const { return m_engine != nullptr; }

private:
    ~EngineFontHold();

    std::atomic<int32_t> m_count { 1 };
    FontEngine* m_engine = nullptr;
    EngineFontFile* m_file = nullptr;
    EngineFont* m_font = nullptr;
    uint8_t* m_bytes = nullptr;
};

// One count of a hold, moved and copied as a value (a copy counts again).
class EngineFontHoldRef {
public:
    EngineFontHoldRef() = default;
    // Takes over a count the caller already has.
    static EngineFontHoldRef adopt(EngineFontHold* hold)
    {
        EngineFontHoldRef ref;
        ref.m_hold = hold;
        return ref;
    }
    EngineFontHoldRef(const EngineFontHoldRef& other)
        : m_hold(other.m_hold)
    {
        if (m_hold)
            m_hold->retain();
    }
    EngineFontHoldRef(EngineFontHoldRef&& other) noexcept
        : m_hold(std::exchange(other.m_hold, nullptr))
    {
    }
    EngineFontHoldRef& operator=(EngineFontHoldRef other) noexcept
    {
        std::swap(m_hold, other.m_hold);
        return *this;
    }
    ~EngineFontHoldRef()
    {
        if (m_hold)
            m_hold->release();
    }
    EngineFontHold* get() const { return m_hold; }
    explicit operator bool() const { return m_hold != nullptr; }

private:
    EngineFontHold* m_hold = nullptr;
};

} // namespace tapestry
