/*
 * Sets up one script environment on first use and hands the same one to each caller, so benchmarks
 * in a process share its heap and loaded classes. A benchmark takes the environment from
 * startedCourse(), finds a class with courseClass(), creates objects with make() and text(), and
 * runs script methods by name through call(). Peer programs take a separate path: peerNumber()
 * runs a shell command and reads one number from its output, without touching the script
 * environment.
 */
#pragma once

// What the course player's script benchmarks share: a player core with the platform and course
// player libraries loaded once per process, running as application content, with late-bound calls;
// and the time a peer program prints for one run.
#include "courseplayer/bindings/CoursePlayerLibrary.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/Toplevel.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry::bench {

using QuietPlayer = test::QuietTestPlayer;

struct StartedCourse {
    // The player is built from the registry and the fixture's collector, so these must be declared
    // above it. The origin likewise stands above the context that is given its address.
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    QuietPlayer player { &registry, fixture.gc };
    std::unique_ptr<PlayerMvmCore> playerCore;
    PlayerToplevel* toplevel = nullptr;
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    LoadedCoursePlayerLibrary course;
    std::unique_ptr<tbgc::GCRoot> root;
    StartedCourse()
    {
        playerCore = std::make_unique<PlayerMvmCore>(&player, false, apiLibrary());
        toplevel = playerCore->createPlayerToplevel();
        origin.kind = kSandboxApplication;
        origin.url.set("app:/main.mov");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        // The context is made current before the course player library is loaded, so the loading
        // already runs under it.
        player.securityContexts().setCurrent(context.get());
        installCoursePlayerLibrary();
        course = loadCoursePlayerLibrary(toplevel, playerCore->apiDomain(), toplevel->apiDomainEnv());
        // The root covers the course member in place, so this object must not be moved or copied.
        root = std::make_unique<tbgc::GCRoot>(fixture.gc, &course, sizeof(course));
    }
    mvmplus::MvmCore* core() { return playerCore.get(); }
    // The byte count is passed along, so the text need not end at a zero byte.
    mvmplus::Atom text(const std::string& value)
    {
        return mvmplus::stringAtom(core()->newStringUTF8(value.data(), static_cast<int32_t>(value.size())));
    }
    // The object is placed in slot 0 and left out of the count: a call with two arguments passes
    // three atoms and the count 2, and one without arguments passes the count 0.
    mvmplus::Atom call(mvmplus::Atom object, const char* name, std::vector<mvmplus::Atom> arguments = {})
    {
        arguments.insert(arguments.begin(), object);
        mvmplus::Multiname method(core()->findPublicNamespace(), core()->internStringLatin1(name));
        return toplevel->callProperty(
            object, &method, static_cast<int32_t>(arguments.size() - 1), arguments.data(), toplevel->toVTable(object));
    }
    mvmplus::Atom make(mvmplus::ClassClosure* cls)
    {
        mvmplus::Atom argv[1] = { cls->toAtom() };
        return cls->construct(0, argv);
    }
    mvmplus::ClassClosure* courseClass(uint32_t number) { return toplevel->manifestClass(course.classes, number); }
};

inline StartedCourse& startedCourse()
{
    // Since the function is inline, source files that include this header and are linked together
    // share the one instance. It is never deleted, so no teardown runs at exit.
    static StartedCourse* once = new StartedCourse();
    return *once;
}

// The number a peer command prints on its first line (a time), or nothing when it cannot run.
inline std::optional<double> peerNumber(const std::string& command)
{
    // The command goes through the shell, so callers may use quoting, substitution and redirection
    // in it.
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[64] = {};
    const bool read = pipe && std::fgets(buffer, sizeof buffer, pipe);
    // The line is read before the pipe is closed, and the test for a null pipe comes first so that
    // pclose is not called on it. A command that prints a number but exits with a failure still
    // gives nothing, as does one that prints nothing.
    if (!pipe || ::pclose(pipe) != 0 || !read)
        return std::nullopt;
    // Parsing stops at the first character that is not part of the number, so the line "12.5" with
    // its newline gives 12.5.
    return std::atof(buffer);
}

} // namespace tapestry::bench
