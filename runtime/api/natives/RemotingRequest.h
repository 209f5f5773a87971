#pragma once

#include "runtime/api/natives/URLStreamClientBase.h"
#include "runtime/rtmp/RemotingConnection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tbgc {
class RCObject;
} // namespace tbgc

namespace tapestry {

class CorePlayer;
class SecurityContext;

// What a posted packet needs of the connection object that made it (a script NetConnection or the
// older model's): the object, which the request holds until it ends, the player whose URL streams
// post it, and the security context its response is processed in (asked again when it comes).
class RemotingRequestOwner {
public:
    virtual ~RemotingRequestOwner() = default;
    virtual tbgc::RCObject* object() = 0;
    virtual CorePlayer* player() = 0;
    virtual SecurityContext* context() = 0;
};

// The player's request that posts one remoting packet of a NetConnection to its gateway: the
// packet goes as a binary POST body of type "application/x-amf" in the player's stream queue, the
// response bytes go to the batch, and its end processes them in the connection's security context
// (a status that is not 2xx, a failed transfer or a body over the limit is no response). The
// request then lets go of its batch, which leaves its core's list. While it runs it keeps the
// connection object alive; it ends without a word when the batch goes first.
class RemotingRequest final : public URLStreamClientBase, public mvmplus::RemotingRequestLink {
public:
    // The most a response may hold.
    static constexpr uint64_t kResponseLimit = 16u * 1024 * 1024;

    // Posts the packet for the batch; false when no transfer starts.
    static bool start(std::unique_ptr<RemotingRequestOwner> owner, mvmplus::RemotingConnection& batch,
        const std::vector<uint8_t>& packet);

    bool gcTrace(tbgc::GC* gc) override;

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

    void batchGone() override;

private:
    RemotingRequest(std::unique_ptr<RemotingRequestOwner> owner, mvmplus::RemotingConnection& batch);
    ~RemotingRequest() override;

    // The end of the transfer: with a response, its processing; then the batch's release.
    void finish(bool responded);
    void releaseObject();
    // Forgets the batch (and the batch this request); the batch it was, if any.
    mvmplus::RemotingConnection* unlinkBatch();

    // Null once the request let its object go.
    std::unique_ptr<RemotingRequestOwner> m_owner;
    mvmplus::RemotingConnection* m_batch;
    bool m_refused = false;
    bool m_ended = false;
};

} // namespace tapestry
