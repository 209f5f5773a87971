/*
 * Drives the 3-D layer, its rendering context and the buffers, programs and textures made from it
 * through script calls, and checks error ids, recorded state, events and capture records. The
 * fixtures build on one another: the base one installs a steerable core factory and a layer, and
 * later ones listen for "context3DCreate", request a context and run service() so that the context
 * exists before the test body. Expected failures are caught with thrownBy, which gives the
 * exception or null. Results are read back from the context's recorded state, from a recording
 * core or from a captured report stream.
 */
#include "generated/api/ApiLibrary/Context3D.h"
#include "generated/api/ApiLibrary/Ids/Stage3D.h"
#include "generated/api/ApiLibrary/TextureBase.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/Matrix3DObject.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/gpu3d/GpuResources.h"
#include "runtime/gpu3d/NullContext3D.h"
#include "runtime/gpu3d/VgalProgram.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/Stage3DImage.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/gpu3d/RecordingContext3D.h"
#include "tests/runtime/gpu3d/VgalAssembler.h"
#include "tests/runtime/telemetry/RenderReportStream.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/VtfWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;

// What the Stage3D's listeners hear: "context3DCreate", or "error <errorID>".
std::vector<std::string>* heardStage3DEvents = nullptr;

// Stands in for a script function: it is called with the event at index 1 of its arguments. It
// writes to the list the fixture installed through the global pointer, so events may reach it only
// while a fixture is alive.
class Stage3DListener final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom* argv) override
    {
        mvmplus::Toplevel* top = toplevel();
        Atom event = argv[1];
        std::string type = mvmplus::utf8Text(mvmplus::atomString(top->getPublicProperty(event, "type")));
        // Error events are told apart by their number, so 3702 is heard as "error 3702". The
        // errorID is read for this type alone; other events are stored by their bare type.
        if (type == "error")
            type += " " + std::to_string(mvmplus::atomToInt32(top->getPublicProperty(event, "errorID")));
        heardStage3DEvents->push_back(type);
        return mvmplus::undefinedAtom;
    }
};

// A platform whose cores are placeholders of one profile; it records the modes it was asked for and
// may ask to be tried again later.
class FakeCores final : public Context3DCoreFactory {
public:
    bool allowsHardware() override { return hardware; }
    int32_t viewRenderMode() override { return viewMode; }
    // Logs the request first, so attempts that end in a retry are counted too. The retry counter
    // is looked at before offers, and a made core has coreProfile whatever profile was asked for,
    // which lets a test hand back a lesser core than the one requested.
    Answer createCore(int32_t renderMode, int32_t profile, int32_t, std::unique_ptr<Context3DState>& core) override
    {
        asked.emplace_back(renderMode, profile);
        if (retries > 0) {
            --retries;
            return kRetryLater;
        }
        if (!offers)
            return kNone;
        if (recording) {
            // The raw pointer is taken before the move, since made is empty afterwards. Ownership
            // passes to the caller, so recorded is good only as long as that core lives, and a
            // later core replaces it.
            auto made = std::make_unique<testing::RecordingContext3D>(coreProfile);
            recorded = made.get();
            core = std::move(made);
        } else {
            core = std::make_unique<NullContext3D>(false, coreProfile);
        }
        return kCore;
    }
    bool hardware = true;
    int32_t viewMode = 2;
    int32_t coreProfile = Context3DState::kBaseline;
    int32_t retries = 0;
    bool offers = true;
    // Cores that record what they execute and can be drawn into.
    bool recording = false;
    testing::RecordingContext3D* recorded = nullptr;
    // One pair of render mode and profile for each createCore call, in order. A test that counts
    // attempts over several requests has to clear it in between.
    std::vector<std::pair<int32_t, int32_t>> asked;
};

// Gives a test one 3-D layer without a stage, a core factory it can steer and a list of heard
// events. Nothing listens and no context exists at the start, so a test calls listen() before a
// request and service() after it.
class Stage3DNatives : public test::PlayerCoreTest {
protected:
    explicit Stage3DNatives(bool debugging = false)
        : PlayerCoreTest(debugging)
    {
        heardStage3DEvents = &heard;
        // The player gets a plain pointer to this fixture's member. It is installed before the
        // layer is made, so it is in place by the time a request can be served.
        player.platformServices().context3DCores = &cores;
        native = Stage3DObject::create(toplevel, nullptr, 0);
        layer = hold(native->toAtom());
    }
    // The fixture's members are destroyed before the base class and its player, so both pointers
    // are cleared here. Otherwise the player's shutdown or a late event could reach a factory or a
    // list that is already gone.
    ~Stage3DNatives() override
    {
        heardStage3DEvents = nullptr;
        player.platformServices().context3DCores = nullptr;
    }
    // Registers a fresh listener on the layer for one event type. It uses whatever native points
    // to at that moment, so a fixture that replaces the layer has to do so first.
    void listen(const char* type)
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        // The object borrows the vtable of the script class Object, so its block must fit the
        // larger of two sizes: the C++ class and the instance size the traits declare. Taking the
        // C++ size alone could give a block too short for the traits.
        size_t size = std::max<size_t>(sizeof(Stage3DListener), vtable->traits()->totalSize());
        auto* listener = ::new (mvmplus::BaseObject::allocate(core->gc(), size)) Stage3DListener(vtable, nullptr);
        hold(listener->toAtom());
        native->addEventListener(core->internString(core->newStringLatin1(type)), listener, false, 0, false);
    }
    // A null pointer becomes a null String atom and not an empty text, so the tables of cases can
    // write nullptr to see how a call treats null.
    Atom str(const char* text) { return text ? stringAtom(text) : mvmplus::nullStringAtom; }
    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    // Builds a Vector of String, the form in which the list of profiles is passed. The length is
    // fixed first and the slots are then filled in order, so an empty list gives a vector of
    // length 0 and not null.
    Atom strings(std::vector<const char*> texts)
    {
        mvmplus::TypedVectorObject* vector = mvmplus::newVectorOfLength(
            toplevel, toplevel->builtinClass(mvmplus::kClassString), static_cast<uint32_t>(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i)
            vector->setAt(static_cast<uint32_t>(i), str(texts[i]));
        return hold(vector->toAtom());
    }
    // Gives the exception the call raised, or null when it was accepted. Acceptance only stores
    // the request; the factory is asked for a core later, in service().
    mvmplus::Exception* request(const char* mode, const char* profile)
    {
        return thrownBy([&] { callMethod(layer, "requestContext3D", { str(mode), str(profile) }); });
    }
    mvmplus::Exception* requestMatching(std::vector<const char*> profiles)
    {
        Atom vector = strings(std::move(profiles));
        return thrownBy([&] { callMethod(layer, "requestContext3DMatchingProfiles", { vector }); });
    }
    // Assigns through the script property, so the setter's checks run as they would for a script.
    mvmplus::Exception* setX(double value)
    {
        return thrownBy([&] { toplevel->setPublicProperty(layer, "x", num(value)); });
    }

    FakeCores cores;
    Stage3DObject* native = nullptr;
    Atom layer = mvmplus::undefinedAtom;
    // Filled through the global pointer, in the order in which the events were delivered.
    std::vector<std::string> heard;
};

TEST_F(Stage3DNatives, RequestsNeedACreateListenerAndAPendingRequestKeepsItsTerms)
{
    // No listener is registered yet, and that alone makes a well-formed request fail. The refusal
    // must also leave nothing pending, or the accepted request below would meet earlier terms.
    mvmplus::Exception* thrown = request("auto", "baseline");
    EXPECT_EQ(errorIdOf(thrown), kErrorContext3DListenerMissing);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_FALSE(native->requestPending());

    listen("context3DCreate");
    EXPECT_EQ(request("auto", "baseline"), nullptr);
    EXPECT_TRUE(native->requestPending());
    // Identical again: nothing changes. Another profile or mode: 3685, the pending request kept.
    EXPECT_EQ(request("auto", "baseline"), nullptr);
    // Two calls that differ from the pending request in one term each, first the profile and then
    // the mode. The check after them still finds the first request's profile, so neither refusal
    // overwrote it.
    EXPECT_EQ(errorIdOf(request("auto", "standard")), kErrorRendererNotCreated);
    EXPECT_EQ(errorIdOf(request("software", "baseline")), kErrorRendererNotCreated);
    EXPECT_EQ(native->requestedProfile(), Context3DState::kBaseline);
    // The pending request is reported before the missing profiles.
    EXPECT_EQ(errorIdOf(requestMatching({ "baseline" })), kErrorRendererNotCreated);

    // One call takes the pending request all the way: it asks the factory once, attaches the
    // context and sends the event. The second call below finds nothing pending and sends nothing
    // more.
    native->service();
    EXPECT_EQ(heard, std::vector<std::string> { "context3DCreate" });
    ASSERT_NE(native->context3D(), nullptr);
    EXPECT_EQ(cores.asked.size(), 1u);
    EXPECT_FALSE(native->requestPending());
    native->service();
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(Stage3DNatives, ArgumentsAreCheckedInTheirOrder)
{
    listen("context3DCreate");
    struct Case {
        const char* mode;
        const char* profile;
        int32_t error;
    };
    const Case cases[] = {
        { nullptr, "baseline", mvmplus::kErrorNullParameter },
        { "metal", "baseline", mvmplus::kErrorParameterNotAccepted },
        { "auto", "enhanced", mvmplus::kErrorParameterNotAccepted },
    };
    // Each case must throw before a request is stored. A request left pending would make the next
    // case fail with kErrorRendererNotCreated and not with the error in the table.
    for (const Case& c : cases) {
        mvmplus::Exception* thrown = request(c.mode, c.profile);
        EXPECT_EQ(errorIdOf(thrown), c.error) << (c.mode ? c.mode : "null");
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    }
    // A null profile is baseline.
    EXPECT_EQ(request("opengl", nullptr), nullptr);
    // Mode and profile are kept as numbers. "opengl" reads as 2 on the factory's default view,
    // which allows hardware and has view mode 2.
    EXPECT_EQ(native->requestedProfile(), Context3DState::kBaseline);
    EXPECT_EQ(native->requestedRenderMode(), 2);
}

TEST_F(Stage3DNatives, MatchingProfilesKeepsTheBestProfileTheCoreOffers)
{
    listen("context3DCreate");
    listen("error");
    Atom none = mvmplus::nullObjectAtom;
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(layer, "requestContext3DMatchingProfiles", { none }); })),
        mvmplus::kErrorInvalidArgumentValue);
    // An empty list is a different error from a null one: the null vector is an invalid value, the
    // empty vector a parameter that is not accepted.
    EXPECT_EQ(errorIdOf(requestMatching({})), mvmplus::kErrorParameterNotAccepted);

    cores.coreProfile = Context3DState::kBaselineExtended;
    ASSERT_EQ(requestMatching({ "standard", "baseline" }), nullptr);
    // For a list the single profile is -1 and the wishes become bits of a mask: standard is bit 4
    // and baseline is bit 1, which gives 16 + 2 = 18.
    EXPECT_EQ(native->requestedProfile(), -1);
    EXPECT_EQ(native->profileMask(), (1 << 4) | (1 << 1));
    native->service();
    ASSERT_NE(native->context3D(), nullptr);
    // The core offers baselineExtended. The standard bit lies above it and is passed over, and
    // baseline is the best wish left, so the context reports baseline and not the core's own
    // profile.
    EXPECT_EQ(text(mvmplus::stringAtom(native->context3D()->profileName())), "baseline");
    EXPECT_EQ(heard, std::vector<std::string> { "context3DCreate" });

    // A new request disposes the context it replaces.
    Context3DObject* first = native->context3D();
    // The old context is disposed when the new request is accepted, not when a new core arrives,
    // so the layer has no context in between. Here none follows: standard alone is more than the
    // core offers, which ends in error 3702 and clears the request.
    ASSERT_EQ(requestMatching({ "standard" }), nullptr);
    EXPECT_TRUE(first->disposed());
    EXPECT_EQ(native->context3D(), nullptr);
    native->service();
    EXPECT_EQ(heard, (std::vector<std::string> { "context3DCreate", "error 3702" }));
    EXPECT_FALSE(native->requestPending());
    EXPECT_EQ(native->context3D(), nullptr);

    // The choice by itself. An empty mask takes the core's profile; otherwise the highest set bit
    // not above the core's profile wins, or -1 when there is none. With bits 5, 3 and 0 and a core
    // of 4, bit 5 is too high and the result is 3.
    EXPECT_EQ(Stage3DObject::selectProfile(0, 3), 3);
    EXPECT_EQ(Stage3DObject::selectProfile(1 << 5, 4), -1);
    EXPECT_EQ(Stage3DObject::selectProfile((1 << 5) | (1 << 3) | 1, 4), 3);
}

TEST_F(Stage3DNatives, ViewsWithoutGpuRenderingAskForSoftwareAndRetriesWait)
{
    listen("context3DCreate");
    listen("error");
    const std::pair<bool, int32_t> views[] = { { true, 0 }, { true, 1 }, { false, 2 }, { true, 3 } };
    for (const auto& view : views) {
        cores.hardware = view.first;
        cores.viewMode = view.second;
        // Each request replaces the context of the turn before. The log is emptied so that a size
        // of 1 means one attempt in this turn.
        cores.asked.clear();
        ASSERT_EQ(request("opengl", "baseline"), nullptr);
        native->service();
        ASSERT_EQ(cores.asked.size(), 1u);
        // The GPU is asked for only when the platform allows hardware and the view mode is 2 or 3.
        // The pair { false, 2 } shows that the view mode alone is not enough: the mode asked for
        // is then 1, although the script said "opengl".
        bool gpu = view.first && (view.second == 2 || view.second == 3);
        EXPECT_EQ(cores.asked[0].first, gpu ? 2 : 1) << view.second;
        EXPECT_EQ(native->requestedRenderMode(), gpu ? 2 : 1);
    }

    // Two answers of kRetryLater keep the request pending and bring the count to 2. The third call
    // gets a core, which resets the count and ends the request.
    cores.retries = 2;
    ASSERT_EQ(request("auto", "baseline"), nullptr);
    native->service();
    native->service();
    EXPECT_TRUE(native->requestPending());
    EXPECT_EQ(native->retryCount(), 2);
    native->service();
    EXPECT_EQ(native->retryCount(), 0);
    EXPECT_FALSE(native->requestPending());

    cores.offers = false;
    ASSERT_EQ(request("auto", "baseline"), nullptr);
    // Cleared after the request and before the service, so the list holds just this refusal and
    // not the create events of the requests above.
    heard.clear();
    native->service();
    EXPECT_EQ(heard, std::vector<std::string> { "error 3702" });
}

TEST_F(Stage3DNatives, PositionsAreBoundedAndAConstrainedLayerStaysOnTheStage)
{
    EXPECT_EQ(setX(8191), nullptr);
    EXPECT_EQ(native->x(), 8191);
    EXPECT_EQ(setX(8191), nullptr);
    // The limit is judged on the number before it becomes an integer: cut to an integer first,
    // 8191.5 would pass as the valid 8191. NaN is refused as well, and after the failures the
    // position is still the last good one.
    for (double bad : { 8191.5, -8192.5, std::numeric_limits<double>::quiet_NaN() }) {
        mvmplus::Exception* thrown = setX(bad);
        EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorIndexOutOfBounds) << bad;
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    }
    EXPECT_EQ(native->x(), 8191);
    // Index 0 is the left edge and index 2 the right edge. Without a back buffer the two coincide,
    // so the layer covers nothing.
    EXPECT_EQ(native->viewport()[0], 8191);
    EXPECT_EQ(native->viewport()[2], 8191);

    listen("context3DCreate");
    cores.coreProfile = Context3DState::kBaselineConstrained;
    ASSERT_EQ(request("auto", "baselineConstrained"), nullptr);
    native->service();
    Context3DObject* context = native->context3D();
    ASSERT_NE(context, nullptr);
    // The sizes are written straight into the recorded state, which goes round configureBackBuffer
    // and its checks. Nothing notices them until backBufferChanged() works out the rectangle
    // again.
    context->state()->recording().backBuffer.width = 100;
    context->state()->recording().backBuffer.height = 50;
    // This layer has no stage, so any part of a configured back buffer lies outside. Code whose
    // flags clip the layer sees it cut to the stage instead.
    uint32_t flags = core->builtinCompatibility();
    // Flag 0x400 decides the outcome for one and the same layout. With the flag set the rectangle
    // is cut to nothing and no error is raised; with it cleared the same call throws.
    core->setBuiltinCompatibility(flags | 0x400);
    EXPECT_EQ(thrownBy([&] { native->backBufferChanged(); }), nullptr);
    EXPECT_EQ(native->viewport()[2], 0);
    core->setBuiltinCompatibility(flags & ~0x400u);
    mvmplus::Exception* thrown = thrownBy([&] { native->backBufferChanged(); });
    EXPECT_EQ(errorIdOf(thrown), kErrorContext3DOutsideStage);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassError));
    // Hidden, nothing is checked and the layer is empty.
    toplevel->setPublicProperty(layer, "visible", mvmplus::falseAtom);
    EXPECT_EQ(setX(10), nullptr);
    // The right edge equals x, so the back buffer's width of 100 was not added.
    EXPECT_EQ(native->viewport()[2], 10);
}

TEST_F(Stage3DNatives, DisposingReportsDisposedAndRecreatesForAListener)
{
    listen("context3DCreate");
    cores.coreProfile = Context3DState::kStandard;
    ASSERT_EQ(request("auto", "standard"), nullptr);
    native->service();
    Context3DObject* context = native->context3D();
    ASSERT_NE(context, nullptr);
    Atom held = hold(context->toAtom());
    // Read once: a later change of the view's mode does not change it.
    EXPECT_EQ(text(get(held, "driverInfo")), "Empty (Standard)");
    cores.viewMode = 0;
    EXPECT_EQ(text(get(held, "driverInfo")), "Empty (Standard)");
    EXPECT_EQ(text(get(held, "profile")), "standard");
    // The argument says whether another context is wanted. With false the layer drops its context
    // and requests none; with true, further down, the disposal itself leaves a new request
    // pending.
    callMethod(held, "dispose", { mvmplus::falseAtom });
    // The script's object outlives the context and can still be read: the driver text turns to
    // "Disposed" and the back buffer's width is 0, with no exception.
    EXPECT_EQ(text(get(held, "driverInfo")), "Disposed");
    EXPECT_EQ(mvmplus::atomToInt32(get(held, "backBufferWidth")), 0);
    EXPECT_EQ(native->context3D(), nullptr);
    EXPECT_FALSE(native->requestPending());

    ASSERT_EQ(request("auto", "standard"), nullptr);
    native->service();
    ASSERT_NE(native->context3D(), nullptr);
    callMethod(native->context3D()->toAtom(), "dispose", { mvmplus::trueAtom });
    EXPECT_TRUE(native->requestPending());

    // The player's ticks serve the request.
    const auto& listeners = player.eventListeners();
    // The list holds pointers of the listener base type. The explicit cast gives the address of
    // that base inside the layer object, which need not be the address of the object itself.
    EXPECT_NE(
        std::find(listeners.begin(), listeners.end(), static_cast<PlayerEventListener*>(native)), listeners.end());
}

// A live context of the placeholder core, made through the Stage3D service.
class Context3DNatives : public Stage3DNatives {
protected:
    // Runs the whole path from listener to context, so a derived test starts with a live baseline
    // context. service() has to come before context3D() is read, because the request alone makes
    // no context. The debugging flag is handed on to the player core's constructor.
    explicit Context3DNatives(bool debugging = false)
        : Stage3DNatives(debugging)
    {
        listen("context3DCreate");
        callMethod(layer, "requestContext3D", { str("auto"), str("baseline") });
        native->service();
        context = native->context3D();
        held = hold(context->toAtom());
    }
    // Calls a method of the context and gives the exception or null. The method's own result is
    // lost, so calls that create something use callMethod directly.
    mvmplus::Exception* call(const char* name, const std::vector<Atom>& arguments)
    {
        return thrownBy([&] { callMethod(held, name, arguments); });
    }
    // Element n holds n + 1, so a stored value tells which element it came from: the last of ten
    // is 10.
    Atom numbers(size_t count, uint32_t type = mvmplus::kClassNumber)
    {
        mvmplus::TypedVectorObject* vector
            = mvmplus::newVectorOfLength(toplevel, toplevel->builtinClass(type), static_cast<uint32_t>(count));
        for (size_t i = 0; i < count; ++i)
            vector->setAt(static_cast<uint32_t>(i), num(static_cast<double>(i + 1)));
        return hold(vector->toAtom());
    }
    // The array is grown by setting its length. The byte order is set explicitly because program
    // uploads look at it.
    Atom byteArray(double length, bool littleEndian)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { cls->toAtom() };
        // The class goes in at index 0 as the receiver, which the count of 0 does not include.
        Atom array = hold(cls->construct(0, argv));
        toplevel->setPublicProperty(array, "length", num(length));
        toplevel->setPublicProperty(array, "endian", str(littleEndian ? "littleEndian" : "bigEndian"));
        return array;
    }
    Context3DObject* context = nullptr;
    Atom held = mvmplus::undefinedAtom;
};

TEST_F(Context3DNatives, ConstantsTakeWholeRegistersAndAskedCountsMustFit)
{
    // A count of -1 means as many whole registers as the vector fills. Ten numbers fill two
    // registers of four; the ninth and tenth are dropped, so register 1 ends with 8, and register
    // 2 keeps its 0 where a partial copy would have put 9.
    ASSERT_EQ(call("setProgramConstantsFromVector",
                  { str("vertex"), mvmplus::intAtom(core.get(), 0), numbers(10), mvmplus::intAtom(core.get(), -1) }),
        nullptr);
    const DrawState& state = context->state()->recording();
    EXPECT_EQ(state.vertexConstants[1][3], 8);
    EXPECT_EQ(state.vertexConstants[2][0], 0);
    // Three registers need 12 numbers. An explicit count is a demand, so ten numbers are refused
    // and not shortened to two registers.
    mvmplus::Exception* thrown = call("setProgramConstantsFromVector",
        { str("vertex"), mvmplus::intAtom(core.get(), 0), numbers(10), mvmplus::intAtom(core.get(), 3) });
    EXPECT_EQ(errorIdOf(thrown), kErrorBadInputSize);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassRangeError));
    EXPECT_EQ(errorIdOf(call("setProgramConstantsFromVector",
                  { str("vertex"), mvmplus::intAtom(core.get(), 0), mvmplus::nullObjectAtom,
                      mvmplus::intAtom(core.get(), -1) })),
        mvmplus::kErrorNullParameter);
    // The count is checked before the program type.
    EXPECT_EQ(errorIdOf(call("setProgramConstantsFromVector",
                  { str("pixel"), mvmplus::intAtom(core.get(), 0), numbers(4), mvmplus::intAtom(core.get(), 2) })),
        kErrorBadInputSize);
    // One register matches the four numbers, so the count passes and the unknown program type is
    // now what gets reported.
    EXPECT_EQ(errorIdOf(call("setProgramConstantsFromVector",
                  { str("pixel"), mvmplus::intAtom(core.get(), 0), numbers(4), mvmplus::intAtom(core.get(), 1) })),
        mvmplus::kErrorParameterNotAccepted);
}

TEST_F(Context3DNatives, EnumerationsRefuseNullAndUnknownTextsInArgumentOrder)
{
    struct Case {
        const char* native;
        std::vector<const char*> texts;
        int32_t error;
    };
    // An error of 0 stands for a call that returns. The cases share one context, so the accepted
    // ones leave their state behind for the checks after the loop.
    const Case cases[] = {
        { "setBlendFactors", { "one", "zero" }, 0 },
        { "setBlendFactors", { nullptr, "zero" }, mvmplus::kErrorNullParameter },
        { "setBlendFactors", { "one", "half" }, mvmplus::kErrorParameterNotAccepted },
        { "setCulling", { "frontAndBack" }, 0 },
        { "setCulling", { "sideways" }, mvmplus::kErrorParameterNotAccepted },
        { "setFillMode", { "wireframe" }, 0 },
        { "setFillMode", { nullptr }, mvmplus::kErrorNullParameter },
        { "setStencilActions", { "back", "less", "invert", "zero", "set" }, 0 },
        { "setStencilActions", { "back", "less", "invert", "zero", "flip" }, mvmplus::kErrorParameterNotAccepted },
    };
    for (const Case& c : cases) {
        std::vector<Atom> arguments;
        for (const char* t : c.texts)
            arguments.push_back(str(t));
        mvmplus::Exception* thrown = call(c.native, arguments);
        EXPECT_EQ(thrown ? errorIdOf(thrown) : 0, c.error) << c.native;
    }
    const DrawState& state = context->state()->recording();
    // The value comes from the "wireframe" case. The null text tried after it was refused without
    // changing the stored mode.
    EXPECT_EQ(state.fillMode, 2);
    EXPECT_EQ(errorIdOf(call("setSamplerStateAt",
                  { mvmplus::intAtom(core.get(), 0), str("repeat"), str("cubic"), str("mipnone") })),
        mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(call("setDepthTest", { mvmplus::falseAtom, str("greaterEqual") }), nullptr);
}

TEST_F(Context3DNatives, ClearNarrowsItsValuesAndDisposedContextsFailInTwoModes)
{
    // Values out of range are brought into range and not refused: a depth of 5 becomes 1 and a
    // stencil of 1000 becomes 255. Red is kept as a float, and 0.5 has an exact one.
    ASSERT_EQ(call("clear", { num(0.5), num(0), num(0), num(1), num(5), num(1000), num(0xffffffff) }), nullptr);
    const DrawState& state = context->state()->recording();
    EXPECT_EQ(state.clearDepth, 1);
    EXPECT_EQ(state.clearStencil, 255);
    EXPECT_EQ(state.clearRed, 0.5f);

    callMethod(held, "dispose", { mvmplus::falseAtom });
    EXPECT_EQ(call("clear", {}), nullptr);
    EXPECT_EQ(call("present", {}), nullptr);
    // Up to here clear and present return quietly on the disposed context; with error checking on,
    // the same calls throw. The property can still be set after the disposal and takes effect at
    // once.
    toplevel->setPublicProperty(held, "enableErrorChecking", mvmplus::trueAtom);
    EXPECT_EQ(errorIdOf(call("clear", {})), kErrorObjectDisposed);
    EXPECT_EQ(errorIdOf(call("present", {})), kErrorObjectDisposed);
    EXPECT_EQ(errorIdOf(call("configureBackBuffer",
                  { mvmplus::intAtom(core.get(), 64), mvmplus::intAtom(core.get(), 64), mvmplus::intAtom(core.get(), 0),
                      mvmplus::trueAtom })),
        kErrorObjectDisposed);
}

TEST_F(Context3DNatives, BackBufferSizesOutsideTheRangeAreRefusedAfterTheyApply)
{
    // Passes the two sizes on and keeps the other arguments fixed, so the outcomes below depend on
    // the sizes and on the content version.
    auto configure = [&](int32_t width, int32_t height) {
        return call("configureBackBuffer",
            { mvmplus::intAtom(core.get(), width), mvmplus::intAtom(core.get(), height),
                mvmplus::intAtom(core.get(), 12), mvmplus::falseAtom });
    };
    EXPECT_EQ(mvmplus::atomToInt32(get(held, "backBufferWidth")), 0);
    ASSERT_EQ(configure(64, 48), nullptr);
    EXPECT_EQ(mvmplus::atomToInt32(get(held, "backBufferWidth")), 64);
    EXPECT_EQ(mvmplus::atomToInt32(get(held, "backBufferHeight")), 48);
    EXPECT_EQ(native->viewport()[2], 64);
    // Content before version 30 hears only of the failed configuration.
    EXPECT_EQ(errorIdOf(configure(16, 48)), kErrorBadInputSize);
    EXPECT_FALSE(context->widthInRange());
    player.setContentVersionOverride(30);
    // From version 30 on each side has its own error, and the in-range answers follow the latest
    // attempt: after 64 x 4096 the width is fine again and the height is not. A failed attempt
    // also leaves no configured back buffer, so the width reads 0 and not the earlier 64.
    EXPECT_EQ(errorIdOf(configure(16, 48)), kErrorBackBufferWidthRange);
    EXPECT_EQ(errorIdOf(configure(64, 4096)), kErrorBackBufferHeightRange);
    EXPECT_TRUE(context->widthInRange());
    EXPECT_FALSE(context->heightInRange());
    EXPECT_FALSE(context->backBufferConfigured());
    EXPECT_EQ(mvmplus::atomToInt32(get(held, "backBufferWidth")), 0);
    player.setContentVersionOverride(0);

    // A maximum below the configured request keeps the request.
    ASSERT_EQ(configure(256, 256), nullptr);
    // The configured width is 256, so a maximum of 100 reads back as 256. The 1024 set for the
    // height lies above the request and is taken as given.
    toplevel->setPublicProperty(held, "maxBackBufferWidth", mvmplus::intAtom(core.get(), 100));
    EXPECT_EQ(mvmplus::atomToInt32(get(held, "maxBackBufferWidth")), 256);
    toplevel->setPublicProperty(held, "maxBackBufferHeight", mvmplus::intAtom(core.get(), 1024));
    EXPECT_EQ(mvmplus::atomToInt32(get(held, "maxBackBufferHeight")), 1024);
}

TEST_F(Context3DNatives, BufferSizesAreCheckedBeforeAnythingIsReserved)
{
    auto i = [&](int32_t value) { return mvmplus::intAtom(core.get(), value); };
    struct Case {
        const char* native;
        std::vector<int32_t> sizes;
        int32_t error;
        uint32_t errorClass;
    };
    // The limits lie between neighbouring rows: 983039 indices pass and 983040 do not, 65535
    // vertices pass and 65536 do not, and 64 values a vertex pass and 65 do not. The row { -1, 0 }
    // breaks two rules and shows their order, since the negative number is reported before the
    // zero.
    const Case cases[] = {
        { "createIndexBuffer", { 983039 }, 0, 0 },
        { "createIndexBuffer", { 983040 }, kErrorBufferTooBig, mvmplus::kClassArgumentError },
        { "createIndexBuffer", { 0 }, kErrorBufferZeroSize, mvmplus::kClassArgumentError },
        { "createIndexBuffer", { -1 }, mvmplus::kErrorInvalidParameter, mvmplus::kClassError },
        { "createVertexBuffer", { 65535, 64 }, 0, 0 },
        { "createVertexBuffer", { 65536, 64 }, kErrorBufferTooBig, mvmplus::kClassArgumentError },
        { "createVertexBuffer", { 10, 65 }, kErrorBufferTooBig, mvmplus::kClassArgumentError },
        { "createVertexBuffer", { 10, 0 }, kErrorBufferZeroSize, mvmplus::kClassArgumentError },
        { "createVertexBuffer", { -1, 0 }, mvmplus::kErrorInvalidParameter, mvmplus::kClassError },
    };
    for (const Case& c : cases) {
        std::vector<Atom> arguments;
        for (int32_t size : c.sizes)
            arguments.push_back(i(size));
        // The usage text is the last argument of both calls, after one size for an index buffer
        // and two for a vertex buffer.
        arguments.push_back(str("staticDraw"));
        mvmplus::Exception* thrown = call(c.native, arguments);
        EXPECT_EQ(thrown ? errorIdOf(thrown) : 0, c.error) << c.native << " " << c.sizes[0];
        if (thrown) {
            EXPECT_TRUE(isBuiltinError(thrown, c.errorClass)) << c.native << " " << c.sizes[0];
        }
    }
    // The table has one acceptable index buffer and one acceptable vertex buffer, so counts of 1
    // show that the refused sizes reserved nothing. The unknown usage text below must leave the
    // count alone as well.
    EXPECT_EQ(context->state()->budget(GpuResource::kIndexBuffer).count, 1);
    EXPECT_EQ(context->state()->budget(GpuResource::kVertexBuffer).count, 1);
    EXPECT_EQ(errorIdOf(call("createIndexBuffer", { i(3), str("streamDraw") })), mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(context->state()->budget(GpuResource::kIndexBuffer).count, 1);
}

TEST_F(Context3DNatives, UploadsCheckTheirRangesAndDisposedContextsRefuseThem)
{
    auto i = [&](int32_t value) { return mvmplus::intAtom(core.get(), value); };
    Atom indices = hold(callMethod(held, "createIndexBuffer", { i(6), str("staticDraw") }));
    Atom values = numbers(6, mvmplus::kClassUint);
    // After the data come the start and the count. A start equal to the buffer's length is
    // accepted with a count of 0, while 7 is past the end even though nothing would be written.
    EXPECT_EQ(thrownBy([&] { callMethod(indices, "uploadFromVector", { values, i(6), i(0) }); }), nullptr);
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(indices, "uploadFromVector", { values, i(7), i(0) }); });
    EXPECT_EQ(errorIdOf(thrown), kErrorBadInputSize);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassRangeError));
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        callMethod(indices, "uploadFromVector", { values, i(2), i(6) });
    })),
        kErrorBadInputSize);
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        callMethod(indices, "uploadFromVector", { values, i(0), i(7) });
    })),
        kErrorBadInputSize);
    ASSERT_EQ(thrownBy([&] { callMethod(indices, "uploadFromVector", { values, i(0), i(4) }); }), nullptr);
    auto* indexObject = dynamic_cast<IndexBuffer3DObject*>(mvmplus::atomObject(indices));
    ASSERT_NE(indexObject, nullptr);
    // Slots 0 to 3 were written with the values 1 to 4. Slots 4 and 5 remain as a single unwritten
    // range and the largest index seen is 4, so the refused uploads before it left no trace.
    EXPECT_EQ(indexObject->buffer()->unwritten().ranges().size(), 1u);
    EXPECT_EQ(indexObject->buffer()->maxIndex(), 4);

    // A longer vector gives only numVertices x data32PerVertex numbers; a negative start fails.
    Atom vertices = hold(callMethod(held, "createVertexBuffer", { i(4), i(2), str("dynamicDraw") }));
    EXPECT_EQ(thrownBy([&] { callMethod(vertices, "uploadFromVector", { numbers(20), i(0), i(4) }); }), nullptr);
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        callMethod(vertices, "uploadFromVector", { numbers(20), i(-1), i(1) });
    })),
        kErrorBadInputSize);
    // Four vertices of two values need eight numbers, so seven are one short.
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        callMethod(vertices, "uploadFromVector", { numbers(7), i(0), i(4) });
    })),
        kErrorBadInputSize);

    // Disposed buffers ignore uploads; buffers of a disposed context refuse them.
    callMethod(indices, "dispose", {});
    // A second dispose has no further effect. The upload after it has a start past the end and a
    // negative count, which shows that a disposed buffer returns before it looks at them.
    callMethod(indices, "dispose", {});
    EXPECT_EQ(thrownBy([&] { callMethod(indices, "uploadFromVector", { values, i(9), i(-4) }); }), nullptr);
    callMethod(held, "dispose", { mvmplus::falseAtom });
    // The eight numbers fit the request exactly, so the error can only come from the disposed
    // context. Creating a program or a buffer fails in the same way, and error checking is still
    // off here.
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        callMethod(vertices, "uploadFromVector", { numbers(8), i(0), i(4) });
    })),
        kErrorObjectDisposed);
    EXPECT_EQ(errorIdOf(call("createProgram", {})), kErrorObjectDisposed);
    EXPECT_EQ(errorIdOf(call("createIndexBuffer", { i(3), str("staticDraw") })), kErrorObjectDisposed);
}

TEST_F(Context3DNatives, ProgramUploadsCheckTheirSourcesAndDrawsFailInTwoModes)
{
    auto i = [&](int32_t value) { return mvmplus::intAtom(core.get(), value); };
    Atom program = hold(callMethod(held, "createProgram", {}));
    auto upload = [&](Atom vertex, Atom fragment) {
        return thrownBy([&] { callMethod(program, "upload", { vertex, fragment }); });
    };
    Atom little = byteArray(32, true);
    struct Case {
        Atom vertex;
        Atom fragment;
        int32_t error;
    };
    // In each row one source is wrong and the other is the good little-endian array of 32 bytes,
    // so the error belongs to the wrong one. The rows put null and the wrong byte order on either
    // side, so both arguments are covered.
    const Case cases[] = {
        { mvmplus::nullObjectAtom, little, mvmplus::kErrorNullParameter },
        { little, mvmplus::nullObjectAtom, mvmplus::kErrorNullParameter },
        { byteArray(0, true), little, kErrorVgalProgramTooShort },
        { little, byteArray(32, false), kErrorProgramNotLittleEndian },
        { byteArray(32, false), little, kErrorProgramNotLittleEndian },
    };
    for (const Case& c : cases) {
        mvmplus::Exception* thrown = upload(c.vertex, c.fragment);
        EXPECT_EQ(errorIdOf(thrown), c.error);
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << c.error;
    }
    // The placeholder core accepts any program.
    EXPECT_EQ(upload(little, little), nullptr);
    EXPECT_EQ(call("setProgram", { program }), nullptr);
    // The state keeps the resource behind the script object and not the object itself, so the
    // comparison first steps from Program3DObject to its resource.
    EXPECT_EQ(context->state()->recording().program,
        static_cast<ProgramResource*>(dynamic_cast<Program3DObject*>(mvmplus::atomObject(program))->program()));

    // A null buffer needs no known format.
    EXPECT_EQ(call("setVertexBufferAt", { i(0), mvmplus::nullObjectAtom, i(0), str("float5") }), nullptr);
    Atom vertices = hold(callMethod(held, "createVertexBuffer", { i(3), i(2), str("staticDraw") }));
    EXPECT_EQ(errorIdOf(call("setVertexBufferAt", { i(0), vertices, i(0), str("float5") })),
        mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(errorIdOf(call("drawTriangles", { mvmplus::nullObjectAtom, i(0), i(-1) })), mvmplus::kErrorNullParameter);

    // The same null index buffer gives three results: a null error on the live context above,
    // silence on the disposed one, and the disposed error once checking is on. The program's own
    // upload reports the disposed context without needing that switch.
    callMethod(held, "dispose", { mvmplus::falseAtom });
    EXPECT_EQ(call("drawTriangles", { mvmplus::nullObjectAtom, i(0), i(-1) }), nullptr);
    EXPECT_EQ(errorIdOf(upload(little, little)), kErrorObjectDisposed);
    toplevel->setPublicProperty(held, "enableErrorChecking", mvmplus::trueAtom);
    EXPECT_EQ(errorIdOf(call("drawTriangles", { mvmplus::nullObjectAtom, i(0), i(-1) })), kErrorObjectDisposed);
    // A disposed program ignores uploads, whatever they hold.
    callMethod(program, "dispose", {});
    EXPECT_EQ(upload(mvmplus::nullObjectAtom, little), nullptr);
}

// With a debugger the script reads the program errors' texts with every argument filled in: the
// validator's operand errors with their fourth (a sampler field's value), the linkage errors and
// the native limits.
class DebuggingContext3DNatives : public Context3DNatives {
protected:
    // The flag goes to the base constructors because the player core is built there, before a test
    // body could change anything.
    DebuggingContext3DNatives()
        : Context3DNatives(true)
    {
    }
};

TEST_F(DebuggingContext3DNatives, ProgramErrorsReachTheScriptWithTheirTexts)
{
    using namespace testing;
    using namespace vgal;
    // The validator, the linkage check and the limit error are called directly, since the
    // placeholder core takes any program and would raise none of them.
    VgalErrorReporter reporter;
    VgalErrorReporter::init(reporter, context, false);
    SamplerBits volume;
    volume.dimension = 2;
    VgalAsm badSampler(1);
    // The first instruction samples with an unknown dimension of 2, and the move after it writes
    // the output. The expected text counts operands and tokens from 1: the sampler is the second
    // source operand of the first instruction.
    badSampler.op(kTex, dt(0), vv(0), sampler(volume)).op(kMov, dop(), vt(0));
    mvmplus::Exception* thrown = thrownBy(
        [&] { VgalValidator::validate(badSampler.data(), badSampler.size(), false, 1, &reporter, "fragment"); });
    EXPECT_EQ(errorIdOf(thrown), 3664);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassError));
    EXPECT_EQ(messageOf(thrown),
        "Error #3664: VGAL validation failed: Unknown sampler dimension 2 for source operand 2 at token 1 of "
        "fragment program.");

    VgalAsm vertex(0);
    vertex.op(kMov, dop(), va(0));
    VgalAsm fragment(1);
    fragment.op(kMov, dop(), vv(1));
    VgalProgramUsage vertexUsage;
    VgalProgramUsage fragmentUsage;
    // Linkage compares what the two programs use, so their usage is collected first. The fragment
    // program reads varying 1 and the vertex program writes its output and no varying, which
    // leaves varying 1 without a writer.
    VgalProgramUsage::compute(vertex.data(), vertex.size(), vertexUsage);
    VgalProgramUsage::compute(fragment.data(), fragment.size(), fragmentUsage);
    thrown = thrownBy([&] { VgalValidator::checkLinkage(fragmentUsage, vertexUsage, &reporter); });
    EXPECT_EQ(messageOf(thrown),
        "Error #3632: VGAL linkage: Varying 1 is read in the fragment shader but not written to by the vertex "
        "shader.");

    // The limit is passed before the number found, while the text names them the other way round:
    // detected 29, supported 28. The final false selects the wording for the fragment program.
    thrown = thrownBy([&] { VgalErrorReporter::setNativeLimitError(reporter, 3718, 28, 29, false); });
    EXPECT_EQ(messageOf(thrown),
        "Error #3718: Too many constants used in native shader. Detected 29 but can only support 28 for fragment "
        "program.");
}

TEST_F(Context3DNatives, TextureSizesFormatsAndStreamingLevelsAreCheckedInOrder)
{
    auto i = [&](int32_t value) { return mvmplus::intAtom(core.get(), value); };
    auto cube = [&](int32_t size, const char* format, int32_t levels) {
        return call("createCubeTexture", { i(size), str(format), mvmplus::falseAtom, i(levels) });
    };
    auto flat = [&](int32_t width, int32_t height, const char* format, int32_t levels) {
        return call("createTexture", { i(width), i(height), str(format), mvmplus::trueAtom, i(levels) });
    };
    struct Case {
        mvmplus::Exception* thrown;
        int32_t error;
    };
    // The calls run while this array is being filled, and a braced list is evaluated in the order
    // written, so the loop after it only compares. A 1024 texture has eleven levels, from 1024
    // down to 1; ten streaming levels are accepted and eleven are not.
    const Case cases[] = {
        { cube(1024, "bgra", 0), 0 },
        { cube(2048, "bgra", 0), kErrorCubeTextureTooBig },
        { cube(1000, "bgra", 0), kErrorTextureNotPowerOfTwo },
        { cube(0, "bgra", 0), kErrorTextureSizeZero },
        { cube(64, "bgra", 7), kErrorStreamingLevelsTooLarge },
        { cube(64, "bgra", -1), mvmplus::kErrorInvalidParameter },
        { flat(1024, 1024, "bgra", 10), 0 },
        { flat(1024, 1024, "bgra", 11), kErrorStreamingLevelsTooLarge },
        { flat(4096, 16, "bgra", 0), kErrorTextureTooBig },
        { flat(16, 16, "rgbaFloat", 0), kErrorTextureFormatProfile },
        { flat(16, 16, "bgr", 0), mvmplus::kErrorParameterNotAccepted },
    };
    for (size_t n = 0; n < std::size(cases); ++n)
        EXPECT_EQ(cases[n].thrown ? errorIdOf(cases[n].thrown) : 0, cases[n].error) << "case " << n;
    // Two rows were accepted, one cube and one flat texture. The refused rows added nothing to
    // either budget.
    EXPECT_EQ(context->state()->budget(GpuResource::kCubeTexture).count, 1);
    EXPECT_EQ(context->state()->budget(GpuResource::kTexture).count, 1);

    Atom texture = hold(callMethod(held, "createTexture", { i(8), i(8), str("compressed"), mvmplus::trueAtom, i(0) }));
    EXPECT_EQ(context->state()->compressedCount(0), 1);
    auto* textureObject = dynamic_cast<Texture3DObject*>(mvmplus::atomObject(texture));
    ASSERT_NE(textureObject, nullptr);
    // Called twice to show that a second disposal gives nothing back again: the compressed count
    // returns to 0, and the texture count to the 1 it had before this texture was made.
    mvmplus::api::native::TextureBase_dispose(textureObject);
    mvmplus::api::native::TextureBase_dispose(textureObject);
    EXPECT_EQ(context->state()->compressedCount(0), 0);
    EXPECT_EQ(context->state()->budget(GpuResource::kTexture).count, 1);

    // The disposed check comes before the format's.
    callMethod(held, "dispose", { mvmplus::falseAtom });
    EXPECT_EQ(errorIdOf(flat(16, 16, "bgr", 0)), kErrorObjectDisposed);
}

TEST_F(Context3DNatives, ByteArrayAndMatrixConstantsKeepTheirBounds)
{
    auto i = [&](int32_t value) { return mvmplus::intAtom(core.get(), value); };
    auto u = [&](uint32_t value) { return mvmplus::uintAtom(core.get(), value); };
    Atom bytes = byteArray(40, true);
    auto fromBytes = [&](int32_t registers, uint32_t offset) {
        return call("setProgramConstantsFromByteArray", { str("fragment"), i(0), i(registers), bytes, u(offset) });
    };
    // Two registers take 32 bytes, so with 40 bytes an offset of 8 is the last that fits and 9
    // leaves 31. Unlike in the vector call, a count of -1 has no special meaning and is refused,
    // and an offset equal to the length fails even for no registers.
    EXPECT_EQ(fromBytes(2, 8), nullptr);
    EXPECT_EQ(errorIdOf(fromBytes(2, 9)), kErrorBadInputSize);
    EXPECT_EQ(errorIdOf(fromBytes(-1, 0)), kErrorBadInputSize);
    EXPECT_EQ(errorIdOf(fromBytes(0, 40)), kErrorBadInputSize);

    Matrix4x4 m;
    // Each entry holds its own index, so a register shows where its values came from. Passed
    // transposed, register 4 gets the entries 0, 4, 8 and 12, and register 5 starts with entry 1.
    for (int k = 0; k < 16; ++k)
        m.m[k] = static_cast<float>(k);
    Atom matrix = hold(Matrix3DObject::fromFloats(context, m)->toAtom());
    ASSERT_EQ(call("setProgramConstantsFromMatrix", { str("vertex"), i(4), matrix, mvmplus::trueAtom }), nullptr);
    const DrawState& state = context->state()->recording();
    EXPECT_EQ(state.vertexConstants[4][1], 4);
    EXPECT_EQ(state.vertexConstants[5][0], 1);
    EXPECT_EQ(errorIdOf(call("setProgramConstantsFromMatrix",
                  { str("vertex"), i(0), mvmplus::nullObjectAtom, mvmplus::falseAtom })),
        mvmplus::kErrorNullParameter);
}

TEST_F(Context3DNatives, ByteArrayBufferUploadsCheckOffsetsBeforeRanges)
{
    auto i = [&](int32_t value) { return mvmplus::intAtom(core.get(), value); };
    Atom indices = hold(callMethod(held, "createIndexBuffer", { i(6), str("staticDraw") }));
    // Exactly the six indices of the buffer at two bytes each, so an offset of 1 already costs a
    // whole index.
    Atom twelve = byteArray(12, true);
    auto indexUpload = [&](Atom data, int32_t offset, int32_t start, int32_t count) {
        mvmplus::Exception* thrown = thrownBy([&] {
            callMethod(indices, "uploadFromByteArray", { data, i(offset), i(start), i(count) });
        });
        return thrown ? errorIdOf(thrown) : 0;
    };
    struct Case {
        int32_t offset, start, count, error;
    };
    const Case indexCases[] = {
        { 12, 0, 0, kErrorBadInputSize }, // an offset equal to the length, even for no bytes
        { -1, 0, 1, kErrorBadInputSize },
        { 0, -1, 1, kErrorBadInputSize },
        { 0, 0, -1, kErrorBadInputSize },
        { 1, 0, 6, kErrorBadInputSize }, // 11 bytes hold five indices
        { 0, 1, 6, kErrorBadInputSize }, // past the end of the buffer
        { 0, 7, 0, kErrorBadInputSize },
        { 0, 6, 0, 0 },
        { 1, 1, 5, 0 },
    };
    for (const Case& c : indexCases)
        EXPECT_EQ(indexUpload(twelve, c.offset, c.start, c.count), c.error)
            << c.offset << " " << c.start << " " << c.count;
    auto* indexObject = dynamic_cast<IndexBuffer3DObject*>(mvmplus::atomObject(indices));
    ASSERT_NE(indexObject, nullptr);
    // The one accepted upload that wrote something covered the indices 1 to 5, so index 0 is what
    // remains. The refused calls marked nothing as written.
    EXPECT_EQ(indexObject->buffer()->unwritten().ranges(), (std::vector<UnwrittenRanges::Range> { { 0, 1 } }));
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(indices, "uploadFromByteArray", { mvmplus::nullObjectAtom, i(0), i(0), i(1) });
    });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));

    // Four vertices of two values: 32 bytes.
    Atom vertices = hold(callMethod(held, "createVertexBuffer", { i(4), i(2), str("dynamicDraw") }));
    // Four bytes more than the buffer takes, so an offset of 4 still leaves the 32 bytes needed
    // and an offset of 8 does not.
    Atom bytes = byteArray(36, true);
    auto vertexUpload = [&](Atom data, int32_t offset, int32_t start, int32_t count) {
        mvmplus::Exception* failed = thrownBy([&] {
            callMethod(vertices, "uploadFromByteArray", { data, i(offset), i(start), i(count) });
        });
        return failed ? errorIdOf(failed) : 0;
    };
    const Case vertexCases[] = {
        { 36, 0, 0, kErrorBadInputSize },
        { -4, 0, 1, kErrorBadInputSize },
        { 8, 0, 4, kErrorBadInputSize }, // 28 bytes left, 32 needed
        { 0, -1, 1, kErrorBadInputSize }, // a negative start is a huge one
        { 0, 3, 2, kErrorBadInputSize },
        { 0, 0, -1, kErrorBadInputSize },
        { 0, 4, 0, 0 },
        { 4, 0, 4, 0 },
    };
    for (const Case& c : vertexCases)
        EXPECT_EQ(vertexUpload(bytes, c.offset, c.start, c.count), c.error)
            << c.offset << " " << c.start << " " << c.count;
    auto* vertexObject = dynamic_cast<VertexBuffer3DObject*>(mvmplus::atomObject(vertices));
    ASSERT_NE(vertexObject, nullptr);
    // The last case filled the four vertices in one go, from byte 4 of the array.
    EXPECT_TRUE(vertexObject->buffer()->unwritten().empty());
    thrown = thrownBy([&] {
        callMethod(vertices, "uploadFromByteArray", { mvmplus::nullObjectAtom, i(0), i(0), i(1) });
    });
    // The class depends on the kind of buffer: a null source raised an ArgumentError on the index
    // buffer above and raises a TypeError here.
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));

    // A disposed buffer ignores bad ranges (the index buffer's null test still comes first); buffers
    // of a disposed context report that before their ranges.
    callMethod(indices, "dispose", {});
    EXPECT_EQ(indexUpload(twelve, 12, -1, -1), 0);
    EXPECT_EQ(indexUpload(mvmplus::nullObjectAtom, 0, 0, 0), mvmplus::kErrorNullParameter);
    // Made before the context is disposed, because creation fails afterwards. Its bad offset of -1
    // must then give way to the disposed error.
    Atom live = hold(callMethod(held, "createIndexBuffer", { i(6), str("staticDraw") }));
    callMethod(held, "dispose", { mvmplus::falseAtom });
    EXPECT_EQ(vertexUpload(bytes, 36, 0, 0), kErrorObjectDisposed);
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        callMethod(live, "uploadFromByteArray", { twelve, i(-1), i(0), i(0) });
    })),
        kErrorObjectDisposed);
}

TEST_F(Context3DNatives, TextureUploadsCheckFormatsLevelsAndSidesInOrder)
{
    auto i = [&](int32_t value) { return mvmplus::intAtom(core.get(), value); };
    auto u = [&](uint32_t value) { return mvmplus::uintAtom(core.get(), value); };
    // Binds the flags that the texture natives consult: 0x60 turns on strict mip levels and strict
    // texture formats, 0 turns them off. A binding stays until the next one, so the place of these
    // calls among the creations and uploads below matters.
    auto strict = [&](bool on) {
        Context3DState::CodeContext code;
        code.compatibilityFlags = on ? 0x60 : 0;
        context->state()->bindCodeContext(code);
    };
    auto texture = [&](int32_t side, const char* format) {
        return hold(callMethod(held, "createTexture", { i(side), i(side), str(format), mvmplus::falseAtom, i(0) }));
    };
    auto cube = [&](int32_t side, const char* format) {
        return hold(callMethod(held, "createCubeTexture", { i(side), str(format), mvmplus::falseAtom, i(0) }));
    };
    auto failure = [&](Atom target, const char* native, std::vector<Atom> arguments) {
        mvmplus::Exception* thrown = thrownBy([&] { callMethod(target, native, arguments); });
        return thrown ? errorIdOf(thrown) : 0;
    };
    Atom four = byteArray(4, true);

    // A 1 x 1 texture: level 1 is refused only under strict mip levels, level 2 always.
    strict(false);
    Atom loose = texture(1, "bgra");
    strict(true);
    // The two textures differ only in the flags bound when they were created. The level checks
    // below run with the strict flags, and the loose texture still takes level 1, so a texture
    // keeps the level rule of its creation.
    Atom tight = texture(1, "bgra");
    struct Case {
        Atom target;
        uint32_t offset, level;
        int32_t error;
    };
    // One pixel takes the whole four bytes, so an offset of 1 leaves three and fails like an
    // offset at the very end.
    const Case levels[] = {
        { loose, 0, 0, 0 },
        { loose, 0, 1, 0 },
        { loose, 0, 2, kErrorMipLevelTooLarge },
        { tight, 0, 0, 0 },
        { tight, 0, 1, kErrorMipLevelTooLarge },
        { tight, 0, 2, kErrorMipLevelTooLarge },
        { tight, 4, 0, kErrorBadInputSize }, // an offset equal to the length
        { tight, 1, 0, kErrorBadInputSize },
    };
    for (const Case& c : levels)
        EXPECT_EQ(failure(c.target, "uploadFromByteArray", { four, u(c.offset), u(c.level) }), c.error)
            << (c.target == loose ? "loose " : "strict ") << c.offset << " " << c.level;

    // Level 1 of a 512 x 512 texture from a bitmap; a block format takes pixels only when strict.
    Atom bitmap = hold(construct(mvmplus::api::ClassNumber::BitmapData, { i(512), i(512) }));
    Atom large = texture(512, "bgra");
    ASSERT_EQ(failure(large, "uploadFromBitmapData", { bitmap, u(1) }), 0);
    auto* largeObject = dynamic_cast<Texture3DObject*>(mvmplus::atomObject(large));
    ASSERT_NE(largeObject, nullptr);
    // A set bit marks a level without data. Level 1 has been uploaded and level 0 has not, so of
    // the two lowest bits just the first is set.
    EXPECT_EQ(largeObject->texture()->missingMask() & 3u, 1u);
    Atom compressed = texture(8, "compressed");
    EXPECT_EQ(failure(compressed, "uploadFromBitmapData", { bitmap, u(0) }), 0);
    strict(false);
    Atom looseCompressed = texture(8, "compressed");
    EXPECT_EQ(failure(looseCompressed, "uploadFromBitmapData", { bitmap, u(0) }), kErrorTextureFormatMismatch);
    EXPECT_EQ(failure(looseCompressed, "uploadFromByteArray", { four, u(0), u(0) }), kErrorTextureFormatMismatch);
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(large, "uploadFromBitmapData", { mvmplus::nullObjectAtom, u(0) });
    });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));

    // Cubes: a face of edge x edge pixels; the side is checked after the context.
    strict(true);
    // Each face has 4 x 4 pixels of four bytes, which is the whole 64-byte array, so an offset of
    // 1 is one byte short. Byte uploads to a cube pass offset, side and level; bitmap uploads pass
    // side and level.
    Atom sides = cube(4, "bgra");
    Atom bytes = byteArray(64, true);
    EXPECT_EQ(failure(sides, "uploadFromByteArray", { bytes, u(0), u(5), u(0) }), 0);
    EXPECT_EQ(failure(sides, "uploadFromByteArray", { bytes, u(1), u(5), u(0) }), kErrorBadInputSize);
    EXPECT_EQ(failure(sides, "uploadFromByteArray", { bytes, u(0), u(6), u(0) }), kErrorCubeSideOutOfRange);
    EXPECT_EQ(failure(sides, "uploadFromBitmapData", { bitmap, u(6), u(0) }), kErrorCubeSideOutOfRange);
    // An edge of 4 halves to 2 and then 1, so the last level is 2 and level 4 is refused.
    EXPECT_EQ(failure(sides, "uploadFromBitmapData", { bitmap, u(2), u(4) }), kErrorMipLevelTooLarge);
    auto* sidesObject = dynamic_cast<TextureCube3DObject*>(mvmplus::atomObject(sides));
    ASSERT_NE(sidesObject, nullptr);
    // A clear bit 0 means that level 0 of side 5 has its data, from the one accepted upload to
    // that side.
    EXPECT_EQ(sidesObject->texture()->faceMask(5) & 1u, 0u);
    strict(false);
    // Made with the loose flags, a block-format cube refuses a bitmap and raw bytes alike, just as
    // the flat texture did above.
    Atom blocks = cube(8, "compressed");
    EXPECT_EQ(failure(blocks, "uploadFromBitmapData", { bitmap, u(0), u(0) }), kErrorTextureFormatMismatch);
    EXPECT_EQ(failure(blocks, "uploadFromByteArray", { bytes, u(0), u(0), u(0) }), kErrorTextureFormatMismatch);

    // A disposed texture ignores any upload but a null source; a disposed context's textures report
    // it before the side.
    mvmplus::api::native::TextureBase_dispose(largeObject);
    mvmplus::api::native::TextureBase_dispose(largeObject);
    // Offset 9 lies past the four bytes and level 30 past the texture's last level, so a live
    // texture would refuse this call.
    EXPECT_EQ(failure(large, "uploadFromByteArray", { four, u(9), u(30) }), 0);
    callMethod(held, "dispose", { mvmplus::falseAtom });
    EXPECT_EQ(failure(sides, "uploadFromByteArray", { bytes, u(0), u(6), u(0) }), kErrorObjectDisposed);
    EXPECT_EQ(failure(tight, "uploadFromBitmapData", { bitmap, u(9) }), kErrorObjectDisposed);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// A live standardExtended context over a recording core, whose resources can be drawn into.
class RecordedContext3D : public Stage3DNatives {
protected:
    // The two core settings come before service(), because the core is made there and reads them
    // then. The requested profile and the core's profile agree, so the context is a
    // standardExtended one.
    RecordedContext3D()
    {
        cores.recording = true;
        cores.coreProfile = Context3DState::kStandardExtended;
        listen("context3DCreate");
        callMethod(layer, "requestContext3D", { str("auto"), str("standardExtended") });
        native->service();
        context = native->context3D();
        held = hold(context->toAtom());
        recorded = cores.recorded;
    }
    Atom i(int32_t value) { return mvmplus::intAtom(core.get(), value); }
    Atom u(uint32_t value) { return mvmplus::uintAtom(core.get(), value); }
    // Reduces a call to a number for the tables of cases: 0 when it returns, else the error id. An
    // exception whose id is 0 would look like success here, so a test that expects one has to
    // catch the exception itself.
    int32_t failure(Atom target, const char* name, const std::vector<Atom>& arguments)
    {
        mvmplus::Exception* thrown = thrownBy([&] { callMethod(target, name, arguments); });
        return thrown ? errorIdOf(thrown) : 0;
    }
    // The same reduction for natives that are called directly and not through a script method.
    int32_t failure(const std::function<void()>& call)
    {
        mvmplus::Exception* thrown = thrownBy(call);
        return thrown ? errorIdOf(thrown) : 0;
    }
    void configure(int32_t width, int32_t height)
    {
        callMethod(held, "configureBackBuffer", { i(width), i(height), i(0), mvmplus::falseAtom });
    }
    // Grown by its length alone. Unlike byteArray() above it sets no byte order, so a caller that
    // uploads a program has to set one.
    Atom bytes(uint32_t length)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { cls->toAtom() };
        Atom array = hold(cls->construct(0, argv));
        toplevel->setPublicProperty(array, "length", mvmplus::uintAtom(core.get(), length));
        return array;
    }
    Context3DObject* context = nullptr;
    testing::RecordingContext3D* recorded = nullptr;
    Atom held = mvmplus::undefinedAtom;
};

// The 32-bit pixel of a BitmapData as stored (premultiplied 0xAARRGGBB).
uint32_t storedPixel(Atom bitmap, int32_t x, int32_t y)
{
    auto* object = dynamic_cast<BitmapDataObject*>(mvmplus::atomObject(bitmap));
    PixelBuffer* pixels = object && object->surface() ? object->surface()->pixels() : nullptr;
    // A missing or unusable surface gives a value that none of the tests expects. Once the lock
    // has succeeded, the function must reach the unlock below before it returns.
    if (!pixels || !pixels->lockPixels(nullptr, 0))
        return 0xDEADBEEF;
    const int32_t line = pixels->isBottomUp() ? pixels->height() - 1 - y : y;
    uint32_t value = 0;
    std::memcpy(&value, pixels->baseAddress() + static_cast<ptrdiff_t>(line) * pixels->rowBytes() + x * 4, 4);
    pixels->unlockPixels(0);
    return value;
}

// Pixels stored into a block-format texture come between its begin- and end-update; a cube counts
// only the two plain block formats for its bitmap uploads, all four for its byte uploads.
TEST_F(RecordedContext3D, BlockFormatUploadsAreBracketedByTheTexturesUpdates)
{
    // Strict formats are bound before the textures are made, because a block-format texture under
    // loose flags refuses both a bitmap and raw bytes, and no upload would take place.
    Context3DState::CodeContext code;
    code.compatibilityFlags = 0x60;
    context->state()->bindCodeContext(code);
    Atom bitmap = hold(construct(mvmplus::api::ClassNumber::BitmapData, { i(8), i(8) }));
    Atom pixels = bytes(8 * 8 * 4);
    // Finds the recording texture behind a script object, flat or cube, and returns its two
    // counters. For anything else both are -1, which no case expects.
    auto updates = [](Atom texture) {
        GpuResource* resource = nullptr;
        if (auto* flat = dynamic_cast<Texture3DObject*>(mvmplus::atomObject(texture)))
            resource = flat->texture();
        else if (auto* cube = dynamic_cast<TextureCube3DObject*>(mvmplus::atomObject(texture)))
            resource = cube->texture();
        if (auto* recordedFlat = dynamic_cast<testing::RecordingTexture*>(resource))
            return std::make_pair(recordedFlat->updatesBegun, recordedFlat->updatesEnded);
        if (auto* recordedCube = dynamic_cast<testing::RecordingCubeTexture*>(resource))
            return std::make_pair(recordedCube->updatesBegun, recordedCube->updatesEnded);
        return std::make_pair(-1, -1);
    };
    struct Case {
        bool cube;
        const char* format;
        bool fromBitmap;
        int32_t bracketed;
    };
    const Case cases[] = {
        { false, "compressed", true, 1 },
        { false, "compressedAlphaSRGB", false, 1 },
        { false, "bgra", true, 0 },
        { false, "bgra", false, 0 },
        { true, "compressedAlpha", true, 1 },
        { true, "compressedSRGB", true, 0 },
        { true, "compressedSRGB", false, 1 },
        { true, "bgra", true, 0 },
    };
    for (const Case& c : cases) {
        Atom texture = c.cube
            ? hold(callMethod(held, "createCubeTexture", { i(8), str(c.format), mvmplus::falseAtom, i(0) }))
            : hold(callMethod(held, "createTexture", { i(8), i(8), str(c.format), mvmplus::falseAtom, i(0) }));
        // The argument list depends on the case: the source, then an offset for bytes, then a side
        // for cubes, then the level. A flat bitmap upload is therefore just source and level.
        std::vector<Atom> arguments { c.fromBitmap ? bitmap : pixels };
        if (!c.fromBitmap)
            arguments.push_back(u(0));
        if (c.cube)
            arguments.push_back(u(0));
        arguments.push_back(u(0));
        EXPECT_EQ(failure(texture, c.fromBitmap ? "uploadFromBitmapData" : "uploadFromByteArray", arguments), 0)
            << c.format;
        // Begin and end are compared as a pair, so an update that was opened and not closed fails
        // the case.
        EXPECT_EQ(updates(texture), std::make_pair(c.bracketed, c.bracketed))
            << (c.cube ? "cube " : "") << c.format << (c.fromBitmap ? " from a bitmap" : " from bytes");
    }
}

// A texture the core made but whose validity check fails is refused with Error 3684 and its memory
// given back: the same texture fits once the core makes valid ones again.
TEST_F(RecordedContext3D, AnInvalidNewTextureIsRefused)
{
    // Memory and counts of both kinds are added into one number. If it is the same before and
    // after, the refused textures kept neither memory nor a place in the budget.
    auto used = [&] {
        return recorded->budget(GpuResource::kTexture).memory + recorded->budget(GpuResource::kCubeTexture).memory
            + recorded->budget(GpuResource::kTexture).count + recorded->budget(GpuResource::kCubeTexture).count;
    };
    const int64_t before = used();
    recorded->invalidTextures = true;
    EXPECT_EQ(failure(held, "createTexture", { i(64), i(64), str("bgra"), mvmplus::falseAtom, i(0) }),
        kErrorTextureCreationFailed);
    EXPECT_EQ(failure(held, "createCubeTexture", { i(64), str("bgra"), mvmplus::falseAtom, i(0) }),
        kErrorTextureCreationFailed);
    EXPECT_EQ(used(), before);
    recorded->invalidTextures = false;
    EXPECT_EQ(failure(held, "createTexture", { i(64), i(64), str("bgra"), mvmplus::falseAtom, i(0) }), 0);
}

TEST_F(RecordedContext3D, DrawToBitmapDataFillsOnlyTheOverlapWithNoColourAboveAlpha)
{
    // Larger than the back buffer on both sides, 100 x 80 against 64 x 48, and filled with
    // transparent zero, so a pixel that was not copied can be recognised.
    Atom bitmap = hold(construct(mvmplus::api::ClassNumber::BitmapData, { i(100), i(80), mvmplus::trueAtom, u(0) }));
    // Not configured yet: nothing happens.
    EXPECT_EQ(failure(held, "drawToBitmapData", { bitmap }), 0);
    configure(64, 48);
    // Before a clear the core's read-back check raises its own error.
    EXPECT_EQ(failure(held, "drawToBitmapData", { bitmap }), 3692);
    callMethod(held, "clear", { i(0), i(0), i(0), i(1), i(1), u(0), u(0xFFFFFFFF) });
    // The back buffer's pixels: 0x40 alpha over blue 0x30, and a row whose blue exceeds its alpha.
    recorded->readBack = [](PixelStore* store) {
        store->lockBits(1);
        for (int32_t y = 0; y < store->getHeight(); ++y) {
            uint8_t* row = store->getPixels() + static_cast<ptrdiff_t>(y) * store->rowBytes();
            for (int32_t x = 0; x < store->getWidth(); ++x) {
                // The bytes are blue, green, red and alpha, which read as the number 0x40102030 on
                // a little-endian machine. Row 5 gets a blue of 0x90, more than its alpha of 0x40.
                const uint8_t pixel[4] = { static_cast<uint8_t>(y == 5 ? 0x90 : 0x30), 0x20, 0x10, 0x40 };
                std::memcpy(row + x * 4, pixel, 4);
            }
        }
        store->unlockBits();
    };
    // Three draws are counted without drawing anything, so that the return to 0 checked further
    // down has something to reset.
    for (int32_t draws = 0; draws < 3; ++draws)
        context->state()->reserveDrawCall();
    ASSERT_EQ(failure(held, "drawToBitmapData", { bitmap }), 0);
    EXPECT_EQ(storedPixel(bitmap, 0, 0), 0x40102030u);
    EXPECT_EQ(storedPixel(bitmap, 63, 47), 0x40102030u);
    // In a premultiplied pixel no colour may exceed the alpha, so the copy raises the alpha to the
    // largest colour: 0x40 becomes 0x90 and the colours stay as they were.
    EXPECT_EQ(storedPixel(bitmap, 10, 5), 0x90102090u);
    // Outside the back buffer's 64 x 48 the bitmap keeps its pixels.
    EXPECT_EQ(storedPixel(bitmap, 64, 0), 0u);
    EXPECT_EQ(storedPixel(bitmap, 0, 48), 0u);
    EXPECT_EQ(storedPixel(bitmap, 99, 79), 0u);
    // The frame's draw calls start again.
    EXPECT_EQ(context->state()->frameDrawCalls(), 0);

    // A smaller bitmap takes the back buffer's top-left corner.
    Atom small = hold(construct(mvmplus::api::ClassNumber::BitmapData, { i(8), i(8), mvmplus::trueAtom, u(0) }));
    ASSERT_EQ(failure(held, "drawToBitmapData", { small }), 0);
    EXPECT_EQ(storedPixel(small, 7, 7), 0x40102030u);
    EXPECT_EQ(storedPixel(small, 7, 5), 0x90102090u);

    mvmplus::Exception* thrown = thrownBy([&] { callMethod(held, "drawToBitmapData", { mvmplus::nullObjectAtom }); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    callMethod(held, "dispose", { mvmplus::falseAtom });
    EXPECT_EQ(failure(held, "drawToBitmapData", { bitmap }), kErrorObjectDisposed);
}

TEST_F(RecordedContext3D, InstancedDrawsAndBuffersNeedTheExtendedProfileAndACount)
{
    Atom indices = hold(callMethod(held, "createIndexBuffer", { i(3), str("staticDraw") }));
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(held, "drawTrianglesInstanced", { indices, i(-1), i(0), i(1) });
    });
    EXPECT_EQ(errorIdOf(thrown), kErrorNegativeNumberParameter);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassRangeError));
    // With error checking off a draw the core refuses returns quietly; the core saw the instances.
    EXPECT_EQ(failure(held, "drawTrianglesInstanced", { indices, i(3), i(0), i(1) }), 0);
    EXPECT_EQ(context->state()->recording().numInstances, 3);
    // The call with -1 instances stopped before it reached the frame's counter, and the draw that
    // the core refused was counted all the same.
    EXPECT_EQ(context->state()->frameDrawCalls(), 1);

    struct Case {
        int32_t vertices, values, instances;
        int32_t error;
    };
    // The row { -1, 2, 0 } breaks two rules and reports the size, so negative sizes are checked
    // before the instance count. In the other rows the count of 1 or 2 is fine and the size
    // decides.
    const Case cases[] = {
        { 4, 2, 0, kErrorInstanceCountNotPositive },
        { -1, 2, 0, mvmplus::kErrorInvalidParameter },
        { 65536, 2, 1, kErrorBufferTooBig },
        { 4, 65, 1, kErrorBufferTooBig },
        { 0, 2, 1, kErrorBufferZeroSize },
        { 65535, 2, 2, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(held, "createVertexBufferForInstances",
                      { i(c.vertices), i(c.values), i(c.instances), str("staticDraw") }),
            c.error)
            << c.vertices << " " << c.values << " " << c.instances;
    Atom perInstance = callMethod(held, "createVertexBufferForInstances", { i(4), i(2), i(3), str("dynamicDraw") });
    auto* buffer = dynamic_cast<VertexBuffer3DObject*>(mvmplus::atomObject(perInstance));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->buffer()->instancesPerElement(), 3);

    // Below standardExtended both refuse with 3787, before the count or the context's state.
    context->state()->setProfile(Context3DState::kStandard);
    EXPECT_EQ(failure(held, "drawTrianglesInstanced", { indices, i(1), i(0), i(1) }), kErrorExtendedProfileRequired);
    EXPECT_EQ(failure(held, "createVertexBufferForInstances", { i(4), i(2), i(0), str("staticDraw") }),
        kErrorExtendedProfileRequired);
}

TEST_F(RecordedContext3D, RenderToTextureChecksSelectorsOutputsAndTheProfile)
{
    auto* self = context;
    Atom plain = hold(callMethod(held, "createTexture", { i(64), i(64), str("bgra"), mvmplus::trueAtom, i(0) }));
    Atom cube = hold(callMethod(held, "createCubeTexture", { i(64), str("bgra"), mvmplus::trueAtom, i(0) }));
    Atom rectangle = hold(callMethod(held, "createRectangleTexture", { i(60), i(40), str("bgra"), mvmplus::trueAtom }));
    auto object = [](Atom texture) { return dynamic_cast<TextureBase3DObject*>(mvmplus::atomObject(texture)); };
    struct Case {
        Atom texture;
        int32_t type, selector, output;
        int32_t error;
    };
    // Type 1 is a flat texture, 2 a cube and 3 a rectangle. A cube's selector names a side from 0
    // to 5, while 1 is already too much for the other two kinds. Output index 4 is out of range,
    // and it is checked even when the texture is null.
    const Case cases[] = {
        { plain, 1, 1, 0, kErrorTextureSurfaceSelector },
        { cube, 2, 6, 0, kErrorCubeSurfaceSelector },
        { cube, 2, -1, 0, kErrorCubeSurfaceSelector },
        { rectangle, 3, 1, 0, kErrorRectangleSurfaceSelector },
        { plain, 1, 0, 4, kErrorColorOutputIndexOutOfRange },
        { plain, 1, 0, -1, kErrorColorOutputIndexOutOfRange },
        { mvmplus::nullObjectAtom, 1, 0, 4, kErrorColorOutputIndexOutOfRange },
        // Another type with a texture does nothing at all, even with a bad output index.
        { plain, 4, 7, 9, 0 },
        { cube, 2, 5, 1, 0 },
        { rectangle, 3, 0, 2, 0 },
    };
    for (const Case& c : cases) {
        mvmplus::Exception* thrown = thrownBy([&] {
            // The native is called directly because it takes the type as an argument of its own,
            // which lets a case pair a texture with a type that does not fit it.
            mvmplus::api::native::Context3D_setRenderToTextureInternal(self,
                mvmplus::atomIsNull(c.texture) ? nullptr : object(c.texture), c.type, false, 0, c.selector, c.output);
        });
        EXPECT_EQ(thrown ? errorIdOf(thrown) : 0, c.error) << c.type << " " << c.selector << " " << c.output;
        if (thrown) {
            EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
        }
    }
    const DrawState& state = context->state()->recording();
    // Read after the loop, so these are the bindings left by the two accepted rows. The refused
    // rows in between did not disturb them.
    EXPECT_EQ(state.renderTargets[1].texture, object(cube)->resource());
    EXPECT_EQ(state.renderTargets[1].surfaceSelector, 5);
    EXPECT_EQ(state.renderTargets[2].texture, object(rectangle)->resource());
    // The type-4 call bound nothing.
    EXPECT_EQ(state.renderTargets[0].texture, nullptr);
    // An anti-alias above 8 is 8.
    mvmplus::api::native::Context3D_setRenderToTextureInternal(self, object(plain), 1, true, 20, 0, 0);
    EXPECT_EQ(state.renderTargets[0].texture, object(plain)->resource());
    EXPECT_EQ(state.renderTargets[0].antiAlias, 8);

    // More than one output below the standard profile: 3724 for content before version 30, else 3779.
    context->state()->setProfile(Context3DState::kBaselineExtended);
    // Output 1 is the lowest index that needs more than one target, so this call passes or fails
    // by the profile alone.
    auto secondOutput
        = [&] { mvmplus::api::native::Context3D_setRenderToTextureInternal(self, object(plain), 1, false, 0, 0, 1); };
    EXPECT_EQ(failure(secondOutput), kErrorStandardProfileRequired);
    player.setContentVersionOverride(30);
    EXPECT_EQ(failure(secondOutput), kErrorStandardProfileOrAboveRequired);
    player.setContentVersionOverride(0);
}

// The library's setTextureAt binds each texture class through its own native; setRenderToTexture
// passes the texture's kind on (the kind's selector rule applies) and refuses a video texture.
TEST_F(RecordedContext3D, TheLibrarysTextureAndTargetCallsPassEachTextureByItsClass)
{
    auto object = [](Atom texture) { return dynamic_cast<TextureBase3DObject*>(mvmplus::atomObject(texture)); };
    Atom plain = hold(callMethod(held, "createTexture", { i(64), i(64), str("bgra"), mvmplus::trueAtom, i(0) }));
    Atom cube = hold(callMethod(held, "createCubeTexture", { i(64), str("bgra"), mvmplus::trueAtom, i(0) }));
    Atom rectangle = hold(callMethod(held, "createRectangleTexture", { i(60), i(40), str("bgra"), mvmplus::trueAtom }));
    Atom video = hold(callMethod(held, "createVideoTexture", {}));
    const DrawState& state = context->state()->recording();
    const Atom textures[4] = { plain, cube, rectangle, video };
    // Sampler n receives textures[n], so a native that bound the wrong slot would show up as a
    // null or as another texture's resource.
    for (int32_t sampler = 0; sampler < 4; ++sampler) {
        callMethod(held, "setTextureAt", { i(sampler), textures[sampler] });
        EXPECT_EQ(state.textures[sampler], object(textures[sampler])->resource()) << sampler;
    }
    callMethod(held, "setTextureAt", { i(1), mvmplus::nullObjectAtom });
    EXPECT_EQ(state.textures[1], nullptr);
    EXPECT_EQ(failure(held, "setTextureAt", { i(16), plain }), mvmplus::kErrorIndexOutOfBounds);

    // The selector rule of the texture's own kind.
    EXPECT_EQ(failure(held, "setRenderToTexture", { plain, mvmplus::falseAtom, i(0), i(1), i(0) }),
        kErrorTextureSurfaceSelector);
    EXPECT_EQ(
        failure(held, "setRenderToTexture", { cube, mvmplus::falseAtom, i(0), i(6), i(0) }), kErrorCubeSurfaceSelector);
    EXPECT_EQ(failure(held, "setRenderToTexture", { rectangle, mvmplus::falseAtom, i(0), i(1), i(0) }),
        kErrorRectangleSurfaceSelector);
    callMethod(held, "setRenderToTexture", { cube, mvmplus::falseAtom, i(0), i(5), i(0) });
    EXPECT_EQ(state.renderTargets[0].texture, object(cube)->resource());
    EXPECT_EQ(state.renderTargets[0].surfaceSelector, 5);
    callMethod(held, "setRenderToTexture", { mvmplus::nullObjectAtom, mvmplus::falseAtom, i(0), i(0), i(0) });
    EXPECT_EQ(state.renderTargets[0].texture, nullptr);
    // Binds a known target first, so that the end of the test can tell a refused call from one
    // that cleared or replaced the binding.
    callMethod(held, "setRenderToTexture", { rectangle, mvmplus::falseAtom, i(0), i(0), i(0) });
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(held, "setRenderToTexture", { video, mvmplus::falseAtom, i(0), i(0), i(0) });
    });
    // Asserted on its own because this exception has a text and no number. Its error id is 0, the
    // same value that failure() gives for a call that returned.
    ASSERT_NE(thrown, nullptr);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), 0);
    EXPECT_EQ(messageOf(thrown),
        "texture argument not derived from TextureBase (can be Texture, CubeTexture, or if supported, "
        "RectangleTexture)");
    // The refused call left the target as it was.
    EXPECT_EQ(state.renderTargets[0].texture, object(rectangle)->resource());
}

TEST_F(RecordedContext3D, RectangleTexturesFollowTheirCreationAndUploadRules)
{
    // Returns the error id, or 0 when a texture was made. The texture itself is dropped, so tests
    // that go on to use one create it separately.
    auto create = [&](int32_t width, int32_t height, const char* format, bool target = true) {
        return failure(held, "createRectangleTexture",
            { i(width), i(height), str(format), target ? mvmplus::trueAtom : mvmplus::falseAtom });
    };
    struct Case {
        int32_t width, height;
        const char* format;
        int32_t error;
    };
    // Either side may reach 4096, and no power of two is asked for, since 30 x 20 passes. An
    // unknown format text is a parameter that is not accepted, while a known block format has an
    // error of its own.
    const Case cases[] = {
        { 0, 20, "bgra", kErrorTextureSizeZero },
        { 30, 20, "compressed", kErrorRectangleTextureFormat },
        { 30, 20, "compressedAlpha", kErrorRectangleTextureFormat },
        { 30, 20, "unknown", mvmplus::kErrorParameterNotAccepted },
        { 4097, 20, "bgra", kErrorRectangleTextureTooBig },
        { 20, 4097, "bgra", kErrorRectangleTextureTooBig },
        { 4096, 30, "bgra", 0 },
        { 30, 20, "bgra", 0 },
        { 30, 20, "rgbaHalfFloat", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(create(c.width, c.height, c.format), c.error) << c.width << "x" << c.height << " " << c.format;
    // The render-target flag only says whether the texture is optimised for it.
    EXPECT_EQ(create(30, 20, "bgra", false), 0);
    // A rectangle texture is budgeted at its top level alone.
    const int64_t before = context->state()->budget(GpuResource::kRectangleTexture).memory;
    Atom texture = hold(callMethod(held, "createRectangleTexture", { i(30), i(20), str("bgra"), mvmplus::falseAtom }));
    // 30 x 20 pixels of four bytes are 2400. Charging the smaller levels as well would give more.
    EXPECT_EQ(context->state()->budget(GpuResource::kRectangleTexture).memory - before, 30 * 20 * 4);

    auto* object = dynamic_cast<TextureRectangle3DObject*>(mvmplus::atomObject(texture));
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(object->texture()->isComplete(true));
    // 2404 bytes, four more than the texture takes: offset 4 leaves exactly 2400, offset 5 leaves
    // 2399, and an offset equal to the length is refused too.
    Atom enough = bytes(30 * 20 * 4 + 4);
    EXPECT_EQ(failure(texture, "uploadFromByteArray", { enough, u(5) }), kErrorBadInputSize);
    EXPECT_EQ(failure(texture, "uploadFromByteArray", { enough, u(30 * 20 * 4 + 4) }), kErrorBadInputSize);
    EXPECT_EQ(failure(texture, "uploadFromByteArray", { enough, u(4) }), 0);
    EXPECT_TRUE(object->texture()->isComplete(true));
    Atom bitmap = hold(construct(mvmplus::api::ClassNumber::BitmapData, { i(30), i(20) }));
    EXPECT_EQ(failure(texture, "uploadFromBitmapData", { bitmap }), 0);
    mvmplus::Exception* thrown
        = thrownBy([&] { callMethod(texture, "uploadFromBitmapData", { mvmplus::nullObjectAtom }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));

    // A baselineConstrained context makes none: 3765 before content version 30, else 3782.
    context->state()->setProfile(Context3DState::kBaselineConstrained);
    EXPECT_EQ(create(30, 20, "bgra"), kErrorBaselineProfileRequired);
    player.setContentVersionOverride(30);
    EXPECT_EQ(create(30, 20, "bgra"), kErrorBaselineProfileOrAboveRequired);
    player.setContentVersionOverride(0);
    context->state()->setProfile(Context3DState::kBaseline);
    // Baseline makes rectangle textures again, so what fails now is the format: the same call
    // passed under standardExtended in the table above.
    EXPECT_EQ(create(30, 20, "rgbaHalfFloat"), kErrorTextureFormatProfile);

    // After the context went, too little data is still a size error; enough data finds it gone.
    callMethod(held, "dispose", { mvmplus::falseAtom });
    EXPECT_EQ(failure(texture, "uploadFromByteArray", { bytes(8), u(0) }), kErrorBadInputSize);
    EXPECT_EQ(failure(texture, "uploadFromByteArray", { enough, u(0) }), kErrorObjectDisposed);
    EXPECT_EQ(failure(texture, "uploadFromBitmapData", { bitmap }), kErrorObjectDisposed);
    EXPECT_EQ(create(30, 20, "bgra"), kErrorObjectDisposed);
}

// What a profiling peer reads of the 3-D calls: each record's label, whether it is a span, its
// value's type and its members shown as text (numbers, true/false, "bytes N" for byte arrays,
// "null").
struct Captured {
    std::string label;
    bool span = false;
    // The class name of the record's value, left empty when the value is not a dynamic object.
    std::string type;
    std::map<std::string, std::string> members;
    std::string operator[](const char* member) const
    {
        // A member that was not sent reads as "(none)", which differs from the "null" of a member
        // sent without a value, so a missing or misspelt name cannot match an expected text.
        auto found = members.find(member);
        return found != members.end() ? found->second : "(none)";
    }
};

std::string shown(const AmfValue& value)
{
    switch (value.kind()) {
    case kAmfFalse:
        return "false";
    case kAmfTrue:
        return "true";
    case kAmfInteger:
        return std::to_string(value.asInt());
    case kAmfDouble: {
        char text[32];
        // Seventeen significant digits are enough to tell two different doubles apart, and simple
        // values stay short: 0.5 prints as 0.5 and 1 as 1.
        std::snprintf(text, sizeof(text), "%.17g", value.asDouble());
        return text;
    }
    default:
        break;
    }
    // Byte arrays are compared by their length alone. An object of another kind shows as "?",
    // which no expected value uses.
    if (auto* bytes = dynamic_cast<AmfByteStream*>(value.asObject()))
        return "bytes " + std::to_string(bytes->length());
    return value.isNullish() ? "null" : "?";
}

std::vector<Captured> captured(test::RenderReportStream& stream)
{
    std::vector<Captured> out;
    // Keeps the order of the stream, so tests can address a record by its position. The filter
    // selects the 3-D records and leaves out others such as the player's version.
    for (const test::DecodedRecord& record : stream.records(".3d.")) {
        Captured entry;
        entry.label = record.name();
        entry.span = record.className == ".spanValue";
        if (auto* object = dynamic_cast<AmfDynamicObject*>(record["value"].asObject()))
            entry.type = object->amfClass()->className();
        for (const auto& member : record.inner("value"))
            entry.members[member.first] = shown(member.second);
        out.push_back(std::move(entry));
    }
    return out;
}

// The records name a script object by its address, written as a decimal number. The text therefore
// has to be taken from the same object that the call received or returned.
std::string idText(Atom object) { return std::to_string(reinterpret_cast<uintptr_t>(mvmplus::atomObject(object))); }

class CapturedContext3D : public RecordedContext3D {
protected:
    // For chosen values, where numbers() counts up from 1. The indices have to be those of a
    // triangle.
    Atom indexVector(std::vector<uint32_t> values)
    {
        mvmplus::TypedVectorObject* vector = mvmplus::newVectorOfLength(
            toplevel, toplevel->builtinClass(mvmplus::kClassUint), static_cast<uint32_t>(values.size()));
        for (size_t n = 0; n < values.size(); ++n)
            vector->setAt(static_cast<uint32_t>(n), u(values[n]));
        return hold(vector->toAtom());
    }
    // The values travel as doubles, which is why the capture records below count eight bytes for
    // each of them.
    Atom numberVector(std::vector<double> values)
    {
        mvmplus::TypedVectorObject* vector = mvmplus::newVectorOfLength(
            toplevel, toplevel->builtinClass(mvmplus::kClassNumber), static_cast<uint32_t>(values.size()));
        for (size_t n = 0; n < values.size(); ++n)
            vector->setAt(static_cast<uint32_t>(n), mvmplus::numberAtom(core.get(), values[n]));
        return hold(vector->toAtom());
    }
    Atom program(const std::vector<uint8_t>& code)
    {
        // The length is set before the copy so that the buffer has room for the code. The byte
        // order is set because an upload refuses a program in a big-endian array.
        Atom array = bytes(static_cast<uint32_t>(code.size()));
        toplevel->setPublicProperty(array, "endian", str("littleEndian"));
        auto* object = dynamic_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(array));
        std::memcpy(const_cast<uint8_t*>(object->buffer().data()), code.data(), code.size());
        return array;
    }
    // A triangle's buffers and a program that draws it, made and uploaded by the script's calls.
    // A call that must not throw.
    Atom step(Atom target, const char* name, const std::vector<Atom>& arguments)
    {
        // When the call throws, its name and message go into the test's report and the result
        // stays undefined. The sequence then carries on, so one broken call does not hide what the
        // later ones do.
        Atom result = mvmplus::undefinedAtom;
        mvmplus::Exception* thrown = thrownBy([&] { result = callMethod(target, name, arguments); });
        EXPECT_EQ(thrown, nullptr) << name << ": " << (thrown ? messageOf(thrown) : "");
        return result;
    }
    // Makes one full frame: resources, back buffer, clear, uploads, bindings, program, constants,
    // a draw and a present. The capture test below names the records by position, so adding,
    // dropping or moving a step here shifts its table.
    void drawOneTriangle()
    {
        indices = hold(step(held, "createIndexBuffer", { i(3), str("staticDraw") }));
        vertices = hold(step(held, "createVertexBuffer", { i(3), i(2), str("staticDraw") }));
        shader = hold(step(held, "createProgram", {}));
        step(held, "configureBackBuffer", { i(64), i(64), i(2), mvmplus::trueAtom });
        // Depth 5 and stencil 1000 lie outside their ranges, so the record shows whether it holds
        // the values given or those the core received.
        step(held, "clear", { num(0.5), num(0), num(0), num(1), num(5), u(1000), u(7) });
        step(indices, "uploadFromVector", { indexVector({ 0, 1, 2 }), i(0), i(3) });
        // Three vertices of two values use six numbers. The two nines are surplus and must not
        // turn up in the record's bytes.
        step(vertices, "uploadFromVector", { numberVector({ -1, -1, 1, -1, 0, 1, 9, 9 }), i(0), i(3) });
        step(held, "setVertexBufferAt", { i(0), vertices, i(0), str("float2") });
        // An offset and a format are given although there is no buffer, so the record can show
        // that both are sent as 0.
        step(held, "setVertexBufferAt", { i(1), mvmplus::nullObjectAtom, i(5), str("float3") });
        using namespace vgal;
        using namespace testing;
        VgalAsm vertex(0);
        vertex.op(kMov, dop(), va(0));
        VgalAsm colour(1);
        colour.op(kMov, dop(), vc(0));
        // Kept so that a test can compare the recorded vertex program's length with the code that
        // was uploaded.
        vertexCode = vertex.bytes;
        step(shader, "upload", { program(vertex.bytes), program(colour.bytes) });
        step(held, "setProgram", { shader });
        // Eight numbers and a count of -1 fill two whole registers, the number the record must
        // report.
        step(held, "setProgramConstantsFromVector",
            { str("fragment"), i(0), numberVector({ 1, 0, 0, 1, 0, 1, 0, 1 }), i(-1) });
        step(held, "drawTriangles", { indices, i(0), i(1) });
        step(held, "present", {});
    }
    Atom indices = mvmplus::undefinedAtom;
    Atom vertices = mvmplus::undefinedAtom;
    Atom shader = mvmplus::undefinedAtom;
    std::vector<uint8_t> vertexCode;
};

TEST_F(CapturedContext3D, UnderCaptureEachCallReportsOneSpanWithItsArgumentsOnceItSucceeded)
{
    // With both flags true the 3-D calls are reported. The stream is made before the first call,
    // so record 0 is the index buffer's creation.
    test::RenderReportStream stream(player, true, true);
    drawOneTriangle();
    // Calls that throw report nothing.
    EXPECT_NE(failure(held, "setCulling", { str("sideways") }), 0);
    EXPECT_NE(failure(held, "createIndexBuffer", { i(0), str("staticDraw") }), 0);
    callMethod(held, "setCulling", { str("back") });
    callMethod(held, "setScissorRectangle", { mvmplus::nullObjectAtom });
    // Reported as four setRenderToTexture records, one for each colour output from 0 to 3, with a
    // texture id of 0.
    callMethod(held, "setRenderToBackBuffer", {});
    callMethod(indices, "dispose", {});
    // The second dispose adds nothing; the expected list ends with a single dispose record.
    callMethod(indices, "dispose", {});
    EXPECT_EQ(context->state()->frameDrawCalls(), 0) << "the present ended the frame";

    const std::vector<Captured> records = captured(stream);
    std::vector<std::string> labels;
    // Records that are not spans are marked, so the comparison covers their kind as well as their
    // order. In this sequence the vertex upload is the one plain value.
    for (const Captured& record : records)
        labels.push_back(record.label + (record.span ? "" : " (value)"));
    const std::vector<std::string> expected = { ".3d.mw.Context3D.createIndexBuffer",
        ".3d.mw.Context3D.createVertexBuffer", ".3d.mw.Context3D.createProgram", ".3d.mw.Context3D.configureBackBuffer",
        ".3d.mw.Context3D.clear", ".3d.mw.IndexBuffer.upload32", ".3d.mw.VertexBuffer.uploadDouble (value)",
        ".3d.mw.Context3D.setVertexBufferAt", ".3d.mw.Context3D.setVertexBufferAt", ".3d.mw.Program3D.upload",
        ".3d.mw.Context3D.setProgram", ".3d.mw.Context3D.setProgramConstantsDouble", ".3d.mw.Context3D.drawTriangles",
        ".3d.mw.Context3D.present", ".3d.mw.Context3D.setCulling", ".3d.mw.Context3D.setScissorRectangle",
        ".3d.mw.Context3D.setRenderToTexture", ".3d.mw.Context3D.setRenderToTexture",
        ".3d.mw.Context3D.setRenderToTexture", ".3d.mw.Context3D.setRenderToTexture", ".3d.mw.IndexBuffer.dispose" };
    // Stops the test if the lists differ, because the table below reaches into the records by
    // index, up to 20.
    ASSERT_EQ(labels, expected);

    struct Member {
        size_t record;
        const char* type;
        const char* name;
        std::string value;
    };
    const std::string indexId = idText(indices);
    // The first number is the position in the list above. Byte lengths follow from the element
    // size: three indices of four bytes are 12, six doubles are 48, and eight constants sent as
    // doubles are 64.
    const Member members[] = {
        { 0, "Context3D_createIndexBuffer", "count", "3" },
        { 0, "Context3D_createIndexBuffer", "resultId", indexId },
        { 1, "Context3D_createVertexBuffer", "dwordsPerVertex", "2" },
        { 1, "Context3D_createVertexBuffer", "resultId", idText(vertices) },
        { 2, "Context3D_createProgram", "resultId", idText(shader) },
        { 3, "Context3D_configureBackBuffer", "width", "64" },
        { 3, "Context3D_configureBackBuffer", "antialias", "2" },
        { 3, "Context3D_configureBackBuffer", "depthstencil", "true" },
        // Depth and stencil as the core got them; the mask as given.
        { 4, "Context3D_clear", "red", "0.5" },
        { 4, "Context3D_clear", "depth", "1" },
        { 4, "Context3D_clear", "stencil", "255" },
        { 4, "Context3D_clear", "mask", "7" },
        { 5, "IndexBuffer3D_upload32", "indexBufferId", indexId },
        { 5, "IndexBuffer3D_upload32", "source", "bytes 12" },
        { 5, "IndexBuffer3D_upload32", "count", "3" },
        // Only numVertices x data32PerVertex numbers of the longer vector, as doubles.
        { 6, "VertexBuffer3D_uploadDouble", "source", "bytes 48" },
        { 6, "VertexBuffer3D_uploadDouble", "countVertices", "3" },
        { 7, "Context3D_setVertexBufferAt", "format", "32" },
        { 7, "Context3D_setVertexBufferAt", "vertexBufferId", idText(vertices) },
        // A null buffer: id, offset and format 0.
        { 8, "Context3D_setVertexBufferAt", "index", "1" },
        { 8, "Context3D_setVertexBufferAt", "vertexBufferId", "0" },
        { 8, "Context3D_setVertexBufferAt", "bufferOffset", "0" },
        { 8, "Context3D_setVertexBufferAt", "format", "0" },
        { 9, "Program3D_upload", "vertexProgram", "bytes " + std::to_string(vertexCode.size()) },
        { 10, "Context3D_setProgram", "programId", idText(shader) },
        { 11, "Context3D_setProgramConstantsDouble", "programType", "1" },
        { 11, "Context3D_setProgramConstantsDouble", "data", "bytes 64" },
        { 11, "Context3D_setProgramConstantsDouble", "numRegisters", "2" },
        { 12, "Context3D_drawTriangles", "indexBufferId", indexId },
        { 12, "Context3D_drawTriangles", "numTriangles", "1" },
        { 14, "Context3D_setCulling", "triangleFaceToCull", "2" },
        { 15, "Context3D_setScissorRectangle", "w", "0" },
        { 16, "Context3D_setRenderToTexture", "coloroutputindex", "0" },
        { 19, "Context3D_setRenderToTexture", "coloroutputindex", "3" },
        { 19, "Context3D_setRenderToTexture", "textureId", "0" },
        { 20, "IndexBuffer3D_dispose", "indexBufferId", indexId },
        { 20, "IndexBuffer3D_dispose", "disposedByGC", "false" },
    };
    for (const Member& member : members) {
        const Captured& record = records[member.record];
        EXPECT_EQ(record.type, member.type) << record.label;
        EXPECT_EQ(record[member.name], member.value) << record.label << " " << member.name;
    }
    // The present sends a typed value without members. The table checks one member a row and
    // cannot express that, so it is checked apart.
    EXPECT_EQ(records[13].type, "Context3D_present");
    EXPECT_TRUE(records[13].members.empty());
}

TEST_F(CapturedContext3D, TextureRecordsSendNoMoreThanTheLevelAndOneDisposeEach)
{
    test::RenderReportStream stream(player, true, true);
    Atom texture = hold(callMethod(held, "createTexture", { i(512), i(512), str("bgra"), mvmplus::trueAtom, i(0) }));
    Atom bitmap = hold(construct(mvmplus::api::ClassNumber::BitmapData, { i(512), i(512), mvmplus::trueAtom, u(0) }));
    callMethod(texture, "uploadFromBitmapData", { bitmap, u(1) });
    // Level 2 of a 512 texture is 128 x 128, and the array holds exactly that many pixels of four
    // bytes.
    callMethod(texture, "uploadFromByteArray", { bytes(128 * 128 * 4), u(0), u(2) });
    Atom cube = hold(callMethod(held, "createCubeTexture", { i(8), str("bgra"), mvmplus::falseAtom, i(0) }));
    // Offset 0, side 5, level 1. An edge of 8 halves to 4, so the face takes 16 pixels or 64
    // bytes.
    callMethod(cube, "uploadFromByteArray", { bytes(16 * 4), u(0), u(5), u(1) });
    // The inherited native, as the library's TextureBase.dispose calls it.
    auto* textureObject = dynamic_cast<TextureBase3DObject*>(mvmplus::atomObject(texture));
    mvmplus::api::native::TextureBase_dispose(textureObject);
    mvmplus::api::native::TextureBase_dispose(textureObject);

    const std::vector<Captured> records = captured(stream);
    // Two creations, three uploads and one dispose. Neither making the bitmap nor the second
    // dispose adds a record.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].label, ".3d.mw.Context3D.createTexture");
    EXPECT_EQ(records[0]["optimizeForRenderToTexture"], "true");
    EXPECT_EQ(records[0]["format"], "1");
    EXPECT_EQ(records[0]["resultId"], idText(texture));
    // The whole bitmap went to level 1; the record keeps the level's 256 rows of 1024 bytes.
    const Captured& level1 = records[1];
    EXPECT_FALSE(level1.span);
    EXPECT_EQ(level1.type, "Texture3D_upload");
    EXPECT_EQ(level1["textureId"], idText(texture));
    EXPECT_EQ(level1["srcdata"], "bytes 262144");
    EXPECT_EQ(level1["srcbytesperline"], "1024");
    EXPECT_EQ(level1["srcw"], "256");
    EXPECT_EQ(level1["srch"], "256");
    EXPECT_EQ(level1["srcformat"], "1");
    EXPECT_EQ(level1["miplevel"], "1");
    EXPECT_EQ(records[2]["srcdata"], "bytes 65536");
    EXPECT_EQ(records[2]["srcw"], "128");
    EXPECT_EQ(records[2]["inverted"], "false");
    EXPECT_EQ(records[3].label, ".3d.mw.Context3D.createCubeTexture");
    EXPECT_EQ(records[3]["optimizeForRenderToTexture"], "false");
    EXPECT_EQ(records[4].type, "CubeTexture3D_upload");
    EXPECT_EQ(records[4]["srcdata"], "bytes 64");
    EXPECT_EQ(records[4]["side"], "5");
    EXPECT_EQ(records[5].label, ".3d.mw.Texture.dispose");
    EXPECT_EQ(records[5].type, "Texture3D_dispose");
    EXPECT_EQ(records[5]["disposedByGC"], "false");
}

TEST_F(CapturedContext3D, ContainerUploadsAreBracketedAndNewContextsNameTheirDriver)
{
    test::RenderReportStream stream(player, true, true);
    // Loose flags are bound before the texture is made, since strict ones refuse a container for
    // the packed format used here.
    Context3DState::CodeContext loose;
    loose.compatibilityFlags = 0;
    context->state()->bindCodeContext(loose);
    Atom texture
        = hold(callMethod(held, "createTexture", { i(4), i(4), str("bgrPacked565"), mvmplus::falseAtom, i(0) }));
    // The -1 asks for the short header. Then come format 9, the sides as powers of two, where 2
    // and 2 mean 4 x 4, and one level. The 32 bytes are its 16 pixels of two bytes.
    const std::vector<uint8_t> container
        = testing::VtfContainerWriter(-1, 9, 2, 2, 1).chunk(std::vector<uint8_t>(32, 7)).bytes();
    Atom data = bytes(static_cast<uint32_t>(container.size()));
    auto* array = dynamic_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(data));
    std::copy(container.begin(), container.end(), array->buffer().writableData());
    step(texture, "uploadCompressedTextureFromByteArray", { data, u(0), mvmplus::falseAtom });

    const std::vector<Captured> records = captured(stream);
    // After the record of the texture's creation, one container gives a begin record, an upload
    // for its single level and an end record.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].label, ".3d.mw.Context3D.createTexture");
    EXPECT_EQ(records[1].label, ".3d.mw.Texture.beginFullUpload");
    EXPECT_EQ(records[1].type, "Texture3D_beginFullUpload");
    EXPECT_EQ(records[1]["textureId"], idText(texture));
    EXPECT_EQ(records[2].type, "Texture3D_upload");
    EXPECT_EQ(records[2]["miplevel"], "0");
    EXPECT_EQ(records[2]["srcw"], "4");
    EXPECT_EQ(records[2]["srch"], "4");
    EXPECT_EQ(records[2]["inverted"], "false");
    EXPECT_EQ(records[3].label, ".3d.mw.Texture.endFullUpload");
    EXPECT_EQ(records[3]["textureId"], idText(texture));
    auto* recording = dynamic_cast<testing::RecordingTexture*>(
        dynamic_cast<Texture3DObject*>(mvmplus::atomObject(texture))->texture());
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(recording->updatesBegun, 1);
    EXPECT_EQ(recording->updatesEnded, 1);

    // A context made while the stream runs names its driver once.
    EXPECT_TRUE(stream.records(".platform.3d.driverinfo").empty());
    // Disposing with true leaves a request behind, and service() makes the second context while
    // the stream is running. The first context was made before the stream, which is why there was
    // no driver record until now.
    callMethod(held, "dispose", { mvmplus::trueAtom });
    native->service();
    ASSERT_NE(native->context3D(), context);
    const std::vector<test::DecodedRecord> driver = stream.records(".platform.3d.driverinfo");
    ASSERT_EQ(driver.size(), 1u);
    const char* text = driver[0]["value"].asText();
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text), "");
    EXPECT_NE(std::string(text), "Disposed");
}

TEST_F(CapturedContext3D, WithoutCaptureOrWithoutItsStartNothingIsReported)
{
    for (bool configured : { false, true }) {
        // Runs the two half-enabled settings, (true, false) and then (false, true). The tests that
        // expect records pass true for both, so neither flag is enough alone.
        test::RenderReportStream stream(player, !configured, !configured ? false : true);
        drawOneTriangle();
        Atom texture = hold(callMethod(held, "createTexture", { i(4), i(4), str("bgra"), mvmplus::falseAtom, i(0) }));
        callMethod(texture, "uploadFromByteArray", { bytes(64), u(0), u(0) });
        mvmplus::api::native::TextureBase_dispose(dynamic_cast<TextureBase3DObject*>(mvmplus::atomObject(texture)));
        EXPECT_TRUE(captured(stream).empty()) << (configured ? "configured, not started" : "not configured");
        // Shows that the empty list of 3-D records is not due to a stream that delivers nothing at
        // all.
        EXPECT_FALSE(stream.records(".player.version").empty()) << "the stream runs";
    }
}

class CollectedContext3D : public CapturedContext3D {
protected:
    // Four vertex buffers and four textures, the textures disposed, none left in a frame of the
    // caller.
    __attribute__((noinline)) void makeAndDrop()
    {
        // The results are not passed to hold(), so nothing here keeps them. The buffers are left
        // for the collector, and the textures are disposed by hand, so that collecting them later
        // should have nothing new to report.
        for (int n = 0; n < 4; ++n) {
            callMethod(held, "createVertexBuffer", { i(3), i(2), str("staticDraw") });
            Atom texture = callMethod(held, "createTexture", { i(4), i(4), str("bgra"), mvmplus::falseAtom, i(0) });
            mvmplus::api::native::TextureBase_dispose(dynamic_cast<TextureBase3DObject*>(mvmplus::atomObject(texture)));
        }
    }
};

// A collected resource reports its release once, as the collector's; one disposed before reports
// only its dispose.
TEST_F(CollectedContext3D, CollectedResourcesReportTheirReleaseOnceAndDisposedOnesNotAgain)
{
    test::RenderReportStream stream(player, true, true);
    makeAndDrop();
    // Runs after makeAndDrop() has returned, when the variables that referred to the resources are
    // gone.
    core->gc()->collect(false);
    std::map<std::string, int32_t> releases;
    for (const Captured& record : captured(stream))
        if (record.type == "VertexBuffer3D_dispose" || record.type == "Texture3D_dispose")
            ++releases[record.type + " " + record["disposedByGC"]];
    // The keys join the record's type and its disposedByGC member. A disposed texture reported a
    // second time by the collector would add the key "Texture3D_dispose true" and fail the
    // comparison.
    EXPECT_EQ(releases,
        (std::map<std::string, int32_t> { { "Texture3D_dispose false", 4 }, { "VertexBuffer3D_dispose true", 4 } }));
}

// Exercises the cropping arithmetic alone, without a player or a context. The function gets the
// source's shape, the texture's size and the level, and says which bytes a record carries and how
// its rows are laid out.
TEST(Capture3DRecords, TextureUploadBytesKeepToTheLevelAndTheSource)
{
    // Big enough for the largest case, 512 rows of 2048 bytes. The values repeat every 251 bytes,
    // which does not divide the row lengths, so neighbouring rows differ and a row copied from the
    // wrong place is noticed.
    std::vector<uint8_t> source(512 * 2048);
    for (size_t n = 0; n < source.size(); ++n)
        source[n] = static_cast<uint8_t>(n % 251);
    struct Case {
        int32_t rowBytes, format, width, height, textureWidth, textureHeight;
        uint32_t miplevel;
        size_t length;
        int32_t sentRow, sentWidth, sentHeight;
        bool copied;
    };
    const Case cases[] = {
        // A 512 x 512 bitmap into level 1: 256 rows of 1024 bytes.
        { 2048, 1, 512, 512, 512, 512, 1, 256 * 1024, 1024, 256, 256, true },
        // A 16-bit source wider than its level: cropped with 2 bytes a pixel.
        { 1024, 9, 512, 512, 512, 512, 2, 128 * 256, 256, 128, 128, true },
        // The level's own size, and a source narrower than its level: as given.
        { 1024, 1, 256, 256, 512, 512, 1, 256 * 1024, 1024, 256, 256, false },
        { 1024, 1, 256, 512, 512, 512, 0, 512 * 1024, 1024, 256, 512, false },
        // Block data: a quarter of rows x row bytes.
        { 2048, 6, 512, 512, 512, 512, 0, 512 * 2048 / 4, 2048, 512, 512, false },
        // A level past every shift is empty.
        { 2048, 1, 512, 512, 512, 512, 40, 0, 0, 0, 0, false },
    };
    for (const Case& c : cases) {
        TextureUploadBytes sent = textureUploadBytes(
            source.data(), c.rowBytes, c.format, c.width, c.height, c.textureWidth, c.textureHeight, c.miplevel);
        SCOPED_TRACE(std::to_string(c.format) + " level " + std::to_string(c.miplevel));
        EXPECT_EQ(sent.length, c.length);
        // The bytes sent stay within the source's own rows, also when the source is narrower than
        // its level.
        EXPECT_LE(sent.length, static_cast<size_t>(c.rowBytes) * c.height);
        EXPECT_EQ(sent.rowBytes, c.sentRow);
        EXPECT_EQ(sent.width, c.sentWidth);
        EXPECT_EQ(sent.height, c.sentHeight);
        EXPECT_EQ(sent.cropped != nullptr, c.copied);
        if (c.copied && sent.length > 0) {
            // Each row starts where the source's row starts.
            const size_t last = static_cast<size_t>(c.sentHeight - 1);
            // The last row is the strictest test of the row step. Packed rows advance by the
            // cropped length and source rows by the full one, so a wrong step is furthest off
            // here: in the first case row 255 starts at 255 x 1024 in the copy and 255 x 2048 in
            // the source.
            EXPECT_EQ(std::memcmp(sent.data + last * c.sentRow, source.data() + last * c.rowBytes, c.sentRow), 0);
        } else if (sent.length > 0) {
            // Without cropping no copy is made, and the result points into the caller's own bytes,
            // so these must outlive it.
            EXPECT_EQ(sent.data, source.data());
        }
    }
}

TEST_F(RecordedContext3D, APresentOnALostDeviceDisposesTheContextAndRequestsAnother)
{
    configure(64, 64);
    // One ordinary frame first, which keeps its context. What happens after the next present can
    // then be put down to the lost device and not to the set-up.
    callMethod(held, "clear", { i(0), i(0), i(0), i(1), i(1), u(0), u(0xFFFFFFFF) });
    callMethod(held, "present", {});
    EXPECT_EQ(native->context3D(), context);
    EXPECT_EQ(native->viewport()[2], 64);
    // After the clear and present that follow, the context is gone and a request is pending,
    // though the test asked for none.
    recorded->deviceLost = true;
    callMethod(held, "clear", { i(0), i(0), i(0), i(1), i(1), u(0), u(0xFFFFFFFF) });
    callMethod(held, "present", {});
    EXPECT_TRUE(context->disposed());
    EXPECT_EQ(native->context3D(), nullptr);
    // The "context3DCreate" listener gets a new context on the next tick.
    EXPECT_TRUE(native->requestPending());
    native->service();
    ASSERT_NE(native->context3D(), nullptr);
    EXPECT_NE(native->context3D(), context);
}

// A present the core cannot show on the screen leaves a copy of the back buffer in the layer's
// record of the view's slot, which the stage composes at the layer's rectangle; a hidden layer
// copies nothing, a direct present lets the copy go, and a disposed context shows nothing.
TEST_F(RecordedContext3D, PresentsThatCannotReachTheScreenLeaveACopyForTheStage)
{
    // Read once and used to the end. The layer keeps one record, and its active and composing
    // answers change with the steps below.
    Stage3DImage* image = native->image();
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->active());
    configure(64, 32);
    // Nothing presented yet: the layer has no content.
    EXPECT_FALSE(image->active());
    recorded->readBack = [](PixelStore* store) {
        store->lockBits(1);
        for (int32_t y = 0; y < store->getHeight(); ++y)
            for (int32_t x = 0; x < store->getWidth(); ++x) {
                // Blue above alpha in the first column.
                const uint8_t pixel[4] = { static_cast<uint8_t>(x == 0 ? 0xF0 : 0x30), 0x20, 0x10, 0xC0 };
                std::memcpy(store->getPixels() + static_cast<ptrdiff_t>(y) * store->rowBytes() + x * 4, pixel, 4);
            }
        store->unlockBits();
    };
    auto clearAndPresent = [&] {
        callMethod(held, "clear", { i(0), i(0), i(0), i(1), i(1), u(0), u(0xFFFFFFFF) });
        callMethod(held, "present", {});
    };
    // The core is not on screen yet, so the present reads the back buffer through readBack and
    // leaves a copy for the stage.
    clearAndPresent();
    ASSERT_NE(native->offscreenBitmap(), nullptr);
    EXPECT_FALSE(native->presentedDirectly());
    EXPECT_TRUE(image->active());
    EXPECT_TRUE(image->composes());
    // The layer's rectangle and the copy both have the size of the back buffer, 64 x 32, so the
    // stage draws the copy without scaling.
    EXPECT_EQ(image->rect().xmax - image->rect().xmin, 64);
    EXPECT_EQ(image->rect().ymax - image->rect().ymin, 32);
    FillBitmap* copy = image->bitmap();
    ASSERT_EQ(copy->width(), 64);
    ASSERT_EQ(copy->height(), 32);
    uint32_t first = 0;
    uint32_t second = 0;
    copy->lockBits(0);
    std::memcpy(&first, copy->getPixels(), 4);
    std::memcpy(&second, copy->getPixels() + 4, 4);
    copy->unlockBits();
    // In the first pixel blue 0xF0 is above alpha 0xC0, so the alpha is raised to 0xF0. The second
    // pixel is in order and is copied as it is.
    EXPECT_EQ(first, 0xF01020F0u);
    EXPECT_EQ(second, 0xC0102030u);

    // Moving the layer moves its rectangle; hiding it leaves the copy as it was and shows nothing.
    toplevel->setPublicProperty(layer, "x", mvmplus::intAtom(core.get(), 10));
    EXPECT_EQ(image->rect().xmin, 10);
    // The serial changes when a new copy is stored. It stays the same through a present of the
    // hidden layer and changes at the next present once the layer is visible again.
    const uint32_t serial = image->serial();
    toplevel->setPublicProperty(layer, "visible", mvmplus::falseAtom);
    EXPECT_FALSE(image->active());
    clearAndPresent();
    EXPECT_EQ(image->serial(), serial);
    toplevel->setPublicProperty(layer, "visible", mvmplus::trueAtom);
    clearAndPresent();
    EXPECT_NE(image->serial(), serial);

    // A present that reaches the screen: no copy, the layer still active (its rectangle is left
    // out of the stage's background).
    recorded->onScreen = true;
    clearAndPresent();
    EXPECT_TRUE(native->presentedDirectly());
    EXPECT_EQ(native->offscreenBitmap(), nullptr);
    EXPECT_TRUE(image->active());
    EXPECT_FALSE(image->composes());

    // With its context gone the layer takes no part in the stage any more, although it is still
    // visible.
    callMethod(held, "dispose", { mvmplus::falseAtom });
    EXPECT_FALSE(image->active());
}

// The descriptor of a direct-mode application that asks for depth and stencil.
class DirectDescriptor final : public ApplicationDescriptorSource {
public:
    // Answers two keys and gives no value for others, as a descriptor does that leaves a setting
    // out.
    std::optional<std::string> initialWindowValue(const char* key) const override
    {
        if (std::string(key) == "renderMode")
            return std::string("direct");
        if (std::string(key) == "depthAndStencil")
            return std::string("true");
        return std::nullopt;
    }
};

TEST_F(RecordedContext3D, DirectContentOfFlagBitZeroMustAskForTheDescriptorsDepthAndStencil)
{
    auto configureWith = [&](bool depth) {
        return failure(
            held, "configureBackBuffer", { i(64), i(64), i(0), depth ? mvmplus::trueAtom : mvmplus::falseAtom });
    };
    DirectDescriptor descriptor;
    // The player gets the address of a local object, so the pointer is taken back at the end of
    // the test, before the descriptor goes out of scope.
    player.setApplicationDescriptor(&descriptor);
    // The platform's own choice of mode does not matter: the descriptor's does.
    player.setRenderMode(CorePlayer::RenderGpu);
    // Without the code's flag bit 0 either request is taken.
    const uint32_t flags = core->builtinCompatibility();
    core->setBuiltinCompatibility(flags & ~1u);
    EXPECT_EQ(configureWith(false), 0);
    // With the bit set, the depth argument has to agree with the descriptor, which asks for depth
    // and stencil: false is refused and true passes.
    core->setBuiltinCompatibility(flags | 1);
    EXPECT_EQ(configureWith(false), kErrorDepthAndStencilMismatch);
    EXPECT_EQ(configureWith(true), 0);
    // The rule comes before the disposed check.
    callMethod(held, "dispose", { mvmplus::falseAtom });
    EXPECT_EQ(configureWith(false), kErrorDepthAndStencilMismatch);
    EXPECT_EQ(configureWith(true), kErrorObjectDisposed);
    core->setBuiltinCompatibility(flags);
    player.setApplicationDescriptor(nullptr);
}

// A layer on a stage whose display list has a scale record, with a live placeholder context.
class ScaledStage3D : public Stage3DNatives {
protected:
    // The base has already made a layer without a stage. It is replaced by one on a stage before
    // listen() runs, because listen() registers on the layer that native points to, and the
    // request must find its listener there.
    ScaledStage3D()
    {
        stage = StageObject::create(toplevel, &displayList);
        hold(stage->toAtom());
        native = Stage3DObject::create(toplevel, stage, 0);
        layer = hold(native->toAtom());
        listen("context3DCreate");
        callMethod(layer, "requestContext3D", { str("auto"), str("baseline") });
        native->service();
        context = native->context3D();
        held = hold(context->toAtom());
    }
    // The last two arguments choose the scaling: best applies the stage's contents scale and zoom
    // its zoom factor. With both false the size is used as asked.
    void configure(int32_t width, int32_t height, bool best, bool zoom)
    {
        callMethod(held, "configureBackBuffer",
            { mvmplus::intAtom(core.get(), width), mvmplus::intAtom(core.get(), height),
                mvmplus::intAtom(core.get(), 0), mvmplus::falseAtom, best ? mvmplus::trueAtom : mvmplus::falseAtom,
                zoom ? mvmplus::trueAtom : mvmplus::falseAtom });
    }
    int32_t width() { return mvmplus::atomToInt32(get(held, "backBufferWidth")); }
    int32_t height() { return mvmplus::atomToInt32(get(held, "backBufferHeight")); }

    // Declared before the display list, which is built with its address. Members are destroyed in
    // reverse order, so the host outlives the list.
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stage = nullptr;
    Context3DObject* context = nullptr;
    Atom held = mvmplus::undefinedAtom;
};

TEST_F(ScaledStage3D, BestResolutionScalesTheBackBufferByTheStagesFactorsWithinTheMaxima)
{
    // Factor 0 is the contents scale and factor 1 the zoom, matching factor0 and factor1 of the
    // cases below.
    displayList.scaleFactors().setFactor(0, 2.0f);
    displayList.scaleFactors().setFactor(1, 1.5f);
    struct Case {
        int32_t width, height;
        bool best, zoom;
        int32_t effectiveWidth, effectiveHeight;
        float factor0, factor1;
    };
    // A cut zoom is worked out from what the contents scale gives: 1000 x 2 is 2000, the maximum
    // is 2048, and 2048 / 2000 = 1.024 applies to both sides, so 500 becomes 1024. For 40 x 16 a
    // zoom of 0.5 would make the height 8, so the zoom becomes 32 / 16 = 2 and the width 80.
    const Case cases[] = {
        // No flag: as asked.
        { 100, 50, false, false, 100, 50, 1, 1 },
        // The contents scale alone, then with the zoom.
        { 100, 50, true, false, 200, 100, 2, 1 },
        { 100, 50, true, true, 300, 150, 2, 1.5f },
        { 100, 50, false, true, 150, 75, 1, 1.5f },
        // A zoom past the maximum width is cut to fit it.
        { 1000, 500, true, true, 2048, 1024, 2, 1.024f },
        // A zoom whose result falls below 32 is raised to 32 on the smaller side.
        { 40, 16, false, true, 80, 32, 1, 2 },
        // A request above the maxima is not scaled.
        { 4096, 50, true, true, 4096, 50, 1, 1 },
    };
    for (const Case& c : cases) {
        // The zoom is changed for this row and stays at 0.5 for the one after it, where the
        // unscaled request leaves both factors at 1 anyway.
        if (c.width == 40)
            displayList.scaleFactors().setFactor(1, 0.5f);
        mvmplus::Exception* thrown = thrownBy([&] { configure(c.width, c.height, c.best, c.zoom); });
        const DisplayScale& scale = context->viewScale();
        EXPECT_FLOAT_EQ(scale.contentsScaleFactor, c.factor0) << c.width << " " << c.best << c.zoom;
        EXPECT_FLOAT_EQ(scale.browserZoomFactor, c.factor1) << c.width << " " << c.best << c.zoom;
        EXPECT_FLOAT_EQ(scale.pixelScale, c.factor0 * c.factor1);
        // A request above the maxima is refused, so there is no back buffer whose size could be
        // compared. The factors checked above still hold for it.
        if (c.width == 4096) {
            EXPECT_NE(thrown, nullptr);
            continue;
        }
        EXPECT_EQ(thrown, nullptr) << c.width << " " << c.best << c.zoom;
        EXPECT_EQ(width(), c.effectiveWidth) << c.width << " " << c.best << c.zoom;
        EXPECT_EQ(height(), c.effectiveHeight) << c.width << " " << c.best << c.zoom;
    }
    // The layer covers the back buffer in the stage's scale: a back buffer at the stage's own scale
    // as it is, another one in proportion.
    displayList.scaleFactors().setFactor(1, 1.0f);
    // With a contents scale of 2 the best-resolution buffer is 200 wide and is shown as it is. The
    // plain buffer after it is 100 wide and is stretched to the same 200 in the stage's scale.
    configure(100, 50, true, false);
    EXPECT_EQ(native->viewport()[2] - native->viewport()[0], 200);
    configure(100, 50, false, false);
    EXPECT_EQ(native->viewport()[2] - native->viewport()[0], 200);
}

TEST_F(Context3DNatives, CompressedUploadsCheckTheirContainerFirst)
{
    auto u = [&](uint32_t value) { return mvmplus::uintAtom(core.get(), value); };
    // Without strict texture formats (strict ones refuse containers for a packed format).
    Context3DState::CodeContext loose;
    loose.compatibilityFlags = 0;
    context->state()->bindCodeContext(loose);
    // A texture of 4 x 4 pixels that matches the good container below in size and format, so a
    // failure comes from the container's bytes or the offset.
    Atom target = hold(callMethod(held, "createTexture",
        { mvmplus::intAtom(core.get(), 4), mvmplus::intAtom(core.get(), 4), str("bgrPacked565"), mvmplus::falseAtom,
            mvmplus::intAtom(core.get(), 0) }));
    auto make = [&](const std::vector<uint8_t>& content) {
        Atom array = byteArray(static_cast<double>(content.size()), true);
        auto* object = dynamic_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(array));
        std::copy(content.begin(), content.end(), object->buffer().writableData());
        return array;
    };
    // Returns the id as text, with " range" added for a RangeError, so one comparison covers both
    // the number and the class. A call that returns gives "none".
    auto failure = [&](Atom data, uint32_t offset) {
        mvmplus::Exception* thrown = thrownBy([&] {
            callMethod(target, "uploadCompressedTextureFromByteArray", { data, u(offset), mvmplus::falseAtom });
        });
        if (!thrown)
            return std::string("none");
        return std::to_string(errorIdOf(thrown)) + (isBuiltinError(thrown, mvmplus::kClassRangeError) ? " range" : "");
    };
    const std::vector<uint8_t> good
        = testing::VtfContainerWriter(-1, 9, 2, 2, 1).chunk(std::vector<uint8_t>(32, 7)).bytes();
    std::vector<uint8_t> wrapping = testing::VtfContainerWriter(1, 9, 2, 2, 1).bytes();
    // Bytes 8 to 11 hold the length in a long header. At its largest value a 32-bit sum with the
    // header's size would wrap to a small number. The container is refused as invalid, with
    // another id than a length that is merely one too large.
    wrapping[8] = wrapping[9] = wrapping[10] = wrapping[11] = 0xFF;
    std::vector<uint8_t> longPast = testing::VtfContainerWriter(1, 9, 2, 2, 1).bytes();
    // Raises the announced length by one, beyond the bytes present. Byte 11 is the lowest one, as
    // the length is stored high byte first.
    longPast[11] += 1;
    // Drops the last payload byte while the header still announces it.
    const std::vector<uint8_t> shortPast(good.begin(), good.end() - 1);
    std::vector<uint8_t> notVtf = good;
    notVtf[2] = 'G';
    const struct {
        std::vector<uint8_t> data;
        uint32_t offset;
        const char* expected;
    } cases[] = {
        { good, 0, "none" },
        { good, static_cast<uint32_t>(good.size() - 5), "3669 range" },
        { good, 0x80000000u, "3669 range" },
        { notVtf, 0, "3677" },
        { wrapping, 0, "3677 range" },
        { longPast, 0, "3669 range" },
        { shortPast, 0, "3669 range" },
        // Six bytes hold a short header of no payload (no marker byte to read); a long header's
        // version and length must lie in the array.
        { { 'V', 'T', 'F', 0, 0, 0 }, 0, "3677" },
        { { 'V', 'T', 'F', 0, 0, 0, 0xFF, 1, 0, 0 }, 0, "3669 range" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(make(c.data), c.offset), c.expected) << c.offset;
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(
            target, "uploadCompressedTextureFromByteArray", { mvmplus::nullObjectAtom, u(0), mvmplus::falseAtom });
    });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    // The header's checks raise in the asynchronous mode too.
    thrown = thrownBy([&] {
        callMethod(target, "uploadCompressedTextureFromByteArray", { make(shortPast), u(0), mvmplus::trueAtom });
    });
    EXPECT_EQ(errorIdOf(thrown), kErrorBadInputSize);
}

TEST_F(Stage3DNatives, CompressedUploadsKeepTheDevicesBlocksOrTheContainersPixels)
{
    // Set before the request is served, as the core is made there. compressionFlags has to wait
    // until the core exists, and it must be in place before the first upload.
    cores.recording = true;
    listen("context3DCreate");
    callMethod(layer, "requestContext3D", { str("auto"), str("baseline") });
    native->service();
    ASSERT_NE(cores.recorded, nullptr);
    // With 0x01 the device takes the first group of blocks in a container; with 0x04, further
    // down, it takes the second.
    cores.recorded->compressionFlags = 0x01;
    Atom held = hold(native->context3D()->toAtom());
    auto strict = [&](bool on) {
        Context3DState::CodeContext code;
        code.compatibilityFlags = on ? 0x60 : 0;
        native->context3D()->state()->bindCodeContext(code);
    };
    strict(false);
    auto i = [&](int32_t value) { return mvmplus::intAtom(core.get(), value); };
    auto u = [&](uint32_t value) { return mvmplus::uintAtom(core.get(), value); };
    auto make = [&](const std::vector<uint8_t>& content) { return byteArrayOf(content); };
    auto upload = [&](Atom target, const std::vector<uint8_t>& content) {
        mvmplus::Exception* thrown = thrownBy([&] {
            callMethod(target, "uploadCompressedTextureFromByteArray", { make(content), u(0), mvmplus::falseAtom });
        });
        return thrown ? errorIdOf(thrown) : 0;
    };
    auto texture = [&](int32_t w, int32_t h, const char* format) {
        return hold(callMethod(held, "createTexture", { i(w), i(h), str(format), mvmplus::falseAtom, i(0) }));
    };
    // Gives the recording texture behind a script texture, or null for a cube. Its stored list
    // gets an entry for each level handed to the device, and later uploads add to it.
    auto recorded = [&](Atom object) {
        auto* script = dynamic_cast<TextureBase3DObject*>(mvmplus::atomObject(object));
        return dynamic_cast<testing::RecordingTexture*>(script->resource());
    };

    // A "compressed" 8 x 8 texture: the DXT group of two levels is kept and the encoding chosen.
    std::vector<uint8_t> level0(32), level1(8);
    for (size_t k = 0; k < level0.size(); ++k)
        level0[k] = static_cast<uint8_t>(k + 1);
    level1.assign(8, 0xA5);
    // Each level has three slots, one for each group of blocks. Here the first is filled and the
    // other two are written empty.
    const std::vector<uint8_t> blocks
        = testing::VtfContainerWriter(-1, 3, 3, 3, 2).chunk(level0).empty(2).chunk(level1).empty(2).bytes();
    Atom compressed = texture(8, 8, "compressed");
    ASSERT_EQ(upload(compressed, blocks), 0);
    testing::RecordingTexture* kept = recorded(compressed);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->compressionKind(), 0x01u);
    ASSERT_EQ(kept->stored.size(), 2u);
    EXPECT_EQ(kept->stored[0].level, 0);
    // Two blocks of 8 bytes make a row of 16. Level 1 is a single block wide, so its row is 8.
    EXPECT_EQ(kept->stored[0].stride, 16);
    EXPECT_EQ(kept->stored[0].sourceFormat, 6);
    EXPECT_EQ(kept->stored[0].start[0], 1);
    EXPECT_EQ(kept->stored[1].level, 1);
    EXPECT_EQ(kept->stored[1].stride, 8);
    EXPECT_EQ(kept->stored[1].width, 4);
    EXPECT_EQ(kept->stored[1].start[0], 0xA5);
    // Levels 0 and 1 have both arrived, so their bits are clear. The container held no smaller
    // levels, and the mask here leaves them out.
    EXPECT_EQ(kept->missingMask() & 3u, 0u);

    // A container of another size, and a block container on a bgra texture.
    EXPECT_EQ(upload(texture(16, 16, "compressed"), blocks), kErrorTextureSizeMismatch);
    // A bgra texture takes a block container's level decoded to pixels.
    Atom plain = texture(8, 8, "bgra");
    ASSERT_EQ(upload(plain, blocks), 0);
    ASSERT_EQ(recorded(plain)->stored.size(), 2u);
    EXPECT_EQ(recorded(plain)->stored[0].sourceFormat, 1);
    // Eight decoded pixels of four bytes, where the row of blocks above had 16 bytes.
    EXPECT_EQ(recorded(plain)->stored[0].stride, 32);
    // 565 pixels: taken by a bgrPacked565 texture as they are, refused by a bgra one.
    const std::vector<uint8_t> pixels
        = testing::VtfContainerWriter(-1, 9, 2, 1, 1).chunk(std::vector<uint8_t>(16, 0x3C)).bytes();
    Atom packed = texture(4, 2, "bgrPacked565");
    ASSERT_EQ(upload(packed, pixels), 0);
    ASSERT_EQ(recorded(packed)->stored.size(), 1u);
    EXPECT_EQ(recorded(packed)->stored[0].sourceFormat, 9);
    EXPECT_EQ(recorded(packed)->stored[0].stride, 8);
    EXPECT_EQ(upload(texture(4, 2, "bgra"), pixels), kErrorTextureFormatMismatch);
    // After a long header, a short one on the same texture is read as version 0.
    const std::vector<uint8_t> longPixels
        = testing::VtfContainerWriter(2, 9, 2, 1, 1).chunk(std::vector<uint8_t>(16, 0x5A)).bytes();
    ASSERT_EQ(upload(packed, longPixels), 0);
    ASSERT_EQ(upload(packed, pixels), 0);
    // The three uploads to this texture add up in one list: the first from above, then the
    // long-header one with 0x5A and the short-header one with 0x3C.
    ASSERT_EQ(recorded(packed)->stored.size(), 3u);
    EXPECT_EQ(recorded(packed)->stored[1].start[0], 0x5A);
    EXPECT_EQ(recorded(packed)->stored[2].start[0], 0x3C);
    // A container far larger than the texture is refused for its size before it is unpacked.
    EXPECT_EQ(upload(texture(8, 8, "compressed"), testing::VtfContainerWriter(-1, 0x81, 12, 12, 13).bytes()),
        kErrorTextureSizeMismatch);
    // A device that takes only PVRTC, which a non-square Texture cannot use: the level is decoded
    // and the texture becomes bgra.
    cores.recorded->compressionFlags = 0x04;
    // 16 x 8 pixels at four bits each are the 64 bytes of the second slot. Decoded, a row is 16
    // pixels of four bytes, which is again 64, now as the stride.
    const std::vector<uint8_t> pvrtcOnly
        = testing::VtfContainerWriter(-1, 3, 4, 3, 1).empty().chunk(std::vector<uint8_t>(64, 0x81)).empty().bytes();
    Atom oblong = texture(16, 8, "compressed");
    ASSERT_EQ(upload(oblong, pvrtcOnly), 0);
    testing::RecordingTexture* decodedTexture = recorded(oblong);
    EXPECT_EQ(decodedTexture->format(), 1);
    EXPECT_EQ(decodedTexture->compressionKind(), 0u);
    ASSERT_EQ(decodedTexture->stored.size(), 1u);
    EXPECT_EQ(decodedTexture->stored[0].sourceFormat, 1);
    EXPECT_EQ(decodedTexture->stored[0].stride, 64);
    // A square one keeps its PVRTC blocks.
    const std::vector<uint8_t> squarePvrtc
        = testing::VtfContainerWriter(-1, 3, 3, 3, 1).empty().chunk(std::vector<uint8_t>(32, 0x81)).empty().bytes();
    Atom square = texture(8, 8, "compressed");
    ASSERT_EQ(upload(square, squarePvrtc), 0);
    EXPECT_EQ(recorded(square)->compressionKind(), 0x04u);
    EXPECT_EQ(recorded(square)->format(), 6);
    // Back to the first group of blocks, since the container used below fills that slot alone.
    cores.recorded->compressionFlags = 0x01;
    // Strict formats: a bgra texture takes only pixel containers, a packed one none.
    strict(true);
    EXPECT_EQ(upload(texture(8, 8, "bgra"), blocks), kErrorTextureFormatMismatch);
    EXPECT_EQ(upload(texture(4, 2, "bgrPacked565"), pixels), kErrorTextureFormatMismatch);
    // Strict formats still take a block container on a block texture; the two refusals above
    // concern the pixel formats.
    EXPECT_EQ(upload(texture(8, 8, "compressed"), blocks), 0);
    strict(false);
    // A cube container on a Texture.
    const std::vector<uint8_t> cubeBytes = [] {
        // 0x89 is format 9 with the high bit set, used here for a container of six faces. Each
        // face is filled with its own number, so the stored bytes show where it went.
        testing::VtfContainerWriter writer(-1, 0x89, 2, 2, 1);
        for (int face = 0; face < 6; ++face)
            writer.chunk(std::vector<uint8_t>(32, static_cast<uint8_t>(face)));
        return writer.bytes();
    }();
    EXPECT_EQ(upload(texture(4, 4, "bgrPacked565"), cubeBytes), kErrorTextureFormatMismatch);

    // Cubes: faces go to the sides 1, 0, 3, 2, 5, 4; a container that is not square is refused.
    Atom sides = hold(callMethod(held, "createCubeTexture", { i(4), str("bgrPacked565"), mvmplus::falseAtom, i(0) }));
    ASSERT_EQ(upload(sides, cubeBytes), 0);
    auto* faces = dynamic_cast<testing::RecordingCubeTexture*>(
        dynamic_cast<TextureBase3DObject*>(mvmplus::atomObject(sides))->resource());
    ASSERT_NE(faces, nullptr);
    ASSERT_EQ(faces->stored.size(), 6u);
    // Face n of the container is stored on side order[n], which swaps the two sides of each pair.
    // The first stored byte is still n, so the check covers the data as well as the side.
    const int32_t order[6] = { 1, 0, 3, 2, 5, 4 };
    for (int face = 0; face < 6; ++face) {
        EXPECT_EQ(faces->stored[face].face, order[face]);
        EXPECT_EQ(faces->stored[face].start[0], face);
    }
    const std::vector<uint8_t> wide = [] {
        // Sides of 2^3 and 2^2 pixels, with two bytes each, make 64 bytes a face. The cube below
        // has an edge of 8, so the width fits and the shape is what gets refused.
        testing::VtfContainerWriter writer(-1, 0x89, 3, 2, 1);
        for (int face = 0; face < 6; ++face)
            writer.chunk(std::vector<uint8_t>(64, 1));
        return writer.bytes();
    }();
    Atom other = hold(callMethod(held, "createCubeTexture", { i(8), str("bgrPacked565"), mvmplus::falseAtom, i(0) }));
    EXPECT_EQ(upload(other, wide), kErrorTextureNotSquare);
}

TEST_F(Stage3DNatives, AsynchronousCompressedUploadsCompleteAtTheNextFrame)
{
    cores.recording = true;
    listen("context3DCreate");
    callMethod(layer, "requestContext3D", { str("auto"), str("baseline") });
    native->service();
    ASSERT_NE(cores.recorded, nullptr);
    Atom held = hold(native->context3D()->toAtom());
    Context3DState::CodeContext loose;
    loose.compatibilityFlags = 0;
    native->context3D()->state()->bindCodeContext(loose);
    // Drops the create event, so that the checks below look at the texture's events alone.
    heard.clear();
    auto i = [&](int32_t value) { return mvmplus::intAtom(core.get(), value); };
    auto u = [&](uint32_t value) { return mvmplus::uintAtom(core.get(), value); };
    auto make = [&](const std::vector<uint8_t>& content) { return byteArrayOf(content); };
    // A texture whose "textureReady" and "error" events are heard.
    auto texture = [&](int32_t w, int32_t h) {
        Atom made
            = hold(callMethod(held, "createTexture", { i(w), i(h), str("bgrPacked565"), mvmplus::falseAtom, i(0) }));
        auto* object = dynamic_cast<TextureBase3DObject*>(mvmplus::atomObject(made));
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(Stage3DListener), vtable->traits()->totalSize());
        // This listener goes on the texture and serves two event types, where listen() would
        // register on the layer. It writes to the same list, so the events of the different
        // textures share it.
        auto* listener = ::new (mvmplus::BaseObject::allocate(core->gc(), size)) Stage3DListener(vtable, nullptr);
        hold(listener->toAtom());
        for (const char* type : { "textureReady", "error" })
            object->addEventListener(core->internString(core->newStringLatin1(type)), listener, false, 0, false);
        return made;
    };
    auto async = [&](Atom target, const std::vector<uint8_t>& content) {
        callMethod(target, "uploadCompressedTextureFromByteArray", { make(content), u(0), mvmplus::trueAtom });
    };
    auto stored = [&](Atom object) {
        return dynamic_cast<testing::RecordingTexture*>(
            dynamic_cast<TextureBase3DObject*>(mvmplus::atomObject(object))->resource())
            ->stored.size();
    };
    // Ticks until the pending uploads are done (the worker parses meanwhile).
    auto frames = [&](int count) {
        // Each turn is one service call followed by a pause of 2 ms, so 200 turns leave the worker
        // at least 400 ms. The loop does not stop at the first event, so one sent twice would be
        // noticed too.
        for (int frame = 0; frame < count; ++frame) {
            native->service();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    const std::vector<uint8_t> pixels
        = testing::VtfContainerWriter(-1, 9, 2, 1, 1).chunk(std::vector<uint8_t>(16, 0x3C)).bytes();

    // The upload and its event come at a frame after the call.
    Atom ready = texture(4, 2);
    async(ready, pixels);
    // Nothing may be heard before the first frame, even if the worker has already finished by
    // then.
    EXPECT_TRUE(heard.empty());
    frames(200);
    EXPECT_EQ(heard, std::vector<std::string> { "textureReady" });
    EXPECT_EQ(stored(ready), 1u);

    // A container of another size reports its error by event.
    heard.clear();
    // The container is 4 x 2 and the texture 8 x 8. The call itself returns, where the synchronous
    // form throws for a container of another size.
    async(texture(8, 8), pixels);
    frames(200);
    EXPECT_EQ(heard, std::vector<std::string> { "error 3679" });

    // Disposed during the upload: error 3677 at the next frame.
    heard.clear();
    Atom disposed = texture(4, 2);
    async(disposed, pixels);
    // Disposed after the call and before the first frame, so the upload is still pending and ends
    // in an event.
    dynamic_cast<TextureBase3DObject*>(mvmplus::atomObject(disposed))->dispose();
    frames(3);
    EXPECT_EQ(heard, std::vector<std::string> { "error 3677" });

    // Another upload right after: its pixels stay, the container is dropped and no event follows.
    heard.clear();
    Atom replaced = texture(4, 2);
    async(replaced, pixels);
    // These 16 bytes fill 4 x 2 pixels of two bytes and are stored at once. The single entry found
    // at the end is this one; a second would mean that the container was written over it.
    callMethod(replaced, "uploadFromByteArray", { make(std::vector<uint8_t>(16, 1)), u(0), u(0) });
    frames(20);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(stored(replaced), 1u);
}

} // namespace
} // namespace tapestry
