// The static natives of lumen.system::Security: domain grants, policy files, the sandbox type, the
// page domain, exact settings and the older-model loading switch (the bridge copies are in
// SandboxBridge.cpp).

#include "runtime/player/SecurityNatives.h"
#include "generated/api/ApiLibrary/Security.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/SecurityClass.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/RuntimeSettings.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry {

using mvmplus::Atom;

namespace {

PlayerToplevel* securityToplevel(SecurityClass* self) { return static_cast<PlayerToplevel*>(self->toplevel()); }

CorePlayer& securityPlayer(SecurityClass* self) { return *securityToplevel(self)->playerCore()->player(); }

// The domains' string forms, one word each, kept where the collector sees them while the later
// conversions (which may run script) allocate: on the stack for a few, in the collector's stack
// memory for many.
constexpr size_t kDomainWordsOnStack = 4000 / sizeof(mvmplus::String*);

// Converts every domain to its string form, which may not hold a NUL, into `words`.
void collectDomainTexts(
    SecurityClass* self, Atom* domains, uint32_t count, mvmplus::String** words, std::vector<std::string>& entries)
{
    PlayerToplevel* toplevel = securityToplevel(self);
    for (uint32_t i = 0; i < count; ++i) {
        words[i] = mvmplus::atomToString(self->core(), domains[i]);
        mvmplus::Utf8StringBuffer text(words[i]);
        if (std::memchr(text.data(), 0, static_cast<size_t>(text.length())))
            toplevel->throwPlayerError(mvmplus::kClassSecurityError, kErrorAllowDomainArgument, {});
    }
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        mvmplus::Utf8StringBuffer text(words[i]);
        entries.emplace_back(text.data(), static_cast<size_t>(text.length()));
    }
}

// allowDomain (0) and allowInsecureDomain (1): application content may not grant; every domain is
// its string form, which may not hold a NUL.
void grantDomains(SecurityClass* self, int32_t operation, Atom* domains, uint32_t count)
{
    PlayerToplevel* toplevel = securityToplevel(self);
    SecurityContext* context = toplevel->currentSecurityContext();
    if (context->getSandboxType() == kSandboxApplication)
        toplevel->throwPlayerError(mvmplus::kClassSecurityError, kErrorApplicationSandboxFeature, {});
    CorePlayer& player = securityPlayer(self);
    SecurityContextScope scope(player.securityContexts(), context);
    toplevel->checkArgumentCount(static_cast<int32_t>(count), 1);
    // A word buffer whose size does not fit in 32 bits is a too-large allocation.
    if (static_cast<uint64_t>(count) * sizeof(mvmplus::String*) > UINT32_MAX)
        tbgc::abortTooLarge();
    std::vector<std::string> entries;
    if (count <= kDomainWordsOnStack) {
        mvmplus::String* words[kDomainWordsOnStack];
        collectDomainTexts(self, domains, count, words, entries);
    } else {
        tbgc::GCStackArray<mvmplus::String*> words(self->core()->gc(), count);
        collectDomainTexts(self, domains, count, words.data(), entries);
    }
    SecurityNatives::run(player, operation, entries);
}

bool securityIsHttps(const char* url)
{
    while (url && std::isspace(static_cast<unsigned char>(*url)))
        ++url;
    return url && strncasecmp(url, "https:", 6) == 0;
}

} // namespace

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::SecurityClass;

void Security_static_allowDomain(SecurityClass* self, Atom* rest, uint32_t restCount)
{
    tapestry::grantDomains(self, tapestry::SecurityNatives::kAllowDomain, rest, restCount);
}

void Security_static_allowInsecureDomain(SecurityClass* self, Atom* rest, uint32_t restCount)
{
    tapestry::grantDomains(self, tapestry::SecurityNatives::kAllowInsecureDomain, rest, restCount);
}

void Security_static_loadPolicyFile(SecurityClass* self, String* url)
{
    tapestry::PlayerToplevel* toplevel = tapestry::securityToplevel(self);
    toplevel->checkNullArgument(url ? stringAtom(url) : nullObjectAtom, "url");
    tapestry::SecurityContext* context = toplevel->currentSecurityContext();
    tapestry::CorePlayer& player = tapestry::securityPlayer(self);
    tapestry::SecurityContextScope scope(player.securityContexts(), context);
    Utf8StringBuffer text(url);
    tapestry::SecurityNatives::run(player, tapestry::SecurityNatives::kLoadPolicyFile,
        { std::string(text.data(), static_cast<size_t>(text.length())) });
}

bool Security_static_exactSettings_get(SecurityClass* self)
{
    return tapestry::securityToplevel(self)->currentSecurityContext()->getExactSettings();
}

void Security_static_exactSettings_set(SecurityClass* self, bool value)
{
    tapestry::securityToplevel(self)->setExactSettings(value);
}

// The administrator's DisableMVM1Loading setting when it is given, else the player's switch.
bool Security_static_disableMVM1Loading_get(SecurityClass* self)
{
    tapestry::CorePlayer& player = tapestry::securityPlayer(self);
    if (tapestry::CTGlobals* globals = player.globals()) {
        if (int32_t setting = globals->settings().disableMvm1Loading)
            return setting == 1;
    }
    return player.disableOlderModelLoading;
}

// Only code that may reach the root movie's context, with bytecode content at the root, sets it.
void Security_static_disableMVM1Loading_set(SecurityClass* self, bool value)
{
    tapestry::PlayerToplevel* toplevel = tapestry::securityToplevel(self);
    tapestry::SecurityContext* context = toplevel->currentSecurityContext();
    tapestry::CorePlayer& player = tapestry::securityPlayer(self);
    tapestry::SecurityContext* root = player.rootSecurityContext;
    if (!root || !root->usesBytecodeVm() || !context->canAccess(root, false))
        toplevel->throwPlayerError(kClassSecurityError, tapestry::kErrorDisableMVM1LoadingRefused, {});
    player.disableOlderModelLoading = value;
}

// This platform has no settings panel.
void Security_static_showSettings(SecurityClass*, String*) { }

// The name of the calling code's sandbox kind ("application" for application content); SecurityError
// 2000 when no code runs.
String* Security_static_sandboxType_get(SecurityClass* self)
{
    const char* name = tapestry::securityToplevel(self)->currentSecurityContext()->getSandboxTypeName();
    return self->core()->internConstantString(name ? name : "");
}

// The site root of the page that hosts the content, when the page and the caller are both https or
// both not; the player here reports no page, so null.
String* Security_static_pageDomain_get(SecurityClass* self)
{
    tapestry::SecurityContext* context = tapestry::securityToplevel(self)->currentSecurityContext();
    tapestry::CorePlayer& player = tapestry::securityPlayer(self);
    tapestry::SecurityContextScope scope(player.securityContexts(), context);
    std::string page;
    if (player.getSandboxOverride(page) != 0 || page.empty())
        return nullptr;
    if (tapestry::securityIsHttps(page.c_str()) != tapestry::securityIsHttps(context->url().url()))
        return nullptr;
    tapestry::UrlResolution pageUrl(page.c_str());
    tapestry::UrlResolution root;
    if (!pageUrl.getSiteRoot(root))
        return nullptr;
    return self->core()->newStringUTF8(root.url(), -1);
}

} // namespace mvmplus::api::native
