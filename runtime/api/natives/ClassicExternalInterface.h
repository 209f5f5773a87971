#pragma once

namespace tapestry {

struct NativeCallInfo;

// The older model's external interface (class 14) to the host page's script, over the container the
// API's ExternalInterface reaches (none in the product: evaluations and calls answer null) and the
// model's callback registry (ExternalInterfaceGlobalData): 0 `_initJS` hands the host support script
// (externalMarshallingScript) to the host once per player, 1 `objectID` null, 2 `_addCallback` (name,
// function) true when registered, 3 `_evalJS` and 4 `_callOut` the host's answer or null, 5
// `_escapeXML`, 6 `_unescapeXML`, 7 `_jsQuote` (the empty string without an argument), 8 `activeX`
// and 100 `available` (false without a container). The host is reached only when the caller may
// script it (ClassicPlayer::hostAccessAllowed).
void externalInterfaceClassRoutine(NativeCallInfo* info);

} // namespace tapestry
