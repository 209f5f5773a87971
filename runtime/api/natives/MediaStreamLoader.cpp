// The progressive download of a NetStream's network URL: the transfer's blocks go to the stream's
// media source as they arrive, so that playback runs while the rest still downloads.

#include "runtime/api/natives/MediaStreamLoader.h"

#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamPlayer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tapestry {

namespace {

// A Content-Length of up to 63 bits (the transfer's own expected length stops at 2 GB).
int64_t announcedLength(const HttpHeaders& headers)
{
    std::string value;
    if (!headers.getValue("Content-Length", value) || value.empty())
        return -1;
    errno = 0;
    char* end = nullptr;
    long long length = std::strtoll(value.c_str(), &end, 10);
    if (errno != 0 || end == value.c_str() || length < 0)
        return -1;
    return int64_t(length);
}

} // namespace

bool MediaStreamLoader::start(MediaStreamLoaderList& list, ASyncPlayer* player, tbgc::GC* gc, const std::string& url,
    void* requester, NetStreamCore& stream)
{
    if (!player || !gc)
        return false;
    auto* loader = new MediaStreamLoader(list, gc, requester, stream);
    URLStreamRequest request;
    request.url = url;
    request.callerVersion = stream.player() ? stream.player()->contentVersion() : request.callerVersion;
    bool started;
    {
        // A small local file may be read and complete within the start.
        LifeScope scope(loader);
        list.add(loader);
        started = loader->startTransfer(player, request);
        if (!started)
            loader->cancel();
    }
    // The loader may be gone already (a local file read and completed within the start).
    return started;
}

MediaStreamLoader::MediaStreamLoader(MediaStreamLoaderList& list, tbgc::GC* gc, void* requester, NetStreamCore& stream)
    : URLStreamClientBase(gc)
    , m_list(&list)
    , m_requester(requester)
    , m_stream(&stream)
    , m_streamAlive(stream.alive)
{
}

MediaStreamLoader::~MediaStreamLoader()
{
    if (m_list)
        m_list->remove(this);
}

StreamMediaSource* MediaStreamLoader::target() const
{
    if (isCancelled() || m_streamAlive.expired() || !*m_streamAlive.lock())
        return nullptr;
    return m_stream->mediaSource;
}

bool MediaStreamLoader::opened() { return !isCancelled(); }

void MediaStreamLoader::responseHeaders(const HttpHeaders& headers, int32_t status)
{
    if (isCancelled())
        return;
    m_status = status;
    m_errorStatus = status >= 400;
    int64_t length = announcedLength(headers);
    if (length > 0)
        m_total = length;
}

void MediaStreamLoader::expectedLength(int32_t length)
{
    if (length > 0 && m_total <= 0)
        m_total = length;
}

bool MediaStreamLoader::urlChanged(const char* url)
{
    if (isCancelled())
        return false;
    if (url)
        m_url = url;
    return true;
}

void MediaStreamLoader::data(const uint8_t* bytes, int32_t length)
{
    if (isCancelled() || m_ended || m_errorStatus || length <= 0)
        return;
    ReportScope scope(this);
    StreamMediaSource* source = target();
    if (!source)
        return;
    const uint64_t total = m_total > 0 ? uint64_t(m_total) : 0;
    source->addRef();
    source->onDownloadData(bytes, uint32_t(length), uint32_t(total), uint32_t(total >> 32));
    source->release();
}

void MediaStreamLoader::complete() { finish(); }

// A transfer cut short ends the download with what arrived: the source plays that much (or, when
// nothing came, reports the stream as not found).
void MediaStreamLoader::failed() { finish(); }

void MediaStreamLoader::finish()
{
    if (isCancelled() || m_ended)
        return;
    m_ended = true;
    {
        ReportScope scope(this);
        if (StreamMediaSource* source = target()) {
            source->addRef();
            source->onDownloadEnd();
            source->release();
        }
        // The status handler may have cancelled the load.
        if (!isCancelled())
            cancel();
    }
}

void MediaStreamLoader::cancel()
{
    if (beginCancel())
        return;
    if (m_list) {
        m_list->remove(this);
        m_list = nullptr;
    }
    endCancel();
}

void MediaStreamLoaderList::cancel(void* requester)
{
    // A cancel removes the loader from the list: walk a copy.
    const std::vector<MediaStreamLoader*> loaders = m_loaders;
    for (MediaStreamLoader* loader : loaders) {
        if (loader->requester() == requester
            && std::find(m_loaders.begin(), m_loaders.end(), loader) != m_loaders.end())
            loader->cancel();
    }
}

void MediaStreamLoaderList::cancelAll()
{
    while (!m_loaders.empty())
        m_loaders.front()->cancel();
}

void MediaStreamLoaderList::remove(MediaStreamLoader* loader)
{
    m_loaders.erase(std::remove(m_loaders.begin(), m_loaders.end(), loader), m_loaders.end());
}

} // namespace tapestry
