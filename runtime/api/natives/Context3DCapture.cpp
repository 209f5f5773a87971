/*
 * Reports 3-D calls to a running telemetry stream. A Capture3DSpan made as a call begins finds the
 * player's stream through capturingTelemetry and notes the time; once the work has succeeded the
 * caller fills a Capture3DRecord and passes it to report, and writeSealedMembers turns the stored
 * values into AMF3. Label and class both come from callTable, a shared table indexed by Call3D, so
 * the enumeration, the table rows and the order in which callers add members must agree.
 * textureUploadBytes works out which source bytes an upload record carries. Capture3DLink holds
 * the way to the player until the script core is torn down.
 */
#include "runtime/api/natives/Context3DCapture.h"

#include "runtime/gpu3d/GpuResources.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/telemetry/PlayerTelemetry.h"
#include "runtime/telemetry/Telemetry.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tapestry {

namespace {

// One row of the table. The class is not const because call3DClass hands out a mutable reference
// and amfClass a mutable pointer to it.
struct CallEntry {
    const char* label;
    TelemetryRecordClass type;
};

// In the order of Call3D.
CallEntry* callTable()
{
    // A row is found by position alone, so a new Call3D value needs its row at the same place. The
    // names listed in a row are the record's members in the order the natives add their values;
    // swapping two names here would put values under the wrong names without any error.
    static CallEntry table[] = {
        { ".3d.mw.Context3D.configureBackBuffer",
            { "Context3D_configureBackBuffer", { "width", "height", "antialias", "depthstencil" } } },
        { ".3d.mw.Context3D.clear",
            { "Context3D_clear", { "red", "green", "blue", "alpha", "depth", "stencil", "mask" } } },
        { ".3d.mw.Context3D.drawTriangles",
            { "Context3D_drawTriangles", { "indexBufferId", "firstIndex", "numTriangles" } } },
        { ".3d.mw.Context3D.drawTrianglesInstanced",
            { "Context3D_drawTrianglesInstanced", { "indexBufferId", "numInstances", "firstIndex", "numTriangles" } } },
        { ".3d.mw.Context3D.present", { "Context3D_present", {} } },
        { ".3d.mw.Context3D.setVertexBufferAt",
            { "Context3D_setVertexBufferAt", { "index", "vertexBufferId", "bufferOffset", "format" } } },
        { ".3d.mw.Context3D.setProgram", { "Context3D_setProgram", { "programId" } } },
        { ".3d.mw.Context3D.setProgramConstantsDouble",
            { "Context3D_setProgramConstantsDouble", { "programType", "firstRegister", "data", "numRegisters" } } },
        { ".3d.mw.Context3D.setProgramConstants",
            { "Context3D_setProgramConstants", { "programType", "firstRegister", "data", "numRegisters" } } },
        { ".3d.mw.Context3D.createIndexBuffer", { "Context3D_createIndexBuffer", { "count", "resultId" } } },
        { ".3d.mw.Context3D.createVertexBuffer",
            { "Context3D_createVertexBuffer", { "count", "dwordsPerVertex", "resultId" } } },
        { ".3d.mw.Context3D.createVertexBufferForInstances",
            { "Context3D_createVertexBufferForInstances",
                { "count", "dwordsPerVertex", "instancesPerElement", "resultId" } } },
        { ".3d.mw.Context3D.createProgram", { "Context3D_createProgram", { "resultId" } } },
        { ".3d.mw.Context3D.createRectangleTexture",
            { "Context3D_createRectangleTexture",
                { "width", "height", "format", "optimizeForRenderToTexture", "resultId" } } },
        { ".3d.mw.Context3D.createTexture",
            { "Context3D_createTexture",
                { "width", "height", "format", "optimizeForRenderToTexture", "streamingLevels", "resultId" } } },
        { ".3d.mw.Context3D.createCubeTexture",
            { "Context3D_createCubeTexture",
                { "size", "format", "optimizeForRenderToTexture", "streamingLevels", "resultId" } } },
        { ".3d.mw.Context3D.setStencilActions",
            { "Context3D_setStencilActions",
                { "triangleFace", "compareMode", "actionOnBothPass", "actionOnDepthFail",
                    "actionOnDepthPassStencilFail" } } },
        { ".3d.mw.Context3D.setStencilReferenceValue",
            { "Context3D_setStencilReferenceValue", { "referenceValue", "readMask", "writeMask" } } },
        { ".3d.mw.Context3D.setDepthTest", { "Context3D_setDepthTest", { "depthMask", "passCompareMode" } } },
        { ".3d.mw.Context3D.setScissorRectangle", { "Context3D_setScissorRectangle", { "x", "y", "w", "h" } } },
        { ".3d.mw.Context3D.setTextureAt", { "Context3D_setTextureAt", { "sampler", "textureId" } } },
        { ".3d.mw.Context3D.setSamplerStateAt",
            { "Context3D_setSamplerStateAt", { "sampler", "wrapi", "filteri", "mipfilteri" } } },
        { ".3d.mw.Context3D.setCulling", { "Context3D_setCulling", { "triangleFaceToCull" } } },
        { ".3d.mw.Context3D.setRenderToTexture",
            { "Context3D_setRenderToTexture",
                { "textureId", "enableDepthAndStencil", "surfaceSelector", "antiAlias", "coloroutputindex" } } },
        { ".3d.mw.Context3D.setBlendFactors", { "Context3D_setBlendFactors", { "sourceFactor", "destFactor" } } },
        { ".3d.mw.Context3D.setColorMask", { "Context3D_setColorMask", { "red", "green", "blue", "alpha" } } },
        { ".3d.mw.Context3D.drawToBitmapData", { "Context3D_drawToBitmapData", {} } },
        { ".3d.mw.IndexBuffer.dispose", { "IndexBuffer3D_dispose", { "indexBufferId", "disposedByGC" } } },
        { ".3d.mw.IndexBuffer.upload32",
            { "IndexBuffer3D_upload32", { "indexBufferId", "source", "offset", "count" } } },
        { ".3d.mw.IndexBuffer.upload16",
            { "IndexBuffer3D_upload16", { "indexBufferId", "source", "offset", "count" } } },
        // Programs share the vertex buffers' dispose label; the value type tells them apart.
        { ".3d.mw.VertexBuffer.dispose", { "Program3D_dispose", { "programId", "disposedByGC" } } },
        { ".3d.mw.Program3D.upload", { "Program3D_upload", { "programId", "vertexProgram", "fragmentProgram" } } },
        { ".3d.mw.Stage3D.requestContext3D", { "Stage3D_requestContext3D", { "mode", "profile" } } },
        { ".3d.mw.Texture.dispose", { "Texture3D_dispose", { "textureId", "disposedByGC" } } },
        { ".3d.mw.Texture.Upload",
            { "Texture3D_upload",
                { "textureId", "srcdata", "srcbytesperline", "srcformat", "srccompressedformat", "srcw", "srch",
                    "inverted", "miplevel" } } },
        { ".3d.mw.Texture.beginFullUpload", { "Texture3D_beginFullUpload", { "textureId" } } },
        { ".3d.mw.Texture.endFullUpload", { "Texture3D_endFullUpload", { "textureId" } } },
        { ".3d.mw.CubeTexture.dispose", { "CubeTexture3D_dispose", { "textureId", "disposedByGC" } } },
        { ".3d.mw.CubeTexture.Upload",
            { "CubeTexture3D_upload",
                { "textureId", "srcdata", "srcbytesperline", "srcformat", "srccompressedformat", "srcw", "srch",
                    "inverted", "miplevel", "side" } } },
        { ".3d.mw.CubeTexture.beginFullUpload", { "CubeTexture3D_beginFullUpload", { "textureId" } } },
        { ".3d.mw.CubeTexture.endFullUpload", { "CubeTexture3D_endFullUpload", { "textureId" } } },
        { ".3d.mw.RectangleTexture.dispose", { "RectangleTexture3D_dispose", { "textureId", "disposedByGC" } } },
        { ".3d.mw.RectangleTexture.Upload",
            { "RectangleTexture3D_upload",
                { "textureId", "srcdata", "srcbytesperline", "srcformat", "srcw", "srch", "inverted" } } },
        { ".3d.mw.VertexBuffer.dispose", { "VertexBuffer3D_dispose", { "vertexBufferId", "disposedByGC" } } },
        { ".3d.mw.VertexBuffer.uploadDouble",
            { "VertexBuffer3D_uploadDouble", { "vertexBufferId", "source", "startVertex", "countVertices" } } },
        { ".3d.mw.VertexBuffer.upload",
            { "VertexBuffer3D_upload", { "vertexBufferId", "src", "bytesPerVertex", "startVertex", "numVertices" } } },
        { "", { "", {} } },
    };
    // Compares the number of rows with the enumeration, counting the last row for None. It can't
    // see the order: two swapped rows still compile and report under each other's label.
    static_assert(sizeof(table) / sizeof(table[0]) == static_cast<size_t>(Call3D::None) + 1);
    return table;
}

} // namespace

// Indexes without a range check. Every enumerator has a row, None included, so a named Call3D
// value stays inside the table.
const char* call3DLabel(Call3D call) { return callTable()[static_cast<size_t>(call)].label; }

// The reference is to the shared row, so all records of one call use the same class object and a
// change made through it shows in later records.
TelemetryRecordClass& call3DClass(Call3D call) { return callTable()[static_cast<size_t>(call)].type; }

// Capture needs two things at once: 3-D capture must have started on the front, and the stream
// must be running. Either one missing gives null, which the callers take as capture being off.
Telemetry* capturingTelemetry(const PlayerTelemetry* front)
{
    if (!front || !front->stage3D().started)
        return nullptr;
    // The front arrives const from the player, while the stream is handed out for writing, hence
    // the cast.
    Telemetry& telemetry = const_cast<PlayerTelemetry*>(front)->telemetry();
    return telemetry.isStreaming() ? &telemetry : nullptr;
}

// Takes the next slot and marks its kind. The caller must then set the union field that belongs to
// that kind, since writeSealedMembers picks the field to read by the kind alone.
Capture3DRecord::Member& Capture3DRecord::next(Member::Kind kind)
{
    // A record never has more members than its class: one past them is overwritten.
    Member& member = m_members[std::min(m_count, TelemetryRecordClass::kMostMembers - 1)];
    // The count stops at kMostMembers, so it can later serve as a loop bound over the array. With
    // a full array the index stays at the last slot, and a further value replaces the one there.
    if (m_count < TelemetryRecordClass::kMostMembers)
        ++m_count;
    member.kind = kind;
    return member;
}

Capture3DRecord& Capture3DRecord::boolean(bool value)
{
    next(Member::Bool).boolean = value;
    return *this;
}

Capture3DRecord& Capture3DRecord::integer(int32_t value)
{
    next(Member::Int).i32 = value;
    return *this;
}

Capture3DRecord& Capture3DRecord::unsignedInteger(uint32_t value)
{
    next(Member::UInt).u32 = value;
    return *this;
}

Capture3DRecord& Capture3DRecord::unsigned64(uint64_t value)
{
    next(Member::Unsigned64).u64 = value;
    return *this;
}

Capture3DRecord& Capture3DRecord::number(double value)
{
    next(Member::Double).number = value;
    return *this;
}

// Stores the pointer and copies nothing, so the bytes must stay alive and unchanged until the
// record is written. The callers meet this by reporting while their local buffers still exist.
Capture3DRecord& Capture3DRecord::bytes(const void* data, size_t length)
{
    Member& member = next(Member::Bytes);
    member.bytes.data = static_cast<const uint8_t*>(data);
    // Null data forces the length to 0, whatever length was passed, so the writer never reads
    // through a null pointer.
    member.bytes.length = data ? length : 0;
    return *this;
}

// Emits exactly as many values as the class has members, because a sealed AMF3 object carries no
// count of its own beside its class. Too few or too many values would shift whatever is read after
// it.
void Capture3DRecord::writeSealedMembers(Amf3Writer& writer)
{
    // Values beyond the class's members are dropped here, and the loop at the end fills the
    // missing ones. A class of four members with three values given writes three values and one
    // null.
    const int32_t count = std::min(m_count, amfClass()->memberCount());
    for (int32_t i = 0; i < count; ++i) {
        const Member& member = m_members[i];
        switch (member.kind) {
        case Member::Bool:
            writer.writeBool(member.boolean);
            break;
        case Member::Int:
            writer.writeInt(member.i32);
            break;
        case Member::UInt:
            writer.writeUInt(member.u32);
            break;
        case Member::Unsigned64:
            writer.writeUnsigned64(member.u64);
            break;
        case Member::Double:
            writer.writeDouble(member.number);
            break;
        case Member::Bytes: {
            // A view of the bytes under the writer's own tables (not owned: the writer outlives it).
            std::shared_ptr<AmfContext> tables(std::shared_ptr<AmfContext>(), &writer.context());
            // Gives the view a non-null address when there are no bytes; with a length of 0 it is
            // not a source of data.
            static uint8_t none = 0;
            AmfByteStream view(
                tables, member.bytes.length ? const_cast<uint8_t*>(member.bytes.data) : &none, member.bytes.length);
            writer.writeByteArray(&view);
            break;
        }
        }
    }
    // Members the call did not give are null.
    for (int32_t i = count; i < amfClass()->memberCount(); ++i)
        writer.writeNull();
}

Capture3DSpan::Capture3DSpan(const CorePlayer* player)
    : m_telemetry(capture3D(player))
{
    // The clock is read just when capture runs. A span made without a stream stays false for its
    // whole life, even if capture starts during the call.
    if (m_telemetry)
        m_start = m_telemetry->currentTime();
}

// Writes at once, so the record must be complete by now. One span may report several records, as
// setRenderToBackBuffer does, and they then share one start time. A span that is destroyed without
// a report sends nothing.
void Capture3DSpan::report(Capture3DRecord& record)
{
    if (m_telemetry)
        m_telemetry->writeSpanValue(call3DLabel(record.call()), m_start, &record, true);
}

// Accepts a null stream, so callers need not test for capture themselves. Unlike a span's report
// it carries no start time.
void reportRecord3D(Telemetry* telemetry, Capture3DRecord& record)
{
    if (telemetry)
        telemetry->writeValueObject(call3DLabel(record.call()), &record);
}

// Tests the cases in a fixed order: unusable input, block formats, a source larger than the level,
// and everything else as a whole. The result points either into the caller's memory or into its
// own cropped copy, so the source must outlive the result in the cases that don't crop.
TextureUploadBytes textureUploadBytes(const uint8_t* data, int32_t rowBytes, int32_t format, int32_t width,
    int32_t height, int32_t textureWidth, int32_t textureHeight, uint32_t miplevel)
{
    TextureUploadBytes out;
    out.data = data;
    out.rowBytes = rowBytes;
    out.width = width;
    out.height = height;
    // Unusable input keeps the row length and size as given but leaves the length at 0. It also
    // keeps negative values out of the size_t product below, where they would turn into huge
    // lengths.
    if (!data || rowBytes <= 0 || height <= 0)
        return out;
    // Widened before multiplying, since a product of two int32_t values can overflow: 65536 x
    // 32768 is already one more than an int32_t holds.
    const size_t whole = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
    if (format == 6 || format == 8) {
        // For a row length of 256 and a height of 64 this gives 16384 / 4 = 4096 bytes. Block data
        // never reaches the cropping below.
        out.length = whole / 4;
        return out;
    }
    // The level size is the texture size halved per level, 1024 at level 3 being 128. Shifting a
    // 32-bit value by 32 or more is undefined, so such levels count as size 0. Small textures can
    // reach 0 too: 4 >> 3 is 0.
    const int32_t levelWidth = miplevel >= 32 ? 0 : textureWidth >> miplevel;
    const int32_t levelHeight = miplevel >= 32 ? 0 : textureHeight >> miplevel;
    // Both conditions matter: a 300 x 256 source for a 256 x 256 level is cropped, while one of
    // 300 x 200 has too few rows and is sent whole.
    if (height >= levelHeight && width > levelWidth) {
        // The level's part of a larger source: its rows, as long as the source's rows hold them.
        const int32_t row = std::min(textureFormatInfo(format).bytesPerBlock * std::max(levelWidth, 0), rowBytes);
        const int32_t rows = std::max(levelHeight, 0);
        // The record must describe the copy and not the source. With 4 bytes per block, a level of
        // 256 x 256 and source rows of 1200 bytes, the row becomes 1024 bytes and the copy 256 x
        // 1024 = 262144 bytes.
        out.rowBytes = row;
        out.width = levelWidth;
        out.height = levelHeight;
        out.length = static_cast<size_t>(row) * static_cast<size_t>(rows);
        if (out.length == 0) {
            // A level of size 0 leaves nothing to copy, so the source pointer is dropped together
            // with the length.
            out.data = nullptr;
            return out;
        }
        // The result owns this block. Moving the result moves the ownership but not the memory, so
        // data stays valid.
        out.cropped = std::make_unique<uint8_t[]>(out.length);
        // Source rows lie rowBytes apart and copied rows lie row bytes apart, which closes the
        // gaps between them.
        for (int32_t i = 0; i < rows; ++i)
            std::memcpy(out.cropped.get() + static_cast<size_t>(i) * row,
                data + static_cast<size_t>(i) * static_cast<size_t>(rowBytes), static_cast<size_t>(row));
        out.data = out.cropped.get();
        return out;
    }
    out.length = whole;
    return out;
}

// Takes the listener off a core that still lives; otherwise the core would later call into a
// destroyed link.
Capture3DLink::~Capture3DLink()
{
    if (m_vm)
        m_vm->removeTeardownListener(this);
}

void Capture3DLink::attach(mvmplus::BaseObject* object)
{
    // A link that is already attached stays with its first core, which also keeps it from being
    // registered twice.
    if (m_vm)
        return;
    // The cast gives null for a core of another kind. Such a core, or one without a player at this
    // moment, leaves the link unattached, and a later attach can try again.
    auto* vm = object ? dynamic_cast<PlayerMvmCore*>(object->core()) : nullptr;
    if (!vm || !vm->player())
        return;
    m_vm = vm;
    vm->addTeardownListener(this);
}

// Null before attach and after the teardown. capture3D takes a null player as no capture, so a
// span made from it is simply false.
CorePlayer* Capture3DLink::player() const { return m_vm ? m_vm->player() : nullptr; }

} // namespace tapestry
