// Loading and sending variables and XML (class 301), and the XML token list (class 300).
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/RequestHeaderBlock.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/net/XmlTokenizer.h"

#include <cctype>
#include <string>
#include <strings.h>
#include <utility>

namespace tapestry {

namespace {

// These values are compared with the call's methodIndex, so reordering them changes which method a
// script call reaches.
struct VariablesMethod {
    enum : int32_t { kLoad = 0, kSend, kSendAndLoad, kDecode };
};

// Copies the converted text and frees the system block at once, so callers have nothing to
// release.
std::string loadingTextOf(ClassicPlayer& player, ScriptAtom value)
{
    char* text = scriptAtomToCString(player, value);
    std::string result = text;
    tbgc::sysFree(text);
    return result;
}

// The text a send carries: the object's text, read in the system code page when the player's
// code-page setting asks for it.
std::string sentData(ClassicPlayer& player, ScriptAtom self)
{
    std::string text = loadingTextOf(player, self);
    if (player.contentVersion() < 6 || !player.useCodePage())
        return text;
    char* converted = legacyTextToUtf8(text.c_str(), kLegacySystem, false);
    // A null conversion gives an empty text, not the unconverted one.
    std::string result = converted ? converted : "";
    tbgc::sysFree(converted);
    return result;
}

// Leading white space and letter case are ignored, so "  MWFunction:f" counts too.
// makeVariablesRequest refuses such a URL for loads and sends alike.
bool isScriptFunctionUrl(const std::string& url)
{
    size_t start = 0;
    while (start < url.size() && std::isspace(static_cast<unsigned char>(url[start])))
        ++start;
    return strncasecmp(url.c_str() + start, "mwfunction:", 11) == 0;
}

// The elements of a "_customHeaders" array: names and values by position, non-strings skipped.
RequestHeaderElements customHeaderElements(ClassicPlayer& player, ScriptObject* list)
{
    RequestHeaderElements elements;
    for (int32_t i = 0; i < list->getLength(); ++i) {
        ScriptAtom element;
        list->getElement(i, &element);
        // A non-string leaves an empty entry so that the positions after it hold: in ["A", 5, "B",
        // "x"], dropping the 5 would pair "A" with "B".
        if (isStringValue(element))
            elements.emplace_back(loadingTextOf(player, element));
        else
            elements.emplace_back(std::nullopt);
    }
    return elements;
}

// The POST body, its content type's body check and the header block of the sent object.
void preparePost(ClassicPlayer& player, ScriptObject* self, std::string data, LegacyVariablesRequest& request)
{
    request.postData = std::move(data);
    std::string contentType;
    ScriptAtom type;
    // Just a string counts as a content type. With anything else bodyCheck keeps its initial value
    // and the header block is built with a null type.
    bool typed = GetMemberByName(player, self, "contentType", &type) && isStringValue(type);
    if (typed) {
        contentType = loadingTextOf(player, type);
        request.bodyCheck = player.postBodyNeedsCheck(contentType.c_str(), request.postData);
    }
    ScriptAtom headers;
    ScriptObject* list
        = GetMemberByName(player, self, "_customHeaders", &headers) ? objectOf(headers.unboxed()) : nullptr;
    RequestHeaderElements elements;
    if (list)
        elements = customHeaderElements(player, list);
    // A null list stands for "no custom headers member", which the builder can tell from a list
    // without elements.
    request.headers
        = buildRequestHeaderBlock(typed ? contentType.c_str() : nullptr, list ? &elements : nullptr, nullptr, false)
              .text;
}

// The receiving object's load state before its request is queued (through its setters).
void markLoading(ScriptObject* target)
{
    constexpr uint16_t kHidden = kDontEnum | kDontDelete;
    SetMemberByName(target, "loaded", ScriptAtom::fromBits(ScriptAtom::kFalse), kHidden);
    SetMemberByName(target, "_bytesLoaded", ScriptAtom::fromBits(0), kHidden);
    // The total is not known yet, so it is set to undefined and cannot be mistaken for a size of
    // 0.
    SetMemberByName(target, "_bytesTotal", ScriptAtom(), kHidden);
}

// Converts arguments ahead of the method itself: the URL for each method, then the window and
// method name for a send. For a send-and-load only argument 2 is added, because argument 1 must
// stay an object: makeVariablesRequest reads it as the target.
void coerceVariablesArguments(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    auto toString = [&](int32_t i) {
        if (i < info->argc)
            coerceScriptAtomToString(player, info->args[i]);
    };
    toString(0);
    if (info->methodIndex == VariablesMethod::kSend) {
        toString(1);
        toString(2);
    } else if (info->methodIndex == VariablesMethod::kSendAndLoad) {
        toString(2);
    }
}

void decodeIntoObject(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    ScriptAtom self = info->thisAtom.unboxed();
    ScriptObject* object
        = self.isUndefined() || self.bits() == ScriptAtom::kNull ? nullptr : scriptAtomToObject(player, self);
    // Variables are decoded into plain objects and the kLoadVars kind; for other kinds, or without
    // an argument, the call does nothing.
    if (info->argc < 1 || !object || (!isPlainObject(object) && object->kind() != ScriptObject::kLoadVars))
        return;
    player.decodeUrlVariables(object, loadingTextOf(player, info->args[0]).c_str());
}

// Builds one request and submits it. False means nothing was submitted and no target was marked as
// loading: too few arguments, a send-and-load target that is no object, a script function URL, or
// a POST whose this is not an object.
bool makeVariablesRequest(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    const bool sends = method == VariablesMethod::kSend || method == VariablesMethod::kSendAndLoad;
    // The object's text is taken before the arguments are checked, so whatever that conversion
    // does happens even when the call is then refused.
    std::string data = sends ? sentData(player, info->thisAtom) : std::string();
    if (method == VariablesMethod::kSendAndLoad ? info->argc < 2 || !objectOf(info->args[1].unboxed()) : info->argc < 1)
        return false;
    LegacyVariablesRequest request;
    request.url = loadingTextOf(player, info->args[0]);
    if (isScriptFunctionUrl(request.url))
        return false;
    // POST is the default for sends, and a third argument equal to "GET" in any letter case
    // changes it. A plain load replaces the whole value further down.
    request.method = LegacyVariablesRequest::kPost;
    if (sends && info->argc >= 3 && strcasecmp(loadingTextOf(player, info->args[2]).c_str(), "GET") == 0)
        request.method = LegacyVariablesRequest::kGet;
    ScriptObject* self = objectOf(info->thisAtom.unboxed());
    if (sends && request.method == LegacyVariablesRequest::kPost) {
        if (!self)
            return false;
        preparePost(player, self, std::move(data), request);
    } else if (sends) {
        // A GET carries the data in the address, so "a.txt" with the data "x=1" asks for
        // "a.txt?x=1"; no post body or header block is prepared.
        request.url += "?" + data;
    }
    if (method == VariablesMethod::kSendAndLoad) {
        // The flags are added with |= because the choice between GET and POST made above must
        // survive.
        request.method |= LegacyVariablesRequest::kNoWindow | LegacyVariablesRequest::kLoadIntoTarget;
        request.target = objectOf(info->args[1].unboxed());
    } else if (method == VariablesMethod::kSend) {
        ScriptAtom window = info->argc >= 2 ? info->args[1].unboxed() : ScriptAtom();
        if (window.isUndefined() || window.bits() == ScriptAtom::kNull) {
            request.method |= LegacyVariablesRequest::kNoWindow;
        } else {
            request.hasTargetName = true;
            request.targetName = loadingTextOf(player, window);
        }
    } else {
        request.method = LegacyVariablesRequest::kNoWindow | LegacyVariablesRequest::kLoadIntoTarget;
        request.target = self;
    }
    // Marking comes before the submit, so resetting "loaded" and the byte counts cannot overwrite
    // what the load itself stores later.
    if (request.target)
        markLoading(request.target);
    request.securityContext = player.currentSecurityContext();
    player.submitVariablesRequest(request);
    return true;
}

} // namespace

// The three requesting methods answer a boolean telling whether a request was submitted. Decoding
// and unknown indexes leave the result as it was.
void variablesClassRoutine(NativeCallInfo* info)
{
    coerceVariablesArguments(info);
    switch (info->methodIndex) {
    case VariablesMethod::kDecode:
        decodeIntoObject(info);
        return;
    case VariablesMethod::kLoad:
    case VariablesMethod::kSend:
    case VariablesMethod::kSendAndLoad:
        info->result.setBoolean(makeVariablesRequest(info));
        return;
    default:
        return;
    }
}

// Writes one object per token into the object given as the second argument, under the names 0, 1,
// 2 and so on, each with "type", "value", "empty" and "attrs". Nothing happens unless there are
// exactly three arguments and the second is an object. Tokens read before an error stay in the
// output, so a caller has to look at the result too.
void xmlTokenListClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    if (info->argc != 3)
        return;
    std::string text = loadingTextOf(player, info->args[0]);
    ScriptObject* output = objectOf(info->args[1].unboxed());
    if (!output)
        return;
    bool ignoreWhite = scriptAtomToBoolean(player, info->args[2]);
    ScriptObject* self = objectOf(info->thisAtom.unboxed());
    // The items are created under the receiver's security context when this is an object, and
    // under the current one otherwise.
    ClassicPlayer::ContextScope scope(player, self ? self->getSecurityContext() : player.currentSecurityContext());
    XmlTokenizer tokenizer;
    tokenizer.setInput(std::move(text), player.contentVersion(), false, ignoreWhite);
    tokenizer.setCodePageEntities(player.useCodePage());
    XmlToken token;
    int32_t status = kXmlToken;
    for (int32_t count = 0; (status = tokenizer.read(token)) == kXmlToken; ++count) {
        ScriptObject* item = ScriptObject::newScriptObject(player, 0);
        // Items and attribute objects are attached first and filled afterwards, so they hang from
        // the output while further strings are allocated.
        SetMember(output, player.classic().indexName(count), objectAtom(item), 0);
        setMemberNumber(item, "type", token.type);
        setMemberString(item, "value", token.text.c_str());
        setMemberBoolean(item, "empty", token.emptyElement);
        ScriptObject* attributes = ScriptObject::newScriptObject(player, 0);
        SetMemberByName(item, "attrs", objectAtom(attributes), 0);
        for (const auto& [name, value] : token.attributes)
            setMemberString(attributes, name.c_str(), value.c_str());
    }
    // A regular end answers 0; any other status that stopped the loop is passed on as it is.
    info->result.setInt(status == kXmlEnd ? 0 : status, player);
}

} // namespace tapestry
