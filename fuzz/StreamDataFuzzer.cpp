// libFuzzer target: a stream's data messages (the script-data tags of media files) and the commands
// a server sends a stream. The first byte picks the message type (bit 0: 15, the AMF3 form with its
// marker byte, else 18; with bit 3 the command types 17 and 20 instead, handed to the stream's
// command handler) and whether the bytes go through the data queue (bit 1), through the data queue
// of a stream that preloads its embedded data, followed by the marker that ends it (bit 2), or
// straight to the decoder; the rest is the body. A command's statuses and server calls reach the
// client, which walks their values. The body is decoded into at most 64 values: onMetaData and onXMPData are kept, the
// metadata's width, height and frame rate read, "|RtmpSampleAccess" applied, a Play.Complete
// message held, and any other name handed to the client with its values, which the handler walks;
// the in-buffer seek's metadata test reads the body's first value. Nothing may crash, read outside
// the input, leak or hang.
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamAudioCodec.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace tapestry;

class FuzzClassicPlayer final : public ClassicPlayer {
public:
    explicit FuzzClassicPlayer(tbgc::GC* gc)
        : m_gc(gc)
    {
    }
    tbgc::GC* collector() override { return m_gc; }
    bool canScriptAccess(const ScriptObject*) override { return true; }

private:
    tbgc::GC* m_gc;
};

class FuzzStreamPlayer final : public StreamPlayer {
public:
    uint32_t timerMillis() override { return m_now += 40; }
    int32_t contentVersion() override { return 12; }
    PlatformCriticalSection* mediaLock() override { return &m_lock; }

private:
    TMutex m_lock;
    uint32_t m_now = 0;
};

// The client's side: every value is turned into text, as a handler reading its arguments would.
struct Handlers final : NetStreamApiPeer {
    void deliverStatus(const char*, const char*, const char*, const std::vector<StatusExtra>&) override { }
    void onSeekPoint(double, double) override { }
    void onMetaData(double, int32_t, int32_t) override { }
    void callDataHandler(const char* name, ClassicPlayer&, const ScriptAtom* values, int32_t count, uint32_t) override
    {
        calls += name ? 1 : 0;
        for (int32_t i = 0; i < count; ++i) {
            char* text = toNewUtf8(values[i].unboxed());
            std::free(text);
        }
    }
    void callHandler(const char* name, ClassicPlayer& player, const ScriptAtom* values, int32_t count) override
    {
        callDataHandler(name, player, values, count, 0);
    }
    void deliverStatusObject(ClassicPlayer&, ScriptObject* info) override
    {
        ScriptAtom value = ScriptAtom::fromPointer(info, ScriptAtom::kObject);
        char* text = toNewUtf8(value);
        std::free(text);
    }
    bool callServerHandler(
        const char* name, ClassicPlayer& player, const ScriptAtom* values, int32_t count, ScriptAtom*) override
    {
        callDataHandler(name, player, values, count, 0);
        return count > 0;
    }
    int32_t calls = 0;
};

void ensureHeap()
{
    if (!tbgc::GCHeap::instance()) {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = UINT32_MAX;
        config.softLimitPages = 0;
        tbgc::GCHeap::init(config);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    ensureHeap();
    tbgc::enterRuntime([&] {
        auto* gc = new tbgc::GC(tbgc::GCHeap::instance(), tbgc::GCConfig());
        {
            tbgc::GCEnterScope scope;
            scope.create(gc);
            {
                FuzzClassicPlayer classic(gc);
                FuzzStreamPlayer player;
                StreamConnection connection(true, "null");
                NetStreamApiCore stream(&player, &classic, &connection, nullptr);
                Handlers handlers;
                stream.setPeer(&handlers);
                const bool command = data[0] & 8;
                const uint8_t type = command ? ((data[0] & 1) ? 17 : 20) : (data[0] & 1) ? 15 : 18;
                MediaMessage* message = MediaMessage::create(uint32_t(size - 1));
                if (message) {
                    message->setType(type);
                    message->setTimestamp(0);
                    if (size > 1)
                        std::memcpy(message->data(), data + 1, size - 1);
                    // The in-buffer seek's test for the metadata message it gives again.
                    if (BufferManager::isOnMetaData(message))
                        handlers.calls += 0;
                    if (command) {
                        stream.handleCommand(message);
                    } else if (data[0] & 4) {
                        stream.setBufferTime(1000);
                        stream.loadMetadataPending = true;
                        if (!stream.bufferManager.appendDataMessage(message))
                            stream.postMessage(message, false);
                        MediaMessage* marker = MediaMessage::create(0);
                        marker->setType(18);
                        if (!stream.bufferManager.appendDataMessage(marker))
                            marker->release();
                        for (int32_t i = 0; i < 4 && stream.serviceLoadMetadata(); ++i) { }
                    } else if (data[0] & 2) {
                        stream.setBufferTime(1000);
                        stream.postMessage(message, false);
                        for (int32_t i = 0; i < 4 && stream.serviceDataMessage(); ++i) { }
                        // A held Play.Complete goes out once playback has ended.
                        stream.playCompleteSent = true;
                        if (MediaMessage* held = stream.heldPlayComplete) {
                            stream.heldPlayComplete = nullptr;
                            stream.serviceDataMessage(held);
                        }
                    } else {
                        stream.serviceDataMessage(message);
                    }
                }
                stream.setPeer(nullptr);
            }
            gc->collect(false, true);
            scope.unlockWithoutEdgeWork();
        }
        delete gc;
    });
    return 0;
}
