/*
 * Gives legacy script its file reference and file list objects, for choosing, uploading and
 * downloading files and reading their properties. Script calls enter through routine, which picks
 * the operation by method number and finds the native Reference held by the script object.
 * Browsing, upload and download check the transfer rules, record the caller's security context and
 * hand the work to the FileReferenceManager or a load check. Results come back as callbacks,
 * broadcast from the script object under that context. A Reference belongs to its script object,
 * while a List holds its script object and deletes itself when its dialog ends.
 */
#include "runtime/player/LegacyFileReferences.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/LegacyDate.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/net/FileReferenceManager.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/player/UrlPolicy.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace tapestry {

namespace {

// Marks a script object whose native data is a Reference; makeReference sets it and referenceOf
// tests it before casting the untyped pointer.
constexpr uint8_t kFileReferenceKind = 45;
constexpr int32_t kMaxTypeListEntries = 1023;

// These numbers arrive as methodIndex in routine. makeReference registers the property numbers as
// getters and setters, and a number that no case handles, such as kNoSetter, ends in the default
// of property and changes nothing.
enum Method : int32_t {
    kBrowse = 0,
    kUpload = 1,
    kDownload = 2,
    kCancel = 3,
    kListBrowse = 100,
    kConstructor = 200,
    kName = 300,
    kType = 301,
    kSize = 303,
    kModificationDate = 304,
    kCreationDate = 305,
    kCreator = 307,
    kPostData = 309,
    kSetPostData = 310,
    // The setter of a read-only property: does nothing.
    kNoSetter = 399,
};

constexpr int32_t kUploads = 1;
constexpr int32_t kDownloads = 2;

std::string memberText(ClassicPlayer& player, ScriptObject* object, const char* name)
{
    ScriptAtom value;
    if (!GetMemberByName(player, object, name, &value) || isUndefinedOrNull(value))
        return {};
    return scriptAtomToText(player, value);
}

ScriptAtom stringValue(ClassicPlayer& player, const std::string& text)
{
    ScriptAtom made;
    made.setStringFromChars(player, text.c_str(), player.contentVersion());
    return made;
}

// Holds the security context of the code that started the operation while its results go out.
class ContextDispatch final : public FileDispatchScope {
public:
    ContextDispatch(ClassicPlayer& player, SecurityContext* context)
        : m_scope(player, context)
    {
    }

private:
    ClassicPlayer::ContextScope m_scope;
};

} // namespace

// Checks a whole file type list and stops at the first bad entry. It needs 1 to 1023 entries, each
// an object with a description and an extension. On false, filters may still hold the entries read
// so far.
bool readLegacyFileTypeList(ClassicPlayer& player, ScriptObject* list, std::vector<LegacyFileFilter>& filters)
{
    filters.clear();
    if (!list)
        return false;
    ScriptAtom length;
    GetMemberByName(player, list, "length", &length);
    const int32_t count = length.toInt(player);
    if (count < 1 || count > kMaxTypeListEntries)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        ScriptAtom element;
        GetMemberByName(player, list, std::to_string(i).c_str(), &element);
        ScriptObject* entry = objectOf(element);
        if (!entry)
            return false;
        LegacyFileFilter filter { memberText(player, entry, "description"), memberText(player, entry, "extension"),
            memberText(player, entry, "macType") };
        if (filter.description.empty() || filter.extension.empty())
            return false;
        // The macType must be given in all entries or in none, judged against the first entry: a
        // first one with it and a second one without it refuse the list.
        if (!filters.empty() && filter.macType.empty() != filters.front().macType.empty())
            return false;
        filters.push_back(std::move(filter));
    }
    return true;
}

// One file reference object's request and what it hears: every result is broadcast from the object.
class LegacyFileReferences::Reference final : public FileReferenceOwner {
public:
    Reference(CorePlayer& player, ClassicPlayer& classic, ScriptObject* object)
        : classic(classic)
        , object(object)
    {
        request = FileReferenceManager::of(&player)->createRequest(this);
    }
    ~Reference() override
    {
        if (request)
            request->detachOwner();
    }

    std::unique_ptr<FileDispatchScope> enterDispatch() override
    {
        return std::make_unique<ContextDispatch>(classic, context);
    }
    bool takesTransferHandOver() override { return false; }
    void onSelect() override { broadcast("onSelect"); }
    void onCancel() override { broadcast("onCancel"); }
    void onOpen() override { broadcast("onOpen"); }
    void onProgress(double loaded, double total) override
    {
        ScriptAtom counts[2];
        counts[0].setNumber(classic, loaded);
        counts[1].setNumber(classic, total);
        broadcast("onProgress", counts, 2);
    }
    void onComplete() override { broadcast("onComplete"); }
    void onIOError(int32_t, const std::string&) override { broadcast("onIOError"); }
    // File contents do not pass through this owner: it refuses a load target of any size and
    // supplies no bytes to save.
    bool sizeLoadTarget(uint32_t) override { return false; }
    void writeLoadTarget(const uint8_t*, uint32_t) override { }
    void rewindLoadTarget() override { }
    uint32_t readSaveSource(uint8_t*, uint32_t) override { return 0; }
    // Completion with the answer's text when it has one; an HTTP status outside 2xx as
    // "onHTTPError", a failure without one as "onIOError".
    void onUploadEnded(const UploadResponse& response, const Status& sent) override
    {
        // Cleared before the broadcasts, so a handler that starts another transfer does not meet
        // this finished one.
        request->clearOperation();
        if (sent) {
            broadcast("onComplete");
            if (!response.responseData.empty()) {
                ScriptAtom data = stringValue(classic, response.responseData);
                broadcast("onUploadCompleteData", &data, 1);
            }
            return;
        }
        if (response.status <= 0) {
            broadcast("onIOError");
            return;
        }
        ScriptAtom status;
        status.setNumber(classic, response.status);
        broadcast("onHTTPError", &status, 1);
    }
    void onSecurityError()
    {
        ScriptAtom kind = stringValue(classic, "securitySandboxError");
        broadcast("onSecurityError", &kind, 1);
    }

    // The object first, then the extra arguments.
    void broadcast(const char* event, const ScriptAtom* extra = nullptr, int32_t count = 0)
    {
        std::vector<ScriptAtom> args(static_cast<size_t>(count) + 1);
        args[0] = objectAtom(object);
        for (int32_t i = 0; i < count; ++i)
            args[static_cast<size_t>(i) + 1] = extra[i];
        // A handler may drop the last script reference to the object, whose release deletes this
        // Reference; the extra count keeps both alive until the broadcast returns.
        object->incrementRef();
        broadcastMessage(classic, object, event, args.data(), count + 1, false);
        object->decrementRef();
    }

    ClassicPlayer& classic;
    // Not counted: the object owns this Reference through its native data, and a count held here
    // would keep the object from being released.
    ScriptObject* object;
    std::unique_ptr<FileReferenceRequest> request;
    std::string postData;
    SecurityContext* context = nullptr;
    // Gone with the reference: a pending load check finds it expired.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

// A list object waiting for its dialog.
class LegacyFileReferences::List final : public FileListOwner {
public:
    List(LegacyFileReferences& owner, ScriptObject* list)
        : owner(owner)
        , list(list)
    {
        // Keeps the script object alive while the dialog is open, even if script lets go of it;
        // the destructor gives the count back.
        list->incrementRef();
    }
    ~List() override { list->decrementRef(); }

    void onListChosen(const std::vector<std::string>& paths) override
    {
        ClassicPlayer& classic = owner.m_classic;
        {
            // The inner block ends this scope before finish, which opens its own and then deletes
            // this List.
            ClassicPlayer::ContextScope scope(classic, context);
            ScriptAtom files;
            // The array is looked up by name when the answer comes, since script can replace the
            // member while the dialog is open. Without an object there no files are added, but
            // onSelect still goes out.
            ScriptObject* fileList = GetMemberByName(classic, list, "fileList", &files) ? objectOf(files) : nullptr;
            for (const std::string& path : paths) {
                if (!fileList)
                    break;
                ScriptObject* file = ScriptObject::newScriptObject(classic, 0);
                setObjectClassByName(classic, file, "FileReference", false);
                owner.makeReference(file);
                if (Reference* reference = owner.referenceOf(file)) {
                    reference->context = context;
                    chooseFile(reference, path);
                }
                fileList->appendElement(objectAtom(file), 0);
            }
        }
        finish("onSelect");
    }
    void onListCancelled() override { finish("onCancel"); }

    // Ends the List after its one event. It leaves m_lists before the delete, so the destructor of
    // LegacyFileReferences cannot delete it again, and callers must not touch the List afterwards.
    void finish(const char* event)
    {
        {
            ClassicPlayer::ContextScope scope(owner.m_classic, context);
            ScriptAtom argument = objectAtom(list);
            broadcastMessage(owner.m_classic, list, event, &argument, 1, false);
        }
        owner.m_lists.erase(std::remove(owner.m_lists.begin(), owner.m_lists.end(), this), owner.m_lists.end());
        delete this;
    }

    LegacyFileReferences& owner;
    ScriptObject* list;
    SecurityContext* context = nullptr;
};

namespace {

// Runs as the release hook of the script object's native data. Deleting the Reference detaches its
// request and expires alive, which stops the callback of a load check still pending.
void releaseReference(ScriptObject*, void* nativeData)
{
    delete static_cast<LegacyFileReferences::Reference*>(nativeData);
}

} // namespace

LegacyFileReferences::LegacyFileReferences(CorePlayer& player, ClassicPlayer& classic)
    : m_player(player)
    , m_classic(classic)
{
}

LegacyFileReferences::~LegacyFileReferences()
{
    // The manager may be null here, as the check below allows. It must forget a waiting list
    // before the delete, or it could be left with a pointer to freed memory; lists dropped here
    // broadcast nothing.
    FileReferenceManager* manager = FileReferenceManager::of(&m_player, false);
    for (List* list : m_lists) {
        if (manager)
            manager->forgetList(list);
        delete list;
    }
}

LegacyFileReferences::Reference* LegacyFileReferences::referenceOf(ScriptObject* object) const
{
    if (!object || object->kind() != kFileReferenceKind)
        return nullptr;
    return static_cast<Reference*>(object->auxData().nativeData);
}

void LegacyFileReferences::chooseFile(Reference* reference, const std::string& path)
{
    if (reference && reference->request)
        reference->request->setPath(path, FileReferenceRequest::kChosen | FileReferenceRequest::kLoadable);
}

// Answers for the caller's origin and host. If only uploads are prohibited, kUploads gets false
// while kDownloads and 0 get true; a local read prohibition, or both directions prohibited,
// refuses all three. Without globals there are no prohibitions to consult and the answer is true.
bool LegacyFileReferences::transfersAllowed(int32_t kinds) const
{
    CTGlobals* globals = m_player.globals();
    if (!globals)
        return true;
    SecurityContext* caller = m_classic.currentSecurityContext();
    const SecurityOrigin* origin = caller ? caller->governingOrigin() : nullptr;
    GoverningOrigin governing;
    if (origin) {
        governing.sandboxKind = origin->kind;
        governing.trusted = origin->trusted;
    }
    const UrlResolution callerUrl(caller ? caller->getFinalUrl() : nullptr);
    const char* host = callerUrl.host() && *callerUrl.host() ? callerUrl.host() : nullptr;
    FileTransferProhibitions prohibited = globals->fileTransferProhibitions(origin ? &governing : nullptr, host);
    if (prohibited.localRead || (prohibited.upload && prohibited.download))
        return false;
    return !((kinds & kUploads) && prohibited.upload) && !((kinds & kDownloads) && prohibited.download);
}

bool LegacyFileReferences::typeListAccepted(NativeCallInfo* info) const
{
    // The dialogs of this platform show every file: the filters are only checked.
    std::vector<LegacyFileFilter> filters;
    return info->argc < 1 || isUndefinedOrNull(info->args[0])
        || readLegacyFileTypeList(m_classic, objectOf(info->args[0]), filters);
}

bool LegacyFileReferences::mayBrowse() const
{
    // Networking mode 0 is "all"; any other keeps the file dialogs shut.
    return m_player.networkingMode() == 0 && m_player.isScriptAccessAllowed(m_classic.currentSecurityContext());
}

void LegacyFileReferences::makeReference(ScriptObject* object)
{
    static constexpr struct {
        const char* name;
        int32_t getter;
        int32_t setter;
    } kProperties[] = { { "name", kName, kNoSetter }, { "type", kType, kNoSetter }, { "size", kSize, kNoSetter },
        { "modificationDate", kModificationDate, kNoSetter }, { "creationDate", kCreationDate, kNoSetter },
        { "creator", kCreator, kNoSetter }, { "postData", kPostData, kSetPostData } };
    // One native routine serves the seven properties; the getter and setter numbers tell them
    // apart when it is called.
    NativeRoutine routine = nativeRoutineOf(m_classic, 2205);
    for (const auto& property : kProperties)
        object->addNativeProperty(
            m_classic.classic().intern(property.name), routine, property.getter, property.setter, 0);
    auto* reference = new Reference(m_player, m_classic, object);
    reference->context = m_classic.currentSecurityContext();
    // Kind, native data and release hook go together: referenceOf relies on the kind, and without
    // the hook the Reference would leak.
    object->setKind(kFileReferenceKind);
    object->setNativeData(reference);
    object->setNativeDataRelease(&releaseReference);
}

void LegacyFileReferences::construct(ScriptObject* self)
{
    if (!isPlainObject(self))
        return;
    makeReference(self);
    m_classic.reportGetterValues(self);
}

void LegacyFileReferences::browse(NativeCallInfo* info, Reference& reference)
{
    info->result.setBoolean(false);
    if (!transfersAllowed(kUploads) || !mayBrowse())
        return;
    if (!typeListAccepted(info))
        return;
    reference.context = m_classic.currentSecurityContext();
    info->result.setBoolean(FileReferenceManager::of(&m_player)->browse(reference.request.get()));
}

// Validates the arguments, takes the request's operation and leaves the start to a load check,
// whose callback may come after this method has returned. A bad URL is answered with onIOError and
// a forbidden one with onSecurityError; other refusals here just return false.
void LegacyFileReferences::upload(NativeCallInfo* info, Reference& reference)
{
    info->result.setBoolean(false);
    if (!transfersAllowed(kUploads) || !(reference.request->infoFlags() & FileReferenceRequest::kChosen))
        return;
    std::string fieldName = "Filedata";
    // Undefined keeps the default name, while null or empty text refuses the upload. Null is
    // recognised by its text, so a field named "null" is refused too.
    if (info->argc >= 2 && !info->args[1].isUndefined()) {
        fieldName = scriptAtomToText(m_classic, info->args[1]);
        if (fieldName.empty() || fieldName == "null")
            return;
    }
    const bool testUpload = info->argc >= 3 && scriptAtomToBoolean(m_classic, info->args[2]);
    SecurityContext* caller = m_classic.currentSecurityContext();
    reference.context = caller;
    const std::string given = info->argc >= 1 ? scriptAtomToText(m_classic, info->args[0]) : std::string();
    UrlResolution base(caller ? caller->getFinalUrl() : nullptr);
    UrlResolution resolved;
    resolved.set(given.c_str(), caller ? &base : nullptr, caller != nullptr);
    const std::string url = resolved.url() ? resolved.url() : "";
    if (given.empty() || resolved.kind() != UrlResolution::kNetwork) {
        reference.onIOError(0, url);
        return;
    }
    if (!caller || checkNavigationUrl(url.c_str(), caller, m_player, kOperationData, false) != kNavigationAllowed) {
        reference.onSecurityError();
        return;
    }
    if (!reference.request->setOperation(FileReferenceRequest::kBrowseOrUpload))
        return;
    UploadSettings settings;
    settings.url = url;
    settings.fieldName = fieldName;
    settings.testUpload = testUpload;
    // Splits the post data at & and each pair at its first =. From a=1&b&c=2=3 come a with 1 and c
    // with 2=3; b has no = and is skipped. Nothing is decoded here.
    for (size_t at = 0; at < reference.postData.size();) {
        size_t end = reference.postData.find('&', at);
        std::string pair = reference.postData.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t equals = pair.find('=');
        if (equals != std::string::npos)
            settings.formFields.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    // The player's load check of the upload URL starts the transfer or refuses it.
    Reference* owner = &reference;
    // The callback holds a raw pointer to the Reference, which may be gone while the check is
    // pending, so it tests alive before touching owner. The settings are captured by copy because
    // the local ones end with this method.
    std::weak_ptr<int> alive = reference.alive;
    const char* callerUrl = caller->getFinalUrl();
    LoadPermissionRequest* check = LoadPermissionRequest::create(
        &m_player, caller,
        [owner, alive, settings](LoadPermissionRequest& decided, bool allowed) {
            if (alive.expired())
                return;
            if (!allowed) {
                // The operation was taken before the check, so a refusal has to give it back or
                // the reference would stay busy.
                owner->request->clearOperation();
                owner->onSecurityError();
                return;
            }
            owner->request->startUpload(settings);
            FileReferenceManager::of(decided.player())->activate(owner->request.get());
        },
        callerUrl ? callerUrl : "", url.c_str(), LoadPermissionRequest::siteRuleFor(caller));
    check->checkLoadAllowed();
    // True says that the check was begun, not that the transfer was allowed: a refusal reaches
    // script as onSecurityError.
    info->result.setBoolean(true);
}

void LegacyFileReferences::download(NativeCallInfo* info, Reference& reference)
{
    info->result.setBoolean(false);
    SecurityContext* caller = m_classic.currentSecurityContext();
    if (!transfersAllowed(kDownloads) || !m_player.isScriptAccessAllowed(caller) || info->argc < 1)
        return;
    const std::string url = scriptAtomToText(m_classic, info->args[0]);
    if (url.empty())
        return;
    std::string name;
    if (info->argc >= 2 && !isUndefinedOrNull(info->args[1])) {
        name = scriptAtomToText(m_classic, info->args[1]);
        if (!FileReferenceManager::isValidFileName(name))
            return;
    }
    reference.context = caller;
    if (!caller || checkNavigationUrl(url.c_str(), caller, m_player, kOperationData, false) != kNavigationAllowed) {
        reference.onSecurityError();
        return;
    }
    if (!reference.request->setOperation(FileReferenceRequest::kDownload))
        return;
    // A result other than 1 counts as not started, so the operation taken above is given back.
    if (FileReferenceManager::of(&m_player)->startDownload(reference.request.get(), url, name) == 1) {
        info->result.setBoolean(true);
        return;
    }
    reference.request->clearOperation();
}

void LegacyFileReferences::browseList(NativeCallInfo* info, ScriptObject* list)
{
    info->result.setBoolean(false);
    if (!transfersAllowed(kUploads) || !mayBrowse())
        return;
    if (!typeListAccepted(info))
        return;
    ScriptAtom fileList;
    fileList.setNewArray(m_classic);
    // A fresh array replaces the results of an earlier choice before the dialog is asked for, so
    // the old ones are gone even when it does not open.
    SetMemberByName(list, "fileList", fileList, 0);
    auto* waiting = new List(*this, list);
    waiting->context = m_classic.currentSecurityContext();
    // On refusal the List is deleted here; once accepted it stays in m_lists until finish or the
    // destructor deletes it.
    if (!FileReferenceManager::of(&m_player)->browseList(waiting, true)) {
        delete waiting;
        return;
    }
    m_lists.push_back(waiting);
    info->result.setBoolean(true);
}

// Reads or sets one property. While the request has no path, the properties of the file leave the
// result untouched; postData works without a path.
void LegacyFileReferences::property(NativeCallInfo* info, Reference& reference)
{
    if (!transfersAllowed(0))
        return;
    const FileReferenceRequest& request = *reference.request;
    const bool hasPath = !request.path().empty();
    switch (info->methodIndex) {
    case kName:
        if (hasPath)
            info->result.setStringFromChars(m_classic, request.name().c_str(), m_classic.contentVersion());
        break;
    case kType:
        if (!hasPath)
            break;
        // A file for which the request gives no type answers null, unlike a reference without a
        // path, whose result is left as it was.
        if (std::optional<std::string> type = request.type())
            info->result.setStringFromChars(m_classic, type->c_str(), m_classic.contentVersion());
        else
            info->result.assignNull();
        break;
    case kSize:
        if (hasPath)
            info->result.setNumber(m_classic, request.size());
        break;
    case kModificationDate:
    case kCreationDate: {
        double created = 0;
        double modified = 0;
        PlatformFileSystem files;
        if (hasPath && files.getTimes(LumenFileString(request.path()), &created, &modified)) {
            if (ScriptObject* date = newDateObject(m_classic, info->methodIndex == kCreationDate ? created : modified))
                info->result.setObject(date, m_classic);
        }
        break;
    }
    case kCreator:
        if (hasPath)
            info->result.assignNull();
        break;
    case kPostData:
        info->result.setStringFromChars(m_classic, reference.postData.c_str(), m_classic.contentVersion());
        break;
    case kSetPostData:
        if (info->argc >= 1) {
            std::string text = scriptAtomToText(m_classic, info->args[0]);
            // Empty or null text is ignored, so post data once set can be replaced but not
            // emptied.
            if (!text.empty() && text != "null")
                reference.postData = text;
        }
        break;
    default:
        break;
    }
}

void LegacyFileReferences::routine(NativeCallInfo* info)
{
    const int32_t method = info->methodIndex;
    // The first two arguments are turned into strings in place when they are objects, before the
    // operation reads them. The third argument of upload is a flag and is left as it is.
    if ((method == kUpload || method == kDownload) && info->argc >= 1) {
        for (int32_t i = 0; i < std::min(info->argc, 2); ++i) {
            if (objectOf(info->args[i]))
                coerceScriptAtomToString(m_classic, info->args[i]);
        }
    }
    if (method == kSetPostData && info->argc >= 1 && objectOf(info->args[0]))
        coerceScriptAtomToString(m_classic, info->args[0]);
    ScriptObject* self = objectOf(info->thisAtom);
    if (!self)
        return;
    // The constructor and the list browse come before the lookup, because their objects need not
    // carry a Reference; the other methods do nothing without one.
    if (method == kConstructor) {
        construct(self);
        return;
    }
    if (method == kListBrowse) {
        browseList(info, self);
        return;
    }
    Reference* reference = referenceOf(self);
    if (!reference || !reference->request)
        return;
    switch (method) {
    case kBrowse:
        browse(info, *reference);
        break;
    case kUpload:
        upload(info, *reference);
        break;
    case kDownload:
        download(info, *reference);
        break;
    case kCancel:
        reference->request->cancel();
        break;
    default:
        property(info, *reference);
        break;
    }
}

} // namespace tapestry
