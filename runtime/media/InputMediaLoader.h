#pragma once

#include "runtime/foundation/platform/NetworkASync.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace tapestry {

// The bytes of a picked or taken medium: made ready once (an image is encoded then), read at any
// offset afterwards.
class MediaSource {
public:
    virtual ~MediaSource() = default;
    // Makes the bytes; false when they cannot be made.
    virtual bool load() = 0;
    virtual bool isLoaded() = 0;
    // 0 before the load.
    virtual uint32_t availableSize() = 0;
    // False when the range is not all there.
    virtual bool readAt(uint8_t* destination, uint32_t offset, uint32_t length) = 0;
};

// What the media stream's script object hears, on the player's thread.
class InputMediaEvents {
public:
    virtual void mediaIoError() = 0;
    virtual void mediaProgress(uint32_t loaded, uint32_t total) = 0;
    virtual void mediaComplete() = 0;
    virtual void mediaClose() = 0;

protected:
    ~InputMediaEvents() = default;
};

// The loader of a media stream: a thread of its own makes the source's bytes, then releases them to
// the reader in steps of 8192 bytes, one progress event a step, waiting for the player to have
// handled a step (its listeners run) before the next; the stream ends with "complete", or "close"
// when the script closes it. The thread never touches script objects: it sets flags under the lock
// and posts at most one notification at a time. A target of the message registry, deleted by its
// reaper once cancelled with its thread ended.
class InputMediaLoader final : public NetworkASync {
public:
    static constexpr uint32_t kStep = 8192;
    // Turns in a row the thread finds its step unhandled before it waits.
    static constexpr int32_t kTurnsBeforeWaiting = 4;

    InputMediaLoader(ASyncPlayer* player, ASyncManager* registry, std::unique_ptr<MediaSource> source);
    ~InputMediaLoader() override;

    // The stream object's events (null: it went; the loader then closes at its next notification).
    void setEvents(InputMediaEvents* events) { m_events = events; }
    // Starts loading from byte 0 unless a start is pending; nothing while open.
    void open();
    // Asks the thread to stop; the "close" event follows.
    void close();
    // The stream object went: closed and cancelled.
    void streamGone();

    // Whether reads may go on: there is a source and its bytes were made.
    bool isOpenForReading();
    uint32_t bytesAvailable();
    // The bytes read since the load started.
    uint32_t readPosition();
    // n bytes at the read position; false (nothing read) when fewer were released.
    bool read(uint8_t* destination, uint32_t n);
    uint32_t total();
    bool closed() const { return m_closed; }
    // Points at the loader while it exists (null once it is deleted), for its stream object, which
    // may outlive it or go first.
    std::shared_ptr<InputMediaLoader*> handle() const { return m_handle; }

    // The player's side of a notification.
    void handleNotification();
    bool isFinished() override;

private:
    void threadMain();
    void postNotification(); // under m_lock
    void joinThread();

    std::unique_ptr<MediaSource> m_source;
    InputMediaEvents* m_events = nullptr;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_closeRequested = false;
    bool m_startRequested = false;
    bool m_notificationPosted = false;
    bool m_loaderWaiting = false;
    bool m_progressPending = false;
    bool m_closePending = false;
    bool m_completePending = false;
    bool m_errorPending = false;
    uint32_t m_loaded = 0;
    uint32_t m_readPos = 0;
    uint32_t m_total = 0;
    bool m_closed = true;
    bool m_threadRunning = false;
    std::thread m_thread;
    std::shared_ptr<InputMediaLoader*> m_handle = std::make_shared<InputMediaLoader*>(this);
};

} // namespace tapestry
