/*
 * Keeps the clip-action blocks of a placed clip as offsets into the placing movie's data and
 * parses them again when an event needs them, so no decoded record is stored. Data enters through
 * record, which reads a block's header, and is read back through walk, which hands the records in
 * order to a visitor supplied by fire or ownsActions. fire turns matching records into queued
 * actions for the target timeline. The free functions at the end map event flags to indexes and
 * send an event through the player's movies, running the queued actions once they have been
 * collected.
 */
#include "runtime/movie/ClipActions.h"

#include "runtime/movie/ActionList.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/movie/TimelineLists.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"

#include <algorithm>

namespace tapestry {

namespace {

// Delivered at most once a frame: load, enter frame, unload, data, initialize, construct.
constexpr uint32_t kOncePerFrameEvents = 0x40307;
// Load (0x1) and unload (0x4), the records ownsActions searches for event -1.
constexpr uint32_t kLoadOrUnload = 0x5;

// Mouse down, mouse up, mouse move, key down and key up.
constexpr uint32_t kInputEvents = 0x8 | 0x10 | 0x20 | 0x40 | 0x80;

// A movie that matches no security context counts as not being application content.
bool isApplicationMovie(CorePlayer& player, const ScriptPlayer* movie)
{
    for (SecurityContext* context : player.securityContexts().contexts()) {
        if (context->getScriptPlayer() == movie)
            return context->isApplicationContent();
    }
    return false;
}

// Advances the reader by 2 or 4 bytes; placementField subtracts the same widths, so the two must
// change together.
uint32_t readFlagsOf(TagReader& reader, int32_t contentVersion)
{
    return contentVersion < 6 ? reader.readU16() : reader.readU32();
}

} // namespace

ClipActions::ClipActions(const TagReader& source, ScriptThread* target)
    : m_source(source)
    , m_target(target)
{
}

ClipActions::~ClipActions() = default;

void ClipActions::record(int32_t position, int32_t length, int32_t fileOffset, int32_t contentVersion)
{
    if (!m_target || length <= 0)
        return;
    TagReader reader;
    reader.share(m_source, position, position + length);
    // The field starts with a reserved word, then the block's all-events word.
    reader.readU16();
    Block block;
    block.contentVersion = contentVersion;
    block.allEvents = readFlagsOf(reader, contentVersion);
    if (reader.overrun() || reader.position() > position + length)
        return;
    // With position 100, length 50 and version 6, the header takes 2 + 4 bytes: the records start
    // at 106, are 44 bytes long, and the file offset grows by 6.
    int32_t start = reader.position() - position;
    block.recordsStart = reader.position();
    block.recordsLength = length - start;
    block.fileOffset = fileOffset + start;
    // Inserting at the front makes fire visit the latest block first and leaves the oldest at the
    // back, where placementField looks for it.
    m_blocks.insert(m_blocks.begin(), block);
}

// A visitor that returns false stops the walk early, and that still counts as well formed. A block
// must close with a zero flags word: running into its end without one gives false.
template <class Visit> bool ClipActions::walk(const Block& block, Visit visit)
{
    TagReader reader;
    const int32_t end = block.recordsStart + block.recordsLength;
    reader.share(m_source, block.recordsStart, end);
    for (;;) {
        Record record;
        // The reader is bounded by the loaded data only: a read that passed the block's end failed.
        record.flags = readFlagsOf(reader, block.contentVersion);
        if (reader.overrun() || reader.position() > end)
            return false;
        if (!record.flags)
            return true;
        uint32_t size = reader.readU32();
        // The position is tested against the end before the subtraction, so the remaining length
        // cannot be negative when it is converted to unsigned.
        if (reader.overrun() || reader.position() > end || (size & 0x80000000u)
            || size > static_cast<uint32_t>(end - reader.position()))
            return false;
        // Fixed before the key code is read, because size counts that byte: a size of 10 with key
        // press leaves 9 bytes of actions, yet the next record still starts 10 bytes on.
        int32_t next = reader.position() + static_cast<int32_t>(size);
        record.length = static_cast<int32_t>(size);
        if (record.flags & kKeyPress) {
            if (size < 1)
                return false;
            record.keyCode = reader.readU8();
            if (reader.overrun())
                return false;
            --record.length;
        }
        record.actions = reader.position();
        if (!visit(record))
            return true;
        reader.setPosition(next);
    }
}

bool ClipActions::fire(uint32_t event, int32_t keyCode, bool secondList, ActionList* targetList)
{
    if (!m_target)
        return false;
    bool queued = false;
    for (const Block& block : m_blocks) {
        // The all-events word decides first: a record whose event is missing from it does not run.
        if (!(block.allEvents & event))
            continue;
        bool wellFormed = walk(block, [&](const Record& record) {
            if (!(record.flags & event))
                return true;
            if (event == kKeyPress && (record.flags & kKeyPress) && record.keyCode != keyCode)
                return true;
            ActionList* list = targetList;
            if (!list && m_target->lists()) {
                TimelineLists* lists = m_target->lists();
                list = event == kInitialize ? &lists->actionLists[0]
                    : secondList            ? &lists->actionLists[3]
                                            : &lists->actionLists[2];
            }
            // Set before the list is checked, so the result reports a matching record even when
            // there is no list to queue on.
            queued = true;
            if (!list)
                return true;
            TimelineHost* host = m_target->host();
            SecurityContext* context = host ? host->securityContextOf(*m_target) : nullptr;
            // The file offset moves with the position: with records at 106 and file offset 1006,
            // actions at 114 are reported at 1014.
            list->queueAction(m_source.buffer(), record.actions,
                block.fileOffset + (record.actions - block.recordsStart), m_target, -1, context, nullptr,
                record.length);
            return true;
        });
        // Records queued before the malformed one stay queued, and the remaining blocks are still
        // walked.
        if (!wellFormed) {
            if (CorePlayer* player = m_target->player())
                player->requestAbort();
        }
    }
    return queued;
}

bool ClipActions::ownsActions(int32_t position, int32_t event)
{
    if (event == 0 || event == 2)
        return true;
    if (event != -1 || !m_target)
        return false;
    bool owned = false;
    for (const Block& block : m_blocks) {
        bool wellFormed = walk(block, [&](const Record& record) {
            if ((record.flags & kLoadOrUnload) && record.actions == position)
                owned = true;
            return !owned;
        });
        // Unlike fire, the search ends at the first malformed block.
        if (!wellFormed) {
            if (CorePlayer* player = m_target->player())
                player->requestAbort();
            return owned;
        }
        if (owned)
            return true;
    }
    return false;
}

bool ClipActions::placementField(int32_t& position, int32_t& length, int32_t& fileOffset, int32_t& contentVersion) const
{
    if (m_blocks.empty())
        return false;
    // The first block recorded is the oldest, the last of the list.
    const Block& block = m_blocks.back();
    // Undoes the shift made in record: for version 6, records at 106 with length 44 give back
    // position 100 and length 50, a field that can be recorded again.
    const int32_t header = 2 + (block.contentVersion < 6 ? 2 : 4);
    position = block.recordsStart - header;
    length = block.recordsLength + header;
    fileOffset = block.fileOffset - header;
    contentVersion = block.contentVersion;
    return true;
}

uint32_t ClipActions::events() const
{
    uint32_t mask = 0;
    for (const Block& block : m_blocks)
        mask |= block.allEvents;
    return mask;
}

int32_t ClipActions::runClipActions(uint32_t eventBit, int32_t argument, bool init, ActionList* list)
{
    return fire(eventBit, argument, init, list) ? 1 : 0;
}

int32_t clipEventIndex(uint32_t flag)
{
    for (int32_t index = 0; index < 22; ++index) {
        if (flag == 1u << index)
            return index;
    }
    return -1;
}

bool clipEventEnabled(uint32_t mask, uint32_t event) { return (event & kOncePerFrameEvents) && (mask & event); }

} // namespace tapestry

namespace tapestry {

bool fireClipEventToMovies(CorePlayer* player, uint32_t event, bool runNow, bool inputFromApplicationOnly)
{
    if (!player)
        return false;
    bool queued = false;
    // Hosts are gathered first, so that the movies have queued their actions before the first list
    // runs.
    std::vector<TimelineHost*> queuedHosts;
    for (ScriptPlayer* movie : layerMoviesOf(player)) {
        bool delivered = !inputFromApplicationOnly || !(event & kInputEvents) || isApplicationMovie(*player, movie);
        if (!delivered || !(movie->fireClipEvent(event, 0, false, false, nullptr) & 1))
            continue;
        queued = true;
        TimelineHost* host = movie->host();
        // Movies can share a host; listing it once keeps its action list from being run twice
        // here.
        if (host && std::find(queuedHosts.begin(), queuedHosts.end(), host) == queuedHosts.end())
            queuedHosts.push_back(host);
    }
    if (queued && runNow) {
        for (TimelineHost* host : queuedHosts) {
            if (ActionList* list = host->actionList())
                host->runActionsNow(*list);
        }
        CorePlayer::DoPlay(player, true);
    }
    return queued;
}

} // namespace tapestry
