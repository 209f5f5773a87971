// The URLStream native object and its stream client: the events a transfer's reports become, in
// order, through the in-process provider and through a client the test drives (failures after data,
// completion held while the buffer is paused, redirects, refused headers, a closed player).

#include "generated/api/ApiLibrary/Ids/URLStream.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/URLStreamObject.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <type_traits>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;

// A listener that writes the event's type, and what its class adds, to the test's journal.
std::vector<std::string>* streamJournal = nullptr;
class JournalListener final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom* argv) override
    {
        mvmplus::Toplevel* toplevel = this->toplevel();
        Atom event = argv[1];
        std::string line = text(toplevel, toplevel->getPublicProperty(event, "type"));
        if (line == "progress") {
            line += " " + text(toplevel, toplevel->getPublicProperty(event, "bytesLoaded")) + "/"
                + text(toplevel, toplevel->getPublicProperty(event, "bytesTotal"));
        } else if (line == "httpStatus") {
            line += " " + text(toplevel, toplevel->getPublicProperty(event, "status"))
                + (toplevel->getPublicProperty(event, "redirected") == mvmplus::trueAtom ? " redirected" : "");
        } else if (line == "ioError" || line == "securityError") {
            line += " " + text(toplevel, toplevel->getPublicProperty(event, "errorID"));
        }
        streamJournal->push_back(line);
        return mvmplus::undefinedAtom;
    }
    static std::string text(mvmplus::Toplevel* toplevel, Atom value)
    {
        mvmplus::Utf8StringBuffer bytes(mvmplus::atomToString(toplevel->core(), value));
        return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
    }
};

// A transfer that reports nothing by itself: the test drives its client.
class DrivenTransfer final : public URLStreamTransfer {
public:
    using URLStreamTransfer::URLStreamTransfer;
    bool open(const URLStreamRequest& request) override
    {
        setFinalUrl(request.url);
        setStatus(status);
        return true;
    }
    static inline int32_t status = 0;
};
URLStreamTransfer* makeDrivenTransfer(ASyncPlayer* player, URLStreamCallback* client)
{
    return new DrivenTransfer(player, client);
}

class URLStreams : public test::PlayerCoreTest {
protected:
    URLStreams()
        : PlayerCoreTest(true)
    {
        streamJournal = &journal;
    }
    ~URLStreams() override
    {
        // Loads still running end with the test.
        for (size_t i = 0; i < streams; ++i)
            static_cast<URLStreamObject*>(f.rooted[kFirstStream + i])->closeClient();
        setURLStreamTransferFactory(nullptr);
        streamJournal = nullptr;
        std::fill(std::begin(f.rooted), std::end(f.rooted), nullptr);
    }
    // A new URLStream with a journal listener for each of its event types.
    URLStreamObject* newStream()
    {
        URLStreamObject* stream = URLStreamObject::fromAtom(construct(mvmplus::api::ClassNumber::URLStream));
        f.rooted[kFirstStream + streams++] = stream;
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(JournalListener), vtable->traits()->totalSize());
        auto* listener = ::new (BaseObject::allocate(core->gc(), size)) JournalListener(vtable, nullptr);
        f.rooted[1] = listener;
        for (const char* type : { "open", "progress", "httpStatus", "complete", "ioError", "securityError" })
            stream->addEventListener(core->internConstantString(type), listener, false, 0, false);
        return stream;
    }
    // Opens the URL with a client the test drives.
    URLStreamObjectClient* drive(URLStreamObject* stream, const char* url, int32_t status = 0)
    {
        setURLStreamTransferFactory(&makeDrivenTransfer);
        DrivenTransfer::status = status;
        URLStreamRequest request;
        request.url = url;
        // Opened at once, not in the player's queue: the test reports for the transfer.
        request.synchronous = true;
        EXPECT_TRUE(stream->open(request, nullptr, nullptr));
        return stream->client();
    }

    std::vector<std::string> journal;
    // The streams made, held in the collector's root from this slot on.
    static constexpr size_t kFirstStream = 2;
    size_t streams = 0;
};

TEST_F(URLStreams, AnInMemoryUrlLoadsThroughTheProviderInTransferOrder)
{
    InMemoryUrls::put("memory://tests/stream.bin", std::vector<uint8_t>(70000, 7));
    URLStreamObject* stream = newStream();
    URLStreamRequest request;
    request.url = "memory://tests/stream.bin";
    ASSERT_TRUE(stream->open(request, nullptr, nullptr));
    EXPECT_TRUE(journal.empty());
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal,
        (std::vector<std::string> {
            "open", "progress 65536/70000", "progress 70000/70000", "httpStatus 0", "complete" }));
    ASSERT_NE(stream->buffer(), nullptr);
    EXPECT_EQ(stream->buffer()->available(), 70000u);
    InMemoryUrls::remove("memory://tests/stream.bin");

    // A URL that cannot be read: the status, then "ioError" 2032.
    journal.clear();
    request.url = "memory://tests/missing.bin";
    ASSERT_TRUE(stream->open(request, nullptr, nullptr));
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal, (std::vector<std::string> { "httpStatus 0", "ioError 2032" }));
}

TEST_F(URLStreams, AStreamThatFailsAfterDataSendsTheStatusThenStreamError)
{
    URLStreamObject* stream = newStream();
    URLStreamObjectClient* client = drive(stream, "http://a.example/data.bin", 404);
    ASSERT_TRUE(client->opened());
    client->expectedLength(-1);
    const uint8_t bytes[3] = { 1, 2, 3 };
    client->data(bytes, 3);
    client->failed();
    // The load is over: a second report of its end changes nothing.
    client->failed();
    EXPECT_EQ(journal, (std::vector<std::string> { "open", "progress 3/0", "httpStatus 404", "ioError 2032" }));
    EXPECT_EQ(stream->bytesLoaded, 3u);
    EXPECT_EQ(stream->bytesTotal, 0u);
}

TEST_F(URLStreams, CompletionWaitsWhileTheBufferIsPausedAndFollowsTheResume)
{
    URLStreamObject* stream = newStream();
    URLStreamObjectClient* client = drive(stream, "http://a.example/data.bin", 200);
    client->opened();
    stream->buffer()->paused = true;
    const uint8_t bytes[2] = { 1, 2 };
    client->expectedLength(2);
    client->data(bytes, 2);
    client->complete();
    EXPECT_EQ(journal, (std::vector<std::string> { "open" }));
    EXPECT_TRUE(stream->completePending);
    stream->resume();
    EXPECT_EQ(journal, (std::vector<std::string> { "open", "progress 2/2", "httpStatus 200", "complete" }));
    EXPECT_FALSE(stream->completePending);
}

TEST_F(URLStreams, ARedirectGoesOnWithItsOwnUrlUnlessThePathCheckRefusesIt)
{
    struct Case {
        const char* to;
        const char* continuesWith; // null: refused
    };
    const Case cases[] = {
        // The first URL's query stays with the first host.
        { "http://b.example/page?z=2", "http://b.example/page?z=2" },
        { "  mhtml:https://b.example/archive.mht!part1", "https://b.example/archive.mht" },
        { "file:///etc/passwd", nullptr },
        { "app:/secrets.xml", nullptr },
        { "http://b.example/../../x", nullptr },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.to);
        journal.clear();
        URLStreamObject* stream = newStream();
        URLStreamObjectClient* client = drive(stream, "http://a.example/page?q=1", 302);
        client->opened();
        EXPECT_EQ(client->urlChanged(each.to), each.continuesWith != nullptr);
        if (each.continuesWith) {
            EXPECT_EQ(client->url(), each.continuesWith);
            client->complete();
            EXPECT_EQ(journal, (std::vector<std::string> { "open", "httpStatus 302 redirected", "complete" }));
        } else {
            EXPECT_EQ(client->url(), "http://a.example/page?q=1");
            EXPECT_EQ(journal, (std::vector<std::string> { "open", "httpStatus 302", "ioError 2032" }));
        }
        stream->closeClient();
    }
    // A redirect override wins over every URL the server names.
    URLStreamObject* stream = newStream();
    URLStreamObjectClient* client = drive(stream, "http://a.example/page?q=1");
    client->setRedirectOverride("https://c.example/fixed");
    EXPECT_TRUE(client->urlChanged("http://b.example/page?z=2"));
    EXPECT_EQ(client->url(), "https://c.example/fixed");
}

TEST_F(URLStreams, ARefusedHeaderEndsTheLoadWithSecurityError2170)
{
    URLStreamObject* stream = newStream();
    URLStreamObjectClient* client = drive(stream, "http://a.example/upload", 0);
    client->refuseHeader("X-Secret");
    EXPECT_EQ(journal, (std::vector<std::string> { "httpStatus 0", "securityError 2170" }));
    EXPECT_EQ(stream->client(), nullptr);
}

TEST_F(URLStreams, AClosedStreamOrAGonePlayerSendsNothing)
{
    InMemoryUrls::put("memory://tests/closed.bin", std::vector<uint8_t>(10, 1));
    URLStreamObject* stream = newStream();
    URLStreamRequest request;
    request.url = "memory://tests/closed.bin";
    ASSERT_TRUE(stream->open(request, nullptr, nullptr));
    stream->closeClient();
    player.drainAsyncMessages(1000);
    EXPECT_TRUE(journal.empty());

    // Closing the player ends its loads: the client goes, and nothing more is sent.
    ASSERT_NE(drive(stream, "http://a.example/late.bin", 200), nullptr);
    player.close();
    EXPECT_EQ(stream->client(), nullptr);
    EXPECT_FALSE(stream->isPlayerAlive());
    stream->notifyComplete();
    stream->dispatchHttpStatus();
    EXPECT_TRUE(journal.empty());
    InMemoryUrls::remove("memory://tests/closed.bin");
}

// URLLoader's native object: a dispatcher holding the class's five fields, the stream among them.
static_assert(std::is_base_of_v<EventDispatcherObject, URLLoaderObject>);
static_assert(std::is_same_v<decltype(URLLoaderObject::m_slots.stream), URLStreamObject*>);
static_assert(std::is_same_v<decltype(URLLoaderObject::m_slots.bytesTotal), uint32_t>);

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// The natives scripts call: load's checks and queue, the reads with their errors, the settings.
TEST_F(URLStreams, ScriptsLoadAndReadThroughTheNatives)
{
    makeRemoteContext();
    InMemoryUrls::put("http://a.example/data.bin", { 0, 0, 0, 5, 1, 2, 3 });
    InMemoryUrls::put("http://a.example/other.bin", { 9 });
    URLStreamObject* stream = newStream();
    Atom self = stream->toAtom();
    auto idOf = [&](const char* method, std::vector<Atom> arguments = {}) {
        return errorIdOf(thrownBy([&] { callMethod(self, method, arguments); }));
    };
    // Without a load: every read, bytesAvailable and close raise 2029.
    EXPECT_EQ(idOf("readInt"), kErrorUrlStreamNotOpen);
    EXPECT_EQ(idOf("close"), kErrorUrlStreamNotOpen);
    EXPECT_EQ(errorIdOf(thrownBy([&] { get(self, "bytesAvailable"); })), kErrorUrlStreamNotOpen);
    EXPECT_EQ(idOf("load", { mvmplus::nullObjectAtom }), mvmplus::kErrorNullParameter);
    EXPECT_EQ(get(self, "connected"), mvmplus::falseAtom);

    // A second load ends the first without a word: only the second's events come.
    Atom other = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("http://a.example/other.bin") }));
    Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("http://a.example/data.bin") }));
    callMethod(self, "load", { other });
    callMethod(self, "load", { request });
    // The streams start from the player's queue, not within load.
    EXPECT_TRUE(journal.empty());
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal, (std::vector<std::string> { "open", "progress 7/7", "httpStatus 0", "complete" }));

    EXPECT_EQ(get(self, "connected"), mvmplus::trueAtom);
    EXPECT_EQ(text(get(self, "endian")), "bigEndian");
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(self, "readInt")), 5);
    // Three bytes left: readInt raises the end-of-file error and leaves them readable.
    EXPECT_EQ(idOf("readInt"), mvmplus::kErrorReadPastEnd);
    EXPECT_EQ(number(self, "bytesAvailable"), 3);
    // The byte order applies to the live reader; only the two names are accepted.
    EXPECT_EQ(errorIdOf(thrownBy([&] { toplevel->setPublicProperty(self, "endian", stringAtom("LITTLEENDIAN")); })),
        mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(errorIdOf(thrownBy([&] { toplevel->setPublicProperty(self, "endian", mvmplus::nullObjectAtom); })),
        mvmplus::kErrorNullParameter);
    toplevel->setPublicProperty(self, "endian", stringAtom("littleEndian"));
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(self, "readUnsignedShort")), 0x0201);
    EXPECT_EQ(errorIdOf(thrownBy(
                  [&] { toplevel->setPublicProperty(self, "objectEncoding", mvmplus::intAtom(core.get(), 1)); })),
        mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(idOf("readBytes", { mvmplus::nullObjectAtom }), mvmplus::kErrorNullParameter);
    EXPECT_EQ(idOf("readMultiByte", { mvmplus::intAtom(core.get(), 1), mvmplus::nullObjectAtom }),
        mvmplus::kErrorNullParameter);

    // A close while readObject decodes is refused; afterwards it ends the load.
    stream->readObjectDepth = 1;
    EXPECT_EQ(idOf("close"), kErrorUrlStreamNotOpen);
    stream->readObjectDepth = 0;
    callMethod(self, "close");
    EXPECT_EQ(get(self, "connected"), mvmplus::falseAtom);
    InMemoryUrls::remove("http://a.example/data.bin");
    InMemoryUrls::remove("http://a.example/other.bin");
}

} // namespace
} // namespace tapestry
