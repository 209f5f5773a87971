// The course file road through the course player library, over a loopback server the test runs:
// the local folders, the queued file stream, the course file loader (local copy, remote requests,
// status and stream failures, saving, gzip files), the load manager and the data loaders.

#include "courseplayer/library/CourseFileLimits.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/StatusEvent.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/library/Ids/ZOREvtUtils.h"
#include "generated/courseplayer/library/Ids/ZORUtils.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/library/Ids/qxAssetLoader.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxFileStream.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/library/Ids/qxImageLoader.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/model/Ids/qdSlideMap.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxVectorImage.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "platform/ios/extension/ZORUtilsExtension.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/services/ExtensionManager.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/courseplayer/engine/EngineTestSupport.h"
#include "tests/courseplayer/kit/TraceCapture.h"
#include "tests/courseplayer/library/GzipTestSupport.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/support/CurlPlayer.h"
#include "tools/images/ImageFiles.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/Tags.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/resource.h>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Course = mvmplus::courseplayer::ClassNumber;
using test::HttpReply;
using test::HttpRequestSeen;

// Work advances by two separate clocks. runUntil services the network and the queued messages,
// while frame() broadcasts the enter-frame event on which local reads and saves complete. A test
// that leaves out frame() can therefore hold a load between its last byte and its saved copy, and
// one that needs both calls frame() inside the predicate it gives to runUntil.
class CourseFileRoad : public test::EngineTest {
protected:
    // The course player runs as the application: its requests may set the network options.
    CourseFileRoad()
    {
        remoteOrigin.kind = 5;
        remoteOrigin.isApplication = true;
        remoteOrigin.url.set("app:/");
        remoteOrigin.delegate = SandboxDelegate::forKind(kSandboxApplication);
        // The context is built on the origin filled in above, so the origin's fields come first.
        // setCurrent receives a plain pointer while remoteContext keeps the ownership, so the
        // context has to stay alive for as long as it is current.
        remoteContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 10, 1, false, &remoteOrigin, &remoteOrigin);
        player.securityContexts().setCurrent(remoteContext.get());
        // mkdtemp writes the chosen name over the X characters, which is why the pattern is a
        // writable array and not a string literal. Every test gets a new folder, so no local copy
        // passes from one test to the next.
        char pattern[] = "/tmp/course-road-XXXXXX";
        root = ::mkdtemp(pattern);
        useCurl(player, &proxies);
        setFolders(root + "/cache", root + "/docs");
    }
    // The file size limit belongs to the whole process, so it is put back here as well, for a test
    // that ended by an ASSERT while the small limit was in force. The player's streams are
    // released and the folder removed in this body, before the members, the loopback server among
    // them, are destroyed.
    ~CourseFileRoad() override
    {
        limitFileSize(RLIM_INFINITY);
        CurlURLStreamProvider::releasePlayer(&player);
        std::filesystem::remove_all(root);
    }

    Atom pathUtils() { return courseClass(Course::qxIOSPathUtils)->toAtom(); }
    // The platform File of a path below the cache folder.
    Atom cacheFile(const char* path) { return hold(callMethod(pathUtils(), "ResolveCachePath", { stringAtom(path) })); }
    // A full disk: writes past this many bytes of a file fail (EFBIG, not the signal).
    static void limitFileSize(rlim_t bytes)
    {
        // The initialiser runs once, on the first call, so it sees the soft limit before any test
        // has lowered it. It also ignores SIGXFSZ for the rest of the process: the default action
        // would end the test program, whereas an ignored signal lets the write return its error.
        static rlim_t original = [] {
            struct rlimit limit;
            ::getrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_IGN);
            return limit.rlim_cur;
        }();
        struct rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // RLIM_INFINITY here means "as it was at the start", not unlimited. Only the soft limit
        // changes; the hard limit read just before is written back as it was, which is what allows
        // the soft limit to be raised again later.
        limit.rlim_cur = bytes == RLIM_INFINITY ? original : bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    void setFolders(const std::string& cache, const std::string& docs)
    {
        set(pathUtils(), "CacheFolder", stringAtom(cache.c_str()));
        set(pathUtils(), "DocumentsFolder", stringAtom(docs.c_str()));
    }
    Atom makeCourse(uint32_t number, const std::vector<Atom>& arguments)
    {
        mvmplus::ClassClosure* cls = courseClass(number);
        test::StackArguments stacked(cls->toAtom(), arguments);
        return hold(cls->construct(stacked.argc(), stacked.argv()));
    }
    // This overload makes a script string, while the inherited ones read a script value as text.
    // Declaring it here would hide the inherited ones, so the using declaration below brings them
    // back.
    Atom text(const std::string& value) { return stringAtom(value.c_str()); }
    using EngineTest::text;
    // A load manager for the project, its course on the test's server, or at remote (a course folder
    // opened by its path) when one is given.
    Atom manager(const std::string& projectId, bool localViewing = false, Atom tinCan = mvmplus::nullObjectAtom,
        const std::string& remote = "")
    {
        // Each call makes a new player sprite and a new manager. Several managers for one project
        // id therefore share the files in the cache folder but not their loaders or their
        // UseRemote state, which tests use to act as a later launch of the same course.
        playerSprite = plainSprite();
        return makeCourse(Course::qxLoadManager,
            { playerSprite, text(projectId), text(remote.empty() ? server.url("/c/") : remote),
                mvmplus::booleanAtom(localViewing), tinCan });
    }
    // A grey PNG file of that size.
    static std::string greyPng(uint32_t width, uint32_t height)
    {
        images::PngFile picture;
        picture.width = width;
        picture.height = height;
        // A row is one filter byte and four bytes for each pixel, so a picture of 6 by 3 takes 3 *
        // 25 = 75 bytes. The fill also puts 0x80 in the filter bytes, which is not a PNG filter
        // type, so the loop sets the bytes at 0, 25 and 50 back to 0, the filter "none".
        picture.rows.assign(height * (1 + 4 * width), 0x80);
        for (uint32_t y = 0; y < height; ++y)
            picture.rows[y * (1 + 4 * width)] = 0;
        std::vector<uint8_t> png = images::writePng(picture);
        return std::string(png.begin(), png.end());
    }
    Atom loader(Atom owner, const std::string& file)
    {
        Atom made = makeCourse(Course::qxIOSLoader, { owner });
        set(made, "FileName", text(file));
        return made;
    }
    // A loader without a manager gets its project and base address from InitializePaths. It
    // reports a final stream failure as an "ioError" event, while a loader with a manager opens
    // the error window and dispatches nothing, so tests that wait for "ioError:" after such a
    // failure use this one.
    Atom standalone(const std::string& projectId, const std::string& file)
    {
        Atom made = makeCourse(Course::qxIOSLoader, { mvmplus::nullObjectAtom });
        call(made, "InitializePaths", { text(projectId), text(server.url("/c/")) });
        set(made, "FileName", text(file));
        return made;
    }
    // Records the events of these types dispatched on the target (the type, and an I/O error's
    // text), then runs the hook.
    void watch(Atom target, std::initializer_list<const char*> types)
    {
        // argv[0] is the receiver and argv[1] the event. An I/O error with no text is recorded as
        // "ioError:" with the colon, so a wait for that exact line does not match
        // "ioError:forbidden". All watched targets write to the one journal, and onEvent runs
        // inside the dispatch, so a hook sees the state at the very moment of the event.
        Atom listener = nativeFunction([this](int32_t, Atom* argv) {
            Atom event = argv[1];
            std::string line = text(toplevel->getPublicProperty(event, "type"));
            if (line == "ioError")
                line += ":" + text(toplevel->getPublicProperty(event, "text"));
            journal.push_back(line);
            if (onEvent)
                onEvent(line);
            return mvmplus::undefinedAtom;
        });
        for (const char* type : types)
            call(target, "addEventListener", { stringAtom(type), listener });
    }
    void frame() { core->broadcastEnterFrame(nullptr); }
    Atom function(std::function<Atom(int32_t, Atom*)> body) { return nativeFunction(std::move(body)); }
    Atom plainObject()
    {
        Atom argv[1] = { toplevel->objectClass()->toAtom() };
        return hold(toplevel->objectClass()->construct(0, argv));
    }
    // Runs the network until the predicate holds (5 s at most).
    bool runUntil(const std::function<bool()>& done)
    {
        // The predicate is called once more after the loop, so it must stay true once it has
        // become true. One that calls frame() steps a further frame there. On a timeout the result
        // is what this last call says, so a condition met in the last turn still counts.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 10);
            player.policyFiles().service();
            player.drainAsyncMessages(1000);
        }
        return done();
    }
    bool journalHas(const std::string& line)
    {
        return std::find(journal.begin(), journal.end(), line) != journal.end();
    }
    bool runUntilEvent(const std::string& line)
    {
        return runUntil([&] { return journalHas(line); });
    }
    std::string bytesOf(Atom byteArray)
    {
        // "(null)" tells a ByteData that is gone from one that is empty, which gives an empty
        // string. The cast is not checked, so the value has to be a ByteArray or null.
        if (mvmplus::atomIsNullOrUndefined(byteArray))
            return "(null)";
        auto* bytes = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(byteArray));
        const uint8_t* data = bytes->buffer().data();
        return data ? std::string(data, data + bytes->buffer().length()) : std::string();
    }
    void writeFile(const std::string& path, const std::string& content)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when the method returns.
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string readFile(const std::string& path)
    {
        // A missing file reads as an empty string. Tests that need to know whether a copy was made
        // at all ask the file system instead.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool traced(const std::string& prefix)
    {
        // rfind with position 0 can match only at the start of the line, so an expected text may
        // stop before the part that varies. The lines add up over a test, so loops over cases
        // clear them before each case.
        for (const std::string& line : traces.lines)
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    // The server's answers by request target (after the course's base "/c/"); a missing one is 404.
    HttpReply answer(const HttpRequestSeen& request)
    {
        std::lock_guard<std::mutex> guard(lock);
        // The base "/c/" is cut off, so "/c/data/course.xml" is looked up as "data/course.xml"; a
        // target has to be at least those three characters long, since substr throws otherwise. A
        // query stays part of the name, and a file with a token is served under its full query.
        std::string name = request.target.substr(3);
        auto scripted = faults.find(name);
        // A scripted reply goes before the stored file and is used up by one request. When the
        // queue for a name is empty, the stored file answers again, or the 404 if there is none.
        if (scripted != faults.end() && !scripted->second.empty()) {
            HttpReply reply = scripted->second.front();
            scripted->second.erase(scripted->second.begin());
            return reply;
        }
        auto found = files.find(name);
        return found == files.end() ? HttpReply::make(404, "missing") : HttpReply::make(200, found->second);
    }
    void serve(const std::string& name, const std::string& content)
    {
        std::lock_guard<std::mutex> guard(lock);
        files[name] = content;
    }
    void fail(const std::string& name, const HttpReply& reply, int times = 1)
    {
        std::lock_guard<std::mutex> guard(lock);
        // Each copy answers one request, so times is the number of attempts that meet this reply,
        // retries included.
        for (int i = 0; i < times; ++i)
            faults[name].push_back(reply);
    }
    static HttpReply reset()
    {
        HttpReply reply = HttpReply::make(200, std::string(4096, 'r'));
        // The reply starts as a good 200 and breaks off long before its 4096 bytes have gone out,
        // so the client sees a failed stream and not an error status. The two take different ways:
        // a broken stream is retried, a refused status is not an answer to try again for.
        reply.resetAfter = 40;
        return reply;
    }

    std::string root;
    ProxyServer proxies;
    test::TraceCapture traces;
    std::mutex lock;
    std::map<std::string, std::string> files;
    std::map<std::string, std::vector<HttpReply>> faults;
    // The handler uses lock, files and faults. They are declared before the server, so they exist
    // before the first request can come and are destroyed only after the server has gone.
    test::LoopbackHttpServer server { [this](const HttpRequestSeen& request) { return answer(request); } };
    std::vector<std::string> journal;
    std::function<void(const std::string&)> onEvent;
    Atom playerSprite = mvmplus::nullObjectAtom;
};

TEST_F(CourseFileRoad, PathsThatCouldLeaveTheirFolderResolveToNoFile)
{
    // Both folders are asked with the same paths because each has its own resolver method. The
    // empty path and "." would name the folder itself, and the others lie outside it or are
    // absolute.
    for (const char* path : { "/x", "..", "../viewed.xml", "", "." }) {
        EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(callMethod(pathUtils(), "ResolveDocPath", { stringAtom(path) })))
            << path;
        EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(callMethod(pathUtils(), "ResolveCachePath", { stringAtom(path) })))
            << path;
    }

    // A course file named "../viewed.xml" has no local copy, loads like a missing file and is not saved
    // next to the course list; a course whose project id is ".." is not saved either.
    writeFile(root + "/cache/viewed.xml", "the course list");
    serve("../viewed.xml", "from the server");
    Atom owner = manager("p");
    Atom climbing = loader(owner, "../viewed.xml");
    EXPECT_FALSE(mvmplus::atomToBoolean(call(climbing, "IsLocal")));
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(call(climbing, "GetLocalPath")));
    watch(climbing, { "complete", "ioError" });
    call(climbing, "Load");
    // Either event will do here: what counts is what lies on the disk afterwards, not how the
    // server's side took the "..".
    ASSERT_TRUE(runUntil([&] { return !journal.empty(); }));
    EXPECT_EQ(readFile(root + "/cache/viewed.xml"), "the course list");
    EXPECT_FALSE(flag(climbing, "Saving"));

    journal.clear();
    Atom dotted = standalone("..", "viewed.xml");
    watch(dotted, { "complete", "ioError" });
    call(dotted, "Load");
    // The server holds the name "../viewed.xml", but this loader asks for "viewed.xml", so the 404
    // ends in an I/O error with empty text. A local copy found through the project id would have
    // given "complete" instead.
    ASSERT_TRUE(runUntilEvent("ioError:")) << "no local copy: the server has no such file";
    EXPECT_EQ(readFile(root + "/cache/viewed.xml"), "the course list");

    // An unset folder is not the root of the file system.
    setFolders("", "");
    // Joined to an empty folder, the project "tmp" would become a path below "/tmp", which is
    // there on the host, so a plain join would answer true.
    EXPECT_FALSE(mvmplus::atomToBoolean(callMethod(courseClass(Course::qxIOSLoader)->toAtom(), "IsFileLocal",
        { stringAtom("tmp"), stringAtom(""), mvmplus::falseAtom })));
}

TEST_F(CourseFileRoad, ALocalCopyIsReadOnALaterFrameWithoutARequest)
{
    writeFile(root + "/cache/p/sub/slide.xml", "<slide/>");
    Atom owner = manager("p");
    Atom file = loader(owner, "sub/slide.xml");
    watch(file, { "complete", "ioError" });
    call(file, "Load");
    EXPECT_TRUE(journal.empty()) << "never inside Load";
    // Only a frame is stepped and the network is not serviced, so the completion can come from the
    // local read alone.
    frame();
    EXPECT_EQ(journal, (std::vector<std::string> { "complete" }));
    EXPECT_TRUE(flag(file, "Loaded"));
    EXPECT_FALSE(flag(file, "LoadError"));
    EXPECT_EQ(bytesOf(get(file, "ByteData")), "<slide/>");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(text(get(file, "IOSUrl")), "file://" + root + "/cache/p/sub/slide.xml");

    // A copy that exists but cannot be read (a folder of that name): "complete" with LoadError on
    // a later frame, and no request.
    std::filesystem::create_directories(root + "/cache/p/folder.xml");
    journal.clear();
    // The outcome of an unreadable copy is "complete" and not "ioError", so a user of the loader
    // has to look at LoadError before it takes the data.
    Atom unreadable = loader(owner, "folder.xml");
    watch(unreadable, { "complete", "ioError" });
    call(unreadable, "Load");
    EXPECT_TRUE(journal.empty());
    frame();
    EXPECT_EQ(journal, (std::vector<std::string> { "complete" }));
    EXPECT_TRUE(flag(unreadable, "LoadError"));
    EXPECT_TRUE(traced("ERROR: Cannot load the local file: folder.xml : p"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CourseFileRoad, ARemoteFileIsSavedBeforeCompleteAndFoundOnlyInItsFolder)
{
    serve("data/course.xml", "<course/>");
    Atom owner = manager("p");
    Atom file = loader(owner, "data/course.xml");
    std::string copy = root + "/cache/p/data/course.xml";
    bool savedFirst = false;
    // The copy is read inside the event, because a look at the file after the test's own frame
    // could not tell whether it was written before or after "complete".
    onEvent = [&](const std::string& line) {
        if (line == "complete")
            savedFirst = readFile(copy) == "<course/>";
    };
    watch(file, { "complete", "ioError" });
    call(file, "Load");
    // The wait is for Saving and not for an event. No frames are stepped here, so the loader stops
    // with its bytes loaded and its save under way, and the checks below can look at that state.
    ASSERT_TRUE(runUntil([&] { return flag(file, "Saving"); }));
    EXPECT_TRUE(journal.empty()) << "the save's completion comes on a later frame";
    EXPECT_TRUE(flag(file, "Loaded"));
    frame();
    EXPECT_EQ(journal, (std::vector<std::string> { "complete" }));
    EXPECT_TRUE(savedFirst);
    EXPECT_TRUE(flag(file, "Saved"));
    Atom loaders = courseClass(Course::qxIOSLoader)->toAtom();
    // The third argument picks the folder that is searched: false for the cache folder, true for
    // the documents folder. The file was saved in the first only, so the same name gives two
    // answers.
    EXPECT_TRUE(mvmplus::atomToBoolean(
        callMethod(loaders, "IsFileLocal", { stringAtom("p"), stringAtom("data/course.xml"), mvmplus::falseAtom })));
    EXPECT_FALSE(mvmplus::atomToBoolean(
        callMethod(loaders, "IsFileLocal", { stringAtom("p"), stringAtom("data/course.xml"), mvmplus::trueAtom })))
        << "a file saved in the cache folder is not in the documents folder";
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].hasHeader("Accept-Encoding")
        && server.requests()[0].header("Accept-Encoding") == "identity");

    // With ForceRemote an existing copy is loaded again but not rewritten: "complete" at once.
    serve("data/course.xml", "<newer/>");
    journal.clear();
    onEvent = nullptr;
    Atom again = loader(owner, "data/course.xml");
    set(again, "ForceRemote", mvmplus::trueAtom);
    watch(again, { "complete", "ioError" });
    call(again, "Load");
    // This wait steps no frame, so "complete" cannot be hanging on a save. The loader holds the
    // newer bytes while the older copy stays on the disk.
    ASSERT_TRUE(runUntilEvent("complete"));
    EXPECT_EQ(bytesOf(get(again, "ByteData")), "<newer/>");
    EXPECT_EQ(readFile(copy), "<course/>");
    EXPECT_FALSE(flag(again, "Saving"));
}

TEST_F(CourseFileRoad, AFailedWriteLeavesNoPartialFileAndGivesUpSaving)
{
    // A large file fails inside its write; so does a small one, which the platform stream buffers:
    // the queued stream's write is done only once the file has its bytes.
    struct Case {
        const char* course;
        size_t size;
        bool failsInTheWrite;
    };
    // The project id differs between the cases, so each has a manager and a cache folder of its
    // own, and the first case's decision to stop saving does not reach the second. With the limit
    // at 100 bytes both sizes are too large to be written.
    for (const Case& c : { Case { "large", 5000, true }, Case { "small", 1000, true } }) {
        SCOPED_TRACE(c.course);
        journal.clear();
        traces.lines.clear();
        serve("file.bin", std::string(c.size, 'b'));
        serve("next.bin", "next");
        Atom owner = manager(c.course);
        Atom file = loader(owner, "file.bin");
        watch(file, { "complete", "ioError" });
        limitFileSize(100);
        call(file, "Load");
        // Frames are stepped within the wait because the failed write is reported through the file
        // stream, and only then does the load go on to "complete" without its copy.
        ASSERT_TRUE(runUntil([&] {
            frame();
            return journalHas("complete");
        })) << "the load completes without its save";
        // The limit is lifted before the second load, so the missing "next.bin" below comes from
        // the manager's UseRemote state and not from a write that failed again.
        limitFileSize(RLIM_INFINITY);
        std::string copy = root + "/cache/" + c.course + "/file.bin";
        EXPECT_FALSE(std::filesystem::exists(copy));
        EXPECT_FALSE(flag(file, "Saved"));
        EXPECT_TRUE(flag(owner, "UseRemote"));
        EXPECT_TRUE(traced("ERROR: Could not write to the file.  You may be low on disk space 1"));
        EXPECT_EQ(traced("ERROR: Save failed, continuing without save: file.bin"), c.failsInTheWrite);
        EXPECT_EQ(bytesOf(get(file, "ByteData")), std::string(c.size, 'b'));

        journal.clear();
        Atom next = loader(owner, "next.bin");
        watch(next, { "complete", "ioError" });
        call(next, "Load");
        ASSERT_TRUE(runUntilEvent("complete"));
        EXPECT_FALSE(std::filesystem::exists(root + "/cache/" + c.course + "/next.bin"))
            << "no further save for the course";
    }
}

TEST_F(CourseFileRoad, GzipFilesAreAskedForAsStoredAndInflatedWithTheirChecks)
{
    test::GzipMaker named;
    named.name = "course.xml";
    serve("course.xml.gz", named.text("<course>zipped</course>"));
    test::GzipMaker spoiled;
    // Only the stored CRC is off by 7, while the deflate data is whole. The text would inflate
    // without trouble, so the refusal shows that the trailer is compared.
    spoiled.crcDelta = 7;
    std::string stored = spoiled.text("<course>bad</course>");
    serve("bad.xml.gz", stored);
    Atom owner = manager("p");
    Atom file = loader(owner, "course.xml.gz");
    set(file, "Compressed", mvmplus::trueAtom);
    watch(file, { "complete", "ioError" });
    call(file, "Load");
    ASSERT_TRUE(runUntil([&] { return flag(file, "Saving"); }));
    frame();
    ASSERT_TRUE(journalHas("complete"));
    ASSERT_EQ(server.requests().size(), 1u);
    // "identity" asks the server to add no encoding of its own, so what arrives is the gzip file
    // as it is stored. Those bytes go to the cache unchanged, and inflating happens only for
    // ByteData.
    EXPECT_EQ(server.requests()[0].header("Accept-Encoding"), "identity");
    EXPECT_EQ(bytesOf(get(file, "ByteData")), "<course>zipped</course>");
    EXPECT_EQ(readFile(root + "/cache/p/course.xml.gz"), named.text("<course>zipped</course>")) << "stored compressed";

    journal.clear();
    Atom bad = standalone("", "bad.xml.gz");
    set(bad, "Compressed", mvmplus::trueAtom);
    watch(bad, { "complete", "ioError" });
    call(bad, "Load");
    // A file that does not inflate still ends in "complete". Compressed drops to false, which
    // tells the user of the loader that ByteData holds the stored bytes and not the inflated text.
    ASSERT_TRUE(runUntilEvent("complete"));
    EXPECT_EQ(bytesOf(get(bad, "ByteData")), stored) << "the stored bytes, not corrupt ones";
    EXPECT_TRUE(traced("Could not decompress: bad.xml.gz"));
    EXPECT_FALSE(flag(bad, "Compressed"));
}

// A server's error page, or bytes that fail their own checks, are the load's failure or the data its
// users refuse, but never the local copy that every later launch would read first.
TEST_F(CourseFileRoad, ServerErrorsAndBodiesThatDoNotReadAreNeverKeptAsTheLocalCopy)
{
    test::GzipMaker gzip;
    std::string whole = gzip.text("<course>" + std::string(2000, 'c') + "</course>");
    struct Case {
        const char* what;
        HttpReply reply;
        const char* end;
        const char* traced;
    };
    // The statuses fall into two groups. 500 and 503 are traced with their number as a server's
    // answer, while 401 and 404 take the authentication path. Among these only 401 carries the
    // text "forbidden". Half a file comes with status 200, so the load itself succeeds and only
    // the check of the gzip data keeps it out of the cache.
    const Case cases[] = {
        { "server error", HttpReply::make(500, "server error"),
            "ioError:", "ERROR: The server answered data.gz with the status 500" },
        { "unavailable", HttpReply::make(503, "try later"),
            "ioError:", "ERROR: The server answered data.gz with the status 503" },
        { "not found", HttpReply::make(404, "not found"), "ioError:", "FAILED AUTHENTICATION: data.gz : 404" },
        { "forbidden", HttpReply::make(401, "log in"), "ioError:forbidden", "FAILED AUTHENTICATION: data.gz : 401" },
        { "half the file", HttpReply::make(200, whole.substr(0, whole.size() / 2)), "complete",
            "ERROR: The file data.gz does not read (it is cut short): it is not kept" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        journal.clear();
        traces.lines.clear();
        fail("data.gz", c.reply);
        Atom file = standalone("p", "data.gz");
        set(file, "Compressed", mvmplus::trueAtom);
        watch(file, { "complete", "ioError" });
        call(file, "Load");
        // Frames are stepped so that a save, if one had been started, would get the chance to
        // finish before the folder is checked for a copy.
        ASSERT_TRUE(runUntil([&] {
            frame();
            return !journal.empty();
        }));
        EXPECT_EQ(journal, (std::vector<std::string> { c.end }));
        EXPECT_TRUE(traced(c.traced));
        EXPECT_FALSE(std::filesystem::exists(root + "/cache/p/data.gz")) << readFile(root + "/cache/p/data.gz");
    }

    // A copy damaged on the device (cut short) is dropped and the file comes again from the server.
    writeFile(root + "/cache/p/data.gz", whole.substr(0, whole.size() - 9));
    serve("data.gz", whole);
    journal.clear();
    size_t asked = server.requests().size();
    Atom again = loader(manager("p"), "data.gz");
    set(again, "Compressed", mvmplus::trueAtom);
    watch(again, { "complete", "ioError" });
    call(again, "Load");
    ASSERT_TRUE(runUntil([&] {
        frame();
        return journalHas("complete");
    }));
    EXPECT_TRUE(traced("WARNING: The local copy of data.gz does not read (it is cut short): it is dropped"));
    // The requests of the cases above are still in the server's list, so the count is taken
    // relative to the number noted before this load. One more request means that the damaged copy
    // was replaced by a single fetch.
    EXPECT_EQ(server.requests().size(), asked + 1);
    EXPECT_EQ(bytesOf(get(again, "ByteData")), "<course>" + std::string(2000, 'c') + "</course>");
    EXPECT_EQ(readFile(root + "/cache/p/data.gz"), whole) << "the good file is the copy now";
}

// Each kind of course file is held to a size (set small here): a larger body, announced or endless,
// ends the load at once without retries; a gzip file inflates to at most its limit; a larger local
// copy is not read but fetched again.
TEST_F(CourseFileRoad, BodiesPastTheirKindsLimitAndInflationBombsAreRefused)
{
    // courseFileLimits() returns a reference to limits that outlive this test, so the old values
    // are kept and put back on the last line. Later tests in the same process would otherwise load
    // under these small sizes.
    course::CourseFileLimits kept = course::courseFileLimits();
    course::courseFileLimits() = { .data = 64 << 10, .picture = 16 << 10, .media = 128 << 10, .inflated = 64 << 10 };
    auto endless = [](const char* head) {
        HttpReply reply;
        reply.bytes = std::string("HTTP/1.1 200 OK\r\n") + head + "\r\n";
        bool chunked = std::string(head).find("chunked") != std::string::npos;
        // Returning true says that more will come, so the body has no end. A chunk is headed by
        // its length in hexadecimal, and 8000 is 32768, the size of the block. The flag is
        // captured by value because the function lives on in the reply after this lambda has
        // returned.
        reply.more = [chunked](std::string& piece) {
            std::string block(32 << 10, 'z');
            piece = chunked ? "8000\r\n" + block + "\r\n" : block;
            return true;
        };
        return reply;
    };
    struct Case {
        const char* file;
        HttpReply reply;
        uint64_t limit;
    };
    // The first body has a fixed size of 102400 bytes against a limit of 65536. The second names
    // no length, so only counting the received bytes can stop it. The third announces 2147483648
    // bytes against a limit of 131072.
    const Case cases[] = {
        { "data/course.xml", HttpReply::make(200, std::string(100 << 10, 'd')), 64 << 10 },
        { "pictures/endless.png", endless("Transfer-Encoding: chunked\r\n"), 16 << 10 },
        { "media/huge.mp4", endless("Content-Length: 2147483648\r\n"), 128 << 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        journal.clear();
        traces.lines.clear();
        size_t asked = server.requests().size();
        fail(c.file, c.reply);
        Atom file = standalone("p", c.file);
        watch(file, { "complete", "ioError" });
        call(file, "Load");
        ASSERT_TRUE(runUntilEvent("ioError:"));
        // A body that is too large differs here from a broken stream, which is asked for again
        // three times: another attempt would only bring the same body.
        EXPECT_EQ(server.requests().size(), asked + 1) << "no retry";
        EXPECT_TRUE(traced("ERROR: Cannot load the file " + std::string(c.file) + ": the body is larger than "
            + std::to_string(c.limit) + " bytes"));
        EXPECT_FALSE(std::filesystem::exists(root + "/cache/p/" + c.file));
    }

    // Ten MB of zeros in some ten KB: never inflated past the limit, nor kept.
    std::string bomb = test::GzipMaker().text(std::string(10 << 20, '\0'));
    // The stored file has to stay below the 65536 bytes allowed for a body, or the load would end
    // at that limit and never reach the one for inflating. Its content is 10485760 zeros, 160
    // times the inflated limit.
    ASSERT_LT(bomb.size(), 64u << 10);
    serve("bomb.gz", bomb);
    journal.clear();
    Atom file = standalone("p", "bomb.gz");
    set(file, "Compressed", mvmplus::trueAtom);
    watch(file, { "complete", "ioError" });
    call(file, "Load");
    ASSERT_TRUE(runUntilEvent("complete"));
    EXPECT_TRUE(traced("ERROR: The file bomb.gz does not read (it inflates to more than the limit of 65536 bytes)"));
    EXPECT_EQ(bytesOf(get(file, "ByteData")), bomb) << "the stored bytes, as for any file that does not inflate";
    EXPECT_TRUE(traced("ERROR: bomb.gz does not read as a gzip file: it inflates to more than the limit"));
    EXPECT_FALSE(std::filesystem::exists(root + "/cache/p/bomb.gz"));

    // A local copy past the limit is not read: the file is fetched again.
    writeFile(root + "/cache/p/big.xml", std::string(100 << 10, 'b'));
    serve("big.xml", "<small/>");
    journal.clear();
    Atom big = loader(manager("p"), "big.xml");
    watch(big, { "complete", "ioError" });
    call(big, "Load");
    ASSERT_TRUE(runUntil([&] {
        frame();
        return journalHas("complete");
    }));
    EXPECT_TRUE(traced("WARNING: The local copy of big.xml does not read (it holds 102400 bytes, more than the 65536"));
    EXPECT_EQ(bytesOf(get(big, "ByteData")), "<small/>");
    course::courseFileLimits() = kept;
}

// Neither local folder is read or written through a link that leads out of it: a course's folder in
// the cache that is a link, or a link named like a local copy, resolves to no file.
// A course folder opened by its path is the author's working copy: an edited file (newer than its
// local copy, or of another size) is read from the folder and becomes the copy; an unchanged one is
// read from the copy. A served course reads its copy whatever the server holds.
TEST_F(CourseFileRoad, AnEditedFileOfACourseFolderOnThisDeviceWinsOverItsLocalCopy)
{
    std::string folder = root + "/author/course/";
    // Every call makes a new loader and hands back its bytes, whether they came from the folder,
    // the copy or the server. The journal is cleared first, or the wait would end at once on the
    // "complete" of an earlier load.
    auto load = [&](Atom owner, const std::string& name) {
        journal.clear();
        Atom file = loader(owner, name);
        watch(file, { "complete", "ioError" });
        call(file, "Load");
        EXPECT_TRUE(runUntil([&] {
            frame();
            return journalHas("complete");
        })) << name;
        return bytesOf(get(file, "ByteData"));
    };
    writeFile(folder + "pic.png", "first");
    EXPECT_EQ(load(manager("p", false, mvmplus::nullObjectAtom, "file://" + folder), "pic.png"), "first");
    EXPECT_EQ(readFile(root + "/cache/p/pic.png"), "first");
    EXPECT_TRUE(mvmplus::atomToBoolean(
        call(loader(manager("p", false, mvmplus::nullObjectAtom, "file://" + folder), "pic.png"), "IsLocal")))
        << "an unchanged file reads from its copy";

    struct Edit {
        const char* what;
        const char* bytes;
        int secondsLater;
    };
    // The same size written a second later, then a shorter file with the copy's own time.
    for (const Edit& edit : { Edit { "newer", "secnd", 1 }, Edit { "another size", "3rd", 0 } }) {
        writeFile(folder + "pic.png", edit.bytes);
        auto copyTime = std::filesystem::last_write_time(root + "/cache/p/pic.png");
        // The time is set relative to the copy's own time and not left to the clock. Two writes in
        // quick succession could otherwise get equal times and the edit would not count as newer.
        std::filesystem::last_write_time(folder + "pic.png", copyTime + std::chrono::seconds(edit.secondsLater));
        Atom owner = manager("p", false, mvmplus::nullObjectAtom, "file://" + folder);
        EXPECT_FALSE(mvmplus::atomToBoolean(call(loader(owner, "pic.png"), "IsLocal"))) << edit.what;
        EXPECT_EQ(load(owner, "pic.png"), edit.bytes) << edit.what;
        EXPECT_EQ(readFile(root + "/cache/p/pic.png"), edit.bytes)
            << edit.what << ": the folder's file is the copy now";
    }

    // The served file differs from the copy in size, which would be enough to replace the copy of
    // a course folder. For a course on a server the copy is read and no request is made.
    writeFile(root + "/cache/s/pic.png", "kept");
    serve("pic.png", "served, newer and longer");
    EXPECT_EQ(load(manager("s"), "pic.png"), "kept");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CourseFileRoad, LinksOutOfTheLocalFoldersAreNeverFollowed)
{
    writeFile(root + "/secret.txt", "secret");
    writeFile(root + "/elsewhere/file.xml", "<elsewhere/>");
    std::filesystem::create_directories(root + "/cache");
    // Three kinds of link are set up: a whole project folder that leads outside, a single file
    // that leads outside, and one that points to another file of the same folder. "p/new.xml" does
    // not exist yet, so the check has to notice the link in the folder part of a path that is
    // about to be written.
    std::filesystem::create_symlink(root + "/elsewhere", root + "/cache/p");
    std::filesystem::create_directories(root + "/cache/q");
    std::filesystem::create_symlink(root + "/secret.txt", root + "/cache/q/copy.xml");
    std::filesystem::create_directories(root + "/cache/r");
    writeFile(root + "/cache/r/real.xml", "<real/>");
    std::filesystem::create_symlink(root + "/cache/r/real.xml", root + "/cache/r/alias.xml");
    for (const char* path : { "p/file.xml", "p/new.xml", "q/copy.xml" })
        EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(cacheFile(path))) << path;
    EXPECT_FALSE(mvmplus::atomIsNullOrUndefined(cacheFile("r/alias.xml"))) << "a link that stays inside is followed";
    serve("new.xml", "<new/>");
    journal.clear();
    Atom saved = loader(manager("p"), "new.xml");
    watch(saved, { "complete", "ioError" });
    call(saved, "Load");
    // The file loads from the server and completes although there is no place to save it: a path
    // that resolves to no file costs the copy, not the load.
    ASSERT_TRUE(runUntil([&] {
        frame();
        return journalHas("complete");
    }));
    EXPECT_FALSE(std::filesystem::exists(root + "/elsewhere/new.xml")) << "nothing written through the link";
    EXPECT_EQ(readFile(root + "/secret.txt"), "secret");
}

TEST_F(CourseFileRoad, StreamErrorsAreRetriedThreeTimesThenFail)
{
    // One first attempt and three retries use up the four broken replies. The requests are counted
    // below, so a further attempt would show.
    fail("flaky.xml", reset(), 4);
    Atom file = standalone("", "flaky.xml");
    watch(file, { "complete", "ioError" });
    call(file, "Load");
    ASSERT_TRUE(runUntilEvent("ioError:"));
    std::vector<std::string> retries;
    // Only the part behind the file name is kept. It numbers the retries from 0 to 2, and the last
    // line, which carries no number, belongs to the attempt that gave up.
    for (const std::string& line : traces.lines)
        if (line.rfind("WARNING: Cannot load the file: flaky.xml", 0) == 0)
            retries.push_back(line.substr(std::string("WARNING: Cannot load the file: flaky.xml").size()));
    EXPECT_EQ(retries, (std::vector<std::string> { " : Retry: 0", " : Retry: 1", " : Retry: 2", " : ios" }));
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_TRUE(flag(file, "Loaded"));
    EXPECT_TRUE(flag(file, "LoadError"));

    // With a load manager the failure opens the server error window; its retry fails at once on the
    // next stream error, and its close button leaves the course.
    fail("gone.xml", reset(), 5);
    Atom owner = manager("p");
    Atom course = loader(owner, "gone.xml");
    journal.clear();
    watch(course, { "complete", "ioError" });
    call(course, "Load");
    Atom shown = get(courseClass(Course::iosError)->toAtom(), "Shown");
    // Shown lists the windows of this kind. It grows to 2 when the second failure opens another
    // window, which is how the end of the retry is noticed without an event.
    ASSERT_TRUE(runUntil([&] { return number(shown, "length") == 1; }));
    EXPECT_TRUE(journal.empty()) << "the window instead of an event";
    Atom window = get(mvmplus::atomObject(shown)->getUintProperty(0), "dialog");
    EXPECT_EQ(number(window, "ErrorId"), 8);
    // Its "Retry", as the alert answers it.
    call(window, "OnAlertClosed",
        { makeCourse(Course::ZOREvtUtils, { stringAtom("EVT_ALERT_CLOSED"), mvmplus::intAtom(core.get(), 1) }) });
    EXPECT_EQ(number(window, "SelectedButton"), 1);
    ASSERT_TRUE(runUntil([&] { return number(shown, "length") == 2; }));
    // Four requests came from the standalone loader above, four from this load and one from the
    // window's retry, nine in all. A retry through the window that started the whole series again
    // would have asked more often.
    EXPECT_EQ(server.requests().size(), 9u) << "four attempts, then one through the window";
}

TEST_F(CourseFileRoad, ForbiddenAndMissingResponsesEndInIOErrors)
{
    // Together with the missing file below this shows how the two refusals differ for a listener:
    // 403 ends in "ioError:forbidden", 404 in an I/O error with empty text. LoadError is set for
    // both.
    fail("secret.xml", HttpReply::make(403, "no"));
    Atom forbidden = standalone("", "secret.xml");
    watch(forbidden, { "complete", "ioError" });
    call(forbidden, "Load");
    ASSERT_TRUE(runUntilEvent("ioError:forbidden"));
    EXPECT_TRUE(flag(forbidden, "Loaded"));
    EXPECT_TRUE(flag(forbidden, "LoadError"));
    EXPECT_TRUE(traced("FAILED AUTHENTICATION: secret.xml : 403"));

    journal.clear();
    Atom missing = standalone("", "missing.xml");
    watch(missing, { "complete", "ioError" });
    call(missing, "Load");
    ASSERT_TRUE(runUntilEvent("ioError:"));
    EXPECT_TRUE(flag(missing, "LoadError"));
    EXPECT_EQ(journal, (std::vector<std::string> { "ioError:" }));

    // A slow body still arrives whole.
    journal.clear();
    // The reply stops for 300 ms after its first 100 bytes, well within the five seconds of the
    // wait. A gap in the data must not be taken for the end of the body.
    HttpReply slow = HttpReply::make(200, std::string(3000, 's'));
    slow.pauseAfter = 100;
    slow.pauseMs = 300;
    fail("slow.bin", slow);
    Atom patient = standalone("", "slow.bin");
    watch(patient, { "complete", "ioError" });
    call(patient, "Load");
    ASSERT_TRUE(runUntilEvent("complete"));
    EXPECT_EQ(bytesOf(get(patient, "ByteData")), std::string(3000, 's'));
}

TEST_F(CourseFileRoad, TheLoadManagerSharesOneLoaderPerFileName)
{
    serve("a.xml", "<a/>");
    Atom owner = manager("p");
    Atom first = call(owner, "GetLoader", { stringAtom("a.xml") });
    Atom second = call(owner, "GetLoader", { stringAtom("a.xml"), mvmplus::trueAtom });
    // Equal values here mean the very same loader object, not two loaders for one file. Each
    // GetLoader adds a reference and needs a ReleaseLoader of its own.
    EXPECT_EQ(first, second);
    EXPECT_EQ(number(first, "ReferenceCount"), 2);
    EXPECT_FALSE(flag(first, "Compressed")) << "the flag counts only when the loader is made";
    watch(first, { "complete" });
    call(first, "Load");
    ASSERT_TRUE(runUntil([&] { return flag(first, "Loaded"); }));
    // Loaded is already true while the save is still under way. The frame lets the save complete
    // before the two releases, and the new loader below relies on the copy.
    frame();
    call(owner, "ReleaseLoader", { first });
    EXPECT_EQ(bytesOf(get(first, "ByteData")), "<a/>") << "the first release keeps it";
    call(owner, "ReleaseLoader", { first });
    EXPECT_EQ(bytesOf(get(first, "ByteData")), "(null)") << "the last release destroys it";
    Atom fresh = call(owner, "GetLoader", { stringAtom("a.xml") });
    EXPECT_NE(fresh, first);
    EXPECT_TRUE(mvmplus::atomToBoolean(call(fresh, "IsLocal"))) << "it reads the copy the old one saved";
    EXPECT_FALSE(flag(owner, "TinCanEnabled"));
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(call(owner, "GetEndPointURL", { stringAtom("a"), stringAtom("b") })));
    // A null loader is not ignored: the call ends in script error 1009.
    EXPECT_EQ(errorIdOf(thrownBy([&] { call(owner, "ReleaseLoader", { mvmplus::nullObjectAtom }); })), 1009);
}

TEST_F(CourseFileRoad, ATinCanContentUrlCarriesTheTokenThatNoTraceShows)
{
    // The configuration's endpoint rule, as a function of (fileUrl, remotePath).
    const std::string contentEndPoint = server.url("/c/content/");
    // argv[0] is the receiver, so the file name is the first real argument in argv[1]. The
    // function keeps a reference to contentEndPoint, which therefore has to outlive the manager's
    // use of it.
    Atom endPoint = nativeFunction([&](int32_t argc, Atom* argv) {
        std::string url = contentEndPoint + (argc >= 1 ? text(argv[1]) : "") + "?content_token=SECRET-TOKEN";
        return mvmplus::stringAtom(core->newStringUTF8(url.c_str(), -1));
    });
    Atom config
        = hold(toplevel->objectClass()->construct(0, std::vector<Atom> { toplevel->objectClass()->toAtom() }.data()));
    set(config, "GetEndPointURL", endPoint);
    // The name includes the query because the server looks up the whole rest of the target. A
    // request without the token would get the 404.
    serve("content/t.xml?content_token=SECRET-TOKEN", "<t/>");
    Atom owner = manager("p", false, config);
    EXPECT_TRUE(flag(owner, "TinCanEnabled"));
    Atom file = loader(owner, "t.xml");
    EXPECT_EQ(text(get(file, "RemoteUrl")), server.url("/c/content/t.xml?content_token=SECRET-TOKEN"));
    watch(file, { "complete", "ioError" });
    call(file, "Load");
    ASSERT_TRUE(runUntil([&] { return flag(file, "Loaded"); }));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/c/content/t.xml?content_token=SECRET-TOKEN");
    // Every line traced so far is searched, not only those about this load. The check that follows
    // shows that the address is still traced, cut off right behind "content_token=".
    for (const std::string& line : traces.lines)
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    EXPECT_TRUE(traced(server.url("/c/content/t.xml?content_token=")));

    // A standalone loader builds the same URL from its own paths.
    Atom alone = makeCourse(Course::qxIOSLoader, { mvmplus::nullObjectAtom });
    call(alone, "InitializePaths",
        { stringAtom("p"), stringAtom("http://h/c/"), mvmplus::trueAtom, stringAtom("http://e/"), stringAtom("tok") });
    set(alone, "FileName", stringAtom("x.xml"));
    EXPECT_EQ(text(get(alone, "RemoteUrl")), "http://e/x.xml?content_token=tok");
}

TEST_F(CourseFileRoad, TheFileStreamDeliversOneCompletionPerFrame)
{
    writeFile(root + "/cache/in.txt", "hello");
    Atom stream = makeCourse(Course::qxFileStream, {});
    watch(stream, { "fs_load_complete", "fs_save_complete", "fs_close", "fs_error" });
    call(stream, "openAsync", { cacheFile("in.txt"), stringAtom("read") });
    EXPECT_TRUE(journal.empty());
    frame();
    EXPECT_EQ(journal, (std::vector<std::string> { "fs_load_complete" }));
    Atom bytes = hold(toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray)
                          ->construct(0, std::vector<Atom> { mvmplus::nullObjectAtom }.data()));
    // A length of 0 means everything available: all five bytes arrive, as the next check shows.
    call(stream, "readBytes", { bytes, num(0), num(0) });
    EXPECT_EQ(bytesOf(bytes), "hello");
    // Errors do not wait for a frame: writing to a stream opened for reading is reported before
    // the call returns, whereas the close that follows is heard only after one.
    call(stream, "writeBytes", { bytes });
    EXPECT_EQ(journal.back(), "fs_error") << "not open for writing";
    call(stream, "close");
    frame();
    EXPECT_EQ(journal.back(), "fs_close");

    journal.clear();
    // The folder "out" does not exist yet; the stream makes it for a file opened for writing.
    call(stream, "openAsync", { cacheFile("out/o.txt"), stringAtom("write") });
    // The three writes are queued in one go and their completions then come one for each frame, so
    // a caller that counts completions must not expect them all on the next frame.
    for (int i = 0; i < 3; ++i)
        call(stream, "writeBytes", { bytes });
    EXPECT_TRUE(journal.empty());
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_EQ(journal.size(), static_cast<size_t>(i + 1)) << "one per frame";
    }
    EXPECT_EQ(journal, (std::vector<std::string> { "fs_save_complete", "fs_save_complete", "fs_save_complete" }));
    // An empty text adds no frame to the queue. The next write and the close do, which is why two
    // frames are stepped before the file is read: one for "!" and one for the close.
    call(stream, "writeUTFBytes", { stringAtom("") });
    EXPECT_EQ(journal.size(), 4u) << "an empty text completes before the call returns";
    call(stream, "writeUTFBytes", { stringAtom("!") });
    call(stream, "close");
    frame();
    frame();
    EXPECT_EQ(readFile(root + "/cache/out/o.txt"), "hellohellohello!");

    journal.clear();
    call(stream, "openAsync", { cacheFile("none.txt"), stringAtom("read") });
    EXPECT_EQ(journal, (std::vector<std::string> { "fs_error" })) << "a missing file fails at once";
    // "append" is not a way to get at an existing file here: the write ends in an error and the
    // content stays as it was. The count of three covers the missing file and the calls on
    // "in.txt" since the journal was cleared.
    call(stream, "openAsync", { cacheFile("in.txt"), stringAtom("append") });
    call(stream, "writeBytes", { bytes });
    EXPECT_EQ(journal.back(), "fs_error");
    EXPECT_EQ(readFile(root + "/cache/in.txt"), "hello");
    call(stream, "openAsync", { cacheFile("in.txt"), stringAtom("") });
    EXPECT_EQ(journal.size(), 3u);
}

TEST_F(CourseFileRoad, DataLoadersEndWithLoadCompleteByFormat)
{
    serve("_content/data.xml.gz", test::GzipMaker().text("<root><Data>caption text</Data></root>"));
    serve("plain.xml", "<root><Data>plain</Data></root>");
    serve("a.srz/b.gz", "amf bytes");
    serve("shared.xml", "<root><Data>shared</Data></root>");
    // Data and image loaders are not handed a manager; they find it in the LoadManager property of
    // the qxUtils class. That property belongs to the class and not to this test, so the last line
    // sets it back to null.
    Atom owner = manager("p");
    set(courseClass(Course::qxUtils)->toAtom(), "LoadManager", owner);
    struct Case {
        const char* file;
        const char* format;
        bool compressed;
        const char* data;
    };
    const Case cases[] = {
        { "_content/data.xml.gz", "gz", true, "caption text" },
        { "plain.xml", "xml", true, "plain" }, // "xml" reads uncompressed even when asked compressed
    };
    for (const Case& c : cases) {
        journal.clear();
        Atom data = makeCourse(Course::qxDataLoader,
            { stringAtom(c.file), stringAtom(c.format), mvmplus::nullObjectAtom, mvmplus::booleanAtom(c.compressed) });
        watch(data, { "evt_load_complete" });
        call(data, "Load");
        ASSERT_TRUE(runUntil([&] {
            frame();
            return journalHas("evt_load_complete");
        })) << c.file;
        EXPECT_TRUE(flag(data, "LoadSuccess")) << c.file;
        EXPECT_EQ(text(get(data, "Data")), c.data) << c.file;
        // The flag of the inner file loader follows the format and not the argument: both cases
        // ask for compressed data, but only "gz" passes it on.
        EXPECT_EQ(flag(get(get(data, "m_dataLoader"), "m_iosLoader"), "Compressed"), std::string(c.format) == "gz")
            << c.file;
        call(data, "Destroy");
    }

    journal.clear();
    // FileName keeps the name as it was given and only the request is changed. "a.gz/b.gz" is
    // asked for as "a.srz/b.gz", so the server holds the bytes under that name.
    Atom amf
        = makeCourse(Course::qxDataLoader, { stringAtom("a.gz/b.gz"), stringAtom("amf"), mvmplus::nullObjectAtom });
    EXPECT_EQ(text(get(amf, "FileName")), "a.gz/b.gz");
    watch(amf, { "evt_load_complete" });
    call(amf, "Load");
    ASSERT_TRUE(runUntil([&] {
        frame();
        return journalHas("evt_load_complete");
    }));
    EXPECT_EQ(bytesOf(get(amf, "Data")), "amf bytes");
    EXPECT_EQ(server.requests().back().target, "/c/a.srz/b.gz") << "only the first \".gz\" is replaced";

    // Two users of one file: the second, started while the first loads, completes with that load.
    journal.clear();
    Atom one
        = makeCourse(Course::qxDataLoader, { stringAtom("shared.xml"), stringAtom("xml"), mvmplus::nullObjectAtom });
    Atom two
        = makeCourse(Course::qxDataLoader, { stringAtom("shared.xml"), stringAtom("xml"), mvmplus::nullObjectAtom });
    watch(one, { "evt_load_complete" });
    watch(two, { "evt_load_complete" });
    call(one, "Load");
    call(two, "Load");
    // Both loaders write to the one journal, so two entries mean that each has reported. An exact
    // count is used because both lines read the same.
    ASSERT_TRUE(runUntil([&] {
        frame();
        return journal.size() == 2;
    }));
    EXPECT_EQ(text(get(two, "Data")), "shared");

    // A local copy cut short (half a document): the data is null, the trace says why, and the copy
    // goes, so that the next load fetches the file again.
    writeFile(root + "/cache/p/cut.xml", "<root><Data>cu");
    serve("cut.xml", "<root><Data>whole</Data></root>");
    // The two rounds are the same load made twice. The first reads the cut copy and ends with null
    // data and a trace; the second finds no copy, fetches the whole document and saves it.
    for (const char* expected : { "(null)", "whole" }) {
        journal.clear();
        traces.lines.clear();
        Atom cut
            = makeCourse(Course::qxDataLoader, { stringAtom("cut.xml"), stringAtom("xml"), mvmplus::nullObjectAtom });
        watch(cut, { "evt_load_complete" });
        call(cut, "Load");
        ASSERT_TRUE(runUntil([&] {
            frame();
            return journalHas("evt_load_complete");
        }));
        Atom value = get(cut, "Data");
        EXPECT_EQ(mvmplus::atomIsNullOrUndefined(value) ? "(null)" : text(value), expected);
        EXPECT_EQ(traced("ERROR: The course file cut.xml cannot be read: TypeError: Error #"),
            std::string(expected) == "(null)");
        call(cut, "Destroy");
    }
    EXPECT_EQ(readFile(root + "/cache/p/cut.xml"), "<root><Data>whole</Data></root>");

    // An unknown format fails in the constructor with script error 1009, before any load is
    // started.
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        makeCourse(Course::qxDataLoader, { stringAtom("x"), stringAtom("json"), mvmplus::nullObjectAtom });
    })),
        1009);
    set(courseClass(Course::qxUtils)->toAtom(), "LoadManager", mvmplus::nullObjectAtom);
}

TEST_F(CourseFileRoad, PicturesAndMoviesLoadIntoALoader)
{
    // The course's code runs with a code context of its own.
    mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 11));
    serve("pic.png", greyPng(6, 3));
    moviefile::MovieFile movie(11, SRECT { 0, 10250, 0, 7690 }, 24);
    // The movie has one empty frame and no symbols. It loads with success, yet there is no data
    // root to take XML from, so a user has to expect null data next to a true LoadSuccess.
    movie.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
    movie.tags().showFrame();
    movie.tags().end();
    std::vector<uint8_t> movieBytes = movie.serialize();
    serve("movie.swf", std::string(movieBytes.begin(), movieBytes.end()));
    Atom owner = manager("p");
    set(courseClass(Course::qxUtils)->toAtom(), "LoadManager", owner);

    Atom image = makeCourse(Course::qxImageLoader, { stringAtom("pic.png") });
    // The size comes from the decoded picture, so it is 0 until "evt_load_complete" and must not
    // be used for layout before then.
    EXPECT_EQ(number(image, "width"), 0) << "nothing before completion";
    watch(image, { "evt_load_complete" });
    call(image, "Load");
    ASSERT_TRUE(runUntil([&] {
        frame();
        return journalHas("evt_load_complete");
    }));
    EXPECT_TRUE(flag(image, "LoadSuccess"));
    EXPECT_EQ(number(image, "width"), 6);
    EXPECT_EQ(number(image, "height"), 3);
    EXPECT_FALSE(flag(get(image, "LoaderObj"), "mouseEnabled"));

    journal.clear();
    Atom data
        = makeCourse(Course::qxDataLoader, { stringAtom("movie.swf"), stringAtom("swf"), mvmplus::nullObjectAtom });
    watch(data, { "evt_load_complete" });
    call(data, "Load");
    ASSERT_TRUE(runUntil([&] {
        frame();
        return journalHas("evt_load_complete");
    }));
    EXPECT_TRUE(flag(data, "LoadSuccess"));
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(data, "Data"))) << "a movie without a data root holds no XML";
    EXPECT_EQ(errorIdOf(thrownBy([&] { call(data, "GetLocalPath"); })), 1009);

    // Bytes that are neither: the Loader's error ends the load without success.
    serve("broken.png", "not a picture");
    journal.clear();
    Atom broken = makeCourse(Course::qxImageLoader, { stringAtom("broken.png") });
    watch(broken, { "evt_load_complete" });
    call(broken, "Load");
    ASSERT_TRUE(runUntil([&] {
        frame();
        return journalHas("evt_load_complete");
    }));
    EXPECT_FALSE(flag(broken, "LoadSuccess"));
    set(courseClass(Course::qxUtils)->toAtom(), "LoadManager", mvmplus::nullObjectAtom);
}

// A vector shape's picture of a bitmap kind ("normal", or "animatedgif", which loads the same way):
// the shown image, then its hot copy loaded again through the course's AdjustPath, one callback
// per load chain. A hot copy that fails leaves the shown image and reports false.
TEST_F(CourseFileRoad, AVectorPictureLoadsItsImageThenItsHotCopy)
{
    mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 11));
    serve("pic.png", greyPng(4, 2));
    set(courseClass(Course::qxUtils)->toAtom(), "LoadManager", manager("p"));
    // The counter tells which copy is being adjusted: in a first chain call 1 is the shown image
    // and call 2 the hot one. It has to be set back to 0 before each new image, or the hot copy's
    // failure would fall on the wrong call.
    int adjusted = 0;
    bool hotFails = false;
    Atom course = plainObject();
    set(course, "AdjustPath", function([&](int32_t argc, Atom* argv) {
        // The second adjustment of a chain is the hot copy's.
        bool hot = ++adjusted % 2 == 0;
        // Apart from the failing case the path is returned as it came in, from argv[1] behind the
        // receiver. "missing.png" is not served, so the hot copy meets a 404.
        return hot && hotFails ? stringAtom("missing.png") : argv[argc >= 1 ? 1 : 0];
    }));
    std::vector<bool> outcomes;
    Atom callback = function([&](int32_t argc, Atom* argv) {
        // The second argument is the outcome. A call with fewer arguments would not be recorded,
        // and the wait for the count would then run out.
        if (argc >= 2)
            outcomes.push_back(mvmplus::atomToBoolean(argv[2]));
        return mvmplus::undefinedAtom;
    });
    auto settled = [&](size_t count) {
        return runUntil([&] {
            frame();
            // The exact count makes a surplus callback fail the wait, since the predicate steps
            // one more frame and is checked again after the loop.
            return outcomes.size() == count;
        });
    };
    auto children = [&](Atom image, const char* container) { return number(get(image, container), "numChildren"); };
    for (const char* kind : { "normal", "animatedgif" }) {
        SCOPED_TRACE(kind);
        outcomes.clear();
        adjusted = 0;
        hotFails = false;
        Atom image = makeCourse(Course::qxVectorImage,
            { course, stringAtom("im"), stringAtom("pic.png"), num(4), num(2), stringAtom(kind), callback });
        ASSERT_TRUE(settled(1));
        EXPECT_EQ(outcomes, std::vector<bool> { true });
        EXPECT_EQ(children(image, "DisplayImage"), 1);
        EXPECT_EQ(children(image, "HotImage"), 1);
        EXPECT_FALSE(flag(get(image, "HotImage"), "mouseEnabled"));

        // A reload unloads both copies and loads them again (the first time from the file's local
        // copy, whose shown image is decoded while the read's completion is still being heard, so
        // that the hot copy joins a finished read): the callback runs again.
        auto childOf = [&](const char* container) { return call(get(image, container), "getChildAt", { num(0) }); };
        // The children are kept before the reload so that the new ones can be compared by
        // identity. The counts alone stay at 1 and would not show that anything was replaced.
        Atom shown = childOf("DisplayImage");
        Atom hot = childOf("HotImage");
        call(image, "ReloadImage");
        ASSERT_TRUE(settled(2));
        EXPECT_EQ(outcomes, (std::vector<bool> { true, true }));
        EXPECT_EQ(children(image, "DisplayImage"), 1);
        EXPECT_EQ(children(image, "HotImage"), 1);
        EXPECT_NE(childOf("DisplayImage"), shown) << "the first copies went";
        EXPECT_NE(childOf("HotImage"), hot);
        // Two adjustments for the first chain and one for the reload's hot copy make three.
        EXPECT_EQ(adjusted, 3) << "the reload's shown image keeps its adjusted address; its hot copy is adjusted again";
    }

    outcomes.clear();
    adjusted = 0;
    hotFails = true;
    Atom image = makeCourse(Course::qxVectorImage,
        { course, stringAtom("im"), stringAtom("pic.png"), num(4), num(2), stringAtom("normal"), callback });
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(outcomes, std::vector<bool> { false });
    EXPECT_EQ(children(image, "DisplayImage"), 1) << "the shown image stays";
    EXPECT_EQ(children(image, "HotImage"), 0);
    set(courseClass(Course::qxUtils)->toAtom(), "LoadManager", mvmplus::nullObjectAtom);
}

// Preloading over a slide map whose slides, quizzes and action handler are test doubles.
class SlidePreloading : public CourseFileRoad {
protected:
    // The doubles are plain script objects that hold just the properties set here. The loader is
    // told about slides through GetSlideById, which looks an id up with count first, because
    // operator[] would add an empty entry for an unknown one. The listener methods do nothing, so
    // a test cannot rely on events from a slide.
    SlidePreloading()
    {
        owner = manager("p");
        set(courseClass(Course::qxUtils)->toAtom(), "LoadManager", owner);
        handler = plainObject();
        set(handler, "LocalViewing", mvmplus::falseAtom);
        set(handler, "ProjectId", stringAtom("p"));
        set(handler, "GetSlideById", function([this](int32_t argc, Atom* argv) {
            std::string id = argc >= 1 ? text(argv[1]) : "";
            return slides.count(id) ? slides[id] : mvmplus::nullObjectAtom;
        }));
        set(handler, "GetObjectByReference", function([](int32_t, Atom*) { return mvmplus::nullObjectAtom; }));
        set(handler, "GetQuiz", function([](int32_t, Atom*) { return mvmplus::nullObjectAtom; }));
        for (const char* id : { "A", "B", "C", "D" }) {
            Atom slide = plainObject();
            set(slide, "PreloadingId", stringAtom(id));
            set(slide, "AbsoluteId", stringAtom((std::string("slide.") + id).c_str()));
            set(slide, "ObjectReady", mvmplus::trueAtom);
            set(slide, "HasExternalData", mvmplus::falseAtom);
            set(slide, "addEventListener", function([](int32_t, Atom*) { return mvmplus::undefinedAtom; }));
            set(slide, "removeEventListener", function([](int32_t, Atom*) { return mvmplus::undefinedAtom; }));
            slides[id] = slide;
        }
        for (const char* file : { "A1", "B1", "B2", "C1", "D1" })
            serve(file, std::string("bytes of ") + file);
    }
    // This runs before the base class's destructor, so the class property is cleared while the
    // player and the test's folders still exist.
    ~SlidePreloading() override { set(courseClass(Course::qxUtils)->toAtom(), "LoadManager", mvmplus::nullObjectAtom); }

    Atom scheduler()
    {
        // The links form A to B and C, B to D, and C back to B. B is thus reached twice and must
        // be queued once. C also has an action link whose target the quiz decides. B names a video
        // besides its two files, which is there for ContainsVideo and which the server does not
        // hold.
        Atom map = hold(read(Course::qdSlideMap,
            "<slidemap queuesize='3'>"
            "<slideref id='A' type='slide'><assets><asset mobileurl='A1'/></assets>"
            "<linksto><link id='B' type='slide'/><link id='C' type='slide'/></linksto></slideref>"
            "<slideref id='B' type='slide'><assets><asset mobileurl='B1'/><asset mobileurl='B2'/><asset "
            "mobileurl='intro.mp4'/></assets>"
            "<linksto><link id='D' type='slide'/></linksto></slideref>"
            "<slideref id='C' type='slide'><assets><asset mobileurl='C1'/></assets>"
            "<linksto><link id='B' type='slide'/><link id='nextunansweredslide' type='action' "
            "data='quiz1'/></linksto></slideref>"
            "<slideref id='D' type='slide'><assets><asset mobileurl='D1'/></assets></slideref>"
            "</slidemap>"));
        return makeCourse(Course::qxAssetLoader, { handler, map });
    }
    std::vector<std::string> order(Atom loader)
    {
        std::vector<std::string> out;
        Atom ids = get(loader, "m_arrLoadOrder");
        for (uint32_t i = 0; i < length(ids); ++i)
            out.push_back(text(item(ids, i)));
        return out;
    }
    std::vector<std::string> requested()
    {
        // The order is that in which the requests reached the server, with the base "/c/" cut off
        // so that the names match those in the slide map.
        std::vector<std::string> out;
        for (const HttpRequestSeen& request : server.requests())
            out.push_back(request.target.substr(3));
        return out;
    }
    // Runs loads and frames until the scheduler has nothing running, noting the most at once.
    int32_t runPreloads(Atom loader)
    {
        // The number running is read once per turn, right after the frame, so the result is the
        // highest value seen at those moments.
        int32_t most = 0;
        runUntil([&] {
            frame();
            int32_t running = static_cast<int32_t>(number(loader, "LoadCount"));
            most = std::max(most, running);
            return running == 0;
        });
        return most;
    }

    Atom owner = mvmplus::nullObjectAtom;
    Atom handler = mvmplus::nullObjectAtom;
    std::map<std::string, Atom> slides;
};

TEST_F(SlidePreloading, FilesLoadBreadthFirstTwoAtATime)
{
    set(handler, "GetQuiz", function([this](int32_t, Atom*) {
        // The quiz names no next slide, so the action link adds nothing and the order comes from
        // the slide links alone: A, then its links B and C, then D behind B.
        Atom quiz = plainObject();
        set(quiz, "GetNextUnansweredSlide", function([](int32_t, Atom*) { return mvmplus::nullObjectAtom; }));
        return quiz;
    }));
    // B1 holds its slot until D1 has been asked for, so the other slot serves A1, B2, C1 and D1 in turn.
    HttpReply slow = HttpReply::make(200, "bytes of B1");
    // The pause of 20 seconds is longer than any wait of the test, so the rest of B1 comes in time
    // only through resumeWhen. The scripted reply carries the same bytes as the stored file, so
    // the saved copy can be checked like the others.
    slow.pauseAfter = 10;
    slow.pauseMs = 20000;
    slow.resumeWhen = [this] {
        std::vector<std::string> seen = requested();
        return std::find(seen.begin(), seen.end(), "D1") != seen.end();
    };
    fail("B1", slow);
    Atom loader = scheduler();
    EXPECT_TRUE(mvmplus::atomToBoolean(call(loader, "ContainsVideo", { stringAtom("B") })));
    // This call works out the order but asks for nothing; the loads start with QueueSlides.
    call(loader, "SetCurrentSlide", { slides["A"] });
    EXPECT_EQ(order(loader), (std::vector<std::string> { "A", "B", "C", "D" }));
    EXPECT_TRUE(server.requests().empty()) << "nothing before the slide's entry has finished";
    call(loader, "QueueSlides");
    EXPECT_EQ(number(loader, "LoadCount"), 2);
    ASSERT_TRUE(runUntil([&] { return server.requests().size() >= 2; }));
    // The first two requests run side by side and may arrive in either order, so they are sorted.
    // From the third on, only one slot is free and the arrival order is fixed, which is why the
    // rest is compared as it stands.
    std::vector<std::string> firstTwo = requested();
    std::sort(firstTwo.begin(), firstTwo.end());
    EXPECT_EQ(firstTwo, (std::vector<std::string> { "A1", "B1" }));
    EXPECT_LE(runPreloads(loader), 2);
    std::vector<std::string> all = requested();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 2, all.end()), (std::vector<std::string> { "B2", "C1", "D1" }));
    for (const char* file : { "A1", "B1", "B2", "C1", "D1" })
        EXPECT_EQ(readFile(root + "/cache/p/" + file), std::string("bytes of ") + file) << "saved in the cache";
    EXPECT_TRUE(mvmplus::atomToBoolean(call(loader, "SlideAssetsLoaded", { stringAtom("D") })));
    EXPECT_TRUE(flag(loader, "m_bAllAssetsLoaded"));
    call(loader, "Destroy");
}

TEST_F(SlidePreloading, CachedFilesNeedNoLoadAndLocalViewingPreloadsNothing)
{
    // A1 and B1 are on the disk, so the two slots go straight to B2 and C1, and D1 takes the next
    // free one. The content "cached" differs from what the server holds, so a file fetched again
    // would show.
    writeFile(root + "/cache/p/A1", "cached");
    writeFile(root + "/cache/p/B1", "cached");
    Atom loader = scheduler();
    call(loader, "SetCurrentSlide", { slides["A"] });
    call(loader, "QueueSlides");
    EXPECT_EQ(number(loader, "LoadCount"), 2) << "the cached files do not count against the two";
    ASSERT_TRUE(runUntil([&] { return server.requests().size() >= 2; }));
    std::vector<std::string> firstTwo = requested();
    std::sort(firstTwo.begin(), firstTwo.end());
    EXPECT_EQ(firstTwo, (std::vector<std::string> { "B2", "C1" }));
    runPreloads(loader);
    EXPECT_EQ(requested().size(), 3u) << "B2, C1 and D1 only";
    EXPECT_EQ(readFile(root + "/cache/p/A1"), "cached");

    set(handler, "LocalViewing", mvmplus::trueAtom);
    Atom local = scheduler();
    call(local, "SetCurrentSlide", { slides["A"] });
    call(local, "QueueSlides");
    EXPECT_EQ(number(local, "LoadCount"), 0);
    EXPECT_EQ(requested().size(), 3u);
}

// The wrapper of the application's extension over a context of the linked native side.
class ExtensionWrapper : public CourseFileRoad {
protected:
    // The native side is registered and its host set before the wrapper is made. The flags are
    // read through a function at each question, so a test can change them later, and the log
    // function throws its lines away.
    ExtensionWrapper()
    {
        ExtensionManager::registerLinked("com.brightlane.ne.ZORUtils", zorutils::linkedEntryPoints());
        zorutils::Host host;
        host.alerts = &alerts;
        host.systemVersion = "5.0.1";
        host.reachabilityFlags = [this] { return flags; };
        host.log = [](const std::string&) {};
        zorutils::setHost(host);
        wrapper = makeCourse(Course::ZORUtils, {});
    }
    // The host holds a pointer to alerts and a function that captures this fixture, so it is
    // replaced by an empty one before those members are destroyed.
    ~ExtensionWrapper() override
    {
        zorutils::setHost({});
        ExtensionManager::registerLinked("com.brightlane.ne.ZORUtils", nullptr);
    }
    // Answers of the native side are queued as messages. Nothing reaches a script listener until
    // this is called.
    void deliver() { player.drainAsyncMessages(1000); }
    Atom status(const char* code, const char* level)
    {
        return hold(construct(mvmplus::api::ClassNumber::StatusEvent,
            { stringAtom("status"), mvmplus::falseAtom, mvmplus::falseAtom, stringAtom(code), stringAtom(level) }));
    }

    ScriptedAlertHost alerts;
    uint32_t flags = 0;
    Atom wrapper = mvmplus::nullObjectAtom;
};

TEST_F(ExtensionWrapper, AlertsAnswerWithTheirButtonAndBothOpenAlertsReport)
{
    std::vector<int32_t> seen;
    Atom recorder = function([&](int32_t, Atom* argv) {
        seen.push_back(static_cast<int32_t>(number(argv[1], "Result")));
        return mvmplus::undefinedAtom;
    });
    call(wrapper, "addEventListener", { stringAtom("EVT_ALERT_CLOSED"), recorder });
    call(wrapper, "ErrorMsg", { stringAtom("T"), stringAtom("M"), num(2), stringAtom("Retry"), stringAtom("Close") });
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string> { "Retry", "Close" }));
    alerts.press(0, 1);
    EXPECT_TRUE(seen.empty()) << "delivered later, on the script thread";
    deliver();
    EXPECT_EQ(seen, (std::vector<int32_t> { 1 }));
    // The first alert left the list when it was answered, so the new one is at position 0 again.
    // It asked for three buttons and shows one.
    call(wrapper, "ErrorMsg", { stringAtom("T"), stringAtom("M"), num(3), stringAtom("OK"), stringAtom("X") });
    EXPECT_EQ(alerts.shown[0].buttons.size(), 1u) << "any other count shows one button";
    call(wrapper, "ErrorMsg", { stringAtom("T"), stringAtom("M"), num(2), stringAtom("A"), stringAtom("B") });
    // Two alerts are open. The first press answers the older with button 0 and takes it off the
    // list, so the other moves to position 0 and the second press answers that with button 1. The
    // results 0 and 1 follow in that order.
    alerts.press(0, 0);
    alerts.press(0, 1);
    deliver();
    EXPECT_EQ(seen, (std::vector<int32_t> { 1, 0, 1 })) << "two open alerts both report";
}

// The wrapper's status listener is held only by its context's listener tables, and the context is
// reached only through the wrapper: a collection in between keeps the listener, and the answer
// still arrives.
TEST_F(ExtensionWrapper, TheContextKeepsTheWrappersListenerThroughACollection)
{
    std::vector<int32_t> seen;
    Atom recorder = function([&](int32_t, Atom* argv) {
        seen.push_back(static_cast<int32_t>(number(argv[1], "Result")));
        return mvmplus::undefinedAtom;
    });
    call(wrapper, "addEventListener", { stringAtom("EVT_DOCUMENTS_SAFE_RESULT"), recorder });
    f.collectWithoutStack();
    call(wrapper, "IsDocumentsFolderSafe");
    deliver();
    EXPECT_EQ(seen, (std::vector<int32_t> { 1 })) << "the wrapper's status listener was collected";
}

TEST_F(ExtensionWrapper, ResultsOfTheBackupMarkTheDocumentsTestAndTheNetwork)
{
    std::vector<std::pair<std::string, int32_t>> seen;
    Atom recorder = function([&](int32_t, Atom* argv) {
        seen.emplace_back(text(get(argv[1], "type")), static_cast<int32_t>(number(argv[1], "Result")));
        return mvmplus::undefinedAtom;
    });
    for (const char* type : { "EVT_BACKUP_ATTR_RESULT", "EVT_DOCUMENTS_SAFE_RESULT", "EVT_ALERT_CLOSED" })
        call(wrapper, "addEventListener", { stringAtom(type), recorder });
    // The folder does not exist, and the failure comes back as the result -1 in an event, not as
    // an error thrown by the call.
    call(wrapper, "SetFolderDoNotBackUp", { text(root + "/no/such/folder") });
    call(wrapper, "IsDocumentsFolderSafe");
    deliver();
    EXPECT_EQ(seen,
        (std::vector<std::pair<std::string, int32_t>> {
            { "EVT_BACKUP_ATTR_RESULT", -1 }, { "EVT_DOCUMENTS_SAFE_RESULT", 1 } }));

    // The documents answer is 1 only for exactly "true"; levels are read as integers.
    seen.clear();
    // Five statuses go in and four results are expected, because no recorder listens for the
    // network code. "True" and "true " both give 0, and a level that is not a number, such as "x",
    // is read as 0.
    for (auto [code, level] : std::vector<std::pair<const char*, const char*>> {
             { "EVT_DOCUMENTS_SAFE_RESULT", "True" }, { "EVT_DOCUMENTS_SAFE_RESULT", "true " },
             { "EVT_BACKUP_ATTR_RESULT", "0" }, { "EVT_ALERT_CLOSED", "x" }, { "EVT_NETWORK_STATUS_CHANGED", "1" } })
        call(wrapper, "OnStatusEvent", { status(code, level) });
    EXPECT_EQ(seen,
        (std::vector<std::pair<std::string, int32_t>> { { "EVT_DOCUMENTS_SAFE_RESULT", 0 },
            { "EVT_DOCUMENTS_SAFE_RESULT", 0 }, { "EVT_BACKUP_ATTR_RESULT", 0 }, { "EVT_ALERT_CLOSED", 0 } }));

    // Single bits change the answer: 0x2 alone gives 1, adding 0x4 turns it to 0, and adding 0x20
    // to both gives 1 again. With 0x40000 set beside 0x2 the answer is 2.
    for (auto [given, status] :
        std::vector<std::pair<uint32_t, int32_t>> { { 0x40002, 2 }, { 0x2, 1 }, { 0x6, 0 }, { 0x26, 1 } }) {
        flags = given;
        EXPECT_EQ(mvmplus::atomToNumber(call(wrapper, "GetNetworkStatus")), status) << std::hex << given;
    }
    // The error passes through the wrapper to the script that called it, as an ArgumentError with
    // the id 3500, so a caller of PostBackground has to be ready to catch it.
    mvmplus::Exception* thrown = thrownBy([&] {
        call(wrapper, "PostBackground", { stringAtom("http://a/"), stringAtom("d") });
    });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), 3500);
}

} // namespace
} // namespace tapestry
