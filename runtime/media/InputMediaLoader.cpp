/*
 * Runs a media stream's loading on a thread of its own and reports it on the player's side. The
 * thread makes the source's bytes, then raises m_loaded step by step, leaving pending flags under
 * m_lock and posting one argument-less message; handleNotification collects those flags and calls
 * the listeners. Reading never moves data between threads: read() copies from the source up to
 * m_loaded, so m_readPos <= m_loaded holds throughout. An open, a close or the destructor steers
 * the thread through m_closeRequested and m_wake.
 */
#include "runtime/media/InputMediaLoader.h"

namespace tapestry {

namespace {

// Carries no data: what happened is in the loader's pending flags, so one message can report
// several changes at once.
class LoaderNotification final : public NetworkASyncMessageImpl {
public:
    void run(NetworkASync* target) override { static_cast<InputMediaLoader*>(target)->handleNotification(); }
};

} // namespace

// A source that has not loaded yet reports 0, so m_total gets its real value in threadMain after
// the load.
InputMediaLoader::InputMediaLoader(ASyncPlayer* player, ASyncManager* registry, std::unique_ptr<MediaSource> source)
    : NetworkASync(player, registry)
    , m_source(std::move(source))
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_total = m_source ? m_source->availableSize() : 0;
}

// The thread uses this object's members, so it is told to stop, woken in case it waits, and joined
// before any of them goes. The handle is nulled first, which lets the stream object see that the
// loader is gone.
InputMediaLoader::~InputMediaLoader()
{
    *m_handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closeRequested = true;
    }
    m_wake.notify_all();
    joinThread();
}

void InputMediaLoader::joinThread()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool InputMediaLoader::isFinished()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return isCancelled() && !m_threadRunning;
}

// The caller holds m_lock. While a message is outstanding a further one would add nothing, as the
// handler reads all flags when it runs.
void InputMediaLoader::postNotification()
{
    if (m_notificationPosted)
        return;
    m_notificationPosted = true;
    postMessage(new LoaderNotification());
}

// Three cases: a start whose load is not done yet simply continues; a thread still releasing bytes
// is reused, as clearing the close request and both counters makes it begin again at byte 0;
// otherwise a new thread starts.
void InputMediaLoader::open()
{
    if (!m_closed)
        return;
    std::unique_lock<std::mutex> held(m_lock);
    m_closeRequested = false;
    if (!m_startRequested) {
        // A thread that already ended its run is joined before the next starts.
        if (!m_threadRunning && m_thread.joinable()) {
            held.unlock();
            m_thread.join();
            held.lock();
        }
        m_loaded = 0;
        m_readPos = 0;
        if (!m_threadRunning) {
            m_startRequested = true;
            m_threadRunning = true;
            setIdle(false);
            try {
                m_thread = std::thread([this] { threadMain(); });
            } catch (const std::system_error&) {
                // Undoes the start and reports the failure as an ordinary I/O error, through the
                // same message the thread would have used.
                m_threadRunning = false;
                m_startRequested = false;
                setIdle(true);
                m_errorPending = true;
                postNotification();
            }
        }
    }
    m_closed = false;
}

void InputMediaLoader::close()
{
    if (m_closed)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closeRequested = true;
    }
    m_wake.notify_all();
    m_closed = true;
}

void InputMediaLoader::streamGone()
{
    m_events = nullptr;
    // Also when the stream counts as closed: a run that an earlier close's notification overtook
    // must stop, or its thread would wait for the player for ever.
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closeRequested = true;
    }
    m_wake.notify_all();
    m_closed = true;
    cancel();
}

void InputMediaLoader::threadMain()
{
    // Must be called with m_lock held: open() relies on m_threadRunning being false only when the
    // thread has nothing left to do but return.
    auto finish = [this] {
        m_threadRunning = false;
        setIdle(true);
    };
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_source) {
            m_errorPending = true;
            postNotification();
            finish();
            return;
        }
    }
    // Runs without the lock, so the player's calls are not held up while the bytes are made.
    if (!m_source->load()) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_errorPending = true;
        postNotification();
        finish();
        return;
    }
    std::unique_lock<std::mutex> held(m_lock);
    m_total = m_source->availableSize();
    m_startRequested = false;
    int32_t unhandledTurns = 0;
    // With a total of 20000, m_loaded goes 8192, 16384, 20000; the last step is cut to the total
    // and raises progress and complete together. The lock is held except while yielding or
    // waiting.
    for (;;) {
        if (m_closeRequested) {
            m_closeRequested = false;
            m_closePending = true;
            postNotification();
            break;
        }
        // Reached with an empty source, where 0 >= 0 completes the run without a progress event.
        if (m_loaded >= m_total) {
            m_completePending = true;
            postNotification();
            break;
        }
        if (m_progressPending) {
            // The first three unhandled turns yield, the fourth waits. m_closeRequested was tested
            // under the same unbroken lock, so a close cannot slip in between that test and the
            // wait and go unnoticed.
            if (++unhandledTurns >= kTurnsBeforeWaiting) {
                m_loaderWaiting = true;
                m_wake.wait(held);
                m_loaderWaiting = false;
            } else {
                held.unlock();
                std::this_thread::yield();
                held.lock();
            }
            continue;
        }
        m_progressPending = true;
        m_loaded += kStep;
        if (m_loaded >= m_total) {
            m_loaded = m_total;
            m_completePending = true;
            postNotification();
            break;
        }
        postNotification();
        unhandledTurns = 0;
    }
    finish();
}

void InputMediaLoader::handleNotification()
{
    if (!m_events) {
        close();
        return;
    }
    bool error = false;
    bool progress = false;
    bool complete = false;
    bool closing = false;
    uint32_t progressValue = 0;
    uint32_t total = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Cleared before the flags are read, under the same lock: a flag the thread sets later
        // posts a new message.
        m_notificationPosted = false;
        // An error overrides whatever progress or completion was pending with it.
        if (m_errorPending) {
            m_errorPending = false;
            m_progressPending = false;
            m_completePending = false;
            error = true;
        } else {
            if (m_progressPending) {
                progressValue = m_loaded;
                // No progress event when the reader has already taken everything released, except
                // on the last step.
                progress = progressValue != m_readPos || m_completePending;
                m_progressPending = false;
            }
            // The end of a run closes the stream unless a later open started the next run.
            if (m_completePending) {
                m_completePending = false;
                m_closed = m_closed || !m_threadRunning;
                complete = true;
            }
            if (m_closePending) {
                m_closePending = false;
                m_closed = m_closed || !m_threadRunning;
                closing = true;
            }
        }
        total = m_total;
    }
    // Each listener may close the stream or let its object go.
    if (error && m_events)
        m_events->mediaIoError();
    if (progress && m_events)
        m_events->mediaProgress(progressValue, total);
    if (complete && m_events)
        m_events->mediaComplete();
    if (closing && m_events)
        m_events->mediaClose();
    {
        // Follows the listeners, so a waiting thread resumes after they have run. A thread that is
        // still yielding notices the cleared m_progressPending by itself.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_loaderWaiting)
            m_wake.notify_all();
    }
    // Cancelling lets isFinished() turn true once the thread has ended.
    if (error) {
        close();
        cancel();
    }
}

bool InputMediaLoader::isOpenForReading()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_source && m_source->isLoaded();
}

uint32_t InputMediaLoader::bytesAvailable()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loaded - m_readPos;
}

uint32_t InputMediaLoader::readPosition()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_readPos;
}

uint32_t InputMediaLoader::total()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_total;
}

// All or nothing: with 8192 bytes released and 8000 read, a request for 200 fails and leaves the
// position at 8000. A request for 0 bytes succeeds even without a source.
bool InputMediaLoader::read(uint8_t* destination, uint32_t n)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (n == 0)
        return true;
    if (!m_source || m_loaded - m_readPos < n || !m_source->readAt(destination, m_readPos, n))
        return false;
    m_readPos += n;
    return true;
}

} // namespace tapestry
