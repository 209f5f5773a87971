// The global functions of the builtin library that code and test text: escape, unescape, the four
// URI functions and isXMLName.

#include "generated/builtin/BuiltinLibraryScripts.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/builtins/GlobalFunctionSupport.h"
#include "runtime/vm/builtins/UriCoding.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::builtin::native {

// Stops the VM when no core is current, so the functions below use the result without a test.
MvmCore* currentCore()
{
    MvmCore* core = MvmCore::currentCore();
    if (!core)
        fatalStop("a global function of the builtin library ran outside a VM core");
    return core;
}

// Finds the toplevel through the receiver if that is an object, otherwise through the method now
// running; null when neither has one.
Toplevel* callerToplevel(MvmCore* core, Atom self)
{
    if (atomIsObject(self) && !atomIsNull(self))
        return atomObject(self)->toplevel();
    MethodFrame* frame = core->currentMethodFrame();
    return frame && frame->env() ? frame->env()->toplevel() : nullptr;
}

namespace {

// URIError 1052 naming the function when the text cannot be coded.
String* uriResult(MvmCore* core, Atom self, String* result, const char* functionName)
{
    // Null is how the coders report failure. The toplevel is looked up only then, so a successful
    // call does not depend on finding one.
    if (!result)
        raisingToplevel(callerToplevel(core, self)).throwURIError(kErrorInvalidUri, functionName);
    return result;
}

} // namespace

String* global_escape(Atom, String* s) { return escapeText(currentCore(), s); }

String* global_unescape(Atom, String* s) { return unescapeText(currentCore(), s); }

String* global_encodeURI(Atom self, String* uri)
{
    MvmCore* core = currentCore();
    // The flag selects the component form. Without it reserved characters stay as they are: "a/b"
    // is unchanged here, while encodeURIComponent gives "a%2Fb".
    return uriResult(core, self, encodeUriText(core, uri, false), "encodeURI");
}

String* global_encodeURIComponent(Atom self, String* uri)
{
    MvmCore* core = currentCore();
    return uriResult(core, self, encodeUriText(core, uri, true), "encodeURIComponent");
}

String* global_decodeURI(Atom self, String* uri)
{
    MvmCore* core = currentCore();
    // Without the component flag an escape of a reserved character is kept: "%2F" stays "%2F" here
    // and becomes "/" in decodeURIComponent.
    return uriResult(core, self, decodeUriText(core, uri, false), "decodeURI");
}

String* global_decodeURIComponent(Atom self, String* uri)
{
    MvmCore* core = currentCore();
    return uriResult(core, self, decodeUriText(core, uri, true), "decodeURIComponent");
}

bool global_isXMLName(Atom, Atom str) { return currentCore()->isXMLName(str); }

} // namespace mvmplus::builtin::native
