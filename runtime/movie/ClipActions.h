#pragma once

#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TagReader.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class ActionList;
class CorePlayer;

// The clip-action blocks of a placed clip (the clip-actions field of its place-object records):
// kept as positions in the placing movie's data, walked when an event fires, the actions of every
// matching record queued on the player's action lists. A record: flags (16 bits below content
// version 6, 32 bits after), a 32-bit size, a key code byte when the flags have key press (counted in
// the size), the actions; flags 0 end the block.
class ClipActions final : public ClipActionHolder {
public:
    static constexpr uint32_t kInitialize = 0x200;
    static constexpr uint32_t kKeyPress = 0x20000;

    // The data that holds the blocks (a reader of the placing timeline, whose buffer is shared) and
    // the timeline the actions run for.
    ClipActions(const TagReader& source, ScriptThread* target);
    ~ClipActions() override;
    ClipActions(const ClipActions&) = delete;
    ClipActions& operator=(const ClipActions&) = delete;

    // Records the field at position (its reserved word, the all-events word, the records) of the
    // source's data, length bytes long. Nothing without a target.
    void record(int32_t position, int32_t length, int32_t fileOffset, int32_t contentVersion);
    // Queues the actions of every record of the event (a key-press record only for its key code):
    // on targetList when given, else on the target's first list for initialize, the fourth with
    // secondList, the third otherwise. True when a record matched. A malformed record (a size with
    // its top bit set or past the block, a missing key code) ends the block and asks the player to
    // abort the content.
    bool fire(uint32_t event, int32_t keyCode, bool secondList, ActionList* targetList);
    // Whether the position is where the actions of a load or unload record start (event -1); true
    // for events 0 and 2, false for any other.
    bool ownsActions(int32_t position, int32_t event);
    // The OR of the blocks' all-events words.
    uint32_t events() const override;
    // Where the placement's field lies in the placing timeline's data (its first block): position,
    // length, file offset and content version; false without a block.
    bool placementField(int32_t& position, int32_t& length, int32_t& fileOffset, int32_t& contentVersion) const;
    void reset() { m_target = nullptr; }

    int32_t runClipActions(uint32_t eventBit, int32_t argument, bool init, ActionList* list) override;

private:
    struct Block {
        int32_t recordsStart = 0;
        int32_t recordsLength = 0;
        uint32_t allEvents = 0;
        int32_t fileOffset = 0;
        int32_t contentVersion = 0;
    };
    // One record as the walk reads it.
    struct Record {
        uint32_t flags = 0;
        int32_t actions = 0;
        int32_t length = 0;
        int32_t keyCode = -1;
    };
    // The records of a block in order; false when the walk ended on a malformed record.
    template <class Visit> bool walk(const Block& block, Visit visit);

    TagReader m_source;
    ScriptThread* m_target;
    // Newest first.
    std::vector<Block> m_blocks;
};

// Delivers a clip event to every movie of the player, the root movie first and then the movies of its
// levels, through each main timeline. With inputFromApplicationOnly, the mouse and key events (0x8
// to 0x80) reach only movies of application content. When a movie queued actions and runNow is set,
// each such movie's host runs its action list and the player ticks once. True when actions were
// queued.
bool fireClipEventToMovies(CorePlayer* player, uint32_t event, bool runNow, bool inputFromApplicationOnly);

// The index (0-21) of a single-bit clip event flag (0x1 to 0x200000), else -1.
int32_t clipEventIndex(uint32_t flag);
// Whether the mask has the event, for the events delivered once a frame (load, enter frame, unload,
// data, initialize, construct); false for every other event.
bool clipEventEnabled(uint32_t mask, uint32_t event);
inline void addClipEvents(uint32_t& mask, uint32_t bits) { mask |= bits; }

} // namespace tapestry
