#pragma once

#include "runtime/foundation/containers/GrowableArray.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <cstdint>

namespace tapestry {

class MediaSample;

// The locked input queue of a decode thread: samples oldest first, each holding one reference the
// queue owns. List nodes are recycled, so a steady stream allocates no nodes after start-up.
class FrameQueue {
public:
    FrameQueue();
    ~FrameQueue();
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    void push(MediaSample* sample);
    // The oldest sample (the caller takes the queue's reference), or null.
    MediaSample* popFront();
    // The sample to decode for playback position t: the newest at or before t, backed up to the
    // nearest key frame unless it is a configuration record; everything older is released and
    // counted in dropped.
    MediaSample* popUntil(uint32_t t, uint32_t* dropped);
    // Read under the queue's lock: the decode threads change it while the stream asks.
    uint32_t totalBytes();
    // The newest sample's time minus the oldest's; 0 when empty.
    uint32_t span();
    // Releases every sample, except with keepFormat the newest format change (kind 11 or 12).
    void clear(bool keepFormat);
    uint32_t count();
    uint32_t freeNodeCount() const { return m_freeNodes.count(); }

private:
    struct Node {
        MediaSample* sample;
        Node* older;
        Node* newer;
    };
    Node* takeNode();
    void unlink(Node* node);
    void recycle(Node* node);

    Node* m_front = nullptr;
    Node* m_back = nullptr;
    uint32_t m_totalBytes = 0;
    Array<Node*> m_freeNodes;
    TMutex m_lock;
};

} // namespace tapestry
