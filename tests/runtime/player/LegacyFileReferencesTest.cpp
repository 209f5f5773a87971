// The older model's FileReference and FileReferenceList (class 2205) over the player's file
// reference manager: type lists, the refusals that answer false, the broadcasts of an upload to a
// server on loopback (its multipart body checked there), and the list's dialog that chooses
// nothing on this platform.
#include "runtime/player/LegacyFileReferences.h"

#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/LegacyDate.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/net/FileReferenceManager.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

// Both the single reference and the list are called through this one class number; the method
// number tells them apart.
constexpr uint32_t kFileReferenceClass = 2205;
// Method numbers as the native routine receives them. The list's browse has its own number, 100,
// beside the reference's 0.
enum : int32_t { kBrowse = 0, kUpload = 1, kDownload = 2, kCancel = 3, kListBrowse = 100, kCtor = 200 };
// Property getters and the post data setter are ordinary numbered calls too. The modification
// date, number 304, is used as a plain number in its test.
enum : int32_t { kName = 300, kType = 301, kSize = 303, kPostData = 309, kSetPostData = 310 };

// What the listeners heard, as "event" or "event:argument 2|argument 3".
std::vector<std::string>* s_heard = nullptr;
// The handlers are plain function pointers and cannot capture the fixture, so they reach it
// through these two pointers. The fixture's constructor sets both for each test.
test::ClassicTestPlayer* s_classic = nullptr;

// Each event name gives its own instantiation, so a routine knows which event it stands for
// although the call info is all it receives.
template <const char* Name> void heardRoutine(NativeCallInfo* info)
{
    std::string call = Name;
    // The loop starts at 1 and so leaves out the first argument. A progress call with three
    // arguments is recorded as onProgress:3|3, and a call with just the first argument as the bare
    // event name.
    for (int32_t i = 1; i < info->argc; ++i)
        call += (i == 1 ? ":" : "|") + s_classic->textOf(info->args[i]);
    s_heard->push_back(call);
}
// These are named arrays because a string literal cannot be a template argument.
constexpr char kOnSelect[] = "onSelect";
constexpr char kOnCancel[] = "onCancel";
constexpr char kOnOpen[] = "onOpen";
constexpr char kOnProgress[] = "onProgress";
constexpr char kOnComplete[] = "onComplete";
constexpr char kOnUploadCompleteData[] = "onUploadCompleteData";
constexpr char kOnHttpError[] = "onHTTPError";
constexpr char kOnIOError[] = "onIOError";
constexpr char kOnSecurityError[] = "onSecurityError";

class LegacyFileReferencesTest : public ::testing::Test {
protected:
    LegacyFileReferencesTest()
    {
        s_heard = &heard;
        s_classic = &classic;
        // Calls that the classic player gets for file references are passed on to the service
        // under test, so the tests take the same route as a script's native call.
        classic.fileReferences = [this](NativeCallInfo* info) { service.routine(info); };
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        folder = std::filesystem::temp_directory_path() / ("tapestry-legacy-files-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    ~LegacyFileReferencesTest() override
    {
        // Both the classic player and the security table were given a plain pointer to the
        // context. They are cleared here, before the member that owns the context is destroyed.
        classic.context = nullptr;
        player.securityContexts().setCurrent(nullptr);
        std::filesystem::remove_all(folder);
    }
    // A remote context; trusted ones may also script the player (and so open file dialogs).
    void useContext(const std::string& url, bool trusted = false)
    {
        // The origin is filled in before the context is built from it. It is a member declared
        // ahead of the context, so it outlives the context that was given its address.
        origin.kind = kSandboxRemote;
        origin.trusted = trusted;
        origin.url.set(url.c_str());
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, url.c_str(), 10, 1, false, &origin, &origin);
        // The player and the classic player each keep their own notion of the current context, so
        // both are set to the same one.
        player.securityContexts().setCurrent(context.get());
        classic.context = context.get();
    }
    // An object that broadcasts to one listener with every handler.
    ScriptObject* broadcaster(ScriptObject* object)
    {
        // A broadcast needs two things on the object: the broadcastMessage method and the
        // _listeners array. Both are put there by hand, so a plain object can serve as a file list
        // as well.
        SetMemberByName(object, "broadcastMessage", objectAtom(calls.function(101, 12)), 0);
        ScriptObject* listener = classic.object();
        const std::pair<const char*, NativeRoutine> handlers[] = { { kOnSelect, &heardRoutine<kOnSelect> },
            { kOnCancel, &heardRoutine<kOnCancel> }, { kOnOpen, &heardRoutine<kOnOpen> },
            { kOnProgress, &heardRoutine<kOnProgress> }, { kOnComplete, &heardRoutine<kOnComplete> },
            { kOnUploadCompleteData, &heardRoutine<kOnUploadCompleteData> },
            { kOnHttpError, &heardRoutine<kOnHttpError> }, { kOnIOError, &heardRoutine<kOnIOError> },
            { kOnSecurityError, &heardRoutine<kOnSecurityError> } };
        for (const auto& [name, routine] : handlers) {
            // Every handler is a separate function object stored under its event's name, so the
            // recorded text shows which handler was really called.
            ScriptObject* function = classic.object();
            function->setNativeFunction(routine);
            SetMemberByName(listener, name, objectAtom(function), 0);
        }
        ScriptAtom listeners;
        listeners.setNewArray(classic);
        objectOf(listeners)->appendElement(objectAtom(listener), 0);
        SetMemberByName(object, "_listeners", listeners, 0);
        return object;
    }
    ScriptObject* newReference()
    {
        ScriptObject* object = classic.object();
        // The listener is attached after the constructor has run, so the array set by the helper
        // is the one in place when a test starts.
        calls.construct(kFileReferenceClass, kCtor, {}, object);
        return broadcaster(object);
    }
    // A reference whose chosen file holds the bytes.
    ScriptObject* chosen(const std::string& name, const std::string& bytes)
    {
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the file is chosen. Choosing it directly goes round the dialog.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        ScriptObject* object = newReference();
        LegacyFileReferences::chooseFile(service.referenceOf(object), (folder / name).string());
        return object;
    }
    ScriptAtom text(const std::string& chars) { return stringAtom(classic, chars.c_str()); }
    std::string call(ScriptObject* object, int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        // Answers are turned into text, so a boolean, a number and an undefined value can all be
        // compared with a string such as false, 5 or undefined.
        return classic.textOf(calls.call(kFileReferenceClass, method, object, args));
    }
    // With mixMacTypes just the first entry gets a macType, so the list is really mixed only from
    // two entries up.
    ScriptAtom typeList(int32_t count, bool mixMacTypes)
    {
        ScriptAtom list;
        list.setNewArray(classic);
        for (int32_t i = 0; i < count; ++i) {
            ScriptObject* entry = classic.object();
            setMemberString(entry, "description", "Images");
            setMemberString(entry, "extension", "*.png");
            if (mixMacTypes && i == 0)
                setMemberString(entry, "macType", "PNGf");
            objectOf(list)->appendElement(objectAtom(entry), 0);
        }
        return list;
    }
    // The manager's ticks and the player's messages until a listener heard an outcome (5 s at most).
    void runUntilOutcome()
    {
        // The steady clock sets the limit, as real network work is awaited here and the virtual
        // time of other tests would not help.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Messages are drained before the manager ticks, and the events are searched after
            // both, so a return always follows a full round.
            player.drainAsyncMessages(100);
            FileReferenceManager::tickPlayer(&player);
            // The search covers everything heard so far. A test that waits for a second outcome
            // has to clear the list first, or the old outcome ends the wait in the first round.
            for (const std::string& event : heard) {
                // The comparison is by prefix because some outcomes carry an argument, as in
                // onHTTPError:500.
                if (event.rfind("onComplete", 0) == 0 || event.rfind("onHTTPError", 0) == 0
                    || event.rfind("onIOError", 0) == 0 || event.rfind("onSecurityError", 0) == 0) {
                    // The completion data follows in the same tick.
                    return;
                }
            }
        }
        // This records a failure without leaving the test, so the caller's own checks still run
        // and show what was heard.
        ADD_FAILURE() << "no outcome in 5 s";
    }

    // The HTTP client's worker runs inside the runtime's heap.
    tbgc::test::ScopedHeap heap;
    // The collector comes before the player and the classic player that use it, and the service
    // comes after both because it is built from them. Destruction runs the other way round, so
    // keep this order.
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    test::TestPlayer player { &registry, fixture.gc };
    test::ClassicTestPlayer classic { fixture.gc, 10 };
    test::NativeCallHarness calls { classic };
    LegacyFileReferences service { player, classic };
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    std::filesystem::path folder;
    std::vector<std::string> heard;
};

TEST_F(LegacyFileReferencesTest, ContentThatMayNotScriptThePlayerOpensNoDialog)
{
    useContext("http://127.0.0.1/movie.swf");
    // The context is remote and not trusted, so the single browse and the list's browse are both
    // refused with false.
    EXPECT_EQ(call(newReference(), kBrowse), "false");
    EXPECT_EQ(call(broadcaster(classic.object()), kListBrowse), "false");
}

TEST_F(LegacyFileReferencesTest, TypeListsOfTooManyOrMixedEntriesRefuseTheBrowse)
{
    useContext("http://127.0.0.1/movie.swf", true);
    ScriptObject* file = newReference();
    // The largest accepted list has 1023 entries: 1024 is refused here and 1023 passes below. A
    // list in which only some entries have a macType is refused, and so is an argument that is a
    // string and not a list.
    EXPECT_EQ(call(file, kBrowse, { typeList(1024, false) }), "false");
    EXPECT_EQ(call(file, kBrowse, { typeList(2, true) }), "false");
    EXPECT_EQ(call(file, kBrowse, { text("*.png") }), "false");
    EXPECT_EQ(call(file, kBrowse, { typeList(1023, false) }), "true");
    // The phone's dialog chooses nothing.
    player.drainAsyncMessages(100);
    FileReferenceManager::tickPlayer(&player);
    FileReferenceManager::tickPlayer(&player);
    // The one event belongs to the accepted browse. The three refusals added nothing, and the
    // second tick did not repeat the cancel.
    EXPECT_EQ(heard, (std::vector<std::string> { "onCancel" }));
}

TEST_F(LegacyFileReferencesTest, UploadsRefuseBadArgumentsAndReportAMissingUrl)
{
    useContext("http://127.0.0.1/movie.swf");
    ScriptObject* none = newReference();
    // A reference without a chosen file cannot upload, even to a usable URL; it answers false and
    // broadcasts nothing.
    EXPECT_EQ(call(none, kUpload, { text("http://127.0.0.1/up") }), "false");
    ScriptObject* file = chosen("a.txt", "abc");
    // The second argument is the name of the file's form field. The word null is refused as a
    // name, and the refusal is silent.
    EXPECT_EQ(call(file, kUpload, { text("http://127.0.0.1/up"), text("null") }), "false");
    EXPECT_EQ(call(file, kUpload, { text("http://127.0.0.1/up"), text("") }), "false");
    EXPECT_TRUE(heard.empty());
    // A missing URL also answers false, but unlike the refusals above it is broadcast as an
    // onIOError.
    EXPECT_EQ(call(file, kUpload, { text("") }), "false");
    EXPECT_EQ(heard, (std::vector<std::string> { "onIOError" }));
    // A scheme that uploads do not support is answered the same way, with false and one more
    // event, which makes two in all.
    EXPECT_EQ(call(file, kUpload, { text("ftp://127.0.0.1/up") }), "false");
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(LegacyFileReferencesTest, PropertiesDescribeTheChosenFileAndKeepPostData)
{
    useContext("http://127.0.0.1/movie.swf");
    ScriptObject* none = newReference();
    // Before a file is chosen the name is undefined, not an error.
    EXPECT_EQ(call(none, kName), "undefined");
    ScriptObject* file = chosen("notes.txt", "12345");
    EXPECT_EQ(call(file, kName), "notes.txt");
    // The type is the extension with its dot, and the size counts the five bytes written above.
    EXPECT_EQ(call(file, kType), ".txt");
    EXPECT_EQ(call(file, kSize), "5");
    double modified = 0;
    ScriptObject* date = objectOf(calls.call(kFileReferenceClass, 304, file));
    ASSERT_TRUE(date && dateObjectTime(date, &modified));
    // The bound also checks the unit: a present-day time in seconds is near 1.0e9 and would fail,
    // while milliseconds pass.
    EXPECT_GT(modified, 1.0e12) << "milliseconds since 1970";
    call(file, kSetPostData, { text("a=1&b=2") });
    // Setting a value that is refused keeps the earlier post data, so the getter still returns the
    // first string.
    call(file, kSetPostData, { text("null") });
    call(file, kSetPostData, { text("") });
    EXPECT_EQ(call(file, kPostData), "a=1&b=2");
}

TEST_F(LegacyFileReferencesTest, AnUploadPostsTheFileAndBroadcastsItsProgressAndAnswer)
{
    // The handler writes into this variable by reference, so it is declared before the server and
    // outlives it.
    test::HttpRequestSeen seen;
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen& request) {
        seen = request;
        return test::HttpReply::make(200, "thanks");
    });
    // The movie's URL is taken from the running server, so the relative upload address below
    // resolves to that same host and port.
    useContext(server.url("/movie.swf"));
    ScriptObject* file = chosen("a.txt", "abc");
    call(file, kSetPostData, { text("level=3") });
    EXPECT_EQ(call(file, kUpload, { text("/upload"), text("Report") }), "true");
    runUntilOutcome();
    // Progress counts the bytes of the file, 3 of 3 for abc, and not the larger multipart body.
    // The answer's text comes last, after the completion.
    EXPECT_EQ(
        heard, (std::vector<std::string> { "onOpen", "onProgress:3|3", "onComplete", "onUploadCompleteData:thanks" }));
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/upload");
    // The post data level=3 becomes a form field of its own, with the name in the header and 3 as
    // the content.
    EXPECT_NE(seen.body.find("name=\"level\"\r\n\r\n3\r\n"), std::string::npos) << seen.body;
    // The file's part carries the field name from the upload call and the bare file name, without
    // the folder it was read from.
    EXPECT_NE(
        seen.body.find("name=\"Report\"; filename=\"a.txt\"\r\nContent-Type: application/octet-stream\r\n\r\nabc"),
        std::string::npos)
        << seen.body;
}

TEST_F(LegacyFileReferencesTest, AnEmptyAnswerCompletesWithoutDataAndAnErrorStatusIsAnHttpError)
{
    // The handler reads the status by reference, so the same server can answer the second upload
    // differently.
    int32_t status = 200;
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) { return test::HttpReply::make(status, ""); });
    useContext(server.url("/movie.swf"));
    ScriptObject* file = chosen("a.txt", "abc");
    EXPECT_EQ(call(file, kUpload, { text(server.url("/upload")) }), "true");
    runUntilOutcome();
    // The completion is the last event, so no data event followed it.
    EXPECT_EQ(heard.back(), "onComplete");
    // Without this the old onComplete would end the second wait at once, before the error arrived.
    heard.clear();
    status = 500;
    EXPECT_EQ(call(file, kUpload, { text(server.url("/upload")) }), "true");
    runUntilOutcome();
    EXPECT_EQ(heard.back(), "onHTTPError:500");
}

TEST_F(LegacyFileReferencesTest, ACancelledUploadReportsNothing)
{
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) {
        // The delay keeps the answer back long enough for the cancel to come first.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return test::HttpReply::make(200, "late");
    });
    useContext(server.url("/movie.swf"));
    ScriptObject* file = chosen("a.txt", "abc");
    EXPECT_EQ(call(file, kUpload, { text(server.url("/upload")) }), "true");
    player.drainAsyncMessages(100);
    call(file, kCancel);
    // The loop lasts at least 200 * 2 = 400 ms, twice the server's delay, so an answer that
    // slipped past the cancel would have time to be broadcast.
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        player.drainAsyncMessages(100);
        FileReferenceManager::tickPlayer(&player);
    }
    // The list need not be empty, as the upload may have been opened before the cancel. What may
    // not appear is a completion, an I/O error or the late answer's text.
    for (const std::string& event : heard)
        EXPECT_TRUE(event != "onComplete" && event.rfind("onIOError", 0) != 0 && event != "onUploadCompleteData:late")
            << event;
}

TEST_F(LegacyFileReferencesTest, AListsBrowseStartsAFreshFileListAndHearsTheDialog)
{
    useContext("http://127.0.0.1/movie.swf", true);
    ScriptObject* list = broadcaster(classic.object());
    EXPECT_EQ(call(list, kListBrowse, { typeList(1024, false) }), "false");
    EXPECT_EQ(call(list, kListBrowse), "true");
    // The file list is there as soon as the browse is accepted, before any message is drained or
    // the manager ticks.
    EXPECT_TRUE(objectOf(classic.member(list, "fileList")));
    player.drainAsyncMessages(100);
    FileReferenceManager::tickPlayer(&player);
    FileReferenceManager::tickPlayer(&player);
    EXPECT_EQ(heard, (std::vector<std::string> { "onCancel" }));
}

// A dialog that chooses the given files.
class ChoosingDialogs final : public FileDialogHost {
public:
    bool runOpenDialog(bool several, std::optional<std::vector<std::string>>& paths) override
    {
        // Keeps whether several files were asked for, so a test can check both the kind of dialog
        // and how often it was opened.
        asked.push_back(several);
        paths = chosen;
        return true;
    }
    std::vector<std::string> chosen;
    std::vector<bool> asked;
};

TEST_F(LegacyFileReferencesTest, AListsChoiceBecomesFileReferencesInItsFileList)
{
    useContext("http://127.0.0.1/movie.swf", true);
    std::ofstream(folder / "one.txt") << "1";
    std::ofstream(folder / "two.txt") << "22";
    ChoosingDialogs dialogs;
    dialogs.chosen = { (folder / "one.txt").string(), (folder / "two.txt").string() };
    // The manager is given a plain pointer to a local object, so the host is set back to null
    // further down, before the dialogs object goes out of scope.
    FileReferenceManager::of(&player)->setDialogHost(&dialogs);
    ScriptObject* list = broadcaster(classic.object());
    EXPECT_EQ(call(list, kListBrowse), "true");
    player.drainAsyncMessages(100);
    FileReferenceManager::tickPlayer(&player);
    FileReferenceManager::tickPlayer(&player);
    FileReferenceManager::of(&player)->setDialogHost(nullptr);
    // A list opens exactly one dialog, and that dialog allows several files.
    EXPECT_EQ(dialogs.asked, (std::vector<bool> { true }));
    EXPECT_EQ(heard, (std::vector<std::string> { "onSelect" }));
    ScriptObject* files = objectOf(classic.member(list, "fileList"));
    ASSERT_TRUE(files);
    // The entries are read by index as text, so 1 is the second file. It answers the same property
    // calls as a reference made by a script: its name is two.txt and its size is 2 bytes.
    ScriptObject* second = objectOf(classic.member(files, "1"));
    ASSERT_TRUE(second);
    EXPECT_EQ(call(second, kName), "two.txt");
    EXPECT_EQ(call(second, kSize), "2");
}

} // namespace
} // namespace tapestry
