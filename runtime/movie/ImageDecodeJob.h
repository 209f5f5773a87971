#pragma once

#include "runtime/movie/ImageDecodeContext.h"
#include "runtime/services/BackgroundWorkManager.h"

#include <atomic>
#include <functional>
#include <memory>

namespace tapestry {

class BitmapBits;
class BitmapCache;
class CorePlayer;

// The background decode of a loaded image: the header pass runs when the job starts, the decode on
// the player's background work queue, and the finish (cache, deferred frees, abort) with the
// loader's content-ready notice on the main thread. While the decode is pending the store's readers
// wait for it; a free asked for meanwhile is applied by the finish.
class ImageDecodeJob final : public BackgroundTask {
public:
    using ContentReady = std::function<void()>;

    // Null when a decode of the store is already pending; otherwise the submitted job.
    static ImageDecodeJob* start(BackgroundWorkManager& queue, BitmapBits& store, CorePlayer* player,
        ASyncManager* registry, BitmapCache* cache, ContentReady contentReady);

    // Stops the job from decoding or completing (the loader's unload, close and load).
    void cancelJob() { m_cancelled.store(true); }

    void run() override;
    void complete() override;
    // Cancelled before it completed: waits for a running decode, then finishes the context.
    ~ImageDecodeJob() override;

private:
    ImageDecodeJob(
        BitmapBits& store, CorePlayer* player, ASyncManager* registry, BitmapCache* cache, ContentReady contentReady);
    void signalDone();

    std::unique_ptr<ImageDecodeContext> m_context;
    ContentReady m_contentReady;
    std::atomic<bool> m_cancelled { false };
    bool m_finished = false;
    BitmapBits* m_store;
};

} // namespace tapestry
