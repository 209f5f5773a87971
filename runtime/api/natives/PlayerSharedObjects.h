#pragma once

#include "runtime/services/SharedObjectStorage.h"

namespace tapestry {

class CorePlayer;
class SecurityContext;

// A player's live shared objects of both scripting models: one storage list over the player's
// Documents folder, kept on the player (made on first use), serviced every frame and flushed when its
// movies are reset.
SharedObjectList& sharedObjectListOf(CorePlayer* player);
// The list when the player has one (nothing is made).
SharedObjectList* existingSharedObjectList(CorePlayer* player);
// Where the shared objects of the code of the security context live: its URL and sandbox type, and
// for the application sandbox the application's storage folder and id (none without an id).
SharedObjectOrigin sharedObjectOrigin(CorePlayer* player, SecurityContext* context);
// The folder the player's file system gives as its storage directory (empty: none).
std::string sharedObjectDocumentsDirectory();

} // namespace tapestry
