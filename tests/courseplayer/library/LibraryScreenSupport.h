#pragma once

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/frame/Ids/iosImage.h"
#include "generated/courseplayer/library/Ids/iosLessonManager.h"
#include "generated/courseplayer/library/Ids/iosSpringBoard.h"
#include "generated/courseplayer/library/Ids/qxIOSLocalStorage.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"
#include "tests/support/TestPlayer.h"
#include "tools/images/ImageFiles.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tapestry::test {

// The library screen's classes over a course list written by the test, in the documents folder of
// a temporary store, with the application's own pictures from the course player's bundle. Touches
// are mouse events dispatched on the board's touch area; time is a virtual clock the test moves.
// Texts are in the device fonts, drawn through the platform's text device with the installed faces.
class LibraryScreenTest : public FrameTest {
protected:
    LibraryScreenTest()
    {
        // The screen is the application's own code.
        appOrigin.isApplication = true;
        docs = folder / "docs";
        std::filesystem::create_directories(docs);
        set(cls(N::qxIOSPathUtils), "DocumentsFolder", stringAtom(docs.string().c_str()));
        set(cls(N::qxIOSLocalStorage), "m_listStorage", mvmplus::nullObjectAtom);
        player.securityContexts().getApplicationContext()->setAccessOverride(1);
        // Display objects draw and measure through the display library, and device-font texts
        // through the platform's text device, as in the player.
        player.platformServices().deviceText = textDeviceMaker(false);
        // A stage display, so that touches find the tiles by their drawn shapes.
        if (!player.stageDisplay())
            player.attachStage(std::make_unique<FakeDisplay>(), nullptr);
        // The application folder: the course player bundle's pictures, and the courses' own pictures
        // below "courses/<id>/", reached as the application's files.
        app = folder / "app";
        std::filesystem::create_directories(app);
        std::filesystem::copy(std::filesystem::path(TAPESTRY_COURSE_PLAYER_APP) / "assets", app / "assets",
            std::filesystem::copy_options::recursive);
        previousFolder = player.platformServices().applicationFolder;
        player.platformServices().applicationFolder = app.string();
        // The screen runs as the application's code, which picture loads ask for.
        // The frame is not on the stack the collector scans: the code context is kept by a root.
        codeContext = core->newCodeContext(toplevel->apiDomainEnv(), 11);
        codeContextRoot = std::make_unique<tbgc::GCRoot>(core->gc(), &codeContext, sizeof(codeContext));
        running.emplace(core.get(), codeContext);
        // The running code's movie, as the course player's own movie is in the player: sprites made
        // by script draw its shared empty sprite.
        rootMovie = std::make_unique<ScriptPlayer>(&player);
        appContext->setScriptPlayer(rootMovie.get());
    }
    ~LibraryScreenTest() override
    {
        clock.reset();
        running.reset();
        codeContextRoot.reset();
        appContext->setScriptPlayer(nullptr);
        player.platformServices().applicationFolder = previousFolder;
        if (HasFailure())
            for (const std::string& line : trace.lines)
                std::fprintf(stderr, "trace: %s\n", line.c_str());
    }

    struct Course {
        std::string id;
        bool favourite = false;
        // The course's folder address when not "app:/courses/<id>/".
        std::string url = {};
    };
    // The course list "viewed.xml" of courses C1 ... Cn (favourites where `favourite` says).
    static std::vector<Course> courses(int n, const std::vector<int>& favourites = {})
    {
        std::vector<Course> out;
        for (int i = 1; i <= n; ++i)
            out.push_back(
                { "C" + std::to_string(i), std::find(favourites.begin(), favourites.end(), i) != favourites.end() });
        return out;
    }
    void writeLibrary(const std::vector<Course>& list)
    {
        std::string text = "<projects>";
        for (const Course& c : list)
            text += "<project id='" + c.id + "' title='Course " + c.id + "' favorite='"
                + (c.favourite ? "true" : "false") + "' url='" + (c.url.empty() ? "app:/courses/" + c.id + "/" : c.url)
                + "' thumburl='t.png'/>";
        std::ofstream(docs / "viewed.xml", std::ios::binary) << text + "</projects>";
    }
    // A lesson manager that has read the course list.
    Atom lessons(const std::vector<Course>& list)
    {
        writeLibrary(list);
        Atom made = makeCourse(N::iosLessonManager, {});
        Atom ready = journalOn(made, "ios_evt_ready");
        call(made, "LoadLessonData");
        run([&] { return count(ready) > 0; });
        EXPECT_EQ(count(ready), 1u);
        return made;
    }
    Atom board(Atom manager, int startPage = 0, const char* filter = "none")
    {
        Atom made = mvmplus::nullObjectAtom;
        expectNoError([&] {
            made = makeCourse(
                N::iosSpringBoard, { manager, mvmplus::intAtom(core.get(), startPage), stringAtom(filter) });
        });
        return made;
    }
    // Runs `body`, failing the test with the script error's message when one is raised.
    void expectNoError(const std::function<void()>& body)
    {
        mvmplus::Exception* thrown = thrownBy(body);
        EXPECT_EQ(thrown, nullptr) << messageOf(thrown) << " " << (thrown ? errorIdOf(thrown) : 0) << " "
                                   << (thrown ? text(thrown->atom()) : std::string());
    }
    // The course's picture at its URL (the application folder's "courses/<id>/t.png"), a PNG of
    // w x h whose pixel colour is colour(x, y).
    void picture(const std::string& id, int w, int h, const std::function<uint32_t(int, int)>& colour)
    {
        images::Rgba image;
        image.width = w;
        image.height = h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t c = colour(x, y);
                image.pixels.insert(
                    image.pixels.end(), { uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(255) });
            }
        images::Bytes bytes = images::writeRgbaPng(image, true);
        std::filesystem::create_directories(app / "courses" / id);
        std::ofstream(app / "courses" / id / "t.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Frames until every tile of the page has its picture (or the fallback).
    void loadPage(Atom p)
    {
        Atom list = thumbsOf(p);
        expectNoError([&] {
            run([&] {
                for (uint32_t i = 0; i < count(list); ++i)
                    if (!flag(item(list, i), "m_bLoaded"))
                        return false;
                return true;
            });
        });
    }
    Atom pages(Atom b) { return get(b, "m_vectPages"); }
    uint32_t pageCount(Atom b) { return count(pages(b)); }
    Atom page(Atom b, uint32_t i) { return mvmplus::atomObject(pages(b))->getUintProperty(i); }
    Atom thumbsOf(Atom p) { return get(p, "m_vectThumbs"); }
    Atom item(Atom list, uint32_t i) { return mvmplus::atomObject(list)->getUintProperty(i); }
    std::string lessonId(Atom thumb) { return text(get(get(thumb, "LessonData"), "Id")); }

    Atom mouse(const char* type, double x, double y)
    {
        return construct(mvmplus::api::ClassNumber::MouseEvent,
            { stringAtom(type), mvmplus::trueAtom, mvmplus::falseAtom, num(x), num(y) });
    }
    // A touch on the board's touch area at board point (x, y).
    void touch(Atom b, const char* type, double x, double y = 300)
    {
        expectNoError([&] { call(get(b, "m_spTouchArea"), "dispatchEvent", { mouse(type, x, y) }); });
    }
    // One display frame: every "enterFrame" listener.
    void frames(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            expectNoError([&] { core->broadcastEnterFrame(nullptr); });
    }
    void advance(double ms) { clock->advanceMs(ms); }
    void startClock() { clock.emplace(); }

    std::filesystem::path docs;
    std::filesystem::path app;
    std::string previousFolder;
    std::optional<VirtualClock> clock;
    std::unique_ptr<ScriptPlayer> rootMovie;
    mvmplus::CodeContext* codeContext = nullptr;
    std::unique_ptr<tbgc::GCRoot> codeContextRoot;
    std::optional<mvmplus::MethodFrame> running;
};

} // namespace tapestry::test
