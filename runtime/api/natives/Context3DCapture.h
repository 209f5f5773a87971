#pragma once

// What the 3-D natives report to the telemetry stream while 3-D capture runs: one span per call
// that changes the context's state or makes a resource, with a value record naming the call's
// arguments, and the resource records of uploads and dispose with the bytes they carried.

#include "runtime/player/CorePlayer.h"
#include "runtime/player/CoreTeardownListener.h"
#include "runtime/telemetry/TelemetryRecords.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mvmplus {
class BaseObject;
}

namespace tapestry {

class PlayerMvmCore;
class Telemetry;
class TextureBase3DObject;
class TextureResource;

// The calls that report, each with its label and value type.
enum class Call3D : uint8_t {
    ConfigureBackBuffer,
    Clear,
    DrawTriangles,
    DrawTrianglesInstanced,
    Present,
    SetVertexBufferAt,
    SetProgram,
    SetProgramConstantsDouble,
    SetProgramConstants,
    CreateIndexBuffer,
    CreateVertexBuffer,
    CreateVertexBufferForInstances,
    CreateProgram,
    CreateRectangleTexture,
    CreateTexture,
    CreateCubeTexture,
    SetStencilActions,
    SetStencilReferenceValue,
    SetDepthTest,
    SetScissorRectangle,
    SetTextureAt,
    SetSamplerStateAt,
    SetCulling,
    SetRenderToTexture,
    SetBlendFactors,
    SetColorMask,
    DrawToBitmapData,
    IndexBufferDispose,
    IndexBufferUpload32,
    IndexBufferUpload16,
    ProgramDispose,
    ProgramUpload,
    RequestContext3D,
    TextureDispose,
    TextureUpload,
    TextureBeginFullUpload,
    TextureEndFullUpload,
    CubeTextureDispose,
    CubeTextureUpload,
    CubeTextureBeginFullUpload,
    CubeTextureEndFullUpload,
    RectangleTextureDispose,
    RectangleTextureUpload,
    VertexBufferDispose,
    VertexBufferUploadDouble,
    VertexBufferUpload,
    None,
};

// The label a call reports under and the class of its value record (made once, on first use).
const char* call3DLabel(Call3D call);
TelemetryRecordClass& call3DClass(Call3D call);

// The stream of a player whose telemetry front exists, whose stream runs and whose 3-D capture
// started; null otherwise. Without a front it costs two reads.
Telemetry* capturingTelemetry(const PlayerTelemetry* front);
inline Telemetry* capture3D(const CorePlayer* player)
{
    return player && player->telemetryFront() ? capturingTelemetry(player->playerTelemetry()) : nullptr;
}

// The identity of a script object in the records: its address, 0 for none.
inline uint64_t captureId(const void* object) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)); }

// The value record of one call, built on the stack for one write: the members in the order of the
// call's class, each written with the AMF3 form of its kind. Bytes are sent as they lie in memory.
class Capture3DRecord final : public TelemetryRecord {
public:
    explicit Capture3DRecord(Call3D call)
        : m_call(call)
    {
    }
    AmfClass* amfClass() override { return &call3DClass(m_call); }
    void writeSealedMembers(Amf3Writer& writer) override;
    Call3D call() const { return m_call; }

    Capture3DRecord& boolean(bool value);
    Capture3DRecord& integer(int32_t value);
    Capture3DRecord& unsignedInteger(uint32_t value);
    Capture3DRecord& id(const void* object) { return unsigned64(captureId(object)); }
    Capture3DRecord& unsigned64(uint64_t value);
    Capture3DRecord& number(double value);
    Capture3DRecord& bytes(const void* data, size_t length);

private:
    struct Member {
        enum Kind : uint8_t { Bool, Int, UInt, Unsigned64, Double, Bytes } kind;
        union {
            bool boolean;
            int32_t i32;
            uint32_t u32;
            uint64_t u64;
            double number;
            struct {
                const uint8_t* data;
                size_t length;
            } bytes;
        };
    };
    Member& next(Member::Kind kind);

    Call3D m_call;
    int32_t m_count = 0;
    Member m_members[TelemetryRecordClass::kMostMembers];
};

// A call's span: the stream and the start time when capture runs as the call begins. The record is
// built and sent only after the call's own work succeeded (a call that throws reports nothing).
class Capture3DSpan {
public:
    explicit Capture3DSpan(const CorePlayer* player);
    explicit operator bool() const { return m_telemetry != nullptr; }
    Telemetry* telemetry() const { return m_telemetry; }
    // A forced span under the record's label with the record as its value.
    void report(Capture3DRecord& record);

private:
    Telemetry* m_telemetry;
    uint64_t m_start = 0;
};

// A resource record (a ".value" under the record's label), written when capture runs.
void reportRecord3D(Telemetry* telemetry, Capture3DRecord& record);

// The members of a texture upload record after the data-length rule: the bytes sent and the
// source's row length and size as written.
struct TextureUploadBytes {
    const uint8_t* data = nullptr;
    size_t length = 0;
    int32_t rowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    // A cropped copy (freed by the owner of the result).
    std::unique_ptr<uint8_t[]> cropped;
};
// Block data (formats 6 and 8): rowBytes x height / 4 bytes. A source at least as tall as the level
// and wider than it: the level's rows of the level's width, copied out. Otherwise rowBytes x height.
// Never more than rowBytes x height bytes of the source are read.
TextureUploadBytes textureUploadBytes(const uint8_t* data, int32_t rowBytes, int32_t format, int32_t width,
    int32_t height, int32_t textureWidth, int32_t textureHeight, uint32_t miplevel);

// The upload record of a texture under 3-D capture, its bytes after the data-length rule (a
// rectangle texture's are the source's rows as given). A texture edge of 0: the texture's own width
// and height; a side of -1: not a cube's.
void reportTextureUpload(TextureBase3DObject* self, Call3D call, TextureResource* target, const uint8_t* data,
    int32_t rowBytes, int32_t format, int32_t width, int32_t height, bool inverted, uint32_t miplevel,
    int32_t textureEdge, int32_t side = -1);
// The record of a whole container's upload starting or ending (its only member: the texture's id).
void reportTextureMark(TextureBase3DObject* self, Call3D call);

// A script object's way to its player that ends when the player's script core comes apart, so
// that a finalizer run later reports nothing.
class Capture3DLink final : public CoreTeardownListener {
public:
    Capture3DLink() = default;
    Capture3DLink(const Capture3DLink&) = delete;
    Capture3DLink& operator=(const Capture3DLink&) = delete;
    ~Capture3DLink();
    // Follows the player of the object's core (nothing for a core without a player).
    void attach(mvmplus::BaseObject* object);
    CorePlayer* player() const;
    void coreTearsDown() override { m_vm = nullptr; }

private:
    PlayerMvmCore* m_vm = nullptr;
};

} // namespace tapestry
