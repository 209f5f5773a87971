// The construction checks of the API classes whose instances only the application's main player
// makes: in any other player (a worker's) IllegalOperationError 3731, raised before anything is
// allocated.

#include "generated/api/ApiLibrary/Clipboard.h"
#include "generated/api/ApiLibrary/ContextMenu.h"
#include "generated/api/ApiLibrary/NativeMenu.h"
#include "generated/api/ApiLibrary/NativeWindow.h"
#include "generated/api/ApiLibrary/PrintJob.h"
#include "generated/api/ApiLibrary/StageText.h"
#include "generated/api/ApiLibrary/SystemUpdater.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::check {

namespace {

void requireMainPlayer(ClassClosure* cls)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(cls);
    if (!player || !player->isPrimary())
        cls->toplevel()->throwIllegalOperationError(tapestry::kErrorContextFeatureUnavailable);
}

} // namespace

void Clipboard(ClassClosure* cls) { requireMainPlayer(cls); }

void ContextMenu(ClassClosure* cls) { requireMainPlayer(cls); }

void NativeMenu(ClassClosure* cls) { requireMainPlayer(cls); }

void NativeWindow(ClassClosure* cls) { requireMainPlayer(cls); }

void PrintJob(ClassClosure* cls) { requireMainPlayer(cls); }

void StageText(ClassClosure* cls) { requireMainPlayer(cls); }

void SystemUpdater(ClassClosure* cls) { requireMainPlayer(cls); }

} // namespace mvmplus::api::check
