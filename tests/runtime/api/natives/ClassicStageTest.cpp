#include "runtime/api/natives/ClassicStage.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StageHost.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewClient.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::atomText;
using test::ClassicTestPlayer;
using test::NativeCallHarness;

// Each number is used twice: the constructor registers a routine under it, and callOf hands the
// same number to the harness to build the function. The two uses must agree or the call reaches
// another routine.
constexpr uint32_t kStageClass = 666;
constexpr uint32_t kImeClass = 13;
constexpr uint32_t kRedrawClass = 1021;
constexpr uint32_t kViewQueryClass = 1999;

// A view of a given size in device pixels (550 x 400 at first) on a screen of a given scale (1).
class SizedView final : public StageHost {
public:
    bool viewSize(int32_t& width, int32_t& height) override
    {
        width = pixelWidth;
        height = pixelHeight;
        return true;
    }
    double screenScale() override { return scale; }
    // Plain public fields, read afresh on each query, so a test can resize the view or change its
    // scale between two calls without building the stage again.
    int32_t pixelWidth = 550;
    int32_t pixelHeight = 400;
    double scale = 1;
};

// A display that says whether it presents through the GPU.
class PresentingContext final : public DisplayContext {
public:
    // The kind passed to the base is CpuScreen for both values of gpu. A "true" read through the
    // stage therefore comes from isHardwareAccelerated, not from the kind.
    explicit PresentingContext(bool gpu)
        : DisplayContext(Kind::CpuScreen)
        , m_gpu(gpu)
    {
    }
    bool initialise() override { return true; }
    int32_t isHardwareAccelerated() const override { return m_gpu ? 1 : 0; }

private:
    bool m_gpu;
};

// The platform side of the view: its full-screen state and the requests it was given.
class FullScreenClient final : public ViewClient {
public:
    FullScreenClient(View* view, std::vector<bool>* requests)
        : ViewClient(view)
        , m_requests(requests)
    {
    }
    bool isFullScreen() override { return fullScreen; }
    // Only logs the request and leaves fullScreen as it was. A test that needs the full-screen
    // state has to set the field itself, which keeps what was asked for apart from what the
    // platform reports.
    void setFullScreen(bool on, bool) override { m_requests->push_back(on); }
    bool isImeEnabled() override { return imeEnabled; }
    bool setImeEnabled(bool on) override
    {
        imeEnabled = on;
        return true;
    }
    const char* getImeConversionMode() override { return imeMode.c_str(); }
    bool setImeConversionMode(const char* mode) override
    {
        imeMode = mode;
        return true;
    }
    // Logs each text that arrives, so a composition stopped before the platform shows up as a
    // missing entry.
    bool setImeCompositionString(const char* text) override
    {
        compositions.push_back(text);
        return true;
    }
    bool doImeConversion() override { return ++conversions > 0; }
    bool fullScreen = false;
    bool imeEnabled = false;
    std::string imeMode = "ALPHANUMERIC_HALF";
    std::vector<std::string> compositions;
    int32_t conversions = 0;

private:
    std::vector<bool>* m_requests;
};

// The player's stage display: the layouts it was asked for, and its view (none until given).
class LayoutRecorder final : public PlayerDisplay {
public:
    explicit LayoutRecorder(std::vector<int32_t>* layouts)
        : m_layouts(layouts)
    {
    }
    void repaint() override { }
    // Logs the kind into a vector owned by the fixture, one entry per layout request. The vector
    // must outlive this display.
    void resizeToView(int32_t kind) override { m_layouts->push_back(kind); }
    View* stageView() const override { return view; }
    void setRedrawRegionColor(uint32_t argb, bool erase) override { outlineColours.emplace_back(argb, erase); }
    // Not owned. Whoever sets it must clear it before the view is destroyed, since stageView hands
    // it out as it stands.
    View* view = nullptr;
    std::vector<std::pair<uint32_t, bool>> outlineColours;

private:
    std::vector<int32_t>* m_layouts;
};

// The movie a converted argument destroys.
std::unique_ptr<ScriptPlayer> s_doomedMovie;
// Destroys the movie in the middle of the argument's conversion, then still returns a valid scale
// mode. If the mode stays unchanged, that is due to the lost movie and not to a bad name. On a
// second run the pointer is already null and the reset does nothing.
void destroyingToString(NativeCallInfo* info)
{
    s_doomedMovie.reset();
    info->result.assign(stringAtom(*info->player, "noScale"));
}

// One movie's root clip on a stage of a 550 x 400 view; the calling movie's code may reach the root
// movie's security context unless a test says otherwise.
class ClassicStageTest : public test::DisplayNodeFixture {
protected:
    ClassicStageTest()
    {
        classic.displayRoutines[kStageClass] = &stageClassRoutine;
        classic.displayRoutines[kImeClass] = &imeClassRoutine;
        classic.displayRoutines[kRedrawClass] = &redrawRegionsClassRoutine;
        classic.displayRoutines[kViewQueryClass] = &viewQueryClassRoutine;
        root = SObject::create(&player);
        root->setMovie(&movie);
        DisplayListOperations::linkBefore(stage.getRoot(), root, nullptr);
        SObject::rebindDisplayList(root);
        // The raw pointer is taken before the move, because the player owns the display
        // afterwards. It is usable until attachStage replaces the display in the destructor.
        auto display = std::make_unique<LayoutRecorder>(&layouts);
        recorder = display.get();
        player.attachStage(std::move(display), nullptr);
        player.rootSecurityContext = &rootContext;
        // The root context is also the second context, so setters are allowed by default. Tests of
        // refused access replace this entry or set it to null.
        player.securityContexts().setSecond(&rootContext);
    }
    ~ClassicStageTest() override
    {
        // The player belongs to the base fixture and outlives the members of this class, so its
        // pointers to the display and to rootContext are cleared first. The clip's peer is
        // released next, then the display list goes, and the collector destroys the remaining
        // objects last.
        player.attachStage(nullptr, nullptr);
        player.securityContexts().setSecond(nullptr);
        player.rootSecurityContext = nullptr;
        releaseClipPeer(classic, root);
        stageHolder.reset();
        fixture.gc->destroyAllObjects();
    }

    // The call as code of the root clip's movie makes it.
    ScriptAtom call(int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        return callOf(kStageClass, method, args);
    }
    // Arguments are pushed last to first, which leaves the first one on top of the stack: for { a,
    // b }, b is pushed and then a. One result is popped after the call, for setters too, so the
    // stack is back at its former depth. The peer of the root clip makes that clip's current movie
    // the calling one.
    ScriptAtom callOf(uint32_t classNumber, int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        ScriptObject* function = harness.function(classNumber, method);
        ClassicState& state = classic.classic();
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            state.stack.push(*it);
        CallFunction(classic, nullptr, clipPeerOf(classic, root, true), nullptr, static_cast<int32_t>(args.size()),
            false, function);
        return state.stack.pop();
    }
    std::string read(int32_t method) { return atomText(classic, call(method)); }
    ScriptAtom text(const char* utf8) { return stringAtom(classic, utf8); }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(classic, value);
        return atom;
    }
    // A plain object of number members.
    ScriptAtom rectangle(std::vector<std::pair<const char*, double>> members)
    {
        ScriptObject* object = classic.object();
        // A member not listed is not set at all, which lets a test pass a rectangle that lacks,
        // for example, its x.
        for (const auto& [name, value] : members)
            SetMemberByName(object, name, number(value), 0);
        return objectAtom(object);
    }
    // The source rectangle as the stage reads it back: "xMin xMax yMin yMax", or the result's text.
    std::string sourceRect()
    {
        ScriptAtom made = call(100);
        ScriptObject* object = objectOf(made);
        if (!object)
            return atomText(classic, made);
        std::string out;
        for (const char* name : { "xMin", "xMax", "yMin", "yMax" })
            out += (out.empty() ? "" : " ") + atomText(classic, classic.member(object, name));
        return out;
    }

    testing::TestRasterHost rasterHost;
    SizedView view;
    // Declared after the raster host and the view because it is built with pointers to both. It is
    // held by pointer so that the destructor can end it before the collector runs.
    std::unique_ptr<DisplayList> stageHolder = std::make_unique<DisplayList>(&player, &rasterHost, &view);
    // Refers into stageHolder and must not be used once the holder has been reset.
    DisplayList& stage = *stageHolder;
    ScriptPlayer movie { 10, false };
    SecurityContext rootContext { nullptr, nullptr, "http://courses.example/root.swf", 10, false, false, nullptr,
        nullptr };
    SecurityContext otherContext { nullptr, nullptr, "http://other.example/ad.swf", 10, false, false, nullptr,
        nullptr };
    ClassicTestPlayer classic { fixture.gc, 10 };
    NativeCallHarness harness { classic };
    std::vector<int32_t> layouts;
    LayoutRecorder* recorder = nullptr;
    SObject* root = nullptr;
};

// The same stage shown in a platform view.
class ClassicStageViewTest : public ClassicStageTest {
protected:
    ClassicStageViewTest()
    {
        // The client pointer is kept before ownership moves to the view. Setting recorder->view is
        // what makes the player's display report a view; without it these tests would act like
        // those of the base fixture.
        auto made = std::make_unique<FullScreenClient>(&view, &requests);
        client = made.get();
        view.setClient(std::move(made));
        recorder->view = &view;
    }
    // Runs before the members are destroyed and before the base destructor detaches the display,
    // so the recorder still exists and is not left with a pointer to a dead view.
    ~ClassicStageViewTest() override { recorder->view = nullptr; }

    // Hides the SizedView of the same name in the base class. In tests of this fixture, view means
    // the platform view, while the stage still takes its size from the base's host.
    View view { &player, &stage };
    FullScreenClient* client = nullptr;
    std::vector<bool> requests;
};

TEST_F(ClassicStageTest, ScaleModeNamesIgnoreCaseAndAnyOtherTextShowsAll)
{
    struct Row {
        const char* set;
        const char* reads;
        int32_t code;
    };
    // The order of rows carries meaning. "fit" follows "NOSCALE", so reading showAll proves that
    // an unknown name resets the mode instead of being ignored. The last row has a trailing space
    // and shows that the name must match as a whole.
    const Row rows[] = {
        { "NOSCALE", "noScale", 3 },
        { "fit", "showAll", 0 },
        { "noborder", "noBorder", 1 },
        { "ExactFit", "exactFit", 2 },
        { "showAll", "showAll", 0 },
        { "noScale ", "showAll", 0 },
    };
    for (const Row& row : rows) {
        call(2, { text(row.set) });
        EXPECT_EQ(read(1), row.reads) << row.set;
        EXPECT_EQ(stage.scaleModeFlags() & 0xf, row.code) << row.set;
    }
    // A code the stage does not name reads as the empty string.
    stage.setScaleModeFlags(7);
    EXPECT_EQ(read(1), "");
}

TEST_F(ClassicStageTest, AlignmentTakesItsLettersAnywhereInTheTextAndReadsThemInOrder)
{
    struct Row {
        const char* set;
        const char* reads;
    };
    // The text is searched letter by letter and read back in the fixed order L, T, R, B. "bottom"
    // holds a b and a t and so reads "TB". The empty row comes after a set alignment and shows
    // that text without a matching letter clears it.
    const Row rows[] = {
        { "tl", "LT" },
        { "bottom", "TB" },
        { "", "" },
        { "RB", "RB" },
        { "b-r-t-l", "LTRB" },
        { "xyz", "" },
    };
    for (const Row& row : rows) {
        call(4, { text(row.set) });
        EXPECT_EQ(read(3), row.reads) << row.set;
    }
}

TEST_F(ClassicStageTest, OnlyAChangeLaysTheStageOutAgain)
{
    call(2, { text("noScale") });
    call(2, { text("NOSCALE") });
    EXPECT_EQ(layouts, std::vector<int32_t>({ 2 })) << "the same scale mode twice lays out once";
    call(4, { text("TL") });
    call(4, { text("lt") });
    EXPECT_EQ(layouts, std::vector<int32_t>({ 2, 2 })) << "the same alignment twice lays out once";
    EXPECT_EQ(stage.scaleModeFlags(), 3 | DisplayList::AlignLeft | DisplayList::AlignTop) << "the mode is kept";

    // An alignment clears the state above the alignment bits; a scale mode keeps the alignment.
    stage.setScaleModeFlags(stage.scaleModeFlags() | DisplayList::AnchorViewOrigin);
    call(4, { text("R") });
    EXPECT_EQ(stage.scaleModeFlags(), 3 | DisplayList::AlignRight);
    call(2, { text("exactFit") });
    EXPECT_EQ(stage.scaleModeFlags(), 2 | DisplayList::AlignRight);

    // Without an argument nothing changes.
    call(2);
    call(4);
    EXPECT_EQ(layouts.size(), 4u);
    EXPECT_EQ(stage.scaleModeFlags(), 2 | DisplayList::AlignRight);
}

TEST_F(ClassicStageTest, SizeIsTheViewsUnlessTheStageHasItsOwnAndCannotBeSet)
{
    EXPECT_EQ(read(5), "550");
    EXPECT_EQ(read(7), "400");
    // Replaces only the width; the height read at the end is still the view's 400.
    stage.explicitStageWidth = 640;
    EXPECT_EQ(read(5), "640");
    EXPECT_EQ(read(6), "<undefined>");
    call(6, { number(10) });
    call(8, { number(10) });
    call(107, { number(10) });
    EXPECT_EQ(read(5), "640");
    EXPECT_EQ(read(7), "400");
}

TEST_F(ClassicStageTest, ShowMenuTellsThePlatformOnlyOfAChange)
{
    EXPECT_EQ(read(9), "true");
    call(10, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    EXPECT_TRUE(player.fsCommands.empty()) << "already shown";
    // Arguments are converted to Boolean: 0 hides the menu and "yes" shows it again. The platform
    // hears of these two changes only, as the second false repeats the state already set.
    call(10, { number(0) });
    EXPECT_EQ(read(9), "false");
    call(10, { ScriptAtom::fromBits(ScriptAtom::kFalse) });
    call(10, { text("yes") });
    EXPECT_EQ(player.fsCommands, std::vector<std::string>({ "FSCommand:showmenu", "FSCommand:showmenu" }));
    EXPECT_EQ(player.fsArguments, std::vector<std::string>({ "false", "true" }));
    EXPECT_EQ(read(9), "true");
}

TEST_F(ClassicStageTest, SourceRectangleIsTruncatedLimitedAndNoneWhenInverted)
{
    EXPECT_EQ(sourceRect(), "null");
    struct Row {
        std::vector<std::pair<const char*, double>> members;
        const char* reads;
    };
    // The far edge is added before truncation: 10.7 + 100.6 = 111.3 gives 111, where truncating
    // first would give 110. Truncation goes towards zero, so -20.5 becomes -20, and -20.5 + 50 =
    // 29.5 becomes 29. Edges stop at 2880. Both "null" rows follow a valid rectangle, so an
    // inverted or incomplete one clears the earlier value.
    const std::vector<Row> rows = {
        { { { "x", 10.7 }, { "y", -20.5 }, { "width", 100.6 }, { "height", 50 } }, "10 111 -20 29" },
        { { { "x", 10 }, { "y", 20 }, { "width", -10 }, { "height", 50 } }, "null" },
        { { { "x", 0 }, { "y", 0 }, { "width", 5000 }, { "height", 3000 } }, "0 2880 0 2880" },
        { { { "y", 0 }, { "width", 10 }, { "height", 10 } }, "null" },
    };
    for (const Row& row : rows) {
        call(101, { rectangle(row.members) });
        EXPECT_EQ(sourceRect(), row.reads);
    }

    call(101, { rectangle({ { "x", 1 }, { "y", 2 }, { "width", 3 }, { "height", 4 } }) });
    call(101);
    EXPECT_EQ(sourceRect(), "1 4 2 6") << "no argument";
}

TEST_F(ClassicStageViewTest, TheDisplayStateIsTheViewsAndFullScreenKeepsTheSourceRectangle)
{
    EXPECT_EQ(read(11), "normal");
    // The name is matched without regard to case. "normal" is passed on although the view is
    // already normal, while unknown text and a missing argument send nothing.
    call(12, { text("FULLSCREEN") });
    call(12, { text("normal") });
    call(12, { text("full") });
    call(12);
    EXPECT_EQ(requests, std::vector<bool>({ true, false }));

    client->fullScreen = true;
    EXPECT_EQ(read(11), "fullScreen");
    call(101, { rectangle({ { "x", 10 }, { "y", 20 }, { "width", 30 }, { "height", 40 } }) });
    // The rectangle given while full screen is dropped, so the same one has to be set again after
    // the state returns to normal.
    EXPECT_EQ(sourceRect(), "null") << "set while full screen";
    client->fullScreen = false;
    call(101, { rectangle({ { "x", 10 }, { "y", 20 }, { "width", 30 }, { "height", 40 } }) });
    EXPECT_EQ(sourceRect(), "10 40 20 60");

    // Another domain may read the state but not ask for another.
    rootContext.setAccessOverride(2);
    player.securityContexts().setSecond(&otherContext);
    call(12, { text("fullScreen") });
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(read(11), "normal");
}

// With no view on the display, the getter has no state to report and the setter has nothing to
// ask, so both leave the result undefined.
TEST_F(ClassicStageTest, WithoutAViewThereIsNoDisplayState)
{
    EXPECT_EQ(read(11), "<undefined>");
    call(12, { text("fullScreen") });
    EXPECT_EQ(read(11), "<undefined>");
}

TEST_F(ClassicStageTest, AnotherDomainCannotChangeTheStageButReadsIt)
{
    // Set while access is still allowed, so that the refused call below has a known value it must
    // leave alone. It asks for no layout, as the empty list of layouts later confirms.
    call(101, { rectangle({ { "x", 1 }, { "y", 2 }, { "width", 3 }, { "height", 4 } }) });
    rootContext.setAccessOverride(2);
    player.securityContexts().setSecond(&otherContext);
    call(2, { text("noScale") });
    call(4, { text("TL") });
    call(10, { ScriptAtom::fromBits(ScriptAtom::kFalse) });
    call(101, { rectangle({ { "x", 10 }, { "y", 20 }, { "width", 30 }, { "height", 40 } }) });
    EXPECT_EQ(read(1), "showAll");
    EXPECT_EQ(read(3), "");
    EXPECT_EQ(read(9), "true");
    EXPECT_EQ(sourceRect(), "1 4 2 6");
    EXPECT_EQ(read(5), "550");
    EXPECT_TRUE(layouts.empty());
    EXPECT_TRUE(player.fsCommands.empty());

    // Allowed by the root context, the same caller changes it; without a second context nobody does.
    rootContext.setAccessOverride(1);
    // Only the override differs from the refused calls above: the caller is still the other
    // context, yet with 1 the change is accepted where 2 blocked it.
    call(2, { text("noScale") });
    EXPECT_EQ(read(1), "noScale");
    player.securityContexts().setSecond(nullptr);
    call(2, { text("exactFit") });
    EXPECT_EQ(read(1), "noScale");
}

TEST_F(ClassicStageTest, ACallingMovieDestroyedByTheConversionChangesNothing)
{
    s_doomedMovie = std::make_unique<ScriptPlayer>(&player);
    // Makes the doomed movie the calling one, since callOf takes the caller from the root clip.
    root->setMovie(s_doomedMovie.get());
    ScriptObject* mode = classic.object();
    addNativeFunction(classic, mode, "toString", &destroyingToString, 0);
    call(2, { objectAtom(mode) });
    EXPECT_EQ(s_doomedMovie, nullptr);
    // The clip's former movie no longer exists, so the clip must be given a living one before
    // anything else is called through it.
    root->setMovie(&movie);
    EXPECT_EQ(read(1), "showAll");
    EXPECT_TRUE(layouts.empty());

    // The same conversion from a movie that lives on is taken.
    call(2, { objectAtom(mode) });
    EXPECT_EQ(read(1), "noScale");
}

TEST_F(ClassicStageTest, ACallWithoutACallingMovieOnAStageActsOnTheStageOfTheCurrentContextsMovie)
{
    // Created but not linked into the display list, so a call made from it finds no stage through
    // its caller.
    SObject* loose = SObject::create(&player);
    ClassicState& state = classic.classic();
    // The stage width asked without a calling movie and from a clip on no stage; native functions run
    // in their own security context, here the test's current one.
    auto own = [&](ScriptObject* function) {
        function->setOwnSecurityContext(classic.context);
        return function;
    };
    auto widths = [&]() {
        ScriptObject* function = own(harness.function(kStageClass, 5));
        std::string without = atomText(classic, harness.invoke(function, nullptr, {}, false));
        CallFunction(classic, nullptr, clipPeerOf(classic, loose, true), nullptr, 0, false, function);
        return without + " " + atomText(classic, state.stack.pop());
    };
    EXPECT_EQ(widths(), "<undefined> <undefined>") << "no current context";

    // The current context's movie plays on the stage: both calls read its width.
    SecurityContext current { nullptr, &movie, "http://courses.example/root.swf", 10, false, false, nullptr, nullptr };
    movie.setRootObject(root);
    classic.context = &current;
    EXPECT_EQ(widths(), "550 550");
    harness.invoke(own(harness.function(kStageClass, 2)), nullptr, { text("noScale") }, false);
    EXPECT_EQ(read(1), "noScale") << "a setter acts on that stage";

    // A movie of that context that is on no stage gives none.
    movie.setRootObject(loose);
    EXPECT_EQ(widths(), "<undefined> <undefined>");
    // Undoes the links by hand: current is local to this test while classic and movie live on, and
    // the loose clip's peer is not released by the fixture.
    movie.setRootObject(nullptr);
    classic.context = nullptr;
    releaseClipPeer(classic, loose);
}

TEST_F(ClassicStageTest, FullScreenSizeIsTheViewOverItsScaleRoundedHeightFirst)
{
    // Called without arguments, the setters 103 and 105 also return a value, here the height, as
    // 102 does; 104 gives the width.
    EXPECT_EQ(read(102), "400");
    EXPECT_EQ(read(103), "400");
    EXPECT_EQ(read(105), "400");
    EXPECT_EQ(read(104), "550");
    // 1125 / 2 = 562.5 rounds to the even 562; 2437 / 2 = 1218.5 to 1218.
    view.pixelWidth = 1125;
    view.pixelHeight = 2437;
    view.scale = 2;
    EXPECT_EQ(read(102), "1218");
    EXPECT_EQ(read(104), "562");

    // 103 and 105 are setters: another domain gets nothing from them, but reads 102 and 104.
    rootContext.setAccessOverride(2);
    player.securityContexts().setSecond(&otherContext);
    EXPECT_EQ(read(103), "<undefined>");
    EXPECT_EQ(read(105), "<undefined>");
    EXPECT_EQ(read(102), "1218");
}

TEST_F(ClassicStageViewTest, HardwarePresentationIsTheViewDisplaysAnswer)
{
    EXPECT_EQ(read(106), "false") << "no display context";
    PresentingContext cpu(false);
    view.attachDisplayContext(&cpu);
    EXPECT_EQ(read(106), "false");
    PresentingContext gpu(true);
    view.attachDisplayContext(&gpu);
    EXPECT_EQ(read(106), "true");
    // The contexts are locals, and the view outlives them, so it is detached before they go out of
    // scope.
    view.attachDisplayContext(nullptr);
    recorder->view = nullptr;
    EXPECT_EQ(read(106), "false") << "no view";
}

TEST_F(ClassicStageTest, WithoutAViewTheImeAnswersFalseAndItsModeIsUnknown)
{
    // Method 2 is the exception with its "UNKNOWN" text. The calls listed below carry arguments of
    // the right kind, so their false comes from the missing view and not from a type check.
    EXPECT_EQ(atomText(classic, callOf(kImeClass, 2)), "UNKNOWN");
    const std::vector<std::pair<int32_t, std::vector<ScriptAtom>>> calls
        = { { 0, {} }, { 1, { ScriptAtom::fromBits(ScriptAtom::kTrue) } }, { 3, { text("KOREAN") } },
              { 4, { text("x") } }, { 5, {} } };
    for (const auto& [method, args] : calls)
        EXPECT_EQ(atomText(classic, callOf(kImeClass, method, args)), "false") << method;
    EXPECT_TRUE(callOf(kImeClass, 6).isUndefined());
    EXPECT_TRUE(callOf(kViewQueryClass, 0).isUndefined()) << "no view";
}

TEST_F(ClassicStageViewTest, WithoutACallingMovieTheImeAndRedrawRegionsAreThoseOfThePlayerServingTheModel)
{
    auto callWithoutMovie = [&](uint32_t classNumber, int32_t method, const std::vector<ScriptAtom>& args) {
        return harness.invoke(harness.function(classNumber, method), nullptr, args, false);
    };
    const ScriptAtom on = ScriptAtom::fromBits(ScriptAtom::kTrue);
    // Turned on first, because the redraw setter also does nothing without this flag. The
    // unchanged state below is then due to the missing player alone.
    classic.debugRuntime = true;
    EXPECT_EQ(atomText(classic, callWithoutMovie(kImeClass, 2, {})), "UNKNOWN") << "no player";
    callWithoutMovie(kRedrawClass, 1, { on });
    EXPECT_FALSE(player.showRedrawRegions);

    classic.corePlayer = &player;
    EXPECT_EQ(atomText(classic, callWithoutMovie(kImeClass, 2, {})), "ALPHANUMERIC_HALF");
    EXPECT_EQ(atomText(classic, callWithoutMovie(kImeClass, 1, { on })), "true");
    EXPECT_TRUE(client->imeEnabled);
    callWithoutMovie(kRedrawClass, 1, { on });
    EXPECT_TRUE(player.showRedrawRegions);
    // A view is present here, and the same query made with a calling movie answers false in the
    // next test, so undefined comes from the missing caller.
    EXPECT_TRUE(callWithoutMovie(kViewQueryClass, 0, {}).isUndefined()) << "the query needs the calling movie";
    EXPECT_TRUE(callWithoutMovie(kStageClass, 5, {}).isUndefined()) << "the stage needs a movie";
    classic.corePlayer = nullptr;
}

TEST_F(ClassicStageViewTest, TheImeGoesThroughTheViewWithArgumentsOfTheirKind)
{
    // The IME setters check the argument's type and do not convert it: 1 is refused here, though
    // the menu setter accepts numbers.
    EXPECT_EQ(atomText(classic, callOf(kImeClass, 1, { number(1) })), "false") << "not a Boolean";
    EXPECT_FALSE(client->imeEnabled);
    EXPECT_EQ(atomText(classic, callOf(kImeClass, 1, { ScriptAtom::fromBits(ScriptAtom::kTrue) })), "true");
    EXPECT_EQ(atomText(classic, callOf(kImeClass, 0)), "true");
    EXPECT_EQ(atomText(classic, callOf(kImeClass, 3, { number(3) })), "false") << "not a string";
    EXPECT_EQ(atomText(classic, callOf(kImeClass, 3, { text("KOREAN") })), "true");
    EXPECT_EQ(atomText(classic, callOf(kImeClass, 2)), "KOREAN");
    EXPECT_EQ(atomText(classic, callOf(kImeClass, 4, { text("abc") })), "false") << "nothing has the focus";
    // A composition needs a focused object. The single entry in compositions shows that the
    // earlier call was stopped before it reached the client.
    stage.focusedObject = root;
    EXPECT_EQ(atomText(classic, callOf(kImeClass, 4, { text("abc") })), "true");
    stage.focusedObject = nullptr;
    EXPECT_EQ(client->compositions, std::vector<std::string>({ "abc" }));
    EXPECT_EQ(atomText(classic, callOf(kImeClass, 5)), "true");
    EXPECT_EQ(client->conversions, 1);
    EXPECT_EQ(atomText(classic, callOf(kViewQueryClass, 0)), "false");
    EXPECT_TRUE(callOf(kViewQueryClass, 1).isUndefined());
}

TEST_F(ClassicStageTest, RedrawRegionsNeedTheDebugFlagAndAreOpaque)
{
    const ScriptAtom on = ScriptAtom::fromBits(ScriptAtom::kTrue);
    callOf(kRedrawClass, 1, { on });
    EXPECT_FALSE(player.showRedrawRegions) << "a runtime without its debug flag";
    classic.debugRuntime = true;
    callOf(kRedrawClass, 1, { on });
    EXPECT_TRUE(player.showRedrawRegions);
    callOf(kRedrawClass, 1, { on, number(0x00FF00) });
    callOf(kRedrawClass, 1, { ScriptAtom::fromBits(ScriptAtom::kFalse) });
    EXPECT_FALSE(player.showRedrawRegions);
    callOf(kRedrawClass, 0, { on });
    EXPECT_FALSE(player.showRedrawRegions) << "method 0";
    // One entry per accepted call. Without a colour argument the outline is 0xFFFF0000; a given
    // 0x00FF00 becomes 0xFF00FF00, its top byte filled in to make it opaque. The second value is
    // the opposite of the requested state: turning the regions off asks for an erase. The call
    // without the debug flag and the call to method 0 leave no entry.
    const std::vector<std::pair<uint32_t, bool>> expected
        = { { 0xFFFF0000u, false }, { 0xFF00FF00u, false }, { 0xFFFF0000u, true } };
    EXPECT_EQ(recorder->outlineColours, expected);
}

} // namespace
} // namespace tapestry
