// The system natives in script: Capabilities over the player's capabilities members, the default user
// agent, System's exit, collections and IME, Security's domain grants and settings, and the loader
// contexts.

#include "generated/api/ApiLibrary/Ids/Accessibility.h"
#include "generated/api/ApiLibrary/Ids/ActionGenerator.h"
#include "generated/api/ApiLibrary/Ids/AutomationAction.h"
#include "generated/api/ApiLibrary/Ids/Capabilities.h"
#include "generated/api/ApiLibrary/Ids/ClassFactory.h"
#include "generated/api/ApiLibrary/Ids/CustomActions.h"
#include "generated/api/ApiLibrary/Ids/DeleteObjectSample.h"
#include "generated/api/ApiLibrary/Ids/FSCommand.h"
#include "generated/api/ApiLibrary/Ids/IME.h"
#include "generated/api/ApiLibrary/Ids/JPEGLoaderContext.h"
#include "generated/api/ApiLibrary/Ids/KeyboardAutomationAction.h"
#include "generated/api/ApiLibrary/Ids/MessageChannel.h"
#include "generated/api/ApiLibrary/Ids/MouseAutomationAction.h"
#include "generated/api/ApiLibrary/Ids/NewObjectSample.h"
#include "generated/api/ApiLibrary/Ids/Sample.h"
#include "generated/api/ApiLibrary/Ids/Security.h"
#include "generated/api/ApiLibrary/Ids/SecurityDomain.h"
#include "generated/api/ApiLibrary/Ids/StackFrame.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/api/ApiLibrary/Ids/Trace.h"
#include "generated/api/ApiLibrary/Ids/URLVariables.h"
#include "generated/api/ApiLibrary/Ids/Worker.h"
#include "generated/api/ApiLibrary/Ids/XMLUI.h"
#include "generated/api/ApiLibrary/Objects/StackFrame.h"
#include "generated/api/ApiLibrary/Security.h"
#include "generated/api/ApiLibraryScripts.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/CapabilitiesClass.h"
#include "runtime/api/natives/MessageChannelObject.h"
#include "runtime/api/natives/SamplerObjects.h"
#include "runtime/api/natives/SecurityClass.h"
#include "runtime/api/natives/SystemClass.h"
#include "runtime/api/natives/WorkerClass.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/player/URLRequest.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/QNameClass.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Sampler.h"
#include "runtime/vm/core/VmDebugger.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// A player whose running code has a context of the sandbox kind (remote by default).
class SystemNatives : public test::PlayerCoreTest {
protected:
    // The flag goes straight to PlayerCoreTest. DebuggingSystemNatives passes true, and its tests
    // expect different results from some of the same natives, so it has to be chosen when the
    // fixture is built.
    explicit SystemNatives(bool debugging = false)
        : PlayerCoreTest(debugging)
    {
    }
    // `context` is a member here and dies before the base class's player does. Clearing the
    // current context first keeps the player from pointing at a destroyed one while the base is
    // torn down.
    ~SystemNatives() override { player.securityContexts().setCurrent(nullptr); }

    // Replaces the running code's context and may be called several times in a test, each call
    // undoing the last. A test that skips it runs with no security context at all, which some
    // tests use on purpose.
    void runAs(int32_t kind, int32_t version = 13)
    {
        // Assigning to `context` below destroys the previous object, which may still be the
        // current one, so it is unset first.
        player.securityContexts().setCurrent(nullptr);
        bool application = kind == kSandboxApplication;
        origin.kind = kind;
        origin.url.set(application ? "app:/" : "http://a.example/");
        // The context is handed the address of the fixture's `origin`, not a fresh one. Two calls
        // to runAs therefore share one origin object, and anything stored on it, such as an allow
        // list, can carry over from one run to the next.
        context = std::make_unique<SecurityContext>(&player.securityContexts(), nullptr,
            application ? "app:/main.mov" : "http://a.example/a.mov", version, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    // Gives the class object itself as an atom, so that static members can be read and written
    // with the same helpers as those of instances.
    Atom cls(uint32_t number) { return toplevel->apiClass(number)->toAtom(); }
    // The VM sampler, sampling for code of the application sandbox; self is the receiver its
    // natives are given.
    // What a for-each over the natives' samples gives, each value held.
    std::vector<Atom> walkSamples(Atom self)
    {
        // Follows the VM's enumeration protocol: nextNameIndex(0) starts the walk, each index
        // found is passed back to get the next, and an index of 0 ends it. Samples come back in
        // the order of the walk, which callers rely on when they index the result.
        std::vector<Atom> seen;
        Atom samples = hold(mvmplus::api::native::lumen_sampler__getSamples(self, nullptr));
        // With no samples the native answers undefined, not an empty iterator. ADD_FAILURE is used
        // because the ASSERT macros return without a value and can't stand in a function that
        // returns a vector. The caller then gets an empty list and must check its size before
        // indexing.
        if (!mvmplus::atomIsObject(samples) || mvmplus::atomIsNull(samples)) {
            ADD_FAILURE() << "no samples";
            return seen;
        }
        mvmplus::BaseObject* iterator = mvmplus::atomObject(samples);
        for (int32_t index = iterator->nextNameIndex(0); index > 0; index = iterator->nextNameIndex(index))
            seen.push_back(hold(iterator->nextValue(index)));
        return seen;
    }
    // Leaves the sampler running, so whatever the test makes after this call can be sampled. Tests
    // that want exact counts clear the samples first. `self` is an out parameter, filled before
    // sampling starts.
    mvmplus::Sampler* startTrustedSampling(Atom& self)
    {
        mvmplus::Sampler* sampler = core->createSampler();
        self = cls(ids::Trace);
        // The sandbox is switched before the native is called, because starting the sampler is for
        // code of a trusted sandbox.
        runAs(kSandboxApplication);
        mvmplus::api::native::lumen_sampler_startSampling(self);
        return sampler;
    }
    // Gives the error id of what the call throws. The tests read -1 as "nothing was thrown", so
    // EXPECT_EQ with -1 is a check that the call succeeds.
    int32_t errorOf(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }
    // Builds a string with a NUL in its middle: withNul("b", "c") is three characters long, 'b',
    // NUL, 'c'.
    Atom withNul(const char* before, const char* after)
    {
        std::string text = std::string(before) + '\0' + after;
        // The length is passed explicitly, since reading up to the first NUL would give just the
        // part before it and the test would lose its point.
        return mvmplus::stringAtom(core->newStringUTF8(text.data(), static_cast<int32_t>(text.size())));
    }

    // Declared before `context`, which holds its address. Members are destroyed in reverse order,
    // so the origin outlives the context.
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
};

TEST_F(SystemNatives, CapabilitiesReadThePlayersMembersUnderTheCallersContext)
{
    Atom capabilities = cls(ids::Capabilities);
    // runAs has not been called yet, so there is no current context, and even a plain read is
    // refused.
    EXPECT_EQ(errorOf([&] { get(capabilities, "version"); }), kErrorNoSecurityContext);

    // Set before the first successful read, because the members are filled once per player; a
    // later change to the list would not be seen.
    player.languages = { "en-GB", "fr-CA" };
    runAs(kSandboxRemote);
    EXPECT_EQ(text(get(capabilities, "version")), "IOS 23,0,0,162");
    EXPECT_EQ(text(get(capabilities, "playerType")), "Desktop");
    EXPECT_EQ(text(get(capabilities, "maxLevelIDC")), "5.1");
    // Only the language part of the first entry is given: "en-GB" becomes "en". The `languages`
    // member further down keeps the full tags.
    EXPECT_EQ(text(get(capabilities, "language")), "en");
    // rfind with position 0 can match only at the very start, so this is a prefix test. What
    // follows the ACC field is left unchecked.
    EXPECT_EQ(text(get(capabilities, "serverString")).rfind("A=t&SA=t&SV=t&EV=t&MP3=t&AE=t&VE=t&ACC=f", 0), 0u);
    for (const char* name : { "hasAudio", "hasStreamingVideo", "hasMP3", "hasTLS", "hasVideoEncoder" })
        EXPECT_EQ(get(capabilities, name), mvmplus::trueAtom) << name;
    for (const char* name : { "hasPrinting", "hasAccessibility", "isDebugger", "isEmbeddedInReader", "hasIME" })
        EXPECT_EQ(get(capabilities, name), mvmplus::falseAtom) << name;
    // Members this player's platform does not write give the empty value of their kind.
    EXPECT_EQ(text(get(capabilities, "manufacturer")), "null");
    EXPECT_EQ(number(capabilities, "screenDPI"), 0);
    EXPECT_EQ(number(capabilities, "_internal"), 0);
    EXPECT_EQ(callStatic(ids::Capabilities, "hasMultiChannelAudio", { stringAtom("x") }), mvmplus::falseAtom);

    // The device's order and regions.
    Atom languages = get(capabilities, "languages");
    // Length and elements are both checked, so an entry dropped, added or moved would show.
    EXPECT_EQ(number(languages, "length"), 2);
    EXPECT_EQ(text(mvmplus::atomObject(languages)->getUintProperty(0)), "en-GB");
    EXPECT_EQ(text(mvmplus::atomObject(languages)->getUintProperty(1)), "fr-CA");

    // hasPrinting is what the older model's System.capabilities of the caller's context says.
    ClassicPlayer* classic = player.classicPlayer();
    ASSERT_NE(classic, nullptr);
    // Walks from the global object of the caller's context to System and on to its capabilities
    // object. Each step is asserted because the next one dereferences it.
    MemberSlot* system = getGlobalObject(*classic, true)->findMemberByName("System");
    ASSERT_NE(system, nullptr);
    MemberSlot* legacy = objectOf(system->value)->findMemberByName("capabilities");
    ASSERT_NE(legacy, nullptr);
    // Plants the member in the older model's object. The same read gave false a few lines up, so
    // the true that follows also shows that hasPrinting is looked up on each read and not kept
    // with the members filled once.
    SetMemberByName(objectOf(legacy->value), "hasPrinting", ScriptAtom::fromBits(ScriptAtom::kTrue), 0);
    EXPECT_EQ(get(capabilities, "hasPrinting"), mvmplus::trueAtom);
    // Another origin has a global object of its own.
    SecurityOrigin other;
    other.url.set("http://b.example/");
    SecurityContext otherContext(
        &player.securityContexts(), nullptr, "http://b.example/b.mov", 13, 1, false, &other, &other);
    player.securityContexts().setCurrent(&otherContext);
    EXPECT_EQ(get(capabilities, "hasPrinting"), mvmplus::falseAtom);
    // `otherContext` is a local and dies at the end of the test, before the fixture's destructor
    // runs, so the fixture's own context is made current again here.
    player.securityContexts().setCurrent(context.get());
}

TEST_F(SystemNatives, TheDefaultUserAgentCarriesTheFirstLanguageWithoutHeaderSyntax)
{
    // The first case shows that only the first language is used. In the second, the CR, LF, colon
    // and space are dropped while letters, digits and the hyphen stay, so "en\r\nX-Injected: 1"
    // becomes "enX-Injected1" and cannot begin a new header. An empty list leaves an empty place
    // after "U; ".
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        { { "en-GB", "fr" }, "(iOS; U; en-GB)" },
        { { "en\r\nX-Injected: 1" }, "(iOS; U; enX-Injected1)" },
        { {}, "(iOS; U; )" },
    };
    origin.url.set("http://a.example/");
    for (const auto& [languages, part] : cases) {
        // A player of its own: the members are filled once per player.
        test::TracingPlayer device { &registry, f.gc };
        // Must come before the core is made and the agent is built, as that is when the list is
        // read.
        device.languages = languages;
        SecurityContext caller(
            &device.securityContexts(), nullptr, "http://a.example/a.mov", 13, 1, false, &origin, &origin);
        // The context is registered with `device`, not with the fixture's player, because the
        // toplevel made below belongs to `device`.
        device.securityContexts().setCurrent(&caller);
        std::string agent;
        {
            // The inner block ends the core's life while the player and the caller's context still
            // exist. The agent is copied out into a std::string, so it doesn't depend on the core.
            PlayerMvmCore deviceCore(&device, false, apiLibrary());
            agent = buildDefaultUserAgent(deviceCore.createPlayerToplevel());
        }
        // `caller` is destroyed before `device` at the end of each pass, so the device must stop
        // pointing at it first.
        device.securityContexts().setCurrent(nullptr);
        EXPECT_NE(agent.find(part), std::string::npos) << agent;
        EXPECT_EQ(agent.rfind("Mozilla/5.0 (iOS; U; ", 0), 0u) << agent;
        EXPECT_NE(agent.find(") AppleWebKit/533.19.4 (KHTML, like Gecko) VexorORB/23.0"), std::string::npos);
    }
}

TEST_F(SystemNatives, ExitNeedsTheEnvironmentSwitchEvenWhenItIsEmpty)
{
    // Even the application sandbox is refused without the switch, so the sandbox alone does not
    // allow an exit.
    runAs(kSandboxApplication);
    ::unsetenv("LUMEN_ENABLE_EXIT");
    EXPECT_EQ(
        errorOf([&] { callStatic(ids::System, "exit", { mvmplus::intAtom(core.get(), 3) }); }), kErrorExitUnavailable);
    // EXPECT_EXIT runs the block in a child process. Neither the setenv nor the exit reaches the
    // test process, so later tests still find the switch unset. The exit code 3 is the argument
    // given by the script.
    EXPECT_EXIT(
        {
            ::setenv("LUMEN_ENABLE_EXIT", "", 1);
            callStatic(ids::System, "exit", { mvmplus::intAtom(core.get(), 3) });
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(SystemNatives, CollectionsAreAskedForOnlyByTrustedCodeAndTheImminenceIsClamped)
{
    runAs(kSandboxRemote);
    // The flag must start out false, or the check after the remote call would say nothing.
    ASSERT_FALSE(f.gc->fullCollectionRequested());
    // A call from remote code is ignored in silence: no error is thrown, and the collector's
    // request flag stays down. Script can't tell from this that nothing was asked for.
    EXPECT_EQ(errorOf([&] { callStatic(ids::System, "gc", {}); }), -1);
    EXPECT_FALSE(f.gc->fullCollectionRequested());
    runAs(kSandboxApplication);
    callStatic(ids::System, "gc", {});
    EXPECT_TRUE(f.gc->fullCollectionRequested());

    // Values are clamped to the range 0.25 to 1.0, so 0.1 and -3 both give 0.25, 7 gives 1.0, and
    // 0.5 passes unchanged. NaN compares false with everything and would slip through a plain
    // clamp, so it has a result of its own, 0.75.
    const std::pair<double, double> thresholds[]
        = { { 0.1, 0.25 }, { 7, 1.0 }, { std::numeric_limits<double>::quiet_NaN(), 0.75 }, { 0.5, 0.5 }, { -3, 0.25 } };
    for (const auto& [asked, used] : thresholds)
        EXPECT_EQ(collectionImminenceThreshold(asked), used) << asked;
    // The same NaN through the script call: it must come out as a usable threshold and not as an
    // error.
    EXPECT_EQ(errorOf([&] {
        callStatic(ids::System, "pauseForGCIfCollectionImminent", { mvmplus::numberAtom(core.get(), NAN) });
    }),
        -1);

    EXPECT_EQ(text(get(cls(ids::System), "vmVersion")), "2.1 sec tempest");
    // Memory figures differ from run to run, so only their lower bounds are checked. Free memory
    // may be 0; the total and private figures may not.
    EXPECT_GT(number(cls(ids::System), "totalMemoryNumber"), 0);
    EXPECT_GE(number(cls(ids::System), "freeMemory"), 0);
    EXPECT_GT(number(cls(ids::System), "privateMemory"), 0);
    EXPECT_EQ(number(cls(ids::System), "processCPUUsage"), 0);
}

TEST_F(SystemNatives, TheClipboardTextNeedsUserInteractionAndTheImeIsOneUnsupportedObject)
{
    runAs(kSandboxRemote);
    // The null check comes before the check for user interaction: in the same sandbox null gives
    // the null parameter error, and a real string the interaction error.
    EXPECT_EQ(errorOf([&] { callStatic(ids::System, "setClipboard", { mvmplus::nullStringAtom }); }),
        mvmplus::kErrorNullParameter);
    EXPECT_EQ(
        errorOf([&] { callStatic(ids::System, "setClipboard", { stringAtom("t") }); }), kErrorUserInteractionRequired);
    runAs(kSandboxApplication);
    // The application sandbox may set the clipboard without any user interaction.
    EXPECT_EQ(errorOf([&] { callStatic(ids::System, "setClipboard", { stringAtom("t") }); }), -1);

    // The IME object is made on demand: the toplevel has none until System.ime is first read.
    EXPECT_EQ(toplevel->imeObject(), nullptr);
    Atom ime = get(cls(ids::System), "ime");
    ASSERT_TRUE(mvmplus::atomIsObject(ime));
    // The IME object made for System is its toplevel's IME object.
    EXPECT_EQ(toplevel->imeObject(), mvmplus::atomObject(ime));
    EXPECT_TRUE(toplevel->apiClass(ids::IME)->isInstance(ime));
    // A second read gives the same object, so script may compare or keep it.
    EXPECT_EQ(get(cls(ids::System), "ime"), ime);
    Atom imeClass = cls(ids::IME);
    // Setting a property of the unsupported IME throws nothing, but nothing is stored: `enabled`
    // reads back false and `conversionMode` null.
    toplevel->setPublicProperty(imeClass, "enabled", mvmplus::trueAtom);
    EXPECT_EQ(get(imeClass, "enabled"), mvmplus::falseAtom);
    toplevel->setPublicProperty(imeClass, "conversionMode", stringAtom("KOREAN"));
    EXPECT_EQ(text(get(imeClass, "conversionMode")), "null");
    EXPECT_EQ(get(imeClass, "isSupported"), mvmplus::falseAtom);
    EXPECT_EQ(errorOf([&] { construct(ids::IME); }), mvmplus::kErrorClassCannotBeInstantiated);
}

TEST_F(SystemNatives, DomainGrantsRefuseApplicationContentMissingArgumentsAndEmbeddedNuls)
{
    runAs(kSandboxApplication);
    EXPECT_EQ(text(get(cls(ids::Security), "sandboxType")), "application");
    // Even the wildcard is refused here. The refusal is about the application sandbox, not about
    // the domain named.
    EXPECT_EQ(errorOf([&] { callStatic(ids::Security, "allowDomain", { stringAtom("*") }); }),
        kErrorApplicationSandboxFeature);

    runAs(kSandboxRemote);
    EXPECT_EQ(text(get(cls(ids::Security), "sandboxType")), "remote");
    EXPECT_EQ(errorOf([&] { callStatic(ids::Security, "allowDomain", {}); }), kErrorTooFewArguments);
    // The first argument is a good domain, so the error shows that the arguments after it are
    // checked too.
    for (const char* name : { "allowDomain", "allowInsecureDomain" })
        EXPECT_EQ(errorOf([&] {
            callStatic(ids::Security, name, { stringAtom("a.example"), withNul("b", "c") });
        }),
            kErrorAllowDomainArgument)
            << name;
    // The grants go to the second current context, which the code's entry sets.
    player.securityContexts().setSecond(player.securityContexts().current());
    // Counts the grants on the running context and those on its origin together, so the test
    // doesn't depend on which of the two lists a grant is added to. Without such an origin, that
    // part counts as 0.
    auto granted = [&] {
        SecurityContext* running = player.securityContexts().current();
        const SecurityOrigin* origin = running->getOrigin(2);
        return running->allowList().size() + (origin ? origin->allowList.size() : 0);
    };
    // Only differences are compared, since earlier calls may already have left entries in the
    // lists.
    size_t before = granted();
    EXPECT_EQ(errorOf([&] { callStatic(ids::Security, "allowDomain", { stringAtom("b.example") }); }), -1);
    EXPECT_EQ(granted(), before + 1);
    // More domains than the stack buffer holds: all of them are granted, converted numbers included,
    // and a NUL in the last one still refuses the whole call.
    std::vector<Atom> many;
    // Even positions are integers and odd ones strings, 300 of each: 0, "d1.example", 2,
    // "d3.example" and so on. The integers make the native convert its arguments as well as copy
    // them.
    for (int i = 0; i < 600; ++i)
        many.push_back(
            i % 2 ? stringAtom(("d" + std::to_string(i) + ".example").c_str()) : mvmplus::intAtom(core.get(), i));
    // The vector's own storage does not keep objects alive for the collector, so each atom is held
    // for the calls below.
    for (Atom a : many)
        hold(a);
    namespace native = mvmplus::api::native;
    // The natives are called directly with a pointer and a count, in place of a script call, to
    // hand over the whole array.
    auto* security = static_cast<SecurityClass*>(mvmplus::atomObject(cls(ids::Security)));
    before = granted();
    EXPECT_EQ(errorOf([&] {
        native::Security_static_allowInsecureDomain(security, many.data(), static_cast<uint32_t>(many.size()));
    }),
        -1);
    EXPECT_EQ(granted(), before + many.size());
    // Now 599 good domains come before one with a NUL. Granting while checking would leave 599
    // entries behind; the count must not move at all.
    many.back() = hold(withNul("e", "f"));
    before = granted();
    EXPECT_EQ(errorOf([&] {
        native::Security_static_allowDomain(security, many.data(), static_cast<uint32_t>(many.size()));
    }),
        kErrorAllowDomainArgument);
    EXPECT_EQ(granted(), before) << "nothing is granted before every domain is checked";
    // The second context was set for the grants only. It points at the fixture's context, which
    // dies before the player.
    player.securityContexts().setSecond(nullptr);
    EXPECT_EQ(errorOf([&] { callStatic(ids::Security, "loadPolicyFile", { mvmplus::nullStringAtom }); }),
        mvmplus::kErrorNullParameter);

    EXPECT_EQ(get(cls(ids::Security), "pageDomain"), mvmplus::nullStringAtom);
    EXPECT_EQ(get(cls(ids::Security), "disableMVM1Loading"), mvmplus::falseAtom);
    // Without a root movie context nothing may set the switch; code that reaches the root's may.
    EXPECT_EQ(
        errorOf([&] { toplevel->setPublicProperty(cls(ids::Security), "disableMVM1Loading", mvmplus::trueAtom); }),
        kErrorDisableMVM1LoadingRefused);
    // The running context is made the root's, so the code trivially reaches the root and the same
    // assignment that was just refused now succeeds.
    player.rootSecurityContext = context.get();
    EXPECT_EQ(
        errorOf([&] { toplevel->setPublicProperty(cls(ids::Security), "disableMVM1Loading", mvmplus::trueAtom); }), -1);
    EXPECT_EQ(get(cls(ids::Security), "disableMVM1Loading"), mvmplus::trueAtom);
    // The root pointer and the switch belong to the player and were set by hand, so both are put
    // back. The pointer in particular must not outlive `context`.
    player.rootSecurityContext = nullptr;
    player.disableOlderModelLoading = false;
}

// A runtime with a debugger: messages carry their arguments, and System's debugging natives act.
class DebuggingSystemNatives : public SystemNatives {
protected:
    // The debugger has to exist from the start, so the choice is made in the constructor and not
    // in the tests.
    DebuggingSystemNatives()
        : SystemNatives(true)
    {
    }
};

// With a debugger the trace keeps a file level and a listener level; the listener is any function.
TEST_F(DebuggingSystemNatives, TheTraceKeepsTwoLevelsAndAListener)
{
    runAs(kSandboxRemote);
    // With an empty list this reads the listener's level; with 1 as the target it reads the file's
    // level.
    auto level
        = [&](std::vector<Atom> target) { return mvmplus::atomToInt32(callStatic(ids::Trace, "getLevel", target)); };
    // The second argument picks the target: 3 goes to the file level. The next call leaves it out,
    // so its 2 goes to the listener level and must not disturb the 3.
    callStatic(ids::Trace, "setLevel", { mvmplus::intAtom(core.get(), 3), mvmplus::intAtom(core.get(), 1) });
    callStatic(ids::Trace, "setLevel", { mvmplus::intAtom(core.get(), 2) });
    EXPECT_EQ(level({ mvmplus::intAtom(core.get(), 1) }), 3);
    EXPECT_EQ(level({}), 2);
    // Checks the debugger's own fields as well, since these natives could agree with each other
    // and still not reach the debugger.
    EXPECT_EQ(core->debugger()->traceLevel(), 3);
    EXPECT_EQ(core->debugger()->callbackTraceLevel(), 2);

    Atom variables = hold(construct(mvmplus::api::ClassNumber::URLVariables));
    // decode serves only as a convenient function object; it is not called. The object it was read
    // from serves below as something that is not a function.
    Atom listener = hold(get(variables, "decode"));
    callStatic(ids::Trace, "setListener", { listener });
    EXPECT_EQ(callStatic(ids::Trace, "getListener", {}), listener);
    EXPECT_EQ(level({}), 2);
    // A refused listener must leave the earlier one in place, which the next check reads back.
    EXPECT_EQ(
        errorOf([&] { callStatic(ids::Trace, "setListener", { variables }); }), mvmplus::kErrorTypeCoercionFailed);
    EXPECT_EQ(callStatic(ids::Trace, "getListener", {}), listener);
    callStatic(ids::Trace, "setListener", { mvmplus::nullObjectAtom });
    EXPECT_TRUE(mvmplus::atomIsNull(callStatic(ids::Trace, "getListener", {})));
}

// Code of a trusted sandbox starts, pauses and reads back the VM sampler's samples: a new object's
// sample is a NewObjectSample with its id and object, its free a DeleteObjectSample with the same
// id; a pseudo frame's sample carries the frame's name in its stack. A for-each walks the samples.
TEST_F(SystemNatives, TheSamplersNativesStartPauseAndReadTheSamples)
{
    namespace native = mvmplus::api::native;
    Atom self = 0;
    mvmplus::Sampler* sampler = startTrustedSampling(self);
    EXPECT_TRUE(sampler->isSampling());
    // The first element of the argument array is the receiver, here the class itself, and is not
    // counted, so construct is called with 0 arguments and an array of one.
    Atom objectClass[1] = { toplevel->builtinClass(mvmplus::kClassObject)->toAtom() };
    Atom plain = hold(toplevel->builtinClass(mvmplus::kClassObject)->construct(0, objectClass));
    // Pausing ends the sampling but keeps the sampler usable, so startSampling can take it up
    // again.
    native::lumen_sampler_pauseSampling(self);
    EXPECT_FALSE(sampler->isSampling());
    native::lumen_sampler_startSampling(self);
    // Made before the clear: a new string is sampled too.
    mvmplus::String* frameName = core->internConstantString("[test]");
    // Drops everything sampled during the setup, so that the count below can be exact.
    sampler->clearSamples();
    // Just an address to stand for an internal allocation; the int's value is not used.
    int internal = 0;
    // Records `plain` by hand, with its vtable as the type word. This is the first of the two
    // samples counted below.
    sampler->recordAllocationType(
        mvmplus::atomObject(plain), reinterpret_cast<uintptr_t>(mvmplus::atomObject(plain)->vtable()));
    // No allocation was recorded for this address since the clear, so its release adds no sample.
    sampler->recordDeallocation(&internal, 0);
    native::lumen_sampler_sampleInternalAllocs(self, true);
    EXPECT_TRUE(sampler->sampleInternalAllocs());
    native::lumen_sampler_sampleInternalAllocs(self, false);
    {
        // The node puts a frame named "[test]" on the call stack until the block ends, so the
        // sample has to be taken inside the block.
        mvmplus::CallStackNode frame(core.get(), frameName);
        // Taking a stack sample has two steps: the request marks one as due, and sampleIfDue then
        // takes it at a point where the stack can be read.
        sampler->requestSample();
        sampler->sampleIfDue();
    }
    // One sample for the object and one for the stack; the unmatched release is not among them.
    EXPECT_EQ(native::lumen_sampler_getSampleCount(self), 2);

    std::vector<Atom> seen = walkSamples(self);
    ASSERT_EQ(seen.size(), 2u);
    // The cast gives null for any other kind of sample, so it also checks the kind.
    auto* created = dynamic_cast<NewObjectSampleObject*>(mvmplus::atomObject(seen[0]));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->object(), plain);
    EXPECT_EQ(get(seen[0], "type"), toplevel->builtinClass(mvmplus::kClassObject)->toAtom());
    EXPECT_GT(created->m_slots.id, 0);
    Atom stack = get(seen[1], "stack");
    ASSERT_TRUE(mvmplus::atomIsObject(stack));
    EXPECT_EQ(text(get(get(stack, "0"), "name")), "[test]");

    // `plain` is still held and alive; its release is only reported to the sampler. The 16 is the
    // size the resulting sample must carry.
    sampler->recordDeallocation(mvmplus::atomObject(plain), 16);
    std::vector<Atom> again = walkSamples(self);
    // The first walk may itself have added samples, so only the last one is read: the release was
    // recorded just before this walk was begun.
    ASSERT_FALSE(again.empty());
    Atom last = again.back();
    EXPECT_EQ(number(last, "id"), created->m_slots.id);
    EXPECT_EQ(number(last, "size"), 16);
    native::lumen_sampler_stopSampling(self);
    // Stopping discards the samples, while pausing keeps them. Anything to be read must be read
    // before the stop.
    EXPECT_EQ(native::lumen_sampler_getSampleCount(self), 0);
}

// The samples are walked as they stood when _getSamples answered: later samples are not reached, a
// clear ends the walk at its next step, a for-in finds no names, and no samples answer undefined.
TEST_F(SystemNatives, TheSampleIteratorEndsWhenTheSamplesAreCleared)
{
    namespace native = mvmplus::api::native;
    Atom self = 0;
    mvmplus::Sampler* sampler = startTrustedSampling(self);
    EXPECT_EQ(native::lumen_sampler__getSamples(self, nullptr), mvmplus::undefinedAtom) << "no samples yet";
    mvmplus::ClassClosure* objects = toplevel->builtinClass(mvmplus::kClassObject);
    Atom objectClass[1] = { objects->toAtom() };
    for (int i = 0; i < 3; ++i)
        hold(objects->construct(0, objectClass));
    // The sampler may have recorded more than the three objects made above, so the real count is
    // asked for and the walk compared with it, not with 3.
    uint32_t count = 0;
    sampler->getSamples(count);
    ASSERT_GE(count, 3u);

    auto* walk = mvmplus::atomObject(hold(native::lumen_sampler__getSamples(self, nullptr)));
    uint32_t walked = 0;
    for (int32_t index = walk->nextNameIndex(0); index > 0; index = walk->nextNameIndex(index)) {
        ASSERT_TRUE(mvmplus::atomIsObject(walk->nextValue(index)));
        ++walked;
        // Each step makes another sampled object. An iterator that followed the live list would
        // gain a sample per step and might not end.
        hold(objects->construct(0, objectClass));
    }
    EXPECT_EQ(walked, count) << "the samples taken while walking are not reached";

    // A new iterator, taken only to be cut off: it reads one value, and the samples are then
    // cleared beneath it.
    auto* cleared = mvmplus::atomObject(hold(native::lumen_sampler__getSamples(self, nullptr)));
    int32_t index = cleared->nextNameIndex(0);
    ASSERT_GT(index, 0);
    EXPECT_TRUE(mvmplus::atomIsObject(cleared->nextValue(index)));
    native::lumen_sampler_clearSamples(self);
    EXPECT_EQ(cleared->nextNameIndex(index), 0) << "a clear ends the walk";
    // An index the walk did not hand out, asked for after the clear, must give undefined and not
    // read from the dropped samples.
    EXPECT_EQ(cleared->nextValue(index + 1), mvmplus::undefinedAtom);

    // The clear left nothing, and _getSamples would answer undefined. One new object is needed to
    // get an iterator at all.
    hold(objects->construct(0, objectClass));
    auto* names = mvmplus::atomObject(hold(native::lumen_sampler__getSamples(self, nullptr)));
    index = names->nextNameIndex(0);
    ASSERT_GT(index, 0);
    // A for-in asks for names where a for-each asks for values. nextName gives undefined, and the
    // step after it answers 0, so the loop ends after one turn.
    EXPECT_EQ(names->nextName(index), mvmplus::undefinedAtom);
    EXPECT_EQ(names->nextNameIndex(index), 0) << "a for-in ends at once";
    native::lumen_sampler_stopSampling(self);
}

// An object of a vtable made for it, its weak reference and its sample's id: once the object is
// collected, only the sample names the vtable.
__attribute__((noinline)) tbgc::GCWeakRef* objectOfALoneVTable(
    mvmplus::Toplevel* toplevel, mvmplus::Sampler* sampler, double& id)
{
    mvmplus::MvmCore* core = toplevel->core();
    mvmplus::VTable* lone = mvmplus::VTable::create(core->builtinTraits().objectTraits, nullptr, toplevel);
    // The id is looked up by the new object's address straight away. The object is kept nowhere
    // else, so once this function returns nothing here refers to it.
    id = static_cast<double>(sampler->allocationIds().find(mvmplus::BaseObject::create(lone, nullptr)));
    // A weak reference doesn't keep the vtable alive. If it still answers after a collection,
    // something else is holding the vtable.
    return tbgc::gcGetWeakRef(lone);
}

// Overwrites the stack below the caller, where the helpers above left their pointers.
__attribute__((noinline)) void clobberStack()
{
    // Volatile makes the compiler carry out the writes, which it could otherwise drop as unused.
    // With 8-byte pointers this covers 4096 bytes, enough to overlap the frame of a small helper
    // that has just returned.
    volatile uintptr_t words[512];
    for (auto& word : words)
        word = 0;
}

// A new-object sample's type is the class of what was made: an instance's class, Function for a
// function, String and Namespace by their tags. An internal allocation has neither object nor type.
// The vtable a type word names outlives its object while the samples are kept.
TEST_F(SystemNatives, NewObjectSamplesAreTypedByTheClassOfWhatWasMade)
{
    namespace native = mvmplus::api::native;
    mvmplus::ClassClosure* arrays = toplevel->builtinClass(mvmplus::kClassArray);
    mvmplus::ClassClosure* objects = toplevel->builtinClass(mvmplus::kClassObject);
    mvmplus::ClassClosure* functions = toplevel->builtinClass(mvmplus::kClassFunction);
    // Each class is its own receiver, as construct expects it in the first element.
    Atom arrayClass[1] = { arrays->toAtom() };
    Atom objectClass[1] = { objects->toAtom() };
    Atom functionClass[1] = { functions->toAtom() };
    Atom self = 0;
    mvmplus::Sampler* sampler = startTrustedSampling(self);
    struct Made {
        const char* what;
        Atom value;
        Atom type;
    };
    // Everything in the list is made after sampling began, so each entry has a sample. Each is
    // also held, so it survives the collection below and can be found again by identity.
    std::vector<Made> made = {
        { "an Array", hold(arrays->construct(0, arrayClass)), arrays->toAtom() },
        { "an Object", hold(objects->construct(0, objectClass)), objects->toAtom() },
        { "an event", hold(construct(ids::Event, { stringAtom("made") })), cls(ids::Event) },
        { "a string", hold(mvmplus::stringAtom(core->newStringLatin1("sampled text", 12))),
            toplevel->builtinClass(mvmplus::kClassString)->toAtom() },
        { "a namespace", hold(core->newNamespace(core->internConstantString("urn:sampled"), 0)->toAtom()),
            toplevel->builtinClass(mvmplus::kClassNamespace)->toAtom() },
        { "a function", hold(functions->construct(0, functionClass)),
            toplevel->builtinClass(mvmplus::kClassFunction)->toAtom() },
    };
    int internal = 0;
    native::lumen_sampler_sampleInternalAllocs(self, true);
    // Recorded without any type and with a size of 40, which is how its sample is found again
    // later. Sampling of internal allocations is on only around this call.
    sampler->recordAllocation(&internal, 40);
    native::lumen_sampler_sampleInternalAllocs(self, false);
    // A vtable that only the sample names once its object is gone.
    double loneId = 0;
    tbgc::GCWeakRef* loneRef = objectOfALoneVTable(toplevel, sampler, loneId);
    // A pointer left in the dead frame of the helper could keep the object or its vtable alive by
    // chance, and the check on the weak reference would then pass for the wrong reason.
    clobberStack();
    // A pause and not a stop: a stop would discard the samples that the rest of the test reads and
    // that keep the vtable.
    native::lumen_sampler_pauseSampling(self);
    core->gc()->collect();
    EXPECT_NE(loneRef->get(), nullptr) << "the sampled type is kept";

    std::vector<Atom> seen = walkSamples(self);
    for (const Made& item : made) {
        // Samples are matched by the object they hold, not by position, because other allocations
        // may have been sampled in between.
        auto found = std::find_if(seen.begin(), seen.end(), [&](Atom sample) {
            auto* created = dynamic_cast<NewObjectSampleObject*>(mvmplus::atomObject(sample));
            return created && created->object() == item.value;
        });
        // An assertion and not an expectation, because the next line dereferences the iterator.
        ASSERT_NE(found, seen.end()) << item.what;
        EXPECT_EQ(get(*found, "type"), item.type) << item.what;
    }
    auto withSize = std::find_if(seen.begin(), seen.end(), [&](Atom sample) {
        auto* created = dynamic_cast<NewObjectSampleObject*>(mvmplus::atomObject(sample));
        return created && created->rawSize() == 40;
    });
    ASSERT_NE(withSize, seen.end()) << "the internal allocation";
    EXPECT_EQ(get(*withSize, "object"), mvmplus::undefinedAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(*withSize, "type")));
    // The object is gone by now, so its sample can be told apart only by the id taken when it was
    // made. The id is copied without arithmetic, so comparing doubles for equality is exact.
    auto ofLone = std::find_if(seen.begin(), seen.end(), [&](Atom sample) {
        auto* created = dynamic_cast<NewObjectSampleObject*>(mvmplus::atomObject(sample));
        return created && created->m_slots.id == loneId;
    });
    ASSERT_NE(ofLone, seen.end());
    EXPECT_EQ(get(*ofLone, "type"), objects->toAtom()) << "no initialiser: Object";
    native::lumen_sampler_stopSampling(self);
    // Once the samples are discarded, the sampler must let go of the types it kept for them, or
    // they would stay alive as long as it does.
    EXPECT_EQ(sampler->keptTypeCount(), 0u);
}

// Under a debugger the VM counts calls: a method called twice counts 2 for the sampler's
// invocation count; one never called 0.
TEST_F(DebuggingSystemNatives, TheInvocationCountOfAMethodIsItsCalls)
{
    namespace native = mvmplus::api::native;
    // The sampler is made but not started: the invocation counts come from the debugger's runtime,
    // not from the samples.
    core->createSampler();
    Atom self = cls(ids::Trace);
    runAs(kSandboxApplication);
    mvmplus::BaseObject* dispatcher = newHeldDispatcher();
    auto* qnames = static_cast<mvmplus::QNameClass*>(toplevel->builtinClass(mvmplus::kClassQName));
    auto name = [&](const char* local) {
        return qnames->newQName(core->newNamespace(core->internStringLatin1(""), 0), stringAtom(local));
    };
    mvmplus::QNameObject* has = name("hasEventListener");
    mvmplus::QNameObject* will = name("willTrigger");
    // The names live in rooted slots, so a collection during the calls can't take them. The slots
    // are emptied at the end of the test.
    f.rooted[53] = has;
    f.rooted[54] = will;
    // Two calls with different arguments: the count belongs to the method, not to what it was
    // asked.
    callMethod(dispatcher->toAtom(), "hasEventListener", { stringAtom("x") });
    callMethod(dispatcher->toAtom(), "hasEventListener", { stringAtom("y") });
    EXPECT_EQ(native::lumen_sampler__getInvocationCount(self, dispatcher->toAtom(), has, 0), 2);
    // 0 means that the method was found and not called. A name that can't be found gives -1.
    EXPECT_EQ(native::lumen_sampler__getInvocationCount(self, dispatcher->toAtom(), will, 0), 0);
    f.rooted[53] = nullptr;
    f.rooted[54] = nullptr;
}

// With a sampler the sizes and counts answer for any code; the introspection natives only for code
// of a trusted sandbox.
TEST_F(SystemNatives, WithASamplerSizesAndMemberNamesAnswer)
{
    namespace native = mvmplus::api::native;
    core->createSampler();
    Atom self = cls(ids::Trace);
    mvmplus::ArrayObject* array = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
    Atom arrayAtom = hold(array->toAtom());
    // The name as script code of the newest API version makes it.
    auto* qnames = static_cast<mvmplus::QNameClass*>(toplevel->builtinClass(mvmplus::kClassQName));
    Atom lengthName
        = hold(qnames->newQName(core->newNamespace(core->internStringLatin1(""), 0), stringAtom("length"))->toAtom());
    auto* length = static_cast<mvmplus::QNameObject*>(mvmplus::atomObject(lengthName));

    runAs(kSandboxRemote);
    // With a sampler that has recorded nothing the count is 0; without any sampler it is -1.
    EXPECT_EQ(native::lumen_sampler_getSampleCount(self), 0);
    // A fractional number counts 8, for the double it needs. An integer, a boolean and null count
    // 4 each.
    const std::pair<Atom, double> sizes[] = {
        { mvmplus::numberAtom(core.get(), 1.5), 8 },
        { mvmplus::intAtom(core.get(), 5), 4 },
        { mvmplus::trueAtom, 4 },
        { mvmplus::nullObjectAtom, 4 },
    };
    for (const auto& [value, size] : sizes)
        EXPECT_EQ(native::lumen_sampler_getSize(self, value), size) << text(value);
    EXPECT_GT(native::lumen_sampler_getSize(self, arrayAtom), 4);
    // Remote code gets undefined and not an error. The same call from the application sandbox,
    // further down, gives the names.
    EXPECT_EQ(native::lumen_sampler_getMemberNames(self, arrayAtom, false), mvmplus::undefinedAtom);
    EXPECT_TRUE(native::lumen_sampler_isGetterSetter(self, arrayAtom, length));
    // Here a value that is not an object, like a missing name, is an error, even though the
    // sandbox itself is no obstacle to the call.
    EXPECT_EQ(errorOf([&] { native::lumen_sampler_isGetterSetter(self, mvmplus::intAtom(core.get(), 1), length); }),
        mvmplus::kErrorInvalidArgumentValue);
    EXPECT_EQ(errorOf([&] { native::lumen_sampler_isGetterSetter(self, arrayAtom, nullptr); }),
        mvmplus::kErrorInvalidArgumentValue);
    EXPECT_EQ(native::lumen_sampler__getSamples(self, nullptr), mvmplus::undefinedAtom);
    // Remote code gets -1, the same answer as for something that has no count.
    EXPECT_EQ(native::lumen_sampler__getInvocationCount(self, arrayAtom, length, 1), -1);

    runAs(kSandboxApplication);
    Atom names = hold(native::lumen_sampler_getMemberNames(self, arrayAtom, false));
    ASSERT_TRUE(mvmplus::atomIsObject(names));
    std::vector<std::string> seen;
    mvmplus::BaseObject* iterator = mvmplus::atomObject(names);
    // The names come as QName objects, so the plain name has to be read from each one's localName.
    for (int32_t index = iterator->nextNameIndex(0); index > 0; index = iterator->nextNameIndex(index))
        seen.push_back(text(get(iterator->nextValue(index), "localName")));
    EXPECT_NE(std::find(seen.begin(), seen.end(), "length"), seen.end());
    // Object's members come after Array's own.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "hasOwnProperty"), seen.end()) << seen.size();
    // The walk's place is the iterator's own and leaves its object's dynamic table alone: the
    // table takes a property, and a collection (which traces it) keeps both.
    toplevel->setPublicProperty(names, "mark", mvmplus::intAtom(core.get(), 7));
    f.gc->collect();
    EXPECT_EQ(number(names, "mark"), 7);
    // Trusted code asking about an integer gets undefined. Unlike isGetterSetter, this native does
    // not throw for a value that is not an object.
    EXPECT_EQ(
        native::lumen_sampler_getMemberNames(self, mvmplus::intAtom(core.get(), 1), false), mvmplus::undefinedAtom);

    // Invocation counts: a method found counts 0 (the VM keeps no counts); a getter-only property
    // has no setter to count.
    auto name = [&](const char* local) {
        return qnames->newQName(core->newNamespace(core->internStringLatin1(""), 0), stringAtom(local));
    };
    mvmplus::QNameObject* version = name("version");
    mvmplus::QNameObject* method = name("hasMultiChannelAudio");
    mvmplus::QNameObject* held = name("held");
    f.rooted[50] = version;
    f.rooted[51] = method;
    f.rooted[52] = held;
    Atom capabilities = cls(ids::Capabilities);
    Atom objectClass[1] = { toplevel->builtinClass(mvmplus::kClassObject)->toAtom() };
    Atom plain = hold(toplevel->builtinClass(mvmplus::kClassObject)->construct(0, objectClass));
    // The kind picks what is counted: 0 the method, 1 the getter, 2 the setter. So `version`,
    // which has only a getter, gives 0 for kind 1 and -1 for the others, while an array's `length`
    // has a setter and gives 0 for kind 2. With no name the object itself must be callable: the
    // class gives 0, the array -1. `plain` has no `held` yet.
    const struct {
        Atom object;
        mvmplus::QNameObject* qname;
        uint32_t kind;
        double count;
    } counts[] = {
        { capabilities, version, 1, 0 },
        { capabilities, version, 2, -1 },
        { capabilities, version, 0, -1 },
        { capabilities, method, 0, 0 },
        { arrayAtom, length, 2, 0 },
        { capabilities, nullptr, 0, 0 },
        { arrayAtom, nullptr, 0, -1 },
        { plain, held, 0, -1 },
        { mvmplus::intAtom(core.get(), 1), version, 1, -1 },
    };
    for (const auto& c : counts)
        EXPECT_EQ(native::lumen_sampler__getInvocationCount(self, c.object, c.qname, c.kind), c.count)
            << text(c.object) << " " << c.kind;
    // A name given without an object is looked up as a global of the running code's domain: a
    // package function is a method of its script's global object; a name no script defines is not
    // found, and without running code there is no domain to look in.
    auto packageName = [&](const char* uri, const char* local) {
        return qnames->newQName(core->newNamespace(core->internStringLatin1(uri), 0), stringAtom(local));
    };
    mvmplus::QNameObject* packageFunction = packageName("lumen.utils", "getDefinitionByName");
    mvmplus::QNameObject* nowhere = packageName("", "noScriptDefinesThis");
    f.rooted[53] = packageFunction;
    f.rooted[54] = nowhere;
    // Nothing is running yet, so even an existing package function is not found.
    EXPECT_EQ(native::lumen_sampler__getInvocationCount(self, mvmplus::undefinedAtom, packageFunction, 0), -1);
    {
        mvmplus::CodeContext* codeContext = core->newCodeContext(toplevel->apiDomainEnv(), 13);
        f.rooted[55] = codeContext;
        // Makes `codeContext` the running code until the block ends, which gives the lookup the
        // API's domain to search. The name that just gave -1 is now found.
        mvmplus::MethodFrame running(core.get(), codeContext);
        for (Atom none : { mvmplus::undefinedAtom, mvmplus::nullObjectAtom })
            EXPECT_EQ(native::lumen_sampler__getInvocationCount(self, none, packageFunction, 0), 0);
        EXPECT_EQ(native::lumen_sampler__getInvocationCount(self, mvmplus::undefinedAtom, nowhere, 0), -1);
    }
    // The end of the range is not included, so this empties slots 53 to 55. The codeContext in
    // slot 55 may go only now that the frame using it has been popped.
    std::fill(f.rooted + 53, f.rooted + 56, nullptr);
    // The property now exists but holds an integer, which can't be called, so the answer stays -1.
    // Once it holds a function, it gives 0.
    toplevel->setPublicProperty(plain, "held", mvmplus::intAtom(core.get(), 3));
    EXPECT_EQ(native::lumen_sampler__getInvocationCount(self, plain, held, 0), -1);
    Atom bound = hold(get(hold(construct(mvmplus::api::ClassNumber::URLVariables)), "decode"));
    toplevel->setPublicProperty(plain, "held", bound);
    EXPECT_EQ(native::lumen_sampler__getInvocationCount(self, plain, held, 0), 0);
    std::fill(f.rooted + 50, f.rooted + 53, nullptr);

    auto* closure = reinterpret_cast<mvmplus::FunctionObject*>(mvmplus::atomObject(bound));
    EXPECT_TRUE(mvmplus::atomIsObject(native::lumen_sampler_getSavedThis(self, closure)));
    EXPECT_EQ(native::lumen_sampler_getMasterString(self, string("plain")), nullptr);

    // New-object samples: the records the native sampler fills, found through ClassFactory.
    Atom factory = cls(ids::ClassFactory);
    EXPECT_EQ(get(factory, "StackFrameClass"), cls(ids::StackFrame));
    EXPECT_EQ(get(factory, "NewObjectSampleClass"), cls(ids::NewObjectSample));
    EXPECT_EQ(get(factory, "SampleClass"), cls(ids::Sample));
    EXPECT_EQ(get(factory, "DeleteObjectSampleClass"), cls(ids::DeleteObjectSample));
    Atom sample = hold(construct(ids::NewObjectSample));
    EXPECT_TRUE(std::isnan(number(sample, "id")));
    EXPECT_EQ(get(sample, "object"), mvmplus::undefinedAtom);
    // With no raw size set, the size is worked out from the object held: 4 while there is none,
    // and the same as getSize once the array is set. A raw size, such as 96 below, takes
    // precedence over the object.
    EXPECT_EQ(number(sample, "size"), 4);
    auto* record = static_cast<NewObjectSampleObject*>(mvmplus::atomObject(sample));
    record->setObject(arrayAtom);
    EXPECT_EQ(get(sample, "object"), arrayAtom);
    EXPECT_EQ(number(sample, "size"), native::lumen_sampler_getSize(self, arrayAtom));
    record->setRawSize(96);
    EXPECT_EQ(number(sample, "size"), 96);
}

// The worker's and channel's scripted members hand their work to the internal natives: in a core
// that runs in no isolate the current worker stands for none.
TEST_F(DebuggingSystemNatives, WorkerAndChannelMembersForwardToTheirInternalNatives)
{
    runAs(kSandboxRemote);
    Atom worker = get(cls(ids::Worker), "current");
    ASSERT_TRUE(mvmplus::atomIsObject(worker));
    Atom listener = hold(get(hold(construct(mvmplus::api::ClassNumber::URLVariables)), "decode"));
    EXPECT_EQ(text(get(worker, "state")), "aborted");
    EXPECT_EQ(callMethod(worker, "getSharedProperty", { stringAtom("k") }), mvmplus::undefinedAtom);
    callMethod(worker, "addEventListener", { stringAtom("x"), listener });
    auto* workerObject = static_cast<WorkerObject*>(mvmplus::atomObject(worker));
    // Asks the native object directly, which shows that the scripted call reached it and did not
    // stop in the script layer.
    EXPECT_TRUE(workerObject->hasOwnListener(core->internConstantString("x")));

    mvmplus::ClassClosure* channels = toplevel->apiClass(mvmplus::api::ClassNumber::MessageChannel);
    // Script can't construct a channel; createMessageChannel on a worker is the way to get one.
    EXPECT_EQ(errorOf([&] { construct(mvmplus::api::ClassNumber::MessageChannel); }),
        mvmplus::kErrorClassCannotBeInstantiated);
    Atom channel = hold(callMethod(worker, "createMessageChannel", { worker }));
    EXPECT_TRUE(channels->isInstance(channel));
    EXPECT_EQ(text(callMethod(channel, "toString")), "[object MessageChannel]");
    callMethod(channel, "addEventListener", { stringAtom("x"), listener });
    // The listener was added without a third argument and is removed with an explicit false. The
    // two must count as the same registration, or the check below would still find it.
    callMethod(channel, "removeEventListener", { stringAtom("x"), listener, mvmplus::falseAtom });
    auto* channelObject = static_cast<MessageChannelObject*>(mvmplus::atomObject(channel));
    EXPECT_FALSE(channelObject->hasOwnListener(core->internConstantString("x")));
}

TEST_F(DebuggingSystemNatives, TooFewDomainsNameTheCountsAndAnyCodeMayAskForACollection)
{
    runAs(kSandboxRemote);
    // The exception itself is kept, and not just its id, because the message is checked as well.
    mvmplus::Exception* none = thrownBy([&] { callStatic(ids::Security, "allowInsecureDomain", {}); });
    EXPECT_EQ(errorIdOf(none), kErrorTooFewArguments);
    EXPECT_NE(messageOf(none).find("got 0, 1 expected"), std::string::npos) << messageOf(none);
    // From remote code the same call does nothing in a runtime without a debugger. Here the
    // request is made.
    callStatic(ids::System, "gc", {});
    EXPECT_TRUE(f.gc->fullCollectionRequested());
    // Still no exit without the switch.
    ::unsetenv("LUMEN_ENABLE_EXIT");
    EXPECT_EQ(
        errorOf([&] { callStatic(ids::System, "exit", { mvmplus::intAtom(core.get(), 0) }); }), kErrorExitUnavailable);
}

TEST_F(SystemNatives, JpegLoaderContextsDefaultTheirFilterAndTakeCodeImportBySandbox)
{
    for (int32_t kind : { kSandboxRemote, kSandboxApplication }) {
        runAs(kind);
        Atom made = hold(construct(ids::JPEGLoaderContext));
        EXPECT_EQ(number(made, "deblockingFilter"), 0) << kind;
        EXPECT_EQ(get(made, "checkPolicyFile"), mvmplus::falseAtom);
        // The default depends on the sandbox: false for application content, true for remote.
        EXPECT_EQ(get(made, "allowCodeImport"), kind == kSandboxApplication ? mvmplus::falseAtom : mvmplus::trueAtom);
        Atom filtered = hold(construct(ids::JPEGLoaderContext, { mvmplus::numberAtom(core.get(), 0.5) }));
        EXPECT_EQ(number(filtered, "deblockingFilter"), 0.5);
    }
}

// One domain object per origin, made only by the runtime: script code with a context cannot make
// one, code without a context gets one that stands for nothing.
TEST_F(SystemNatives, SecurityDomainsAreMadeOnlyByTheRuntimeOnePerOrigin)
{
    Atom domainClass = cls(ids::SecurityDomain);
    // No context and no running code: the read is an error. Inside the block below code is
    // running, still without a context, and the same read gives null.
    EXPECT_EQ(errorOf([&] { get(domainClass, "currentDomain"); }), kErrorNoSecurityContext);
    {
        // Running code without a security context has no domain, and that is no error.
        mvmplus::CodeContext* codeContext = core->newCodeContext(toplevel->apiDomainEnv(), 13);
        f.rooted[55] = codeContext;
        mvmplus::MethodFrame running(core.get(), codeContext);
        EXPECT_TRUE(mvmplus::atomIsNull(get(domainClass, "currentDomain")));
    }
    f.rooted[55] = nullptr;
    // There is still no security context here, so the constructor is not refused as it is further
    // down.
    Atom unlinked = hold(construct(ids::SecurityDomain));
    EXPECT_TRUE(mvmplus::atomIsObject(unlinked));

    runAs(kSandboxRemote);
    Atom first = hold(get(domainClass, "currentDomain"));
    ASSERT_TRUE(mvmplus::atomIsObject(first));
    // Compared by identity: a second object for the same origin would break script that compares
    // domains.
    EXPECT_EQ(get(domainClass, "currentDomain"), first);
    EXPECT_TRUE(mvmplus::atomIsNull(get(first, "domainID")));
    mvmplus::Exception* refused = thrownBy([&] { construct(ids::SecurityDomain); });
    EXPECT_TRUE(isBuiltinError(refused, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(refused), mvmplus::kErrorClassCannotBeInstantiated);
    // The refusal left nothing behind: the origin keeps its domain, and the next request is served.
    EXPECT_EQ(get(domainClass, "currentDomain"), first);

    // Another origin has a domain of its own.
    SecurityOrigin otherOrigin;
    otherOrigin.url.set("http://b.example/");
    SecurityContext other(
        &player.securityContexts(), nullptr, "http://b.example/b.mov", 13, 1, false, &otherOrigin, &otherOrigin);
    player.securityContexts().setCurrent(&other);
    Atom second = hold(get(domainClass, "currentDomain"));
    EXPECT_NE(second, first);
    // `first` is found again after the switch to the other origin and back, so the domain belongs
    // to the origin and not to the latest request. It also unsets `other` before it is destroyed.
    player.securityContexts().setCurrent(context.get());
    EXPECT_EQ(get(domainClass, "currentDomain"), first);
}

TEST_F(SystemNatives, FsCommandsOutsideTheHostsSetNeedAccessToThePageAndAreQueued)
{
    // Writes each queued request as its URL, followed by "|" and the target if it has one, so one
    // comparison covers content, order and number.
    auto queued = [&] {
        std::vector<std::string> urls;
        for (URLRequest* request = player.urlRequests().head; request; request = request->next)
            urls.push_back(request->url + (request->hasTarget ? "|" + request->target : ""));
        return urls;
    };
    runAs(kSandboxLocalWithFile);
    // "quit" is in the host's own set and passes even in this sandbox. The comparison is
    // case-sensitive: "Quit" in the next call is outside the set and is refused.
    callStatic(ids::FSCommand, "_fscommand", { stringAtom("quit"), mvmplus::nullStringAtom });
    EXPECT_EQ(errorOf([&] {
        callStatic(ids::FSCommand, "_fscommand", { stringAtom("Quit"), stringAtom("a") });
    }),
        kErrorSandboxFsCommand);
    EXPECT_EQ(errorOf([&] {
        callStatic(ids::FSCommand, "_fscommand", { mvmplus::nullStringAtom, stringAtom("a") });
    }),
        mvmplus::kErrorNullParameter);
    runAs(kSandboxRemote);
    callStatic(ids::FSCommand, "_fscommand", { stringAtom("Quit"), stringAtom("now") });
    // Two entries for four calls: the refused ones queued nothing. The null argument of the first
    // command gives a request without a target, hence no "|".
    EXPECT_EQ(queued(), (std::vector<std::string> { "FSCommand:quit", "FSCommand:Quit|now" }));
    // The requests were only meant to be looked at, so the queue is emptied before the player goes
    // away.
    player.urlRequests().clear();
}

TEST_F(SystemNatives, AccessibilityAndTheAuthoringToolsClassesAreRefused)
{
    runAs(kSandboxRemote);
    EXPECT_EQ(get(cls(ids::Accessibility), "active"), mvmplus::falseAtom);
    EXPECT_EQ(errorOf([&] { callStatic(ids::Accessibility, "updateProperties", {}); }), kErrorFeatureUnavailable);
    EXPECT_EQ(errorOf([&] {
        callStatic(ids::Accessibility, "sendEvent",
            { mvmplus::nullObjectAtom, mvmplus::intAtom(core.get(), 0), mvmplus::intAtom(core.get(), 0) });
    }),
        kErrorFeatureUnavailable);
    // The arguments are checked for null before the feature is refused, so a null in either place
    // gives the null parameter error and only a complete call reaches the refusal.
    const std::pair<std::vector<Atom>, int32_t> installs[] = {
        { { mvmplus::nullStringAtom, stringAtom("d") }, mvmplus::kErrorNullParameter },
        { { stringAtom("n"), mvmplus::nullStringAtom }, mvmplus::kErrorNullParameter },
        { { stringAtom("n"), stringAtom("d") }, kErrorAuthoringOnlyFeature },
    };
    for (const auto& install : installs)
        EXPECT_EQ(errorOf([&] { callStatic(ids::CustomActions, "installActions", install.first); }), install.second);
    EXPECT_EQ(errorOf([&] { get(cls(ids::CustomActions), "actionsList"); }), kErrorAuthoringOnlyFeature);
    EXPECT_EQ(errorOf([&] { callStatic(ids::XMLUI, "accept", {}); }), kErrorAuthoringOnlyFeature);
    // No null check comes first here: a null argument gets the same refusal as any other call to
    // this class.
    EXPECT_EQ(errorOf([&] { callStatic(ids::XMLUI, "getProperty", { mvmplus::nullStringAtom }); }),
        kErrorAuthoringOnlyFeature);
}

// Without a sampler or the debugger's trace facility every native gives its empty value.
TEST_F(SystemNatives, WithoutASamplerTheNativesGiveTheirEmptyValuesAndStackFramesPrintThemselves)
{
    namespace native = mvmplus::api::native;
    runAs(kSandboxApplication);
    // -1 tells script that there is no sampler, as opposed to 0 for a sampler without samples.
    EXPECT_EQ(native::lumen_sampler_getSampleCount(mvmplus::undefinedAtom), -1);
    for (Atom value :
        { mvmplus::numberAtom(core.get(), 1.5), mvmplus::intAtom(core.get(), 5), mvmplus::trueAtom, stringAtom("s") })
        EXPECT_EQ(native::lumen_sampler_getSize(mvmplus::undefinedAtom, value), 0);
    EXPECT_EQ(native::lumen_sampler__getSamples(mvmplus::undefinedAtom, nullptr), mvmplus::undefinedAtom);
    EXPECT_EQ(native::lumen_sampler__getInvocationCount(mvmplus::undefinedAtom, stringAtom("x"), nullptr, 2), -1);
    // Without a sampler the null name is not even looked at; with one it is an error.
    EXPECT_FALSE(native::lumen_sampler_isGetterSetter(mvmplus::undefinedAtom, mvmplus::nullObjectAtom, nullptr));
    EXPECT_EQ(callStatic(ids::Trace, "getLevel", {}), mvmplus::intAtom(core.get(), 0));
    // Setting a level without a debugger is accepted and has no effect, so script can leave its
    // trace calls in.
    EXPECT_EQ(callStatic(ids::Trace, "setLevel", { mvmplus::intAtom(core.get(), 3) }), mvmplus::undefinedAtom);
    EXPECT_EQ(get(cls(ids::Trace), "METHODS_AND_LINES_WITH_ARGS"), mvmplus::intAtom(core.get(), 4));
    EXPECT_TRUE(mvmplus::atomIsNull(callStatic(ids::Trace, "getListener", {})));

    Atom deleted = hold(construct(ids::DeleteObjectSample));
    EXPECT_TRUE(std::isnan(number(deleted, "id")));
    EXPECT_TRUE(std::isnan(number(deleted, "time")));

    Atom frame = hold(construct(ids::StackFrame));
    EXPECT_TRUE(std::isnan(number(frame, "scriptID")));
    // Script can't fill these fields, so the test writes to the native slots directly.
    auto* record = static_cast<mvmplus::api::generated::StackFrameObject*>(mvmplus::atomObject(frame));
    record->m_slots.name = core->internConstantString("run");
    EXPECT_EQ(text(callMethod(frame, "toString")), "run()");
    record->m_slots.file = core->internConstantString("");
    EXPECT_EQ(text(callMethod(frame, "toString")), "run()");
    record->m_slots.file = core->internConstantString("Main.mw");
    record->m_slots.line = 12;
    // The file and line are added in brackets only when the frame has a file: "run()" becomes
    // "run()[Main.mw:12]".
    EXPECT_EQ(text(callMethod(frame, "toString")), "run()[Main.mw:12]");
    record->m_slots.name = nullptr;
    record->m_slots.file = nullptr;
}

// The automation records keep what they are given; the generator takes an action and injects
// nothing. The sampler's record fields are constants only the native sampler fills.
TEST_F(SystemNatives, AutomationActionsKeepTheirFieldsAndSampleFieldsAreConstants)
{
    namespace api = mvmplus::api::ClassNumber;
    Atom plain = hold(construct(api::AutomationAction));
    EXPECT_EQ(text(get(plain, "type")), "");
    // The arguments after the type are optional: 10 goes to stageX, and stageY and delta stay 0.
    Atom mouse
        = hold(construct(api::MouseAutomationAction, { stringAtom("mouseDown"), mvmplus::intAtom(core.get(), 10) }));
    EXPECT_EQ(text(get(mouse, "type")), "mouseDown");
    EXPECT_EQ(number(mouse, "stageX"), 10);
    EXPECT_EQ(number(mouse, "stageY"), 0);
    EXPECT_EQ(number(mouse, "delta"), 0);
    // The fields are ordinary writable ones with no check against the type: a delta may be set
    // while the type is still "mouseDown".
    toplevel->setPublicProperty(mouse, "delta", mvmplus::intAtom(core.get(), -3));
    toplevel->setPublicProperty(mouse, "type", stringAtom("mouseWheel"));
    EXPECT_EQ(number(mouse, "delta"), -3);
    EXPECT_EQ(text(get(mouse, "type")), "mouseWheel");
    Atom mouseClass = toplevel->apiClass(api::MouseAutomationAction)->toAtom();
    EXPECT_EQ(text(get(mouseClass, "RIGHT_MOUSE_UP")), "rightMouseUp");
    EXPECT_EQ(text(get(mouseClass, "MIDDLE_MOUSE_DOWN")), "middleMouseDown");
    EXPECT_EQ(text(get(toplevel->apiClass(api::KeyboardAutomationAction)->toAtom(), "KEY_UP")), "keyUp");
    Atom key
        = hold(construct(api::KeyboardAutomationAction, { stringAtom("keyDown"), mvmplus::intAtom(core.get(), 65) }));
    EXPECT_EQ(text(get(key, "type")), "keyDown");
    EXPECT_EQ(number(key, "keyCode"), 65);

    Atom generator = hold(construct(api::ActionGenerator));
    EXPECT_EQ(errorOf([&] { callMethod(generator, "generateAction", { key }); }), -1);
    EXPECT_EQ(errorOf([&] {
        // An empty list is accepted like a single action.
        callMethod(generator, "generateActions",
            { hold(mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0)->toAtom()) });
    }),
        -1);

    Atom sample = hold(construct(api::NewObjectSample));
    EXPECT_TRUE(std::isnan(number(sample, "time")));
    // Only the fact that an error is thrown is checked, not which one. Both fields start without a
    // value from script, and neither can be assigned afterwards.
    EXPECT_NE(errorOf([&] { toplevel->setPublicProperty(sample, "time", mvmplus::intAtom(core.get(), 1)); }), -1);
    EXPECT_NE(errorOf([&] { toplevel->setPublicProperty(sample, "id", mvmplus::intAtom(core.get(), 1)); }), -1);
}

} // namespace
} // namespace tapestry
