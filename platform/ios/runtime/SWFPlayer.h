#pragma once

#include <memory>

namespace tbgc {
class GC;
}

namespace tapestry {

class CTGlobals;
class CTPlayer;
struct CurlTransferSettings;
struct GLDisplayOffer;
struct GlobalsServices;

// The platform-player holder: one per process, made by the runtime object's start. It holds the
// runtime globals (the process's, or its own, wired to the services given, when the process has none
// yet), sets their debug flag
// before its player takes the first reference on them, and owns the platform player, which it
// deletes before it lets go of the globals.
class SWFPlayer {
public:
    SWFPlayer(tbgc::GC* gc, bool debug);
    // The platform player takes the GL displays the shell offers.
    SWFPlayer(tbgc::GC* gc, bool debug, const GlobalsServices& services, GLDisplayOffer gl = {},
        CurlTransferSettings network = {});
    virtual ~SWFPlayer();
    SWFPlayer(const SWFPlayer&) = delete;
    SWFPlayer& operator=(const SWFPlayer&) = delete;

    virtual CTPlayer* getPlayer() { return m_player.get(); }
    virtual CTGlobals* getGlobals() { return m_globals; }
    // Closes the platform player.
    virtual void closePlayer();

    tbgc::GC* gc() const { return m_gc; }

private:
    tbgc::GC* m_gc;
    CTGlobals* m_globals;
    bool m_ownsGlobals;
    std::unique_ptr<CTPlayer> m_player;
};

} // namespace tapestry
