// libFuzzer target: the clip actions of a placement. The first byte picks the content version (5 or
// 6, and so 16- or 32-bit flags), the second the event fired (a bit from 0 to 21) and the third its
// key code; the rest is a placement's clip-actions field (reserved word, all-events word, records of
// flags, size, key code and actions). The field is recorded twice (as two blocks), every event is
// fired to the timeline's lists, to a given list and to the second list, and the ownership test asks
// about every position. Every queued record must lie inside the data; nothing may crash, read outside
// the field or hang.
#include "runtime/movie/ActionList.h"
#include "runtime/movie/ClipActions.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TagReader.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/movie/TimelineLists.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace tapestry;

class ContextHost final : public TimelineHost {
public:
    SecurityContext* securityContextOf(ScriptThread&) override { return reinterpret_cast<SecurityContext*>(this); }
};

// Every live record of the list lies inside the data.
void checkQueued(const ActionList& list, int32_t dataLength)
{
    for (ActionRecord* record = list.head(); record; record = record->next) {
        if (!record->hasActionData())
            continue;
        if (record->position < 0 || record->length < 0 || record->position + record->length > dataLength)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 65536)
        return 0;
    const int32_t version = data[0] & 1 ? 6 : 5;
    const uint32_t event = 1u << (data[1] % 22);
    const int32_t keyCode = data[2];
    std::vector<uint8_t> field(data + 3, data + size);
    const auto length = static_cast<int32_t>(field.size());

    ContextHost host;
    TimelineLists lists;
    ScriptThread clip(nullptr);
    clip.setHost(&host);
    clip.attachToLists(&lists);
    TagReader source;
    source.attach(field.data(), 0, length);
    {
        ClipActions actions(source, &clip);
        actions.record(0, length, 0, version);
        actions.record(0, length / 2, 10, version);
        (void)actions.events();
        ActionList given;
        for (int32_t bit = 0; bit < 22; ++bit)
            actions.fire(1u << bit, keyCode, bit & 1, nullptr);
        actions.fire(event, keyCode, false, &given);
        actions.fire(event, keyCode, true, nullptr);
        for (int32_t position = 0; position <= length && position < 512; ++position)
            (void)actions.ownsActions(position, -1);
        checkQueued(given, length);
        for (const ActionList& list : lists.actionLists)
            checkQueued(list, length);
    }
    (void)clipEventIndex(event);
    (void)clipEventEnabled(event, data[1]);
    return 0;
}
