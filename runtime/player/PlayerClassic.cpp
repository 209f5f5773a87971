#include "runtime/player/PlayerClassic.h"

#include "runtime/player/LocalConnectionService.h"

#include "runtime/classic/Capabilities.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/TargetPaths.h"
#include "runtime/classic/VariablePath.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/BoundTextFields.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/ClassicDebuggerInspector.h"
#include "runtime/player/ClassicDisplayLayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/CorePlayerDebugger.h"
#include "runtime/player/LegacyFileReferences.h"
#include "runtime/player/LegacyIntervalTimer.h"
#include "runtime/player/LegacyRequests.h"
#include "runtime/player/LegacyVariableLoads.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/LumenKey.h"
#include "runtime/player/MultipartCheck.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerPolicyHost.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SettingsManager.h"
#include "runtime/player/StringUtilities.h"
#include "runtime/player/TraceLog.h"
#include "runtime/player/UrlVariables.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace tapestry {

namespace {

// The script VM's compatibility bit under which an unload also drops the replaced callbacks.
constexpr uint32_t kDropReplacedCallbacks = 0x400;

// Writes capabilities members onto an object of the model (attributes 0).
class ScriptObjectWriter final : public LegacyObjectWriter {
public:
    ScriptObjectWriter(ClassicPlayer& player, ScriptObject* object)
        : m_player(player)
        , m_object(object)
    {
    }
    void setString(const char* name, const std::string& value) override
    {
        SetMemberByName(m_object, name, stringAtom(m_player, value.c_str()), 0);
    }
    void setBoolean(const char* name, bool value) override
    {
        SetMemberByName(m_object, name, ScriptAtom::fromBits(value ? ScriptAtom::kTrue : ScriptAtom::kFalse), 0);
    }
    void setNumber(const char* name, double value) override
    {
        ScriptAtom number;
        number.setNumber(m_player, value);
        SetMemberByName(m_object, name, number, 0);
    }
    void setStrings(const char* name, const std::vector<std::string>& values) override
    {
        ScriptObject* array = ScriptObject::newScriptArray(m_player, 0);
        for (const std::string& value : values)
            array->appendElement(stringAtom(m_player, value.c_str()), 0);
        SetMemberByName(m_object, name, objectAtom(array), 0);
    }

private:
    ClassicPlayer& m_player;
    ScriptObject* m_object;
};

} // namespace

// The objects whose URL checks are pending, each by its handle. The collector scans a handle word
// by word, so its object stays until the check is answered (script often holds it in a local only).
class PlayerClassic::PendingUrlChecks final : public tbgc::GCRoot {
public:
    explicit PendingUrlChecks(tbgc::GC* gc)
        : GCRoot(gc, Exact {})
    {
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        for (const auto& [id, handle] : handles)
            gc->markObject(handle);
        return true;
    }
    std::map<uint64_t, ScriptObjectHandle*> handles;
    uint64_t nextId = 1;
};

PlayerClassic::PlayerClassic(CorePlayer& player)
    : m_player(player)
{
}

PlayerClassic::~PlayerClassic() = default;

tbgc::GC* PlayerClassic::collector() { return m_player.gc(); }

bool PlayerClassic::canScriptAccess(const ScriptObject* object)
{
    SecurityContext* target = object ? object->getSecurityContext() : nullptr;
    if (!target)
        return true;
    SecurityContext* current = currentSecurityContext();
    return current && current->canAccess(target, false);
}

int32_t PlayerClassic::contentVersion() { return m_player.getContentVersion(); }

int32_t PlayerClassic::currentMovieVersion()
{
    return m_player.currentMovie() ? m_player.currentMovieVersion() : contentVersion();
}

bool PlayerClassic::hasSecurityContext() { return currentSecurityContext() != nullptr; }

const void* PlayerClassic::governingOrigin()
{
    SecurityContext* current = currentSecurityContext();
    return current ? current->governingOrigin() : nullptr;
}

SecurityContext* PlayerClassic::currentSecurityContext() { return m_player.securityContexts().current(); }

SecurityContext* PlayerClassic::secondarySecurityContext() { return m_player.securityContexts().second(); }

int32_t PlayerClassic::securityContextVersion()
{
    SecurityContext* current = currentSecurityContext();
    return current ? current->contentVersion() : 0;
}

void PlayerClassic::enterContextScope(SecurityContext* context)
{
    SecurityContextTable& table = m_player.securityContexts();
    m_savedContexts.push_back(table.current());
    if (context)
        table.setCurrent(context);
}

void PlayerClassic::leaveContextScope()
{
    if (m_savedContexts.empty())
        return;
    m_player.securityContexts().setCurrent(m_savedContexts.back());
    m_savedContexts.pop_back();
}

bool PlayerClassic::settingsDialogShowing() { return m_player.settingsManager().isSettingsDialogShowing(); }

SecurityContext* PlayerClassic::clipSecurityContext(const void* displayObject)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer && displayObject ? layer->clipSecurityContext(displayObject) : nullptr;
}

int32_t PlayerClassic::clipContentVersion(void* displayObject)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer && displayObject ? layer->clipContentVersion(displayObject) : contentVersion();
}

int32_t PlayerClassic::clipCharacterType(void* displayObject)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer && displayObject ? layer->clipCharacterType(displayObject) : -1;
}

void PlayerClassic::storeClipEventMask(void* displayObject, uint32_t mask)
{
    if (ClassicDisplayLayer* layer = m_player.classicDisplayLayer(); layer && displayObject)
        layer->storeClipEventMask(displayObject, mask);
}

bool PlayerClassic::doubleByteCodePage() { return isDbcsSystemEncoding(); }

bool PlayerClassic::setClipMovieSorting(void* displayObject, bool sorting)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer && displayObject ? layer->setMovieSorting(displayObject, sorting) : false;
}

const char* PlayerClassic::clipLinkageName(void* displayObject)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer && displayObject ? layer->clipLinkageName(displayObject) : nullptr;
}

bool PlayerClassic::clipHasInstanceName(void* displayObject)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer && displayObject && layer->clipHasInstanceName(displayObject);
}

void* PlayerClassic::levelRoot(int32_t level)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer ? layer->levelRoot(m_player, level) : nullptr;
}

void* PlayerClassic::clipParent(void* displayObject)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer && displayObject ? layer->clipParent(displayObject) : nullptr;
}

void* PlayerClassic::clipRoot(void* displayObject)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer && displayObject ? layer->clipRoot(displayObject) : nullptr;
}

bool PlayerClassic::clipLocksRoot(void* displayObject)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer && displayObject && layer->clipLocksRoot(displayObject);
}

void* PlayerClassic::clipChild(void* displayObject, StringRep16* name, bool caseSensitive)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    if (!layer || !displayObject || !name)
        return nullptr;
    ClassicState& state = classic();
    return layer->clipChild(displayObject, [&state, name, caseSensitive](const char* childName) {
        StringRep16* known = state.intern(childName);
        return known == name || (!caseSensitive && known && known->equalsIgnoringCase(name));
    });
}

bool PlayerClassic::clipHasTimeline(void* displayObject)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer && displayObject ? layer->clipHasTimeline(displayObject)
                                  : ClassicPlayer::clipHasTimeline(displayObject);
}

std::string PlayerClassic::clipTargetPath(const void* displayObject, char separator)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer && displayObject ? layer->clipTargetPath(displayObject, separator) : std::string();
}

int32_t PlayerClassic::showPointer(bool show)
{
    bool& hidden = m_player.pointerSettings().mouseHidden;
    const int32_t wasShown = hidden ? 0 : 1;
    hidden = !show;
    return wasShown;
}

void PlayerClassic::requestUpdateAfterEvent() { m_player.pointerSettings().updateAfterEvent = true; }

bool PlayerClassic::isSystemLeadByte(uint8_t byte) { return isDbcsLeadByte(byte); }

void PlayerClassic::checkUrlForObject(ScriptObject* object, const char* url)
{
    SecurityContext* context = object ? object->getSecurityContext() : nullptr;
    if (!context || !url)
        return;
    if (!m_urlChecks)
        m_urlChecks.reset(new PendingUrlChecks(collector()));
    const uint64_t id = m_urlChecks->nextId++;
    m_urlChecks->handles[id] = object->getHandle();
    const std::string address = url;
    const char* contextUrl = context->getFinalUrl();
    LoadPermissionRequest* request = LoadPermissionRequest::create(
        &m_player, context,
        [this, id, address](LoadPermissionRequest& decided, bool allowed) {
            auto found = m_urlChecks->handles.find(id);
            if (found == m_urlChecks->handles.end())
                return;
            ScriptObjectHandle* handle = found->second;
            m_urlChecks->handles.erase(found);
            ContextScope scope(*this, decided.context());
            ScriptObject* target = handle->resolve(false);
            if (!target)
                return;
            ScriptAtom text = stringAtom(*this, address.c_str());
            broadcastMessage(*this, target, allowed ? "onResolveSuccess" : "onResolveFailure", &text, 1, false);
        },
        contextUrl ? contextUrl : "", url, LoadPermissionRequest::siteRuleFor(context));
    request->checkLoadAllowed();
}

PlayerClassic::KeyRecord PlayerClassic::lastKey()
{
    PlayerDisplay* display = m_player.stageDisplay();
    const LumenKey* current = display ? display->currentKey() : nullptr;
    if (!current)
        return {};
    LumenKey key = *current;
    return { key.code, key.keyCode(), key.isSpecial };
}

bool PlayerClassic::keyboardReadable()
{
    PlayerDisplay* display = m_player.stageDisplay();
    const LumenKey* current = display ? display->currentKey() : nullptr;
    SecurityContext* keyboard = current ? current->securityContext : nullptr;
    if (!keyboard)
        return true;
    SecurityContext* context = currentSecurityContext();
    return context && context->canAccess(keyboard, false);
}

bool PlayerClassic::hasBoundTextFields() { return !m_player.boundTextFields().empty(); }

bool PlayerClassic::isTextFieldVariable(const char* path)
{
    return path && !m_player.boundTextFields().fieldsOf(path).empty();
}

bool PlayerClassic::applicationContentRunning()
{
    SecurityContext* context = currentSecurityContext();
    return context && context->isApplicationContent();
}

CrossDomainCache* PlayerClassic::crossDomainCache() { return &m_player.assetCache(); }

bool PlayerClassic::mayReachPlatform(ScriptObject* movie)
{
    SecurityContext* context = nullptr;
    if (void* clip = movie ? movie->getDisplayObject() : nullptr)
        context = clipSecurityContext(clip);
    return m_player.isScriptAccessAllowed(context ? context : currentSecurityContext());
}

void PlayerClassic::policyLogWarning(int32_t message)
{
    if (CTGlobals* globals = m_player.globals()) {
        logPolicyMessage(*globals, kPolicyError, PlayerPolicyHost::messageText(message, {}).c_str(),
            globals->settings().policyFileLog);
    }
}

void PlayerClassic::timerClassRoutine(NativeCallInfo* info) { legacyTimerRoutine(m_player, info); }

void PlayerClassic::xmlSocketClassRoutine(NativeCallInfo* info) { m_player.legacyXmlSockets().routine(info); }

void PlayerClassic::localConnectionClassRoutine(NativeCallInfo* info)
{
    if (LocalConnectionService* service = m_player.localConnections())
        service->routine(info);
}

void PlayerClassic::netConnectionClassRoutine(NativeCallInfo* info)
{
    if (LegacyNetConnectionService* service = m_player.legacyNetConnections())
        service->routine(info);
}

void PlayerClassic::netStreamClassRoutine(NativeCallInfo* info)
{
    if (LegacyNetConnectionService* service = m_player.legacyNetConnections())
        service->streamRoutine(info);
}

void PlayerClassic::sharedObjectClassRoutine(NativeCallInfo* info)
{
    if (LegacyNetConnectionService* service = m_player.legacyNetConnections())
        service->sharedObjectRoutine(info);
}

void PlayerClassic::submitVariablesRequest(const LegacyVariablesRequest& request)
{
    m_player.legacyVariableLoads().submit(request);
}

void callClassicHandler(ScriptObject* object, const char* name, const ScriptAtom* argument)
{
    ClassicPlayer& classic = *object->player();
    object->incrementRef();
    int32_t argc = 0;
    if (argument) {
        pushArgument(classic, *argument);
        argc = 1;
    }
    callFunctionAndRunActions(classic, object, nullptr, classic.classic().intern(name), argc, false, nullptr);
    classic.classic().stack.pop();
    object->decrementRef();
}

void PlayerClassic::fileReferenceClassRoutine(NativeCallInfo* info)
{
    if (!m_fileReferences)
        m_fileReferences = std::make_unique<LegacyFileReferences>(m_player, *this);
    m_fileReferences->routine(info);
}

bool PlayerClassic::hostAccessAllowed() { return m_player.checkCrossSandboxAccess(currentSecurityContext(), false); }

ScriptObject* PlayerClassic::resolveClipPath(const char* path)
{
    void* root = levelRoot(0);
    void* clip = root && path ? resolveTargetPath(*this, root, path) : nullptr;
    return clip ? clipPeerOf(*this, clip, true) : nullptr;
}

void* PlayerClassic::pathRootLimit(void* displayObject)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    if (!layer)
        return nullptr;
    SecurityContext* context = secondarySecurityContext();
    if (!context)
        context = currentSecurityContext();
    if (void* root = context ? layer->contextRoot(context) : nullptr)
        return layer->clipParent(root);
    return displayObject ? layer->treeRoot(displayObject) : nullptr;
}

bool PlayerClassic::clipLocksRootForLoads(void* displayObject)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer && displayObject && layer->clipLocksRootForLoads(displayObject);
}

bool PlayerClassic::levelPathsForbidden()
{
    SecurityContext* context = secondarySecurityContext();
    if (!context)
        context = currentSecurityContext();
    return context && context->isolatesLevels();
}

bool PlayerClassic::timelinePath(void* displayObject, TimelinePath* out)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    return layer && displayObject && out && layer->timelinePath(displayObject, out);
}

bool PlayerClassic::getDisplayProperty(void* displayObject, int32_t index, ScriptAtom* out)
{
    CorePlayer::ClassicPropertyReader reader = m_player.classicPropertyReader();
    if (!reader || !displayObject || !out)
        return false;
    bool read = false;
    auto operation = [&] { read = reader(*this, &m_player, displayObject, index, out); };
    // A node drawn under a frame of the movie loads reads as its scripts placed it.
    LegacyRequestHost* host = m_player.legacyRequestHost();
    if (!host || !host->withScriptPlacement(displayObject, operation))
        operation();
    return read;
}

void PlayerClassic::setDisplayProperty(void* displayObject, int32_t index, ScriptAtom value)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    if (!layer || !displayObject)
        return;
    auto operation = [&] { layer->setDisplayProperty(*this, displayObject, index, value); };
    LegacyRequestHost* host = m_player.legacyRequestHost();
    if (!host || !host->withScriptPlacement(displayObject, operation))
        operation();
}

void PlayerClassic::movieUnloaded(ScriptPlayer* movie)
{
    ClassicDisplayLayer* layer = m_player.classicDisplayLayer();
    ExternalInterfaceGlobalData& registry = classic().externalInterface;
    if (!layer || !movie || (registry.callbacks.empty() && registry.replaced.empty()))
        return;
    std::vector<const ScriptObject*> registrants;
    for (const ExternalInterfaceCallback& callback : registry.callbacks) {
        void* node = callback.movie ? callback.movie->getDisplayObject() : nullptr;
        if (node && layer->clipMovie(node) == movie
            && std::find(registrants.begin(), registrants.end(), callback.movie) == registrants.end())
            registrants.push_back(callback.movie);
    }
    mvmplus::MvmCore* core = mvmplus::MvmCore::currentCore();
    const bool dropReplaced = core && (core->currentCompatibilityFlags() & kDropReplacedCallbacks);
    for (const ScriptObject* registrant : registrants)
        registry.removeMovieCallbacks(registrant, false);
    if (dropReplaced)
        registry.removeMovieCallbacks(nullptr, true);
}

NativeRoutine PlayerClassic::displayClassRoutine(uint32_t classNumber)
{
    CorePlayer::ClassicDisplayRoutines routines = m_player.classicDisplayRoutines();
    return routines ? routines(classNumber) : nullptr;
}

std::string PlayerClassic::formatCapabilitiesString(const LegacyCapabilities& record)
{
    LegacyCapabilities copy = record;
    return m_player.buildServerString(copy);
}

void PlayerClassic::addPlatformCapabilities(ScriptObject* capabilities)
{
    if (!capabilities)
        return;
    ScriptObjectWriter writer(*this, capabilities);
    m_player.platform().completeCapabilities(writer, contentVersion());
}

bool PlayerClassic::runtimeDebugFlag()
{
    CTGlobals* globals = m_player.globals();
    return globals && globals->debugCapable;
}

bool PlayerClassic::traceToLog()
{
    CTGlobals* globals = m_player.globals();
    return globals && (globals->settings().traceOutputFileEnable || globals->settings().errorReportingEnable);
}

void PlayerClassic::writeLog(const char* text)
{
    if (CTGlobals* globals = m_player.globals(); globals && text)
        traceOutputPrintf(*globals, "%s", text);
}

bool legacyCapabilityFlag(ClassicPlayer& player, const char* name)
{
    ScriptObject* global = getGlobalObject(player, true);
    MemberSlot* system = global ? global->findMemberByName("System") : nullptr;
    ScriptObject* systemObject = system ? objectOf(system->value) : nullptr;
    MemberSlot* capabilities = systemObject ? systemObject->findMemberByName("capabilities") : nullptr;
    ScriptObject* capabilitiesObject = capabilities ? objectOf(capabilities->value) : nullptr;
    MemberSlot* member = capabilitiesObject ? capabilitiesObject->findMemberByName(name) : nullptr;
    return member && member->value.unboxed().bits() == ScriptAtom::kTrue;
}

bool PlayerClassic::postBodyNeedsCheck(const char* contentType, const std::string& body)
{
    return multipartBodyNeedsPermission(contentType, body.data(), body.size());
}

namespace {

// Decoded variables become string members of an older-model object.
class ObjectVariableSink final : public UrlVariableSink {
public:
    explicit ObjectVariableSink(ScriptObject* object)
        : m_object(object)
    {
    }
    void setVariable(const std::string& name, const std::string& value) override
    {
        setMemberString(m_object, name.c_str(), value.c_str());
    }

private:
    ScriptObject* m_object;
};

} // namespace

void PlayerClassic::decodeUrlVariables(ScriptObject* object, const char* text)
{
    if (!object || !text)
        return;
    ObjectVariableSink sink(object);
    UrlVariableDecode decode;
    decode.player = &m_player;
    decode.target = &sink;
    decode.contentVersion = contentVersion();
    tapestry::decodeUrlVariables(decode, text, std::strlen(text));
}

void PlayerClassic::debuggerMemberWritten(ScriptObject* object, StringRep16* name)
{
    if (CorePlayerDebugger* debugger = m_player.ownDebugger(); debugger && name && name->utf8())
        debugger->classicInspector().checkWatch(object, name->utf8(), ClassicDebuggerInspector::kWatchWrite);
}

bool PlayerClassic::debuggerSession()
{
    CorePlayerDebugger* debugger = m_player.ownDebugger();
    return debugger && debugger->isConnected();
}

void PlayerClassic::debuggerTrace(const char* text)
{
    if (CorePlayerDebugger* debugger = m_player.ownDebugger())
        debugger->trace(text ? text : "");
}

void PlayerClassic::refreshDebuggerLists()
{
    CorePlayerDebugger* debugger = m_player.ownDebugger();
    if (!debugger || !debugger->isConnected() || m_player.scriptHost())
        return;
    debugger->classicInspector().reportGlobalMembers(*debugger);
    debugger->reportPlacedClip(uint32_t(-2), "_global");
}

void PlayerClassic::debuggerObjectCreated(ScriptObject* object)
{
    CorePlayerDebugger* debugger = m_player.ownDebugger();
    if (!debugger || !object)
        return;
    if (debugger->isConnected())
        debugger->reportNewObject(uint32_t(object->debuggerId()));
    else
        debugger->classicInspector().addPendingObject(object);
}

void PlayerClassic::debuggerMemberStored(ScriptObject* object, StringRep16* name, ScriptAtom value, uint32_t attributes)
{
    CorePlayerDebugger* debugger = m_player.ownDebugger();
    if (!debugger || !object || !name || !name->utf8())
        return;
    const std::string text = name->utf8();
    // Squelched, only the version is told (the value's text would be made for nothing).
    if (debugger->isSquelched() && text != "$version")
        return;
    debugger->reportMemberValue(
        uint32_t(object->debuggerId()), text, debugger->classicInspector().memberValue(value), attributes);
}

void PlayerClassic::debuggerMemberDeleted(ScriptObject* object, StringRep16* name)
{
    if (CorePlayerDebugger* debugger = m_player.ownDebugger(); debugger && object && name && name->utf8())
        debugger->reportMemberDeleted(uint32_t(object->debuggerId()), name->utf8());
}

void PlayerClassic::reportGetterValues(ScriptObject* object)
{
    if (CorePlayerDebugger* debugger = m_player.ownDebugger())
        debugger->classicInspector().reportAccessorMembers(*debugger, object);
}

void PlayerClassic::reportObjectMembers(ScriptObject* object)
{
    CorePlayerDebugger* debugger = m_player.ownDebugger();
    if (debugger && debugger->isConnected() && !debugger->isSquelched())
        debugger->classicInspector().reportMembers(*debugger, object);
}

void PlayerClassic::scriptWarning(int32_t type)
{
    if (CorePlayerDebugger* debugger = m_player.ownDebugger();
        debugger && (type == PlayerDebugger::CallDepthLimit || type == PlayerDebugger::PrototypeChainLimit))
        debugger->reportScriptWarning(type, std::string());
}

} // namespace tapestry
