/*
 * Passes a download's bytes to the owner's sink and reports progress and the outcome. A redirect
 * may set m_permissionPending, and bytes then collect in m_held until permissionAnswer writes or
 * drops them. If the transfer completes meanwhile, m_transferEnded remembers it and the answer
 * finishes the download. Success, failure and denial all lead to end(), after which further data
 * and answers are ignored.
 */
#include "runtime/net/DownloadStream.h"

#include "runtime/platform/TelemetrySpanWithInt.h"

namespace tapestry {

namespace {

constexpr size_t kFirstHoldBytes = 65536;
constexpr int64_t kProgressAfterBytes = 12;

} // namespace

DownloadStreamClient::DownloadStreamClient(DownloadOwner& owner, std::string requestUrl)
    : m_owner(owner)
    , m_url(std::move(requestUrl))
{
}

DownloadStreamClient::~DownloadStreamClient()
{
    // The transfer is a plain pointer, not owned, so it must still exist here if the download has
    // not ended.
    if (!m_ended && m_transfer && !m_transfer->isCancelled())
        m_transfer->cancel();
}

bool DownloadStreamClient::opened()
{
    if (m_ended)
        return false;
    m_owner.notify(DownloadOwner::kOpen);
    return true;
}

void DownloadStreamClient::expectedLength(int32_t length)
{
    // The first value reported is the one the progress names.
    if (m_lengthKnown)
        return;
    m_lengthKnown = true;
    m_expected = length;
}

bool DownloadStreamClient::urlChanged(const char* url)
{
    if (m_ended)
        return true;
    m_url = changedStreamUrl(m_url, url);
    // Pending before the question: the owner may answer within it.
    m_permissionPending = true;
    // False means that no answer will come, so staying pending would hold the bytes for good.
    if (!m_owner.requestPermission(m_url))
        m_permissionPending = false;
    // A denial given inside the request has already ended the download, which makes this false.
    return !m_ended;
}

void DownloadStreamClient::data(const uint8_t* bytes, int32_t length)
{
    if (m_ended || length <= 0)
        return;
    if (m_permissionPending) {
        size_t needed = m_held.size() + static_cast<size_t>(length);
        if (needed > m_held.capacity()) {
            size_t capacity = m_held.capacity() ? m_held.capacity() : kFirstHoldBytes;
            // Grows by a quarter at a time: 65536, 81920, 102400, so 90000 bytes reserve 102400.
            while (capacity < needed)
                capacity = capacity + capacity / 4;
            m_held.reserve(capacity);
        }
        m_held.insert(m_held.end(), bytes, bytes + length);
        return;
    }
    write(bytes, length);
}

TelemetrySink* DownloadStreamClient::telemetry() const
{
    ASyncPlayer* player = m_transfer ? m_transfer->player() : nullptr;
    return player ? player->telemetrySink() : nullptr;
}

void DownloadStreamClient::write(const uint8_t* bytes, int32_t length)
{
    if (m_writeFailed)
        return;
    TelemetrySpanWithInt span(telemetry(), ".network.loader.download", false, static_cast<int32_t>(m_loadFlags));
    if (!m_sink)
        m_sink = m_owner.openSink();
    if (!m_sink || !m_sink->write(bytes, length)) {
        // The owner hears of the failed write once; the transfer's end then fails nothing more.
        m_writeFailed = true;
        m_owner.notify(DownloadOwner::kError, DownloadOwner::kWriteFailed);
        return;
    }
    m_written += length;
    // The total counts, not the block: two blocks of 8 bytes give one report, of 16.
    if (m_written >= kProgressAfterBytes)
        m_owner.progress(m_written, m_expected);
}

void DownloadStreamClient::complete()
{
    if (m_ended)
        return;
    m_transferEnded = true;
    // Held bytes are still unwritten; permissionAnswer calls finish once they are.
    if (m_permissionPending)
        return;
    finish();
}

void DownloadStreamClient::finish()
{
    // write has already reported this error.
    if (m_writeFailed) {
        end();
        return;
    }
    // An empty download still makes its file.
    if (!m_sink)
        m_sink = m_owner.openSink();
    bool finished = m_sink && m_owner.finishSink(std::move(m_sink));
    if (finished)
        m_owner.notify(DownloadOwner::kComplete);
    else
        m_owner.notify(DownloadOwner::kError, DownloadOwner::kWriteFailed);
    end();
}

void DownloadStreamClient::failed()
{
    if (m_ended)
        return;
    if (!m_owner.isShuttingDown() && !m_writeFailed)
        m_owner.notify(DownloadOwner::kError, DownloadOwner::kWriteFailed);
    end();
}

void DownloadStreamClient::permissionAnswer(bool allowed)
{
    if (m_ended || !m_permissionPending)
        return;
    m_permissionPending = false;
    std::vector<uint8_t> held;
    // The swap also gives up the buffer's capacity in m_held.
    held.swap(m_held);
    if (!allowed) {
        // A sink exists here when bytes were written before the redirect.
        if (m_sink)
            m_owner.releaseSink(std::move(m_sink));
        m_owner.notify(DownloadOwner::kError, DownloadOwner::kPermissionDenied);
        end();
        return;
    }
    // Held bytes must reach the sink before finish hands it over.
    if (!held.empty())
        write(held.data(), static_cast<int32_t>(held.size()));
    if (m_transferEnded)
        finish();
}

void DownloadStreamClient::end()
{
    // Set before the cancel, so a callback made from within it finds the download ended.
    m_ended = true;
    m_sink.reset();
    if (m_transfer && !m_transfer->isCancelled())
        m_transfer->cancel();
}

} // namespace tapestry
