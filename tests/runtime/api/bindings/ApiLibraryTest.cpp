// The platform API library loads beside the builtin library through its generated records; its
// classes are made by number, its natives run from script calls, and the class objects of Point,
// PrintJob and ProductManager behave as their classes ask. Its pending natives raise catchable
// errors, its refusing classes refuse, its generated class objects hold their constants, its
// binding's records bind as the loader reads them, and its dispatching classes extend the event
// package's bases.

#include "generated/api/ApiLibrary/BlendMode.h"
#include "generated/api/ApiLibrary/Clipboard.h"
#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/Graphics.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/BitmapFilter.h"
#include "generated/api/ApiLibrary/Ids/BlendMode.h"
#include "generated/api/ApiLibrary/Ids/Clipboard.h"
#include "generated/api/ApiLibrary/Ids/Context3D.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Font.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InvalidSWFError.h"
#include "generated/api/ApiLibrary/Ids/Mouse.h"
#include "generated/api/ApiLibrary/Ids/NativeWindow.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/PrintJob.h"
#include "generated/api/ApiLibrary/Ids/PrintUIOptions.h"
#include "generated/api/ApiLibrary/Ids/ProductManager.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/ScriptTimeoutError.h"
#include "generated/api/ApiLibrary/Ids/SecureSocket.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/StackOverflowError.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/StageText.h"
#include "generated/api/ApiLibrary/Ids/SystemUpdater.h"
#include "generated/api/ApiLibrary/Ids/Utils3D.h"
#include "generated/api/ApiLibrary/NetStream.h"
#include "generated/api/ApiLibrary/Objects/BlendMode.h"
#include "generated/api/ApiLibraryCounts.h"
#include "generated/api/ApiLibraryRecording.h"
#include "generated/api/ApiLibraryTables.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/PrintJobClass.h"
#include "runtime/api/natives/ProductManagerClass.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/builtins/ErrorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/RecordingApiBinding.h"

#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;

class ApiLibraryLoad : public test::PlayerCoreTest {
protected:
    explicit ApiLibraryLoad(ApiBinder bind = nullptr, bool debugging = false)
        : PlayerCoreTest(debugging, false, bind)
    {
    }
    // The pools parsed by a test keep pointers into their bindings: the core goes first.
    ~ApiLibraryLoad() override { core.reset(); }

    Atom classAtom(uint32_t number) { return toplevel->apiClass(number)->toAtom(); }
    // A Graphics object as the display objects make it (script code cannot).
    std::vector<std::unique_ptr<mvmplus::LibraryBinding>> bindings;

    Atom newGraphics()
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::Graphics);
        Atom argv[1] = { cls->toAtom() };
        return cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<GraphicsObject>, 0, argv);
    }
};

TEST_F(ApiLibraryLoad, LoadsIntoADomainOnTheBuiltinOneWithTheGeneratedCounts)
{
    ASSERT_NE(core->apiPool(), nullptr);
    EXPECT_EQ(core->apiPool()->classCount(), mvmplus::api::kClassCount);
    EXPECT_EQ(core->apiPool()->methodCount(), mvmplus::api::kMethodCount);
    EXPECT_EQ(core->apiDomain()->parent(), core->builtinDomain());
    ASSERT_NE(toplevel->apiClasses(), nullptr);
    EXPECT_EQ(toplevel->apiClasses()->count(), mvmplus::api::kClassCount);
    // Every class of the library is made by its script, and builtin classes are still the builtin ones.
    for (uint32_t number = 0; number < mvmplus::api::kClassCount; ++number)
        EXPECT_NE(toplevel->apiClass(number), nullptr) << number;
    EXPECT_NE(toplevel->builtinClass(mvmplus::kClassError), nullptr);
}

TEST_F(ApiLibraryLoad, PointsMeasureTheirDistanceFromAScriptCall)
{
    Atom origin = construct(mvmplus::api::ClassNumber::Point, {});
    Atom corner = construct(mvmplus::api::ClassNumber::Point, { mvmplus::integerAtom(3), mvmplus::integerAtom(4) });
    EXPECT_EQ(number(corner, "x"), 3);
    EXPECT_EQ(number(origin, "y"), 0);
    EXPECT_EQ(mvmplus::atomToNumber(callStatic(mvmplus::api::ClassNumber::Point, "distance", { origin, corner })), 5);
    mvmplus::Exception* thrown = thrownBy([&] {
        callStatic(mvmplus::api::ClassNumber::Point, "distance", { origin, mvmplus::nullObjectAtom });
    });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);
}

TEST_F(ApiLibraryLoad, PointsDelegateToTheirClassPrototype)
{
    auto* cls = static_cast<PointClass*>(toplevel->apiClass(mvmplus::api::ClassNumber::Point));
    ASSERT_NE(cls->prototype(), nullptr);
    Atom point = construct(mvmplus::api::ClassNumber::Point, { mvmplus::integerAtom(1), mvmplus::integerAtom(2) });
    auto* object = static_cast<PointObject*>(mvmplus::atomObject(point));
    EXPECT_EQ(object->delegate(), cls->prototype());
    EXPECT_EQ(object->m_slots.y, 2);
}

TEST_F(ApiLibraryLoad, PrintJobsAndProductManagersAreMadeInTheMainPlayer)
{
    Atom job = construct(mvmplus::api::ClassNumber::PrintJob, {});
    EXPECT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::PrintJob)->isInstance(job));
    EXPECT_EQ(static_cast<PrintJobObject*>(mvmplus::atomObject(job))->pending(), mvmplus::nullObjectAtom);
    Atom manager = construct(mvmplus::api::ClassNumber::ProductManager, { stringAtom("course") });
    EXPECT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::ProductManager)->isInstance(manager));
}

// The errors the player raises have generated class objects: `length` 1 from the generated class
// initialiser, instances of the builtin library's ErrorObject with the message and id given, and
// calling the class as a function coerces its one argument, as every API class object does.
TEST_F(ApiLibraryLoad, PlayerErrorsHaveGeneratedClassObjectsOverTheBuiltinError)
{
    for (uint32_t classNumber : { mvmplus::api::ClassNumber::StackOverflowError,
             mvmplus::api::ClassNumber::ScriptTimeoutError, mvmplus::api::ClassNumber::InvalidSWFError }) {
        mvmplus::ClassClosure* cls = toplevel->apiClass(classNumber);
        EXPECT_EQ(number(cls->toAtom(), "length"), 1) << classNumber;
        Atom error = construct(classNumber, { stringAtom("lost"), mvmplus::integerAtom(7) });
        EXPECT_NE(dynamic_cast<mvmplus::ErrorObject*>(mvmplus::atomObject(error)), nullptr) << classNumber;
        EXPECT_EQ(text(get(error, "message")), "lost");
        EXPECT_EQ(mvmplus::atomToInt32(get(error, "errorID")), 7);
        Atom one[2] = { cls->toAtom(), error };
        EXPECT_EQ(cls->call(1, one), error);
        Atom none[1] = { cls->toAtom() };
        mvmplus::Exception* thrown = thrownBy([&] { cls->call(0, none); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << classNumber;
        EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorClassCoercionArgumentCount);
    }
}

// With a debugger, errors carry their messages.
class ApiLibraryMessages : public ApiLibraryLoad {
protected:
    ApiLibraryMessages()
        : ApiLibraryLoad(nullptr, true)
    {
    }
};

// A class whose natives are pending and whose construction check is written passes the check in the
// main player and gets as far as its constructor, which is not written yet (a check not written
// would raise the error naming the class object, "lumen.system::SystemUpdater$").
TEST_F(ApiLibraryMessages, WrittenChecksOfPendingClassesLetTheMainPlayerConstruct)
{
    const std::pair<uint32_t, const char*> cases[] = {
        { mvmplus::api::ClassNumber::SystemUpdater, "lumen.system::SystemUpdater" },
    };
    for (const auto& [number, constructor] : cases) {
        mvmplus::Exception* thrown = thrownBy([&, number = number] { construct(number, {}); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassError)) << constructor;
        EXPECT_EQ(messageOf(thrown), "Error #1001: The method " + std::string(constructor) + " is not implemented.");
    }
    // A written class with the same check gets as far as its initialisation.
    mvmplus::Exception* window
        = thrownBy([&] { construct(mvmplus::api::ClassNumber::NativeWindow, { mvmplus::nullObjectAtom }); });
    EXPECT_EQ(messageOf(window), "Error #2007: Parameter initOptions must be non-null.");
}

// A native that is not written yet raises Error 1001 naming package, class and member, as a script
// error that script code can catch, whether it is called late-bound or directly.
TEST_F(ApiLibraryMessages, PendingNativesRaiseACatchableErrorNamingTheirMember)
{
    // A NetStream made without its constructor, whose multicast figures are not written.
    mvmplus::ClassClosure* streams = toplevel->apiClass(mvmplus::api::ClassNumber::NetStream);
    mvmplus::BaseObject* stream = streams->instanceCreator()(streams);
    const struct {
        std::function<void()> call;
        const char* member;
    } cases[] = {
        { [&] { mvmplus::api::native::NetStream_multicastInfo_get(static_cast<tapestry::NetStreamObject*>(stream)); },
            "lumen.net::NetStream/get multicastInfo" },
        // A class whose construction is not written yet.
        { [&] { construct(mvmplus::api::ClassNumber::PrintUIOptions, {}); }, "lumen.printing::PrintUIOptions" },
    };
    for (const auto& c : cases) {
        mvmplus::Exception* thrown = thrownBy(c.call);
        ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassError)) << c.member;
        EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorMethodNotImplemented) << c.member;
        EXPECT_EQ(messageOf(thrown), "Error #1001: The method " + std::string(c.member) + " is not implemented.");
    }
    // The player goes on: the library still works.
    Atom point = construct(mvmplus::api::ClassNumber::Point, { mvmplus::integerAtom(6), mvmplus::integerAtom(8) });
    EXPECT_EQ(number(point, "x"), 6);
}

// Classes whose instances script code may not make refuse the new operator, naming their class
// object.
TEST_F(ApiLibraryMessages, RefusingClassesRaise2012NamingTheClassObject)
{
    const struct {
        uint32_t number;
        const char* name;
    } cases[] = {
        { mvmplus::api::ClassNumber::Mouse, "lumen.ui::Mouse$" }, // construct "none"
        { mvmplus::api::ClassNumber::Graphics, "lumen.display::Graphics$" }, // construct "native"
        { mvmplus::api::ClassNumber::Stage, "lumen.display::Stage$" }, // "native", its natives pending
        { mvmplus::api::ClassNumber::DisplayObject, "lumen.display::DisplayObject$" }, // "abstract-restricted"
        { mvmplus::api::ClassNumber::BitmapFilter, "lumen.filters::BitmapFilter$" }, // "abstract"
    };
    for (const auto& c : cases) {
        mvmplus::Exception* thrown = thrownBy([&] { construct(c.number, {}); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << c.name;
        EXPECT_EQ(messageOf(thrown), "Error #2012: " + std::string(c.name) + " class cannot be instantiated.");
    }
    // An enumeration class makes instances without members of their own.
    Atom mode = construct(mvmplus::api::ClassNumber::BlendMode, {});
    EXPECT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::BlendMode)->isInstance(mode));
}

// A generated class object holds its String constants as typed members: null until its class
// initialiser stores them, their values after, kept across a collection.
TEST_F(ApiLibraryLoad, GeneratedClassObjectsHoldTheirConstantsFromTheClassInitialiser)
{
    using BlendModeClass = mvmplus::api::generated::BlendModeClass;
    auto* loaded = static_cast<BlendModeClass*>(toplevel->apiClass(mvmplus::api::ClassNumber::BlendMode));
    EXPECT_EQ(text(loaded->m_slots.ADD), "add");
    EXPECT_EQ(text(get(loaded->toAtom(), "SUBTRACT")), "subtract") << "read as script reads it";

    // A second class object on the same VTable, before and after its class initialiser.
    auto* fresh = static_cast<BlendModeClass*>(mvmplus::api::factory::BlendMode(loaded->vtable()));
    // Held as a slot of a live object would hold it: reachable, and counted.
    f.rooted[0] = fresh;
    fresh->incrementRef();
    EXPECT_EQ(fresh->m_slots.ADD, nullptr);
    EXPECT_EQ(fresh->m_slots.SCREEN, nullptr);
    mvmplus::api::compiled::BlendMode_classInit(fresh, loaded->vtable()->init());
    f.collectWithoutStack();
    EXPECT_EQ(text(fresh->m_slots.ADD), "add");
    EXPECT_EQ(text(fresh->m_slots.SCREEN), "screen");
    fresh->decrementRef();
    f.rooted[0] = nullptr;
}

// The loader binds every native of the block from the table: a table holding only its end record
// leaves them unbound (VerifyError 1079); a record naming a compiled method changes nothing; of two
// records with one index the later binds.
TEST_F(ApiLibraryLoad, TheNativeTableBindsAsItsRecordsSay)
{
    auto parse = [&](const mvmplus::NativeMethodEntry* natives, const mvmplus::NativeMethodEntry* more) {
        auto binding = std::make_unique<mvmplus::LibraryBinding>(
            core.get(), nullptr, &mvmplus::api::aotInfo, mvmplus::api::kMethodCount, mvmplus::api::kClassCount);
        binding->fillNativeMethods(natives);
        binding->fillNativeMethods(more);
        binding->fillNativeClasses(mvmplus::api::nativeClasses);
        mvmplus::CodeBuffer* code
            = mvmplus::CodeBuffer::newStatic(core->gc(), binding->abcBytes(), binding->abcLength());
        mvmplus::PoolObject* pool = mvmplus::parseActionBlock(core.get(), code, nullptr,
            mvmplus::Domain::newDomain(core.get(), core->builtinDomain()), binding.get(), core->defaultApiVersion(),
            nullptr);
        bindings.push_back(std::move(binding));
        return pool;
    };
    static const mvmplus::NativeMethodEntry endOnly[] = { { nullptr, 0, nullptr, -1 } };
    try {
        parse(endOnly, nullptr);
        ADD_FAILURE() << "the block loaded without its natives";
    } catch (const mvmplus::VmError& error) {
        EXPECT_EQ(error.errorKind(), mvmplus::ErrorKind::VerifyError);
        EXPECT_EQ(error.id(), mvmplus::kErrorNativeMethodInLoadedCode);
    }

    const mvmplus::NativeMethodEntry& first = mvmplus::api::recordingNativeMethods[0];
    const mvmplus::NativeMethodEntry more[] = {
        { first.handler, 0, first.thunk, static_cast<int32_t>(mvmplus::api::MethodId::Point_constructor) },
        { first.handler, 0, first.thunk, first.methodId },
        { nullptr, 0, nullptr, -1 },
    };
    mvmplus::PoolObject* pool = parse(mvmplus::api::nativeMethods, more);
    ASSERT_NE(pool, nullptr);
    mvmplus::MethodInfo* constructor = pool->getMethodInfo(mvmplus::api::MethodId::Point_constructor);
    EXPECT_FALSE(constructor->isNative()) << "still the compiled body";
    mvmplus::MethodInfo* bound = pool->getMethodInfo(static_cast<uint32_t>(first.methodId));
    EXPECT_EQ(bound->handler(), first.handler) << "the later record";
    EXPECT_NE(bound->handler(), mvmplus::api::nativeMethods[0].handler);
}

// A worker's player: secondary to the application's main player.
class WorkerApiLibrary : public test::PlayerCoreTest {
protected:
    WorkerApiLibrary()
        : PlayerCoreTest(false, true)
    {
    }
};

// Their construction checks run in a worker (the natives of SystemUpdater and NativeWindow are
// still pending).
TEST_F(WorkerApiLibrary, MainPlayerClassesCannotBeMadeInAWorker)
{
    ASSERT_FALSE(player.isPrimary());
    for (uint32_t number : { mvmplus::api::ClassNumber::PrintJob, mvmplus::api::ClassNumber::Clipboard,
             mvmplus::api::ClassNumber::SystemUpdater, mvmplus::api::ClassNumber::StageText,
             mvmplus::api::ClassNumber::NativeWindow }) {
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        Atom argv[1] = { cls->toAtom() };
        mvmplus::Exception* thrown = thrownBy([&] { cls->construct(0, argv); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIllegalOperationError)) << number;
        EXPECT_EQ(errorIdOf(thrown), 3731);
    }
}

// The adapters hand the handlers what they are given and the defaults of what they are not, with
// string defaults read from the method's pool.
class RecordingApiLibrary : public ApiLibraryLoad {
protected:
    RecordingApiLibrary()
        : ApiLibraryLoad(test::bindRecordingApiLibrary)
    {
        mvmplus::api::recordedCalls().clear();
    }
};

TEST_F(RecordingApiLibrary, AdaptersPassArgumentsAndDefaults)
{
    Atom graphics = newGraphics();
    callMethod(graphics, "lineStyle", { mvmplus::integerAtom(2) });
    ASSERT_EQ(mvmplus::api::recordedCalls().size(), 1u);
    const mvmplus::api::RecordedCall& call = mvmplus::api::recordedCalls()[0];
    EXPECT_EQ(call.methodId, static_cast<int32_t>(mvmplus::api::MethodId::Graphics_lineStyle));
    ASSERT_EQ(call.words.size(), 9u) << "the receiver and eight parameters";
    EXPECT_EQ(call.words[0], reinterpret_cast<uintptr_t>(mvmplus::atomObject(graphics)));
    EXPECT_EQ(std::bit_cast<double>(call.words[1]), 2.0) << "thickness, given";
    EXPECT_EQ(call.words[2], 0u) << "color";
    EXPECT_EQ(std::bit_cast<double>(call.words[3]), 1.0) << "alpha";
    EXPECT_EQ(call.words[4], 0u) << "pixelHinting";
    EXPECT_EQ(text(reinterpret_cast<mvmplus::String*>(call.words[5])), "normal") << "scaleMode, from the pool";
    EXPECT_EQ(call.words[6], 0u) << "caps: null";
    EXPECT_EQ(call.words[7], 0u) << "joints: null";
    EXPECT_EQ(std::bit_cast<double>(call.words[8]), 3.0) << "miterLimit";

    // A static native: the class object, then the arguments as given (null objects as null).
    mvmplus::api::recordedCalls().clear();
    EXPECT_EQ(callStatic(mvmplus::api::ClassNumber::Utils3D, "projectVector",
                  { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom }),
        mvmplus::nullObjectAtom)
        << "the recording handler's null";
    ASSERT_EQ(mvmplus::api::recordedCalls().size(), 1u);
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].words,
        (std::vector<uint64_t> {
            reinterpret_cast<uintptr_t>(toplevel->apiClass(mvmplus::api::ClassNumber::Utils3D)), 0, 0 }));
}

// The display, 3-D, texture, geometry, filter, input, accessibility and automation classes: one
// record in the native table for each native method and accessor half of each class.
TEST_F(ApiLibraryLoad, TheDisplayPackagesHaveOneNativeRecordPerMember)
{
    const std::map<std::string, int> expected {
        { "lumen.display::Bitmap", 7 },
        { "lumen.display::BitmapData", 38 },
        { "lumen.display::DisplayObject", 66 },
        { "lumen.display::DisplayObjectContainer", 21 },
        { "lumen.display::FrameLabel", 3 },
        { "lumen.display::Graphics", 21 },
        { "lumen.display::InteractiveObject", 28 },
        { "lumen.display::Loader", 14 },
        { "lumen.display::LoaderInfo", 27 },
        { "lumen.display::MovieClip", 21 },
        { "lumen.display::MVM1Movie", 3 },
        { "lumen.display::NativeWindow", 1 },
        { "lumen.display::NativeWindowInitOptions", 16 },
        { "lumen.display::Screen", 6 },
        { "lumen.display::Shader", 4 },
        { "lumen.display::ShaderData", 1 },
        { "lumen.display::ShaderInput", 8 },
        { "lumen.display::ShaderJob", 11 },
        { "lumen.display::ShaderParameter", 4 },
        { "lumen.display::Shape", 1 },
        { "lumen.display::SimpleButton", 17 },
        { "lumen.display::Sprite", 15 },
        { "lumen.display::Stage", 55 },
        { "lumen.display::Stage3D", 9 },
        { "lumen.display3D::Context3D", 47 },
        { "lumen.display3D::IndexBuffer3D", 3 },
        { "lumen.display3D::Program3D", 2 },
        { "lumen.display3D::VertexBuffer3D", 3 },
        { "lumen.display3D.textures::CubeTexture", 3 },
        { "lumen.display3D.textures::RectangleTexture", 2 },
        { "lumen.display3D.textures::Texture", 3 },
        { "lumen.display3D.textures::TextureBase", 1 },
        { "lumen.display3D.textures::VideoTexture", 4 },
        { "lumen.geom::Matrix3D", 34 },
        { "lumen.geom::PerspectiveProjection", 8 },
        { "lumen.geom::Transform", 13 },
        { "lumen.geom::Utils3D", 3 },
        { "lumen.filters::BevelFilter", 24 },
        { "lumen.filters::BlurFilter", 6 },
        { "lumen.filters::ColorMatrixFilter", 2 },
        { "lumen.filters::ConvolutionFilter", 18 },
        { "lumen.filters::DisplacementMapFilter", 18 },
        { "lumen.filters::DropShadowFilter", 22 },
        { "lumen.filters::GlowFilter", 16 },
        { "lumen.filters::GradientBevelFilter", 22 },
        { "lumen.filters::GradientGlowFilter", 22 },
        { "lumen.filters::ShaderFilter", 4 },
        { "lumen.ui::GameInput", 3 },
        { "lumen.ui::GameInputControl", 5 },
        { "lumen.ui::GameInputDevice", 11 },
        { "lumen.ui::Keyboard", 5 },
        { "lumen.ui::Mouse", 8 },
        { "lumen.ui::MouseCursorData", 6 },
        { "lumen.ui::Multitouch", 8 },
        { "lumen.accessibility::Accessibility", 3 },
        { "lumen.automation::ActionGenerator", 1 },
        { "lumen.automation::Configuration", 3 },
        { "lumen.automation::StageCapture", 11 },
    };
    const std::set<std::string> packages { "lumen.display", "lumen.display3D", "lumen.display3D.textures", "lumen.geom",
        "lumen.filters", "lumen.ui", "lumen.accessibility", "lumen.automation" };
    // Records by the class that declares the method (a static member's traits are its class's
    // traits, named with a "$").
    std::map<std::string, int> counted;
    for (const mvmplus::NativeMethodEntry* entry = mvmplus::api::nativeMethods; entry->methodId != -1; ++entry) {
        mvmplus::MethodInfo* method = core->apiPool()->getMethodInfo(static_cast<uint32_t>(entry->methodId));
        ASSERT_TRUE(method->isNative()) << entry->methodId;
        std::string owner = method->declaringTraits()->printName();
        if (owner.ends_with("$"))
            owner.pop_back();
        if (packages.contains(owner.substr(0, owner.find("::"))))
            ++counted[owner];
    }
    EXPECT_EQ(counted.size(), 58u);
    EXPECT_EQ(counted, expected);
    int total = 0;
    for (const auto& [owner, records] : counted)
        total += records;
    EXPECT_EQ(total, 741);
}

// Restricted inheritance and abstract bases, among the display packages: as the loader copied
// them from the class records into the instance traits.
TEST_F(ApiLibraryLoad, RestrictedAndAbstractFlagsSitOnTheDisplayBasesAndBitmapFilter)
{
    const std::set<std::string> packages { "lumen.display", "lumen.display3D", "lumen.display3D.textures", "lumen.geom",
        "lumen.filters", "lumen.ui", "lumen.accessibility", "lumen.automation" };
    std::set<std::string> restricted, abstract;
    for (uint32_t number = 0; number < mvmplus::api::kClassCount; ++number) {
        mvmplus::Traits* instance = toplevel->apiClass(number)->traits()->instanceTraits();
        std::string name = instance->printName();
        if (!packages.contains(name.substr(0, name.find("::"))))
            continue;
        if (instance->hasFlag(mvmplus::Traits::kNativeFlag1))
            restricted.insert(name);
        if (instance->hasFlag(mvmplus::Traits::kNativeFlag2))
            abstract.insert(name);
    }
    EXPECT_EQ(restricted,
        (std::set<std::string> { "lumen.display::DisplayObject", "lumen.display::DisplayObjectContainer",
            "lumen.display::InteractiveObject", "lumen.display::MorphShape" }));
    EXPECT_EQ(abstract,
        (std::set<std::string> { "lumen.display::DisplayObject", "lumen.display::DisplayObjectContainer",
            "lumen.display::InteractiveObject", "lumen.filters::BitmapFilter" }));
}

// The display, 3-D, input and capture classes that dispatch events extend the event package's
// bases, through their own display or menu bases where they have them; a game-input device stays a
// plain object. Each class's base chain, as the loader linked it, up to Object.
TEST_F(ApiLibraryLoad, DispatchingClassesExtendTheEventBases)
{
    std::map<std::string, mvmplus::Traits*> classes;
    for (uint32_t number = 0; number < mvmplus::api::kClassCount; ++number) {
        mvmplus::Traits* instance = toplevel->apiClass(number)->traits()->instanceTraits();
        classes[instance->printName()] = instance;
    }
    const std::string dispatcher = "lumen.events::EventDispatcher";
    const std::pair<const char*, std::vector<std::string>> expected[] = {
        { "lumen.display::DisplayObject", { dispatcher, "Object" } },
        { "lumen.display::Sprite",
            { "lumen.display::DisplayObjectContainer", "lumen.display::InteractiveObject",
                "lumen.display::DisplayObject", dispatcher, "Object" } },
        { "lumen.text::TextField",
            { "lumen.display::InteractiveObject", "lumen.display::DisplayObject", dispatcher, "Object" } },
        { "lumen.display::LoaderInfo", { dispatcher, "Object" } },
        { "lumen.display::FrameLabel", { dispatcher, "Object" } },
        { "lumen.display::Stage3D", { dispatcher, "Object" } },
        { "lumen.display::Screen", { dispatcher, "Object" } },
        { "lumen.display::ShaderJob", { dispatcher, "Object" } },
        { "lumen.display::NativeWindow", { dispatcher, "Object" } },
        { "lumen.display::NativeMenu", { dispatcher, "Object" } },
        { "lumen.display::NativeMenuItem", { dispatcher, "Object" } },
        { "lumen.ui::ContextMenu", { "lumen.display::NativeMenu", dispatcher, "Object" } },
        { "lumen.ui::ContextMenuItem", { "lumen.display::NativeMenuItem", dispatcher, "Object" } },
        { "lumen.display3D::Context3D", { dispatcher, "Object" } },
        { "lumen.display3D.textures::TextureBase", { dispatcher, "Object" } },
        { "lumen.display3D.textures::Texture", { "lumen.display3D.textures::TextureBase", dispatcher, "Object" } },
        { "lumen.ui::GameInput", { dispatcher, "Object" } },
        { "lumen.ui::GameInputControl", { dispatcher, "Object" } },
        { "lumen.ui::GameInputDevice", { "Object" } },
        { "lumen.automation::StageCapture", { dispatcher, "Object" } },
        { "lumen.automation::StageCaptureEvent", { "lumen.events::Event", "Object" } },
    };
    for (const auto& [name, bases] : expected) {
        ASSERT_TRUE(classes.contains(name)) << name;
        std::vector<std::string> chain;
        for (mvmplus::Traits* base = classes[name]->base(); base; base = base->base())
            chain.push_back(base->printName());
        EXPECT_EQ(chain, bases) << name;
    }
}

// The adapters of the display natives hand their handlers the declared defaults of what a call
// leaves out, and the arguments given in their declared types.
TEST_F(RecordingApiLibrary, DisplayAdaptersPassTheDeclaredDefaults)
{
    auto plain = [&](uint32_t number) {
        return mvmplus::ClassClosure::createPlainInstance(toplevel->apiClass(number))->toAtom();
    };
    auto recorded = [&](const char* what) {
        EXPECT_EQ(mvmplus::api::recordedCalls().size(), 1u) << what;
        std::vector<uint64_t> words
            = mvmplus::api::recordedCalls().empty() ? std::vector<uint64_t>() : mvmplus::api::recordedCalls()[0].words;
        mvmplus::api::recordedCalls().clear();
        return words;
    };
    auto asDouble = [](uint64_t word) { return std::bit_cast<double>(word); };
    Atom graphics = newGraphics();
    Atom number = mvmplus::numberAtom(core.get(), 0.25);

    callMethod(graphics, "lineStyle", {});
    std::vector<uint64_t> words = recorded("lineStyle()");
    ASSERT_EQ(words.size(), 9u);
    EXPECT_TRUE(std::isnan(asDouble(words[1])));
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(asDouble(words[3]), 1.0);
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(text(reinterpret_cast<mvmplus::String*>(words[5])), "normal");
    EXPECT_EQ(words[6], 0u);
    EXPECT_EQ(words[7], 0u);
    EXPECT_EQ(asDouble(words[8]), 3.0);

    callMethod(graphics, "beginFill", { mvmplus::integerAtom(0xFF) });
    EXPECT_EQ(recorded("beginFill(c)"),
        (std::vector<uint64_t> {
            reinterpret_cast<uintptr_t>(mvmplus::atomObject(graphics)), 0xFF, std::bit_cast<uint64_t>(1.0) }));
    callMethod(graphics, "beginFill", { mvmplus::integerAtom(0xFF), number });
    EXPECT_EQ(asDouble(recorded("beginFill(c, a)").at(2)), 0.25);

    // threshold and clear without their seventh arguments: the uint declared as 4294967295.
    Atom bitmap = plain(mvmplus::api::ClassNumber::BitmapData);
    Atom rect = construct(mvmplus::api::ClassNumber::Rectangle, {});
    Atom point = construct(mvmplus::api::ClassNumber::Point, {});
    callMethod(bitmap, "threshold",
        { bitmap, rect, point, stringAtom("=="), mvmplus::integerAtom(1), mvmplus::integerAtom(2) });
    words = recorded("threshold");
    ASSERT_EQ(words.size(), 9u);
    EXPECT_EQ(words[6], 2u) << "color, given";
    EXPECT_EQ(words[7], 0xFFFFFFFFu) << "mask";
    EXPECT_EQ(words[8], 0u) << "copySource";
    callMethod(plain(mvmplus::api::ClassNumber::Context3D), "clear",
        { number, number, number, number, number, mvmplus::integerAtom(3) });
    words = recorded("clear");
    ASSERT_EQ(words.size(), 8u);
    EXPECT_EQ(asDouble(words[5]), 0.25) << "depth, given";
    EXPECT_EQ(words[6], 3u) << "stencil, given";
    EXPECT_EQ(words[7], 0xFFFFFFFFu) << "mask";

    callMethod(bitmap, "noise", { mvmplus::integerAtom(9), mvmplus::integerAtom(4) });
    words = recorded("noise");
    EXPECT_EQ(std::vector<uint64_t>(words.begin() + 1, words.end()), (std::vector<uint64_t> { 9, 4, 255, 7, 0 }));

    callMethod(plain(mvmplus::api::ClassNumber::DisplayObjectContainer), "removeChildren", {});
    words = recorded("removeChildren");
    EXPECT_EQ(std::vector<uint64_t>(words.begin() + 1, words.end()), (std::vector<uint64_t> { 0, 2147483647 }));

    // Nine arguments for eight parameters: refused before any handler runs.
    std::vector<Atom> nine(9, mvmplus::integerAtom(1));
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(graphics, "lineStyle", nine); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), 1063);
    EXPECT_TRUE(mvmplus::api::recordedCalls().empty());
}

} // namespace
} // namespace tapestry
