// The package-level functions of the platform API: trace, watson, getTimer, getDefinitionByName, the
// multi-byte escapes, random bytes, the profiler and debugger switches and the authoring-only
// commands. Their receiver is the global object of the declaring script, through which the toplevel
// and the player's VM core are found.

#include "generated/api/ApiLibrary/Ids/URLStream.h"
#include "generated/api/ApiLibraryScripts.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/URLRequestObject.h"
#include "runtime/api/natives/URLStreamObject.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/RandomBytes.h"
#include "runtime/net/HttpHeaders.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/ScriptNavigation.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/player/UrlVariables.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VmDebugger.h"

namespace mvmplus::api::native {

namespace {

tapestry::PlayerToplevel* toplevelOfGlobal(Atom global)
{
    return static_cast<tapestry::PlayerToplevel*>(atomObject(global)->toplevel());
}

} // namespace

// The arguments, each converted to a string and separated by one space, as one console line.
void global_trace(Atom self, Atom* rest, uint32_t restCount)
{
    tapestry::PlayerToplevel* toplevel = toplevelOfGlobal(self);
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
    int64_t elapsed = static_cast<int64_t>(tapestry::currentTimeMs()) - toplevelOfGlobal(self)->startTime();
    return static_cast<int32_t>(static_cast<uint32_t>(elapsed));
}

// A version-compatibility switch of the running code by its id.
bool global_watson(Atom self, int32_t id)
{
    return tapestry::watsonSwitch(toplevelOfGlobal(self)->playerCore()->currentPlayerCompatibilityFlags(), id);
}

Atom lumen_utils_getDefinitionByName(Atom self, String* name)
{
    return toplevelOfGlobal(self)->getDefinitionByName(name);
}

namespace {

tapestry::CorePlayer* playerOfToplevel(tapestry::PlayerToplevel* toplevel) { return toplevel->playerCore()->player(); }

// The UTF-8 form of a string argument; a missing one reads "undefined".
std::string utf8Argument(String* value)
{
    if (!value)
        return "undefined";
    Utf8StringBuffer buffer(value);
    return std::string(buffer.data(), static_cast<size_t>(buffer.length()));
}

} // namespace

String* lumen_utils_escapeMultiByte(Atom self, String* value)
{
    tapestry::PlayerToplevel* toplevel = toplevelOfGlobal(self);
    tapestry::CorePlayer* player = playerOfToplevel(toplevel);
    bool toCodePage = player && player->getContentVersion() > 5 && player->useCodePage;
    std::string escaped = tapestry::escapeMultiByteText(utf8Argument(value), toCodePage);
    return toplevel->core()->newStringUTF8(escaped.data(), static_cast<int32_t>(escaped.size()));
}

String* lumen_utils_unescapeMultiByte(Atom self, String* value)
{
    tapestry::PlayerToplevel* toplevel = toplevelOfGlobal(self);
    tapestry::CorePlayer* player = playerOfToplevel(toplevel);
    std::string text = tapestry::unescapeMultiByteText(
        utf8Argument(value), player && player->useCodePage, player ? player->getContentVersion() : 0);
    return toplevel->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

// At most 1,024 bytes of the system's cryptographic random source; 0 bytes give null.
ByteArrayObject* lumen_crypto_generateRandomBytes(Atom self, uint32_t numberRandomBytes)
{
    static constexpr uint32_t kMaxRandomBytes = 1024;
    tapestry::PlayerToplevel* toplevel = toplevelOfGlobal(self);
    if (numberRandomBytes == 0)
        return nullptr;
    if (numberRandomBytes > kMaxRandomBytes)
        toplevel->throwPlayerError(kClassError, kErrorInvalidParameter, {});
    ClassClosure* byteArrays = toplevel->builtinClass(builtin::ClassNumber::ByteArray);
    Atom argv[1] = { byteArrays->toAtom() };
    auto* bytes = static_cast<ByteArrayObject*>(atomObject(byteArrays->construct(0, argv)));
    std::unique_ptr<tapestry::SecureRandomSource> source = tapestry::SecureRandomSource::obtain();
    if (!source)
        toplevel->throwPlayerError(kClassError, kErrorOutOfMemory, {});
    bytes->buffer().setLength(numberRandomBytes);
    void* data = bytes->buffer().length() == numberRandomBytes ? bytes->buffer().writableData() : nullptr;
    switch (source->fill(data, numberRandomBytes)) {
    case tapestry::SecureRandomSource::kFilled:
        return bytes;
    case tapestry::SecureRandomSource::kNoBuffer:
        toplevel->throwPlayerError(kClassError, kErrorInvalidParameter, {});
    case tapestry::SecureRandomSource::kGeneratorFailed:
        break;
    }
    toplevel->throwPlayerError(kClassError, tapestry::kErrorOperationIncomplete, {});
}

// The alias registered for the value's class, else for its direct base class; null when neither has
// one.
String* lumen_utils_getAliasName(Atom self, Atom value)
{
    if (atomIsNullOrUndefined(value))
        return nullptr;
    tapestry::PlayerToplevel* toplevel = toplevelOfGlobal(self);
    Traits* traits = toplevel->traitsOfAtom(value);
    for (int32_t step = 0; traits && step < 2; ++step, traits = traits->base()) {
        String* alias = toplevel->aliasNameOfTraits(traits);
        if (alias && alias->length() > 0)
            return alias;
    }
    return nullptr;
}

// sendToURL: the request sent after the checks navigateToURL makes, through a URL stream that
// nobody listens to: the response is read and dropped. Refusals raise naming "sendToURL"; a request
// with custom headers waits for the target site's permission to send them.
void lumen_net_sendToURL(Atom self, tapestry::URLRequestObject* request)
{
    tapestry::PlayerToplevel* toplevel = toplevelOfGlobal(self);
    tapestry::SecurityContext* caller = toplevel->currentSecurityContext();
    if (!request)
        toplevel->throwNullArgument("request");
    if (request->hasDigest())
        toplevel->throwPlayerError(kClassError, tapestry::kErrorDigestUnsupported, {});
    tapestry::CorePlayer* player = playerOfToplevel(toplevel);
    std::string headers = request->headerText();
    if (!headers.empty() && !tapestry::HttpHeaders::isSimple(headers))
        toplevel->throwPlayerError(kClassSecurityError, tapestry::kErrorSandboxNonSimpleHeaders, {});
    tapestry::UrlResolution resolved;
    request->resolveRequestUrl(resolved);
    std::string url = resolved.url() ? resolved.url() : "";
    int32_t decision = tapestry::checkNavigationUrl(
        url.c_str(), caller, *player, tapestry::kOperationData, request->isCheckedFormPost());
    if (decision != tapestry::kNavigationAllowed) {
        toplevel->throwSecurityError(decision, "sendToURL", caller->getFinalUrl(), url);
        return;
    }
    mvmplus::ClassClosure* streams = toplevel->apiClass(mvmplus::api::ClassNumber::URLStream);
    Atom argv[1] = { streams->toAtom() };
    // The stream's load keeps it alive until the response has been read. Custom headers go only where
    // the site's policy lets them: the stream opens once that is known (nothing is reported either way).
    tapestry::URLStreamObject* stream = tapestry::URLStreamObject::fromAtom(streams->construct(0, argv));
    stream->sendOnly = true;
    stream->load(request);
}

// navigateToURL: the request's URL (GET data appended) opened in the window (null: "_blank") after
// the player's checks; a refusal becomes its security or I/O error.
void lumen_net_navigateToURL(Atom self, tapestry::URLRequestObject* request, String* window)
{
    tapestry::PlayerToplevel* toplevel = toplevelOfGlobal(self);
    tapestry::SecurityContext* caller = toplevel->currentSecurityContext();
    if (!request)
        toplevel->throwNullArgument("request");
    tapestry::CorePlayer* player = playerOfToplevel(toplevel);
    const std::string callerUrl = caller->getFinalUrl();
    if (player->networkingMode() == 2) {
        toplevel->throwPlayerError(kClassSecurityError, tapestry::kErrorSandboxNetworkingDisallowed,
            { callerUrl.c_str(), "navigateToURL", tapestry::networkingModeString(player->networkingMode()) });
    }
    tapestry::ScriptNavigation navigation;
    navigation.url = request->loadUrl();
    if (request->hasDigest())
        toplevel->throwPlayerError(kClassError, tapestry::kErrorDigestUnsupported, {});
    // The content type leads the header lines (form data when none is set); a page may only send
    // the simple headers.
    navigation.headers = request->headerText();
    if (navigation.headers.empty()) {
        std::string contentType = "application/x-www-form-urlencoded";
        if (request->m_contentType) {
            mvmplus::Utf8StringBuffer type(request->m_contentType);
            contentType.assign(type.data(), static_cast<size_t>(type.length()));
        }
        navigation.headers = "Content-Type: " + contentType + "\r\n";
    }
    if (!tapestry::HttpHeaders::isSimple(navigation.headers))
        toplevel->throwPlayerError(kClassSecurityError, tapestry::kErrorSandboxNonSimpleHeaders, {});
    navigation.post = request->isPost();
    if (navigation.post)
        request->body(navigation.body);
    if (window) {
        mvmplus::Utf8StringBuffer name(window);
        navigation.hasWindow = true;
        navigation.window.assign(name.data(), static_cast<size_t>(name.length()));
    }
    tapestry::NavigationRefusal refusal = tapestry::navigateToUrl(*player, caller, navigation);
    if (refusal.denyCode != 0)
        toplevel->throwSecurityError(refusal.denyCode, "navigateToURL", callerUrl, navigation.url);
    if (refusal.errorId != 0) {
        const char* texts[5] = {};
        for (size_t i = 0; i < refusal.texts.size() && i < 5; ++i)
            texts[i] = refusal.texts[i].c_str();
        toplevel->throwPlayerError(
            refusal.errorClass, refusal.errorId, { texts[0], texts[1], texts[2], texts[3], texts[4] });
    }
}

void lumen_profiler_profile(Atom, bool) { }

// The outline colour is opaque; switching the outlines off paints the stage again without them.
void lumen_profiler_showRedrawRegions(Atom self, bool on, uint32_t color)
{
    tapestry::CorePlayer* player = playerOfToplevel(toplevelOfGlobal(self));
    if (tapestry::PlayerDisplay* display = player->stageDisplay())
        display->setRedrawRegionColor(color | 0xFF000000u, player->showRedrawRegions && !on);
    player->showRedrawRegions = on;
}

// Asks the attached debugger, if any, to stop here.
void lumen_debugger_enterDebugger(Atom self)
{
    if (mvmplus::VmDebugger* debugger = toplevelOfGlobal(self)->core()->debugger())
        debugger->enterDebugger();
}

// The commands of the authoring tool: never available in the runtime.
String* vexor_utils_TBExecute(Atom self, String*)
{
    toplevelOfGlobal(self)->throwPlayerError(kClassIllegalOperationError, tapestry::kErrorAuthoringOnlyFeature, {});
}

void vexor_utils_TBEndCommand(Atom self, bool, String*)
{
    toplevelOfGlobal(self)->throwPlayerError(kClassIllegalOperationError, tapestry::kErrorAuthoringOnlyFeature, {});
}

} // namespace mvmplus::api::native
