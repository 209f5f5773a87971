#pragma once

#include "platform/host/keystore/FileItemStore.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/services/EncryptedLocalStore.h"

#include <memory>
#include <string>

namespace tapestry::test {

// Gives the player the platform's own encrypted store with its key in keyFile, for the application
// of that id: a new back end per use, as after a restart of the app.
inline void useFileItemStore(CorePlayer& player, const std::string& keyFile, const std::string& applicationId)
{
    player.platformServices().encryptedStore = [keyFile] { return std::make_unique<FileItemStore>(keyFile); };
    ElsApplicationIdentity identity;
    identity.applicationId = applicationId;
    identity.applicationHash = ElsBytes(32, 1);
    player.platformServices().encryptedStoreIdentity = std::make_shared<ElsApplicationIdentity>(identity);
}

} // namespace tapestry::test
