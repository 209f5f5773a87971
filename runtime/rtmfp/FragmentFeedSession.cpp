/*
 * Answers an incoming fragment flow over a return flow that is opened on first use. sendNumber and
 * sendReport both go through ensureReturnFlow, then write one message: a type byte followed by a
 * VLU or by a list of numbered options. Closing runs once, guarded by m_closed, and sends a last
 * report if the return flow is still open. splitTrailer32 stands apart and cuts a 32-byte trailer
 * off a message.
 */
#include "runtime/rtmfp/FragmentFeedSession.h"

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/MulticastStream.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Vlu.h"

namespace tapestry {

namespace {

bool appendNumberOption(uint64_t type, uint64_t value, DataBuffer* out)
{
    // Ten bytes hold any 64-bit value at 7 bits per VLU byte.
    uint8_t bytes[10];
    uint32_t n = encodeVlu(value, bytes);
    return appendOption(type, bytes, n, out);
}

constexpr uint32_t kTrailer = 32;

} // namespace

FragmentFeedSession::FragmentFeedSession(MulticastStream* stream, ReceiveFlow* incoming)
    : m_stream(retainObject(stream))
    , m_incoming(retainObject(incoming))
{
}

FragmentFeedSession::~FragmentFeedSession()
{
    // Must come before the releases, since it still uses the flows and the stream for the last
    // report. finish is called directly because the retain and release in close are meant for a
    // session that is still alive.
    finish(nullptr);
    releaseObject(m_return);
    releaseObject(m_incoming);
    releaseObject(m_stream);
}

bool FragmentFeedSession::ensureReturnFlow()
{
    // A return flow that has closed is not replaced: from then on this fails, and so do the sends.
    if (m_return)
        return m_return->isOpen();
    if (!m_incoming || !m_incoming->instance())
        return false;
    auto* metadata = new FlowMetadata();
    SendFlow* flow = nullptr;
    if (metadata->setKind(FlowMetadata::kGroupFetch))
        flow = m_incoming->instance()->openFlowInSession(
            m_incoming, metadata, kReturnBuffer, kReturnPriority, m_incoming->listener());
    releaseObject(metadata);
    if (!flow)
        return false;
    // The session keeps this reference until its destructor, even when the association below
    // fails.
    m_return = flow;
    flow->setUserData(this);
    bool associated = flow->associateWith(m_incoming);
    flow->setListener(m_incoming->listener());
    flow->setUserValue(kReturnUserValue);
    return associated;
}

bool FragmentFeedSession::buildReport(
    const uint64_t counters[kCounters], const MulticastStream& stream, const GroupRecord* record, DataBuffer* out)
{
    uint8_t type = kReport;
    if (!out->append(&type, 1))
        return false;
    // Options 13 and 14 appear only with a record. A failure at any step leaves out partly filled,
    // so the caller must drop it, as sendReport does.
    if (record && (!appendNumberOption(13, record->first, out) || !appendNumberOption(14, record->second, out)))
        return false;
    for (int i = 0; i < kCounters; ++i)
        if (!appendNumberOption(static_cast<uint64_t>(i), counters[i], out))
            return false;
    const MulticastStream::Statistics& s = stream.statistics();
    const uint64_t figures[] = { s.fragmentsPushedToPeers, s.bytesPushedToPeers, s.fragmentsRequestedByPeers,
        s.bytesRequestedByPeers, s.fragmentsPushedFromPeers, s.bytesPushedFromPeers, s.fragmentsRequestedFromPeers,
        s.bytesRequestedFromPeers };
    // The array position sets the option type, from 5 for fragmentsPushedToPeers to 12 for
    // bytesRequestedFromPeers, so reordering figures changes what the far end reads.
    for (uint64_t i = 0; i < 8; ++i)
        if (!appendNumberOption(5 + i, figures[i], out))
            return false;
    return true;
}

bool FragmentFeedSession::sendReport(const GroupRecord* record)
{
    DataBuffer message;
    if (!ensureReturnFlow() || !m_stream || !buildReport(counters, *m_stream, record, &message))
        return false;
    return m_return->write(message.data(), message.length(), nullptr);
}

bool FragmentFeedSession::sendNumber(uint64_t n)
{
    if (!ensureReturnFlow())
        return false;
    // One type byte and up to 10 bytes of VLU.
    uint8_t message[11] = { kNumber };
    uint32_t length = 1 + encodeVlu(n, message + 1);
    return m_return->write(message, length, nullptr);
}

void FragmentFeedSession::close(const GroupRecord* record)
{
    // The flows' reports may reach the owner, which may let go of this session.
    retainObject(this);
    finish(record);
    releaseObject(this);
}

void FragmentFeedSession::finish(const GroupRecord* record)
{
    if (m_closed)
        return;
    // Set before the flows are closed, so that a nested call from their callbacks returns at once.
    m_closed = true;
    if (m_incoming)
        m_incoming->close();
    if (m_return) {
        // The report has to go out before the close. Its result is ignored, as the flow closes
        // either way, and no return flow is opened just to report.
        if (m_return->isOpen())
            sendReport(record);
        m_return->close();
    }
}

bool splitTrailer32(const uint8_t* bytes, uint32_t length, ReleasePool* pool, DataBuffer** body, DataBuffer** trailer)
{
    if (!bytes || length < kTrailer || !pool)
        return false;
    auto* head = new DataBuffer();
    auto* tail = new DataBuffer();
    // The pool owns both buffers from here, so the failure path below frees nothing itself and the
    // caller must not release the results.
    pool->adopt(head);
    pool->adopt(tail);
    // A length of 100 gives a body of 68 bytes and a trailer of 32; a length of 32 leaves the body
    // empty.
    if (!head->append(bytes, length - kTrailer) || !tail->append(bytes + length - kTrailer, kTrailer))
        return false;
    *body = head;
    *trailer = tail;
    return true;
}

} // namespace tapestry
