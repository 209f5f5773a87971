// A camera's pictures on the stream it is attached to.

#include "runtime/netstream/StreamCamera.h"

#include "runtime/netstream/NetStreamCore.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

namespace tapestry {

void attachStreamCamera(NetStreamCore& stream, CameraInstance* instance, bool snapshot, int32_t snapshotMs)
{
    if (!instance) {
        stream.snapshotEnabled = 0;
        stream.snapshotMilliseconds = 0;
        // The camera pumps once more without the stream (which stops a camera nothing else wants).
        if (stream.camera)
            stream.camera->attach(nullptr, false, 0);
        stream.camera.reset();
        return;
    }
    if (stream.camera && stream.camera->instance() == instance)
        return;
    stream.snapshotEnabled = snapshot ? 1 : 0;
    stream.snapshotMilliseconds = snapshotMs;
    if (!stream.camera)
        stream.camera = std::make_unique<StreamCamera>(stream);
    stream.camera->attach(instance, snapshot, stream.snapshotMilliseconds);
}

// The stream goes: the camera forgets it without showing or sending anything more now.
StreamCamera::~StreamCamera()
{
    if (CameraInstance* instance = m_instance) {
        m_instance = nullptr;
        instance->detachStream(this, false);
    }
}

void StreamCamera::attach(CameraInstance* instance, bool snapshot, int32_t snapshotMs)
{
    if (instance == m_instance)
        return;
    if (CameraInstance* previous = m_instance) {
        m_instance = nullptr;
        previous->detachStream(this);
    }
    lastVideoTimestamp = 0;
    snapshotState = snapshot && instance ? kSnapshotPending : kNoSnapshot;
    snapshotTime = snapshot ? snapshotMs : 0;
    if (!instance)
        return;
    m_instance = instance;
    instance->attachStream(this);
}

bool StreamCamera::isPublishing() { return m_stream.mode.load() == 1; }

// A server connection that is connected takes the stream's messages (a local connection sends
// nothing).
bool StreamCamera::readyToSend()
{
    StreamConnection* connection = m_stream.connection;
    return connection && !connection->isLocal() && connection->isConnected();
}

uint32_t StreamCamera::streamId() { return m_stream.streamId.load(); }

void StreamCamera::flush()
{
    m_stream.updatePublishTime(true);
    if (StreamConnection* connection = m_stream.connection)
        connection->wakeWriter();
}

void StreamCamera::queueVideo(MediaMessage* message) { m_stream.sendOutgoing(message, 1, true); }

} // namespace tapestry
