#pragma once

// What the fuzz targets that run script over a player share: a player whose trace lines are dropped,
// its core and toplevel over the fuzz heap with the API library installed, made once per process and
// kept (the collector runs between inputs), and a catch point that lets script errors end a step.
#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageFuzzSupport.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Toplevel.h"

#include <memory>

namespace tapestry::fuzz {

// The uncaught errors, unhandled events and skipped stores the programs report are not written out.
class QuietFuzzPlayer final : public ImageFuzzPlayer {
public:
    using ImageFuzzPlayer::ImageFuzzPlayer;
    void writeTraceLine(const char*) override { }
};

struct StartedPlayer {
    // The player is made with the platform services given.
    explicit StartedPlayer(const PlayerPlatformServices& services = {})
    {
        mvmplus::fuzz::ensureFuzzHeap();
        gc = new tbgc::GC(tbgc::GCHeap::instance());
        scope.create(gc);
        player = std::make_unique<QuietFuzzPlayer>(&registry, gc);
        player->platformServices() = services;
        core = std::make_unique<PlayerMvmCore>(player.get(), false, apiLibrary());
        toplevel = core->createPlayerToplevel();
    }

    tbgc::GCEnterFrame frame;
    tbgc::GC* gc = nullptr;
    tbgc::GCEnterScope scope;
    ASyncManager registry;
    std::unique_ptr<QuietFuzzPlayer> player;
    std::unique_ptr<PlayerMvmCore> core;
    PlayerToplevel* toplevel = nullptr;
};

// Runs `body` under its own catch point and answers whether it ran to its end. A script error (an
// Error instance) or the fuzz stack guard ends it; any other thrown value is a finding.
template <class Body> bool scriptErrorsOnly(StartedPlayer& started, Body&& body)
{
    mvmplus::ExceptionFrame frame(started.core.get());
    try {
        body();
        frame.endTryFrame();
        return true;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        mvmplus::Atom error = started.core->currentException()->atom();
        if (!started.toplevel->builtinClass(mvmplus::kClassError)->isInstance(error))
            __builtin_trap();
    } catch (const mvmplus::fuzz::StackOverflow&) {
    }
    return false;
}

} // namespace tapestry::fuzz
