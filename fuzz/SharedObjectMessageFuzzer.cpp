// libFuzzer target: shared-object messages a server sends a remote shared object. Byte 0: bits 0-1
// pick the message type (19, 16, 15, 19), bit 2 the object encoding (0 or 3), bit 3 the older
// model, bit 4 sends AMF3 messages, bit 5 skips the use success, so that the object still waits
// for its connection. The rest is messages, each a u16 length and that many bytes (the last one
// takes what is left). Between the messages the object sets a property and sends its changes, and
// at the end it closes. Every input must end with each pending state 1, 2 or 3 and the object
// disconnected: never a crash, a read outside the input or a hang.
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/RemoteSharedObject.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace tapestry;

struct Sink : RemoteSharedObject::Client {
    size_t reports = 0;
    void sync(const std::vector<RemoteSharedObject::Change>& changes) override { reports += changes.size() + 1; }
    void status(const std::string&, const std::string&) override { ++reports; }
    void call(const std::string&, const std::vector<mvmplus::EncodedValue>& arguments) override
    {
        if (arguments.size() > RemoteSharedObject::kMaxCallValues)
            std::abort();
        ++reports;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 17)
        return 0;
    static constexpr uint8_t kTypes[4] = { 19, 16, 15, 19 };
    const uint8_t options = data[0];
    const uint8_t type = kTypes[options & 3];
    const uint32_t encoding = (options & 4) ? 3 : 0;
    Sink sink;
    RemoteSharedObject object("so", 2, &sink, options & 16);
    object.olderModel = options & 8;
    size_t sentBytes = 0;
    object.connect([&sentBytes](MediaMessage* m) { sentBytes += m->length(); }, std::nullopt, 0);
    if (!(options & 32)) {
        const uint8_t useSuccess[] = { 0, 2, 's', 'o', 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 11, 0, 0, 0, 0 };
        object.receive(useSuccess, sizeof useSuccess, 19, 0);
    }
    size_t at = 1;
    double now = 0;
    while (at < size) {
        size_t length = size - at;
        if (length >= 2) {
            size_t declared = (size_t(data[at]) << 8) | data[at + 1];
            at += 2;
            length = std::min(declared, size - at);
        }
        object.receive(data + at, length, type, encoding);
        at += length;
        mvmplus::EncodedValue value;
        mvmplus::writeAmf0Number(value, now);
        object.set(now == 0 ? "a" : "b", value);
        now += 50;
        object.sendChanges(false, now);
    }
    object.close(now);
    for (const auto& [name, state] : object.pending()) {
        if (state < 1 || state > 3)
            std::abort();
    }
    if (object.connected)
        std::abort();
    return 0;
}
