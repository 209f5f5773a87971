#include "runtime/net/PlayerLoadStream.h"

#include "runtime/net/UrlResolution.h"

#include <cctype>

namespace tapestry {

PlayerLoadReceiverKind playerLoadReceiverKind(uint32_t flags)
{
    if (flags & 0x400)
        return PlayerLoadReceiverKind::kTargetClip;
    if (flags & 0x8)
        return PlayerLoadReceiverKind::kRootMovie;
    if (flags & 0x4000)
        return PlayerLoadReceiverKind::kTargetValue;
    if (flags & 0x2000)
        return PlayerLoadReceiverKind::kFlaggedZero;
    if (flags & 0x4)
        return PlayerLoadReceiverKind::kFlaggedOne;
    if (flags & 0x80)
        return PlayerLoadReceiverKind::kPlainMovie;
    if (flags & 0x20)
        return PlayerLoadReceiverKind::kSelfParented;
    if (flags & 0x100)
        return flags & 0x1000 ? PlayerLoadReceiverKind::kLevelSound : PlayerLoadReceiverKind::kLevel;
    return PlayerLoadReceiverKind::kLevelOrPath;
}

PlayerLoadStreamClient::PlayerLoadStreamClient(
    std::unique_ptr<PlayerLoadReceiver> receiver, std::unique_ptr<PlayerLoadListener> listener, std::string requestUrl)
    : m_receiver(std::move(receiver))
    , m_listener(std::move(listener))
    , m_url(std::move(requestUrl))
{
}

bool PlayerLoadStreamClient::isDeliverable(uint32_t loadFlags, bool hasReceiver, bool targetIsLevelZero)
{
    constexpr uint32_t kKindBits = 0x4 | 0x8 | 0x20 | 0x80 | 0x100 | 0x400 | 0x2000 | 0x4000;
    return !hasReceiver && !(loadFlags & kKindBits) && targetIsLevelZero;
}

int32_t PlayerLoadStreamClient::status() const { return m_transfer ? m_transfer->status() : m_status; }

void PlayerLoadStreamClient::expectedLength(int32_t length)
{
    if (m_ended)
        return;
    m_receiver->expectLength(length);
    int32_t code = status();
    if (m_listener && !m_started && (code == 0 || (code >= 200 && code <= 299))) {
        m_started = true;
        m_listener->onLoadStart();
    }
}

bool PlayerLoadStreamClient::urlChanged(const char* url)
{
    if (m_ended)
        return true;
    std::string target = url ? url : "";
    // The old URL's query goes on when the new one has none; an archive URL is cut at '!'.
    size_t query = m_url.find('?');
    if (target.find('?') == std::string::npos && query != std::string::npos)
        target += m_url.substr(query);
    if (target.size() > 6 && target.compare(0, 6, "mhtml:") == 0) {
        size_t bang = target.find('!');
        if (bang != std::string::npos)
            target.erase(bang);
    }
    if (hasParentTraversal(target.c_str(), true)) {
        failed();
        return false;
    }
    m_url = target;
    m_receiver->setRequestUrl(m_url);
    return true;
}

void PlayerLoadStreamClient::data(const uint8_t* bytes, int32_t length)
{
    if (m_ended || length <= 0)
        return;
    m_receiver->append(bytes, length);
    if (m_listener && !m_receiver->isDone()) {
        int32_t loaded = m_receiver->bytesLoaded();
        int32_t total = m_receiver->bytesTotal();
        m_listener->onLoadProgress(loaded < 0 ? 0 : loaded, total < 0 ? 0 : total);
    }
}

void PlayerLoadStreamClient::complete()
{
    if (m_ended || m_receiver->isParsing())
        return;
    m_receiver->complete();
    int32_t code = status();
    if (m_listener) {
        if (code == 404 || m_receiver->hasFailed()) {
            m_listener->onLoadError(m_started ? "LoadNeverCompleted" : "URLNotFound", code);
            m_listener.reset();
        } else {
            m_listener->onLoadComplete(code);
            // The record passes to the receiving movie.
            m_completed = true;
            m_listener.reset();
        }
    }
    end();
}

void PlayerLoadStreamClient::failed()
{
    if (m_ended || m_failing)
        return;
    m_failing = true;
    m_receiver->fail();
    if (m_listener && !m_completed)
        m_listener->onLoadError(m_started ? "LoadNeverCompleted" : "URLNotFound", status());
    m_listener.reset();
    end();
}

void PlayerLoadStreamClient::end()
{
    m_ended = true;
    if (m_transfer && !m_transfer->isCancelled())
        m_transfer->cancel();
}

} // namespace tapestry
