// The course player's root: the launch request, the course description and data, the start gate
// in every order, resume at start, and the frame's requests.

#include "generated/api/ApiLibrary/Ids/InvokeEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeApplication.h"
#include "generated/api/ApiLibrary/Ids/StageOrientationEvent.h"
#include "generated/api/ApiLibrary/Ids/StageVideoAvailabilityEvent.h"
#include "generated/courseplayer/debug/Ids/qxDebugWindow.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/engine/Ids/qxLoadingIcon.h"
#include "generated/courseplayer/engine/Ids/qxPlayer.h"
#include "generated/courseplayer/engine/Ids/qxVersion.h"
#include "generated/courseplayer/engine/Ids/wgEventFrame.h"
#include "generated/courseplayer/engine/Slots/qxPlayer.h"
#include "generated/courseplayer/library/Ids/iosCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/library/Ids/iosMetaData.h"
#include "generated/courseplayer/library/Ids/qxIOSLocalStorage.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanConfig.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "platform/host/app/AlertHost.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "platform/ios/extension/ZORUtilsExtension.h"
#include "runtime/api/natives/ApplicationObject.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/PlayerEventDispatch.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/services/EncryptedLocalStore.h"
#include "runtime/services/ExtensionInterface.h"
#include "runtime/services/ExtensionManager.h"
#include "runtime/services/NativeApplicationObject.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/courseplayer/engine/EngineTestSupport.h"
#include "tests/courseplayer/kit/CourseKit.h"
#include "tests/courseplayer/kit/FrameKit.h"
#include "tests/courseplayer/kit/TraceCapture.h"
#include "tests/courseplayer/quiz/RecordStoreSupport.h"
#include "tests/support/CurlPlayer.h"
#include "tests/support/FileItemStoreSupport.h"
#include "tests/support/TestRasterHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <tuple>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class PlayerTest : public EngineTest {
protected:
    // The device's screen, when the test gives one (the platform reports none otherwise).
    // The player's transfers trust the store's authority.
    void trustStore(const RecordStore& store) { useCurl(player, &proxies, store.authorityFile()); }

    explicit PlayerTest(std::optional<std::pair<double, double>> screen = std::nullopt)
    {
        player.screenResolution = screen;
        // The root is application content: the application object answers only to it.
        appOrigin.kind = kSandboxApplication;
        appOrigin.isApplication = true;
        appOrigin.url.set("app:/main.mov");
        appContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &appOrigin, &appOrigin);
        player.securityContexts().setCurrent(appContext.get());
        // The course's description comes from its server on loopback.
        useCurl(player, &proxies);
        // The platform's folders (cache, documents, the application's own) lie in the test's folder.
        previousDataRoot = dataRoot();
        setDataRoot((course.path() / "data").string());
        std::filesystem::create_directories(course.path() / "app");
        player.platformServices().fileApplication = std::make_shared<const FileApplicationInfo>(
            FileApplicationInfo { "A", "P", (course.path() / "app").string() });
        // The course services keep state for the process: each test starts from none.
        mvmplus::Exception* failed
            = thrownBy([&] { set(cls(N::qxIOSLocalStorage), "m_listStorage", mvmplus::nullObjectAtom); });
        EXPECT_EQ(failed, nullptr) << messageOf(failed);
        // The reporting configuration is kept in the platform's encrypted store, in the test's folder.
        useFileItemStore(player, (course.path() / "data" / "ItemStore.key").string(), "com.example.player");
        set(cls(N::iosError), "Shown", array());
        // The application's own extension, linked in, on a system that keeps its documents folder.
        ExtensionManager::registerLinked("com.brightlane.ne.ZORUtils", zorutils::linkedEntryPoints());
        zorutils::Host host;
        host.systemVersion = "5.0.1";
        host.log = [](const std::string&) {};
        zorutils::setHost(host);
        // The kit's clock: a fixed time that the test steps.
        mvmplus::Exception* thrown = thrownBy([&] {
            set(cls(N::qxGlobalClock), "ClockSource", num(1000));
            root = make(N::qxPlayer);
            // The extension's answer about the documents folder arrives as a message.
            deliver();
            // The course files' local copies live below the course folder of the test.
            set(cls(N::qxIOSPathUtils), "CacheFolder", stringAtom(cacheFolder().string().c_str()));
        });
        EXPECT_EQ(thrown, nullptr) << messageOf(thrown) << " after "
                                   << (trace.lines.empty() ? std::string("no trace") : trace.lines.back());
    }
    ~PlayerTest() override
    {
        if (HasFailure())
            for (const std::string& line : trace.lines)
                std::fprintf(stderr, "trace: %s\n", line.c_str());
        set(cls(N::qxGlobalClock), "ClockSource", mvmplus::nullObjectAtom);
        player.securityContexts().setCurrent(nullptr);
        zorutils::setHost({});
        ExtensionManager::registerLinked("com.brightlane.ne.ZORUtils", nullptr);
        setDataRoot(previousDataRoot);
        CurlURLStreamProvider::releasePlayer(&player);
    }

    // The extension's alerts are shown to `alerts`, whose presses answer them.
    void answerAlertsWith(ScriptedAlertHost& alerts)
    {
        zorutils::Host host;
        host.alerts = &alerts;
        host.systemVersion = "5.0.1";
        host.log = [](const std::string&) {};
        zorutils::setHost(host);
    }
    // Delivers the player's messages: the extension's answers and the course files' reads.
    void deliver() { player.drainAsyncMessages(1000); }
    // Runs the network, the messages and the frames until the predicate holds (5 s at most): the
    // course's description is fetched, its entry written to the course list on later frames.
    bool settle(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 5);
            player.policyFiles().service();
            deliver();
            if (!done())
                core->broadcastEnterFrame(nullptr);
        }
        return done();
    }
    // A launch of the course on its server, run until its data starts loading or a dialog shows.
    void launchCourse(const std::string& extra = "")
    {
        size_t before = dialogs().size();
        size_t started = count("Start Load");
        launch("brttapestry://?path=" + server.url() + extra);
        settle([&] { return count("Start Load") > started || dialogs().size() > before; });
    }
    // The course data file is read from its local copy in the cache folder by the file stream's
    // thread, whose answer comes as a message and which the file loader hands over on a later frame:
    // the messages and the frames run until the root has the data. However few frames that takes,
    // the thread may not have answered yet on a busy machine, so the wait is for the data itself.
    void readCourseData()
    {
        size_t parsed = count("************ PARSE XML DATA");
        settle([&] { return count("************ PARSE XML DATA") > parsed; });
    }
    // The local copy of the course data, as a finished download leaves it.
    void copyCourseData(const std::string& projectId = "P-1")
    {
        std::filesystem::path copy = cacheFolder() / projectId / "course_content";
        std::filesystem::create_directories(copy);
        std::filesystem::copy_file(course.path() / "course_content" / "course.xml.gz", copy / "course.xml.gz",
            std::filesystem::copy_options::overwrite_existing);
        // The frame's data, which the player frame reads from its local copy too.
        copyFrameData(FrameXml().layout("main", "", "").attribute("default_layout", "main").str(), projectId);
    }
    std::filesystem::path cacheFolder() { return course.path() / "cache"; }
    // The local copy of the frame data that the course data names.
    void copyFrameData(const std::string& xml, const std::string& projectId = "P-1")
    {
        std::filesystem::path copy = cacheFolder() / projectId / "frame_content";
        std::filesystem::create_directories(copy);
        std::ofstream(copy / "frame.xml", std::ios::binary) << xml;
    }

    Atom cls(uint32_t courseNumber) { return courseClass(courseNumber)->toAtom(); }
    Atom apiClassAtom(uint32_t number) { return toplevel->apiClass(number)->toAtom(); }
    Atom object()
    {
        return hold(
            toplevel->builtinClass(mvmplus::kClassObject)
                ->construct(0, std::vector<Atom> { toplevel->builtinClass(mvmplus::kClassObject)->toAtom() }.data()));
    }
    Atom array()
    {
        return hold(
            toplevel->builtinClass(mvmplus::kClassArray)
                ->construct(0, std::vector<Atom> { toplevel->builtinClass(mvmplus::kClassArray)->toAtom() }.data()));
    }
    void advanceClock(double ms)
    {
        Atom clock = cls(N::qxGlobalClock);
        set(clock, "ClockSource", num(number(clock, "ClockSource") + ms));
    }

    // The platform delivers a launch request as an "invoke" of the application object.
    void invoke(const std::vector<Atom>& arguments)
    {
        Atom argv = array();
        for (Atom argument : arguments)
            call(argv, "push", { argument });
        Atom event = construct(mvmplus::api::ClassNumber::InvokeEvent,
            { stringAtom("invoke"), mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::nullObjectAtom, argv });
        Atom application = get(apiClassAtom(mvmplus::api::ClassNumber::NativeApplication), "nativeApplication");
        call(application, "dispatchEvent", { event });
    }
    void launch(const std::string& url) { invoke({ hold(stringAtom(url.c_str())) }); }

    mvmplus::courseplayer::qxPlayerInstanceSlots* fields()
    {
        return fieldsOf<mvmplus::courseplayer::qxPlayerInstanceSlots>(root, N::qxPlayer);
    }
    Atom controller() { return fields()->m_oActionHandler; }
    Atom frameObject() { return fields()->m_frmCustom; }
    std::string setting(const char* key)
    {
        Atom store = call(cls(N::qxIOSLocalStorage), "GetLocalStorage", { stringAtom("localsettings") });
        Atom value = call(store, "GetValue", { stringAtom(key) });
        return mvmplus::atomIsNullOrUndefined(value) ? std::string() : text(value);
    }
    void putSetting(const char* key, const char* value)
    {
        Atom store = call(cls(N::qxIOSLocalStorage), "GetLocalStorage", { stringAtom("localsettings") });
        call(store, "SetValue", { stringAtom(key), stringAtom(value) });
    }
    // The ids of the error dialogs shown, in order.
    std::vector<int> dialogs()
    {
        Atom shown = get(cls(N::iosError), "Shown");
        std::vector<int> ids;
        for (uint32_t i = 0; i < mvmplus::atomObject(shown)->getLength(); ++i)
            ids.push_back(static_cast<int>(number(mvmplus::atomObject(shown)->getUintProperty(i), "id")));
        return ids;
    }
    // The slide a window of the course shows or waits for (its absolute id), "" for none.
    std::string slideIn(const char* windowId)
    {
        Atom window = call(controller(), "GetSlideWindow", { stringAtom(windowId) });
        if (mvmplus::atomIsNullOrUndefined(window))
            return "";
        for (const char* which : { "CurrentSlide", "WaitingSlide" }) {
            Atom slide = get(window, which);
            if (!mvmplus::atomIsNullOrUndefined(slide))
                return text(get(slide, "AbsoluteId"));
        }
        return "";
    }
    Atom frameEvent(const char* type, const char* id = nullptr)
    {
        Atom event;
        event = hold(courseClass(N::wgEventFrame)
                         ->construct(1, std::vector<Atom> { cls(N::wgEventFrame), stringAtom(type) }.data()));
        if (id)
            set(event, "Id", stringAtom(id));
        return event;
    }
    void dispatchOn(Atom target, Atom event) { call(target, "dispatchEvent", { event }); }
    void fontsLoaded() { dispatch(controller(), "qx_fonts_loaded"); }
    void frameReady() { dispatchOn(frameObject(), frameEvent("wg_frm_ready")); }
    size_t count(const std::string& prefix)
    {
        return static_cast<size_t>(std::count_if(trace.lines.begin(), trace.lines.end(),
            [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }
    // The position of the first line starting with `prefix` (SIZE_MAX when none).
    size_t at(const std::string& prefix)
    {
        for (size_t i = 0; i < trace.lines.size(); ++i)
            if (trace.lines[i].rfind(prefix, 0) == 0)
                return i;
        return SIZE_MAX;
    }
    bool started() { return count("Course Started: ") > 0; }

    // A course folder with its description and data, loaded by a launch for it.
    void loadCourse(const std::string& data = courseData(), const std::string& extra = "")
    {
        course.writeMeta();
        course.writeData(data);
        copyCourseData();
        launchCourse(extra);
        readCourseData();
    }

    std::string previousDataRoot;
    SecurityOrigin appOrigin;
    std::unique_ptr<SecurityContext> appContext;
    TraceCapture trace;
    CourseFolder course;
    ProxyServer proxies;
    CourseServer server { course };
    Atom root = mvmplus::nullObjectAtom;
};

TEST_F(PlayerTest, TheRootIsAPlayerWithoutTextFactoryOrDuration)
{
    EXPECT_TRUE(mvmplus::atomIsNull(call(root, "GetTLFFactory")));
    EXPECT_EQ(number(root, "LessonDuration"), 0);
    EXPECT_FALSE(fields()->m_bWindows) << "this runtime is not a desktop test run";
    EXPECT_TRUE(trace.has("IsDocFolderSafe?"));
    EXPECT_TRUE(trace.has("Use Doc Folder: true")) << "the folder-safety answer starts the folder set-up";
    EXPECT_EQ(fields()->m_nInitVolume, 80);
    EXPECT_EQ(fields()->m_nInitSeekPos, -1);
}

// The application's version is the descriptor's "versionNumber" in the descriptor's own namespace:
// an element of that name in another namespace is not it.
TEST_F(PlayerTest, TheVersionNumberIsReadInTheDescriptorsOwnNamespace)
{
    NativeApplicationObject application { std::string(), std::string() };
    player.platformServices().application = &application;
    application.setDescriptorText("<application xmlns=\"http://ns.example/app/1\"><id>A</id>"
                                  "<x:versionNumber xmlns:x=\"urn:other\">9.9.9</x:versionNumber>"
                                  "<versionNumber>3.0.0</versionNumber></application>");
    trace.lines.clear();
    Atom second = mvmplus::nullObjectAtom;
    mvmplus::Exception* thrown = thrownBy([&] { second = make(N::qxPlayer); });
    player.platformServices().application = nullptr;
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    EXPECT_TRUE(trace.has("Version 3.0.0"));
    EXPECT_EQ(text(call(second, "toString")), "qxsprite:unknown");
    EXPECT_EQ(text(get(second, "AppVersion")), "3.0.0");
}

// The storage folders are made in the platform's cache and documents folders; a documents folder
// made now is kept out of backups, and an old one in the application's caches is moved into it.
TEST_F(PlayerTest, TheStorageFoldersAreMadeAndTheOldDocumentsFolderMovesIn)
{
    namespace fs = std::filesystem;
    const fs::path cache = course.path() / "data" / "Caches" / "ZORProjectData";
    const fs::path documents = course.path() / "data" / "Documents" / "LocalData";
    EXPECT_TRUE(trace.has("Cache Folder: " + cache.string() + " : true"));
    EXPECT_TRUE(trace.has("DOC FOLDER: " + documents.string()));
    EXPECT_TRUE(trace.has("Documents Folder: " + documents.string()));
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_TRUE(fs::is_directory(documents));
    EXPECT_TRUE(trace.has("Do not backup result: true"));
    EXPECT_EQ(at("ERROR FOLDER"), SIZE_MAX);
    EXPECT_FALSE(trace.has("Migrate Data")) << "there was no old folder";
    size_t space = at("Space Available: ");
    ASSERT_NE(space, SIZE_MAX);
    EXPECT_GT(std::stod(trace.lines[space].substr(std::string("Space Available: ").size())), 0);

    // A later start finds an old documents folder beside the application and no new one.
    fs::remove_all(documents);
    const fs::path old = course.path() / "Library" / "Caches" / "LocalData";
    fs::create_directories(old / "P-9");
    std::ofstream(old / "P-9" / "course.txt") << "kept";
    trace.lines.clear();
    mvmplus::Exception* thrown = thrownBy([&] {
        make(N::qxPlayer);
        deliver();
    });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    EXPECT_TRUE(trace.has("Migrate Data"));
    EXPECT_EQ(at("ERROR Migrating data"), SIZE_MAX);
    EXPECT_TRUE(fs::exists(documents / "P-9" / "course.txt"));
    EXPECT_FALSE(fs::exists(old));
}

TEST_F(PlayerTest, LaunchRequestsChooseBetweenTheLibraryAndACourse)
{
    struct Case {
        std::string query;
        std::string loadMeta; // the "LoadMeta: TinCan: " line, or "" when no description loads
        std::string lastUrl;
    };
    // A folder of this machine named by its plain path is taken as its file URL; a URL stays. A
    // description that cannot be fetched ends in the library with the download dialog.
    const std::string server = this->server.root();
    const std::string path = "/courses/a/";
    const std::string url = "file:///courses/a/";
    const Case cases[] = {
        { "", "", "" },
        { "?path=" + path, "false", url },
        { "?path=" + path + "&tincan=TRUE", "false", url },
        { "?path=" + path + "&download=TRUE&bulkimport=True", "false", url },
        { "?=x&novalue&path=" + path, "false", url },
        { "?path=" + path + "a=b", "false", url + "a=b" },
        { "?path=/my%20courses/%E9/", "false", "file:///my%20courses/%C3%A9/" },
        { "?path=" + server + "c/", "false", server + "c/" },
        { "?path=file:///courses/c/", "false", "file:///courses/c/" },
        { "?path=//a.example/c/", "false", "//a.example/c/" },
        { "?path=" + path + "&endpoint=&path=/courses/b/", "", url },
    };
    for (const Case& c : cases) {
        trace.lines.clear();
        size_t before = dialogs().size();
        launch("brttapestry://" + c.query);
        SCOPED_TRACE(c.query);
        // A load of a "file:" URL gets no answer from this machine's URL loading.
        if (!c.loadMeta.empty() && c.lastUrl.rfind("file:", 0) != 0)
            settle([&] { return dialogs().size() > before; });
        EXPECT_EQ(text(get(cls(N::qxUtils), "LastProjectURL")), c.lastUrl);
        if (c.loadMeta.empty())
            EXPECT_EQ(count("LoadMeta: "), 0u);
        else
            EXPECT_TRUE(trace.has("LoadMeta: TinCan: " + c.loadMeta));
        EXPECT_EQ(count("ImportCourseList"), 0u);
        EXPECT_EQ(count("Load Meta for Download"), 0u);
    }
    // A missing course folder ends in the library with the download dialog; the empty endpoint with
    // the launch dialog, before the later "path" was read.
    EXPECT_TRUE(trace.has("Error Param: endpoint"));
    std::vector<int> shown = dialogs();
    EXPECT_EQ(shown.back(), 10);
    EXPECT_NE(std::find(shown.begin(), shown.end(), 2), shown.end());
}

// Each "bulkimport" pair is traced with its raw value as it is read, so a refused pair after it
// still sees it traced first; pairs after the refused one are not read.
TEST_F(PlayerTest, BulkImportValuesAreTracedAsTheyAreRead)
{
    launch("brttapestry://?bulkimport=yes&bulkimport=&endpoint=&bulkimport=true");
    EXPECT_LT(at("BULK IMPORT: yes"), at("Error Param: endpoint"));
    EXPECT_TRUE(trace.has("BULK IMPORT: ")) << "an empty value too";
    EXPECT_FALSE(trace.has("BULK IMPORT: true"));
    EXPECT_EQ(count("ImportCourseList"), 0u);
    trace.lines.clear();
    launch("brttapestry://?path=/courses/a/&bulkimport=True");
    EXPECT_TRUE(trace.has("BULK IMPORT: True"));
    EXPECT_TRUE(trace.has("BULK IMPORT: false")) << "only the exact text 'true' switches it on";
    EXPECT_LT(at("BULK IMPORT: True"), at("TINCAN Enabled: "));
}

// The start-up choice waits for the library's view data of its description; a launch that replaces
// that description meanwhile decides, and the old view data arriving late resumes nothing.
TEST_F(PlayerTest, LateViewDataOfAReplacedDescriptionResumesNothing)
{
    putSetting("current_view", "player");
    putSetting("selectedid", "P-7");
    mvmplus::ClassClosure* metaClass = courseClass(N::iosMetaData);
    Atom waiting = hold(metaClass->construct(0, std::vector<Atom> { metaClass->toAtom() }.data()));
    set(waiting, "m_bViewLoaded", mvmplus::falseAtom);
    mvmplus::atomStoreBarrier(core->gc(), mvmplus::atomObject(root), &fields()->m_iosMetaData, waiting);
    invoke({});
    EXPECT_FALSE(trace.has("ResumeLastViewed")) << "it waits for the view data";
    launch("brttapestry://?path=/courses/a/");
    ASSERT_NE(fields()->m_iosMetaData, waiting);
    trace.lines.clear();
    dispatch(waiting, "view_data_loaded");
    EXPECT_FALSE(trace.has("ResumeLastViewed"));
    EXPECT_FALSE(fields()->m_bOverridePrompt);
    EXPECT_FALSE(listens(waiting, "view_data_loaded")) << "the root stops listening to it";
}

TEST_F(PlayerTest, ADesktopTestRunLaunchesItsFixedTestCourse)
{
    fields()->m_bWindows = true;
    launch("brttapestry://?path=/courses/mine/");
    EXPECT_EQ(text(get(cls(N::qxUtils), "LastProjectURL")), "http://127.0.0.1:8080/courses/test/");
    EXPECT_TRUE(trace.has("LoadMeta: TinCan: false"));
    EXPECT_TRUE(trace.has("brttapestry://?path=http://127.0.0.1:8080/courses/test/"));
}

TEST_F(PlayerTest, ALaunchWithoutArgumentsActsAsAnEmptyPath)
{
    invoke({});
    EXPECT_TRUE(trace.has("Download: false"));
    EXPECT_TRUE(trace.has("Show Course Explorer"));
    EXPECT_EQ(setting("current_view"), "explorer");
}

TEST_F(PlayerTest, TheStartUpChoiceResumesOnlyWithAnIdOfTheLastCourse)
{
    putSetting("current_view", "player");
    putSetting("selectedid", "");
    invoke({});
    EXPECT_TRUE(trace.has("Show Course Explorer"));
    EXPECT_FALSE(trace.has("ResumeLastViewed"));

    trace.lines.clear();
    putSetting("current_view", "player");
    putSetting("selectedid", "P-7");
    invoke({});
    EXPECT_TRUE(trace.has("ResumeLastViewed"));
    EXPECT_FALSE(trace.has("Show Course Explorer"));
    EXPECT_EQ(setting("current_view"), "explorer") << "a failing resume lands in the library next time";
    EXPECT_NE(fields()->m_spCourseExplorer, mvmplus::nullObjectAtom) << "a course no longer listed opens the library";
    EXPECT_FALSE(fields()->m_bOverridePrompt);
}

// The library's record of the remembered course: a remote one loads its description with its own
// xAPI flag and skips the course's resume prompt.
class PlayerResumeTest : public PlayerTest {
protected:
    Atom library(bool local, bool tinCan)
    {
        mvmplus::ClassClosure* metaClass = courseClass(N::iosMetaData);
        Atom meta = hold(metaClass->construct(0, std::vector<Atom> { metaClass->toAtom() }.data()));
        std::string list = std::string("<projects><project id='P-7' url='http://127.0.0.1:9/c/' local='")
            + (local ? "true" : "false") + "' tincan='" + (tinCan ? "true" : "false")
            + "' mobiledata='data/p7.xml' title='Seven' courseid='C-7'/></projects>";
        set(meta, "m_xmlViewData", hold(xml(list.c_str())));
        return meta;
    }
};

TEST_F(PlayerResumeTest, TheRememberedRemoteCourseLoadsItsDescriptionWithItsOwnXapiFlag)
{
    putSetting("selectedid", "P-7");
    struct Case {
        bool local;
        bool tinCan;
        const char* traced;
    } cases[] = {
        { false, true, "LoadMeta: TinCan: true" },
        { false, false, "LoadMeta: TinCan: false" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.traced);
        trace.lines.clear();
        // Stored as the root stores it (counted, behind the barrier): the root releases the slot
        // when it replaces the description.
        mvmplus::atomStoreBarrier(
            core->gc(), mvmplus::atomObject(root), &fields()->m_iosMetaData, library(c.local, c.tinCan));
        mvmplus::Exception* thrown = thrownBy([&] { call(root, "ResumeLastViewed", { mvmplus::nullObjectAtom }); });
        ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
        EXPECT_TRUE(trace.has(c.traced));
        EXPECT_EQ(text(get(cls(N::qxUtils), "LastProjectURL")), "http://127.0.0.1:9/c/");
        EXPECT_TRUE(fields()->m_bOverridePrompt) << "the course resumes without its prompt";
    }
}

TEST_F(PlayerTest, TracesMaskTheLaunchCredentials)
{
    launch("brttapestry://?path=/c/&auth=Basic%20c2VjcmV0&content_token=tok123&actor=me");
    for (const std::string& line : trace.lines) {
        EXPECT_EQ(line.find("c2VjcmV0"), std::string::npos) << line;
        EXPECT_EQ(line.find("tok123"), std::string::npos) << line;
    }
    std::string path = text(get(cls(N::qxDebugWindow), "Path"));
    EXPECT_EQ(path.find("tok123"), std::string::npos);
    EXPECT_NE(path.find("actor=me"), std::string::npos);
}

// The debug set-up is the course's when its data asks for debugging: the debug window becomes the
// engine's, with the debug button, once.
TEST_F(PlayerTest, ACourseInDebugModeGetsTheDebugWindowAndButton)
{
    loadCourse();
    EXPECT_TRUE(mvmplus::atomIsNull(get(cls(N::qxUtils), "DebugWnd"))) << "debugmode is off by default";
    EXPECT_FALSE(flag(cls(N::qxUtils), "DebugEnabled"));

    std::string data = courseData();
    data.replace(data.find("<content "), 9, "<content debugmode='true' ");
    loadCourse(data);
    Atom window = get(cls(N::qxUtils), "DebugWnd");
    ASSERT_FALSE(mvmplus::atomIsNull(window));
    EXPECT_TRUE(courseClass(N::qxDebugWindow)->isInstance(window));
    EXPECT_TRUE(flag(cls(N::qxUtils), "DebugEnabled"));
    EXPECT_TRUE(flag(window, "m_bResize"));
    EXPECT_EQ(get(window, "DebugButton"), fields()->m_spToggleDebug);
    Atom button = fields()->m_spToggleDebug;
    loadCourse(data);
    EXPECT_EQ(fields()->m_spToggleDebug, button) << "set up once";
    EXPECT_EQ(get(cls(N::qxUtils), "DebugWnd"), window);
}

TEST_F(PlayerTest, ACourseLoadsItsDescriptionAndDataAndStartsAtItsEntryPoint)
{
    loadCourse();
    ASSERT_FALSE(mvmplus::atomIsNullOrUndefined(frameObject()));
    EXPECT_EQ(text(get(frameObject(), "m_strFilename")), "frame_content/frame.xml");
    // The frame reads its data from the local copy, which arrives on a later frame.
    for (int i = 0; i < 4 && !started(); ++i) {
        deliver();
        core->broadcastEnterFrame(nullptr);
    }
    ASSERT_TRUE(started());
    EXPECT_TRUE(trace.has("Frame XML Loaded"));
    EXPECT_LT(at("Start Load version 3.0"), at("************ PARSE XML DATA"));
    EXPECT_LT(at("************ PARSE XML DATA"), at("Course Started: "));
    EXPECT_EQ(slideIn("_frame"), "sc.s1") << "the entry slide is played in the frame";
    EXPECT_EQ(setting("selectedid"), "P-1");
    EXPECT_EQ(setting("current_view"), "player") << "the first slide reveals the course";
    EXPECT_TRUE(flag(frameObject(), "visible"));
    EXPECT_EQ(fields()->m_spLoadingIcon, nullptr) << "the preloader is gone";
    EXPECT_EQ(text(mvmplus::stringAtom(fields()->m_strContentFolder)), "frame_content/");
    EXPECT_EQ(text(mvmplus::stringAtom(fields()->m_strDataFolder)), "course_content");
    EXPECT_EQ(number(root, "width"), 1024);

    // The frame's requests are answered inside its dispatch: a reference names the course's slide,
    // a slide draw of the course, or a slide of a draw's bank; one that names nothing gives null.
    Atom slide = call(controller(), "GetObjectByReference", { stringAtom("sc.s1"), mvmplus::trueAtom });
    ASSERT_TRUE(mvmplus::atomIsObject(slide));
    Atom draw = object(); // a slide draw as the controller reads it, holding bank slide "b1"
    set(draw, "Id", stringAtom("d1"));
    set(draw, "GetNextSlide", nativeFunction([](int32_t, Atom*) { return mvmplus::nullObjectAtom; }));
    set(draw, "GetSlide", nativeFunction([this, slide](int32_t argc, Atom* argv) {
        return argc >= 1 && text(argv[1]) == "b1" ? slide : mvmplus::nullObjectAtom;
    }));
    addChild(controller(), "d1", draw);
    set(get(controller(), "m_listSlideDraws"), "d1", draw);
    const std::tuple<const char*, const char*, Atom> requests[] = { { "wg_frm_get_slide", "sc.s1", slide },
        { "wg_frm_get_slidedraw", "d1", draw }, { "wg_frm_get_slidebank_slide", "b1", slide } };
    for (auto [type, ref, answer] : requests) {
        SCOPED_TRACE(type);
        Atom found = frameEvent(type, ref);
        dispatchOn(frameObject(), found);
        EXPECT_EQ(get(found, "ReturnData"), answer);
        Atom request = frameEvent(type, "nowhere");
        set(request, "ReturnData", slide);
        dispatchOn(frameObject(), request);
        EXPECT_TRUE(mvmplus::atomIsNull(get(request, "ReturnData")));
    }
    Atom player = frameEvent("wg_frm_get_player");
    dispatchOn(frameObject(), player);
    EXPECT_EQ(get(player, "ReturnData"), root);

    // The exit control closes the course into the library.
    dispatchOn(frameObject(), frameEvent("wg_custom_event", "exit_pressed"));
    EXPECT_FALSE(fields()->m_bProjectLoaded);
    EXPECT_EQ(setting("current_view"), "explorer");
}

// The course starts when the later of its fonts and its frame is ready. Both come from the course's
// server here (no local copies yet), each answer held back until the test lets it go: fonts then
// frame, and frame then fonts.
TEST_F(PlayerTest, TheCourseStartsOnceAtTheLaterOfFontsAndFrame)
{
    const std::string fonts = "fonts.xml";
    const std::string frame = "frame_content/frame.xml";
    std::string data = courseData();
    data.replace(data.find("entrypoint="), 0, "lumenfonts='fonts.xml' ");
    course.writeMeta();
    course.writeData(data);
    course.writeText(fonts, "<?xml version='1.0' encoding='UTF-8'?><fonts/>");
    std::filesystem::create_directories(course.path() / "frame_content");
    course.writeText(frame, FrameXml().layout("main", "", "").attribute("default_layout", "main").str());
    for (bool fontsFirst : { true, false }) {
        SCOPED_TRACE(fontsFirst ? "fonts first" : "frame first");
        trace.lines.clear();
        // Only the course data has its local copy: the earlier round's copies of the two files go.
        std::filesystem::remove_all(cacheFolder() / "P-1");
        std::filesystem::path copy = cacheFolder() / "P-1" / "course_content";
        std::filesystem::create_directories(copy);
        std::filesystem::copy_file(course.path() / "course_content" / "course.xml.gz", copy / "course.xml.gz");
        size_t asked = server.requests(fonts) + server.requests(frame);
        server.hold(fonts);
        server.hold(frame);
        launchCourse();
        ASSERT_TRUE(settle([&] { return server.requests(fonts) + server.requests(frame) == asked + 2; }));
        EXPECT_FALSE(started());

        const std::string first = fontsFirst ? "OnFontsLoaded: " : "Frame Ready: ";
        const std::string second = fontsFirst ? "Frame Ready: " : "OnFontsLoaded: ";
        server.release(fontsFirst ? fonts : frame);
        ASSERT_TRUE(settle([&] { return count(first) > 0; }));
        EXPECT_FALSE(started());
        EXPECT_EQ(count(second), 0u);
        if (fontsFirst) {
            EXPECT_TRUE(trace.has("OnFontsLoaded: false && true")) << "the frame is not ready";
        }

        server.release(fontsFirst ? frame : fonts);
        ASSERT_TRUE(settle([&] { return started(); }));
        EXPECT_LT(at(first), at(second));
        EXPECT_LT(at(second), at("Course Started: "));
        if (!fontsFirst) {
            EXPECT_TRUE(trace.has("OnFontsLoaded: true && true")) << "the frame was ready";
        }
        EXPECT_EQ(slideIn("_frame"), "sc.s1");
        fontsLoaded();
        frameReady();
        for (int i = 0; i < 3; ++i) {
            deliver();
            core->broadcastEnterFrame(nullptr);
        }
        EXPECT_EQ(count("Course Started: "), 1u) << "later events start nothing";
    }
}

TEST_F(PlayerTest, AnXapiCourseWithLmsResumeWaitsForItsResumeState)
{
    // One record store for both launches: the course keeps the endpoint it was first launched with.
    RecordStore store;
    trustStore(store);
    const std::string tinCan = "&tincan=true&endpoint=" + store.endpoint()
        + "&actor=%7B%22mbox%22%3A%22mailto%3Alearner%40example.com%22%2C%22name%22%3A%22Learner%22%7D";
    for (bool lmsResume : { true, false }) {
        SCOPED_TRACE(lmsResume ? "LMS resume" : "no LMS resume");
        trace.lines.clear();
        size_t before = store.summaries().size();
        std::string resume = std::string("<resume id='r' window='_frame' slideid='s1' lmsresume='")
            + (lmsResume ? "true" : "false") + "' prompt='false'/>";
        loadCourse(courseData(resume), tinCan);
        ASSERT_TRUE(fields()->m_bTinCanEnabled);
        frameReady();
        Atom client = fields()->m_oTinCan;
        EXPECT_EQ(started(), !lmsResume);
        EXPECT_EQ(flag(client, "ResumeReady"), !lmsResume);
        // The client tells the store that the course has begun (not from resume data), after the
        // read of the resume state when the course resumes from the LMS: the store has none, and
        // the course starts once its answer is in.
        ASSERT_TRUE(settle([&] { return started() && store.summaries().size() == before + (lmsResume ? 2 : 1); }));
        EXPECT_EQ(count("Course Started: "), 1u);
        std::vector<std::string> sent = store.summaries();
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
        if (lmsResume) {
            EXPECT_EQ(sent.front(), "state GET");
        }
        EXPECT_EQ(sent.back().rfind("attempted ", 0), 0u) << sent.back();
        EXPECT_NE(store.requests().back().find(R"({\"completion\":false})"), std::string::npos) << "not resumed";
    }
}

// The sample course launched for xAPI tracking: every statement it sends passes the npm xAPI
// validator, but for the single (not array) context activities the client sends by design.
TEST_F(PlayerTest, TheSampleCoursesStatementsPassTheXapiValidator)
{
    if (!xapiValidatorInstalled())
        GTEST_SKIP() << "node with @learninglocker/xapi-validation is not installed";
    std::ifstream file(std::string(TAPESTRY_SAMPLE_COURSE) + "/sample_content/course.xml");
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The frame data where this test's course folder keeps it.
    const std::string framePath = "sample_content/frame.xml";
    size_t at = data.find(framePath);
    ASSERT_NE(at, std::string::npos);
    data.replace(at, framePath.size(), "frame_content/frame.xml");
    RecordStore store;
    trustStore(store);
    loadCourse(data,
        "&tincan=true&endpoint=" + store.endpoint()
            + "&actor=%7B%22mbox%22%3A%22mailto%3Alearner%40example.com%22%2C%22name%22%3A%22Learner%22%7D");
    frameReady();
    Atom client = fields()->m_oTinCan;
    ASSERT_TRUE(settle([&] { return started() && !store.requests().empty() && !flag(client, "m_bWaitingResponse"); }));
    std::vector<std::string> statements;
    mvmplus::ClassClosure* json = toplevel->builtinClass(mvmplus::kClassJSON);
    for (const std::string& line : store.requests()) {
        Atom argv[2] = { json->toAtom(), stringAtom(line.c_str()) };
        Atom request = hold(toplevel->callObjectAtom(get(json->toAtom(), "parse"), 1, argv));
        statements.push_back(text(get(get(request, "fields"), "content")));
    }
    EXPECT_EQ(store.summaries().front(), "attempted http://fire-safety") << "the description's course id";
    std::vector<std::string> warnings = xapiValidatorWarnings(statements);
    ASSERT_EQ(warnings.size(), statements.size());
    for (size_t i = 0; i < warnings.size(); ++i) {
        std::istringstream words(warnings[i]);
        for (std::string warning; words >> warning;)
            EXPECT_TRUE(warning == "statement.context.contextActivities.parent"
                || warning == "statement.context.contextActivities.grouping")
                << warning << "\n"
                << statements[i];
    }
}

// A course launched for the online service talks to the service at its own server's base: the
// client is made when the load starts, its session opens with the action handler, the course waits
// for it (a failed session does not start the course), and the client goes with the course.
TEST_F(PlayerTest, AnOnlineServiceCourseWaitsForItsSessionAtTheCoursesServer)
{
    RecordStore store;
    trustStore(store);
    loadCourse(courseData(), "&tincan=true&zqsupport=true&endpoint=" + store.endpoint());
    Atom zq = fields()->m_oZQComm;
    ASSERT_FALSE(mvmplus::atomIsNullOrUndefined(zq));
    EXPECT_EQ(text(get(zq, "m_strBase")) + "/", server.root()) << "the base of the course's address";
    EXPECT_EQ(text(get(zq, "m_strContentUrl")), server.url());
    EXPECT_EQ(get(controller(), "m_oZQComm"), zq);
    EXPECT_DOUBLE_EQ(number(fields()->m_oTinCanConfig, "Version"), 0.9);
    frameReady();
    // The course's server is no SOAP service: the session's first call fails and the course waits.
    ASSERT_TRUE(settle([&] { return trace.has("ERROR: ZQ Request GetServerInfo Failed"); }));
    EXPECT_FALSE(started());
    EXPECT_FALSE(flag(zq, "ZQPresent"));

    mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 11));
    mvmplus::Exception* thrown = thrownBy([&] { call(root, "ShowCourseExplorer", { mvmplus::nullObjectAtom }); });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    EXPECT_TRUE(mvmplus::atomIsNull(fields()->m_oZQComm));
    EXPECT_EQ(number(get(zq, "m_arrRequestQueue"), "length"), 0) << "nothing more is sent";
}

// Closing a course tears it down behind a picture of it: the frame and the overlays leave the root, the controller goes
// (clearing the resume data of a course that does not keep it on the device), the xAPI client is
// told to finish on its own, and the course's fields are reset. The root still takes launches.
TEST_F(PlayerTest, ClosingACourseTearsItDownAndLaterLaunchesStillLoad)
{
    RecordStore store;
    trustStore(store);
    for (bool keptOnDevice : { false, true }) {
        SCOPED_TRACE(keptOnDevice ? "resume kept on the device" : "resume kept by the LMS");
        trace.lines.clear();
        loadCourse(courseData(), "&tincan=true&endpoint=" + store.endpoint());
        frameReady();
        ASSERT_TRUE(started());
        Atom frame = frameObject();
        Atom course = controller();
        Atom client = fields()->m_oTinCan;
        Atom stageManager = get(cls(N::qxUtils), "StageManager");
        ASSERT_EQ(get(stageManager, "m_oFrame"), frame);
        set(course, "m_bResumeLumen", mvmplus::booleanAtom(keptOnDevice));
        Atom deviceStore = call(cls(N::qxIOSLocalStorage), "GetLocalStorage", { stringAtom("P-1") });
        set(course, "m_oLocalStorage", deviceStore);
        call(deviceStore, "SetValue", { stringAtom("resume"), stringAtom("kept") });
        fields()->m_bOverridePrompt = true;

        {
            // The library screen's pictures load from the application's running code.
            mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 11));
            mvmplus::Exception* thrown
                = thrownBy([&] { call(root, "ShowCourseExplorer", { mvmplus::nullObjectAtom }); });
            ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
        }
        EXPECT_FALSE(fields()->m_bProjectLoaded);
        EXPECT_FALSE(fields()->m_bTinCanEnabled);
        EXPECT_FALSE(fields()->m_bOverridePrompt);
        EXPECT_FALSE(fields()->m_bPlayerReady || fields()->m_bFrameReady || fields()->m_bFontsReady);
        EXPECT_EQ(text(mvmplus::stringAtom(fields()->m_strProjectId)), "");
        EXPECT_TRUE(mvmplus::atomIsNull(fields()->m_frmCustom));
        EXPECT_TRUE(mvmplus::atomIsNull(fields()->m_oActionHandler));
        EXPECT_TRUE(mvmplus::atomIsNull(get(frame, "parent")));
        ASSERT_EQ(number(root, "numChildren"), 2) << "nothing of the course stays on the root but its picture";
        Atom snapshot = call(root, "getChildAt", { num(0) });
        EXPECT_EQ(snapshot, fields()->m_bmpCachedPlayer);
        EXPECT_DOUBLE_EQ(mvmplus::atomToNumber(get(snapshot, "width")), 1024);
        EXPECT_EQ(call(root, "getChildAt", { num(1) }), fields()->m_spCourseExplorer) << "the library shows over it";
        callMethod(root, "HandleExplorerReady", { event("ios_explorer_ready") });
        ASSERT_EQ(number(root, "numChildren"), 1) << "the picture goes when the library is ready";
        EXPECT_TRUE(mvmplus::atomIsNull(fields()->m_bmpCachedPlayer));
        EXPECT_TRUE(mvmplus::atomIsNull(get(stageManager, "m_oFrame")));
        EXPECT_TRUE(flag(client, "m_bDestroyOnComplete"));
        EXPECT_EQ(fields()->m_oTinCan, client) << "the client finishes its statements on its own";
        EXPECT_TRUE(settle([&] { return flag(client, "m_bDestroyed"); }));
        EXPECT_EQ(text(call(deviceStore, "GetValue", { stringAtom("resume") })), keptOnDevice ? "kept" : "")
            << "the device's copy of the resume text";
        EXPECT_EQ(setting("current_view"), "explorer");
    }
}

// What a course keeps running outside itself: the player's enter-frame subscriptions, its live
// timers and the registrations of the root's own listener bookkeeping.
struct Subscriptions {
    uint32_t enterFrame = 0;
    uint32_t timers = 0;
    uint32_t rootListeners = 0;
    bool operator==(const Subscriptions&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Subscriptions& s)
{
    return out << s.enterFrame << " enter-frame, " << s.timers << " timers, " << s.rootListeners << " root listeners";
}

class PlayerTeardownTest : public PlayerTest {
protected:
    Subscriptions subscriptions()
    {
        Subscriptions s;
        mvmplus::RCList<mvmplus::BaseObject> listeners(core->gc(), 8);
        core->eventDispatch().snapshotListeners(PlayerEventDispatch::Listeners::EnterFrame, nullptr, listeners);
        s.enterFrame = listeners.length();
        IntervalMgr* timers = player.intervals();
        // Ids count up from 1 and are never reused: the walk ends once every registered timer is seen.
        size_t seen = 0;
        for (double id = 1; timers && seen < timers->size(); ++id) {
            if (ScriptTimer* timer = timers->find(id)) {
                ++seen;
                s.timers += timer->isDone() ? 0 : 1;
            }
        }
        // The library view is not the course: a destroyed one keeps the root's two handlers until it
        // is collected.
        Atom registry = spriteFields(root)->m_dictListeners->toAtom();
        mvmplus::BaseObject* dispatchers = mvmplus::atomObject(registry);
        for (int32_t i = dispatchers->nextNameIndex(0); i > 0; i = dispatchers->nextNameIndex(i)) {
            Atom dispatcher = dispatchers->nextName(i);
            if (mvmplus::atomIsNullOrUndefined(dispatcher) || courseClass(N::iosCourseExplorer)->isInstance(dispatcher))
                continue;
            Atom perDispatcher = dispatchers->getAtomProperty(dispatcher);
            for (Atom perListener : valuesOf(perDispatcher))
                for (Atom entry : valuesOf(perListener))
                    s.rootListeners += flag(entry, "Created") ? 1 : 0;
        }
        return s;
    }
    std::vector<Atom> valuesOf(Atom object)
    {
        std::vector<Atom> values;
        if (mvmplus::atomIsNullOrUndefined(object))
            return values;
        mvmplus::BaseObject* o = mvmplus::atomObject(object);
        for (int32_t index = o->nextNameIndex(0); index > 0; index = o->nextNameIndex(index)) {
            Atom value = o->getAtomProperty(o->nextName(index));
            if (!mvmplus::atomIsNullOrUndefined(value))
                values.push_back(value);
        }
        return values;
    }
};

// Leaving a playing course for the library and closing the library leaves the player as it was
// before the course: none of the course's frame subscriptions, timers or root listeners stay.
TEST_F(PlayerTeardownTest, LeavingACourseForTheLibraryLeavesNothingOfItRunning)
{
    Subscriptions before = subscriptions();
    loadCourse();
    frameReady();
    ASSERT_TRUE(started());
    for (int i = 0; i < 5; ++i) {
        advanceClock(100);
        core->broadcastEnterFrame(nullptr);
    }
    Subscriptions playing = subscriptions();
    EXPECT_NE(playing, before) << "the count sees what a playing course runs";
    {
        mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 11));
        mvmplus::Exception* thrown = thrownBy([&] {
            call(root, "ShowCourseExplorer", { mvmplus::nullObjectAtom });
            callMethod(root, "HandleExplorerReady", { event("ios_explorer_ready") });
            call(root, "DoKillCourseExplorer", { mvmplus::nullObjectAtom });
        });
        ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    }
    // The library's settings file is written by a queue that empties on the next frames.
    for (int i = 0; i < 3; ++i) {
        deliver();
        core->broadcastEnterFrame(nullptr);
    }
    EXPECT_EQ(subscriptions(), before) << "while playing: " << playing;
    EXPECT_EQ(number(root, "numChildren"), 0);
}

TEST_F(PlayerTest, AnOverriddenPromptWithoutValidResumeStartsAtTheEntryPoint)
{
    loadCourse(courseData("<resume id='r' window='w1' slideid='s9' prompt='true'/>"));
    fields()->m_bOverridePrompt = true;
    set(controller(), "m_bResumeLMS", mvmplus::trueAtom);
    set(controller(), "m_bHasResumeData", mvmplus::trueAtom);
    set(controller(), "m_strResumeData", stringAtom("1a123456789"));
    frameReady();
    fontsLoaded();
    EXPECT_FALSE(fields()->m_bOverridePrompt);
    EXPECT_TRUE(trace.has("Start Player: false : false"));
    EXPECT_EQ(slideIn("_frame"), "sc.s1");
    EXPECT_EQ(slideIn("w1"), "") << "nothing resumed";
}

TEST_F(PlayerTest, ValidResumeDataPlaysThePromptOrResumesWhenItIsOverridden)
{
    for (bool overridden : { false, true }) {
        SCOPED_TRACE(overridden ? "overridden" : "prompt");
        trace.lines.clear();
        loadCourse(courseData("<resume id='r' window='w1' slideid='s9' prompt='true'/>"));
        fields()->m_bOverridePrompt = overridden;
        // Resume data handed in as from the record store.
        set(controller(), "m_bResumeLMS", mvmplus::trueAtom);
        set(controller(), "m_bHasResumeData", mvmplus::trueAtom);
        set(controller(), "m_strResumeData", stringAtom("10"));
        frameReady();
        fontsLoaded();
        if (overridden) {
            // Resumed at once: the course starts from its (empty) resume text, not at the prompt.
            EXPECT_TRUE(flag(controller(), "m_bPlayerStarted"));
            EXPECT_FALSE(trace.has("ERROR: The object 's9' does not exist in this scope: _player : "
                                   "qxObject::GetObjectByReference"));
        } else {
            // The prompt's slide, which this course lacks, is looked up for the jump.
            EXPECT_TRUE(trace.has("ERROR: The object 's9' does not exist in this scope: _player : "
                                  "qxObject::GetObjectByReference"));
        }
    }
}

TEST_F(PlayerTest, AFrameDataPathWithoutASlashGivesAnEmptyContentFolder)
{
    loadCourse(courseData("", "frame.xml"));
    EXPECT_EQ(text(mvmplus::stringAtom(fields()->m_strContentFolder)), "");
}

TEST_F(PlayerTest, CourseLoadFailuresEndInTheLibrary)
{
    // No meta.xml: the download dialog, after the library has opened.
    launchCourse();
    EXPECT_EQ(dialogs(), (std::vector<int> { 2 }));
    EXPECT_LT(at("Show Course Explorer"), at("ERROR: Cannot Download Content"));
    EXPECT_NE(at("WARNING: Metadata could not be loaded"), SIZE_MAX);

    // A newer description format: the update dialog naming the course.
    course.writeMeta("P-2", "Newer", "course_content/course.xml", "5.0");
    launchCourse();
    EXPECT_EQ(dialogs().back(), 1);
    EXPECT_TRUE(trace.has("ERROR: Update Required: Newer"));

    // A data folder that is not one plain folder name is refused.
    for (const char* folder : { "../elsewhere/x", "/etc/x", "../x", "" }) {
        trace.lines.clear();
        course.writeMeta("P-3", "Escape", folder);
        course.writeData(courseData());
        launchCourse();
        EXPECT_EQ(count("Start Load version 3.0"), 0u) << folder;
        EXPECT_EQ(dialogs().back(), 2);
    }

    // Course data that cannot be read.
    trace.lines.clear();
    course.writeMeta();
    course.writeData("<content");
    copyCourseData();
    launchCourse();
    readCourseData();
    EXPECT_TRUE(trace.has("Start Load version 3.0"));
    EXPECT_TRUE(trace.has("ERROR: The course data cannot be built: Error #1009"));
    EXPECT_FALSE(started());
    EXPECT_FALSE(fields()->m_bProjectLoaded);
    EXPECT_TRUE(trace.has("ERROR: Cannot Download Content: Fire Safety"));
}

TEST_F(PlayerTest, TheReportingEndpointMustBeHttps)
{
    launch("brttapestry://?path=/c/&tincan=true&endpoint=http://lrs.example/");
    EXPECT_TRUE(trace.has("Error Param: endpoint"));
    EXPECT_EQ(dialogs().back(), 10);
}

// A tracked course keeps the endpoint it was first launched with; a later launch naming another one
// asks the learner with the application's alert and goes on with the answer: "Keep" (the first
// button) leaves the stored endpoint, whose store gets the launch's statements, "Replace" stores the
// new one, whose store then gets them. Without the extension no one can be asked: the stored one stays.
TEST_F(PlayerTest, ALaunchWithAnotherEndpointAsksTheLearnerAndReportsWhereTheAnswerSays)
{
    ScriptedAlertHost alerts;
    answerAlertsWith(alerts);
    // Two endpoints of one store, told apart by the paths their requests arrive at.
    RecordStore store;
    trustStore(store);
    struct Endpoint {
        std::string url;
        std::string path;
    };
    const Endpoint first { store.endpoint(), "/xapi/statements" };
    const Endpoint second { store.endpoint() + "other/", "/xapi/other/statements" };
    course.writeMeta();
    course.writeData(courseData());
    copyCourseData();
    // The course's "attempted" statements that reached the endpoint.
    auto attempts = [&](const Endpoint& endpoint) {
        std::vector<std::string> lines = store.requests();
        std::vector<std::string> sent = store.summaries();
        long made = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            made += lines[i].find("\"path\": \"" + endpoint.path + "\"") != std::string::npos
                && sent[i].rfind("attempted ", 0) == 0;
        return made;
    };
    auto joinedTrace = [&] {
        std::string out;
        for (const std::string& line : trace.lines)
            out += line + "\n";
        return out;
    };
    // A launch with the endpoint, answered with `answer` when it asks; the course is run until it has
    // sent its first statement to one of the stores.
    auto launchWith = [&](const Endpoint& endpoint, std::optional<int> answer) {
        trace.lines.clear();
        auto sentBefore = attempts(first) + attempts(second);
        size_t loads = count("Start Load");
        launch("brttapestry://?path=" + server.url() + "&tincan=true&endpoint=" + endpoint.url
            + "&actor=%7B%22mbox%22%3A%22mailto%3Alearner%40example.com%22%2C%22name%22%3A%22Learner%22%7D");
        deliver();
        EXPECT_EQ(alerts.shown.size(), answer ? 1u : 0u);
        if (answer && !alerts.shown.empty()) {
            EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string> { "Keep", "Replace" }));
            EXPECT_NE(alerts.shown[0].message.find(first.url), std::string::npos) << "the stored endpoint";
            EXPECT_NE(alerts.shown[0].message.find(endpoint.url), std::string::npos) << "the new endpoint";
            EXPECT_EQ(count("Start Load"), loads) << "the launch waits for the answer";
            alerts.press(0, *answer);
            deliver();
        }
        ASSERT_TRUE(settle([&] { return count("Start Load") > loads; }));
        readCourseData();
        frameReady();
        ASSERT_TRUE(settle([&] { return started() && attempts(first) + attempts(second) > sentBefore; }))
            << "no statement after:\n"
            << joinedTrace();
    };

    launchWith(first, std::nullopt);
    EXPECT_EQ(attempts(first), 1);
    launchWith(second, 0);
    EXPECT_TRUE(trace.has(
        "WARNING: Kept the stored reporting endpoint " + first.url + " over " + second.url + ": the learner kept it"));
    EXPECT_EQ(attempts(first), 2) << "kept: the statements go to the stored endpoint";
    EXPECT_EQ(attempts(second), 0);
    launchWith(second, 1);
    EXPECT_TRUE(trace.has(
        "Replaced the stored reporting endpoint " + first.url + " with " + second.url + ": the learner chose it"));
    EXPECT_EQ(attempts(first), 2);
    EXPECT_EQ(attempts(second), 1) << "replaced: the statements go to the new endpoint";
    launchWith(second, std::nullopt);
    EXPECT_EQ(attempts(second), 2) << "the replacement is stored";

    // Without the application's extension the stored endpoint stays, unasked.
    set(cls(N::qxUtils), "ZORUtilsRef", mvmplus::nullObjectAtom);
    launchWith(first, std::nullopt);
    EXPECT_TRUE(trace.has("WARNING: Kept the stored reporting endpoint " + second.url + " over " + first.url
        + ": no alert can ask the learner"));
    EXPECT_EQ(attempts(first), 2);
    EXPECT_EQ(attempts(second), 3);
}

TEST_F(PlayerTest, ThePreloaderIsShownOnTopAndKilledOnlyWhenOnTheDisplayList)
{
    call(root, "ShowPreloader");
    Atom icon = fields()->m_spLoadingIcon->toAtom();
    call(root, "addChild", { plainSprite() });
    call(root, "ShowPreloader");
    EXPECT_EQ(fields()->m_spLoadingIcon->toAtom(), icon) << "one icon, brought to the top";
    EXPECT_EQ(call(root, "getChildAt", { num(number(root, "numChildren") - 1) }), icon);
    call(root, "removeChild", { icon });
    call(root, "KillPreloader");
    EXPECT_EQ(fields()->m_spLoadingIcon->toAtom(), icon) << "an icon off the display list stays";
    call(root, "addChild", { icon });
    call(root, "KillPreloader");
    EXPECT_EQ(fields()->m_spLoadingIcon, nullptr);
    EXPECT_TRUE(flag(icon, "ObjectDestroyed"));
}

TEST_F(PlayerTest, TenRotationsTurnTheLoadingIconBy200Degrees)
{
    Atom icon = make(N::qxLoadingIcon);
    Atom spin = call(icon, "getChildAt", { num(0) });
    for (int i = 0; i < 10; ++i)
        call(icon, "RotateIcon");
    EXPECT_NEAR(number(spin, "rotation"), -160, 1e-9) << "200 degrees, kept in the platform's range";
    EXPECT_EQ(number(icon, "width"), 1024);
    EXPECT_EQ(number(spin, "x"), 512);
    EXPECT_EQ(number(spin, "y"), 384);
}

TEST_F(PlayerTest, TheVersionScreenReplacesTheFirstTokensInOrder)
{
    Atom screen = make(N::qxVersion);
    set(screen, "AppName", stringAtom("App $VERSION$"));
    set(screen, "Version", stringAtom("2.1"));
    EXPECT_EQ(text(get(screen, "AppName")), "App $VERSION$");
    EXPECT_EQ(number(screen, "width"), 200);
    EXPECT_EQ(number(screen, "height"), 80);
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// The chrome over a playing course: the wait cursor's blocker goes directly below the top layer
// and any call while it shows hides it; the shade goes directly below the
// top layer; going to the background pauses the course and coming back resumes it.
class PlayerChromeTest : public PlayerTest {
protected:
    void SetUp() override
    {
        loadCourse();
        frameReady();
        ASSERT_TRUE(started());
    }
    double indexOn(Atom child) { return mvmplus::atomToNumber(call(root, "getChildIndex", { child })); }
};

TEST_F(PlayerChromeTest, TheWaitCursorBlocksInputBelowTheTopLayerAndASecondCallHidesIt)
{
    Atom blocker = fields()->m_spMouseKiller->toAtom();
    Atom top = fields()->m_spTopLayer->toAtom();
    Atom icon = fields()->m_spWaitCursor->toAtom();
    call(root, "ShowWaitCursor", { mvmplus::falseAtom, mvmplus::trueAtom });
    EXPECT_TRUE(mvmplus::atomIsNull(get(blocker, "parent"))) << "hiding while hidden does nothing";

    call(root, "ShowWaitCursor", { mvmplus::trueAtom, mvmplus::falseAtom });
    ASSERT_EQ(get(blocker, "parent"), root);
    EXPECT_EQ(indexOn(blocker) + 1, indexOn(top)) << "directly below the top layer";
    EXPECT_NE(get(icon, "parent"), blocker) << "no icon asked for";
    call(root, "ShowWaitCursor", { mvmplus::trueAtom, mvmplus::trueAtom });
    EXPECT_TRUE(mvmplus::atomIsNull(get(blocker, "parent"))) << "a call while it shows hides it";
    call(root, "ShowWaitCursor", { mvmplus::trueAtom, mvmplus::trueAtom });
    EXPECT_EQ(get(icon, "parent"), blocker) << "over a visible frame the icon shows";
}

TEST_F(PlayerChromeTest, TheShadeGoesBelowTheTopLayerAndTheControllerFindsBoth)
{
    Atom shade = get(root, "ModalShade");
    ASSERT_FALSE(mvmplus::atomIsNull(shade));
    call(root, "ShowModalShade", { mvmplus::trueAtom });
    EXPECT_EQ(indexOn(shade) + 1, indexOn(get(root, "TopLayer")));
    EXPECT_EQ(call(controller(), "GetTopLevelContainer"), get(root, "TopLayer"));
    call(root, "ShowModalShade", { mvmplus::falseAtom });
    EXPECT_TRUE(mvmplus::atomIsNull(get(shade, "parent")));
}

TEST_F(PlayerChromeTest, TheBackgroundPausesTheCourseAndTheFrontResumesIt)
{
    size_t before = trace.lines.size();
    callMethod(root, "OnDeactivate", { event("deactivate") });
    callMethod(root, "OnActivate", { event("activate") });
    std::vector<std::string> lines(trace.lines.begin() + static_cast<std::ptrdiff_t>(before), trace.lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Deactivate"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Activate"), lines.end());
}

// The debug button makes the debug window once, at (275, 125), and toggles it over everything; a
// full-screen button stands left of it; both stay above the library when it comes.
TEST_F(PlayerChromeTest, TheDebugButtonTogglesTheDebugWindowOverEverything)
{
    mvmplus::Exception* thrown = thrownBy([&] { call(root, "CreateDebugButton"); });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    EXPECT_TRUE(flag(root, "DebugEnabled"));
    Atom window = get(cls(N::qxUtils), "DebugWnd");
    Atom debug = get(window, "DebugButton");
    ASSERT_FALSE(mvmplus::atomIsNullOrUndefined(debug));
    EXPECT_EQ(text(get(debug, "Text")), "Debug");
    EXPECT_EQ(number(window, "x"), 275);
    EXPECT_EQ(number(window, "y"), 125);
    EXPECT_TRUE(mvmplus::atomIsNull(get(window, "parent"))) << "not shown until toggled";
    EXPECT_EQ(number(debug, "x"), 1024 - (number(debug, "width") + 10));
    EXPECT_EQ(number(debug, "y"), std::floor((45 - number(debug, "height")) / 2));
    Atom full = call(root, "getChildAt", { num(number(root, "numChildren") - 1) });
    EXPECT_EQ(text(get(full, "Text")), "Fullscreen");
    EXPECT_EQ(number(full, "x"), number(debug, "x") - (number(full, "width") + 10));
    double children = number(root, "numChildren");
    call(root, "EnableDebugWindow");
    call(root, "CreateFullScreenButton");
    EXPECT_EQ(get(cls(N::qxUtils), "DebugWnd"), window) << "made once";
    EXPECT_EQ(number(root, "numChildren"), children) << "one full-screen button";

    dispatch(full, "ios_btn_clicked");
    EXPECT_TRUE(fields()->m_bFullScreen);
    dispatch(debug, "ios_btn_clicked");
    ASSERT_EQ(get(window, "parent"), root);
    call(root, "addChild", { sprite() });
    dispatch(root, "enterFrame");
    EXPECT_EQ(indexOn(window), number(root, "numChildren") - 1) << "back on top on the next frame";
    dispatch(debug, "ios_btn_clicked");
    EXPECT_TRUE(mvmplus::atomIsNull(get(window, "parent")));

    {
        mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 11));
        thrown = thrownBy([&] { dispatch(window, "show_explorer"); });
        ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    }
    Atom library = fields()->m_spCourseExplorer;
    ASSERT_FALSE(mvmplus::atomIsNull(library)) << "the window's command opens the library";
    EXPECT_GT(indexOn(debug), indexOn(library));
    EXPECT_GT(indexOn(full), indexOn(debug));
    dispatch(window, "kill_explorer");
    EXPECT_TRUE(mvmplus::atomIsNull(fields()->m_spCourseExplorer));
}

TEST_F(PlayerChromeTest, ADebugLinkOpensItsCourseAsALaunchWould)
{
    call(root, "CreateDebugButton");
    set(cls(N::qxDebugWindow), "DebugURL", stringAtom(server.url().c_str()));
    size_t before = count("LoadMeta: TinCan: ");
    call(root, "DoDebugLinkClicked", { mvmplus::nullObjectAtom });
    EXPECT_EQ(count("LoadMeta: TinCan: "), before + 1) << "the course's description loads";
}

// The beta button asks with a native alert whether to send the device report; "Send" mails it to
// the feedback address set for the product.
TEST_F(PlayerChromeTest, TheBetaButtonMailsTheDeviceReportOnSend)
{
    ScriptedAlertHost alerts;
    answerAlertsWith(alerts);
    set(cls(N::qxPlayer), "BetaFeedbackAddress", stringAtom("beta@courses.example"));
    set(cls(N::qxUtils), "LastProjectURL", stringAtom("https://courses.example/c1/"));

    call(root, "CreateBetaButton");
    Atom beta = call(root, "getChildAt", { num(number(root, "numChildren") - 1) });
    EXPECT_EQ(text(get(beta, "Text")), "Beta");
    EXPECT_EQ(number(beta, "x"), 1024 - (number(beta, "width") + 10));
    std::string report = text(callMethod(root, "GetBetaString"));
    EXPECT_EQ(report.rfind("Device Model: unknown\r\nSpace Available: ", 0), 0u) << report;
    std::string version = text(get(cls(N::qxUtils), "XMLVersion"));
    EXPECT_NE(report.find("\r\nContent Version: " + version + "\r\nProject URL: https://courses.example/c1/\r\n"),
        std::string::npos)
        << report;

    for (int pressed : { 1, 0 }) {
        SCOPED_TRACE(pressed);
        dispatch(beta, "ios_btn_clicked");
        deliver();
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].title, "Tapestry Beta");
        // The free space may change between two reports.
        const std::string& message = alerts.shown[0].message;
        EXPECT_EQ(message.substr(message.find("\r\nScreen Size")), report.substr(report.find("\r\nScreen Size")));
        EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string> { "Send", "Cancel" }));
        alerts.press(0, pressed);
        deliver();
    }
    // Another alert of the bridge, answered with its first button, is none of the beta button's.
    call(fields()->m_oZORUtils, "ErrorMsg",
        { stringAtom("Other"), stringAtom("message"), num(2), stringAtom("OK"), stringAtom("Cancel") });
    deliver();
    ASSERT_EQ(alerts.shown.size(), 1u);
    alerts.press(0, 0);
    deliver();
    std::vector<std::string> opened;
    for (URLRequest* r = player.urlRequests().head; r; r = r->next)
        opened.push_back(r->url);
    ASSERT_EQ(opened.size(), 1u) << "only Send mails";
    EXPECT_EQ(
        opened[0].rfind("mailto:beta@courses.example?subject=Beta Feedback&body=Device%20Model%3A%20unknown%0D%0A", 0),
        0u)
        << opened[0];
    EXPECT_NE(opened[0].find("%0D%0AEnter%20your%20feedback%20below%3A%0D%0A"), std::string::npos) << opened[0];
    set(cls(N::qxPlayer), "BetaFeedbackAddress", stringAtom("beta-feedback@example.com"));
}

// The root on a stage of a 1280 x 800 screen: the orientation it takes when it joins the stage,
// the background bars beside the course and the corner the wait cursor leaves free.
class PlayerStageTest : public PlayerTest {
protected:
    PlayerStageTest()
        : PlayerTest(std::pair { 1280.0, 800.0 })
    {
        stageNode = StageObject::create(toplevel, &displayList);
    }
    Atom stage() { return stageNode->toAtom(); }
    WindowedStageAdapter* adapter() { return static_cast<WindowedStageAdapter*>(stageNode->platformStage()); }
    void join() { call(stage(), "addChild", { root }); }
    bool hits(Atom object, double x, double y)
    {
        return mvmplus::atomToBoolean(call(object, "hitTestPoint", { num(x), num(y), mvmplus::trueAtom }));
    }

    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
};

TEST_F(PlayerStageTest, TheCourseTurnsOnlyBetweenTheLandscapeOrientations)
{
    struct Case {
        const char* atStart;
        const char* after;
    };
    for (Case c : { Case { "default", "rotatedRight" }, Case { "upsideDown", "rotatedRight" },
             Case { "rotatedLeft", "rotatedLeft" }, Case { "rotatedRight", "rotatedRight" } }) {
        SCOPED_TRACE(c.atStart);
        adapter()->setOrientation(c.atStart);
        join();
        EXPECT_EQ(adapter()->orientation(), c.after);
        call(stage(), "removeChild", { root });
    }
}

TEST_F(PlayerStageTest, ChangesTowardsAPortraitOrientationAreCancelled)
{
    join();
    for (auto [after, cancelled] : { std::pair { "default", true }, { "upsideDown", true }, { "rotatedLeft", false },
             { "rotatedRight", false } }) {
        SCOPED_TRACE(after);
        Atom change = construct(mvmplus::api::ClassNumber::StageOrientationEvent,
            { stringAtom("orientationChanging"), mvmplus::falseAtom, mvmplus::trueAtom, stringAtom("rotatedRight"),
                stringAtom(after) });
        call(stage(), "dispatchEvent", { change });
        EXPECT_EQ(mvmplus::atomToBoolean(call(change, "isDefaultPrevented")), cancelled);
    }
}

// The orientation fix of one device family and the stage-video report are inert on this
// platform: the root starts no timer for the first, and the second only traces.
TEST_F(PlayerStageTest, TheDeviceFamilyOrientationFixAndTheStageVideoReportStayInert)
{
    Atom utils = cls(N::qxUtils);
    auto setUtils = [&](const char* name, Atom value) { set(utils, name, value); };
    Atom checked = get(utils, "_AndroidChecked");
    setUtils("IsAndroid", mvmplus::trueAtom);
    setUtils("_AndroidChecked", mvmplus::falseAtom);
    setUtils("AndroidBuildProperties", stringAtom("ro.product.model=KFTHWI"));
    ASSERT_TRUE(flag(utils, "IsKindleFireHDX"));
    size_t timers = player.intervals()->size();
    join();
    EXPECT_EQ(player.intervals()->size(), timers) << "no periodic fix runs";
    EXPECT_EQ(adapter()->orientation(), "rotatedRight");
    EXPECT_TRUE(trace.has("WARNING: The periodic orientation fix is not run on this device"));
    // The registry is the process's: the next tests find it as it was.
    setUtils("IsAndroid", mvmplus::falseAtom);
    setUtils("_IsKindleFire", mvmplus::falseAtom);
    setUtils("AndroidBuildProperties", mvmplus::nullObjectAtom);
    setUtils("_AndroidChecked", checked);

    for (auto [availability, line] : { std::pair { "available", "Stage Video Available: false" },
             { "unavailable", "ERROR: Stage Video NOT Available" } }) {
        mvmplus::Exception* thrown = thrownBy([&, availability = availability] {
            callMethod(root, "OnStageVideoAvailability",
                { construct(mvmplus::api::ClassNumber::StageVideoAvailabilityEvent,
                    { stringAtom("stageVideoAvailability"), mvmplus::falseAtom, mvmplus::falseAtom,
                        stringAtom(availability) }) });
        });
        ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
        EXPECT_TRUE(trace.has(line));
    }
}

// A stage display with one stage video plane, as a window's view has.
class OneStageVideoPlaneDisplay final : public PlayerDisplay {
public:
    void repaint() override { }
    int32_t stageVideoPlaneCount() const override { return 1; }
};

// The report reads the stage's list of stage videos (a Vector.<Object>) by its length: with a plane
// it tells that one is there.
TEST_F(PlayerStageTest, TheStageVideoReportCountsThePlanesOfTheStage)
{
    player.attachStage(std::make_unique<OneStageVideoPlaneDisplay>(), nullptr);
    join();
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(root, "OnStageVideoAvailability",
            { construct(mvmplus::api::ClassNumber::StageVideoAvailabilityEvent,
                { stringAtom("stageVideoAvailability"), mvmplus::falseAtom, mvmplus::falseAtom,
                    stringAtom("available") }) });
    });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    EXPECT_TRUE(trace.has("Stage Video Available: true"));
    EXPECT_FALSE(trace.has("Stage Video Available: false"));
}

// A 1024 x 768 course shown whole on a 1280 x 800 screen: bars in the background colour fill the
// screen beside it, reaching 50 units past the screen's edges, and nothing is drawn over the course.
TEST_F(PlayerStageTest, ShowAllDrawsBarsBesideTheCourseToTheScreenEdges)
{
    join();
    mvmplus::Exception* thrown = thrownBy([&] {
        set(stage(), "scaleMode", stringAtom("showAll"));
        set(stage(), "stageWidth", num(1024));
        set(stage(), "stageHeight", num(768));
        call(root, "SetBgColor", { num(0x203040) });
    });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    Atom shape = call(root, "getChildAt", { num(0) });
    ASSERT_EQ(shape, fields()->m_shBg) << "the background is the root's lowest child";
    Atom bounds = call(shape, "getBounds", { root });
    EXPECT_EQ(number(bounds, "left"), -178);
    EXPECT_EQ(number(bounds, "right"), 1202);
    EXPECT_EQ(number(bounds, "top"), -66);
    EXPECT_EQ(number(bounds, "bottom"), 834);
    EXPECT_TRUE(hits(shape, -100, 400) && hits(shape, 1100, 400)) << "the bars";
    EXPECT_FALSE(hits(shape, 1, 400) || hits(shape, 512, 384) || hits(shape, 1023, 400)) << "the course between them";
    EXPECT_TRUE(trace.has("SCALE: 1 : 1280, 800, 1, 1"));

    // Redrawn on a frame only when the stage size changed.
    call(get(shape, "graphics"), "clear");
    callMethod(root, "UpdateBg", { event("enterFrame") });
    EXPECT_FALSE(hits(shape, -100, 400)) << "an unchanged stage draws nothing";
    callMethod(root, "UpdateBg", { mvmplus::nullObjectAtom });
    EXPECT_TRUE(hits(shape, -100, 400)) << "without an event it always redraws";
}

// The modal shade is one rectangle over the whole 1024 x 768 course.
TEST_F(PlayerStageTest, TheModalShadeCoversTheCourse)
{
    join();
    loadCourse();
    frameReady();
    ASSERT_TRUE(started());
    Atom shade = get(root, "ModalShade");
    Atom bounds = call(shade, "getBounds", { shade });
    EXPECT_EQ(number(bounds, "x"), 0);
    EXPECT_EQ(number(bounds, "y"), 0);
    EXPECT_EQ(number(bounds, "width"), 1024);
    EXPECT_EQ(number(bounds, "height"), 768);
}

// While the wait cursor shows, input is blocked everywhere on the course but in the 145 x 44
// corner at the top left, where a control stays usable.
TEST_F(PlayerStageTest, TheWaitCursorLeavesTheTopLeftCornerFree)
{
    join();
    loadCourse();
    frameReady();
    ASSERT_TRUE(started());
    Atom blocker = fields()->m_spMouseKiller->toAtom();
    call(root, "ShowWaitCursor", { mvmplus::trueAtom, mvmplus::falseAtom });
    ASSERT_EQ(get(blocker, "parent"), root);
    struct Point {
        double x, y;
        bool blocked;
    };
    for (Point p : { Point { 10, 10, false }, Point { 144, 43, false }, Point { 146, 10, true }, Point { 10, 45, true },
             Point { 512, 384, true }, Point { 1023, 767, true } }) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        EXPECT_EQ(hits(blocker, p.x, p.y), p.blocked);
    }
}

// The version screen on a stage of the 1024 x 768 reference size: centred at (412, 344), its texts
// replaced in order, the first occurrence each, so a name holding "$VERSION$" takes the version.
TEST_F(PlayerStageTest, TheVersionScreenIsCentredOnTheStageAndReplacesTheFirstTokens)
{
    set(stage(), "stageWidth", num(1024));
    set(stage(), "stageHeight", num(768));
    Atom screen = make(N::qxVersion);
    set(screen, "AppName", stringAtom("App $VERSION$"));
    set(screen, "Version", stringAtom("2.1"));
    call(stage(), "addChild", { screen });
    call(screen, "Redraw");
    // The grey panel's border reaches half a pixel past the screen's 200 x 80.
    Atom panel = call(screen, "getBounds", { screen });
    EXPECT_NEAR(number(panel, "width"), 201, 1);
    EXPECT_NEAR(number(panel, "height"), 81, 1);
    EXPECT_EQ(number(screen, "x"), 412);
    EXPECT_EQ(number(screen, "y"), 344);
    std::string shown = text(get(call(screen, "getChildAt", { num(0) }), "text"));
    EXPECT_NE(shown.find("App 2.1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Version: $VERSION$"), std::string::npos) << shown;
}

} // namespace
} // namespace tapestry::test
