/*
 * Keeps a player's shared-object list on the player and works out where shared objects are stored.
 * The list sits inside a host object handed over to the player, and both accessors cast that host
 * back to reach it. The documents folder is looked up once, when the host is made, while an origin
 * is worked out anew on each call.
 */
#include "runtime/api/natives/PlayerSharedObjects.h"

#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/services/FileObject.h"

namespace tapestry {

namespace {

class PlayerSharedObjectList final : public CorePlayer::SharedObjectHost {
public:
    PlayerSharedObjectList()
        : list(std::make_unique<SharedObjectStorage>(sharedObjectDocumentsDirectory()))
    {
    }
    void service(int32_t mode) override { list.service(mode); }

    SharedObjectList list;
};

} // namespace

std::string sharedObjectDocumentsDirectory()
{
    PlatformFileSystem files;
    LumenFileString path;
    return files.documentsDirectory(&path) ? path.text() : std::string();
}

SharedObjectOrigin sharedObjectOrigin(CorePlayer* player, SecurityContext* context)
{
    SharedObjectOrigin origin;
    if (!context)
        return origin;
    origin.url = context->url().url();
    origin.sandbox = context->getSandboxType();
    // A null player still yields the URL and sandbox type, but no storage folder or application
    // id.
    const FileApplicationInfo* application = player ? player->platformServices().fileApplication.get() : nullptr;
    if (origin.sandbox == kSandboxApplication && application && !application->applicationId.empty()) {
        PlatformFileSystem files;
        // Like the documents folder: none when the platform cannot name it.
        origin.applicationStorageDirectory
            = FileStatics::applicationStorageDirectory(files, application->applicationId, application->publisherId)
                  .valueOr(std::string());
        origin.applicationId = application->applicationId;
    }
    return origin;
}

SharedObjectList& sharedObjectListOf(CorePlayer* player)
{
    if (!player->sharedObjectHost())
        player->setSharedObjectHost(std::make_unique<PlayerSharedObjectList>());
    // The cast is unchecked, so the player's host must be a PlayerSharedObjectList and nothing
    // else.
    return static_cast<PlayerSharedObjectList*>(player->sharedObjectHost())->list;
}

SharedObjectList* existingSharedObjectList(CorePlayer* player)
{
    auto* host = static_cast<PlayerSharedObjectList*>(player->sharedObjectHost());
    // Null means no list was made yet; otherwise the pointer is valid only while the player keeps
    // this host.
    return host ? &host->list : nullptr;
}

} // namespace tapestry
