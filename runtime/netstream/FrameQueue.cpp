/*
 * Holds samples in a locked, doubly linked list between the code that receives them and the thread
 * that decodes them. Samples enter at the back and leave from the front, either one by one or up
 * to a playback time. Each unlink keeps the byte total in step with the list, and the emptied node
 * goes to a free list for the next push. The private helpers take no lock themselves, so their
 * callers hold it around them.
 */
#include "runtime/netstream/FrameQueue.h"

#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/StreamLocks.h"

namespace tapestry {

FrameQueue::FrameQueue()
    : m_freeNodes(8, true)
{
}

FrameQueue::~FrameQueue()
{
    clear(false);
    for (uint32_t i = 0; i < m_freeNodes.count(); ++i)
        delete m_freeNodes[i];
}

FrameQueue::Node* FrameQueue::takeNode()
{
    if (m_freeNodes.count())
        return m_freeNodes.removeLast();
    return new Node();
}

void FrameQueue::recycle(Node* node)
{
    node->sample = nullptr;
    node->older = node->newer = nullptr;
    m_freeNodes.append(node);
}

// Reads the sample's length, so it must run before the sample is released and before recycle
// clears the node.
void FrameQueue::unlink(Node* node)
{
    if (node->older)
        node->older->newer = node->newer;
    else
        m_front = node->newer;
    if (node->newer)
        node->newer->older = node->older;
    else
        m_back = node->older;
    m_totalBytes -= node->sample->length;
}

void FrameQueue::push(MediaSample* sample)
{
    if (!sample)
        return;
    StreamLock held(m_lock);
    Node* node = takeNode();
    node->sample = sample;
    node->older = m_back;
    node->newer = nullptr;
    if (m_back)
        m_back->newer = node;
    else
        m_front = node;
    m_back = node;
    m_totalBytes += sample->length;
}

MediaSample* FrameQueue::popFront()
{
    StreamLock held(m_lock);
    Node* node = m_front;
    if (!node)
        return nullptr;
    unlink(node);
    MediaSample* sample = node->sample;
    recycle(node);
    return sample;
}

MediaSample* FrameQueue::popUntil(uint32_t t, uint32_t* dropped)
{
    StreamLock held(m_lock);
    uint32_t count = 0;
    if (dropped)
        *dropped = 0;
    Node* node = m_front;
    if (!node)
        return nullptr;
    // With samples at 0 (key frame), 40 and 80 and t at 50, the walk stops at 80, steps back to 40
    // and then to the key frame at 0, so nothing is dropped. A configuration record stops the
    // walk, so it is not passed over.
    while (node->newer && node->sample->priority != MediaSample::kConfiguration && node->sample->presentationTime() < t)
        node = node->newer;
    if (node->sample->presentationTime() > t && node->older)
        node = node->older;
    if (node->sample->priority != MediaSample::kConfiguration) {
        while (node->older && node->sample->priority != MediaSample::kKeyFrame)
            node = node->older;
    }
    while (m_front != node) {
        Node* old = m_front;
        unlink(old);
        old->sample->release();
        recycle(old);
        ++count;
    }
    unlink(node);
    MediaSample* sample = node->sample;
    recycle(node);
    if (dropped)
        *dropped = count;
    return sample;
}

uint32_t FrameQueue::totalBytes()
{
    StreamLock held(m_lock);
    return m_totalBytes;
}

uint32_t FrameQueue::span()
{
    StreamLock held(m_lock);
    if (!m_front)
        return 0;
    return m_back->sample->timeMs - m_front->sample->timeMs;
}

uint32_t FrameQueue::count()
{
    StreamLock held(m_lock);
    uint32_t n = 0;
    for (Node* node = m_front; node; node = node->newer)
        ++n;
    return n;
}

void FrameQueue::clear(bool keepFormat)
{
    StreamLock held(m_lock);
    bool kept = false;
    Node* node = m_back;
    while (node) {
        // Read first because recycle clears the links. Walking from the back makes the first
        // format record met the newest.
        Node* older = node->older;
        int32_t kind = node->sample->kind;
        if (keepFormat && !kept && (kind == MediaSample::kAudioFormat || kind == MediaSample::kVideoFormat)) {
            kept = true;
        } else {
            unlink(node);
            node->sample->release();
            recycle(node);
        }
        node = older;
    }
}

} // namespace tapestry
