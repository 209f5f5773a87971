#pragma once

#include "runtime/platform/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

// What the file classes know of the application: its id and publisher id (the storage directory's
// name) and the folder of its resources. The shell gives them to the player at start-up
// (PlayerPlatformServices::fileApplication); without them the id is empty and the resources are the
// bundle root.
struct FileApplicationInfo {
    std::string applicationId;
    std::string publisherId;
    std::string resourceDirectory;
};

class ASyncManager;
class ASyncPlayer;
class FileOperationWork;
class PlatformFileSystem;

// A refusal of a file operation, in the terms the script classes raise it: the error class, its id
// and the text that goes with it (the privilege string of a SecurityError, the parameter name of an
// ArgumentError 2007). The file operations return it in their results; the script classes raise it.
class [[nodiscard]] FileError {
public:
    enum Kind { Argument, IllegalOperation, Security, IO, Range, EndOfFile };
    FileError(Kind kind, int32_t id, std::string detail = {})
        : m_kind(kind)
        , m_id(id)
        , m_detail(std::move(detail))
    {
    }
    Kind kind() const { return m_kind; }
    int32_t id() const { return m_id; }
    const std::string& detail() const { return m_detail; }

private:
    Kind m_kind;
    int32_t m_id;
    std::string m_detail;
};

template <typename T> using FileResult = Result<T, FileError>;
using FileStatus = Result<void, FileError>;

// Security sandboxes of the running code (the numbers of the player's security origins).
enum FileSandbox : int32_t {
    kFileSandboxRemote = 0,
    kFileSandboxLocalWithFile = 1,
    kFileSandboxLocalWithNetwork = 2,
    kFileSandboxLocalTrusted = 3,
    kFileSandboxRuntime = 4,
    kFileSandboxApplication = 5,
};

// The seven file privileges, in the order of the script API's SecurityPrivilege constants.
enum class FilePrivilege {
    kFile,
    kFileRead,
    kFileWrite,
    kFileAppstore,
    kFilePathAccess,
    kFileTemp,
    kFileWriteResource
};
// "file", "fileRead", "fileWrite", "fileAppstore", "filePathAccess", "fileTemp", "fileWriteResource".
const char* filePrivilegeString(FilePrivilege privilege);

// The player's privilege hook: answers whether the running code holds a privilege.
class FilePrivilegeHook {
public:
    virtual ~FilePrivilegeHook() = default;
    virtual bool allows(const std::string& privilege) = 0;
    // The string a check of the privilege hands to allows (and names in its SecurityError): the
    // script API's file classes keep their own copies of these strings.
    virtual std::string privilegeName(FilePrivilege privilege) { return filePrivilegeString(privilege); }
    // The sandbox of the running code.
    virtual int32_t sandbox() = 0;
};

// The phone's hook: everything for runtime code; the file privileges except "fileWriteResource" (and
// "httpAll", "html", "window", "screen") for application code; nothing else.
class SandboxPrivilegeHook : public FilePrivilegeHook {
public:
    explicit SandboxPrivilegeHook(int32_t sandbox)
        : m_sandbox(sandbox)
    {
    }
    bool allows(const std::string& privilege) override;
    int32_t sandbox() override { return m_sandbox; }
    void setSandbox(int32_t sandbox) { m_sandbox = sandbox; }

private:
    int32_t m_sandbox;
};

// SecurityError with the privilege string when the hook refuses it.
FileStatus checkPrivilege(FilePrivilegeHook& hook, const std::string& privilege);
// The same for a file privilege, by the string the hook names it with.
FileStatus checkPrivilege(FilePrivilegeHook& hook, FilePrivilege privilege);

// What a File's asynchronous operations report on the player's thread.
class FileEventListener {
public:
    virtual ~FileEventListener() = default;
    virtual void onComplete() = 0;
    virtual void onIOError(int32_t errorId) = 0;
    // The listing's paths in enumeration order (directory path, "/", entry name).
    virtual void onDirectoryListing(const std::vector<std::string>& paths) = 0;
};

// What the natives of a File work with: the player's file system and privilege hook, and for the
// asynchronous forms the player whose background queue runs them.
struct FileEnvironment {
    PlatformFileSystem* files = nullptr;
    FilePrivilegeHook* privileges = nullptr;
    ASyncPlayer* player = nullptr;
    ASyncManager* registry = nullptr;
};

// The native side of File: its file-reference record (path, info flags, name, redline), the access
// checks and the file operations, synchronous and (at most one pending) asynchronous.
class FileObject {
public:
    enum PermissionFlag : uint8_t {
        kPermissionUpload = 1,
        kPermissionProgrammatic = 8,
        kPermissionLocalStore = 16,
        kPermissionTemp = 32,
        kPermissionAppResource = 64,
    };

    FileObject() = default;
    // A File with a path set as _setFileInfo(path, 0, 0) sets it.
    explicit FileObject(std::string nativePath);
    // Detaches a pending operation: its result is never reported.
    ~FileObject();
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    // The record: the flags with bits 0 to 3 added, the path, the name after the last '/' or ':'.
    void setFileInfo(const std::string& path, int32_t flags, int32_t redline);
    // The info flags byte as the file-reference layer stores it (no bits added).
    void setRecordFlags(uint8_t flags);
    bool hasPath() const { return m_path.has_value(); }
    const std::string& nativePath() const;
    uint8_t flags() const { return m_flags; }
    int32_t redline() const { return m_redline; }
    const std::string& name() const { return m_name; }
    void setListener(FileEventListener* listener) { m_listener = listener; }

    // The path's "file:" URL.
    std::string url(PlatformFileSystem& files) const;
    bool exists(PlatformFileSystem& files) const;
    bool isDirectory(PlatformFileSystem& files) const;

    // The access checks (IllegalOperationError 2037 without a path, SecurityError when refused).
    FileStatus readCheck(FilePrivilegeHook& hook) const;
    FileStatus writeCheck(FilePrivilegeHook& hook) const;
    FileStatus pathCheck(FilePrivilegeHook& hook) const;

    // Instance natives; a failure is the FileError the script raises.
    FileResult<bool> exists(const FileEnvironment& env) const;
    FileResult<bool> isDirectory(const FileEnvironment& env) const;
    FileResult<bool> isHidden(const FileEnvironment& env) const;
    FileResult<bool> isPackage(const FileEnvironment& env) const;
    FileResult<bool> isSymbolicLink(const FileEnvironment& env) const;
    FileResult<std::string> canonicalPath(const FileEnvironment& env) const;
    FileStatus createDirectory(const FileEnvironment& env);
    FileStatus deleteFile(const FileEnvironment& env);
    FileStatus deleteDirectory(const FileEnvironment& env, bool deleteContents);
    FileStatus copyTo(const FileEnvironment& env, const FileObject* destination, bool overwrite);
    FileStatus moveTo(const FileEnvironment& env, const FileObject* destination, bool overwrite);
    FileStatus moveToTrash(const FileEnvironment& env);
    // The entries' paths in enumeration order.
    FileResult<std::vector<std::string>> getDirectoryListing(const FileEnvironment& env) const;
    FileResult<double> spaceAvailable(const FileEnvironment& env) const;
    bool preventBackup(const FileEnvironment& env) const;
    void setPreventBackup(const FileEnvironment& env, bool value);
    // The phone cannot hand files to another application: always the last error.
    FileStatus openWithDefaultApplication(const FileEnvironment& env);
    bool isBlackListed() const { return false; }
    bool downloadedStatus() const { return false; }
    void setDownloadedStatus(bool) { }
    // The phone has no file dialogs: reports ioError 3230 at once (root player only).
    void browse(bool rootPlayer);

    FileStatus deleteFileAsync(const FileEnvironment& env);
    FileStatus deleteDirectoryAsync(const FileEnvironment& env, bool deleteContents);
    FileStatus copyToAsync(const FileEnvironment& env, const FileObject* destination, bool overwrite);
    FileStatus moveToAsync(const FileEnvironment& env, const FileObject* destination, bool overwrite);
    FileStatus moveToTrashAsync(const FileEnvironment& env);
    FileStatus getDirectoryListingAsync(const FileEnvironment& env);
    // Detaches the pending operation: it runs to its end, nothing is reported.
    void cancel();
    bool hasPendingOperation() const { return m_pending != nullptr; }

    // The canonicalise-by-step ancestor test of copy and move: true when destination is source or
    // one of its ancestors.
    static bool destinationContainsSource(PlatformFileSystem& files, std::string source, std::string destination);

private:
    friend class FileOperationWork;
    FileStatus startOperation(const FileEnvironment& env, FileOperationWork* work);
    FileResult<const FileObject*> checkedDestination(const FileObject* destination) const;

    std::optional<std::string> m_path;
    uint8_t m_flags = 0;
    int32_t m_redline = 0;
    std::string m_name;
    bool m_preventBackupRequested = false;
    FileOperationWork* m_pending = nullptr;
    FileEventListener* m_listener = nullptr;
};

// The static natives of File.
namespace FileStatics {
constexpr const char* kSeparator = "/";
// IllegalOperationError 2014 when the platform cannot answer.
FileResult<std::string> userDirectory(PlatformFileSystem& files);
FileResult<std::string> documentsDirectory(PlatformFileSystem& files);
FileResult<std::string> desktopDirectory(PlatformFileSystem& files);
FileResult<std::string> applicationDataDirectoryRoot(PlatformFileSystem& files);
FileResult<std::string> cacheDirectory(PlatformFileSystem& files);
// A new empty file (0644) or directory (0755) from "LumenTmp.XXXXXX" in the system's temporary
// directory; "fileWrite" is checked first.
FileResult<std::string> createTempFile(PlatformFileSystem& files, FilePrivilegeHook& hook);
FileResult<std::string> createTempDirectory(PlatformFileSystem& files, FilePrivilegeHook& hook);
// The newer forms when the calling code's compatibility flags hold 0x0800.
FileResult<std::string> urlFromPath(PlatformFileSystem& files, const std::string& path, uint32_t compatibilityFlags);
FileResult<std::string> pathFromUrl(const std::string& url, uint32_t compatibilityFlags);
// "/" after the "fileRead" check.
FileResult<std::vector<std::string>> rootDirectories(PlatformFileSystem& files, FilePrivilegeHook& hook);
// The phone has no resource directory of its own: the application File's path, after the "file"
// privilege and that File's path check; no File: ArgumentError 2007 "fileReference".
FileResult<std::string> applicationResourceDirectory(FilePrivilegeHook& hook, const FileObject* applicationFile);
// The application storage directory: Application Support/<id>[.<publisher id>]/Local Store.
FileResult<std::string> applicationStorageDirectory(
    PlatformFileSystem& files, const std::string& applicationId, const std::string& publisherId);
constexpr uint32_t kNewerFileUrlFlag = 0x0800;
} // namespace FileStatics

} // namespace tapestry
