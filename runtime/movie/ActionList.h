#pragma once

#include <cstdint>

namespace tapestry {

class CorePlayer;
class MovieDataBuffer;
class ScriptPlayer;
class SecurityContext;
class ScriptThread;
struct SCharacter;

// One queued run of older-model actions: where its bytes lie (a position in a movie's data buffer,
// none once neutralised), the timeline they belong to, the security context they run under and, for
// a clip-event handler call, the event's index (-1 for raw actions).
//
// The record keeps the buffer (counted) and a position rather than an address: a loading movie's
// copy of its data moves as it grows, and the bytes are found through the buffer when they are read.
struct ActionRecord {
    ActionRecord() = default;
    ~ActionRecord();
    ActionRecord(const ActionRecord&) = delete;
    ActionRecord& operator=(const ActionRecord&) = delete;

    // The bytes to run, read through the buffer now; null without bytes.
    const uint8_t* actionData() const;
    bool hasActionData() const { return buffer != nullptr; }
    // Refers to the bytes at position in the buffer (none when null).
    void setActionData(MovieDataBuffer* source, int32_t at);
    void clearActionData() { setActionData(nullptr, 0); }

    ScriptThread* thread = nullptr;
    SecurityContext* securityContext = nullptr;
    ActionRecord* next = nullptr;
    SCharacter* character = nullptr;
    int32_t fileOffset = 0;
    int32_t debugFileOffset = 0;
    MovieDataBuffer* buffer = nullptr;
    int32_t position = 0;
    void* extra = nullptr;
    int32_t eventIndex = -1;
    int32_t length = 0;
    uint8_t redirectFlag = 0;
};

// A queue of action records: appended at the tail in O(1), run later by the player's frame step.
class ActionList {
public:
    ActionList() = default;
    // Deletes every record.
    ~ActionList();
    ActionList(const ActionList&) = delete;
    ActionList& operator=(const ActionList&) = delete;

    // Queues a record of the bytes at position in the buffer (none when null); 1 when queued.
    // Otherwise the reason: the lock value of a locked list, the movie version (below 6) of a refused
    // handler call, or 0 when no security context is known.
    int32_t queueAction(MovieDataBuffer* buffer, int32_t position, int32_t fileOffset, ScriptThread* thread,
        int32_t eventIndex, SecurityContext* securityContext, SCharacter* character, int32_t length,
        void* extra = nullptr);
    // Neutralises every record of the thread; keepInBuffer leaves those whose bytes lie inside the
    // thread's own movie data.
    void removeMovie(ScriptThread* thread, bool keepInBuffer);
    // Moves the thread's records (except the first record of the list with keepFirst) to the tail of
    // the target, in order.
    void moveThreadActions(ScriptThread* thread, ActionList& target, bool keepFirst);
    // The other list's records go in front of this list's; the other becomes empty.
    void prependList(ActionList& other);
    // Empties the list without deleting (the records belong elsewhere).
    void forget() { m_head = m_tail = nullptr; }

    ActionRecord* head() const { return m_head; }
    ActionRecord* tail() const { return m_tail; }
    void setLocked(uint8_t locked) { m_locked = locked; }
    uint8_t locked() const { return m_locked; }

private:
    void append(ActionRecord* record);

    ActionRecord* m_head = nullptr;
    ActionRecord* m_tail = nullptr;
    uint8_t m_locked = 0;
};

// The movie whose loaded data holds the record's bytes (strictly after its first byte): the current
// movie first, then the movie of the record's timeline, then the player's movies in order. Null for
// no record or one without bytes, for a redirected record, and while the older model builds its
// global object.
ScriptPlayer* findMovieOfCode(
    const CorePlayer* player, ScriptPlayer* current, const ActionRecord* action, bool buildingGlobals);

} // namespace tapestry
