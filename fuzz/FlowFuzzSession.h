/*
 * Builds an endpoint with its own instance, socket and certificate, and opens responder sessions
 * on it without a handshake over the wire. The Endpoint constructor takes the certificate from a
 * second adapter; openResponderSession then fills a keying job by hand, gives it to a new session
 * and runs the host's jobs. A missing certificate, a refused key or a refused job aborts the
 * process, so no target runs on a half-open session.
 */
#pragma once

// An endpoint under fuzzing with an open responder session keyed with a fixed key, shared by the
// flow fuzz targets.
#include "FlowFuzzHost.h"
#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/Session.h"
#include "runtime/rtmfp/StartupSession.h"
#include "tests/runtime/rtmfp/TestFlows.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace flowfuzz {

using namespace tapestry;

struct Endpoint {
    Endpoint()
    {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        // The caller has to free the returned buffer, so its bytes are copied into the vector
        // before runtimeFree.
        if (!initiator->ownCertificate(&bytes, &length))
            std::abort();
        certificate.assign(bytes, bytes + length);
        tbgc::runtimeFree(bytes);
        peer.assign(peerBytes);
    }

    FlowFuzzHost host;
    test::RecordingFlowListener listener;
    NetFlowMetadataCodec codec;
    CryptoAdapter* crypto = new CryptoAdapter(false, nullptr, nullptr);
    CryptoAdapter* initiator = new CryptoAdapter(false, nullptr, nullptr);
    // Members initialise in declaration order: the instance needs the host, listener, codec and
    // crypto above it, and the socket needs the instance.
    RtmfpInstance* instance = new RtmfpInstance(&host, &listener, crypto, &codec);
    int32_t socket = instance->addSocket(1);
    std::vector<uint8_t> certificate;
    uint8_t peerBytes[16] = { 16, NetAddress::kIPv4, 0x9c, 0x41, 127, 0, 0, 1 };
    NetAddress peer;
};

inline const uint8_t kFixedKey[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };

// An open responder session keyed with the fixed key.
inline Session* openResponderSession(Endpoint& endpoint)
{
    CryptoAdapter* crypto = endpoint.crypto;
    auto* job = new IIKeyingJob(crypto);
    job->certificate
        = crypto->parseCertificate(endpoint.certificate.data(), static_cast<uint32_t>(endpoint.certificate.size()));
    job->crypto = crypto->newSessionCrypto();
    job->initiatorSessionId = 7;
    job->socket = endpoint.socket;
    job->address.copyFrom(&endpoint.peer);
    job->keyComponent.append("i", 1);
    job->responderComponent.append("r", 1);
    if (!job->certificate || !job->crypto->setKey(kFixedKey, 0))
        std::abort();
    Session* session = endpoint.instance->newSession();
    if (!session || !session->acceptResponder(job))
        std::abort();
    releaseObject(job);
    endpoint.host.runJobs(endpoint.instance, 16);
    // The caller closes and releases the returned session.
    return session;
}

} // namespace flowfuzz
