/*
 * Decodes one bitmap off the starting thread: start claims the store and reads the tag header, run
 * decodes and wakes the waiters, and complete or else the destructor finishes the context. The
 * store's pending, running and thread fields change here under its decode lock.
 */
#include "runtime/movie/ImageDecodeJob.h"

#include "runtime/movie/BitmapBits.h"
#include "runtime/player/CorePlayer.h"

namespace tapestry {

ImageDecodeJob::ImageDecodeJob(
    BitmapBits& store, CorePlayer* player, ASyncManager* registry, BitmapCache* cache, ContentReady contentReady)
    : BackgroundTask(player, registry)
    , m_context(std::make_unique<ImageDecodeContext>(store, player, cache, nullptr, false))
    , m_contentReady(std::move(contentReady))
    , m_store(&store)
{
}

ImageDecodeJob* ImageDecodeJob::start(BackgroundWorkManager& queue, BitmapBits& store, CorePlayer* player,
    ASyncManager* registry, BitmapCache* cache, ContentReady contentReady)
{
    {
        std::lock_guard<std::mutex> guard(store.decodeLock());
        // Test and set share one lock, so of two starts for the same store just one goes on.
        if (store.decodePending())
            return nullptr;
        store.setDecodePending(true);
    }
    auto* job = new ImageDecodeJob(store, player, registry, cache, std::move(contentReady));
    job->m_context->parseHeader(false);
    if (!queue.submit(job)) {
        job->signalDone();
        return nullptr;
    }
    return job;
}

void ImageDecodeJob::run()
{
    {
        std::lock_guard<std::mutex> guard(m_store->decodeLock());
        m_store->setDecodeRunning(true);
        m_store->setDecodeThread(std::this_thread::get_id());
    }
    if (!m_cancelled.load())
        m_context->decodeImage();
    // Also reached after a cancel, because readers wait until the pending mark is cleared.
    signalDone();
}

void ImageDecodeJob::signalDone()
{
    {
        std::lock_guard<std::mutex> guard(m_store->decodeLock());
        m_store->setDecodeRunning(false);
        m_store->setDecodePending(false);
        m_store->setDecodeThread(std::thread::id());
    }
    m_store->decodeDone().notify_all();
}

void ImageDecodeJob::complete()
{
    if (m_cancelled.load())
        return;
    m_context->finish();
    m_finished = true;
    if (m_contentReady)
        m_contentReady();
}

ImageDecodeJob::~ImageDecodeJob()
{
    m_cancelled.store(true);
    // A cancelled complete returns before m_finished is set, so the context is finished here
    // instead, once a running decode has left it.
    if (!m_finished) {
        {
            std::unique_lock<std::mutex> guard(m_store->decodeLock());
            m_store->decodeDone().wait(guard, [this] { return !m_store->decodeRunning(); });
        }
        m_context->finish();
    }
}

} // namespace tapestry
