// libFuzzer target: the channel items of values sent between workers, as a receiving worker decodes
// them. The first byte picks the serialized item's object encoding (3, or any other value as it is);
// the rest is the item's bytes. Each input's item travels through a channel (a limit of 1, as a
// sender held by the receiver would see it), is decoded in the receiving toplevel twice (each a fresh
// copy), and every value decoded is made into an item again and decoded once more, as a worker that
// passes it on would. Every input must end in values or a script error of the reader (EOFError,
// RangeError, ArgumentError, the stack overflow error), never a crash, a hang or an allocation that
// the input's length does not pay for.
#include "LibraryFuzzSupport.h"
#include "runtime/vm/builtins/BuiltinChannelItems.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/Channel.h"
#include "runtime/vm/workers/ChannelItem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace {

using namespace mvmplus;

void exercise(Toplevel* toplevel, const uint8_t* data, size_t size)
{
    uint32_t encoding = data[0];
    auto item = std::make_unique<SerializedChannelItem>(encoding, data + 1, static_cast<uint32_t>(size - 1));
    tapestry::FixedHeapRef<tapestry::Channel> channel(new tapestry::Channel(tapestry::Channel::nextSerial(), 0, 0));
    if (!channel->sendItem(nullptr, std::move(item), 1))
        return;
    std::unique_ptr<tapestry::ChannelItem> received;
    if (!channel->receiveItem(nullptr, false, received) || !received)
        return;
    Atom first = received->toAtom(toplevel);
    Atom second = received->toAtom(toplevel);
    for (Atom value : { first, second }) {
        std::unique_ptr<tapestry::ChannelItem> again(makeBuiltinChannelItem(toplevel, value));
        if (again)
            again->toAtom(toplevel);
    }
}

fuzz::StartedLibrary<>* started = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new fuzz::StartedLibrary<>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    MvmCore* core = started->core;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    fuzz::runGuarded(core, [&] { exercise(started->toplevel, data, size); });
    return 0;
}
