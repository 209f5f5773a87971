#pragma once

#include <cstdint>

namespace tapestry {

class SecurityContext;
class ScriptThread;
struct SCharacter;

// One queued run of older-model actions: the bytes to run (null once neutralised), the timeline they
// belong to, the security context they run under and, for a clip-event handler call, the event's
// index (-1 for raw actions).
struct ActionRecord {
    ScriptThread* thread = nullptr;
    SecurityContext* securityContext = nullptr;
    ActionRecord* next = nullptr;
    SCharacter* character = nullptr;
    int32_t fileOffset = 0;
    int32_t debugFileOffset = 0;
    const uint8_t* actionData = nullptr;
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

    // Queues a record; 1 when queued. Otherwise the reason: the lock value of a locked list, the
    // movie version (below 6) of a refused handler call, or 0 when no security context is known.
    int32_t queueAction(const uint8_t* actionData, int32_t fileOffset, ScriptThread* thread, int32_t eventIndex,
        SecurityContext* securityContext, SCharacter* character, int32_t length, void* extra = nullptr);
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

} // namespace tapestry
