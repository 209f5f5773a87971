#pragma once

#include "runtime/api/natives/URLStreamClientBase.h"
#include "runtime/rtmp/RemotingConnection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

class NetConnectionObject;

// The player's request that posts one remoting packet of a script NetConnection to its gateway: the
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
    static bool start(
        NetConnectionObject* connection, mvmplus::RemotingConnection& batch, const std::vector<uint8_t>& packet);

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
    RemotingRequest(NetConnectionObject* connection, mvmplus::RemotingConnection& batch);
    ~RemotingRequest() override;

    // The end of the transfer: with a response, its processing; then the batch's release.
    void finish(bool responded);
    void releaseObject();
    // Forgets the batch (and the batch this request); the batch it was, if any.
    mvmplus::RemotingConnection* unlinkBatch();

    NetConnectionObject* m_connection;
    mvmplus::RemotingConnection* m_batch;
    bool m_refused = false;
    bool m_ended = false;
};

} // namespace tapestry
