// The package-level functions of the top level and of lumen.utils that every script needs: trace,
// watson, getTimer and getDefinitionByName. Their receiver is the global object of the declaring script,
// through which the toplevel and the player's VM core are found.

#include "generated/api/ApiLibraryScripts.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"

namespace mvmplus::api::native {

namespace {

tapestry::PlayerToplevel* toplevelOf(Atom global)
{
    return static_cast<tapestry::PlayerToplevel*>(atomObject(global)->toplevel());
}

} // namespace

// The arguments, each converted to a string and separated by one space, as one console line.
void global_trace(Atom self, Atom* rest, uint32_t restCount)
{
    tapestry::PlayerToplevel* toplevel = toplevelOf(self);
    MvmCore* core = toplevel->core();
    String* line = core->newConstantStringLatin1("");
    String* space = core->newConstantStringLatin1(" ");
    for (uint32_t i = 0; i < restCount; ++i) {
        if (i > 0)
            line = concatStrings(line, space);
        line = concatStrings(line, atomToString(core, rest[i]));
    }
    toplevel->playerCore()->trace(line);
}

// Milliseconds since the toplevel was made, by the wall clock, as a 32-bit integer.
int32_t lumen_utils_getTimer(Atom self)
{
    int64_t elapsed = static_cast<int64_t>(tapestry::currentTimeMs()) - toplevelOf(self)->startTime();
    return static_cast<int32_t>(static_cast<uint32_t>(elapsed));
}

// A version-compatibility switch of the running code by its id.
bool global_watson(Atom self, int32_t id)
{
    return tapestry::watsonSwitch(toplevelOf(self)->playerCore()->currentPlayerCompatibilityFlags(), id);
}

Atom lumen_utils_getDefinitionByName(Atom self, String* name) { return toplevelOf(self)->getDefinitionByName(name); }

} // namespace mvmplus::api::native
