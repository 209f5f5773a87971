// The URLStream native object and its stream client: the events a transfer's reports become, in
// order, through the in-process provider and through a client the test drives (failures after data,
// completion held while the buffer is paused, redirects, refused headers, a closed player).

#include "generated/api/ApiLibrary/Ids/URLStream.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/URLVariables.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/URLRequestObject.h"
#include "runtime/api/natives/URLStreamObject.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/net/CrossDomainCache.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/net/Sha256.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <type_traits>
#include <unistd.h>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;

// A listener that writes the event's type, and what its class adds, to the test's journal.
std::vector<std::string>* streamJournal = nullptr;
// Acts as the script function itself: it overrides call(), so it can be registered as a listener
// without any script. It writes through a pointer that the URLStreams fixture sets and clears, so
// an event may reach it just while such a fixture exists.
class StreamJournalListener final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom* argv) override
    {
        mvmplus::Toplevel* toplevel = this->toplevel();
        Atom event = argv[1];
        std::string line = text(toplevel, toplevel->getPublicProperty(event, "type"));
        // Some types carry more than their name, so a line reads "progress 3/7", "httpStatus 302
        // redirected" or "ioError 2032"; other types give the bare name. The expected journals in
        // the tests are written in this form.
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
        // The text is copied out with its explicit length while the UTF-8 buffer still exists; the
        // buffer ends with this method.
        mvmplus::Utf8StringBuffer bytes(mvmplus::atomToString(toplevel->core(), value));
        return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
    }
};

// A transfer that reports nothing by itself: the test drives its client.
class DrivenTransfer final : public URLStreamTransfer {
public:
    using URLStreamTransfer::URLStreamTransfer;
    // Reports success without any callback, so a stream opened on it stays silent until the test
    // calls its client. The final URL and the status are set here because no server answers, and
    // the request is kept so that a test can look at what would have been sent.
    bool open(const URLStreamRequest& request) override
    {
        opened = request;
        setFinalUrl(request.url);
        setStatus(status);
        return true;
    }
    // Notes the client's decision on a redirect that had to wait for permission, instead of acting
    // on it.
    void continueAfterUrlCheck(bool allowed) override { answers.push_back(allowed ? "follow" : "stop"); }
    // Static because the stream gets its transfer from a factory, out of the test's reach. The
    // status has to be set before open(), and answers and opened keep their last values across
    // tests until they are cleared.
    static inline int32_t status = 0;
    static inline std::vector<std::string> answers;
    static inline URLStreamRequest opened;
};
URLStreamTransfer* makeDrivenTransfer(ASyncPlayer* player, URLStreamCallback* client)
{
    return new DrivenTransfer(player, client);
}

// Collects the events of the streams it makes in one journal. newStream() makes a stream with its
// listeners; then the test either opens a URL and lets drainAsyncMessages() move the load on, or
// calls drive() and makes the transfer's reports itself.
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
        // Cleared after the loads are closed, so that an event sent while one closes would still
        // find a journal.
        streamJournal = nullptr;
        std::fill(std::begin(f.rooted), std::end(f.rooted), nullptr);
    }
    // A page of http://a.example/ in the remote sandbox, the player's current context.
    void makeRemotePage()
    {
        makeRemoteContext();
        remoteOrigin.kind = kSandboxRemote;
    }
    // A new URLStream with a journal listener for each of its event types.
    URLStreamObject* newStream()
    {
        // Held as well as rooted: the reference-count reaper does not look at the root slots.
        URLStreamObject* stream = URLStreamObject::fromAtom(hold(construct(mvmplus::api::ClassNumber::URLStream)));
        // Slot 1 belongs to the listener and the streams follow from slot 2. A slot is not given
        // back before the test ends, so the array's size limits how many streams one test can
        // make.
        f.rooted[kFirstStream + streams++] = stream;
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        // The listener borrows Object's vtable, so its memory has to be large enough for what
        // those traits describe as well as for the C++ class; the larger of the two sizes is
        // allocated.
        size_t size = std::max<size_t>(sizeof(StreamJournalListener), vtable->traits()->totalSize());
        auto* listener = ::new (BaseObject::allocate(core->gc(), size)) StreamJournalListener(vtable, nullptr);
        // A later call overwrites this slot, so a test that takes the listener from it gets the
        // newest one.
        f.rooted[1] = listener;
        for (const char* type : { "open", "progress", "httpStatus", "complete", "ioError", "securityError" })
            stream->addEventListener(core->internConstantString(type), listener, false, 0, false);
        return stream;
    }
    // Opens the URL with a client the test drives.
    URLStreamObjectClient* drive(URLStreamObject* stream, const char* url, int32_t status = 0)
    {
        player.platformServices().urlStreamTransfer = &makeDrivenTransfer;
        // Must be set before open(), since the transfer copies it there.
        DrivenTransfer::status = status;
        URLStreamRequest request;
        request.url = url;
        // Opened at once, not in the player's queue: the test reports for the transfer.
        request.synchronous = true;
        EXPECT_TRUE(stream->open(request, nullptr, nullptr));
        // The pointer is for use while the load lasts: a load that ends with a security error, or
        // a closed player, leaves the stream without a client.
        return stream->client();
    }

    std::vector<std::string> journal;
    // The streams made, held in the collector's root from this slot on.
    static constexpr size_t kFirstStream = 2;
    size_t streams = 0;
};

TEST_F(URLStreams, AnInMemoryUrlLoadsThroughTheProviderInTransferOrder)
{
    // The 70000 bytes do not fit into one block of 65536, so the load reports two steps: 65536,
    // then the remaining 4464 to reach 70000.
    InMemoryUrls::put("memory://tests/stream.bin", std::vector<uint8_t>(70000, 7));
    URLStreamObject* stream = newStream();
    URLStreamRequest request;
    request.url = "memory://tests/stream.bin";
    ASSERT_TRUE(stream->open(request, nullptr, nullptr));
    // open() just queues the load; the events come when the player's messages are drained.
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
    // The same stream is opened again. A load that fails before it has any data sends no open
    // event.
    request.url = "memory://tests/missing.bin";
    ASSERT_TRUE(stream->open(request, nullptr, nullptr));
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal, (std::vector<std::string> { "httpStatus 0", "ioError 2032" }));
}

TEST_F(URLStreams, ALocalFileReadByApplicationContentCompletesWhateverItsSize)
{
    // Application content may read local files: its permission is answered within the question, and
    // a file of up to one block is then read, and completes, within the transfer's open.
    makeRemoteContext();
    remoteOrigin.kind = kSandboxApplication;
    remoteOrigin.isApplication = true;
    // mkdtemp() replaces the X characters in place, so the name must be a writable array.
    char pattern[] = "/tmp/tapestry-stream-file-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string file = std::string(pattern) + "/data.bin";
    // The sizes cover an empty file, a short one, exactly one block, and one byte more, which
    // needs a second block. The checks are the same for each, so it must not matter whether the
    // reading ends inside open() or later.
    for (size_t size : { size_t { 0 }, size_t { 3 }, size_t { LocalURLStreamProvider::kBlockSize },
             size_t { LocalURLStreamProvider::kBlockSize + 1 } }) {
        SCOPED_TRACE(size);
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the load opens it.
        std::ofstream(file, std::ios::binary) << std::string(size, 'x');
        journal.clear();
        URLStreamObject* stream = newStream();
        URLStreamRequest request;
        request.url = "file://" + file;
        ASSERT_TRUE(stream->open(request, nullptr, remoteContext.get()));
        // Drains and waits up to 50 times, 2 ms apart, as the read need not be finished by the
        // first drain. The bound ends the loop after about 100 ms of sleeping when complete does
        // not come.
        for (int i = 0; i < 50 && (journal.empty() || journal.back() != "complete"); ++i) {
            player.drainAsyncMessages(1000);
            if (journal.empty() || journal.back() != "complete")
                ::usleep(2000);
        }
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.front(), "open");
        EXPECT_EQ(journal.back(), "complete");
        ASSERT_NE(stream->buffer(), nullptr);
        EXPECT_EQ(stream->buffer()->available(), size);
        stream->closeClient();
    }
    // The URL a local read starts with is checked as it starts: one that climbs out of its folder,
    // plainly or escaped, reads nothing.
    std::filesystem::create_directories(std::string(pattern) + "/inner");
    // Both spellings lead to data.bin, which exists, as does the folder inner. The error therefore
    // comes from the check of the path and not from a missing file; %2e%2e is the escaped form of
    // the two dots.
    for (const char* climb : { "/inner/../data.bin", "/inner/%2e%2e/data.bin" }) {
        SCOPED_TRACE(climb);
        journal.clear();
        URLStreamObject* stream = newStream();
        URLStreamRequest request;
        request.url = "file://" + std::string(pattern) + climb;
        ASSERT_TRUE(stream->open(request, nullptr, remoteContext.get()));
        player.drainAsyncMessages(1000);
        EXPECT_EQ(journal, (std::vector<std::string> { "httpStatus 0", "ioError 2032" }));
        stream->closeClient();
    }
    std::filesystem::remove_all(pattern);
}

TEST_F(URLStreams, ALocalUrlTheCoreMapsToAFileReadsThatFile)
{
    makeRemoteContext();
    remoteOrigin.kind = kSandboxApplication;
    remoteOrigin.isApplication = true;
    char pattern[] = "/tmp/tapestry-stream-map-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The two files differ in length, 7 bytes against 3, so the count alone tells which one was
    // read.
    const std::string mappedFile = std::string(pattern) + "/mapped.bin";
    const std::string ownFile = std::string(pattern) + "/own.bin";
    std::ofstream(mappedFile, std::ios::binary) << "mapped!";
    std::ofstream(ownFile, std::ios::binary) << "own";
    core->urlPaths().map("file://" + ownFile, mappedFile);
    core->urlPaths().map("http://a.example/data.bin", mappedFile);
    UrlResolution record;
    ASSERT_TRUE(core->lookupUrlMapping(("file://" + ownFile).c_str(), record));
    EXPECT_STREQ(record.url(), ("file://" + mappedFile).c_str());
    EXPECT_FALSE(core->lookupUrlMapping("file:///elsewhere.bin", record));
    // Returns the number of bytes ready to read, or 0 when the load left no buffer. The wait ends
    // early on complete alone, so a failing load goes through all 50 rounds.
    auto read = [&](const std::string& url) {
        journal.clear();
        URLStreamObject* stream = newStream();
        URLStreamRequest request;
        request.url = url;
        EXPECT_TRUE(stream->open(request, nullptr, remoteContext.get()));
        for (int i = 0; i < 50 && (journal.empty() || journal.back() != "complete"); ++i) {
            player.drainAsyncMessages(1000);
            if (journal.empty() || journal.back() != "complete")
                ::usleep(2000);
        }
        size_t available = stream->buffer() ? stream->buffer()->available() : 0;
        stream->closeClient();
        return available;
    };
    // The mapped URL reads the other file, also with a query; an unmapped one reads its own.
    EXPECT_EQ(read("file://" + ownFile), 7u);
    EXPECT_EQ(read("file://" + ownFile + "?v=2"), 7u);
    core->urlPaths().unmap("file://" + ownFile);
    EXPECT_EQ(read("file://" + ownFile), 3u);
    // Only local URLs are mapped: a network URL is never read from a file.
    player.platformServices().urlStreamTransfer
        = [](ASyncPlayer* owner, URLStreamCallback* client) -> URLStreamTransfer* {
        // The in-process provider now gets the network URL as well, and a mapping for that URL
        // exists, so the 0 bytes below show that the mapping is not used for it.
        return new LocalURLStreamProvider(owner, client);
    };
    EXPECT_EQ(read("http://a.example/data.bin"), 0u);
    EXPECT_EQ(journal.back(), "ioError 2032");
    std::filesystem::remove_all(pattern);
}

TEST_F(URLStreams, AStreamThatFailsAfterDataSendsTheStatusThenStreamError)
{
    URLStreamObject* stream = newStream();
    URLStreamObjectClient* client = drive(stream, "http://a.example/data.bin", 404);
    ASSERT_TRUE(client->opened());
    // A length of -1 means that it is not known. The total is then reported as 0, which makes the
    // event "progress 3/0".
    client->expectedLength(-1);
    const uint8_t bytes[3] = { 1, 2, 3 };
    client->data(bytes, 3);
    client->failed();
    // The load is over: a second report of its end changes nothing.
    client->failed();
    // The status goes out when the load ends, so it follows the progress and precedes the error.
    EXPECT_EQ(journal, (std::vector<std::string> { "open", "progress 3/0", "httpStatus 404", "ioError 2032" }));
    EXPECT_EQ(stream->bytesLoaded, 3u);
    EXPECT_EQ(stream->bytesTotal, 0u);
}

TEST_F(URLStreams, CompletionWaitsWhileTheBufferIsPausedAndFollowsTheResume)
{
    URLStreamObject* stream = newStream();
    URLStreamObjectClient* client = drive(stream, "http://a.example/data.bin", 200);
    client->opened();
    // Set before the data arrives. While paused, the stream holds back the progress as well as the
    // end of the load, and it remembers the end in completePending.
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
    // From the mhtml URL the spaces in front and the part from the exclamation mark on are
    // dropped, and the first URL's query is not added. A local file, an app URL and a path that
    // climbs above the site's root are refused.
    const Case cases[] = {
        // A URL with a query of its own keeps it; one without takes the first URL's.
        { "http://b.example/page?z=2", "http://b.example/page?z=2" },
        { "http://b.example/plain", "http://b.example/plain?q=1" },
        { "  mhtml:https://b.example/archive.mht!part1", "mhtml:https://b.example/archive.mht" },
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
            // No data was reported, so there is no progress line. The status is marked as
            // redirected because the load went on at another URL.
            EXPECT_EQ(journal, (std::vector<std::string> { "open", "httpStatus 302 redirected", "complete" }));
        } else {
            // A refusal ends the load at once: the first URL stays, and the status is not marked
            // as redirected.
            EXPECT_EQ(client->url(), "http://a.example/page?q=1");
            EXPECT_EQ(journal, (std::vector<std::string> { "open", "httpStatus 302", "ioError 2032" }));
        }
        stream->closeClient();
    }
    // A redirect override wins over every URL the server names.
    URLStreamObject* stream = newStream();
    URLStreamObjectClient* client = drive(stream, "http://a.example/page?q=1");
    // Set before the redirect is reported, and then used exactly as given: the first URL's ?q=1 is
    // not added to it.
    client->setRedirectOverride("https://c.example/fixed");
    EXPECT_TRUE(client->urlChanged("http://b.example/page?z=2"));
    EXPECT_EQ(client->url(), "https://c.example/fixed");
}

TEST_F(URLStreams, ARefusedHeaderEndsTheLoadWithSecurityError2170)
{
    URLStreamObject* stream = newStream();
    URLStreamObjectClient* client = drive(stream, "http://a.example/upload", 0);
    // Ends the load and takes the client from the stream, so the local pointer must not be used
    // afterwards. There is no open event, as the transfer had not reported that it opened.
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
    // Closed while the load is still in the player's queue, so draining the queue afterwards
    // brings no events.
    stream->closeClient();
    player.drainAsyncMessages(1000);
    EXPECT_TRUE(journal.empty());

    // Closing the player ends its loads: the client goes, and nothing more is sent.
    ASSERT_NE(drive(stream, "http://a.example/late.bin", 200), nullptr);
    player.close();
    EXPECT_EQ(stream->client(), nullptr);
    EXPECT_FALSE(stream->isPlayerAlive());
    // Called by hand on a stream whose player is gone: both methods have to return without sending
    // an event.
    stream->notifyComplete();
    stream->dispatchHttpStatus();
    EXPECT_TRUE(journal.empty());
    InMemoryUrls::remove("memory://tests/closed.bin");
}

TEST_F(URLStreams, ALoadOnAClosingPlayerEndsQuietly)
{
    makeRemotePage();
    URLStreamObject* stream = newStream();
    Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("http://a.example/late.bin") }));
    player.setClosing(true);
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(stream->toAtom(), "load", { request }); })), -1);
    // The stream stays, without a transfer: nothing is queued.
    EXPECT_NE(stream->client(), nullptr);
    player.drainAsyncMessages(1000);
    EXPECT_TRUE(journal.empty());
    player.setClosing(false);
}

TEST_F(URLStreams, AGetSendsNoBodyAndOnlyBytesMakeABodyBinary)
{
    makeRemotePage();
    player.platformServices().urlStreamTransfer = &makeDrivenTransfer;
    mvmplus::ClassClosure* byteArrayClass = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
    struct Case {
        const char* method;
        bool bytes;
        const char* body;
        bool binary;
        const char* sent;
    };
    // GET drops the data whatever its type, so its body is empty and not binary. POST sends abc in
    // both rows, marked as binary just for the ByteArray.
    const Case cases[] = {
        { "GET", true, "", false, "GET" },
        { "GET", false, "", false, "GET" },
        { "POST", true, "abc", true, "POST" },
        { "POST", false, "abc", false, "POST" },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.method) + (each.bytes ? " bytes" : " text"));
        URLStreamObject* stream = newStream();
        Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("http://a.example/x") }));
        toplevel->setPublicProperty(request, "method", stringAtom(each.method));
        Atom data = stringAtom("abc");
        if (each.bytes) {
            // A count of 0 still leaves the receiver slot to fill, so the class itself is passed
            // in it.
            Atom argv[1] = { byteArrayClass->toAtom() };
            data = hold(byteArrayClass->construct(0, argv));
            static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(data))->buffer().write("abc", 3);
        }
        toplevel->setPublicProperty(request, "data", data);
        // Cleared for each row: it is static, so a load that did not open would otherwise be
        // judged by the request of the row before.
        DrivenTransfer::opened = {};
        callMethod(stream->toAtom(), "load", { request });
        player.drainAsyncMessages(1000);
        const URLStreamRequest& opened = DrivenTransfer::opened;
        EXPECT_EQ(opened.body, each.body);
        EXPECT_EQ(opened.bodyIsBinary, each.binary);
        EXPECT_EQ(normaliseRequestMethod(opened.method, opened.bodyIsBinary, 58), each.sent);
        stream->closeClient();
    }
}

// A stream whose disk cache is enabled keeps what arrives in a temporary file and reads it from there
// with the same rules; once its transfer is cancelled it is no longer connected.
TEST_F(URLStreams, AFileBackedReaderReadsWhatArrivedFromItsFile)
{
    makeRemotePage();
    // Nine bytes: a big-endian 5, the letters hi, then 7, 8 and 9. The first two reads take 4 and
    // 2 bytes, which leaves 3, and one more byte leaves 2.
    InMemoryUrls::put("http://a.example/disk.bin", { 0, 0, 0, 5, 'h', 'i', 7, 8, 9 });
    URLStreamObject* stream = newStream();
    // Set before load(), so that the reader made for this load is the file-backed one.
    stream->diskCacheEnabled = true;
    Atom self = stream->toAtom();
    Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("http://a.example/disk.bin") }));
    callMethod(self, "load", { request });
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal, (std::vector<std::string> { "open", "progress 9/9", "httpStatus 0", "complete" }));
    ASSERT_NE(stream->buffer(), nullptr);
    EXPECT_TRUE(stream->buffer()->isFileBacked());
    // The data is in the file, so the memory buffer stays empty although nine bytes arrived.
    EXPECT_TRUE(stream->buffer()->bytes.empty());
    EXPECT_EQ(get(self, "connected"), mvmplus::trueAtom);
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(self, "readInt")), 5);
    EXPECT_EQ(text(callMethod(self, "readMultiByte", { mvmplus::intAtom(core.get(), 2), stringAtom("utf-8") })), "hi");
    // An int needs 4 bytes and 3 are left. The failed read must not use them up, which the next
    // two checks confirm.
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(self, "readInt"); })), mvmplus::kErrorReadPastEnd);
    EXPECT_EQ(number(self, "bytesAvailable"), 3);
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(self, "readUnsignedByte")), 7);
    // The transfer cancelled from outside (the player's streams closed): the reader stays, unconnected.
    stream->client()->cancel();
    // Cancelling the transfer does not close the stream: the reader and its 2 unread bytes remain,
    // while connected turns false.
    ASSERT_NE(stream->buffer(), nullptr);
    EXPECT_EQ(get(self, "connected"), mvmplus::falseAtom);
    EXPECT_EQ(number(self, "bytesAvailable"), 2);
    InMemoryUrls::remove("http://a.example/disk.bin");
}

// URLLoader's native object: a dispatcher holding the class's five fields, the stream among them.
static_assert(std::is_base_of_v<EventDispatcherObject, URLLoaderObject>);
// Checked at compile time, so a change of a field's type stops the build instead of failing a
// test.
static_assert(std::is_same_v<decltype(URLLoaderObject::m_slots.stream), URLStreamObject*>);
static_assert(std::is_same_v<decltype(URLLoaderObject::m_slots.bytesTotal), uint32_t>);

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// The natives scripts call: load's checks and queue, the reads with their errors, the settings.
TEST_F(URLStreams, ScriptsLoadAndReadThroughTheNatives)
{
    makeRemotePage();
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
    // The first load is still queued when the second replaces it, so the single byte of other.bin
    // appears nowhere in the journal.
    callMethod(self, "load", { request });
    // The streams start from the player's queue, not within load.
    EXPECT_TRUE(journal.empty());
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal, (std::vector<std::string> { "open", "progress 7/7", "httpStatus 0", "complete" }));
    // The request learned where its load ended: another request may take its URL from it.
    EXPECT_EQ(static_cast<URLRequestObject*>(mvmplus::atomObject(request))->m_responseUrl, "http://a.example/data.bin");
    Atom follower = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("http://b.example/x") }));
    // A source that has not loaded makes this call fail; the -1 shows that the finished load
    // supplied the URL it needs.
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(follower, "useRedirectedURL", { request }); })), -1);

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
    // The next bytes are 1 and 2. With the low byte first they give 0x0201, where the big-endian
    // order would give 0x0102.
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

namespace tapestry {
namespace {

TEST_F(URLStreams, URLVariablesDecodeAndEncodeFormText)
{
    auto variables = [&](const char* source) {
        return hold(construct(mvmplus::api::ClassNumber::URLVariables, { stringAtom(source) }));
    };
    Atom repeated = variables("a=1&b=2&a=3");
    // A name that occurs twice becomes an array in the order of the text, 1 then 3, while a name
    // that occurs once stays a plain string.
    Atom a = get(repeated, "a");
    ASSERT_TRUE(mvmplus::atomIsObject(a));
    EXPECT_EQ(number(a, "length"), 2);
    EXPECT_EQ(text(get(a, "0")) + "," + text(get(a, "1")), "1,3");
    EXPECT_EQ(text(get(repeated, "b")), "2");
    // A piece is split at its first equals sign, so the value may contain more of them. The name
    // or the value may also be empty, as the lines below show.
    EXPECT_EQ(text(get(variables("k=a=b"), "k")), "a=b");
    EXPECT_EQ(text(get(variables("name=first+last%21"), "name")), "first last!");
    EXPECT_EQ(text(get(variables("x="), "x")), "");
    EXPECT_EQ(text(get(variables("=v"), "")), "v");

    // A piece without "=" raises 2101; what came before it stays.
    Atom partial = hold(construct(mvmplus::api::ClassNumber::URLVariables));
    // Pieces are stored one by one, and the rows share one object. The text a=1& stores a and
    // fails on the empty piece at its end, &b=1 fails before it reaches b, and c=1&&d=2 stores c
    // but does not get to d. An empty text counts as one empty piece.
    for (const char* bad : { "a=1&", "", "&b=1", "c=1&&d=2" }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(
            errorIdOf(thrownBy([&] { callMethod(partial, "decode", { stringAtom(bad) }); })), kErrorUrlVariablesDecode);
    }
    EXPECT_EQ(text(get(partial, "a")), "1");
    EXPECT_EQ(text(get(partial, "c")), "1");
    EXPECT_EQ(get(partial, "d"), mvmplus::undefinedAtom);

    // Encoding: every byte but letters and digits escaped, arrays once per element, null as "null".
    Atom written = hold(construct(mvmplus::api::ClassNumber::URLVariables));
    toplevel->setPublicProperty(written, "a b", stringAtom("-_.~ +"));
    // The hyphen, underscore, dot and tilde are escaped too, and a space becomes %20 rather than
    // the plus sign that decoding accepts.
    EXPECT_EQ(text(callMethod(written, "toString")), "a%20b=%2D%5F%2E%7E%20%2B");
    Atom list = hold(construct(mvmplus::api::ClassNumber::URLVariables, { stringAtom("n=1&n=2") }));
    EXPECT_EQ(text(callMethod(list, "toString")), "n=1&n=2");
    Atom none = hold(construct(mvmplus::api::ClassNumber::URLVariables));
    toplevel->setPublicProperty(none, "n", mvmplus::nullObjectAtom);
    EXPECT_EQ(text(callMethod(none, "toString")), "n=null");
}

TEST_F(URLStreams, AURLLoaderForwardsItsStreamsEventsAndConvertsTheBodyByFormat)
{
    makeRemotePage();
    InMemoryUrls::put("http://a.example/vars.txt", { 'x', '=', '1', '&', 'y', '=', '2' });
    InMemoryUrls::put("http://a.example/empty.txt", {});
    Atom loader = hold(construct(mvmplus::api::ClassNumber::URLLoader));
    auto* dispatcher = static_cast<EventDispatcherObject*>(mvmplus::atomObject(loader));
    // Called for its listener, which it leaves in slot 1; the stream it makes is not opened. The
    // listener is added to the loader, so the journal shows the events that the loader passes on.
    newStream();
    auto* listener = static_cast<BaseObject*>(f.rooted[1]);
    for (const char* type : { "open", "progress", "httpStatus", "complete", "ioError" })
        dispatcher->addEventListener(core->internConstantString(type), listener, false, 0, false);
    EXPECT_EQ(get(loader, "data"), mvmplus::undefinedAtom);
    EXPECT_EQ(text(get(loader, "dataFormat")), "text");
    // One loader serves every load. The format is set before the request goes out, and the queue
    // is drained before this returns, so the data can be read right after the call.
    auto load = [&](const char* url, const char* format) {
        journal.clear();
        toplevel->setPublicProperty(loader, "dataFormat", stringAtom(format));
        Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom(url) }));
        callMethod(loader, "load", { request });
        player.drainAsyncMessages(1000);
    };

    load("http://a.example/vars.txt", "variables");
    EXPECT_EQ(journal, (std::vector<std::string> { "open", "progress 7/7", "httpStatus 0", "complete" }));
    EXPECT_EQ(text(get(get(loader, "data"), "y")), "2");
    EXPECT_EQ(number(loader, "bytesLoaded"), 7);
    EXPECT_EQ(number(loader, "bytesTotal"), 7);

    // A format name that is not known is treated like text.
    load("http://a.example/vars.txt", "anything");
    EXPECT_EQ(text(get(loader, "data")), "x=1&y=2");
    load("http://a.example/vars.txt", "binary");
    EXPECT_EQ(number(get(loader, "data"), "length"), 7);
    // An empty body in the variables format is the empty text, not variables.
    load("http://a.example/empty.txt", "variables");
    EXPECT_EQ(journal.back(), "complete");
    // The type is checked as well as the content, because an object without variables could also
    // read as an empty text.
    EXPECT_TRUE(mvmplus::atomIsString(get(loader, "data")));
    EXPECT_EQ(text(get(loader, "data")), "");
    // A failure sets the data from what arrived before the event goes on.
    load("http://a.example/missing.txt", "text");
    EXPECT_EQ(journal, (std::vector<std::string> { "httpStatus 0", "ioError 2032" }));
    EXPECT_EQ(text(get(loader, "data")), "");
    // The stream keeps its reader after the load; once closed, a second close is the stream's error.
    callMethod(loader, "close");
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(loader, "close"); })), kErrorUrlStreamNotOpen);
    InMemoryUrls::remove("http://a.example/vars.txt");
    InMemoryUrls::remove("http://a.example/empty.txt");
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST_F(URLStreams, APrivilegedLoadHearsOfEachResponseStatusAtItsUrlChange)
{
    makeRemotePage();
    for (bool privileged : { true, false }) {
        SCOPED_TRACE(privileged ? "privileged" : "not privileged");
        journal.clear();
        URLStreamObject* stream = newStream();
        // newStream() does not listen for this type, so its listener is added for it here.
        stream->addEventListener(
            core->internConstantString("httpResponseStatus"), static_cast<BaseObject*>(f.rooted[1]), false, 0, false);
        auto* request = static_cast<URLRequestObject*>(mvmplus::atomObject(
            hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("http://a.example/x") }))));
        request->m_privileged = privileged;
        player.platformServices().urlStreamTransfer = &makeDrivenTransfer;
        DrivenTransfer::status = 302;
        // The wire request says what to transfer. The script's request object is passed beside it,
        // and its privilege flag is the one thing that differs between the two rounds.
        URLStreamRequest wire;
        wire.url = "http://a.example/x";
        wire.synchronous = true;
        ASSERT_TRUE(stream->open(wire, request, nullptr));
        URLStreamObjectClient* client = stream->client();
        client->opened();
        client->responseHeaders(HttpHeaders("Location: /y\r\n", HttpHeaders::kLines), 302);
        EXPECT_TRUE(client->urlChanged("http://a.example/y"));
        // There is no httpStatus line: that event belongs to the end of a load, and this one is
        // closed before it ends.
        std::vector<std::string> expected { "open" };
        if (privileged)
            expected.push_back("httpResponseStatus");
        EXPECT_EQ(journal, expected);
        stream->closeClient();
    }
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST_F(URLStreams, ASignedLibraryInThePlayersCacheLoadsWithoutARequest)
{
    makeRemotePage();
    // The process id keeps test runs that go on at the same time out of each other's folder.
    std::filesystem::path root
        = std::filesystem::temp_directory_path() / ("tapestry-stream-cache-" + std::to_string(::getpid()));
    // Comes before the cache is asked for its folder, so that the library is written under the
    // temporary root.
    setDataRoot(root.string());
    const std::string library = "signed library bytes";
    Sha256 hash;
    hash.update(library.data(), library.size());
    Sha256Digest digest {};
    ASSERT_TRUE(hash.finish(digest));
    std::string hex;
    static constexpr char kHex[] = "0123456789abcdef";
    // Two digits per byte, the high half first: 0xab gives a and then b. The 32 bytes of a SHA-256
    // digest make 64 digits.
    for (uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    // The library is kept under the upper-case hex of its digest's first 20 bytes.
    std::string name;
    // Digits 2i and 2i + 1 belong to byte i, so 20 bytes give a name of 40 characters. The cast to
    // unsigned char is needed because toupper() is undefined for negative values other than EOF.
    for (size_t i = 0; i < 20; ++i)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[2 * i])))
            + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(hex[2 * i + 1]))));
    std::filesystem::path folder = player.assetCache().folder().text();
    std::ofstream(folder / (name + ".swz"), std::ios::binary) << library;

    URLStreamObject* stream = newStream();
    Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("http://a.example/lib.swz") }));
    toplevel->setPublicProperty(request, "digest", stringAtom(hex.c_str()));
    // No in-memory URL, no server: only the cache can answer.
    callMethod(stream->toAtom(), "load", { request });
    player.drainAsyncMessages(1000);
    // The library is 20 bytes long, and the events are those of an ordinary load, with status 0 as
    // no server answered.
    EXPECT_EQ(journal, (std::vector<std::string> { "open", "progress 20/20", "httpStatus 0", "complete" }));
    ASSERT_NE(stream->buffer(), nullptr);
    EXPECT_EQ(std::string(stream->buffer()->bytes.begin(), stream->buffer()->bytes.end()), library);
    ASSERT_NE(stream->client(), nullptr);
    EXPECT_EQ(stream->client()->url(), "http://a.example/lib.swz");
    setDataRoot("");
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// Transfers the test drives for the script streams; every other stream (a policy file's) reads in
// process.
URLStreamTransfer* makeDrivenScriptTransfer(ASyncPlayer* player, URLStreamCallback* client)
{
    // A policy file's load has a client of another class. It must not get a driven transfer: that
    // reports nothing by itself, so the stream waiting for the permission would get no answer.
    if (dynamic_cast<URLStreamObjectClient*>(client))
        return new DrivenTransfer(player, client);
    return new LocalURLStreamProvider(player, client);
}

// The page at a.example loads from two other sites. b.example has a policy file that lets
// a.example read its data and send the header X-Token; c.example has data but no policy file, so a
// refusal there is a matter of permission and not of missing data.
class CrossSiteStreams : public URLStreams {
protected:
    CrossSiteStreams()
    {
        makeRemotePage();
        InMemoryUrls::put("http://b.example/crossdomain.xml",
            bytes("<cross-domain-policy><allow-access-from domain=\"a.example\"/>"
                  "<allow-http-request-headers-from domain=\"a.example\" headers=\"X-Token\"/></cross-domain-policy>"));
        InMemoryUrls::put("http://b.example/data.bin", { 1, 2, 3 });
        InMemoryUrls::put("http://c.example/data.bin", { 4, 5 });
    }
    // The in-memory URLs are not kept by the fixture, so later tests could still find them if they
    // were not removed here.
    ~CrossSiteStreams() override
    {
        for (const char* url :
            { "http://b.example/crossdomain.xml", "http://b.example/data.bin", "http://c.example/data.bin" })
            InMemoryUrls::remove(url);
    }
    static std::vector<uint8_t> bytes(const std::string& text) { return { text.begin(), text.end() }; }
    // The player's ticks until nothing is left to do.
    void settle()
    {
        // Servicing the policy files and delivering messages can each make work for the other, so
        // they take turns. The 20 rounds are a fixed number, with no check for being done.
        for (int i = 0; i < 20; ++i) {
            player.policyFiles().service();
            player.drainAsyncMessages(1000);
        }
    }
    // Loads the URL for the remote page, with the header lines.
    void load(const char* url, const char* headers = "")
    {
        URLStreamObject* stream = newStream();
        URLStreamRequest request;
        request.url = url;
        request.headers = headers;
        // A failed ASSERT leaves this helper, not the test: settle() is skipped, and the caller's
        // check of the journal still runs.
        ASSERT_TRUE(stream->open(request, nullptr, remoteContext.get()));
        settle();
    }
};

TEST_F(CrossSiteStreams, ALoadFromAnotherSiteNeedsThatSitesPolicyFile)
{
    struct Case {
        const char* url;
        const char* headers;
        std::vector<std::string> events;
    };
    // In the last row a.example has nothing stored under that URL. The ioError instead of a
    // securityError shows that the load got past the permission check, with a header that
    // b.example would refuse.
    const Case cases[] = {
        { "http://b.example/data.bin", "", { "open", "progress 3/3", "httpStatus 0", "complete" } },
        { "http://b.example/data.bin", "X-Token: t\r\n", { "open", "progress 3/3", "httpStatus 0", "complete" } },
        // The data is granted but not the header.
        { "http://b.example/data.bin", "X-Other: 1\r\n", { "httpStatus 0", "securityError 2170" } },
        // No policy file speaks for the site.
        { "http://c.example/data.bin", "", { "httpStatus 0", "securityError 2048" } },
        // The page's own site needs none.
        { "http://a.example/data.bin", "X-Other: 1\r\n", { "httpStatus 0", "ioError 2032" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.url) + " " + each.headers);
        journal.clear();
        load(each.url, each.headers);
        EXPECT_EQ(journal, each.events);
    }
    // b.example's file loaded once and stays in force.
    PolicyFile* file = player.policyFiles().findFile("http://b.example/crossdomain.xml");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->state, PolicyFile::kValid);
}

TEST_F(CrossSiteStreams, ARedirectToAnotherSiteHoldsTheEventsUntilItsPermissionIsAnswered)
{
    for (const char* to : { "http://b.example/moved.bin", "http://c.example/moved.bin" }) {
        SCOPED_TRACE(to);
        journal.clear();
        URLStreamObject* stream = newStream();
        player.platformServices().urlStreamTransfer = &makeDrivenScriptTransfer;
        DrivenTransfer::status = 302;
        URLStreamRequest request;
        request.url = "http://a.example/start.bin";
        request.synchronous = true;
        ASSERT_TRUE(stream->open(request, nullptr, remoteContext.get()));
        URLStreamObjectClient* client = stream->client();
        ASSERT_NE(client, nullptr);
        client->opened();
        // True although the permission is still open: the transfer may go on, and the client holds
        // back the events until the answer comes.
        EXPECT_TRUE(client->urlChanged(to));
        EXPECT_TRUE(client->isPermissionPending());
        const uint8_t bytes[2] = { 9, 9 };
        client->expectedLength(2);
        client->data(bytes, 2);
        client->complete();
        // The bytes arrived, the events wait.
        EXPECT_EQ(journal, (std::vector<std::string> { "open" }));
        EXPECT_EQ(stream->buffer()->available(), 2u);
        settle();
        if (std::string(to).find("b.example") != std::string::npos) {
            EXPECT_EQ(journal,
                (std::vector<std::string> { "open", "progress 2/2", "httpStatus 302 redirected", "complete" }));
        } else {
            // The two bytes that arrived are not announced by a progress event; the error ends the
            // load and the client is gone.
            EXPECT_EQ(
                journal, (std::vector<std::string> { "open", "httpStatus 302 redirected", "securityError 2048" }));
            EXPECT_EQ(stream->client(), nullptr);
        }
        stream->closeClient();
    }
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST_F(CrossSiteStreams, ARedirectCarryingCustomHeadersToAnotherSiteFollowsOnlyWithTheirPermission)
{
    struct Case {
        const char* header;
        std::vector<std::string> answers;
        std::vector<std::string> events;
    };
    // X-Token is granted by b.example, so the transfer is told to follow; the driven one does
    // nothing with that, and the journal stays at open. X-Other is not granted: the transfer gets
    // no answer, not even stop, and the load ends with 2170.
    const Case cases[] = {
        { "X-Token", { "follow" }, { "open" } },
        { "X-Other", {}, { "open", "httpStatus 302", "securityError 2170" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.header);
        journal.clear();
        // Static, so the answers of the row before would still be in it.
        DrivenTransfer::answers.clear();
        URLStreamObject* stream = newStream();
        player.platformServices().urlStreamTransfer = &makeDrivenScriptTransfer;
        DrivenTransfer::status = 302;
        URLStreamRequest request;
        request.url = "http://a.example/start.bin";
        request.headers = std::string(each.header) + ": 1\r\n";
        request.synchronous = true;
        ASSERT_TRUE(stream->open(request, nullptr, remoteContext.get()));
        URLStreamObjectClient* client = stream->client();
        ASSERT_NE(client, nullptr);
        client->opened();
        // The header names go in without their values. The call returns before there is a
        // decision, which reaches the transfer later through continueAfterUrlCheck().
        EXPECT_TRUE(client->redirectNeedsPermission("http://b.example/moved.bin", { each.header }));
        // The answer waits for b.example's policy file.
        EXPECT_TRUE(DrivenTransfer::answers.empty());
        settle();
        EXPECT_EQ(DrivenTransfer::answers, each.answers);
        EXPECT_EQ(journal, each.events);
        stream->closeClient();
    }
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// A telemetry session that writes each span's label and value.
class SpanJournal final : public TelemetrySink {
public:
    // A counter in place of a clock: later calls give larger times, and no result depends on how
    // long something takes.
    uint64_t currentTime() override { return ++now; }
    void reportSpan(const char* label, uint64_t, bool, int) override { lines.push_back(label); }
    void reportSpanValue(const char* label, uint64_t, uint32_t value, bool, int) override
    {
        lines.push_back(std::string(label) + " " + std::to_string(value));
    }
    void reportSpanValue(const char* label, uint64_t, int32_t value, bool, int) override
    {
        lines.push_back(std::string(label) + " " + std::to_string(value));
    }
    void reportSpanValue(const char* label, uint64_t, const char* value, bool, int) override
    {
        // A null value is written as (null), since adding a null pointer to a std::string is
        // undefined.
        lines.push_back(std::string(label) + " " + (value ? value : "(null)"));
    }
    uint64_t now = 0;
    std::vector<std::string> lines;
};

TEST_F(URLStreams, AQueuedStreamsStartIsRecordedWithItsUrlAndIdInAnAttachedTelemetrySession)
{
    InMemoryUrls::put("http://user:pw@a.example/t.bin", { 1 });
    SpanJournal sink;
    sink.enabled = 1;
    // The player gets the address of a local object. It is detached at the end of the test, before
    // that object goes and before the fixture's destructor closes the stream.
    player.setTelemetry(&sink);
    URLStreamObject* stream = newStream();
    URLStreamRequest request;
    // The load uses the URL as given and finds its data under it, user and password included; just
    // the telemetry record leaves them out.
    request.url = "http://user:pw@a.example/t.bin";
    ASSERT_TRUE(stream->open(request, nullptr, nullptr));
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal.back(), "complete");
    ASSERT_EQ(sink.lines.size(), 3u);
    // The user information stays out of the record.
    EXPECT_EQ(sink.lines[0], ".network.requesturl http://a.example/t.bin");
    // rfind() with position 0 can match at the very beginning alone, so this checks the label and
    // leaves the id after it open.
    EXPECT_EQ(sink.lines[1].rfind(".network.request.id ", 0), 0u);
    EXPECT_EQ(sink.lines[2], ".network.request.time");
    player.setTelemetry(nullptr);
    InMemoryUrls::remove("http://user:pw@a.example/t.bin");
}

} // namespace
} // namespace tapestry
