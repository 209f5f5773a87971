#pragma once

#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/net/FileUpload.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

class ASyncPlayer;
class FileReferenceManager;

// What holds while an owner hears the events of its request (for a script object: the security
// context of the code that started the operation, made current). It must not refer to the owner,
// which a listener may let go.
class FileDispatchScope {
public:
    virtual ~FileDispatchScope() = default;
};

// What a file reference's script object hears, on the player thread. The manager calls these in
// the order its tick finds them; none is called once the owner is gone.
class FileReferenceOwner {
public:
    virtual ~FileReferenceOwner() = default;
    // Entered before a tick delivers the request's results, left after them.
    virtual std::unique_ptr<FileDispatchScope> enterDispatch() { return nullptr; }
    // Whether the tick moves the request's load and save data (the owner's code may be too old to
    // take part in transfers).
    virtual bool takesTransferHandOver() { return true; }
    virtual void onSelect() = 0;
    virtual void onCancel() = 0;
    virtual void onOpen() = 0;
    virtual void onProgress(double loaded, double total) = 0;
    virtual void onComplete() = 0;
    // The error id and the URL of the transfer, empty when there is none.
    virtual void onIOError(int32_t errorId, const std::string& url) = 0;
    // The load's target: its length set to the file's size (false when that fails), then chunks written
    // at its position, then its position set back to 0.
    virtual bool sizeLoadTarget(uint32_t size) = 0;
    virtual void writeLoadTarget(const uint8_t* bytes, uint32_t count) = 0;
    virtual void rewindLoadTarget() = 0;
    // The save's source: up to count bytes from its position on; the count read.
    virtual uint32_t readSaveSource(uint8_t* bytes, uint32_t count) = 0;
    // An upload ended (not cancelled): the owner reports the response and clears the operation. A
    // failed upload (no 2xx status) comes with the error id of its ioError as the error's code.
    virtual void onUploadEnded(const UploadResponse& /*response*/, const Status& /*sent*/) { }
};

// What a list of file references (lumen.net::FileReferenceList) hears of its dialog, on the player
// thread: the chosen paths, or that nothing was chosen.
class FileListOwner {
public:
    virtual ~FileListOwner() = default;
    virtual void onListChosen(const std::vector<std::string>& paths) = 0;
    virtual void onListCancelled() = 0;
};

// The player's file dialogs. This platform's answers: no threaded dialogs; the open dialog returns
// with no choice, the save dialog is refused, the directory dialog returns an empty path.
class FileDialogHost {
public:
    virtual ~FileDialogHost() = default;
    virtual bool dialogsRunOnThread() { return false; }
    // True when the dialog returned; paths holds the choice (none: nothing chosen).
    virtual bool runOpenDialog(bool /*several*/, std::optional<std::vector<std::string>>& paths)
    {
        paths.reset();
        return true;
    }
    // True when a location was chosen (its path in path).
    virtual bool runSaveDialog(const std::string& /*defaultName*/, std::string& /*path*/) { return false; }
    virtual bool runDirectoryDialog(const std::string& /*title*/, std::string& path)
    {
        path.clear();
        return true;
    }
};

// One file reference of script: its file (path, name, info flags), the operation in progress, and
// the load and save transfers, each a thread of its own moving the file through two 512 KB buffers.
class FileReferenceRequest {
public:
    enum Operation : int32_t { kNone = 0, kDownload = 1, kBrowseOrUpload = 2, kLoad = 3, kSave = 4 };
    enum TransferState : uint32_t { kIdle = 0, kRunning = 1, kComplete = 2, kFailed = 3 };
    // Info flags: bit 0 chosen or set, bit 1 loadable, bit 2 a download or save target.
    static constexpr uint8_t kChosen = 1;
    static constexpr uint8_t kLoadable = 2;
    static constexpr uint8_t kTarget = 4;
    static constexpr uint32_t kBufferSize = 524288;

    FileReferenceRequest(FileReferenceManager* manager, FileReferenceOwner* owner);
    ~FileReferenceRequest();
    FileReferenceRequest(const FileReferenceRequest&) = delete;
    FileReferenceRequest& operator=(const FileReferenceRequest&) = delete;

    // The owner went: the request is destroyed on the next tick.
    void detachOwner() { m_owner = nullptr; }
    FileReferenceOwner* owner() const { return m_owner; }

    // The file: a path sets the name (after the last '/' or ':').
    void setPath(const std::string& path, uint8_t infoFlags);
    void clearFile();
    const std::string& path() const { return m_path; }
    const std::string& name() const { return m_name; }
    uint8_t infoFlags() const { return m_infoFlags; }
    // The name's text from its last '.', or none.
    std::optional<std::string> type() const;
    // The file's size, 0 when it is unknown or does not fit in 32 bits.
    uint32_t size() const;

    // False when another operation is in progress.
    bool setOperation(int32_t operation);
    void clearOperation() { m_operation = kNone; }
    int32_t operation() const { return m_operation; }

    // Starts the load thread; false while it runs.
    bool startLoad();
    uint32_t loadState() const;
    // Stops both transfers and, when asked, clears the operation.
    void cancel(bool clearsOperation = true);

    // The manager's per-tick work of the request, on the player thread: the upload's poll, then the
    // load and save hand-over when the owner takes part in transfers.
    void handOver();

    // Sends the chosen file as the settings say (the natives checked the request and its permission):
    // the whole body is assembled in memory and sent in one request; the ticks that follow report
    // "open", the progress and the outcome to the owner. A failure to start is reported on the next
    // tick as a failure without a status.
    void startUpload(const UploadSettings& settings);
    // Marks a running upload done and failed and frees its transfer; cancelled, no outcome follows.
    void cancelTransfer(bool cancelled);
    bool isUploading() const { return m_upload != nullptr; }
    // One tick of the upload: "open" once, the progress when the bytes written changed, the outcome
    // once the response has ended.
    void pollUpload();

private:
    friend class FileReferenceManager;
    struct Buffer {
        std::unique_ptr<uint8_t[]> data;
        uint32_t count = 0;
    };
    static int loadMain(void* request);
    static int saveMain(void* request);
    void runLoad();
    void runSave();
    void stopLoad();
    void stopSave();
    void handOverLoad();
    void handOverSave();

    FileReferenceManager* m_manager;
    FileReferenceOwner* m_owner;
    std::string m_path;
    std::string m_name;
    uint8_t m_infoFlags = 0;
    int32_t m_operation = kNone;

    TSafeThread m_loadThread { 100 };
    mutable std::mutex m_loadLock;
    uint32_t m_loadState = kIdle;
    Buffer* m_loadHandedOver = nullptr;
    uint32_t m_loadSize = 0;
    uint32_t m_loaded = 0;
    bool m_loadOpened = false;
    Buffer m_loadBuffers[2];

    TSafeThread m_saveThread { 101 };
    std::mutex m_saveLock;
    std::recursive_mutex m_dialogGate;
    bool m_gateHeld = false;
    bool m_saveAllowed = false;
    uint32_t m_saveState = kIdle;
    Buffer* m_saveRequested = nullptr;
    uint32_t m_saveTotal = 0;
    uint32_t m_saveHandedOver = 0;
    bool m_saveOpened = false;
    Buffer m_saveBuffers[2];

    struct Upload {
        UploadSettings settings;
        uint32_t size = 0;
        uint32_t bytesSent = 0;
        bool openPending = false;
        bool done = false;
        bool failed = false;
        bool cancelled = false;
        std::unique_ptr<FileUploadTransfer> transfer;
    };
    std::unique_ptr<Upload> m_upload;
};

// One open file dialog: its kind, its state and the request (or list) it serves.
class BrowseInfo {
public:
    enum Kind {
        kSingleOpen,
        kDownloadLocation,
        kSaveLocation,
        kNewModelList,
        kOlderModelList,
        kOpenSeveral,
        kDirectory
    };
    enum State : int32_t {
        kCreated = 0,
        kRunning = 1,
        kReturned = 2,
        kChosen = 3,
        kCancelled = 4,
        kDownloadChosen = 5,
        kDownloadCancelled = 6,
        kSaveChosen = 7,
        kSaveCancelled = 8,
    };

    BrowseInfo(Kind kind, FileReferenceRequest* request, std::string defaultName);
    ~BrowseInfo();
    BrowseInfo(const BrowseInfo&) = delete;
    BrowseInfo& operator=(const BrowseInfo&) = delete;
    Kind kind() const { return m_kind; }
    // The list a list dialog serves, null once the list went.
    FileListOwner* list() const { return m_list; }
    int32_t state() const { return m_state.load(); }
    FileReferenceRequest* request() const { return m_request; }

private:
    friend class FileReferenceManager;
    Kind m_kind;
    FileReferenceRequest* m_request;
    FileListOwner* m_list = nullptr;
    std::string m_defaultName;
    // Written by the dialog's thread when dialogs run on one; its results (the paths or the chosen
    // path) are complete before the state leaves kRunning.
    std::atomic<int32_t> m_state { kCreated };
    std::optional<std::vector<std::string>> m_paths;
    std::string m_chosenPath;
    bool m_dialogReturned = false;
    FileReferenceManager* m_manager = nullptr;
    TSafeThread m_thread { kThreadRoleFileBrowse };
};

// The native side of file picking and file transfer of one player: at most one dialog at a time,
// the file references that take part in the per-tick poll, and the dialogs' results turned into the
// owners' events on the tick after they are known.
class FileReferenceManager {
public:
    explicit FileReferenceManager(ASyncPlayer* player);
    virtual ~FileReferenceManager();
    FileReferenceManager(const FileReferenceManager&) = delete;
    FileReferenceManager& operator=(const FileReferenceManager&) = delete;

    // The player's manager, made on first use; null for none.
    static FileReferenceManager* of(ASyncPlayer* player, bool create = true);
    // The player goes: its manager is destroyed.
    static void release(ASyncPlayer* player);
    // The per-tick processing of the player's manager, if it has one (the network phase).
    static void tickPlayer(ASyncPlayer* player);

    // Null: the phone's own answers.
    void setDialogHost(FileDialogHost* host) { m_dialogs = host ? host : &m_phoneDialogs; }
    // The platform's alert (title, message), through which this player refuses downloads.
    void setAlert(std::function<void(const char*, const char*)> alert) { m_alert = std::move(alert); }

    std::unique_ptr<FileReferenceRequest> createRequest(FileReferenceOwner* owner);
    // False while a dialog is open.
    bool browse(FileReferenceRequest* request);
    // The open dialog for several files of a list (of the older model's FileReferenceList, or the
    // platform API's); false while a dialog is open.
    bool browseList(FileListOwner* list, bool olderModel = false);
    // The list is going: its dialog, if one is open, reports to nobody.
    void forgetList(FileListOwner* list);
    // kinds 0 directory, 1 open, 3 save, 4 open several.
    bool browseFiles(int32_t kind, FileReferenceRequest* request, const std::string& title);
    // 1 started, 0 refused quietly (the phone's alert), -1 a dialog is open, -2 not an http or https
    // URL, -3 no name, -4 a name with prohibited characters.
    virtual int32_t startDownload(
        FileReferenceRequest* request, const std::string& url, const std::string& defaultName);
    // -1 while a dialog is open, else 1 (the save-location dialog is open).
    int32_t startSave(FileReferenceRequest* request, uint32_t totalBytes, const std::string& defaultName);
    void tick();
    bool hasDialog() const { return m_dialog != nullptr; }
    // Moves a request to the head of the active list.
    void activate(FileReferenceRequest* request);
    // The request is going: the manager forgets it.
    void forget(FileReferenceRequest* request);

    // A valid default file name: no character below 32 and none of / \ : * ? " < > % |.
    static bool isValidFileName(const std::string& name);

    ASyncPlayer* player() const { return m_player; }

protected:
private:
    void startDialog(std::unique_ptr<BrowseInfo> dialog);
    void runDialog(BrowseInfo& dialog);
    static int dialogMain(void* dialog);
    void collectResult(BrowseInfo& dialog);

    ASyncPlayer* m_player;
    FileDialogHost m_phoneDialogs;
    FileDialogHost* m_dialogs = &m_phoneDialogs;
    std::function<void(const char*, const char*)> m_alert;
    std::unique_ptr<BrowseInfo> m_dialog;
    std::vector<FileReferenceRequest*> m_created;
    std::vector<FileReferenceRequest*> m_active;
};

} // namespace tapestry
