// The event, text, text-engine, globalization, system, desktop, utility, profiler, sampler and trace
// packages of the platform API library: every class's native records and the package functions are
// bound, the adapters hand their handlers what they are given and the defaults of what they are not,
// trace and getTimer work from script calls, the refusing classes refuse, untyped constants start as
// null, and the worker classes hold the domain and worker of their own VM.

#include "generated/api/ApiLibrary/Ids/Capabilities.h"
#include "generated/api/ApiLibrary/Ids/DateTimeFormatter.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/JSClipboard.h"
#include "generated/api/ApiLibrary/Ids/SecurityPrivilege.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextSnapshot.h"
#include "generated/api/ApiLibrary/Ids/Trace.h"
#include "generated/api/ApiLibrary/Ids/Worker.h"
#include "generated/api/ApiLibrary/Ids/WorkerDomain.h"
#include "generated/api/ApiLibrary/Objects/SecurityPrivilege.h"
#include "generated/api/ApiLibrary/SecurityPrivilege.h"
#include "generated/api/ApiLibraryRecording.h"
#include "generated/api/ApiLibraryScriptIds.h"
#include "generated/api/ApiLibraryTables.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "tests/runtime/api/bindings/NativeRecords.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/RecordingApiBinding.h"

#include <bit>
#include <map>

namespace tapestry {
namespace {

using mvmplus::Atom;

// Shared fixture for the package tests: it finds package functions by qualified name and classes
// by number, then calls or reads them as a script would. The derived fixtures change just two
// things, the binder that ties natives to handlers and whether the player is a worker's. A null
// binder leaves the choice to PlayerCoreTest, and the tests that check real behaviour, such as
// trace output, run that way.
class EventSystemPackages : public test::PlayerCoreTest {
protected:
    // The false handed to PlayerCoreTest asks for a player without a debugger, so tests on this
    // fixture must not compare error messages. EventSystemMessages passes true for that purpose.
    explicit EventSystemPackages(ApiBinder bind = nullptr, bool worker = false)
        : PlayerCoreTest(false, worker, bind)
    {
    }

    // A package-level function of the library, as a script finds it by name.
    Atom function(const char* qualifiedName)
    {
        // The lookup goes through the API library's own domain environment and runs on every call.
        // Nothing is cached, so the answer belongs to this fixture's toplevel.
        return toplevel->findDomainDefinition(toplevel->apiDomainEnv(), string(qualifiedName));
    }
    Atom callFunction(const char* qualifiedName, const std::vector<Atom>& arguments)
    {
        // StackArguments lays the null receiver in front of the arguments. The count it reports
        // leaves the receiver out: for an empty list argc is 0 while argv still has one atom.
        test::StackArguments stacked(mvmplus::nullObjectAtom, arguments);
        return mvmplus::atomObject(function(qualifiedName))->call(stacked.argc(), stacked.argv());
    }
    Atom construct(uint32_t number)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        Atom argv[1] = { cls->toAtom() };
        return cls->construct(0, argv);
    }
    // Reads the static property from the class object anew on each call, so two calls can show
    // whether the class keeps one object or makes another.
    Atom current(uint32_t number) { return get(toplevel->apiClass(number)->toAtom(), "current"); }
};

TEST_F(EventSystemPackages, EveryClassHasItsNativeRecordsAndThePackageFunctionsTheirs)
{
    // Each row pairs a class with the exact number of native records bound for it, so both a lost
    // native and an added one fail the test. When a native is added to a class here, raise its row
    // and the total below.
    const std::pair<const char*, int> expected[] = {
        { "lumen.events::Event", 11 },
        { "lumen.events::EventDispatcher", 6 },
        { "lumen.events::GestureEvent", 7 },
        { "lumen.events::KeyboardEvent", 11 },
        { "lumen.events::MouseEvent", 11 },
        { "lumen.events::PressAndTapGestureEvent", 6 },
        { "lumen.events::TextEvent", 1 },
        { "lumen.events::TimerEvent", 1 },
        { "lumen.events::TouchEvent", 11 },
        { "lumen.text::Font", 6 },
        { "lumen.text::StageText", 47 },
        { "lumen.text::StageTextImpl", 5 },
        { "lumen.text::StageTextInitOptions", 2 },
        { "lumen.text::StaticText", 1 },
        { "lumen.text::StyleSheet", 6 },
        { "lumen.text::TextField", 87 },
        { "lumen.text::TextFormat", 38 },
        { "lumen.text::TextRenderer", 7 },
        { "lumen.text::TextSnapshot", 9 },
        { "lumen.text.engine::ContentElement", 11 },
        { "lumen.text.engine::EastAsianJustifier", 4 },
        { "lumen.text.engine::ElementFormat", 37 },
        { "lumen.text.engine::FontDescription", 16 },
        { "lumen.text.engine::GraphicElement", 6 },
        { "lumen.text.engine::GroupElement", 9 },
        { "lumen.text.engine::SpaceJustifier", 9 },
        { "lumen.text.engine::TabStop", 6 },
        { "lumen.text.engine::TextBlock", 31 },
        { "lumen.text.engine::TextElement", 2 },
        { "lumen.text.engine::TextJustifier", 4 },
        { "lumen.text.engine::TextLine", 32 },
        { "lumen.text.engine::TextLineMirrorRegion", 6 },
        { "lumen.globalization::Collator", 19 },
        { "lumen.globalization::CurrencyFormatter", 33 },
        { "lumen.globalization::CurrencyParseResult", 3 },
        { "lumen.globalization::DateTimeFormatter", 14 },
        { "lumen.globalization::LocaleID", 10 },
        { "lumen.globalization::NumberFormatter", 30 },
        { "lumen.globalization::NumberParseResult", 4 },
        { "lumen.globalization::StringTools", 7 },
        { "lumen.system::ApplicationDomain", 9 },
        { "lumen.system::Capabilities", 36 },
        { "lumen.system::FSCommand", 1 },
        { "lumen.system::MessageChannel", 7 },
        { "lumen.system::Security", 12 },
        { "lumen.system::SecurityDomain", 3 },
        { "lumen.system::System", 15 },
        { "lumen.system::SystemUpdater", 2 },
        { "lumen.system::Worker", 10 },
        { "lumen.system::WorkerDomain", 3 },
        { "lumen.desktop::Clipboard", 29 },
        { "lumen.desktop::DockIcon", 7 },
        { "lumen.desktop::FilePromiseWrapper", 6 },
        { "lumen.desktop::NativeApplication", 43 },
        { "lumen.desktop::NativeDragManager", 7 },
        { "lumen.desktop::NativeWindowIcon", 4 },
        { "lumen.desktop::SystemTrayIcon", 8 },
        { "lumen.utils::Timer", 4 },
        { "lumen.profiler::Telemetry", 6 },
        { "lumen.sampler::NewObjectSample", 2 },
        { "lumen.trace::Trace", 4 },
        { "vexor.utils::CustomActions", 4 },
        { "vexor.utils::ProductManager", 8 },
        { "vexor.utils::XMLUI", 4 },
    };
    // The records come from the API pool itself, grouped by class name, so the test sees what was
    // really bound and needs no instance of any class.
    std::map<std::string, int> counts = test::recordsByClass(core->apiPool());
    int total = 0;
    for (const auto& [name, records] : expected) {
        // Indexing the map adds a zero for an absent name. A class with no records is therefore
        // reported as 0 against its expected count, and the remaining rows are still checked.
        EXPECT_EQ(counts[name], records) << name;
        total += counts[name];
    }
    // These two checks guard the table as well as the bindings: a row dropped by mistake lowers
    // the size from 64, and a count changed in the table must also be changed in the sum of 800.
    EXPECT_EQ(std::size(expected), 64u);
    EXPECT_EQ(total, 800);
    // Package functions belong to no class and are counted under a key of their own. The loop does
    // not visit that key, so these 30 are not part of the 800.
    EXPECT_EQ(counts["package functions"], 30);
}

// Binds the library to recording handlers: a call still passes through its adapter, which converts
// the arguments, but ends as an entry in recordedCalls() instead of doing its work. Tests can then
// read the exact machine words a handler would receive.
class RecordingEventSystemPackages : public EventSystemPackages {
protected:
    RecordingEventSystemPackages()
        : EventSystemPackages(test::bindRecordingApiLibrary)
    {
        // The list is reached through a free function and so is not tied to one fixture. Entries
        // left from an earlier test or from building this player would shift the indices the tests
        // use.
        mvmplus::api::recordedCalls().clear();
    }
};

// trace takes all its arguments as rest atoms, unconverted: none gives a null pointer and 0, three
// give a pointer to the three atoms where the caller laid them out, and 3.
TEST_F(RecordingEventSystemPackages, TraceHandsOnItsRestArgumentsUnconverted)
{
    callFunction("trace", {});
    ASSERT_EQ(mvmplus::api::recordedCalls().size(), 1u);
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].methodId, static_cast<int32_t>(mvmplus::api::MethodId::global_trace));
    // With no arguments the pointer is null, so a handler has to go by restCount and must not read
    // through rest when the count is 0.
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].rest, nullptr);
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].restCount, 0u);

    mvmplus::api::recordedCalls().clear();
    callFunction("trace", { mvmplus::integerAtom(1), stringAtom("a"), mvmplus::nullObjectAtom });
    ASSERT_EQ(mvmplus::api::recordedCalls().size(), 1u);
    // Only the pointer's presence is checked here. The atoms lay in the StackArguments local of
    // callFunction, which is gone by now, so reading through the recorded pointer would touch dead
    // storage.
    EXPECT_NE(mvmplus::api::recordedCalls()[0].rest, nullptr);
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].restCount, 3u);

    // The adapter itself, over an argument array that outlives the call: the pointer is the array's.
    mvmplus::api::recordedCalls().clear();
    Atom global = mvmplus::nullObjectAtom;
    // Element 0 is the receiver and the three after it are the arguments. The call below passes 3,
    // not 4, because the count excludes the receiver, and the rest pointer is therefore expected
    // at argv + 1.
    uint64_t argv[4] = { global, mvmplus::integerAtom(1), stringAtom("a"), mvmplus::undefinedAtom };
    test::recordingEntry(mvmplus::api::MethodId::global_trace).thunk(nullptr, 3, argv);
    ASSERT_EQ(mvmplus::api::recordedCalls().size(), 1u);
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].rest, reinterpret_cast<Atom*>(argv + 1));
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].restCount, 3u);
    // rest[2] is argv[3]. Undefined is the telling value here, since a conversion to an object
    // type would have turned it into null.
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].rest[2], mvmplus::undefinedAtom) << "not converted";
}

// Omitted optional arguments reach their handlers as their declared defaults.
TEST_F(RecordingEventSystemPackages, OmittedArgumentsTakeTheirDeclaredDefaults)
{
    // The first call leaves out the colour and the second gives one, so the two entries show the
    // default and an explicit value passing through the same parameter.
    callFunction("lumen.profiler::showRedrawRegions", { mvmplus::trueAtom });
    callFunction("lumen.profiler::showRedrawRegions", { mvmplus::falseAtom, mvmplus::integerAtom(0x00FF00) });
    ASSERT_EQ(mvmplus::api::recordedCalls().size(), 2u);
    // Word 0 is the receiver, so parameters count from 1: the flag arrives in words[1] as a plain
    // 1 rather than as a boolean atom, and the colour in words[2].
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].words[1], 1u);
    EXPECT_EQ(mvmplus::api::recordedCalls()[0].words[2], 0xFF0000u) << "the default colour";
    EXPECT_EQ(mvmplus::api::recordedCalls()[1].words[2], 0x00FF00u) << "the colour given";

    // A dispatcher as the display objects make theirs (its scripted constructor is not written yet).
    Atom dispatcher
        = mvmplus::ClassClosure::createPlainInstance(toplevel->apiClass(mvmplus::api::ClassNumber::EventDispatcher))
              ->toAtom();
    // The two showRedrawRegions entries are still in the list. Without this clear, the size check
    // below would find at least three calls and index 0 would be the wrong one.
    mvmplus::api::recordedCalls().clear();
    mvmplus::VTable* vtable = toplevel->toVTable(dispatcher);
    // The property name is taken from the traits that declare the method, so that it carries the
    // right namespace for the lookup in callProperty.
    mvmplus::Multiname name = mvmplus::builtin::declaredName(core.get(), vtable->traits(), "addEventListener");
    // Three atoms but a count of 2: the receiver is not counted. The type and a null listener are
    // given, which leaves three parameters to be filled in. The null does no harm because the
    // recording handler registers nothing.
    Atom argv[3] = { dispatcher, stringAtom("click"), mvmplus::nullObjectAtom };
    toplevel->callProperty(dispatcher, &name, 2, argv, vtable);
    ASSERT_EQ(mvmplus::api::recordedCalls().size(), 1u);
    const mvmplus::api::RecordedCall& call = mvmplus::api::recordedCalls()[0];
    EXPECT_EQ(call.methodId, static_cast<int32_t>(mvmplus::api::MethodId::EventDispatcher_addEventListener));
    ASSERT_EQ(call.words.size(), 6u) << "the receiver and five parameters";
    // A String parameter reaches the handler as a bare String pointer in the word, not as an atom,
    // hence the cast before its text is read.
    EXPECT_EQ(text(reinterpret_cast<mvmplus::String*>(call.words[1])), "click");
    EXPECT_EQ(call.words[3], 0u) << "useCapture false";
    EXPECT_EQ(call.words[4], 0u) << "priority 0";
    EXPECT_EQ(call.words[5], 0u) << "useWeakReference false";
}

// The declared defaults of these packages' natives reach the handlers in their machine forms:
// integers and colours as words, a Number as its double, strings as the library's constants.
TEST_F(RecordingEventSystemPackages, DeclaredDefaultsReachTheHandlers)
{
    // Makes a receiver without going through construct, so no constructor arguments are needed and
    // the methods under test can be called straight away.
    auto plainInstance = [&](uint32_t number) {
        return mvmplus::ClassClosure::createPlainInstance(toplevel->apiClass(number))->toAtom();
    };
    // Calls a method with no arguments at all, so every word after the receiver is a default. It
    // answers a copy of the words because the next use clears the list. If nothing was recorded
    // the copy is empty, and the at() of the caller then throws instead of reading past the end.
    auto call = [&](Atom receiver, const char* method) {
        mvmplus::VTable* vtable = toplevel->toVTable(receiver);
        mvmplus::Multiname name = mvmplus::builtin::declaredName(core.get(), vtable->traits(), method);
        Atom argv[1] = { receiver };
        mvmplus::api::recordedCalls().clear();
        toplevel->callProperty(receiver, &name, 0, argv, vtable);
        EXPECT_EQ(mvmplus::api::recordedCalls().size(), 1u) << method;
        return mvmplus::api::recordedCalls().empty() ? std::vector<uint64_t> {}
                                                     : mvmplus::api::recordedCalls()[0].words;
    };
    // The first two receivers are class objects because their methods are static. The other three
    // methods belong to instances and need an object each.
    Atom trace = toplevel->apiClass(mvmplus::api::ClassNumber::Trace)->toAtom();
    Atom system = toplevel->apiClass(mvmplus::api::ClassNumber::System)->toAtom();
    Atom snapshot = plainInstance(mvmplus::api::ClassNumber::TextSnapshot);
    Atom field = plainInstance(mvmplus::api::ClassNumber::TextField);
    Atom formatter = plainInstance(mvmplus::api::ClassNumber::DateTimeFormatter);

    EXPECT_EQ(call(trace, "getLevel").at(1), 2u) << "Trace.getLevel: the listener target";
    // A Number travels as its 64-bit pattern, so 0.75 arrives as 0x3FE8000000000000. A numeric
    // cast would turn that into a huge integer; bit_cast gives the double back.
    EXPECT_EQ(std::bit_cast<double>(call(system, "pauseForGCIfCollectionImminent").at(1)), 0.75);
    EXPECT_EQ(call(snapshot, "setSelectColor").at(1), 0xFFFF00u);
    std::vector<uint64_t> runs = call(field, "getTextRuns");
    EXPECT_EQ(runs.at(1), 0u);
    // 2147483647 is the largest 32-bit signed integer, so the default end index is not below any
    // index a text can have.
    EXPECT_EQ(runs.at(2), 2147483647u);
    std::vector<uint64_t> format = call(field, "getTextFormat");
    // The integer fills just the low half of a 64-bit word. Narrowing to int32_t first makes -1
    // compare equal whether the upper half was filled with zeros or with the sign.
    EXPECT_EQ(static_cast<int32_t>(format.at(1)), -1);
    EXPECT_EQ(static_cast<int32_t>(format.at(2)), -1);
    std::vector<uint64_t> months = call(formatter, "getMonthNames");
    EXPECT_EQ(text(reinterpret_cast<mvmplus::String*>(months.at(1))), "full");
    EXPECT_EQ(text(reinterpret_cast<mvmplus::String*>(months.at(2))), "standalone");
}

TEST_F(EventSystemPackages, TraceWritesItsArgumentsAsOneConsoleLine)
{
    callFunction("trace", { mvmplus::integerAtom(1), stringAtom("a"), mvmplus::nullObjectAtom });
    callFunction("trace", {});
    callFunction("trace", { mvmplus::undefinedAtom, mvmplus::trueAtom });
    // One line per call, with the arguments joined by single spaces. The call without arguments
    // still writes a line, an empty one, and null and undefined appear by name.
    EXPECT_EQ(player.traceLines, (std::vector<std::string> { "1 a null", "", "undefined true" }));
}

TEST_F(EventSystemPackages, GetTimerGrowsWithTheClock)
{
    // Time moves only when the test advances this clock, so the later checks can demand exact
    // sums. The first reading depends on when the player started and is therefore only required
    // not to be negative.
    VirtualClock clock;
    int32_t start = mvmplus::atomToInt32(callFunction("lumen.utils::getTimer", {}));
    EXPECT_GE(start, 0);
    clock.advanceMs(250);
    EXPECT_EQ(mvmplus::atomToInt32(callFunction("lumen.utils::getTimer", {})), start + 250);
    clock.advanceMs(60'000);
    // The advances add up: 250 and then 60,000 milliseconds make start + 60,250. This shows that
    // getTimer measures from a fixed origin and not from its previous call.
    EXPECT_EQ(mvmplus::atomToInt32(callFunction("lumen.utils::getTimer", {})), start + 60'250);
}

// With a debugger, errors carry their messages.
class EventSystemMessages : public test::PlayerCoreTest {
protected:
    EventSystemMessages()
        : PlayerCoreTest(true)
    {
    }
};

// Classes with only static members, and classes whose instances only native code makes, refuse
// the new operator whatever shape their class object has.
TEST_F(EventSystemMessages, RefusingClassesRaise2012NamingTheirClassObject)
{
    // The names end in $, which marks the class object as opposed to its instances, and the
    // message is expected to quote them in that form.
    const struct {
        uint32_t number;
        const char* name;
    } cases[] = {
        { mvmplus::api::ClassNumber::Capabilities, "lumen.system::Capabilities$" },
        { mvmplus::api::ClassNumber::System, "lumen.system::System$" },
        { mvmplus::api::ClassNumber::JSClipboard, "lumen.desktop::JSClipboard$" }, // generated class object
        { mvmplus::api::ClassNumber::WorkerDomain, "lumen.system::WorkerDomain$" }, // hand-written one
    };
    for (const auto& c : cases) {
        mvmplus::ClassClosure* cls = toplevel->apiClass(c.number);
        Atom argv[1] = { cls->toAtom() };
        // Calls construct directly on the closure with just the class as receiver, and catches
        // what it throws. A class that wrongly allowed construction would leave thrown null and
        // fail the next check with its name.
        mvmplus::Exception* thrown = thrownBy([&] { cls->construct(0, argv); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << c.name;
        EXPECT_EQ(messageOf(thrown), "Error #2012: " + std::string(c.name) + " class cannot be instantiated.");
    }
}

// SecurityPrivilege's constants are untyped: a fresh class object holds them as the null atom, not
// undefined, until its class initialiser stores the names.
TEST_F(EventSystemPackages, UntypedConstantsStartAsNull)
{
    using SecurityPrivilegeClass = mvmplus::api::generated::SecurityPrivilegeClass;
    // This class object comes from the toplevel with its initialiser already run, as the first
    // expectation shows. It therefore cannot show the state before, which is why a second one is
    // made below.
    auto* loaded
        = static_cast<SecurityPrivilegeClass*>(toplevel->apiClass(mvmplus::api::ClassNumber::SecurityPrivilege));
    EXPECT_EQ(text(get(loaded->toAtom(), "FILE_APPSTORE")), "fileAppstore");

    // The factory makes another class object over the same vtable without running the initialiser,
    // leaving its slots as construction set them.
    auto* fresh = static_cast<SecurityPrivilegeClass*>(mvmplus::api::factory::SecurityPrivilege(loaded->vtable()));
    // The local pointer does not count for a collection that ignores the stack, so the object is
    // put in a root slot and given a reference. Both are undone at the end of the test.
    f.rooted[0] = fresh;
    fresh->incrementRef();
    EXPECT_EQ(fresh->m_slots.FILE, mvmplus::nullObjectAtom);
    EXPECT_EQ(fresh->m_slots.SCREEN, mvmplus::nullObjectAtom);
    // Runs the compiled initialiser by hand on the new object, with the environment of the loaded
    // class, so the names are stored in the new object's slots.
    mvmplus::api::compiled::SecurityPrivilege_classInit(fresh, loaded->vtable()->init());
    // Collecting after the strings are stored also shows that they stay valid while the class
    // object refers to them.
    f.collectWithoutStack();
    EXPECT_EQ(text(fresh->m_slots.FILE), "file");
    EXPECT_EQ(text(fresh->m_slots.SCREEN), "screen");
    fresh->decrementRef();
    f.rooted[0] = nullptr;
}

// The worker classes' class objects make the domain and the worker of their own VM: the same object
// on every read, kept across a collection, and an instance of this VM's class.
TEST_F(EventSystemPackages, WorkerDomainAndWorkerCurrentAreTheirVmsOwn)
{
    for (uint32_t number : { mvmplus::api::ClassNumber::WorkerDomain, mvmplus::api::ClassNumber::Worker }) {
        Atom first = current(number);
        ASSERT_TRUE(toplevel->apiClass(number)->isInstance(first)) << number;
        // The atom in first is just a local and does not keep the object alive in this collection.
        // If the class object did not hold it either, the next read would have to make a new one.
        f.collectWithoutStack();
        EXPECT_EQ(current(number), first) << number;
    }
    EXPECT_NE(current(mvmplus::api::ClassNumber::WorkerDomain), current(mvmplus::api::ClassNumber::Worker));
}

// The same tests' helpers on a worker's player, with the ordinary binding.
class WorkerEventSystemPackages : public EventSystemPackages {
protected:
    WorkerEventSystemPackages()
        : EventSystemPackages(nullptr, true)
    {
    }
};

// A worker's player has its own VM, whose class objects make their own domain and worker.
TEST_F(WorkerEventSystemPackages, AWorkersVmHasItsOwnWorkerDomainAndWorker)
{
    // Stops at once if the fixture did not produce a worker's player, since the comparison below
    // would then test some other case.
    ASSERT_FALSE(player.isPrimary());
    // The second player is given the same collector as the first, so two live objects cannot share
    // an address and the inequality below means something. Declared before its core, it is also
    // destroyed after it.
    test::TracingPlayer otherWorker(&registry, f.gc, &mainPlayer);
    PlayerMvmCore otherCore(&otherWorker, false, apiLibrary());
    PlayerToplevel* otherToplevel = otherCore.createPlayerToplevel();
    for (uint32_t number : { mvmplus::api::ClassNumber::WorkerDomain, mvmplus::api::ClassNumber::Worker }) {
        Atom mine = current(number);
        Atom theirs = otherToplevel->getPublicProperty(otherToplevel->apiClass(number)->toAtom(), "current");
        EXPECT_NE(mine, theirs) << number;
        EXPECT_TRUE(otherToplevel->apiClass(number)->isInstance(theirs)) << number;
        // Class identity goes by VM and not by name: the other VM's object is an instance of that
        // VM's class, and the class of the same name here must reject it.
        EXPECT_FALSE(toplevel->apiClass(number)->isInstance(theirs)) << number;
    }
}

} // namespace
} // namespace tapestry
