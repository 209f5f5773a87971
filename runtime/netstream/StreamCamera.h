#pragma once

#include "runtime/netstream/CameraInstance.h"

namespace tapestry {

class NetStreamCore;

// The camera attached to a stream (attachCamera): while the stream publishes over a connected
// server connection, the camera instance encodes each new frame for it and the Sorenson pictures go
// out as the stream's video messages (type 9), through the publish queue when that is on. A
// snapshot request lets one frame go and then the camera lets go of the stream. Attaching another
// camera or none lets go of the previous one; the stream lets go of it when it is disposed or goes.
// Player thread only.
class StreamCamera final : public CameraStreamSink {
public:
    explicit StreamCamera(NetStreamCore& stream)
        : m_stream(stream)
    {
    }
    ~StreamCamera();
    StreamCamera(const StreamCamera&) = delete;
    StreamCamera& operator=(const StreamCamera&) = delete;

    // Null detaches (the camera pumps once more). With snapshot, one frame goes out (followed by a
    // one-byte message stamped snapshotMs later when that is 1 ms or more), then the camera lets go
    // of the stream. The same camera again changes nothing.
    void attach(CameraInstance* instance, bool snapshot, int32_t snapshotMs);
    CameraInstance* instance() const { return m_instance; }

    bool isPublishing() override;
    bool readyToSend() override;
    uint32_t streamId() override;
    bool canTakeData() override { return true; }
    bool hasReceivers() override { return true; }
    void flush() override;
    uint32_t publishTime(uint32_t messageTime) override { return messageTime; }
    void queueVideo(MediaMessage* message) override;
    void detachedFromCamera() override { m_instance = nullptr; }

private:
    NetStreamCore& m_stream;
    CameraInstance* m_instance = nullptr;
};

// attachVideo's camera link on a stream: null lets the attached camera go and clears the snapshot
// request; the camera attached already changes nothing; another camera takes the old one's place,
// with a snapshot of snapshotMs when snapshot is set.
void attachStreamCamera(NetStreamCore& stream, CameraInstance* instance, bool snapshot, int32_t snapshotMs);

} // namespace tapestry
