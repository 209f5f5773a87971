#pragma once

#include "generated/courseplayer/frame/Ids/iosControlManager.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/frame/Ids/iosOptionManager.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosStringManager.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/VTable.h"
#include "tests/courseplayer/engine/EngineTestSupport.h"
#include "tests/courseplayer/kit/FrameKit.h"
#include "tests/courseplayer/kit/TraceCapture.h"
#include "tests/support/CurlPlayer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tapestry::test {

namespace N = mvmplus::courseplayer::ClassNumber;
using mvmplus::Atom;

// The frame's classes made and driven by script calls. Events a test waits for are collected with
// a journal: an array whose push is the listener, so every event dispatched lands in it.
class FrameTest : public EngineTest {
protected:
    FrameTest()
    {
        // The frame runs as the application's content, as the course player does.
        appOrigin.kind = kSandboxApplication;
        appOrigin.url.set("app:/main.mov");
        appContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &appOrigin, &appOrigin);
        player.securityContexts().setCurrent(appContext.get());
        useCurl(player, &proxies);
        std::random_device seed;
        folder = std::filesystem::temp_directory_path()
            / ("tapestry-frame-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(folder);
        mvmplus::Exception* thrown = thrownBy([&] {
            set(cls(N::qxIOSPathUtils), "CacheFolder", stringAtom(folder.string().c_str()));
            resetDefaults();
        });
        EXPECT_EQ(thrown, nullptr) << messageOf(thrown) << " " << (thrown ? errorIdOf(thrown) : 0) << " "
                                   << (thrown ? text(thrown->atom()) : std::string());
    }
    ~FrameTest() override
    {
        CurlURLStreamProvider::releasePlayer(&player);
        player.securityContexts().setCurrent(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    Atom cls(uint32_t number) { return courseClass(number)->toAtom(); }
    // A frame made inside running code, as the player makes it: its background's pictures start
    // loading into the current application domain. The frame's code is the application's own, so
    // it may read them back (the background draws them into its bitmap).
    Atom newFrame()
    {
        player.securityContexts().getApplicationContext()->setAccessOverride(1);
        mvmplus::CodeContext* context = core->newCodeContext(toplevel->apiDomainEnv(), 11);
        mvmplus::MethodFrame running(core.get(), context);
        return make(N::iosFrame);
    }
    // A manager of class `number` over the frame's sections of `xml`, as the frame hands them over.
    Atom manager(uint32_t number, const std::string& xml)
    {
        Atom m = makeCourse(number, { mvmplus::nullObjectAtom });
        Atom data = hold(this->xml(xml.c_str()));
        const char* section = number == N::iosControlManager ? "control_layouts"
            : number == N::iosStringManager                  ? "string_tables"
                                                             : "control_options";
        call(m, "SetXMLData", { firstChild(data, section) });
        return m;
    }
    Atom makeCourse(uint32_t number, const std::vector<Atom>& arguments)
    {
        mvmplus::ClassClosure* c = courseClass(number);
        StackArguments stacked(c->toAtom(), arguments);
        return hold(c->construct(stacked.argc(), stacked.argv()));
    }
    // data.child(name)[0]
    Atom firstChild(Atom data, const char* name)
    {
        return mvmplus::atomObject(call(data, "child", { stringAtom(name) }))->getUintProperty(0);
    }
    // A function of the test: what a script calls on it runs the body (argv[0] is the receiver).
    Atom function(std::function<Atom(int32_t, Atom*)> body) { return nativeFunction(std::move(body)); }
    // A code context for a test's calls, kept alive: a fixture lives on the heap, where the collector
    // does not look for what a member frame holds.
    mvmplus::CodeContext* rootedCodeContext(int32_t apiVersion)
    {
        mvmplus::CodeContext* context = core->newCodeContext(toplevel->apiDomainEnv(), apiVersion);
        f.rooted[60] = context;
        return context;
    }
    // An engine listener for the request `type` that answers every request with `answer`.
    void answer(Atom frame, const char* type, Atom value)
    {
        call(frame, "addEventListener", { stringAtom(type), function([this, value](int32_t argc, Atom* argv) {
                                             if (argc >= 1)
                                                 set(argv[1], "ReturnData", value);
                                             return mvmplus::undefinedAtom;
                                         }) });
    }
    // A recorder of events: its listener keeps every event it hears, in order, in its journal.
    Atom recorder()
    {
        mvmplus::ClassClosure* objectClass = toplevel->builtinClass(mvmplus::kClassObject);
        Atom argv[1] = { objectClass->toAtom() };
        Atom made = hold(objectClass->construct(0, argv));
        Atom journal = array({});
        set(made, "journal", journal);
        set(made, "listener", function([this, journal](int32_t argc, Atom* args) {
            if (argc >= 1)
                call(journal, "push", { args[1] });
            return mvmplus::undefinedAtom;
        }));
        return made;
    }
    Atom journalOf(Atom recorder) { return get(recorder, "journal"); }
    void record(Atom target, const char* type, Atom recorder)
    {
        call(target, "addEventListener", { stringAtom(type), get(recorder, "listener") });
    }
    Atom journalOn(Atom target, const char* type)
    {
        Atom r = recorder();
        record(target, type, r);
        return journalOf(r);
    }
    uint32_t count(Atom journal) { return static_cast<uint32_t>(number(journal, "length")); }
    Atom array(std::initializer_list<Atom> items)
    {
        mvmplus::ClassClosure* arrayClass = toplevel->builtinClass(mvmplus::kClassArray);
        Atom argv[1] = { arrayClass->toAtom() };
        Atom made = hold(arrayClass->construct(0, argv));
        for (Atom item : items)
            call(made, "push", { item });
        return made;
    }
    bool boolean(Atom value) { return mvmplus::atomToBoolean(value); }
    // The class-wide default controls start as at load: only "closed_captions", with nothing allowed.
    void resetDefaults()
    {
        call(manager(N::iosControlManager, "<f><control_layouts/></f>"), "SetDefaultControlState",
            { stringAtom("closed_captions"), mvmplus::intAtom(core.get(), 0) });
    }
    // The frame XML's local copy for project "P-1", as the file loader looks it up.
    void writeFrameFile(const std::string& name, const std::string& text)
    {
        std::filesystem::path path = folder / "P-1" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Starts the frame's load of `name` and runs frames until the journal of the outcome has one.
    void load(Atom frame, const std::string& name, Atom outcomes)
    {
        mvmplus::Exception* thrown = thrownBy([&] {
            call(frame, "SetProjectId", { stringAtom("P-1") });
            call(frame, "SetDataFilename", { stringAtom(name.c_str()), stringAtom(remotePath().c_str()) });
            run([&] { return count(outcomes) > 0; });
        });
        EXPECT_EQ(thrown, nullptr) << (thrown ? text(thrown->atom()) : std::string());
    }
    // Frames, network and player messages until `done` holds (a few seconds at most).
    void run(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 10);
            player.policyFiles().service();
            player.drainAsyncMessages(100);
            core->broadcastEnterFrame(nullptr);
        }
    }
    // A straight stroke of a display object's own drawing, in points: from (x1, y1) to (x2, y2) in
    // the line style it was drawn with (colour without alpha, thickness in points).
    struct DrawnLine {
        uint32_t colour;
        double thickness;
        double x1, y1, x2, y2;
    };
    // The stroked straight segments of `shape`'s graphics, in drawing order. Segments drawn before
    // any line style, or with the line switched off, are outlines of fills and are left out.
    std::vector<DrawnLine> drawnLines(Atom shape)
    {
        using List = DrawingCommandList;
        std::vector<DrawnLine> out;
        SObject* node = static_cast<GraphicsObject*>(mvmplus::atomObject(get(shape, "graphics")))->node();
        List* list = DrawingCommandList::of(node);
        const List::LineStyleRecord* style = nullptr;
        double penX = 0, penY = 0;
        for (const List::Header* r = list ? list->first() : nullptr; r; r = list->next(r)) {
            if (r->type == List::kLineStyle) {
                style = &List::as<List::LineStyleRecord>(r);
                if (style->header.byte2)
                    style = nullptr;
            } else if (r->type == List::kMove || r->type == List::kLine) {
                const auto& point = List::as<List::PointRecord>(r);
                double x = point.x / 20.0, y = point.y / 20.0;
                if (r->type == List::kLine && style)
                    out.push_back({ style->colour & 0xFFFFFF, style->thickness / 20.0, penX, penY, x, y });
                penX = x;
                penY = y;
            } else if (r->type == List::kCurve) {
                const auto& curve = List::as<List::CurveRecord>(r);
                penX = curve.x / 20.0;
                penY = curve.y / 20.0;
            } else if (r->type == List::kCubic) {
                const auto& cubic = List::as<List::CubicRecord>(r);
                penX = cubic.x / 20.0;
                penY = cubic.y / 20.0;
            }
        }
        return out;
    }
    mvmplus::courseplayer::iosSpriteInstanceSlots* frameSprite(Atom s)
    {
        return fieldsOf<mvmplus::courseplayer::iosSpriteInstanceSlots>(s, N::iosSprite);
    }

    // Where the course's files would be fetched from: a port nothing listens on.
    std::string remotePath() const { return "http://127.0.0.1:9/remote/"; }

    ProxyServer proxies;
    SecurityOrigin appOrigin;
    std::unique_ptr<SecurityContext> appContext;
    std::filesystem::path folder;
    TraceCapture trace;
};

} // namespace tapestry::test
