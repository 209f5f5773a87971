#pragma once

#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/base/AtomList.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tapestry::test {

// A script function run by a C++ body (argv[0] is the receiver); made by PlayerCoreTest::nativeFunction.
// The object adds no fields to its class's layout (the function's dynamic properties follow the base
// object's fields): its body is kept beside it, by its address.
class NativeFunction final : public mvmplus::FunctionObject {
public:
    using Body = std::function<mvmplus::Atom(int32_t, mvmplus::Atom*)>;
    explicit NativeFunction(mvmplus::VTable* functionVTable)
        : FunctionObject(functionVTable, nullptr)
    {
    }
    mvmplus::Atom call(int32_t argc, mvmplus::Atom* argv) override
    {
        auto found = bodies().find(this);
        return found != bodies().end() ? found->second(argc, argv) : mvmplus::undefinedAtom;
    }
    static std::unordered_map<const NativeFunction*, Body>& bodies()
    {
        static std::unordered_map<const NativeFunction*, Body> kept;
        return kept;
    }
};

// A platform player that records the trace lines and the debugger's trace it is given.
class TracingPlayer : public TestPlayer {
public:
    using TestPlayer::TestPlayer;
    void writeTraceLine(const char* text) override { traceLines.emplace_back(text); }
    void traceToConsole(const char* text) override { debuggerTrace.emplace_back(text); }
    void showAlert(const char* title, const char* message) override
    {
        alerts.push_back(std::string(title) + ": " + message);
    }
    // The device's touch answers: the capability bits and the most touch points.
    uint32_t getSupportedTouchModes() override { return touchModes; }
    int32_t getMaxTouchPoints() override { return maxTouchPoints; }
    bool supportsCursorChange() override { return cursorSupport; }
    bool supportsNativeWindows() override { return nativeWindows; }
    int32_t touchScreenType() override { return touchScreen; }
    int32_t apiLevel() override { return testApiLevel; }
    // The platform's capabilities members: the preferred languages (and the language code) and,
    // when a test gives one, the screen resolution.
    void completeCapabilities(LegacyObjectWriter& capabilities, int32_t) override
    {
        capabilities.setStrings("languages", languages);
        capabilities.setString("language", languageCode);
        if (screenResolution) {
            capabilities.setNumber("screenResolutionX", screenResolution->first);
            capabilities.setNumber("screenResolutionY", screenResolution->second);
        }
    }

    // The runtime's UI texts, when the player is given some.
    bool runtimeUIText(const std::string& key, std::string& out) override
    {
        if (!uiTexts)
            return false;
        auto found = uiTexts->find(key);
        out = found == uiTexts->end() ? std::string() : found->second;
        return true;
    }

    // The platform web views a test makes (none by default, as on a player without web views).
    PlatformWebView* createPlatformWebView(CoreWebViewClient* client, bool useNative) override
    {
        return webViews ? webViews(client, useNative) : nullptr;
    }

    // The platform texts a test makes (none by default).
    PlatformStageText* createPlatformStageText(CoreStageTextClient* client, bool multiline) override
    {
        return stageTexts ? stageTexts(client, multiline) : nullptr;
    }

    // The platform windows a test makes (none by default).
    Window* createPlatformWindow(mvmplus::BaseObject* windowObject, const std::shared_ptr<WindowOptionsRecord>& options,
        DisplayList* displayList) override
    {
        return windows ? windows(windowObject, options, displayList) : nullptr;
    }

    std::function<PlatformWebView*(CoreWebViewClient*, bool)> webViews;
    std::function<Window*(mvmplus::BaseObject*, const std::shared_ptr<WindowOptionsRecord>&, DisplayList*)> windows;
    std::function<PlatformStageText*(CoreStageTextClient*, bool)> stageTexts;
    std::vector<std::string> traceLines;
    std::vector<std::string> debuggerTrace;
    std::vector<std::string> alerts;
    uint32_t touchModes = 0;
    int32_t maxTouchPoints = 0;
    bool cursorSupport = false;
    bool nativeWindows = false;
    int32_t touchScreen = 0;
    std::vector<std::string> languages { "en" };
    std::string languageCode = "en";
    std::optional<std::pair<double, double>> screenResolution;
    int32_t testApiLevel = kInitialApiLevel;
    std::optional<std::map<std::string, std::string>> uiTexts;
};

// A receiver and script arguments on the thread's stack, where the collector's conservative scan
// sees them; a std::vector's heap memory it does not see, so atoms kept only there may be freed
// by any allocation of the call. Only ever a local.
class StackArguments {
public:
    static constexpr int32_t kMost = 31;
    explicit StackArguments(mvmplus::Atom receiver = mvmplus::undefinedAtom) { m_argv[0] = receiver; }
    StackArguments(mvmplus::Atom receiver, const std::vector<mvmplus::Atom>& arguments)
        : StackArguments(receiver)
    {
        for (mvmplus::Atom argument : arguments)
            add(argument);
    }
    StackArguments(const StackArguments&) = delete;
    StackArguments& operator=(const StackArguments&) = delete;

    void add(mvmplus::Atom argument)
    {
        if (m_argc == kMost)
            throw std::length_error("more script arguments than StackArguments holds");
        m_argv[++m_argc] = argument;
    }
    void setReceiver(mvmplus::Atom receiver) { m_argv[0] = receiver; }
    int32_t argc() const { return m_argc; }
    mvmplus::Atom* argv() { return m_argv; }

private:
    mvmplus::Atom m_argv[kMost + 1] = {};
    int32_t m_argc = 0;
};

// Atoms a test keeps between calls (made objects it looks at later). They live in a collected
// list reached from a root, whose counted slots also keep reference-counted objects from being
// reaped; a std::vector or a fixture field is memory the collector does not scan.
class HeldAtoms {
public:
    explicit HeldAtoms(tbgc::GC* gc)
        : m_list(new mvmplus::AtomList(gc))
        , m_root(gc, m_list, sizeof(*m_list))
    {
    }
    ~HeldAtoms()
    {
        m_root.unregister();
        delete m_list;
    }
    HeldAtoms(const HeldAtoms&) = delete;
    HeldAtoms& operator=(const HeldAtoms&) = delete;

    mvmplus::Atom add(mvmplus::Atom atom)
    {
        m_list->add(atom);
        return atom;
    }
    uint32_t size() const { return m_list->length(); }
    mvmplus::Atom operator[](uint32_t index) const { return m_list->get(index); }

private:
    mvmplus::AtomList* m_list;
    tbgc::GCRoot m_root;
};

// A player on a heap with its VM core (the builtin and the platform API libraries loaded) and one
// toplevel, with or without a debugger; a worker's player is secondary to a main player. `bind`
// replaces the API library's binding.
class PlayerCoreTest : public ::testing::Test {
protected:
    using ApiBinder = std::unique_ptr<mvmplus::LibraryBinding> (*)(mvmplus::MvmCore* core);
    explicit PlayerCoreTest(bool debugging = false, bool worker = false, ApiBinder bind = nullptr)
        : player(&registry, f.gc, worker ? &mainPlayer : nullptr)
    {
        start(debugging, bind);
    }
    // A player of the runtime globals (started by the test, on the fixture's heap): it reads their
    // settings and logs.
    explicit PlayerCoreTest(CTGlobals& globals)
        : player(globals, f.gc)
    {
        start(false, nullptr);
    }
    void start(bool debugging, ApiBinder bind)
    {
        PlatformApiLibrary library = apiLibrary();
        if (bind)
            library.bind = bind;
        core = std::make_unique<PlayerMvmCore>(&player, debugging, library);
        toplevel = core->createPlayerToplevel();
        held = std::make_unique<HeldAtoms>(f.gc);
    }
    ~PlayerCoreTest() override
    {
        for (const NativeFunction* made : madeFunctions)
            NativeFunction::bodies().erase(made);
        remoteContext.reset();
        held.reset();
        core.reset();
    }

    // Makes `remoteContext` a remote security context ("http://a.example/a.mov", content version 10) and,
    // with current, the player's current one.
    void makeRemoteContext(bool current = true)
    {
        remoteOrigin.kind = 2;
        remoteOrigin.url.set("http://a.example/");
        remoteContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "http://a.example/a.mov", 10, 1, false, &remoteOrigin, &remoteOrigin);
        if (current)
            player.securityContexts().setCurrent(remoteContext.get());
    }

    mvmplus::String* string(const char* text) { return core->newStringUTF8(text, -1); }
    // Held until the test ends: a string made for an argument must outlive any collection that runs
    // before the call has it on the stack.
    mvmplus::Atom stringAtom(const char* text) { return hold(mvmplus::stringAtom(string(text))); }
    static std::string text(mvmplus::String* value)
    {
        if (!value)
            return "(null)";
        mvmplus::Utf8StringBuffer bytes(value);
        return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
    }
    std::string text(mvmplus::Atom value) { return text(mvmplus::atomToString(core.get(), value)); }
    mvmplus::Atom get(mvmplus::Atom object, const char* name) { return toplevel->getPublicProperty(object, name); }
    double number(mvmplus::Atom object, const char* name) { return mvmplus::atomToNumber(get(object, name)); }
    // Keeps an atom alive until the test ends.
    mvmplus::Atom hold(mvmplus::Atom atom) { return held->add(atom); }
    // A script Function whose calls run the body, held until the test ends.
    mvmplus::Atom nativeFunction(NativeFunction::Body body)
    {
        static_assert(sizeof(NativeFunction) == sizeof(mvmplus::FunctionObject));
        mvmplus::VTable* vtable = toplevel->functionClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(NativeFunction), vtable->traits()->totalSize());
        auto* made = ::new (mvmplus::BaseObject::allocate(core->gc(), size)) NativeFunction(vtable);
        NativeFunction::bodies()[made] = std::move(body);
        madeFunctions.push_back(made);
        return hold(made->toAtom());
    }
    // A new EventDispatcher held until the test ends (a target that outlives collections).
    mvmplus::BaseObject* newHeldDispatcher()
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::EventDispatcher);
        mvmplus::Atom argv[1] = { cls->toAtom() };
        return mvmplus::atomObject(hold(cls->construct(0, argv)));
    }

    // A new ByteArray holding the bytes, held until the test ends.
    mvmplus::Atom byteArrayOf(const std::vector<uint8_t>& content)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        mvmplus::Atom argv[1] = { cls->toAtom() };
        mvmplus::Atom array = hold(cls->construct(0, argv));
        toplevel->setPublicProperty(array, "length", mvmplus::numberAtom(core.get(), double(content.size())));
        auto* object = dynamic_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(array));
        std::copy(content.begin(), content.end(), object->buffer().writableData());
        return array;
    }

    // A new instance of API class `number`, constructed with the arguments.
    mvmplus::Atom construct(uint32_t number, const std::vector<mvmplus::Atom>& arguments = {})
    {
        StackArguments stacked(mvmplus::undefinedAtom, arguments);
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        stacked.setReceiver(cls->toAtom());
        return cls->construct(stacked.argc(), stacked.argv());
    }

    // The exception a call throws, or null.
    mvmplus::Exception* thrownBy(const std::function<void()>& call)
    {
        mvmplus::ExceptionFrame frame(core.get());
        try {
            call();
            frame.endTryFrame();
            return nullptr;
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            return core->currentException();
        }
    }
    int32_t errorIdOf(mvmplus::Exception* exception)
    {
        return exception ? mvmplus::atomToInt32(get(exception->atom(), "errorID")) : -1;
    }
    std::string messageOf(mvmplus::Exception* exception)
    {
        return exception ? text(get(exception->atom(), "message")) : "(nothing thrown)";
    }
    bool isBuiltinError(mvmplus::Exception* exception, uint32_t number)
    {
        return exception && toplevel->builtinClass(number)->isInstance(exception->atom());
    }

    // A late-bound call of a declared static method of API class `number`, and of a declared
    // instance method of a receiver.
    // The arguments are copied to the stack before anything allocates.
    mvmplus::Atom callStatic(uint32_t number, const char* name, const std::vector<mvmplus::Atom>& arguments)
    {
        StackArguments stacked(mvmplus::undefinedAtom, arguments);
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        stacked.setReceiver(cls->toAtom());
        mvmplus::Multiname method = mvmplus::builtin::declaredName(core.get(), cls->traits(), name);
        return toplevel->callProperty(cls->toAtom(), &method, stacked.argc(), stacked.argv(), cls->vtable());
    }
    mvmplus::Atom callMethod(mvmplus::Atom receiver, const char* name, const std::vector<mvmplus::Atom>& arguments = {})
    {
        StackArguments stacked(receiver, arguments);
        mvmplus::VTable* vtable = toplevel->toVTable(receiver);
        mvmplus::Multiname method = mvmplus::builtin::declaredName(core.get(), vtable->traits(), name);
        return toplevel->callProperty(receiver, &method, stacked.argc(), stacked.argv(), vtable);
    }

    tbgc::test::GCFixture f;
    ASyncManager registry;
    TracingPlayer mainPlayer { &registry };
    TracingPlayer player;
    std::unique_ptr<PlayerMvmCore> core;
    PlayerToplevel* toplevel = nullptr;
    std::unique_ptr<HeldAtoms> held;
    std::vector<const NativeFunction*> madeFunctions;
    SecurityOrigin remoteOrigin;
    std::unique_ptr<SecurityContext> remoteContext;
};

} // namespace tapestry::test
