#pragma once

#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {

// A platform player that records the trace lines and the debugger's trace it is given.
class TracingPlayer : public TestPlayer {
public:
    using TestPlayer::TestPlayer;
    void writeTraceLine(const char* text) override { traceLines.emplace_back(text); }
    void traceToConsole(const char* text) override { debuggerTrace.emplace_back(text); }
    // The device's touch answers: the capability bits and the most touch points.
    uint32_t getSupportedTouchModes() override { return touchModes; }
    int32_t getMaxTouchPoints() override { return maxTouchPoints; }
    bool supportsCursorChange() override { return cursorSupport; }

    std::vector<std::string> traceLines;
    std::vector<std::string> debuggerTrace;
    uint32_t touchModes = 0;
    int32_t maxTouchPoints = 0;
    bool cursorSupport = false;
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
        installApiLibrary();
        if (bind) {
            PlatformApiLibrary library = PlayerMvmCore::platformApiLibrary();
            library.bind = bind;
            PlayerMvmCore::setPlatformApiLibrary(library);
        }
        core = std::make_unique<PlayerMvmCore>(&player, debugging);
        toplevel = core->createPlayerToplevel();
    }
    ~PlayerCoreTest() override { core.reset(); }

    mvmplus::String* string(const char* text) { return core->newStringUTF8(text, -1); }
    mvmplus::Atom stringAtom(const char* text) { return mvmplus::stringAtom(string(text)); }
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
    // A new EventDispatcher holding a reference of the test's own (a target that outlives collections).
    mvmplus::BaseObject* newHeldDispatcher()
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::EventDispatcher);
        mvmplus::Atom argv[1] = { cls->toAtom() };
        mvmplus::BaseObject* made = mvmplus::atomObject(cls->construct(0, argv));
        made->incrementRef();
        return made;
    }

    // A new instance of API class `number`, constructed with the arguments.
    mvmplus::Atom construct(uint32_t number, std::vector<mvmplus::Atom> arguments = {})
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        arguments.insert(arguments.begin(), cls->toAtom());
        return cls->construct(static_cast<int32_t>(arguments.size() - 1), arguments.data());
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
    mvmplus::Atom callStatic(uint32_t number, const char* name, std::vector<mvmplus::Atom> arguments)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        mvmplus::Multiname method = mvmplus::builtin::declaredName(core.get(), cls->traits(), name);
        arguments.insert(arguments.begin(), cls->toAtom());
        return toplevel->callProperty(
            cls->toAtom(), &method, static_cast<int32_t>(arguments.size() - 1), arguments.data(), cls->vtable());
    }
    mvmplus::Atom callMethod(mvmplus::Atom receiver, const char* name, std::vector<mvmplus::Atom> arguments = {})
    {
        mvmplus::VTable* vtable = toplevel->toVTable(receiver);
        mvmplus::Multiname method = mvmplus::builtin::declaredName(core.get(), vtable->traits(), name);
        arguments.insert(arguments.begin(), receiver);
        return toplevel->callProperty(
            receiver, &method, static_cast<int32_t>(arguments.size() - 1), arguments.data(), vtable);
    }

    tbgc::test::GCFixture f;
    ASyncManager registry;
    TracingPlayer mainPlayer { &registry };
    TracingPlayer player;
    std::unique_ptr<PlayerMvmCore> core;
    PlayerToplevel* toplevel = nullptr;
};

} // namespace tapestry::test
