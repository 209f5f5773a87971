#pragma once

#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/player/SoundTransformRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mvmplus {
class ArrayObject;
} // namespace mvmplus

namespace tapestry {

class NetConnectionObject;
class NetStreamApiCore;
class NetStreamApiPeer;
class NetStreamCore;
class CameraObject;
class MicrophoneObject;
class NetStreamObject;
class ScriptObject;

// The stream engine's side of a script-VM NetStream: the numbered calls of its command bridge (202
// the stream command, whose arguments are this stream, the command name, a responder and the
// values), the appended bytes of data generation and the append actions, each after the natives'
// checks passed. Without one installed the product's link serves (NetStreamBridge.h).
class NetStreamEngineLink {
public:
    static constexpr uint32_t kStreamIdResult = 201;
    static constexpr uint32_t kStreamCommand = 202;

    virtual ~NetStreamEngineLink() = default;
    // The constructor attached the stream to its connection: the engine stream is made.
    virtual void attach(NetStreamObject* stream) { (void)stream; }
    virtual mvmplus::Atom invoke(NetStreamObject* stream, uint32_t method, const std::vector<mvmplus::Atom>& arguments)
        = 0;
    virtual void appendBytes(NetStreamObject* stream, std::vector<uint8_t> bytes) = 0;
    virtual void appendBytesAction(NetStreamObject* stream, const std::string& action) = 0;
};
void setNetStreamEngineLink(NetStreamEngineLink* link);
// The installed link, else the product's.
NetStreamEngineLink* netStreamEngineLink();

// The next stream serial: 1, 2, 3 ... up to 268435455 (the largest signed 29-bit value), then 0
// and on from there.
int32_t nextStreamSerial();

// A NetStream: its connection, client, serial, sound settings and the engine state its natives
// check (a stream exists once the constructor attached it; data generation after a null name was
// played on a null connection).
class NetStreamObject final : public EventDispatcherObject {
public:
    NetStreamObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~NetStreamObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // Calls the named method of the client (this object without one). A method that throws gives
    // one "asyncError" event (2095) and false; a missing one false.
    bool callScriptMethod(
        const char* name, const std::vector<mvmplus::Atom>& arguments, mvmplus::Atom* result = nullptr);
    // Raises a "netStatus" event whose info object holds code and level, the description when there
    // is one and each extra number under its name; false when nothing was dispatched. The failure
    // codes of play clear the cached metadata first.
    bool dispatchNetStatus(const std::string& code, const std::string& level, const char* description = nullptr,
        const std::vector<std::pair<std::string, double>>& extras = {});
    // Raises a "netStatus" event with the info object as it is (a server's); the failure codes of
    // play clear the cached metadata as above.
    bool dispatchNetStatusInfo(mvmplus::Atom info);
    // Raises the "render" event of a presented frame (an error a listener throws is reported as
    // uncaught).
    void dispatchRender();

    // The failure codes of play clear the cached metadata and XMP data.
    void forgetCachedMetadataFor(const std::string& code);
    // Runs the body; what it throws is reported as uncaught and gives false.
    bool runReportingThrows(const std::function<void()>& body);

    tbgc::GCMember<mvmplus::BaseObject> connection;
    tbgc::GCMember<mvmplus::BaseObject> client;
    // A direct publisher's subscriber streams, as they joined (made on first use).
    tbgc::GCMember<mvmplus::ArrayObject> peerStreams;
    int32_t streamSerial;
    bool hasStream = false;
    bool dataGeneration = false;
    bool checkPolicyFile = false;
    int32_t streamId = 0;
    std::optional<SoundTransformRecord> sound;
    std::optional<std::string> peerId;
    mvmplus::Atom cachedMetaData;
    mvmplus::Atom cachedXmpData;

    // The older-model peer that carries the engine stream, the engine stream while it lives and
    // what the engine stream tells this object through.
    tbgc::GCMember<ScriptObject> legacyPeer;
    NetStreamApiCore* engine = nullptr;
    std::shared_ptr<bool> engineAlive;
    std::unique_ptr<NetStreamApiPeer> enginePeer;
    NetStreamCore* engineStream() const;
    // attachAudio: the microphone's encoded sound goes out on the stream while it publishes (null,
    // or one bound to no device, detaches). Nothing without an engine stream.
    void attachMicrophone(MicrophoneObject* microphone);
    // attachCamera: the camera's frames go out on the stream while it publishes (null, or a camera
    // bound to no instance, detaches). A snapshot time other than -1 lets one frame go, then the
    // camera leaves the stream.
    void attachCamera(CameraObject* camera, int32_t snapshotMilliseconds);
};

} // namespace tapestry
