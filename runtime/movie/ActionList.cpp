/*
 * Keeps queued actions in a singly linked list that owns its records, and finds the movie whose
 * data holds an action's code. Each record holds a reference on its data buffer through
 * setActionData. Records can be blanked in place, moved to another list or joined in front of one,
 * and the head and tail must stay in step throughout.
 */
#include "runtime/movie/ActionList.h"

#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/movie/ScriptThread.h"

namespace tapestry {

ActionRecord::~ActionRecord() { clearActionData(); }

const uint8_t* ActionRecord::actionData() const { return buffer ? buffer->data() + position : nullptr; }

void ActionRecord::setActionData(MovieDataBuffer* source, int32_t at)
{
    // The new reference is taken before the old one is dropped, so setting the buffer already held
    // cannot free it in between.
    if (source)
        source->addRef();
    if (buffer)
        buffer->release();
    buffer = source;
    position = source ? at : 0;
}

ActionList::~ActionList()
{
    while (m_head) {
        ActionRecord* next = m_head->next;
        delete m_head;
        m_head = next;
    }
    m_tail = nullptr;
}

void ActionList::append(ActionRecord* record)
{
    record->next = nullptr;
    if (m_tail)
        m_tail->next = record;
    else
        m_head = record;
    m_tail = record;
}

int32_t ActionList::queueAction(MovieDataBuffer* buffer, int32_t position, int32_t fileOffset, ScriptThread* thread,
    int32_t eventIndex, SecurityContext* securityContext, SCharacter* character, int32_t length, void* extra)
{
    if (m_locked)
        return m_locked;
    // Without a movie the version counts as 0, so event actions, those with an index other than
    // -1, are refused just as for content below version 6.
    int32_t version = thread && thread->movie() ? thread->movie()->getVersion() : 0;
    if (eventIndex != -1 && version < 6)
        return version;
    // Without a given context the actions would run under the timeline's script peer's context;
    // a timeline without a peer queues nothing.
    if (!securityContext)
        return thread ? 0 : version;
    auto* record = new ActionRecord;
    record->eventIndex = eventIndex;
    record->length = length;
    record->thread = thread;
    record->securityContext = securityContext;
    record->character = character;
    record->fileOffset = record->debugFileOffset = fileOffset;
    record->setActionData(buffer, position);
    record->extra = extra;
    append(record);
    return 1;
}

// Matching records are blanked but stay linked, so a walk through the list remains valid. With
// keepInBuffer, records whose code lies wholly in the timeline's own data survive.
void ActionList::removeMovie(ScriptThread* thread, bool keepInBuffer)
{
    MovieDataBuffer* own = thread ? thread->reader().buffer() : nullptr;
    int64_t size = thread ? thread->reader().dataLength() : 0;
    for (ActionRecord* record = m_head; record; record = record->next) {
        if (record->thread != thread)
            continue;
        if (keepInBuffer && own && record->buffer == own && record->position >= 0
            && int64_t { record->position } + record->length <= size)
            continue;
        record->clearActionData();
        record->thread = nullptr;
        record->eventIndex = -1;
    }
}

// Moves the timeline's records to the end of target in their order. The target must be a different
// list, or the walk would meet the moved records again.
void ActionList::moveThreadActions(ScriptThread* thread, ActionList& target, bool keepFirst)
{
    ActionRecord* previous = nullptr;
    ActionRecord* record = m_head;
    while (record) {
        // Saved first, because append clears the record's link.
        ActionRecord* next = record->next;
        bool keep = record->thread != thread || (keepFirst && record == m_head);
        if (keep) {
            previous = record;
        } else {
            if (previous)
                previous->next = next;
            else
                m_head = next;
            // Removing the last record makes the last kept one the tail, or null when none is
            // left.
            if (m_tail == record)
                m_tail = previous;
            target.append(record);
        }
        record = next;
    }
}

void ActionList::prependList(ActionList& other)
{
    if (!other.m_head)
        return;
    other.m_tail->next = m_head;
    if (!m_tail)
        m_tail = other.m_tail;
    m_head = other.m_head;
    // The chain now belongs to this list; other must let go of it, or both destructors would
    // delete the same records.
    other.forget();
}

} // namespace tapestry

namespace tapestry {

namespace {

// The code must start inside the movie's data in the same buffer; position 0 and the end itself do
// not count.
bool holdsCode(ScriptPlayer* movie, const ActionRecord& action)
{
    return movie && movie->reader().buffer() == action.buffer && action.position > 0
        && action.position < movie->dataLength();
}

} // namespace

// Tries the current movie, then the record's own timeline, then the layer movies. The order
// decides when several movies share a buffer.
ScriptPlayer* findMovieOfCode(
    const CorePlayer* player, ScriptPlayer* current, const ActionRecord* action, bool buildingGlobals)
{
    if (!action || !action->hasActionData() || buildingGlobals || action->redirectFlag)
        return nullptr;
    if (holdsCode(current, *action))
        return current;
    ScriptPlayer* own = action->thread ? action->thread->movie() : nullptr;
    if (holdsCode(own, *action))
        return own;
    for (ScriptPlayer* movie : layerMoviesOf(player)) {
        if (holdsCode(movie, *action))
            return movie;
    }
    return nullptr;
}

} // namespace tapestry
