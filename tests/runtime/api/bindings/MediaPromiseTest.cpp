// lumen.media::InputMediaStream and lumen.media::MediaPromise over a medium kept in memory: the
// loader releases its bytes in 8192-byte steps with a progress event each, then "complete"; reads
// before the medium is made, past the released bytes and with bad settings raise their errors; a
// promise opens its stream and relays the stream's events until "close".
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/InputMediaStream.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/MediaPromiseObjects.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// A medium of `size` bytes whose byte i is i mod 251.
class CountingMedium final : public MediaSource {
public:
    explicit CountingMedium(uint32_t size)
        : m_size(size)
    {
    }
    bool load() override { return m_loaded = true; }
    bool isLoaded() override { return m_loaded; }
    uint32_t availableSize() override { return m_loaded ? m_size : 0; }
    bool readAt(uint8_t* destination, uint32_t offset, uint32_t length) override
    {
        if (!m_loaded || offset > m_size || m_size - offset < length)
            return false;
        for (uint32_t i = 0; i < length; ++i)
            destination[i] = uint8_t((offset + i) % 251);
        return true;
    }

private:
    uint32_t m_size;
    std::atomic<bool> m_loaded { false };
};

class MediaPromiseNatives : public test::PlayerCoreTest {
protected:
    // With a debugger, errors carry their messages.
    MediaPromiseNatives()
        : PlayerCoreTest(true)
    {
        makeRemoteContext();
    }

    Atom newStream(uint32_t size)
    {
        Atom stream = hold(construct(ids::InputMediaStream));
        streamOf(stream)->attachMediaSource(std::make_unique<CountingMedium>(size));
        return stream;
    }
    static InputMediaStreamObject* streamOf(Atom stream)
    {
        return static_cast<InputMediaStreamObject*>(mvmplus::atomObject(stream));
    }
    // Each event of the types on the target goes into `heard` ("progress 8192/20000", "complete").
    void listen(Atom target, std::function<void(Atom)> also = nullptr)
    {
        for (const char* type : { "progress", "complete", "close", "ioError" }) {
            Atom listener = nativeFunction([this, also](int32_t, Atom* argv) {
                Atom event = argv[1];
                std::string line = text(get(event, "type"));
                if (line == "progress")
                    line += " " + std::to_string(int64_t(number(event, "bytesLoaded"))) + "/"
                        + std::to_string(int64_t(number(event, "bytesTotal")));
                heard.push_back(line);
                if (also)
                    also(event);
                return mvmplus::undefinedAtom;
            });
            EventDispatcherObject::fromAtom(target)->addEventListener(core->internConstantString(type),
                static_cast<mvmplus::FunctionObject*>(mvmplus::atomObject(listener)), false, 0, false);
        }
    }
    // Runs the player's messages until the event `last` was heard (at most five seconds); a drain
    // may hand over the loader's next step behind it.
    bool runUntil(const char* last)
    {
        for (int i = 0; i < 5000; ++i) {
            player.drainAsyncMessages(10);
            if (std::find(heard.begin(), heard.end(), last) != heard.end())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    Atom byteArray()
    {
        mvmplus::ClassClosure* bytes = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { bytes->toAtom() };
        return hold(bytes->construct(0, argv));
    }

    std::vector<std::string> heard;
};

TEST_F(MediaPromiseNatives, AMediumIsReleasedInStepsOfEightKilobytes)
{
    Atom stream = newStream(20000);
    // Not made yet: nothing to read.
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(stream, "readByte"); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIOError));
    EXPECT_EQ(errorIdOf(thrown), kErrorUrlStreamNotOpen);

    int32_t firstAvailable = -1;
    int32_t overReadError = 0;
    listen(stream, [&](Atom event) {
        if (firstAvailable >= 0 || text(get(event, "type")) != "progress")
            return;
        firstAvailable = int32_t(number(stream, "bytesAvailable"));
        // The loader may release its next step while this handler runs, so the read asks for more
        // than the whole medium: past what was released whenever it is made.
        Atom bytes = byteArray();
        overReadError = errorIdOf(thrownBy([&] {
            callMethod(stream, "readBytes", { bytes, mvmplus::integerAtom(0), mvmplus::integerAtom(20001) });
        }));
    });
    callMethod(stream, "open");
    ASSERT_TRUE(runUntil("complete")) << ::testing::PrintToString(heard);
    EXPECT_EQ(heard,
        (std::vector<std::string> {
            "progress 8192/20000", "progress 16384/20000", "progress 20000/20000", "complete" }));
    // Whole steps: the first one, or more when the loader went on before the handler read it.
    EXPECT_GE(firstAvailable, 8192);
    EXPECT_EQ(firstAvailable % 8192, 0);
    EXPECT_EQ(overReadError, mvmplus::kErrorReadPastEnd);
    // Everything released reads back in the stream's byte order.
    EXPECT_EQ(number(stream, "bytesAvailable"), 20000);
    EXPECT_EQ(mvmplus::atomToNumber(callMethod(stream, "readUnsignedShort")), 0x0001);
    toplevel->setPublicProperty(stream, "endian", stringAtom("littleEndian"));
    EXPECT_EQ(mvmplus::atomToNumber(callMethod(stream, "readUnsignedShort")), 0x0302);
    EXPECT_EQ(text(get(stream, "endian")), "littleEndian");
    EXPECT_EQ(number(stream, "bytesAvailable"), 20000 - 4);
}

TEST_F(MediaPromiseNatives, BadSettingsRaiseTheirErrorsNamingTheParameter)
{
    Atom stream = newStream(10);
    struct Case {
        const char* property;
        Atom value;
        int32_t id;
        const char* named;
    };
    for (const Case& c : { Case { "endian", stringAtom("BIGENDIAN"), mvmplus::kErrorParameterNotAccepted, "type" },
             Case { "endian", mvmplus::nullStringAtom, mvmplus::kErrorNullParameter, "endian" },
             Case {
                 "objectEncoding", mvmplus::integerAtom(1), mvmplus::kErrorParameterNotAccepted, "objectEncoding" } }) {
        mvmplus::Exception* thrown = thrownBy([&] { toplevel->setPublicProperty(stream, c.property, c.value); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << c.property;
        EXPECT_EQ(errorIdOf(thrown), c.id) << c.property;
        EXPECT_NE(messageOf(thrown).find(c.named), std::string::npos) << "[" << messageOf(thrown) << "]";
    }
    EXPECT_EQ(text(get(stream, "endian")), "bigEndian");
    toplevel->setPublicProperty(stream, "objectEncoding", mvmplus::integerAtom(0));
    EXPECT_EQ(number(stream, "objectEncoding"), 0);
}

// The loader does not release a step before the previous one was handled; closing while it waits
// wakes it, "close" follows and the bytes released so far stay readable.
TEST_F(MediaPromiseNatives, ClosingWhileTheLoaderWaitsGivesCloseAndKeepsTheReleasedBytes)
{
    Atom stream = newStream(100000);
    listen(stream);
    callMethod(stream, "open");
    ASSERT_TRUE(runUntil("progress 8192/100000"));
    // The next step waits for the player (not drained here) until the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    callMethod(stream, "close");
    ASSERT_TRUE(runUntil("close")) << ::testing::PrintToString(heard);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "complete"), 0);
    const double available = number(stream, "bytesAvailable");
    EXPECT_GE(available, 8192);
    EXPECT_LT(available, 100000);
    Atom bytes = byteArray();
    callMethod(stream, "readBytes", { bytes, mvmplus::integerAtom(0), mvmplus::integerAtom(0) });
    EXPECT_EQ(number(bytes, "length"), available);
    EXPECT_EQ(number(stream, "bytesAvailable"), 0);
}

TEST_F(MediaPromiseNatives, APromiseOpensItsStreamAndRelaysItsEventsUntilClose)
{
    auto* promise = MediaPromiseObject::create(toplevel);
    Atom promiseAtom = hold(promise->toAtom());
    // Nothing filled: no URL, no stream, open answers null.
    EXPECT_TRUE(mvmplus::atomIsNull(get(promiseAtom, "mediaType")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(promiseAtom, "relativePath")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(promiseAtom, "file")));
    EXPECT_EQ(get(promiseAtom, "isAsync"), mvmplus::trueAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(callMethod(promiseAtom, "open")));

    Atom stream = newStream(9000);
    promise->setStream(streamOf(stream), core->internConstantString("image"));
    EXPECT_EQ(text(get(promiseAtom, "mediaType")), "image");
    listen(promiseAtom);
    EXPECT_EQ(callMethod(promiseAtom, "open"), stream);
    ASSERT_TRUE(runUntil("complete")) << ::testing::PrintToString(heard);
    EXPECT_EQ(heard, (std::vector<std::string> { "progress 8192/9000", "progress 9000/9000", "complete" }));
    // A close relayed ends the relay: a later event of the stream does not reach the promise.
    heard.clear();
    callMethod(stream, "open");
    callMethod(promiseAtom, "close");
    ASSERT_TRUE(runUntil("close")) << ::testing::PrintToString(heard);
    heard.clear();
    EventDispatcherObject::fromAtom(stream)->dispatchSimpleEvent(core->internConstantString("complete"), false, false);
    EXPECT_TRUE(heard.empty());
}

TEST_F(MediaPromiseNatives, AFilePromiseGivesItsUrlAsAFile)
{
    auto* promise = MediaPromiseObject::create(toplevel);
    Atom promiseAtom = hold(promise->toAtom());
    promise->setFile(core->internConstantString("file:///tmp/Documents/CameraRoll/video-1.flv"),
        core->internConstantString("video"), core->internConstantString("video-1.flv"));
    EXPECT_EQ(text(get(promiseAtom, "relativePath")), "video-1.flv");
    EXPECT_EQ(text(get(promiseAtom, "mediaType")), "video");
    Atom file = mvmplus::undefinedAtom;
    mvmplus::Exception* thrown = thrownBy([&] { file = get(promiseAtom, "file"); });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    ASSERT_TRUE(mvmplus::atomIsObject(file));
    EXPECT_TRUE(toplevel->apiClass(ids::File)->isInstance(file));
    EXPECT_NE(get(promiseAtom, "file"), file) << "a new File on every read";
}

} // namespace
} // namespace tapestry
