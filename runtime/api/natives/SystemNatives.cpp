// The static natives of lumen.system::System: clipboard text, code page, exit, VM version, pause and
// resume, collections, memory and CPU figures, and the IME object.

#include "runtime/api/natives/SystemClass.h"

#include "generated/api/ApiLibrary/Ids/IME.h"
#include "generated/api/ApiLibrary/System.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/PlayerIsolate.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tapestry {

IMEObject::IMEObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    // The base constructor has run by now, so the toplevel can be looked up from the object. An
    // object without a player toplevel is still made, but it is recorded nowhere.
    if (PlayerToplevel* toplevel = PlayerToplevel::of(this))
        toplevel->setImeObject(this);
}

double collectionImminenceThreshold(double imminence)
{
    // Tested first because std::clamp works with less-than comparisons, which are false for NaN,
    // so NaN would come out unchanged. For other input 0.1 gives 0.25, 0.6 stays 0.6 and 3 gives
    // 1.0.
    if (std::isnan(imminence))
        return 0.75;
    return std::clamp(imminence, 0.25, 1.0);
}

// Adds up the Private_Clean and Private_Dirty lines of the kernel's summary for the process, which
// are in kB. With 120 kB clean and 880 kB dirty the result is 1000 * 1024 = 1024000 bytes.
double processPrivateMemory()
{
    std::FILE* file = std::fopen("/proc/self/smaps_rollup", "r");
    if (!file)
        return 0;
    char line[256];
    double kilobytes = 0;
    while (std::fgets(line, sizeof(line), file)) {
        // A line can match at most one of the two prefixes, so its value is added once; the lines
        // of other fields match neither and add nothing.
        unsigned long long value = 0;
        if (std::sscanf(line, "Private_Clean: %llu kB", &value) == 1
            || std::sscanf(line, "Private_Dirty: %llu kB", &value) == 1)
            kilobytes += static_cast<double>(value);
    }
    std::fclose(file);
    return kilobytes * 1024;
}

namespace {

// Null when the object's core is not a player's core; the natives below allow for that before they
// use the player.
CorePlayer* systemPlayer(mvmplus::BaseObject* object)
{
    auto* core = dynamic_cast<PlayerMvmCore*>(object->core());
    return core ? core->player() : nullptr;
}

// A missing player counts as primary, so the natives that turn workers away go on without one.
bool systemIsSecondary(CorePlayer* player) { return player && !player->isPrimary(); }

PlayerToplevel* systemToplevel(mvmplus::BaseObject* object) { return static_cast<PlayerToplevel*>(object->toplevel()); }

// Turns the heap's page counts into bytes, so it has to equal the page size the heap counts in:
// 256 used pages read as 1048576 bytes.
constexpr double kHeapPageBytes = 4096;

} // namespace

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::SystemClass;

tapestry::IMEObject* System_static_ime_get(SystemClass* self)
{
    if (tapestry::systemIsSecondary(tapestry::systemPlayer(self)))
        return nullptr;
    if (!self->m_slots.theIME) {
        ClassClosure* cls = tapestry::systemToplevel(self)->apiClass(ClassNumber::IME);
        Atom argv[1] = { cls->toAtom() };
        // The class takes the receiver's place in argv and the count is 0, so the constructor gets
        // no arguments.
        Atom made = cls->constructWith(&ClassClosure::createNativeInstance<tapestry::IMEObject>, 0, argv);
        // The slot is a raw field holding a counted reference, so the store goes through the
        // collector's helper; a plain assignment would skip the bookkeeping for it.
        tbgc::gcStoreCountedRefAt(&self->m_slots.theIME, reinterpret_cast<uintptr_t>(atomObject(made)));
    }
    return static_cast<tapestry::IMEObject*>(self->m_slots.theIME);
}

// The plain-text clipboard hook of this platform keeps nothing: text for the device's pasteboard
// goes through Clipboard.
void System_static_setClipboard(SystemClass* self, String* text)
{
    tapestry::CorePlayer* player = tapestry::systemPlayer(self);
    // The order of the checks decides what a script sees: a worker returns before anything is
    // examined, a null text is reported next, and the permission comes last. A missing player
    // counts as not allowed.
    if (tapestry::systemIsSecondary(player))
        return;
    tapestry::PlayerToplevel* toplevel = tapestry::systemToplevel(self);
    toplevel->checkNullArgument(text ? stringAtom(text) : nullObjectAtom, "text");
    if (!player || !player->isScriptAccessAllowed(player->securityContexts().current()))
        toplevel->throwPlayerError(kClassIllegalOperationError, tapestry::kErrorUserInteractionRequired, {});
}

double System_static_totalMemoryNumber_get(SystemClass* self)
{
    return static_cast<double>(self->core()->gc()->heap()->usedPages()) * tapestry::kHeapPageBytes;
}

double System_static_freeMemory_get(SystemClass* self)
{
    return static_cast<double>(self->core()->gc()->heap()->freeCommittedPages()) * tapestry::kHeapPageBytes;
}

double System_static_privateMemory_get(SystemClass*) { return tapestry::processPrivateMemory(); }

// Measured only for content of the runtime maker's own site, which this build does not name.
double System_static_processCPUUsage_get(SystemClass* self)
{
    tapestry::CorePlayer* player = tapestry::systemPlayer(self);
    return player && player->isMakerDomainContent() ? tapestry::processCpuSecondsPerCore() : 0;
}

bool System_static_useCodePage_get(SystemClass* self)
{
    tapestry::CorePlayer* player = tapestry::systemPlayer(self);
    return player && player->useCodePage;
}

// Without a player the value is dropped, and the getter above goes on reading false.
void System_static_useCodePage_set(SystemClass* self, bool value)
{
    if (tapestry::CorePlayer* player = tapestry::systemPlayer(self))
        player->useCodePage = value;
}

String* System_static_vmVersion_get(SystemClass* self) { return self->core()->internConstantString("2.1 sec tempest"); }

// Takes effect with a player and a debugger on the core; otherwise the call is ignored without an
// error, and resume follows the same rule.
void System_static_pause(SystemClass* self)
{
    tapestry::CorePlayer* player = tapestry::systemPlayer(self);
    if (player && self->core()->debugger())
        player->pause();
}

void System_static_resume(SystemClass* self)
{
    tapestry::CorePlayer* player = tapestry::systemPlayer(self);
    if (player && self->core()->debugger())
        player->resume();
}

// Ends the process only where the environment asks for it (LUMEN_ENABLE_EXIT, set to any value);
// a worker is terminated first.
void System_static_exit(SystemClass* self, uint32_t code)
{
    tapestry::CorePlayer* player = tapestry::systemPlayer(self);
    // A worker's exit ends that worker, and with it the calling script.
    if (tapestry::systemIsSecondary(player))
        tapestry::terminateCallingWorker(self->toplevel());
    // std::_Exit ends the process without running atexit handlers or static destructors. When the
    // variable is not set, control goes on to the SecurityError below.
    if (std::getenv("LUMEN_ENABLE_EXIT"))
        std::_Exit(static_cast<int>(code));
    tapestry::systemToplevel(self)->throwPlayerError(kClassSecurityError, tapestry::kErrorExitUnavailable, {});
}

// A full collection at the next opportunity, for a debugging runtime and for application or trusted
// content; elsewhere nothing.
void System_static_gc(SystemClass* self)
{
    tapestry::CorePlayer* player = tapestry::systemPlayer(self);
    // A debugger settles the question without a look at the caller. Otherwise the governing origin
    // of the current security context decides, and a missing player, context or origin leaves the
    // answer at no.
    bool allowed = self->core()->debugger() != nullptr;
    if (!allowed && player) {
        tapestry::SecurityContext* context = player->securityContexts().current();
        const tapestry::SecurityOrigin* origin = context ? context->governingOrigin() : nullptr;
        allowed = origin && (origin->kind == tapestry::kSandboxApplication || origin->trusted);
    }
    if (allowed)
        self->core()->gc()->requestFullCollection();
}

void System_static_pauseForGCIfCollectionImminent(SystemClass* self, double imminence)
{
    // The script's number is limited first, so the collector compares with a value from 0.25 to
    // 1.0 whatever is passed: 0 gives 0.25, infinity gives 1.0.
    self->core()->gc()->collectIfBudgetUsed(tapestry::collectionImminenceThreshold(imminence));
}

void System_static_disposeXML(SystemClass*, XMLObject* node)
{
    // A null argument and an XML object with no node behind it are both accepted and do nothing.
    if (node && node->node())
        node->node()->dispose();
}

} // namespace mvmplus::api::native
