#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tapestry {

class ASyncManager;
class ASyncPlayer;
class ClipboardObject;
class Context3DCoreFactory;
class DatagramReceiver;
class EDevice;
class ElsBackEnd;
class GameInput;
class CorePlayer;
struct ElsApplicationIdentity;
struct FileApplicationInfo;
class NativeApplicationObject;
class PlatformClipboard;
class ScreenServices;
class ShellServices;
class SystemMediaPlayer;
class URLStreamCallback;
class URLStreamTransfer;
class WorkerPlatform;
struct DeviceTextRequest;
struct SystemMediaItem;

// What a player's content reaches of the platform besides the player's hook table, each none by
// default: filled by whoever makes the player (the platform player and the runtime that starts it; a
// test its own), and copied into the players a primary player makes (its workers).
struct PlayerPlatformServices {
    // The provider of a new URL stream's network transfers (none: the in-process provider of local
    // and in-memory URLs).
    std::function<URLStreamTransfer*(ASyncPlayer* player, URLStreamCallback* client)> urlStreamTransfer;
    // The system media players of stage videos (none: no system player).
    std::unique_ptr<SystemMediaPlayer> (*systemMediaPlayer)(const SystemMediaItem& item) = nullptr;
    // The device of a field in device fonts (none: such fields measure and draw nothing).
    std::unique_ptr<EDevice> (*deviceText)(const DeviceTextRequest& request) = nullptr;
    // The application's native side that the shell made (none: the application object answers as an
    // application without an id).
    NativeApplicationObject* application = nullptr;
    // The folder that "app:/" URLs name: the application bundle's root (none: such URLs fail).
    std::string applicationFolder;
    // The application's ids and resource folder as the file classes know them (none: no ids, the
    // resources at the bundle root).
    std::shared_ptr<const FileApplicationInfo> fileApplication;
    // The encrypted local store's back end (none: its natives answer code 3).
    std::function<std::unique_ptr<ElsBackEnd>()> encryptedStore;
    // Who the application is to that store: its ids and digest (none: no id, no digest).
    std::shared_ptr<ElsApplicationIdentity> encryptedStoreIdentity;
    // The shell's services to the movie layer (none: no clip scope around device text, no text
    // service for embedded font files, no device font families). The stage lends its client's.
    ShellServices* shell = nullptr;
    // The screens of the Screen API (none: no screens).
    ScreenServices* screens = nullptr;
    // The maker of Stage3D's context cores (none: every context request ends in the error event).
    Context3DCoreFactory* context3DCores = nullptr;
    // The platform clipboard under a script clipboard of the kind (none: one that carries nothing).
    std::unique_ptr<PlatformClipboard> (*clipboard)(ClipboardObject* owner, uint8_t kind) = nullptr;
    // The platform datagram socket behind a script DatagramSocket, a new target of the registry (none:
    // datagram sockets cannot bind).
    DatagramReceiver* (*datagramSocket)(ASyncPlayer* player, ASyncManager* registry) = nullptr;
    // The platform of a background worker the player's script makes: its headless player and run
    // loop (none: a started worker ends at once, failed).
    std::unique_ptr<WorkerPlatform> (*workerPlatform)() = nullptr;
    // The player's game input over the platform's controllers, made on first use (none: the player
    // has no game input).
    std::function<std::unique_ptr<GameInput>(CorePlayer* player)> gameInput;
};

} // namespace tapestry
