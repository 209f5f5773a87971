/*
 * Carries out file operations for a File record: checks, on-disk work, and conversions between
 * paths and URLs. A synchronous call checks the record's flags and the privilege hook, then calls
 * the platform file system and turns a failure into a FileError. An asynchronous call makes the
 * same privilege checks at once, then queues a FileOperationWork holding copies of the paths; its
 * outcome reaches the File's listener through deliver. The File and its work point at each other
 * through m_pending and file, and detach cuts both ends, so either may go first. A File has one
 * pending operation at a time.
 */
#include "runtime/services/FileObject.h"

#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/FileUrls.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/services/BackgroundWorkManager.h"

#include <cstdlib>

namespace tapestry {

namespace {

constexpr int32_t kNullArgument = 2007;
constexpr int32_t kFeatureUnavailable = 2014;
constexpr int32_t kInvalidCall = 2037;
constexpr int32_t kNotFound = 3003;
constexpr int32_t kNotDirectory = 3007;
constexpr int32_t kContainsSource = 3014;
constexpr int32_t kBrowseUnsupported = 3230;
// Upper bound on the passes canonicalPath makes, so paths that keep changing cannot loop forever.
constexpr int kCanonicalRounds = 30;

FileError lastError(PlatformFileSystem& files)
{
    // Falls back to a general code when the platform reports 0, so a failure does not carry a zero
    // code.
    return FileError(FileError::IO, files.lastError() ? files.lastError() : kFileErrorIO);
}

// The immediate children (the platform leaves out "." and "..").
bool listDirectory(PlatformFileSystem& files, const std::string& path, std::vector<std::string>* paths)
{
    DirectoryEntry entry;
    DirectoryEnumerator* enumerator = files.openDirectory(LumenFileString(path), &entry);
    // A null enumerator is not yet a failure: if the path is a directory, the answer is true with
    // no paths added.
    if (!enumerator)
        return files.isDirectory(LumenFileString(path));
    // openDirectory has already filled in the first entry, so it is used before the next one is
    // asked for.
    do {
        paths->push_back(path + "/" + entry.name.text());
    } while (files.nextDirectoryEntry(enumerator, &entry));
    files.closeDirectory(enumerator);
    return true;
}

// The item goes to the user's trash. Where the trash cannot take it (its folder cannot be made, say),
// the item is removed for good, as on a platform without a trash: either way nothing is left at the path.
bool trashOrDelete(PlatformFileSystem& files, const LumenFileString& path)
{
    return files.moveToTrash(path) || files.deleteItem(path);
}

} // namespace

bool SandboxPrivilegeHook::allows(const std::string& privilege)
{
    // The runtime sandbox may do everything, the application sandbox what the list below names,
    // and other sandboxes nothing. "fileWriteResource" is absent from the list, so application
    // code is refused it.
    if (m_sandbox == kFileSandboxRuntime)
        return true;
    if (m_sandbox != kFileSandboxApplication)
        return false;
    for (const char* allowed : { "file", "fileRead", "fileWrite", "fileAppstore", "filePathAccess", "fileTemp",
             "httpAll", "html", "window", "screen" }) {
        if (privilege == allowed)
            return true;
    }
    return false;
}

FileStatus checkPrivilege(FilePrivilegeHook& hook, const std::string& privilege)
{
    // The refusal carries the privilege's name as its text, with code 0.
    if (!hook.allows(privilege))
        return FileError(FileError::Security, 0, privilege);
    return {};
}

const char* filePrivilegeString(FilePrivilege privilege)
{
    // Indexed by the enum's value, so the names must stay in the order of FilePrivilege; a new
    // privilege needs its name at the same position.
    static constexpr const char* kNames[]
        = { "file", "fileRead", "fileWrite", "fileAppstore", "filePathAccess", "fileTemp", "fileWriteResource" };
    return kNames[static_cast<int>(privilege)];
}

FileStatus checkPrivilege(FilePrivilegeHook& hook, FilePrivilege privilege)
{
    // The hook chooses the name for the privilege, and the same hook then judges that name.
    return checkPrivilege(hook, hook.privilegeName(privilege));
}

// ---- asynchronous operations ----

// One asynchronous operation: its step runs on the background thread against that thread's file
// system, its result is reported to the File it is still attached to.
class FileOperationWork final : public BackgroundWorkItem {
public:
    enum Kind { DeleteFile, DeleteDirectory, Copy, Move, Trash, Listing };

    FileOperationWork(Kind kind, FileObject* file, std::string source)
        : kind(kind)
        , file(file)
        , source(std::move(source))
    {
    }
    // Clears the File's link to this item, which would otherwise point at freed memory.
    ~FileOperationWork() override { detach(); }

    // Works only from the item's own copies and writes error and entries; it does not touch the
    // File, which may be cancelled or destroyed meanwhile.
    void run(BackgroundWorkContext& context) override
    {
        PlatformFileSystem& files = *context.fileSystem();
        LumenFileString from(source);
        bool ok = true;
        switch (kind) {
        case DeleteFile:
            ok = files.deleteFile(from);
            break;
        case DeleteDirectory:
            ok = flag ? files.deleteDirectoryTree(from) : files.deleteDirectory(from);
            break;
        case Copy:
        case Move:
            // Checked here and not when the operation is queued, since resolving the paths needs
            // the file system. The return leaves the disk as it was.
            if (FileObject::destinationContainsSource(files, source, destination)) {
                error = kContainsSource;
                return;
            }
            ok = kind == Copy ? files.copyItem(from, LumenFileString(destination), flag)
                              : files.moveItem(from, LumenFileString(destination), flag);
            break;
        case Trash:
            ok = trashOrDelete(files, from);
            break;
        case Listing:
            // A missing path is reported as not found, so it cannot pass for an empty listing.
            if (!files.exists(from)) {
                error = kNotFound;
                return;
            }
            listDirectory(files, source, &entries);
            break;
        }
        // Zero means success to deliver, so a failure for which the platform gives no code still
        // needs a nonzero one.
        if (!ok)
            error = files.lastError() ? files.lastError() : kFileErrorIO;
    }

    void deliver(ASyncPlayer*) override
    {
        // Kept in a local because detach clears the member. A null here means the operation was
        // cancelled or its File is gone, and the result is dropped.
        FileObject* target = file;
        if (!target)
            return;
        // Detached before the listener is called, so the listener can start the File's next
        // operation from inside its callback; otherwise startOperation would still find this one
        // pending.
        detach();
        FileEventListener* listener = target->m_listener;
        if (!listener)
            return;
        if (error)
            listener->onIOError(error);
        else if (kind == Listing)
            listener->onDirectoryListing(entries);
        else
            listener->onComplete();
    }

    void cancel() override { detach(); }

    void detach()
    {
        // Clears the File's side only while it still names this item, so a newer operation's link
        // survives. Calling detach twice does no harm, which the destructor relies on after
        // deliver or cancel.
        if (file && file->m_pending == this)
            file->m_pending = nullptr;
        file = nullptr;
    }

    Kind kind;
    FileObject* file;
    std::string source;
    // Set for Copy and Move only.
    std::string destination;
    // Means "delete the contents" for DeleteDirectory and "overwrite" for Copy and Move; the other
    // kinds do not read it.
    bool flag = false;
    // 0 until a step fails.
    int32_t error = 0;
    // Full paths of the children, filled by Listing.
    std::vector<std::string> entries;
};

// ---- the record and checks ----

FileObject::FileObject(std::string nativePath) { setFileInfo(nativePath, 0, 0); }

// Queued work can outlive the File, so its pointer back must be cut here.
FileObject::~FileObject() { cancel(); }

void FileObject::setFileInfo(const std::string& path, int32_t flags, int32_t redline)
{
    // The low four bits are set whatever the caller passes, so flags of 0 are stored as 15; bits
    // above the eighth are dropped. setRecordFlags stores a value without this.
    m_flags = static_cast<uint8_t>(flags | 15);
    m_path = path;
    // The name is what follows the last slash or colon: "/tmp/a.txt" gives "a.txt", a path without
    // either is its own name, and "/tmp/" gives an empty name.
    size_t cut = path.find_last_of("/:");
    m_name = cut == std::string::npos ? path : path.substr(cut + 1);
    m_redline = redline;
}

void FileObject::setRecordFlags(uint8_t flags) { m_flags = flags; }

const std::string& FileObject::nativePath() const
{
    // A static string, so the reference stays valid when the record has no path.
    static const std::string none;
    return m_path ? *m_path : none;
}

std::string FileObject::url(PlatformFileSystem& files) const
{
    LumenFileString url;
    // A failed conversion gives an empty string and no error.
    return files.pathToFileUrl(LumenFileString(nativePath()), &url) ? url.text() : std::string();
}

// This overload checks no privilege and accepts a record without a path; the one taking a
// FileEnvironment runs readCheck first.
bool FileObject::exists(PlatformFileSystem& files) const { return files.exists(LumenFileString(nativePath())); }

bool FileObject::isDirectory(PlatformFileSystem& files) const
{
    return files.isDirectory(LumenFileString(nativePath()));
}

// The first matching flag decides, so the order matters: a record with both the upload and the
// temp flag is readable without any privilege. An application resource is free to read in the
// application sandbox only; elsewhere it needs the ordinary read privilege. Success also means the
// record has a path, and the callers dereference m_path on the strength of that.
FileStatus FileObject::readCheck(FilePrivilegeHook& hook) const
{
    if (!m_path)
        return FileError(FileError::IllegalOperation, kInvalidCall);
    if (m_flags & kPermissionUpload)
        return {};
    if (m_flags & kPermissionTemp)
        return checkPrivilege(hook, FilePrivilege::kFileTemp);
    if (m_flags & kPermissionLocalStore)
        return checkPrivilege(hook, FilePrivilege::kFileAppstore);
    if ((m_flags & kPermissionAppResource) && hook.sandbox() == kFileSandboxApplication)
        return {};
    return checkPrivilege(hook, FilePrivilege::kFileRead);
}

FileStatus FileObject::writeCheck(FilePrivilegeHook& hook) const
{
    if (!m_path)
        return FileError(FileError::IllegalOperation, kInvalidCall);
    // A record with neither the upload nor the programmatic flag needs no privilege to be written.
    if (!(m_flags & (kPermissionUpload | kPermissionProgrammatic)))
        return {};
    // Unlike the checks below, passing this one does not end the method: a resource that also has
    // the temp flag needs both privileges.
    if (m_flags & kPermissionAppResource)
        TAPESTRY_TRY(checkPrivilege(hook, FilePrivilege::kFileWriteResource));
    if (m_flags & kPermissionTemp)
        return checkPrivilege(hook, FilePrivilege::kFileTemp);
    if (m_flags & kPermissionLocalStore)
        return checkPrivilege(hook, FilePrivilege::kFileAppstore);
    return checkPrivilege(hook, FilePrivilege::kFileWrite);
}

FileStatus FileObject::pathCheck(FilePrivilegeHook& hook) const
{
    if (!m_path)
        return FileError(FileError::IllegalOperation, kInvalidCall);
    return checkPrivilege(hook, FilePrivilege::kFilePathAccess);
}

// ---- synchronous natives ----

FileResult<bool> FileObject::exists(const FileEnvironment& env) const
{
    TAPESTRY_TRY(readCheck(*env.privileges));
    return env.files->exists(LumenFileString(*m_path));
}

FileResult<bool> FileObject::isDirectory(const FileEnvironment& env) const
{
    TAPESTRY_TRY(readCheck(*env.privileges));
    return env.files->isDirectory(LumenFileString(*m_path));
}

FileResult<bool> FileObject::isHidden(const FileEnvironment& env) const
{
    TAPESTRY_TRY(readCheck(*env.privileges));
    LumenFileString path(*m_path);
    // Hidden means an existing item whose name starts with a dot: "/home/.profile" counts if it is
    // there, while a missing one answers false.
    return env.files->exists(path) && !path.lastComponent().empty() && path.lastComponent()[0] == '.';
}

FileResult<bool> FileObject::isPackage(const FileEnvironment& env) const
{
    TAPESTRY_TRY(readCheck(*env.privileges));
    return false;
}

FileResult<bool> FileObject::isSymbolicLink(const FileEnvironment& env) const
{
    TAPESTRY_TRY(readCheck(*env.privileges));
    return env.files->isSymbolicLink(LumenFileString(*m_path));
}

FileResult<std::string> FileObject::canonicalPath(const FileEnvironment& env) const
{
    // Needs a path but no privilege, unlike the queries above.
    if (!m_path)
        return FileError(FileError::IllegalOperation, kInvalidCall);
    LumenFileString path(*m_path);
    // One pass may uncover a further link, so it repeats until the path stops changing or a pass
    // fails. The answer is then the last path reached, which is the original when the first pass
    // fails.
    for (int round = 0; round < kCanonicalRounds; ++round) {
        LumenFileString next = path;
        if (!env.files->canonicalPath(&next) || next == path)
            break;
        path = next;
    }
    return path.text();
}

FileStatus FileObject::createDirectory(const FileEnvironment& env)
{
    TAPESTRY_TRY(writeCheck(*env.privileges));
    LumenFileString path(*m_path);
    if (!env.files->createDirectory(path))
        return lastError(*env.files);
    // Applies the wish that setPreventBackup remembered, perhaps before the directory existed. The
    // attribute is written only when it differs, and failing to write it does not fail the
    // creation.
    if (env.files->isExcludedFromBackup(path) != m_preventBackupRequested)
        env.files->setExcludedFromBackup(path, m_preventBackupRequested);
    return {};
}

FileStatus FileObject::deleteFile(const FileEnvironment& env)
{
    TAPESTRY_TRY(writeCheck(*env.privileges));
    if (!env.files->deleteFile(LumenFileString(*m_path)))
        return lastError(*env.files);
    return {};
}

FileStatus FileObject::deleteDirectory(const FileEnvironment& env, bool deleteContents)
{
    TAPESTRY_TRY(writeCheck(*env.privileges));
    LumenFileString path(*m_path);
    // Only the tree deletion checks for a missing path first; the plain one leaves that failure to
    // the platform's own error.
    if (deleteContents && !env.files->exists(path))
        return FileError(FileError::IO, kNotFound);
    if (!(deleteContents ? env.files->deleteDirectoryTree(path) : env.files->deleteDirectory(path)))
        return lastError(*env.files);
    return {};
}

FileResult<const FileObject*> FileObject::checkedDestination(const FileObject* destination) const
{
    // After success the destination has a path, so callers may dereference both. A null
    // destination is an argument error, a destination without a path an invalid call.
    if (!destination)
        return FileError(FileError::Argument, kNullArgument, "destination");
    if (!destination->m_path)
        return FileError(FileError::IllegalOperation, kInvalidCall);
    return destination;
}

// True when the source is the destination or lies somewhere below it, where replacing the
// destination would take the source with it. The source loses trailing components until it is no
// longer than the destination, then the two are compared: for "/a/b/c" onto "/a" it shrinks to
// "/a/b", then "/a", and matches. The other way round, "/a" onto "/a/b/c", nothing is cut and the
// answer is false.
bool FileObject::destinationContainsSource(PlatformFileSystem& files, std::string source, std::string destination)
{
    LumenFileString from(std::move(source)), to(std::move(destination));
    // Both are resolved first, so that a link or another spelling of the same place does not hide
    // the match.
    files.canonicalPath(&to);
    files.canonicalPath(&from);
    std::string s = from.text();
    const std::string& d = to.text();
    while (s.size() > d.size()) {
        size_t cut = s.find_last_of('/');
        // A cut at index 0 keeps the slash, so "/ab" shortens to "/" and not to an empty string.
        std::string shorter = cut == std::string::npos ? std::string() : s.substr(0, cut == 0 ? 1 : cut);
        // "/" shortens to itself; without this stop an empty destination would loop forever.
        if (shorter.size() >= s.size())
            break;
        s = std::move(shorter);
    }
    return s == d;
}

FileStatus FileObject::copyTo(const FileEnvironment& env, const FileObject* destination, bool overwrite)
{
    // The destination is checked before any privilege, so a null one is reported as such even to a
    // caller without access.
    const FileObject& to = *TAPESTRY_TRY(checkedDestination(destination));
    TAPESTRY_TRY(readCheck(*env.privileges));
    TAPESTRY_TRY(to.writeCheck(*env.privileges));
    if (destinationContainsSource(*env.files, *m_path, *to.m_path))
        return FileError(FileError::IO, kContainsSource);
    if (!env.files->copyItem(LumenFileString(*m_path), LumenFileString(*to.m_path), overwrite))
        return lastError(*env.files);
    return {};
}

FileStatus FileObject::moveTo(const FileEnvironment& env, const FileObject* destination, bool overwrite)
{
    const FileObject& to = *TAPESTRY_TRY(checkedDestination(destination));
    // A move removes the source, so it needs write access at both ends where a copy only reads the
    // source.
    TAPESTRY_TRY(writeCheck(*env.privileges));
    TAPESTRY_TRY(to.writeCheck(*env.privileges));
    if (destinationContainsSource(*env.files, *m_path, *to.m_path))
        return FileError(FileError::IO, kContainsSource);
    if (!env.files->moveItem(LumenFileString(*m_path), LumenFileString(*to.m_path), overwrite))
        return lastError(*env.files);
    return {};
}

FileStatus FileObject::moveToTrash(const FileEnvironment& env)
{
    TAPESTRY_TRY(writeCheck(*env.privileges));
    LumenFileString path(*m_path);
    // Checked first so that a missing item gets the not-found code and not whatever the trash or
    // the deletion reports.
    if (!env.files->exists(path))
        return FileError(FileError::IO, kNotFound);
    if (!trashOrDelete(*env.files, path))
        return lastError(*env.files);
    return {};
}

FileResult<std::vector<std::string>> FileObject::getDirectoryListing(const FileEnvironment& env) const
{
    TAPESTRY_TRY(readCheck(*env.privileges));
    LumenFileString path(*m_path);
    // The two checks give a missing path and a plain file different codes. Listing can still fail
    // after them if the directory goes away in between.
    if (!env.files->exists(path))
        return FileError(FileError::IO, kNotFound);
    if (!env.files->isDirectory(path))
        return FileError(FileError::IO, kNotDirectory);
    std::vector<std::string> paths;
    if (!listDirectory(*env.files, *m_path, &paths))
        return lastError(*env.files);
    return paths;
}

FileResult<double> FileObject::spaceAvailable(const FileEnvironment& env) const
{
    TAPESTRY_TRY(readCheck(*env.privileges));
    double freeBytes = 0;
    // Answers 0 when the platform cannot tell, without an error.
    return env.files->freeSpace(LumenFileString(*m_path), &freeBytes) ? freeBytes : 0;
}

bool FileObject::preventBackup(const FileEnvironment& env) const
{
    // For an existing item the disk has the answer; the remembered wish counts only while nothing
    // is there.
    if (m_path && env.files->exists(LumenFileString(*m_path)))
        return env.files->isExcludedFromBackup(LumenFileString(*m_path));
    return m_preventBackupRequested;
}

void FileObject::setPreventBackup(const FileEnvironment& env, bool value)
{
    // Remembered even when nothing exists at the path yet, so that createDirectory can apply it
    // later.
    m_preventBackupRequested = value;
    if (m_path && env.files->exists(LumenFileString(*m_path)))
        env.files->setExcludedFromBackup(LumenFileString(*m_path), value);
}

FileStatus FileObject::openWithDefaultApplication(const FileEnvironment& env) { return lastError(*env.files); }

void FileObject::browse(bool rootPlayer)
{
    if (rootPlayer && m_listener)
        m_listener->onIOError(kBrowseUnsupported);
}

// ---- asynchronous natives ----

FileStatus FileObject::startOperation(const FileEnvironment& env, FileOperationWork* work)
{
    // The method owns the work from the moment it is called: a refused item is deleted here and
    // the operation already pending stays attached.
    if (m_pending) {
        work->file = nullptr;
        delete work;
        return FileError(FileError::IllegalOperation, kInvalidCall);
    }
    // Linked before queuing, so the File can already be cancelled, and the link cleared, by the
    // time the work runs.
    m_pending = work;
    BackgroundWorkManager::queueOnSharedBackgroundWorkManager(env.player, work, env.registry);
    return {};
}

FileStatus FileObject::deleteFileAsync(const FileEnvironment& env)
{
    // Runs on the caller's side, so a refused privilege is returned directly; failures on disk
    // come later through the listener.
    TAPESTRY_TRY(writeCheck(*env.privileges));
    return startOperation(env, new FileOperationWork(FileOperationWork::DeleteFile, this, *m_path));
}

FileStatus FileObject::deleteDirectoryAsync(const FileEnvironment& env, bool deleteContents)
{
    TAPESTRY_TRY(writeCheck(*env.privileges));
    auto* work = new FileOperationWork(FileOperationWork::DeleteDirectory, this, *m_path);
    work->flag = deleteContents;
    return startOperation(env, work);
}

FileStatus FileObject::copyToAsync(const FileEnvironment& env, const FileObject* destination, bool overwrite)
{
    const FileObject& to = *TAPESTRY_TRY(checkedDestination(destination));
    TAPESTRY_TRY(readCheck(*env.privileges));
    TAPESTRY_TRY(to.writeCheck(*env.privileges));
    auto* work = new FileOperationWork(FileOperationWork::Copy, this, *m_path);
    // Copied as text, so the destination File need not outlive the operation. The outcome goes to
    // the source File's listener.
    work->destination = *to.m_path;
    work->flag = overwrite;
    return startOperation(env, work);
}

FileStatus FileObject::moveToAsync(const FileEnvironment& env, const FileObject* destination, bool overwrite)
{
    const FileObject& to = *TAPESTRY_TRY(checkedDestination(destination));
    TAPESTRY_TRY(writeCheck(*env.privileges));
    TAPESTRY_TRY(to.writeCheck(*env.privileges));
    auto* work = new FileOperationWork(FileOperationWork::Move, this, *m_path);
    work->destination = *to.m_path;
    work->flag = overwrite;
    return startOperation(env, work);
}

FileStatus FileObject::moveToTrashAsync(const FileEnvironment& env)
{
    TAPESTRY_TRY(writeCheck(*env.privileges));
    return startOperation(env, new FileOperationWork(FileOperationWork::Trash, this, *m_path));
}

FileStatus FileObject::getDirectoryListingAsync(const FileEnvironment& env)
{
    TAPESTRY_TRY(readCheck(*env.privileges));
    return startOperation(env, new FileOperationWork(FileOperationWork::Listing, this, *m_path));
}

void FileObject::cancel()
{
    // Cuts the link only: the manager is not told, so work already queued may still change the
    // disk, but its result is not reported. The File can start another operation at once.
    if (m_pending)
        m_pending->detach();
}

// ---- static natives ----

namespace FileStatics {

namespace {
FileResult<std::string> special(bool ok, const LumenFileString& path)
{
    // Whatever stopped the platform from naming the folder, the caller sees one error: the feature
    // is unavailable.
    if (!ok)
        return FileError(FileError::IllegalOperation, kFeatureUnavailable);
    return path.text();
}

std::string systemTempDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmp && *tmp ? tmp : "/tmp";
}

std::string decodeUrlPath(const std::string& escaped)
{
    size_t start = escaped.find("://");
    if (start == std::string::npos) {
        size_t colon = escaped.find(':');
        start = colon == std::string::npos ? 0 : colon + 1;
    } else {
        start = escaped.find('/', start + 3);
        if (start == std::string::npos)
            return "";
    }
    return percentDecode(escaped.substr(start));
}
} // namespace

FileResult<std::string> userDirectory(PlatformFileSystem& files)
{
    LumenFileString path;
    bool ok = files.homeDirectory(&path);
    return special(ok, path);
}

FileResult<std::string> documentsDirectory(PlatformFileSystem& files)
{
    LumenFileString path;
    bool ok = files.documentsDirectory(&path);
    return special(ok, path);
}

FileResult<std::string> desktopDirectory(PlatformFileSystem& files)
{
    LumenFileString path;
    bool ok = files.desktopDirectory(&path);
    return special(ok, path);
}

FileResult<std::string> applicationDataDirectoryRoot(PlatformFileSystem& files)
{
    LumenFileString path;
    bool ok = files.applicationStorageRoot(&path, nullptr);
    return special(ok, path);
}

FileResult<std::string> cacheDirectory(PlatformFileSystem& files)
{
    LumenFileString path;
    bool ok = files.cacheDirectory(&path);
    return special(ok, path);
}

FileResult<std::string> createTempFile(PlatformFileSystem& files, FilePrivilegeHook& hook)
{
    // Creating an item needs the write privilege, unlike the directory queries above, which only
    // name a place.
    TAPESTRY_TRY(checkPrivilege(hook, FilePrivilege::kFileWrite));
    LumenFileString path;
    if (!files.createTempFileIn(LumenFileString(systemTempDirectory()), &path))
        return lastError(files);
    return path.text();
}

FileResult<std::string> createTempDirectory(PlatformFileSystem& files, FilePrivilegeHook& hook)
{
    TAPESTRY_TRY(checkPrivilege(hook, FilePrivilege::kFileWrite));
    LumenFileString path;
    if (!files.createTempDirectoryIn(LumenFileString(systemTempDirectory()), &path))
        return lastError(files);
    return path.text();
}

FileResult<std::string> urlFromPath(PlatformFileSystem& files, const std::string& path, uint32_t compatibilityFlags)
{
    LumenFileString url;
    bool ok = (compatibilityFlags & kNewerFileUrlFlag) ? files.pathToUrl(LumenFileString(path), &url)
                                                       : files.pathToFileUrl(LumenFileString(path), &url);
    if (!ok)
        return FileError(FileError::IllegalOperation, kInvalidCall);
    std::string text = url.text();
    if (!(compatibilityFlags & kNewerFileUrlFlag) && text.size() > 8 && text.back() == '/'
        && text != "file://localhost/")
        text.pop_back();
    return text;
}

FileResult<std::string> pathFromUrl(const std::string& url, uint32_t compatibilityFlags)
{
    // Decoded before the check below, so that a null character written as "%00" is caught too; it
    // would end the path early wherever it is read as a C string.
    std::string text = url.find('%') != std::string::npos ? percentDecode(url) : url;
    if (text.find('\0') != std::string::npos)
        return FileError(FileError::IllegalOperation, kInvalidCall);
    std::string escaped;
    if (compatibilityFlags & kNewerFileUrlFlag) {
        escaped = percentEscape(text, ";?:@&=+$,#");
        size_t at;
        // Each pass turns an escaped "%3A//" back into "://", which decodeUrlPath looks for. The
        // text gets shorter every time, so the loop ends.
        while ((at = escaped.find("%3A//")) != std::string::npos)
            escaped.replace(at, 5, "://");
    } else {
        escaped = percentEscape(text, "?");
    }
    // Only the first colon names the scheme.
    size_t scheme = escaped.find("%3A");
    // Applies only when no plain colon is left: "app%3A/a%3Ab" becomes "app:/a%3Ab", from which
    // decodeUrlPath takes "/a:b". The second colon stays escaped, so it remains part of the path.
    if (escaped.find(':') == std::string::npos && scheme != std::string::npos)
        escaped.replace(scheme, 3, ":");
    return decodeUrlPath(escaped);
}

FileResult<std::string> applicationResourceDirectory(FilePrivilegeHook& hook, const FileObject* applicationFile)
{
    TAPESTRY_TRY(checkPrivilege(hook, FilePrivilege::kFile));
    if (!applicationFile)
        return FileError(FileError::Argument, kNullArgument, "fileReference");
    // Also makes sure there is a path, so nativePath below does not answer its empty fallback.
    TAPESTRY_TRY(applicationFile->pathCheck(hook));
    return applicationFile->nativePath();
}

FileResult<std::vector<std::string>> rootDirectories(PlatformFileSystem&, FilePrivilegeHook& hook)
{
    TAPESTRY_TRY(checkPrivilege(hook, FilePrivilege::kFileRead));
    return std::vector<std::string> { "/" };
}

FileResult<std::string> applicationStorageDirectory(
    PlatformFileSystem& files, const std::string& applicationId, const std::string& publisherId)
{
    // Only composes the path and creates nothing. With root "/data", id "demo" and publisher "pub"
    // it gives "/data/demo.pub/Local Store"; without a publisher, "/data/demo/Local Store".
    std::string path = TAPESTRY_TRY(applicationDataDirectoryRoot(files)) + "/" + applicationId;
    if (!publisherId.empty())
        path += "." + publisherId;
    return path + "/Local Store";
}

} // namespace FileStatics

} // namespace tapestry
