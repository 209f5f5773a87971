#pragma once

#include "runtime/foundation/memory/GCEnterFrame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tbgc {
class GC;
class GCEnterScope;
} // namespace tbgc

namespace mvmplus {
class ASyncManagerHolder;
}

namespace tapestry {

class ASyncManager;
class CTAppDescriptor;
class CTPlayer;
class PlayerMvmCore;
class PlayerToplevel;

// The object that joins the shell to the player and the virtual machine: it makes the collector, the
// platform player, the player's VM core and the application's toplevel (start), enters the VM with
// the descriptor's root movie (enterVM), and carries the exit operations of script code. The process
// heap must exist before it is made.
class ORBRuntime {
public:
    // The movie version the runtime accepts until the descriptor's maximum is read.
    static constexpr int32_t kDefaultMaxMovieVersion = 34;
    // The script error of a root movie newer than the maximum movie version.
    static constexpr int32_t kVersionTooNewError = 3311;

    ORBRuntime();
    ~ORBRuntime();
    ORBRuntime(const ORBRuntime&) = delete;
    ORBRuntime& operator=(const ORBRuntime&) = delete;

    // The process-wide runtime object, made on first call.
    static ORBRuntime& instance();

    // Builds the player's side of the application: the platform player, its VM core with the builtin
    // and platform API libraries, and the application's toplevel. contentFolder is the application
    // root the content paths and "app:" URLs resolve under.
    void start(const std::string& currentDirectory, const std::string& contentFolder, bool debug);
    bool entered() const { return m_entered; }

    // What entering the VM came to: a failure has the script error id (0 for a failure of the
    // host) and a one-line message.
    struct EnterResult {
        bool ok = false;
        int32_t errorId = 0;
        std::string message;
        std::string rootUrl;
        int32_t apiVersion = 0;
    };
    // Enters the VM with the descriptor's root movie: fixes the content API version from its
    // namespace and the movie's version and asks the player for the root movie.
    EnterResult enterVM(CTAppDescriptor& descriptor);

    // The path under the application root an "app:" URL names, or nothing when the URL is not an
    // "app:" URL or would leave the root through "..".
    static bool appUrlPath(const std::string& root, const std::string& url, std::string& path);

    // Exit operations.
    void exit(int32_t code) { exitWithCode(code); }
    void terminate(int32_t code) { exitWithCode(code); }
    void exitWithCode(int32_t code);
    void cancelExit() { m_inSystemInitiatedExitSequence = false; }
    bool exitRequested() const { return m_exitRequested; }
    int32_t exitCode() const { return m_exitCode; }
    void setInSystemInitiatedExitSequence(bool value) { m_inSystemInitiatedExitSequence = value; }
    bool inSystemInitiatedExitSequence() const { return m_inSystemInitiatedExitSequence; }

    // A native window was closed. When no other window is open and autoExit is on, the application's
    // cancelable "exiting" event is sent (dispatchExiting answers whether a listener prevented it):
    // a prevented exit is cancelled, otherwise the application exits with code 0.
    void windowClosed(bool otherWindowsOpen, bool autoExit, const std::function<bool()>& dispatchExiting);

    CTPlayer* player() const { return m_player.get(); }
    PlayerMvmCore* core() const { return m_core.get(); }
    PlayerToplevel* toplevel() const { return m_toplevel; }
    int32_t maxMovieVersion() const { return m_maxMovieVersion; }
    void setAllowNewerMovies(bool allow) { m_allowNewerMovies = allow; }

private:
    tbgc::GCEnterFrame m_frame;
    tbgc::GC* m_gc = nullptr;
    std::unique_ptr<tbgc::GCEnterScope> m_scope;
    std::unique_ptr<ASyncManager> m_registry;
    std::unique_ptr<CTPlayer> m_player;
    std::unique_ptr<PlayerMvmCore> m_core;
    PlayerToplevel* m_toplevel = nullptr;
    std::string m_startDirectory;
    std::string m_contentFolder;
    int32_t m_maxMovieVersion = kDefaultMaxMovieVersion;
    bool m_allowNewerMovies = false;
    bool m_debug = false;
    bool m_entered = false;
    bool m_exitRequested = false;
    bool m_inSystemInitiatedExitSequence = false;
    int32_t m_exitCode = 0;
};

} // namespace tapestry
