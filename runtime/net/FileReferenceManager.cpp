/*
 * Runs a player's file dialogs and moves file contents between disk, network and the owners of its
 * requests. A dialog's answer waits in its BrowseInfo until tick turns it into a path on the
 * request and, one tick later, into owner events. A load or a save has a worker thread for the
 * disk access and two buffers that change hands under a lock; handOver, called from tick, is the
 * other side of that exchange and the one that calls the owner. Uploads are polled from the same
 * handOver. A request gets these calls only while it is on the active list, which is what activate
 * is for.
 */
#include "runtime/net/FileReferenceManager.h"

#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace tapestry {

namespace {

constexpr int32_t kThreadStopMs = 5000;
constexpr int32_t kFileIOError = 2038;

// Guards the table of managers, not the managers themselves. It is not recursive, so it must be
// released before any code runs that could call of() or release() again.
std::mutex managersLock;
std::map<ASyncPlayer*, std::unique_ptr<FileReferenceManager>>& managers()
{
    static std::map<ASyncPlayer*, std::unique_ptr<FileReferenceManager>> table;
    return table;
}

// The pause of both worker threads while the player thread still has a buffer. They poll the
// shared pointer, so no condition variable has to be signalled when a buffer is given back.
void sleepTenMs() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Counts a transfer thread among its player's running file transfers from the moment it has its
// file and buffers until it ends.
class CountedFileTransfer {
public:
    void begin(ASyncPlayer* player)
    {
        // A null player or a second begin changes nothing, so the destructor reports at most one
        // end, and only for a start that was reported.
        if (!player || m_player)
            return;
        m_player = player;
        m_player->fileTransferStarted();
    }
    ~CountedFileTransfer()
    {
        if (m_player)
            m_player->fileTransferEnded();
    }

private:
    ASyncPlayer* m_player = nullptr;
};

} // namespace

// ---- the request ----

FileReferenceRequest::FileReferenceRequest(FileReferenceManager* manager, FileReferenceOwner* owner)
    : m_manager(manager)
    , m_owner(owner)
{
}

// Both workers hold a raw pointer to this request, so they are stopped before its members go. The
// manager's lists hold raw pointers too, and forget takes them out; m_manager is null here if the
// manager was destroyed first.
FileReferenceRequest::~FileReferenceRequest()
{
    m_owner = nullptr;
    stopLoad();
    stopSave();
    if (m_manager)
        m_manager->forget(this);
}

void FileReferenceRequest::setPath(const std::string& path, uint8_t infoFlags)
{
    m_path = path;
    // Without a separator the whole path is the name, and a path that ends in one gives an empty
    // name. A backslash does not separate: "a:b/c.txt" gives "c.txt", but "b\c.txt" stays whole.
    size_t cut = path.find_last_of("/:");
    m_name = cut == std::string::npos ? path : path.substr(cut + 1);
    m_infoFlags = infoFlags;
}

void FileReferenceRequest::clearFile()
{
    m_path.clear();
    m_name.clear();
    m_infoFlags = 0;
}

std::optional<std::string> FileReferenceRequest::type() const
{
    // The dot belongs to the result: "photo.tar.gz" gives ".gz", ".profile" gives ".profile" and
    // "name." gives just ".".
    size_t dot = m_name.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    return m_name.substr(dot);
}

uint32_t FileReferenceRequest::size() const
{
    // Asks the file system on each call, so the answer follows changes to the file. A result of 0
    // can mean no path, a failed query, a size above 4294967295 or a file that really is empty.
    if (m_path.empty())
        return 0;
    PlatformFileSystem files;
    int64_t size = 0;
    if (!files.getFileSize(LumenFileString(m_path), &size) || size < 0 || size > 0xFFFFFFFFll)
        return 0;
    return static_cast<uint32_t>(size);
}

bool FileReferenceRequest::setOperation(int32_t operation)
{
    // Refuses even when the same operation is asked for again. This is why the hand-over methods
    // clear the operation before they call onComplete or onIOError: a listener can then start the
    // next one at once.
    if (m_operation != kNone)
        return false;
    m_operation = operation;
    return true;
}

// Returns true even when the thread could not be started. That failure is stored as kFailed and
// reaches the owner as onIOError on a later tick, so callers have one place to handle errors.
bool FileReferenceRequest::startLoad()
{
    if (m_loadThread.isRunning())
        return false;
    {
        // The whole state is reset before the thread exists, since runLoad may hand over its first
        // buffer before start has returned here.
        std::lock_guard<std::mutex> guard(m_loadLock);
        m_loadState = kRunning;
        m_loadHandedOver = nullptr;
        m_loadSize = 0;
        m_loaded = 0;
        m_loadOpened = false;
    }
    if (!m_loadThread.start(loadMain, this, 0, "FileReference", nullptr)) {
        std::lock_guard<std::mutex> guard(m_loadLock);
        m_loadState = kFailed;
    } else if (m_manager && m_manager->player()) {
        // A paused player would never take the data.
        m_manager->player()->resumeForFileTransfer();
    }
    // Needed after a failed start as well: without a place on the active list, no tick would
    // deliver the error.
    if (m_manager)
        m_manager->activate(this);
    return true;
}

uint32_t FileReferenceRequest::loadState() const
{
    std::lock_guard<std::mutex> guard(m_loadLock);
    return m_loadState;
}

int FileReferenceRequest::loadMain(void* request)
{
    try {
        static_cast<FileReferenceRequest*>(request)->runLoad();
    } catch (...) {
    }
    return 0;
}

// The worker's side of a load. It lends one buffer through m_loadHandedOver and reads the next
// chunk into the other, then waits until handOverLoad has set the pointer back to null. A file of
// 600000 bytes goes over as 0, 524288 and 75712 bytes.
void FileReferenceRequest::runLoad()
{
    PlatformFileSystem files;
    std::unique_ptr<PlatformFile> file(files.openForRead(LumenFileString(m_path)));
    int64_t size = -1;
    bool ok = file && file->getSize(&size) && size >= 0 && size <= 0xFFFFFFFFll;
    // Declared at function level so that its destructor reports the end of the transfer on every
    // way out of the loop.
    CountedFileTransfer counted;
    if (ok) {
        for (Buffer& buffer : m_loadBuffers) {
            buffer.data = std::make_unique<uint8_t[]>(kBufferSize);
            buffer.count = 0;
        }
        counted.begin(m_manager ? m_manager->player() : nullptr);
    }
    auto total = static_cast<uint32_t>(ok ? size : 0);
    uint32_t handed = 0;
    int filled = 0; // the buffer filled last: the first hand-over is an empty one
    bool last = false;
    while (!m_loadThread.isStopRequested()) {
        // Comes before the lock is taken, so a suspended worker does not hold m_loadLock and block
        // the player thread.
        m_loadThread.suspendIfRequested();
        std::unique_lock<std::mutex> guard(m_loadLock);
        if (m_loadHandedOver) {
            // The lock must be free during the pause, or handOverLoad would have to wait for it
            // before it could take the buffer.
            guard.unlock();
            sleepTenMs();
            continue;
        }
        // Reached only when no buffer is out, so the chunks read before an error are delivered
        // first and the failure comes after them.
        if (!ok) {
            m_loadState = kFailed;
            break;
        }
        if (last)
            break;
        // The size is published together with the buffer. The empty first hand-over lets the
        // player thread size its target before data arrives, and gives an empty file a hand-over
        // that can complete it.
        m_loadSize = total;
        m_loadHandedOver = &m_loadBuffers[filled];
        handed += m_loadBuffers[filled].count;
        guard.unlock();
        // For an empty file this holds right after the first hand-over, since both counts are 0.
        // The state is left at kRunning; handOverLoad sets kComplete once it has consumed the last
        // buffer.
        if (handed == total) {
            // Ends once this buffer has been taken.
            file.reset();
            last = true;
            continue;
        }
        // The buffer just lent is m_loadBuffers[filled], so the read goes to the other one and the
        // two threads do not touch the same memory.
        int next = 1 - filled;
        uint32_t chunk = std::min<uint32_t>(total - handed, kBufferSize);
        int64_t count = 0;
        // A short read counts as a failure, for example when the file shrank after its size was
        // taken. The target was sized for the full length, so a partial chunk cannot be accepted.
        if (!file->read(m_loadBuffers[next].data.get(), chunk, &count) || count != chunk) {
            ok = false;
            continue;
        }
        m_loadBuffers[next].count = chunk;
        filled = next;
    }
}

void FileReferenceRequest::stopLoad()
{
    // The thread is stopped before the buffers are freed below, because it may be reading into one
    // of them. The lock is not held during the stop, since the worker needs it to get round its
    // loop.
    if (m_loadThread.isRunning())
        m_loadThread.stop(kThreadStopMs);
    std::lock_guard<std::mutex> guard(m_loadLock);
    // Only a running load becomes idle here. A kComplete or kFailed state stays readable through
    // loadState.
    if (m_loadState == kRunning)
        m_loadState = kIdle;
    m_loadHandedOver = nullptr;
    for (Buffer& buffer : m_loadBuffers)
        buffer = {};
}

// The player thread's side of a load, which takes at most one buffer per call. The owner is called
// without the lock, so slow listeners do not block the worker on it, and a listener can call
// loadState or cancel, which take the same lock.
void FileReferenceRequest::handOverLoad()
{
    std::unique_lock<std::mutex> guard(m_loadLock);
    if (m_loadState == kFailed) {
        // stopLoad locks m_loadLock itself, and the mutex is not recursive.
        guard.unlock();
        stopLoad();
        {
            std::lock_guard<std::mutex> reset(m_loadLock);
            // stopLoad leaves kFailed as it is, so it is reset here; otherwise the same error
            // would be reported again on each tick.
            m_loadState = kIdle;
            m_loaded = 0;
            m_loadSize = 0;
        }
        clearOperation();
        if (m_owner)
            m_owner->onIOError(kFileIOError, {});
        return;
    }
    if (m_loadState != kRunning || !m_loadHandedOver)
        return;
    Buffer* buffer = m_loadHandedOver;
    uint32_t size = m_loadSize;
    guard.unlock();
    // m_loadOpened and m_loaded are not used by the worker, so they need no lock here.
    bool first = !m_loadOpened;
    if (first) {
        m_loadOpened = true;
        if (m_owner && !m_owner->sizeLoadTarget(size)) {
            std::lock_guard<std::mutex> failed(m_loadLock);
            // The owner is not told at this point. The state makes the next call take the failure
            // branch above, which also stops the worker.
            m_loadState = kFailed;
            m_loadHandedOver = nullptr;
            return;
        }
    }
    if (m_owner && buffer->count)
        m_owner->writeLoadTarget(buffer->data.get(), buffer->count);
    // The count is added before the pointer is cleared, because after that the worker may reuse
    // the buffer and overwrite its count.
    m_loaded += buffer->count;
    uint32_t loaded = m_loaded;
    {
        std::lock_guard<std::mutex> cleared(m_loadLock);
        m_loadHandedOver = nullptr;
    }
    if (first && m_owner)
        m_owner->onOpen();
    // An empty file gets onOpen and onComplete but no progress event, as there is no total to
    // measure against.
    if (size != 0 && m_owner)
        m_owner->onProgress(loaded, size);
    if (loaded == size) {
        {
            std::lock_guard<std::mutex> done(m_loadLock);
            m_loadState = kComplete;
        }
        // The target is rewound before onComplete, so a listener that reads it starts at the first
        // byte.
        if (m_owner)
            m_owner->rewindLoadTarget();
        clearOperation();
        if (m_owner)
            m_owner->onComplete();
    }
}

int FileReferenceRequest::saveMain(void* request)
{
    try {
        static_cast<FileReferenceRequest*>(request)->runSave();
    } catch (...) {
    }
    return 0;
}

// The worker's side of a save. It asks for data by pointing m_saveRequested at a buffer and writes
// the previously filled one while the player thread fills the new one. For 600000 bytes it asks
// for 524288, then writes those while 75712 more are read, then writes the rest and ends.
void FileReferenceRequest::runSave()
{
    // Waits for the save dialog to end.
    {
        std::lock_guard<std::recursive_mutex> gate(m_dialogGate);
    }
    std::unique_ptr<PlatformFile> file;
    {
        std::lock_guard<std::mutex> guard(m_saveLock);
        m_saveState = kRunning;
        // Tested before the file is opened, since opening truncates it: a cancelled dialog leaves
        // an existing file untouched. m_path is read after the gate too, because collectResult
        // sets it while the gate is still held.
        if (!m_saveAllowed) {
            m_saveState = kIdle;
            return;
        }
    }
    PlatformFileSystem files;
    file.reset(files.openFile(LumenFileString(m_path), kFileOpenWrite | kFileOpenCreate | kFileOpenTruncate));
    for (Buffer& buffer : m_saveBuffers) {
        buffer.data = std::make_unique<uint8_t[]>(kBufferSize);
        buffer.count = 0;
    }
    CountedFileTransfer counted;
    counted.begin(m_manager ? m_manager->player() : nullptr);
    Buffer* toWrite = nullptr;
    int next = 0;
    while (true) {
        // Checked on each round, including the rounds that only wait, so a worker whose request is
        // not being answered can still be stopped.
        if (m_saveThread.isStopRequested()) {
            std::lock_guard<std::mutex> guard(m_saveLock);
            m_saveState = kIdle;
            m_saveRequested = nullptr;
            return;
        }
        Buffer* writing = nullptr;
        {
            std::unique_lock<std::mutex> guard(m_saveLock);
            if (!file) {
                m_saveState = kFailed;
                return;
            }
            if (m_saveRequested) {
                guard.unlock();
                sleepTenMs();
                continue;
            }
            // Taken before toWrite changes below: this is the buffer filled by the last request,
            // and it still has to be written.
            writing = toWrite;
            // Both parts are needed. Once all bytes are handed over, the last buffer may still be
            // unwritten and takes one more round. A total of 0 ends here at once, leaving an empty
            // file and an onComplete without onOpen or onProgress.
            if (m_saveHandedOver == m_saveTotal && !writing)
                break;
            if (m_saveHandedOver < m_saveTotal) {
                m_saveRequested = &m_saveBuffers[next];
                toWrite = m_saveRequested;
                next = 1 - next;
            } else {
                toWrite = nullptr;
            }
        }
        if (writing && writing->count && !file->write(writing->data.get(), writing->count)) {
            std::lock_guard<std::mutex> guard(m_saveLock);
            m_saveState = kFailed;
            return;
        }
    }
    // The file object is destroyed before kComplete is visible, so an owner that hears of
    // completion does not find it still held by this thread.
    file.reset();
    std::lock_guard<std::mutex> guard(m_saveLock);
    m_saveState = kComplete;
}

void FileReferenceRequest::stopSave()
{
    // The gate first: a save thread waiting for its dialog ends (nothing is allowed) instead of
    // holding up the stop.
    if (m_gateHeld) {
        // The gate must be unlocked by the thread that locked it, so stopSave belongs on the
        // player thread. The flag keeps it from being unlocked a second time by the tick that ends
        // the dialog.
        m_gateHeld = false;
        m_dialogGate.unlock();
    }
    if (m_saveThread.isRunning())
        m_saveThread.stop(kThreadStopMs);
    std::lock_guard<std::mutex> guard(m_saveLock);
    // Unlike stopLoad, this discards any state: a save that finished or failed but was not yet
    // reported gives no event after a cancel.
    m_saveState = kIdle;
    m_saveRequested = nullptr;
}

// The player thread's side of a save, answering at most one buffer request per call. The final
// states are tested first, because a write error can leave a request pending that nobody will use.
void FileReferenceRequest::handOverSave()
{
    std::unique_lock<std::mutex> guard(m_saveLock);
    if (m_saveState == kComplete) {
        m_saveState = kIdle;
        guard.unlock();
        clearOperation();
        if (m_owner)
            m_owner->onComplete();
        return;
    }
    if (m_saveState == kFailed) {
        m_saveState = kIdle;
        guard.unlock();
        // Clears that leftover m_saveRequested, so the next tick does not read from the source for
        // a worker that has ended.
        stopSave();
        clearOperation();
        if (m_owner)
            m_owner->onIOError(kFileIOError, {});
        return;
    }
    if (!m_saveRequested)
        return;
    Buffer* buffer = m_saveRequested;
    // Cannot wrap below zero, since the worker asks for a buffer only while fewer bytes than the
    // total were handed over.
    uint32_t chunk = std::min<uint32_t>(m_saveTotal - m_saveHandedOver, kBufferSize);
    guard.unlock();
    // Runs without the lock. The worker leaves this buffer alone as long as m_saveRequested still
    // points to it.
    uint32_t read = m_owner ? m_owner->readSaveSource(buffer->data.get(), chunk) : 0;
    guard.lock();
    buffer->count = read;
    bool first = m_saveHandedOver == 0 && read > 0;
    m_saveHandedOver += read;
    // A short read means that the source has ended, so the total shrinks to match. With 600000
    // announced and only 1000 bytes in the second read, it becomes 525288 and the save completes
    // with the shorter file.
    if (read < chunk)
        m_saveTotal = m_saveHandedOver;
    uint32_t handed = m_saveHandedOver, total = m_saveTotal;
    m_saveRequested = nullptr;
    guard.unlock();
    if (first && m_owner)
        m_owner->onOpen();
    if (m_owner)
        m_owner->onProgress(handed, total);
}

void FileReferenceRequest::handOver()
{
    // Uploads are polled even for an owner that declines the load and save hand-over below.
    pollUpload();
    if (m_owner && !m_owner->takesTransferHandOver())
        return;
    handOverLoad();
    handOverSave();
}

void FileReferenceRequest::cancel(bool clearsOperation)
{
    stopLoad();
    stopSave();
    // Marked as cancelled, so the owner hears no outcome. The upload record itself stays until the
    // next pollUpload, and isUploading returns true until then.
    cancelTransfer(true);
    if (clearsOperation)
        clearOperation();
}

// ---- uploads ----

void FileReferenceRequest::startUpload(const UploadSettings& settings)
{
    // Replaces an upload still in progress without reporting it. This method does not put the
    // request on the active list; choosing a file in a dialog has done that, and the polls depend
    // on it.
    cancelTransfer(true);
    m_upload = std::make_unique<Upload>();
    Upload& upload = *m_upload;
    upload.settings = settings;
    PlatformFileSystem files;
    int64_t size = -1;
    if (m_path.empty() || !files.getFileSize(LumenFileString(m_path), &size) || size < 0 || size > 0xFFFFFFFFll) {
        // openPending is still false here, so a file that cannot be measured leads to the failure
        // alone, without an onOpen before it.
        upload.failed = upload.done = true;
        return;
    }
    upload.size = static_cast<uint32_t>(size);
    upload.transfer = std::make_unique<FileUploadTransfer>(m_manager->player());
    // Set before start, so a transfer that fails to start is still reported as onOpen followed by
    // the failure, both on the next poll.
    upload.openPending = true;
    if (!upload.transfer->start(settings, m_path, m_name, upload.size)) {
        upload.transfer.reset();
        upload.failed = upload.done = true;
    }
}

void FileReferenceRequest::cancelTransfer(bool cancelled)
{
    if (!m_upload)
        return;
    m_upload->done = m_upload->failed = true;
    m_upload->cancelled = m_upload->cancelled || cancelled;
    m_upload->transfer.reset();
}

void FileReferenceRequest::pollUpload()
{
    if (!m_upload)
        return;
    Upload& upload = *m_upload;
    FileUploadTransfer* transfer = upload.transfer.get();
    const int32_t status = transfer ? transfer->status() : 0;
    if (upload.openPending) {
        upload.openPending = false;
        if (m_owner && !upload.cancelled)
            m_owner->onOpen();
        if (!m_upload)
            return;
    }
    if (transfer) {
        // Capped at the file's size, so the progress cannot pass its total: with 1200 bytes
        // written for a file of 1000, the owner hears 1000 of 1000.
        uint32_t written = std::min(transfer->bytesWritten(), upload.size);
        if (written > 0 && written != upload.bytesSent) {
            upload.bytesSent = written;
            if (m_owner && !upload.cancelled)
                m_owner->onProgress(written, upload.size);
            if (!m_upload)
                return;
        }
        // The first final status ends the upload (an interim 100 does not).
        if (status != 0 && status != 100) {
            upload.done = true;
            // 204 is a success, while 302, 404 and negative values are failures. A status of 0
            // means the upload is still waiting.
            upload.failed = status < 200 || status >= 300;
        }
    }
    if (!upload.done)
        return;
    // Moved out before the owner is called, so a listener can start another upload on this
    // request. The local also keeps the transfer alive while the response is copied from it.
    std::unique_ptr<Upload> finished = std::move(m_upload);
    if (finished->cancelled || !m_owner)
        return;
    UploadResponse response;
    response.url = finished->settings.url;
    if (transfer) {
        // A negative status is reported as 0, the same value as for an upload that never started.
        response.status = std::max(status, 0);
        response.responseData = transfer->responseData();
        response.location = transfer->location();
        auto withoutQuery = [](const std::string& url) { return url.substr(0, url.find('?')); };
        // Queries are left out of the comparison, so going from "/a?x=1" to "/a" is not a
        // redirect, but going from "/a" to "/b" is.
        response.redirected
            = !response.location.empty() && withoutQuery(response.location) != withoutQuery(response.url);
        response.headerText = transfer->responseHeaderText();
    }
    Status sent;
    if (finished->failed)
        sent = Error { "upload failed with HTTP status " + std::to_string(response.status), kFileIOError };
    m_owner->onUploadEnded(response, sent);
}

// ---- dialogs ----

BrowseInfo::BrowseInfo(Kind kind, FileReferenceRequest* request, std::string defaultName)
    : m_kind(kind)
    , m_request(request)
    , m_defaultName(std::move(defaultName))
{
}

BrowseInfo::~BrowseInfo()
{
    // The thread works on this object through a raw pointer, so it is stopped before the members
    // go.
    if (m_thread.isRunning())
        m_thread.stop(TSafeThread::kDestroyStopTimeoutMs);
}

// ---- the manager ----

FileReferenceManager::FileReferenceManager(ASyncPlayer* player)
    : m_player(player)
{
}

FileReferenceManager::~FileReferenceManager()
{
    // The requests belong to the callers of createRequest and may outlive the manager. Clearing
    // their back pointer keeps their destructors from calling forget on it.
    for (FileReferenceRequest* request : m_created)
        request->m_manager = nullptr;
}

FileReferenceManager* FileReferenceManager::of(ASyncPlayer* player, bool create)
{
    std::lock_guard<std::mutex> guard(managersLock);
    // The lookup adds an empty slot even when create is false, so finding an entry does not mean
    // that there is a manager; tickPlayer tests the pointer as well.
    auto& slot = managers()[player];
    if (!slot && create)
        slot = std::make_unique<FileReferenceManager>(player);
    return slot.get();
}

void FileReferenceManager::release(ASyncPlayer* player)
{
    // Declared outside the locked block, so the manager, and with it a dialog whose thread may
    // need stopping, is destroyed after managersLock is released.
    std::unique_ptr<FileReferenceManager> gone;
    {
        std::lock_guard<std::mutex> guard(managersLock);
        auto found = managers().find(player);
        if (found == managers().end())
            return;
        gone = std::move(found->second);
        managers().erase(found);
    }
}

void FileReferenceManager::tickPlayer(ASyncPlayer* player)
{
    FileReferenceManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> guard(managersLock);
        auto found = managers().find(player);
        if (found != managers().end())
            manager = found->second.get();
    }
    // Ticks without the lock, because owner code called from the tick may ask for a manager
    // through of().
    if (manager)
        manager->tick();
}

std::unique_ptr<FileReferenceRequest> FileReferenceManager::createRequest(FileReferenceOwner* owner)
{
    auto request = std::make_unique<FileReferenceRequest>(this, owner);
    // The caller owns the request; the manager keeps a raw pointer until forget removes it. A new
    // request is not active yet and gets no ticks.
    m_created.insert(m_created.begin(), request.get());
    return request;
}

void FileReferenceManager::forget(FileReferenceRequest* request)
{
    m_created.erase(std::remove(m_created.begin(), m_created.end(), request), m_created.end());
    m_active.erase(std::remove(m_active.begin(), m_active.end(), request), m_active.end());
    // An open dialog goes on without its request, and collectResult later treats a missing request
    // as a cancel.
    if (m_dialog && m_dialog->m_request == request)
        m_dialog->m_request = nullptr;
}

void FileReferenceManager::activate(FileReferenceRequest* request)
{
    // Removing it first keeps a request on the list at most once: activating B in the list A, B
    // gives B, A.
    m_active.erase(std::remove(m_active.begin(), m_active.end(), request), m_active.end());
    m_active.insert(m_active.begin(), request);
}

bool FileReferenceManager::isValidFileName(const std::string& name)
{
    // Bytes are compared unsigned, so those of multi-byte characters (128 and up) pass instead of
    // looking negative. An empty name counts as valid.
    for (unsigned char c : name) {
        if (c < 32 || std::strchr("/\\:*?\"<>%|", c))
            return false;
    }
    return true;
}

void FileReferenceManager::startDialog(std::unique_ptr<BrowseInfo> dialog)
{
    m_dialog = std::move(dialog);
    // State and manager are set before the thread starts, because dialogMain uses the manager at
    // once and the state must not be overwritten after the thread has stored its result.
    m_dialog->m_state = BrowseInfo::kRunning;
    m_dialog->m_manager = this;
    // If the thread cannot be started, the dialog falls through to the modal way below. There it
    // has ended before this method returns, but its result still waits for a tick.
    if (m_dialogs->dialogsRunOnThread()
        && m_dialog->m_thread.start(dialogMain, m_dialog.get(), 0, "BrowseInfo", nullptr))
        return;
    // The dialog runs now, on the player thread, as a modal section of the player.
    if (m_player)
        m_player->beginModalSection();
    runDialog(*m_dialog);
    if (m_player)
        m_player->endModalSection();
}

int FileReferenceManager::dialogMain(void* data)
{
    auto* dialog = static_cast<BrowseInfo*>(data);
    dialog->m_manager->runDialog(*dialog);
    return 0;
}

void FileReferenceManager::runDialog(BrowseInfo& dialog)
{
    // Stores only the outcome and the raw paths, since it may run on the dialog's thread. Requests
    // and owners are left to the tick.
    switch (dialog.m_kind) {
    case BrowseInfo::kDownloadLocation:
        dialog.m_state = m_dialogs->runSaveDialog(dialog.m_defaultName, dialog.m_chosenPath)
            ? BrowseInfo::kReturned
            : BrowseInfo::kDownloadCancelled;
        break;
    case BrowseInfo::kSaveLocation:
        dialog.m_state = m_dialogs->runSaveDialog(dialog.m_defaultName, dialog.m_chosenPath)
            ? BrowseInfo::kReturned
            : BrowseInfo::kSaveCancelled;
        break;
    case BrowseInfo::kDirectory:
        dialog.m_state = m_dialogs->runDirectoryDialog(dialog.m_defaultName, dialog.m_chosenPath)
            ? BrowseInfo::kReturned
            : BrowseInfo::kCancelled;
        break;
    default:
        // Everything but kSingleOpen that lands here may return several paths: the two list kinds
        // and kOpenSeveral.
        dialog.m_state = m_dialogs->runOpenDialog(dialog.m_kind != BrowseInfo::kSingleOpen, dialog.m_paths)
            ? BrowseInfo::kReturned
            : BrowseInfo::kCancelled;
        break;
    }
}

// The first of two ticks for a dialog that returned: it puts the path on the request and picks the
// final state, and the next tick sends the events. An empty path counts as a cancel.
void FileReferenceManager::collectResult(BrowseInfo& dialog)
{
    FileReferenceRequest* request = dialog.m_request;
    switch (dialog.m_kind) {
    case BrowseInfo::kDownloadLocation:
        if (request && !dialog.m_chosenPath.empty()) {
            request->setPath(dialog.m_chosenPath, FileReferenceRequest::kTarget);
            dialog.m_state = BrowseInfo::kDownloadChosen;
        } else {
            dialog.m_state = BrowseInfo::kDownloadCancelled;
        }
        break;
    case BrowseInfo::kSaveLocation:
        if (request && !dialog.m_chosenPath.empty()) {
            request->setPath(dialog.m_chosenPath, FileReferenceRequest::kTarget);
            dialog.m_state = BrowseInfo::kSaveChosen;
        } else {
            dialog.m_state = BrowseInfo::kSaveCancelled;
        }
        break;
    case BrowseInfo::kDirectory:
        if (request && !dialog.m_chosenPath.empty()) {
            request->setPath(dialog.m_chosenPath, FileReferenceRequest::kChosen);
            dialog.m_state = BrowseInfo::kChosen;
        } else {
            dialog.m_state = BrowseInfo::kCancelled;
        }
        break;
    // List dialogs have no request. Their paths stay in the dialog until tick passes them to the
    // list.
    case BrowseInfo::kNewModelList:
    case BrowseInfo::kOlderModelList:
        dialog.m_state = dialog.m_paths && !dialog.m_paths->empty() ? BrowseInfo::kChosen : BrowseInfo::kCancelled;
        break;
    default:
        if (request && dialog.m_paths && !dialog.m_paths->empty()) {
            request->setPath(dialog.m_paths->front(), FileReferenceRequest::kChosen | FileReferenceRequest::kLoadable);
            dialog.m_state = BrowseInfo::kChosen;
        } else {
            dialog.m_state = BrowseInfo::kCancelled;
        }
        break;
    }
}

bool FileReferenceManager::browse(FileReferenceRequest* request)
{
    if (m_dialog)
        return false;
    startDialog(std::make_unique<BrowseInfo>(BrowseInfo::kSingleOpen, request, std::string()));
    return true;
}

bool FileReferenceManager::browseList(FileListOwner* list, bool olderModel)
{
    if (m_dialog)
        return false;
    auto dialog = std::make_unique<BrowseInfo>(
        olderModel ? BrowseInfo::kOlderModelList : BrowseInfo::kNewModelList, nullptr, std::string());
    dialog->m_list = list;
    startDialog(std::move(dialog));
    return true;
}

void FileReferenceManager::forgetList(FileListOwner* list)
{
    if (m_dialog && m_dialog->m_list == list)
        m_dialog->m_list = nullptr;
}

bool FileReferenceManager::browseFiles(int32_t kind, FileReferenceRequest* request, const std::string& title)
{
    if (m_dialog)
        return false;
    // Kinds not named here, such as 1 or 2, open a single file. The title takes the place of the
    // default name, which the directory and save dialogs receive but the open dialog does not.
    BrowseInfo::Kind dialogKind = kind == 0 ? BrowseInfo::kDirectory
        : kind == 3                         ? BrowseInfo::kSaveLocation
        : kind == 4                         ? BrowseInfo::kOpenSeveral
                                            : BrowseInfo::kSingleOpen;
    startDialog(std::make_unique<BrowseInfo>(dialogKind, request, title));
    return true;
}

int32_t FileReferenceManager::startDownload(
    FileReferenceRequest* request, const std::string& url, const std::string& /*defaultName*/)
{
    if (m_dialog)
        return -1;
    // The previous file is dropped before the URL is checked, so a refused URL also leaves the
    // request without a file. A refusal because of an open dialog leaves it alone.
    request->clearFile();
    std::string scheme = url.substr(0, url.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    // Without a colon, the scheme above is the whole URL, so a bare "http" needs this separate
    // test to be refused. "HTTP:" passes, as the scheme was lowered.
    if (url.find(':') == std::string::npos || (scheme != "http" && scheme != "https"))
        return -2;
    // This platform does not download files for script.
    if (m_alert)
        m_alert("Download Error", "File downloads not supported.");
    return 0;
}

int32_t FileReferenceManager::startSave(
    FileReferenceRequest* request, uint32_t totalBytes, const std::string& defaultName)
{
    if (m_dialog)
        return -1;
    // The dialog gate is held by the player thread until the save dialog ends.
    request->m_dialogGate.lock();
    request->m_gateHeld = true;
    {
        std::lock_guard<std::mutex> guard(request->m_saveLock);
        request->m_saveState = FileReferenceRequest::kIdle;
    }
    // A worker left from an earlier save is stopped before the counters are reset, or it could
    // take the new totals for its own.
    if (request->m_saveThread.isRunning())
        request->m_saveThread.stop(kThreadStopMs);
    {
        std::lock_guard<std::mutex> guard(request->m_saveLock);
        request->m_saveTotal = totalBytes;
        request->m_saveHandedOver = 0;
        // Stays false until a location is chosen, so a gate opened for any other reason makes the
        // worker end without opening a file.
        request->m_saveAllowed = false;
        request->m_saveRequested = nullptr;
    }
    // Started before the dialog, because startDialog may not return until the user has answered.
    request->m_saveThread.start(FileReferenceRequest::saveMain, request, 0, "FileReference", nullptr);
    startDialog(std::make_unique<BrowseInfo>(BrowseInfo::kSaveLocation, request, defaultName));
    return 1;
}

void FileReferenceManager::tick()
{
    if (m_dialog) {
        BrowseInfo& dialog = *m_dialog;
        int32_t state = dialog.m_state;
        FileReferenceRequest* request = dialog.m_request;
        // Only stores the result; the owner hears of it on the next tick. Created and running
        // dialogs match neither branch and are left alone.
        if (state == BrowseInfo::kReturned) {
            collectResult(dialog);
        } else if (state >= BrowseInfo::kChosen) {
            // Takes the dialog out first, so a listener can open a new one; browse and the others
            // refuse while m_dialog is set. The reference stays valid because this local owns the
            // object until the events are sent.
            std::unique_ptr<BrowseInfo> done = std::move(m_dialog);
            std::unique_ptr<FileDispatchScope> scope
                = request && request->m_owner ? request->m_owner->enterDispatch() : nullptr;
            // Opens the gate only if it is still held, as a cancel during the dialog may already
            // have opened it through stopSave.
            auto releaseGate = [&] {
                if (request && request->m_gateHeld) {
                    request->m_gateHeld = false;
                    request->m_dialogGate.unlock();
                }
            };
            if (done->m_kind == BrowseInfo::kNewModelList || done->m_kind == BrowseInfo::kOlderModelList) {
                // One new file reference per chosen path, made by the list.
                if (FileListOwner* list = done->m_list) {
                    if (state == BrowseInfo::kChosen && done->m_paths)
                        list->onListChosen(*done->m_paths);
                    else
                        list->onListCancelled();
                }
                // Matches no dialog state, so the request events below are skipped for lists.
                state = -1;
            }
            switch (state) {
            case -1:
                break;
            case BrowseInfo::kChosen:
                if (request) {
                    // Cleared before onSelect, so a listener can start a load or an upload from
                    // inside the event.
                    request->clearOperation();
                    if (request->m_owner)
                        request->m_owner->onSelect();
                    activate(request);
                }
                break;
            case BrowseInfo::kDownloadChosen:
                // No download path on this platform: the location is kept, nothing is fetched.
                if (request) {
                    if (request->m_owner)
                        request->m_owner->onSelect();
                    activate(request);
                }
                break;
            case BrowseInfo::kSaveChosen:
                if (request) {
                    {
                        std::lock_guard<std::mutex> guard(request->m_saveLock);
                        // Must be set before the gate opens: a worker that got through first would
                        // read false and give up the save. The operation stays set until
                        // handOverSave reports the end.
                        request->m_saveAllowed = true;
                    }
                    releaseGate();
                    activate(request);
                    if (request->m_owner)
                        request->m_owner->onSelect();
                }
                break;
            case BrowseInfo::kSaveCancelled:
                if (request) {
                    {
                        std::lock_guard<std::mutex> guard(request->m_saveLock);
                        request->m_saveAllowed = false;
                    }
                    // With permission withheld, opening the gate lets the waiting worker run to
                    // its early return.
                    releaseGate();
                    request->clearOperation();
                    if (request->m_owner)
                        request->m_owner->onCancel();
                }
                break;
            default:
                // Serves kCancelled and kDownloadCancelled, which hold no gate.
                if (request) {
                    request->clearOperation();
                    if (request->m_owner)
                        request->m_owner->onCancel();
                }
                break;
            }
        }
    }
    // A copy: an owner's listener may start or end requests.
    std::vector<FileReferenceRequest*> active = m_active;
    for (FileReferenceRequest* request : active) {
        // An earlier listener in this loop may have destroyed this request, and the copy would
        // still hold its pointer. Only the pointer's value is compared before it is used. Requests
        // activated during the loop wait for the next tick.
        if (std::find(m_active.begin(), m_active.end(), request) == m_active.end())
            continue;
        if (!request->m_owner) {
            // Only leaves the active list here. Destroying the request is up to whoever holds it.
            m_active.erase(std::remove(m_active.begin(), m_active.end(), request), m_active.end());
            continue;
        }
        std::unique_ptr<FileDispatchScope> scope = request->m_owner->enterDispatch();
        request->handOver();
    }
}

} // namespace tapestry
