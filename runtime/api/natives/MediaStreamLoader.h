#pragma once

#include "runtime/api/natives/URLStreamClientBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class ASyncPlayer;
class NetStreamCore;
class MediaStreamLoaderList;

// The download of a stream's network URL (a progressive download): every block that arrives goes
// to the stream's media source with the announced total, and the end of the transfer (complete, or
// failed after the bytes that came) ends the source's download. It reports only while the stream
// lives and has a media source; the body of an error status is not media and is dropped. Made and
// cancelled through its list; it leaves the list when it is cancelled or its transfer has ended.
class MediaStreamLoader final : public URLStreamClientBase {
public:
    // Starts the request for the stream; false when no transfer starts.
    static bool start(MediaStreamLoaderList& list, ASyncPlayer* player, tbgc::GC* gc, const std::string& url,
        void* requester, NetStreamCore& stream);

    void* requester() const { return m_requester; }

    bool opened() override;
    void responseHeaders(const HttpHeaders& headers, int32_t status) override;
    void expectedLength(int32_t length) override;
    bool urlChanged(const char* url) override;
    void data(const uint8_t* bytes, int32_t length) override;
    void complete() override;
    void failed() override;

    ScriptPlayer* movie() override { return nullptr; }
    bool isComplete() override { return !m_transfer; }
    void cancel() override;

private:
    MediaStreamLoader(MediaStreamLoaderList& list, tbgc::GC* gc, void* requester, NetStreamCore& stream);
    ~MediaStreamLoader() override;

    // The stream's media source while the stream lives, else null.
    class StreamMediaSource* target() const;
    void finish();

    MediaStreamLoaderList* m_list;
    void* m_requester;
    NetStreamCore* m_stream;
    std::weak_ptr<bool> m_streamAlive;
    int64_t m_total = -1;
    bool m_errorStatus = false;
    bool m_ended = false;
};

// The running stream downloads of a player, so that a stream's cancelLoads and the player's end
// reach them.
class MediaStreamLoaderList {
public:
    MediaStreamLoaderList() = default;
    ~MediaStreamLoaderList() { cancelAll(); }
    MediaStreamLoaderList(const MediaStreamLoaderList&) = delete;
    MediaStreamLoaderList& operator=(const MediaStreamLoaderList&) = delete;

    // Cancels every download the requester made.
    void cancel(void* requester);
    void cancelAll();
    int32_t count() const { return int32_t(m_loaders.size()); }

private:
    friend class MediaStreamLoader;
    void add(MediaStreamLoader* loader) { m_loaders.push_back(loader); }
    void remove(MediaStreamLoader* loader);

    std::vector<MediaStreamLoader*> m_loaders;
};

} // namespace tapestry
