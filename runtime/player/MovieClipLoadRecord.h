#pragma once

#include "runtime/foundation/memory/GCRoot.h"

#include <cstdint>
#include <string>

namespace tapestry {

class ScriptObject;

// What one load of an older-model MovieClipLoader carries from the loader to the URL stream and on
// to the loaded movie: whether the stream reported its start (a later failure is then
// "LoadNeverCompleted") and its completion, the target as the loader resolved it (a clip's path or
// "_level" and the number; a clip target finds its loader by this path), the loader object that hears
// the events (a counted reference, so it stays alive) and the level of a numeric target. A collector
// root of the player's heap, made in FixedMalloc: its allocation is noted in the allocator's
// root-block cache and its deletion clears the cache when the cache still names it. One owner at a
// time deletes it.
class MovieClipLoadRecord final : public tbgc::GCRoot {
public:
    explicit MovieClipLoadRecord(tbgc::GC* gc);
    // Releases the loader (nothing when none was stored) and the path, and stops being a root.
    ~MovieClipLoadRecord() override;
    MovieClipLoadRecord(const MovieClipLoadRecord&) = delete;
    MovieClipLoadRecord& operator=(const MovieClipLoadRecord&) = delete;

    // The loader object, counted; a previous one is released.
    void setLoader(ScriptObject* loader);
    ScriptObject* loader() const { return m_loader; }

    bool started = false;
    bool completed = false;
    std::string targetPath;
    int32_t level = 0;

private:
    ScriptObject* m_loader = nullptr;
};

// The record a queued request holds: the request owns it until a load takes it over (release), and
// deletes it with itself. Copies of a request do not carry it.
class OwnedLoadRecord {
public:
    OwnedLoadRecord() = default;
    OwnedLoadRecord(const OwnedLoadRecord&) { }
    OwnedLoadRecord& operator=(const OwnedLoadRecord&) { return *this; }
    ~OwnedLoadRecord() { reset(nullptr); }
    explicit operator bool() const { return m_record != nullptr; }
    MovieClipLoadRecord* get() const { return m_record; }
    void reset(MovieClipLoadRecord* record);
    MovieClipLoadRecord* release()
    {
        MovieClipLoadRecord* taken = m_record;
        m_record = nullptr;
        return taken;
    }

private:
    MovieClipLoadRecord* m_record = nullptr;
};

} // namespace tapestry
