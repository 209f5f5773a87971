// The course library's records through the course player library, over a loopback server the test
// runs: the course record and its list file, the key/value stores and their file, the course
// metadata and its recording in the course list, the lesson manager, the library's events and the
// version check.

#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/courseplayer/library/Ids/ZOREvtUtils.h"
#include "generated/courseplayer/library/Ids/iosCheckVersion.h"
#include "generated/courseplayer/library/Ids/iosDownloadLocal.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/library/Ids/iosEvtCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosEvtSpringBoard.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/iosLessonManager.h"
#include "generated/courseplayer/library/Ids/iosMetaData.h"
#include "generated/courseplayer/library/Ids/qxIOSLocalStorage.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/courseplayer/engine/EngineTestSupport.h"
#include "tests/courseplayer/kit/TraceCapture.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/support/CurlPlayer.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Course = mvmplus::courseplayer::ClassNumber;
using test::HttpReply;
using test::HttpRequestSeen;

class CourseRecords : public test::EngineTest {
protected:
    CourseRecords()
    {
        origin.kind = 5;
        origin.isApplication = true;
        origin.url.set("app:/");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 10, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
        char pattern[] = "/tmp/course-records-XXXXXX";
        root = ::mkdtemp(pattern);
        std::filesystem::create_directories(root + "/cache");
        std::filesystem::create_directories(root + "/docs");
        useCurl(player, &proxies);
        set(pathUtils(), "CacheFolder", stringAtom((root + "/cache").c_str()));
        set(pathUtils(), "DocumentsFolder", stringAtom((root + "/docs").c_str()));
        set(storeClass(), "m_listStorage", mvmplus::nullObjectAtom);
        set(cls(Course::iosError), "Shown", array());
    }
    ~CourseRecords() override
    {
        if (HasFailure())
            for (const std::string& line : traces.lines)
                std::fprintf(stderr, "trace: %s\n", line.c_str());
        CurlURLStreamProvider::releasePlayer(&player);
        std::filesystem::remove_all(root);
    }

    Atom pathUtils() { return courseClass(Course::qxIOSPathUtils)->toAtom(); }
    Atom storeClass() { return courseClass(Course::qxIOSLocalStorage)->toAtom(); }
    Atom cls(uint32_t number) { return courseClass(number)->toAtom(); }
    Atom object()
    {
        mvmplus::ClassClosure* objects = toplevel->builtinClass(mvmplus::kClassObject);
        return hold(objects->construct(0, std::vector<Atom> { objects->toAtom() }.data()));
    }
    Atom array()
    {
        mvmplus::ClassClosure* arrays = toplevel->builtinClass(mvmplus::kClassArray);
        return hold(arrays->construct(0, std::vector<Atom> { arrays->toAtom() }.data()));
    }
    Atom text(const std::string& value) { return stringAtom(value.c_str()); }
    using EngineTest::text;
    Atom makeCourse(uint32_t number, const std::vector<Atom>& arguments = {})
    {
        mvmplus::ClassClosure* made = courseClass(number);
        test::StackArguments stacked(made->toAtom(), arguments);
        return hold(made->construct(stacked.argc(), stacked.argv()));
    }
    Atom record(const std::string& xmlText)
    {
        Atom made = makeCourse(Course::iosLessonData);
        call(made, "SetLessonXML", { hold(xml(xmlText.c_str())) });
        return made;
    }
    // Writes the event's type (and an I/O error's text) to the journal.
    void watch(Atom target, std::initializer_list<const char*> types)
    {
        Atom listener = nativeFunction([this](int32_t, Atom* argv) {
            Atom event = argv[1];
            std::string line = text(toplevel->getPublicProperty(event, "type"));
            if (line == "ioError")
                line += ":" + text(toplevel->getPublicProperty(event, "text"));
            journal.push_back(line);
            return mvmplus::undefinedAtom;
        });
        for (const char* type : types)
            call(target, "addEventListener", { stringAtom(type), listener });
    }
    bool has(const std::string& line) { return std::find(journal.begin(), journal.end(), line) != journal.end(); }
    size_t count(const std::string& line)
    {
        return static_cast<size_t>(std::count(journal.begin(), journal.end(), line));
    }
    // Runs the network and the frames until the predicate holds (5 s at most).
    bool runUntil(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 5);
            player.policyFiles().service();
            player.drainAsyncMessages(1000);
            core->broadcastEnterFrame(nullptr);
        }
        return done();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            player.drainAsyncMessages(1000);
            core->broadcastEnterFrame(nullptr);
        }
    }
    void writeFile(const std::string& path, const std::string& content)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& path) { return std::filesystem::exists(path); }
    std::string docs(const std::string& name) { return root + "/docs/" + name; }
    std::string cache(const std::string& name) { return root + "/cache/" + name; }
    bool traced(const std::string& prefix)
    {
        return std::any_of(traces.lines.begin(), traces.lines.end(),
            [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    // The server's answers by request target; scripted replies first, a missing file is 404.
    HttpReply answer(const HttpRequestSeen& request)
    {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(request.target);
        auto scripted = faults.find(request.target);
        if (scripted != faults.end() && !scripted->second.empty()) {
            HttpReply reply = scripted->second.front();
            scripted->second.erase(scripted->second.begin());
            return reply;
        }
        auto found = files.find(request.target);
        return found == files.end() ? HttpReply::make(404, "missing") : HttpReply::make(200, found->second);
    }
    void serve(const std::string& target, const std::string& content)
    {
        std::lock_guard<std::mutex> guard(lock);
        files[target] = content;
    }
    void fail(const std::string& target, const HttpReply& reply, int times = 1)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (int i = 0; i < times; ++i)
            faults[target].push_back(reply);
    }
    size_t requests(const std::string& target)
    {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<size_t>(std::count(seen.begin(), seen.end(), target));
    }

    std::string root;
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    ProxyServer proxies;
    test::TraceCapture traces;
    std::mutex lock;
    std::map<std::string, std::string> files;
    std::map<std::string, std::vector<HttpReply>> faults;
    std::vector<std::string> seen;
    test::LoopbackHttpServer server { [this](const HttpRequestSeen& request) { return answer(request); } };
    std::vector<std::string> journal;
};

// ---- the course record ----

TEST_F(CourseRecords, ARecordReadsEachAttributeByItsKind)
{
    Atom lesson = record("<project id='P-1' title='Fire' favorite='TRUE' local='1' tincan='true' enabledownload='true'"
                         " totalaudio='12abc' totalvideo='-1' viewcount='7.9' added='' lastviewed='x'>"
                         "<description>About fire</description><keywords>fire, safety</keywords>"
                         "<author name='Ann' email='a@example.org' website='w'/>"
                         "<application name='Maker' version='8' xmlversion='4.01abc'/></project>");
    EXPECT_EQ(text(get(lesson, "Id")), "P-1");
    EXPECT_FALSE(flag(lesson, "Favorite")) << "only the exact text true is true";
    EXPECT_FALSE(flag(lesson, "Local"));
    EXPECT_TRUE(flag(lesson, "TinCan"));
    EXPECT_TRUE(flag(lesson, "EnableDownload"));
    EXPECT_EQ(number(lesson, "TotalAudio"), 12);
    EXPECT_EQ(number(lesson, "TotalVideo"), 4294967295.0);
    EXPECT_EQ(number(lesson, "ViewCount"), 7);
    EXPECT_EQ(number(lesson, "TimeAdded"), 0);
    EXPECT_TRUE(std::isnan(number(lesson, "LastViewed")));
    EXPECT_EQ(text(get(lesson, "Description")), "About fire");
    EXPECT_EQ(text(get(lesson, "Keywords")), "fire, safety");
    EXPECT_EQ(text(get(lesson, "AuthorEmail")), "a@example.org");
    EXPECT_EQ(text(get(lesson, "AppVersion")), "8");
    EXPECT_DOUBLE_EQ(number(lesson, "XMLVersion"), 4.01);

    // Without the optional children: empty texts, and a format version of NaN written as "NaN".
    Atom bare = record("<project id='P-2'/>");
    EXPECT_EQ(text(get(bare, "Description")), "");
    EXPECT_EQ(text(get(bare, "Keywords")), "");
    EXPECT_EQ(number(bare, "TimeAdded"), 0);
    EXPECT_TRUE(std::isnan(number(bare, "XMLVersion")));
    std::string written = text(call(call(bare, "GetLessonXML"), "toXMLString"));
    EXPECT_NE(written.find("xmlversion=\"NaN\""), std::string::npos) << written;

    mvmplus::Exception* thrown = thrownBy([&] { call(bare, "SetLessonXML", { mvmplus::nullObjectAtom }); });
    EXPECT_EQ(errorIdOf(thrown), 1009);
    EXPECT_EQ(text(get(bare, "Id")), "P-2") << "a null element changes nothing";
}

TEST_F(CourseRecords, AWrittenRecordReadsBackWithEveryAttributeAndTheEscapes)
{
    Atom lesson = record("<project id='P-1' courseid='c' thumburl='t.jpg' title='Say &quot;hi&quot; &amp; go'"
                         " datepublished='2014-03-05T10:20:30' version='2' lumendata='d/x.xml' html5data='h'"
                         " mobiledata='m.xml' enabledownload='true' duration='5' totalaudio='3' totalvideo='4'"
                         " url='http://h/c/' added='1400000000000' lastviewed='1400000000001' viewcount='2'"
                         " favorite='true' local='true' tincan='false' extra='dropped'>"
                         "<description>a &lt; b</description><keywords>k</keywords>"
                         "<author name='n&#x9;m&#xA;o' email='e' website='w'/>"
                         "<application name='a' version='v' xmlversion='4'/>"
                         "<published>dropped</published></project>");
    Atom written = call(lesson, "GetLessonXML");
    std::string xmlText = text(call(written, "toXMLString"));
    EXPECT_NE(xmlText.find("title=\"Say &quot;hi&quot; &amp; go\""), std::string::npos) << xmlText;
    EXPECT_EQ(xmlText.find("extra"), std::string::npos) << "only the record's own attributes";
    EXPECT_EQ(xmlText.find("published>"), std::string::npos);
    Atom again = makeCourse(Course::iosLessonData);
    call(again, "SetLessonXML", { written });
    for (const char* name : { "Id", "CourseId", "ThumbUrl", "Title", "DatePublished", "Version", "MobileData",
             "EnableDownload", "Duration", "TotalAudio", "TotalVideo", "Url", "TimeAdded", "LastViewed", "ViewCount",
             "Favorite", "Local", "TinCan", "Description", "Keywords", "AuthorName", "AuthorEmail", "AuthorWebsite",
             "AppName", "AppVersion", "XMLVersion" })
        EXPECT_EQ(text(get(again, name)), text(get(lesson, name))) << name;
    EXPECT_EQ(text(get(again, "Title")), "Say \"hi\" & go");
    EXPECT_EQ(text(get(again, "Description")), "a < b");
    EXPECT_EQ(text(get(again, "AuthorName")), "n\tm\no") << "a tab and a line feed come back, not as spaces";
}

TEST_F(CourseRecords, TheMonthAndYearOfPublication)
{
    Atom lesson = record("<project datepublished='2014-03-05T10:20:30'/>");
    EXPECT_EQ(text(get(lesson, "MonthYearPublished")), "(March 2014)");
    Atom undated = record("<project/>");
    EXPECT_EQ(thrownBy([&] { get(undated, "MonthYearPublished"); }), nullptr) << "an invalid date raises nothing";
}

TEST_F(CourseRecords, EventsCarryTheirRecordThroughClones)
{
    Atom lesson = record("<project id='P-1'/>");
    Atom selected = makeCourse(Course::iosEvtSpringBoard, { text("evt_lesson_selected"), mvmplus::trueAtom });
    Atom copy = call(selected, "clone");
    EXPECT_TRUE(mvmplus::atomIsNull(get(copy, "LessonData")));
    EXPECT_TRUE(flag(copy, "bubbles"));
    set(selected, "LessonData", lesson);
    EXPECT_EQ(get(call(selected, "clone"), "LessonData"), lesson) << "shared, not copied";
    EXPECT_EQ(text(call(selected, "toString")),
        "[iosEvtSpringBoard type=\"evt_lesson_selected\" bubbles=true cancelable=false eventPhase=2]");

    Atom play = makeCourse(Course::iosEvtCourseExplorer, { text("ios_play_course"), lesson });
    Atom played = call(play, "clone");
    EXPECT_EQ(get(played, "LessonData"), lesson);
    EXPECT_EQ(text(get(played, "type")), "ios_play_course");
    Atom empty = makeCourse(Course::iosEvtCourseExplorer, { text("ios_play_course"), mvmplus::nullObjectAtom });
    EXPECT_TRUE(mvmplus::atomIsNull(get(call(empty, "clone"), "LessonData")));

    // Dispatched a second time, the event arrives as a clone with the same record.
    Atom target = plainSprite();
    watch(target, { "evt_lesson_selected" });
    call(target, "dispatchEvent", { selected });
    call(target, "dispatchEvent", { selected });
    EXPECT_EQ(count("evt_lesson_selected"), 2u);
}

// ---- the key/value stores ----

class LocalStores : public CourseRecords {
protected:
    Atom store(const char* id) { return hold(call(storeClass(), "GetLocalStorage", { text(id) })); }
    // A new process: the registry forgets its stores, which read their files again.
    void restart() { set(storeClass(), "m_listStorage", mvmplus::nullObjectAtom); }
    std::string recordText(Atom of, const char* key) { return text(get(get(of, "m_listValues"), key)); }
    // Records in the file's form: a 2-byte big-endian length and the text.
    static std::string records(std::initializer_list<std::string> texts)
    {
        std::string out;
        for (const std::string& t : texts) {
            out += static_cast<char>(t.size() >> 8);
            out += static_cast<char>(t.size() & 0xff);
            out += t;
        }
        return out;
    }
};

TEST_F(LocalStores, ValuesKeepTheirTypesThroughTheFile)
{
    Atom settings = store("localsettings");
    EXPECT_EQ(store("localsettings"), settings) << "one store per id";
    call(settings, "SetValue", { text("current_view"), text("player") });
    EXPECT_EQ(recordText(settings, "current_view"), "current_view^%^0^%^player");
    call(settings, "SetValue", { text("n"), num(0.1) });
    call(settings, "SetValue", { text("off"), mvmplus::falseAtom });
    call(settings, "SetValue", { text("word"), text("true") });
    call(settings, "SetValue", { text("a^%^b"), text("x^%^y\\z") });
    call(settings, "SetValue", { text("word"), object() });
    call(settings, "SetValue", { text("word"), mvmplus::nullObjectAtom });
    EXPECT_TRUE(mvmplus::atomIsNull(call(settings, "GetValue", { text("missing") })));
    call(settings, "SaveNow");
    EXPECT_FALSE(exists(docs("localsettings.dat.tmp")));

    restart();
    Atom again = store("localsettings");
    EXPECT_NE(again, settings);
    EXPECT_EQ(text(call(again, "GetValue", { text("current_view") })), "player");
    Atom n = call(again, "GetValue", { text("n") });
    EXPECT_TRUE(mvmplus::atomIsNumber(n));
    EXPECT_EQ(mvmplus::atomToNumber(n), 0.1);
    EXPECT_EQ(call(again, "GetValue", { text("off") }), mvmplus::falseAtom);
    Atom word = call(again, "GetValue", { text("word") });
    EXPECT_TRUE(mvmplus::atomIsString(word)) << "an object or null leaves the entry";
    EXPECT_EQ(text(word), "true");
    EXPECT_EQ(text(call(again, "GetValue", { text("a^%^b") })), "x^%^y\\z");
}

TEST_F(LocalStores, TheFileFormatItsDamageAndUnknownTypes)
{
    writeFile(docs("s.dat"),
        records({ "a^%^3^%^x", "b^%^1^%^12.5", "", "c^%^0^%^two^%^parts", "d^%^2^%^yes" })
            + std::string("\x00\x09"
                          "cut",
                5));
    Atom s = store("s");
    EXPECT_TRUE(mvmplus::atomIsUndefined(call(s, "GetValue", { text("a") }))) << "type code 3";
    EXPECT_EQ(mvmplus::atomToNumber(call(s, "GetValue", { text("b") })), 12.5);
    EXPECT_TRUE(mvmplus::atomIsUndefined(call(s, "GetValue", { text("") }))) << "a record of length 0";
    EXPECT_TRUE(mvmplus::atomIsUndefined(call(s, "GetValue", { text("c") })));
    EXPECT_EQ(call(s, "GetValue", { text("d") }), mvmplus::falseAtom);

    // What the store writes reads back with the same reader; every record is length-prefixed.
    call(s, "SetValue", { text("e"), text("é") });
    call(s, "SaveNow");
    std::string file = readFile(docs("s.dat"));
    size_t at = file.find("e^%^0^%^\xc3\xa9");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(file[at - 2], 0);
    EXPECT_EQ(file[at - 1], 10);
}

TEST_F(LocalStores, AValueLongerThanOneRecordSurvivesARestart)
{
    std::string resume(70000, 'r');
    resume += "é" + std::string(70000, 's');
    Atom s = store("P-1");
    call(s, "SetValue", { text("resume"), text(resume) });
    call(s, "SetValue", { text("after"), num(3) });
    call(s, "SaveNow");
    restart();
    Atom again = store("P-1");
    EXPECT_EQ(text(call(again, "GetValue", { text("resume") })), resume);
    EXPECT_EQ(mvmplus::atomToNumber(call(again, "GetValue", { text("after") })), 3);
}

// Continuations join in time linear in their count (50,000 of them took the launch 17 s), and a
// record joined past what a store holds is dropped alone, the records after it read as ever.
TEST_F(LocalStores, ManyContinuationsJoinQuicklyAndARecordPastTheLimitIsDropped)
{
    std::string file = records({ "resume^%^0^%^a" });
    for (int i = 0; i < 50000; ++i)
        file += records({ "^%^+b" });
    file += records({ "big^%^0^%^" });
    const std::string piece = "^%^+" + std::string(65000, 'x');
    for (int i = 0; i < 130; ++i) // 8.45 million characters
        file += records({ piece });
    file += records({ "after^%^1^%^3" });
    writeFile(docs("many.dat"), file);
    auto started = std::chrono::steady_clock::now();
    Atom s = store("many");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(text(call(s, "GetValue", { text("resume") })), "a" + std::string(50000, 'b'));
    EXPECT_TRUE(mvmplus::atomIsNull(call(s, "GetValue", { text("big") })));
    EXPECT_EQ(mvmplus::atomToNumber(call(s, "GetValue", { text("after") })), 3);
}

TEST_F(LocalStores, SavesInARowLeaveTheWholeTableAndDestroyWaitsForTheSave)
{
    Atom s = store("versioncheck");
    call(s, "SetValue", { text("one"), num(1) });
    call(s, "Save");
    call(s, "SetValue", { text("two"), num(2) });
    call(s, "Save");
    EXPECT_TRUE(flag(s, "m_bDirty"));
    call(s, "Destroy");
    ASSERT_TRUE(runUntil([&] { return flag(s, "m_bClosed") && !flag(s, "m_bDirty"); }));
    restart();
    Atom again = store("versioncheck");
    EXPECT_EQ(mvmplus::atomToNumber(call(again, "GetValue", { text("one") })), 1);
    EXPECT_EQ(mvmplus::atomToNumber(call(again, "GetValue", { text("two") })), 2);

    // Destroyed once its save had ended: the next user gets a new store that reads the file.
    set(storeClass(), "m_listStorage", mvmplus::nullObjectAtom);
    Atom first = store("x");
    call(first, "SetValue", { text("k"), text("v") });
    call(first, "Save");
    call(first, "Destroy");
    EXPECT_EQ(store("x"), first) << "the running save keeps it registered";
    runUntil([&] { return flag(first, "m_bClosed"); });
    Atom second = store("x");
    EXPECT_NE(second, first);
    EXPECT_EQ(text(call(second, "GetValue", { text("k") })), "v");

    call(storeClass(), "Delete", { text("x") });
    EXPECT_FALSE(exists(docs("x.dat")));
    EXPECT_NE(store("x"), second);
}

// ---- the lesson manager ----

class LessonList : public CourseRecords {
protected:
    Atom manager()
    {
        Atom made = makeCourse(Course::iosLessonManager);
        watch(made, { "ios_evt_ready", "complete", "ioError" });
        return made;
    }
    Atom loaded()
    {
        Atom made = manager();
        call(made, "LoadLessonData");
        runUntil([&] { return has("ios_evt_ready"); });
        return made;
    }
    static std::string project(int index, double lastViewed, bool local)
    {
        return "<project id='L" + std::to_string(index) + "' title='T" + std::to_string(index) + "' lastviewed='"
            + std::to_string(lastViewed) + "' local='" + (local ? "true" : "false") + "'/>";
    }
};

TEST_F(LessonList, OnlyTheStreamedCopiesOfDownloadedCoursesBeyondTheTenMostRecentGo)
{
    struct Case {
        int records;
        int local;
        std::vector<int> gone;
    };
    for (const Case& c :
        { Case { 11, 11, { 1 } }, Case { 10, 10, {} }, Case { 15, 3, {} }, Case { 13, 12, { 2, 3 } } }) {
        SCOPED_TRACE(c.records);
        std::filesystem::remove_all(root + "/cache");
        journal.clear();
        std::string list = "<projects>";
        for (int i = 1; i <= c.records; ++i) {
            bool local = c.records - i < c.local;
            int time = i;
            list += project(i, time, local);
            writeFile(cache("L" + std::to_string(i) + "/x.xml"), "copy");
        }
        writeFile(docs("viewed.xml"), list + "</projects>");
        Atom made = loaded();
        EXPECT_EQ(number(made, "LessonCount"), c.records);
        for (int i = 1; i <= c.records; ++i)
            EXPECT_EQ(
                exists(cache("L" + std::to_string(i))), std::find(c.gone.begin(), c.gone.end(), i) == c.gone.end())
                << i;
    }
}

TEST_F(LessonList, RecordsByIndexDeletionAndTheSavedList)
{
    Atom none = loaded();
    EXPECT_TRUE(traced("WARNING: No lesson data exists"));
    EXPECT_EQ(number(none, "LessonCount"), 0);
    call(none, "SaveLessonData");
    ASSERT_TRUE(runUntil([&] { return has("complete"); }));
    EXPECT_EQ(readFile(docs("viewed.xml")), "<projects/>");

    writeFile(docs("viewed.xml"),
        "<projects><project id='A' title='a' extra='1'><description>d</description><keywords/><more/></project>"
        "<other/><project id='B' title='b'/></projects>");
    journal.clear();
    Atom list = loaded();
    ASSERT_EQ(number(list, "LessonCount"), 2);
    EXPECT_EQ(text(get(call(list, "GetLessonByIndex", { num(1) }), "Id")), "B");
    EXPECT_TRUE(mvmplus::atomIsNull(call(list, "GetLessonByIndex", { num(2) })));
    EXPECT_EQ(errorIdOf(thrownBy([&] { call(list, "GetLessonByIndex", { num(-1) }); })), 1125);

    call(list, "DeleteLesson", { text("nowhere") });
    ASSERT_TRUE(runUntil([&] { return has("complete"); }));
    std::string unchanged = readFile(docs("viewed.xml"));
    EXPECT_EQ(unchanged.find("extra"), std::string::npos) << "only the record's attributes are written";
    EXPECT_EQ(unchanged.find("<other"), std::string::npos);
    journal.clear();
    call(list, "DeleteLesson", { text("nowhere") });
    ASSERT_TRUE(runUntil([&] { return has("complete"); }));
    EXPECT_EQ(readFile(docs("viewed.xml")), unchanged);

    // Two saves in a row: each closes its own stream, and the file ends with the last list.
    journal.clear();
    call(list, "DeleteLesson", { text("A") });
    call(list, "DeleteLesson", { text("B") });
    ASSERT_TRUE(runUntil([&] { return count("complete") == 2; }));
    frames(3);
    EXPECT_EQ(count("complete"), 2u);
    EXPECT_EQ(readFile(docs("viewed.xml")), "<projects/>");
    EXPECT_FALSE(exists(docs("viewed.xml.tmp")));
}

TEST_F(LessonList, AListThatIsNotWellFormedStillMakesTheLibraryReady)
{
    writeFile(docs("viewed.xml"), "<projects><project id='A'>");
    Atom list = loaded();
    EXPECT_TRUE(has("ios_evt_ready"));
    EXPECT_EQ(number(list, "LessonCount"), 0);
    EXPECT_EQ(readFile(docs("viewed.xml.damaged")), "<projects><project id='A'>");
    call(list, "SaveLessonData");
    ASSERT_TRUE(runUntil([&] { return has("complete"); }));
    EXPECT_EQ(readFile(docs("viewed.xml.damaged")), "<projects><project id='A'>") << "kept after the save";
}

// ---- the version check ----

class VersionCheck : public CourseRecords {
protected:
    VersionCheck() { set(cls(Course::iosCheckVersion), "APP_URL", text(server.url("/lookup?id=1"))); }
    ~VersionCheck() override { set(cls(Course::iosCheckVersion), "APP_URL", text("")); }
    void answer(const std::string& version)
    {
        serve("/lookup?id=1", "{\"resultCount\":1,\"results\":[{\"version\":\"" + version + "\"}]}");
    }
    Atom check(const char* running)
    {
        Atom made = makeCourse(Course::iosCheckVersion, { plainSprite(), text(running) });
        return made;
    }
    // Runs one lookup to its end.
    void run(Atom checker)
    {
        size_t before = requests("/lookup?id=1");
        call(checker, "CheckForUpdates");
        runUntil([&] { return requests("/lookup?id=1") > before && !flag(checker, "m_bLoading"); });
    }
    size_t notices()
    {
        return static_cast<size_t>(mvmplus::atomObject(get(cls(Course::iosError), "Shown"))->getLength());
    }
    std::string stored()
    {
        Atom store = call(storeClass(), "GetLocalStorage", { text("versioncheck") });
        Atom value = call(store, "GetValue", { text("ignoreversion") });
        return mvmplus::atomIsNullOrUndefined(value) ? "(none)" : text(value);
    }
};

TEST_F(VersionCheck, ANewerStoreVersionIsAnnouncedOnce)
{
    answer("2.2");
    Atom checker = check("2.1");
    run(checker);
    EXPECT_EQ(notices(), 1u);
    EXPECT_EQ(stored(), "2.2");
    run(checker);
    EXPECT_EQ(notices(), 1u) << "the same store version again";
    set(storeClass(), "m_listStorage", mvmplus::nullObjectAtom);
    run(check("2.1"));
    EXPECT_EQ(notices(), 1u) << "remembered across runs";
}

TEST_F(VersionCheck, EqualLowerAndNotNewerVersionsShowNothing)
{
    const std::pair<const char*, const char*> cases[]
        = { { "2.1", "2.1" }, { "2.1", "2.0" }, { "2.9", "2.10" }, { "1", "beta" } };
    for (const auto& [running, store] : cases) {
        SCOPED_TRACE(std::string(running) + " " + store);
        set(storeClass(), "m_listStorage", mvmplus::nullObjectAtom);
        std::filesystem::remove(docs("versioncheck.dat"));
        answer(store);
        run(check(running));
        EXPECT_EQ(notices(), 0u);
        EXPECT_EQ(stored(), "(none)");
    }
}

TEST_F(VersionCheck, OneLookupAtATimeAndAnAnswerThatIsNotJsonEndsTheChecks)
{
    fail("/lookup?id=1", [] {
        HttpReply slow = HttpReply::make(200, "{\"results\":[{\"version\":\"1.0\"}]}");
        slow.pauseAfter = 20;
        slow.pauseMs = 200;
        return slow;
    }());
    Atom checker = check("2.1");
    call(checker, "CheckForUpdates");
    call(checker, "CheckForUpdates");
    runUntil([&] { return !flag(checker, "m_bLoading"); });
    EXPECT_EQ(requests("/lookup?id=1"), 1u);

    serve("/lookup?id=1", "not json");
    call(checker, "CheckForUpdates");
    ASSERT_TRUE(runUntil([&] { return traced("VERSION PARSE ERROR"); }));
    EXPECT_TRUE(traced("VERSION PARSE ERROR"));
    EXPECT_TRUE(flag(checker, "m_bLoading")) << "no further check while the app runs";
    size_t asked = requests("/lookup?id=1");
    call(checker, "CheckForUpdates");
    for (int i = 0; i < 20; ++i) {
        CurlURLStreamProvider::service(&player, 5);
        frames(1);
    }
    EXPECT_EQ(requests("/lookup?id=1"), asked);

    // Off by default: without a lookup URL nothing is asked.
    set(cls(Course::iosCheckVersion), "APP_URL", text(""));
    Atom off = check("2.1");
    call(off, "CheckForUpdates");
    EXPECT_FALSE(flag(off, "m_bLoading"));
}

// ---- the course metadata and the course list ----

std::string metaXml(const std::string& id, const std::string& version = "4.01",
    const std::string& lumenData = "course_content/data.xml")
{
    return "<meta><project id='" + id + "' courseid='c-" + id + "' title='Course " + id
        + "' thumburl='thumb.jpg' lumendata='" + lumenData
        + "' mobiledata='course_content/data.xml.gz'><description>d</description><keywords>k</keywords>"
          "<author name='a' email='e' website='w'/><application name='m' version='1' xmlversion='"
        + version + "'/></project></meta>";
}

class CourseMetadata : public CourseRecords {
protected:
    // A metadata object that has loaded the course at "/c/" and run until it ended.
    Atom open(const std::string& folder = "/c/")
    {
        Atom meta = makeCourse(Course::iosMetaData);
        watch(meta, { "complete", "ioError", "unknown_version" });
        call(meta, "LoadMetaData", { text(server.url(folder)) });
        runUntil(
            [&] { return has("complete") || has("unknown_version") || has("ioError:") || has("ioError:forbidden"); });
        return meta;
    }
    Atom projects() { return hold(call(xml(readFile(docs("viewed.xml")).c_str()), "child", { text("project") })); }
    uint32_t entries() { return static_cast<uint32_t>(mvmplus::atomToNumber(call(projects(), "length"))); }
    std::string entry(uint32_t index, const char* attribute)
    {
        return text(call(mvmplus::atomObject(projects())->getUintProperty(index), "attribute", { text(attribute) }));
    }
};

TEST_F(CourseMetadata, TheFirstCourseAndItsSecondOpening)
{
    serve("/c/meta.xml", metaXml("P-1"));
    serve("/c/thumb.jpg", "jpeg bytes");
    Atom meta = open();
    ASSERT_TRUE(has("complete"));
    EXPECT_EQ(text(get(meta, "DataFolder")), "course_content");
    EXPECT_EQ(text(get(meta, "ProjectId")), "P-1");
    EXPECT_EQ(text(get(meta, "ProjectUrl")), server.url("/c/"));
    EXPECT_EQ(text(get(meta, "Description")), "d");
    ASSERT_EQ(entries(), 1u);
    EXPECT_EQ(entry(0, "viewcount"), "1");
    EXPECT_EQ(entry(0, "added"), entry(0, "lastviewed"));
    EXPECT_EQ(entry(0, "url"), server.url("/c/"));
    EXPECT_EQ(entry(0, "favorite"), "false");
    EXPECT_EQ(readFile(docs("P-1.jpg")), "jpeg bytes");
    EXPECT_FALSE(exists(docs("viewed.xml.tmp")));
    EXPECT_EQ(requests("/c/thumb.jpg"), 1u);
    EXPECT_TRUE(mvmplus::atomToBoolean(call(meta, "GetCourseTinCanEnabled", { text("P-1") })) == false);
    EXPECT_EQ(text(call(meta, "GetCourseTitle", { text("P-1") })), "Course P-1");
    EXPECT_EQ(text(call(meta, "GetCourseTitle", { text("nowhere") })), "");
    EXPECT_FALSE(mvmplus::atomToBoolean(call(meta, "GetCourseLocalViewing", { text("nowhere") })));
    call(meta, "Destroy");
    std::string added = entry(0, "added");

    journal.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Atom again = open();
    ASSERT_TRUE(has("complete"));
    ASSERT_EQ(entries(), 1u);
    EXPECT_EQ(entry(0, "viewcount"), "2");
    EXPECT_EQ(entry(0, "added"), added);
    EXPECT_NE(entry(0, "lastviewed"), added);
    EXPECT_EQ(requests("/c/thumb.jpg"), 1u) << "no second thumbnail fetch";
    EXPECT_EQ(requests("/c/meta.xml"), 2u) << "the server's current description every time";
    call(again, "Destroy");
}

TEST_F(CourseMetadata, ARepublishedCourseReplacesItsStaleEntriesUnlessTheyAreDownloaded)
{
    std::string url = server.url("/c/");
    writeFile(docs("viewed.xml"),
        "<projects><project id='OLD-1' url='" + url + "'/><project id='KEPT' url='" + url
            + "' local='true'/><project id='OLD-2' url='" + url + "'/><project id='ELSE' url='http://x/'/></projects>");
    for (const char* id : { "OLD-1", "OLD-2", "KEPT" }) {
        writeFile(cache(std::string(id) + "/file.xml"), "copy");
        writeFile(docs(std::string(id) + ".jpg"), "thumb");
        writeFile(docs(std::string(id) + ".dat"), "");
    }
    serve("/c/meta.xml", metaXml("NEW"));
    open();
    ASSERT_TRUE(has("complete"));
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < entries(); ++i)
        ids.push_back(entry(i, "id"));
    EXPECT_EQ(ids, (std::vector<std::string> { "KEPT", "ELSE", "NEW" }));
    for (const char* id : { "OLD-1", "OLD-2" }) {
        EXPECT_FALSE(exists(cache(id))) << id;
        EXPECT_FALSE(exists(docs(std::string(id) + ".jpg"))) << id;
        EXPECT_FALSE(exists(docs(std::string(id) + ".dat"))) << id;
    }
    EXPECT_TRUE(exists(cache("KEPT/file.xml")));
    EXPECT_TRUE(exists(docs("KEPT.dat")));
}

TEST_F(CourseMetadata, TheFormatVersionDecidesWhetherTheCourseIsRecorded)
{
    struct Case {
        const char* version;
        const char* outcome;
    };
    for (const Case& c : { Case { "4.01", "complete" }, Case { "4.02", "unknown_version" }, Case { "", "complete" },
             Case { "abc", "complete" } }) {
        SCOPED_TRACE(c.version);
        std::filesystem::remove(docs("viewed.xml"));
        journal.clear();
        serve("/c/meta.xml", metaXml("P-1", c.version));
        open();
        EXPECT_TRUE(has(c.outcome));
        EXPECT_EQ(exists(docs("viewed.xml")), std::string(c.outcome) == "complete") << "nothing is written";
    }
}

TEST_F(CourseMetadata, AProcessingErrorIsRetriedOnceAndALoadErrorNever)
{
    serve("/c/meta.xml", "<meta><project");
    open();
    EXPECT_EQ(journal, (std::vector<std::string> { "ioError:forbidden" }));
    EXPECT_EQ(requests("/c/meta.xml"), 2u);
    EXPECT_FALSE(exists(docs("viewed.xml")));

    journal.clear();
    seen.clear();
    open("/missing/");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].rfind("ioError:", 0), 0u);
    EXPECT_NE(journal[0], "ioError:forbidden");
    EXPECT_EQ(requests("/missing/meta.xml"), 1u);
}

TEST_F(CourseMetadata, AListThatIsNotWellFormedCountsAsEmptyAndIsKept)
{
    writeFile(docs("viewed.xml"), "<projects><project id='x'");
    serve("/c/meta.xml", metaXml("P-1"));
    open();
    ASSERT_TRUE(has("complete"));
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(readFile(docs("viewed.xml.damaged")), "<projects><project id='x'");
}

// A list that does not read is set aside as "viewed.xml.damaged" and a new one started, so that the
// course just opened is recorded (and the library shows it): text without markup, a folder named
// like the list, and a link to a file outside the documents folder, which is neither read nor
// written through.
TEST_F(CourseMetadata, AListThatDoesNotReadIsSetAsideAndTheCourseIsRecorded)
{
    writeFile(root + "/passwd", "root:x:0:0:root:/root:/bin/bash\n");
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        { "plain text", [&] { writeFile(docs("viewed.xml"), "some text without markup"); } },
        { "another element", [&] { writeFile(docs("viewed.xml"), "<html><body>portal</body></html>"); } },
        { "a folder", [&] { writeFile(docs("viewed.xml/inside"), "x"); } },
        { "a link out", [&] { std::filesystem::create_symlink(root + "/passwd", docs("viewed.xml")); } },
    };
    serve("/c/meta.xml", metaXml("P-1"));
    serve("/c/thumb.jpg", "jpeg bytes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(docs(""));
        std::filesystem::create_directories(docs(""));
        c.make();
        journal.clear();
        traces.lines.clear();
        open();
        ASSERT_TRUE(has("complete"));
        ASSERT_EQ(entries(), 1u);
        EXPECT_EQ(entry(0, "id"), "P-1");
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(docs("viewed.xml.damaged"))));
        EXPECT_TRUE(traced("ERROR: The course list "));
        EXPECT_FALSE(traced("WARNING: Project node is null"));

        // The library reads the new list.
        journal.clear();
        Atom lessons = makeCourse(Course::iosLessonManager);
        watch(lessons, { "ios_evt_ready" });
        call(lessons, "LoadLessonData");
        ASSERT_TRUE(runUntil([&] { return has("ios_evt_ready"); }));
        EXPECT_EQ(number(lessons, "LessonCount"), 1);
    }
    EXPECT_EQ(readFile(root + "/passwd"), "root:x:0:0:root:/root:/bin/bash\n");
    EXPECT_TRUE(std::filesystem::is_symlink(docs("viewed.xml.damaged")));

    // The library alone meets a list that is a folder: ready, empty, and its next save has a place.
    std::filesystem::remove_all(docs(""));
    writeFile(docs("viewed.xml/inside"), "x");
    journal.clear();
    Atom lessons = makeCourse(Course::iosLessonManager);
    watch(lessons, { "ios_evt_ready", "complete" });
    call(lessons, "LoadLessonData");
    ASSERT_TRUE(runUntil([&] { return has("ios_evt_ready"); }));
    EXPECT_EQ(number(lessons, "LessonCount"), 0);
    call(lessons, "SaveLessonData");
    ASSERT_TRUE(runUntil([&] { return has("complete"); }));
    EXPECT_EQ(readFile(docs("viewed.xml")), "<projects/>");
    EXPECT_EQ(readFile(docs("viewed.xml.damaged/inside")), "x");
}

// Deep nesting: a course list of 200,000 nested elements is not well-formed (past the parser's depth)
// and set aside; a description nested past the depth makes the metadata unreadable; one within it,
// with children and attributes the library does not read, is recorded only as the library reads a
// course (its fields), so a server cannot grow every device's list.
TEST_F(CourseMetadata, DeepListsAndDescriptionsAreRefusedOrRecordedAsTheLibraryReadsThem)
{
    auto nested = [](const char* name, int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += std::string("<") + name + ">";
        for (int i = 0; i < depth; ++i)
            text += std::string("</") + name + ">";
        return text;
    };
    writeFile(docs("viewed.xml"), "<projects>" + nested("p", 200000) + "</projects>");
    Atom lessons = makeCourse(Course::iosLessonManager);
    watch(lessons, { "ios_evt_ready" });
    call(lessons, "LoadLessonData");
    ASSERT_TRUE(runUntil([&] { return has("ios_evt_ready"); }));
    EXPECT_EQ(number(lessons, "LessonCount"), 0);
    EXPECT_TRUE(exists(docs("viewed.xml.damaged")));

    std::string deep = metaXml("P-DEEP");
    deep.replace(
        deep.find("<description>d</description>"), 28, "<description>" + nested("x", 15000) + "</description>");
    serve("/c/meta.xml", deep);
    journal.clear();
    open();
    EXPECT_EQ(journal, (std::vector<std::string> { "ioError:forbidden" }));

    std::string wide = metaXml("P-WIDE");
    wide.replace(wide.find("<description>d</description>"), 28,
        "<description>text" + nested("x", 900) + "</description><extra>" + std::string(1000, 'e') + "</extra>");
    wide.replace(wide.find("<project "), 9, "<project unread='" + std::string(1000, 'u') + "' ");
    serve("/c/meta.xml", wide);
    serve("/c/thumb.jpg", "jpeg bytes");
    std::filesystem::remove(docs("viewed.xml"));
    journal.clear();
    open();
    ASSERT_TRUE(has("complete"));
    ASSERT_EQ(entries(), 1u);
    std::string list = readFile(docs("viewed.xml"));
    EXPECT_LT(list.size(), 64u << 10);
    EXPECT_EQ(list.find("<x>"), std::string::npos) << "the description is text";
    EXPECT_EQ(list.find("<extra>"), std::string::npos);
    EXPECT_EQ(list.find("unread="), std::string::npos);
    EXPECT_EQ(entry(0, "title"), "Course P-WIDE");
    EXPECT_EQ(entry(0, "thumburl"), "thumb.jpg");
}

// A full disk while the course list is written: the write fails, the list stays as it was (every
// course, favourite and view count), no "viewed.xml.tmp" is left, and the course still opens
// ("complete"); once the disk has room again the next opening records the course. The disk is a tmpfs
// of 256 KB in a mount namespace of the test's own (the test runs itself again under unshare(1),
// which needs root); without one a file size limit fails the writes the same way (EFBIG for ENOSPC).
class FullDisk : public CourseMetadata {
protected:
    // Fills the documents folder's disk, or limits the size of files, until `free` runs.
    void fill(bool tmpfs)
    {
        if (tmpfs) {
            std::ofstream filler(docs("filler"), std::ios::binary);
            std::string block(4096, 'f');
            while (filler.write(block.data(), block.size()))
                filler.flush();
            return;
        }
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &limit);
        struct rlimit small = limit;
        small.rlim_cur = 100;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    void free(bool tmpfs)
    {
        if (tmpfs)
            std::filesystem::remove(docs("filler"));
        else
            ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    void run(bool tmpfs)
    {
        std::string list = "<projects>";
        for (int i = 1; i <= 30; ++i)
            list += "<project id='L" + std::to_string(i) + "' title='Course " + std::to_string(i) + "' viewcount='"
                + std::to_string(i) + "' favorite='" + (i % 3 ? "false" : "true") + "' local='"
                + (i % 5 ? "false" : "true") + "' url='http://x/" + std::to_string(i) + "/'/>";
        list += "</projects>";
        writeFile(docs("viewed.xml"), list);
        serve("/c/meta.xml", metaXml("P-NEW"));
        serve("/c/thumb.jpg", "jpeg bytes");
        fill(tmpfs);
        open();
        EXPECT_TRUE(has("complete")) << "the course still opens";
        EXPECT_EQ(readFile(docs("viewed.xml")), list);
        EXPECT_FALSE(exists(docs("viewed.xml.tmp")));
        EXPECT_TRUE(traced("Error Saving Meta") || traced("ERROR: Could not write to the file.  You may be low"));

        // The library's own save (a course deleted) fails the same way.
        journal.clear();
        Atom lessons = makeCourse(Course::iosLessonManager);
        watch(lessons, { "ios_evt_ready", "complete", "ioError" });
        call(lessons, "LoadLessonData");
        ASSERT_TRUE(runUntil([&] { return has("ios_evt_ready"); }));
        EXPECT_EQ(number(lessons, "LessonCount"), 30);
        call(lessons, "DeleteLesson", { text("L1") });
        ASSERT_TRUE(runUntil([&] { return has("complete") || has("ioError:"); }));
        EXPECT_EQ(readFile(docs("viewed.xml")), list);
        EXPECT_FALSE(exists(docs("viewed.xml.tmp")));

        free(tmpfs);
        journal.clear();
        open();
        ASSERT_TRUE(has("complete"));
        EXPECT_EQ(entries(), 31u) << "recorded once there is room";
    }

    struct rlimit limit { };
};

TEST_F(FullDisk, AFullDiskLeavesTheCourseListAsItWas)
{
    if (std::getenv("TAPESTRY_FULL_DISK_NAMESPACE")) {
        // Inside the namespace: the documents folder is a small tmpfs of its own.
        ASSERT_EQ(::mount("tmpfs", docs("").c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        run(true);
        ::umount2(docs("").c_str(), MNT_DETACH);
        return;
    }
    if (::geteuid() == 0 && ::access("/usr/bin/unshare", X_OK) == 0
        && std::system("/usr/bin/unshare -m --propagation private true 2>/dev/null") == 0) {
        char self[4096] = {};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
        std::string command = "TAPESTRY_FULL_DISK_NAMESPACE=1 timeout 50 /usr/bin/unshare -m --propagation private "
            + std::string(self) + " --gtest_filter=FullDisk.AFullDiskLeavesTheCourseListAsItWas > " + root
            + "/inner.log 2>&1";
        int status = std::system(command.c_str());
        EXPECT_EQ(status, 0) << readFile(root + "/inner.log");
        return;
    }
    // The closest equivalent without a namespace of our own.
    run(false);
}

// ---- the offline download ----

class OfflineDownload : public CourseRecords {
protected:
    // The network status comes from the test: the application extension's answer on iOS.
    OfflineDownload()
    {
        Atom extension = object();
        set(extension, "GetNetworkStatus",
            nativeFunction([this](int32_t, Atom*) { return mvmplus::intAtom(core.get(), network); }));
        set(cls(Course::qxUtils), "ZORUtilsRef", extension);
        set(cls(Course::qxUtils), "IsIOS", mvmplus::trueAtom);
        container = plainSprite();
    }
    ~OfflineDownload() override
    {
        set(cls(Course::qxUtils), "IsIOS", mvmplus::falseAtom);
        set(cls(Course::qxUtils), "ZORUtilsRef", mvmplus::nullObjectAtom);
    }
    void publish(const std::string& data, const std::string& frame = "<frame/>")
    {
        serve("/c/meta.xml", metaXml("P-1"));
        serve("/c/thumb.jpg", "thumb");
        serve("/c/course_content/data.xml.gz", std::string(1, '\0').substr(0, 0) + data);
        serve("/c/frame/frame.xml", frame);
    }
    Atom download(Atom progress = mvmplus::nullObjectAtom)
    {
        Atom made = makeCourse(Course::iosDownloadLocal, { text(server.url("/c/")), progress, container });
        watch(made, { "download_complete", "download_failed" });
        return made;
    }
    std::vector<int> dialogs()
    {
        Atom shown = get(cls(Course::iosError), "Shown");
        std::vector<int> ids;
        for (uint32_t i = 0; i < mvmplus::atomObject(shown)->getLength(); ++i)
            ids.push_back(static_cast<int>(number(mvmplus::atomObject(shown)->getUintProperty(i), "id")));
        return ids;
    }
    // The alert of dialog `index` (in the order shown) answered with `button`.
    void closeDialog(uint32_t index, int32_t button)
    {
        Atom shown = get(cls(Course::iosError), "Shown");
        Atom dialog = get(mvmplus::atomObject(shown)->getUintProperty(index), "dialog");
        call(dialog, "OnAlertClosed",
            { makeCourse(
                Course::ZOREvtUtils, { stringAtom("EVT_ALERT_CLOSED"), mvmplus::intAtom(core.get(), button) }) });
    }
    std::vector<std::string> list(Atom of)
    {
        std::vector<std::string> names;
        Atom files = get(of, "m_arrFiles");
        for (uint32_t i = 0; i < length(files); ++i)
            names.push_back(text(item(files, i)));
        return names;
    }
    // A progress view: a dynamic display object with UpdateProgress.
    Atom progressView()
    {
        Atom view = hold(construct(mvmplus::api::ClassNumber::MovieClip));
        // Its UpdateProgress keeps the fractions it is given.
        set(view, "UpdateProgress", nativeFunction([this](int32_t argc, Atom* argv) {
            if (argc >= 1)
                fractions.push_back(mvmplus::atomToNumber(argv[1]));
            return mvmplus::undefinedAtom;
        }));
        return view;
    }

    std::vector<double> fractions;

    int network = 1;
    Atom container = mvmplus::nullObjectAtom;
};

const char* kCourseData
    = "<content lumenfonts='fonts/x.swf'><display framedata='frame/frame.xml'/>"
      "<slidemap><s><asset url='a/one.png'/><asset mobileurl='a/two.png' url='a/ignored.png'/></s>"
      "<asset url='a/one.png'/></slidemap>"
      "<assetlib><asset lumenUrl='a/one.png' mobilecaptions='a/cap.vtt'/></assetlib>"
      "<audioplaylists><list><filename>track.mp3</filename></list></audioplaylists>"
      "<slide iosurl='s/slide1.xml'/><slide/>"
      "<videodata type='youtube' url='https://video.example/v' poster='p/poster.jpg'/>"
      "<videodata url='v/clip.mp4' poster='p/poster.jpg'/><imagedata url='a/two.png'/>"
      "<imagedata mobileimage='i/m.png' url='i/u.png'/><audio url='s/sound.mp3'/><audio url='../evil'/></content>";

TEST_F(OfflineDownload, TheFileListFromTheDataAndTheFrameFile)
{
    publish(kCourseData,
        "<frame><control_options><optiongroups><g><option name='logo_url' value='img\\logo.png'/></g></optiongroups>"
        "</control_options><presenters><presenter photo='people/ann.jpg'/><presenter photo=''/></presenters></frame>");
    for (const char* name : { "fonts/x.xml", "a/one.png", "a/two.png", "a/cap.vtt", "frame/track.mp3", "s/slide1.xml",
             "v/clip.mp4", "p/poster.jpg", "i/m.png", "s/sound.mp3", "img/logo.png", "people/ann.jpg" })
        serve(std::string("/c/") + name, std::string("bytes of ") + name);
    Atom job = download(progressView());
    call(job, "StartDownload");
    ASSERT_TRUE(runUntil([&] { return has("download_complete") || has("download_failed"); }));
    ASSERT_FALSE(fractions.empty());
    EXPECT_GT(fractions.back(), 1.0) << "the frame file's additions are beyond the counted list";
    EXPECT_TRUE(std::is_sorted(fractions.begin() + 1, fractions.end()));
    EXPECT_EQ(list(job),
        (std::vector<std::string> { "frame/frame.xml", "fonts/x.xml", "a/one.png", "a/two.png", "a/one.png",
            "a/one.png", "a/cap.vtt", "frame/track.mp3", "s/slide1.xml", "p/poster.jpg", "v/clip.mp4", "i/m.png",
            "s/sound.mp3", "../evil", "img/logo.png", "people/ann.jpg" }));
    EXPECT_EQ(number(job, "m_nFileCount"), 14);
    EXPECT_TRUE(has("download_complete"));
    EXPECT_EQ(requests("/c/a/one.png"), 1u) << "a file listed three times is fetched once";
    EXPECT_EQ(requests("/c/https://video.example/v"), 0u);
    EXPECT_EQ(readFile(docs("P-1/img/logo.png")), "bytes of img/logo.png") << "the frame file's logo, after the list";
    EXPECT_EQ(readFile(docs("P-1/v/clip.mp4")), "bytes of v/clip.mp4");
    EXPECT_EQ(readFile(docs("P-1/frame/frame.xml")).substr(0, 7), "<frame>");
    EXPECT_FALSE(exists(root + "/docs/evil"));
    EXPECT_FALSE(exists(root + "/evil"));
    EXPECT_TRUE(traced("WARNING: A file name that leaves the course's folder is skipped: ../evil"));
    EXPECT_TRUE(traced("ADDING MISSING POSTER: p/poster.jpg"));
    EXPECT_TRUE(dialogs().empty());

    // A second download finds the saved files in the course's folder and fetches none of them.
    journal.clear();
    size_t before = requests("/c/a/two.png");
    Atom again = download();
    call(again, "StartDownload");
    ASSERT_TRUE(runUntil([&] { return has("download_complete") || has("download_failed"); }));
    EXPECT_TRUE(has("download_complete"));
    EXPECT_EQ(requests("/c/a/two.png"), before);
}

TEST_F(OfflineDownload, AtMostThreeInFlightAndAFailureLetsTheRestGoOnUntilTheDialogCloses)
{
    std::string data = "<content><display framedata='f.xml'/><slidemap>";
    for (int i = 0; i < 8; ++i)
        data += "<asset url='a/" + std::to_string(i) + ".png'/>";
    data += "</slidemap></content>";
    publish(data);
    serve("/c/f.xml", "<frame><control_options><optiongroups/></control_options></frame>");
    serve("/c/", "the fonts name is empty");
    for (int i = 0; i < 8; ++i) {
        HttpReply reply = HttpReply::make(200, "png " + std::to_string(i));
        reply.pauseAfter = 10;
        reply.pauseMs = 60;
        if (i == 1) // a cut connection
            reply.resetAfter = 30;
        fail("/c/a/" + std::to_string(i) + ".png", i == 4 ? HttpReply::make(404, "gone") : reply);
    }
    Atom job = download();
    call(job, "StartDownload");
    size_t most = 0;
    runUntil([&] {
        Atom loaders = get(job, "m_arrLoaders");
        if (!mvmplus::atomIsNullOrUndefined(loaders))
            most = std::max<size_t>(most, length(loaders));
        return dialogs().size() == 2 && number(job, "m_nCurFileIndex") == 10 && length(get(job, "m_arrLoaders")) == 0;
    });
    EXPECT_EQ(most, 3u) << "never more than three in flight";
    EXPECT_EQ(dialogs(), (std::vector<int> { 2, 2 })) << "a cut connection and a missing file";
    EXPECT_TRUE(journal.empty()) << "not ended while the dialogs are open";
    EXPECT_EQ(readFile(docs("P-1/a/7.png")), "png 7") << "new files kept starting";
    EXPECT_FALSE(exists(docs("P-1/a/1.png")));
    EXPECT_FALSE(exists(docs("P-1/a/4.png")));
    EXPECT_FALSE(has("download_complete"));
    closeDialog(0, 1);
    closeDialog(1, 1);
    EXPECT_EQ(journal, (std::vector<std::string> { "download_failed", "download_failed" })) << "each closing cancels";
}

// A file that cannot be created (a plain file holds the name of its folder) is reported by the failed open and again
// by the write on the stream that did not open: two save dialogs, the file is not counted, the
// other files are still saved, and closing a dialog cancels.
TEST_F(OfflineDownload, AFileThatCannotBeCreatedShowsTheSaveDialogTwice)
{
    publish("<content><display framedata='f.xml'/><slidemap><asset url='a/blocked.png'/><asset url='b/fine.png'/>"
            "</slidemap></content>");
    serve("/c/f.xml", "<frame><control_options><optiongroups/></control_options></frame>");
    serve("/c/", "the fonts name is empty");
    serve("/c/a/blocked.png", "blocked");
    serve("/c/b/fine.png", "fine");
    writeFile(docs("P-1/a"), "not a folder");
    Atom job = download();
    call(job, "StartDownload");
    ASSERT_TRUE(runUntil([&] {
        return dialogs().size() == 2 && exists(docs("P-1/b/fine.png")) && length(get(job, "m_arrLoaders")) == 0;
    }));
    frames(3);
    EXPECT_EQ(dialogs(), (std::vector<int> { 3, 3 }));
    EXPECT_EQ(readFile(docs("P-1/b/fine.png")), "fine");
    EXPECT_TRUE(journal.empty()) << "not ended while the dialogs are open";
    closeDialog(0, 0);
    EXPECT_EQ(journal, (std::vector<std::string> { "download_failed" }));
    EXPECT_TRUE(flag(job, "m_bCanceled"));
}

// The user cancels while the last file's save is written and its completion is on its way: the
// save still counts when the completion arrives, and, being the last, completes the download after
// its cancellation. The file stays and no dialog is shown.
TEST_F(OfflineDownload, ASaveCompletingAfterTheCancelIsCountedAndCompletesTheDownload)
{
    publish("<content><display framedata='f.xml'/><slidemap><asset url='a/last.png'/></slidemap></content>");
    serve("/c/f.xml", "<frame><control_options><optiongroups/></control_options></frame>");
    serve("/c/", "the fonts name is empty");
    HttpReply slow = HttpReply::make(200, "the last file");
    slow.pauseAfter = 4;
    slow.pauseMs = 300;
    fail("/c/a/last.png", slow);
    Atom job = download();
    call(job, "StartDownload");
    ASSERT_TRUE(runUntil([&] {
        return requests("/c/a/last.png") == 1 && number(job, "m_nFilesSaved") == number(job, "m_nFileCount") - 1;
    }));
    // The network alone, without frames: the fetch ends and its save is written, its completion
    // queued for the next frame.
    auto saving = [&] {
        Atom loaders = get(job, "m_arrLoaders");
        return length(loaders) == 1 && !mvmplus::atomIsNullOrUndefined(get(item(loaders, 0), "streamSaver"));
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!saving() && std::chrono::steady_clock::now() < deadline) {
        CurlURLStreamProvider::service(&player, 5);
        player.drainAsyncMessages(1000);
    }
    ASSERT_TRUE(saving());
    call(job, "CancelDownload");
    EXPECT_EQ(journal, (std::vector<std::string> { "download_failed" }));
    frames(3);
    EXPECT_EQ(journal, (std::vector<std::string> { "download_failed", "download_complete" }));
    EXPECT_EQ(number(job, "m_nFilesSaved"), number(job, "m_nFileCount"));
    EXPECT_EQ(length(get(job, "m_arrLoaders")), 0u);
    EXPECT_EQ(readFile(docs("P-1/a/last.png")), "the last file");
    EXPECT_TRUE(dialogs().empty());
}

TEST_F(OfflineDownload, CancelAndOffWifi)
{
    std::string data = "<content><display framedata='f.xml'/><slidemap><asset url='a/slow.png'/></slidemap></content>";
    publish(data);
    HttpReply slow = HttpReply::make(200, std::string(2000, 's'));
    slow.pauseAfter = 10;
    slow.pauseMs = 2000;
    fail("/c/a/slow.png", slow);
    Atom progress = progressView();
    Atom job = download(progress);
    call(job, "StartDownload");
    ASSERT_TRUE(runUntil([&] { return requests("/c/a/slow.png") == 1; }));
    dispatch(progress, "download_cancelled");
    EXPECT_EQ(journal, (std::vector<std::string> { "download_failed" }));
    EXPECT_TRUE(flag(job, "m_bCanceled"));

    // Off Wi-Fi: the dialog, no request, and "download_failed" when it is closed.
    journal.clear();
    network = 2;
    seen.clear();
    Atom offline = download();
    call(offline, "StartDownload");
    frames(3);
    EXPECT_EQ(dialogs().back(), 4);
    // No request of its own (a late request of the cancelled download may still reach the server).
    EXPECT_EQ(requests("/c/meta.xml"), 0u);
    closeDialog(static_cast<uint32_t>(dialogs().size()) - 1, 0);
    EXPECT_EQ(journal, (std::vector<std::string> { "download_failed" }));
}

} // namespace
} // namespace tapestry
