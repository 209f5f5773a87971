/*
 * Provides a 3D context without a device, for tests that look at the commands, surfaces and
 * uploads reaching a back end. The shared state class issues the commands; execute() here waits at
 * a gate, drops those without effect, selects a surface and notes the kind. Surfaces write into
 * the context's log, while textures keep their own list of stored levels. A render thread may run
 * execute() while the test controls the gate, which is why the gate has a mutex and the counters
 * are atomic.
 */
#pragma once

#include "runtime/gpu3d/Context3DState.h"
#include "runtime/render/bitmaps/PixelStore.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tapestry::testing {

// An error raised through the error context: its id, class and arguments.
struct Raised3DError {
    int32_t id;
    bool range;
    std::vector<std::string> arguments;
};

// An error context that throws what it is asked to raise.
class ThrowingErrors final : public Context3DErrorContext {
public:
    // Leaves by throwing, so the code after a raise in the caller does not run, as [[noreturn]]
    // promises.
    [[noreturn]] void raise(int32_t id, bool range, const std::vector<std::string>& arguments) override
    {
        throw Raised3DError { id, range, arguments };
    }
};

// The error a call raises (id 0 when none).
template <typename F> Raised3DError raisedBy(F&& call)
{
    try {
        call();
    } catch (const Raised3DError& error) {
        // Returns a copy of the error; exceptions of other types pass on to the test.
        return error;
    }
    return Raised3DError { 0, false, {} };
}

// A render surface that records what it is asked.
class RecordingSurface final : public RenderSurface3D {
public:
    // The log is a reference to the creating context's list, so the entries of several surfaces
    // stand there in call order, told apart by number.
    explicit RecordingSurface(std::vector<std::string>& log, int32_t number)
        : m_log(log)
        , m_number(number)
    {
    }
    // False until prepare has run, since the zeroed fields alone could match a request of zeros.
    // After that each of the six settings must be equal.
    bool matches(int32_t width, int32_t height, int32_t antiAlias, bool depth, int32_t format, bool optimize) override
    {
        return prepared && width == m_width && height == m_height && antiAlias == m_antiAlias && depth == m_depth
            && format == m_format && optimize == m_optimize;
    }
    bool prepare(int32_t width, int32_t height, int32_t antiAlias, bool depth, int32_t format, bool optimize) override
    {
        // The entry reads like "prepare 0 64x64"; the other settings are remembered but not
        // logged.
        m_log.push_back(
            "prepare " + std::to_string(m_number) + " " + std::to_string(width) + "x" + std::to_string(height));
        m_width = width;
        m_height = height;
        m_antiAlias = antiAlias;
        m_depth = depth;
        m_format = format;
        m_optimize = optimize;
        prepared = true;
        return true;
    }
    bool attach(TextureResource*, int32_t selector, int32_t slot) override
    {
        // The slot comes before the selector, as in "attach 0 1/3" for surface 0, slot 1, selector
        // 3.
        m_log.push_back(
            "attach " + std::to_string(m_number) + " " + std::to_string(slot) + "/" + std::to_string(selector));
        return true;
    }
    void detach(TextureResource*, int32_t, int32_t slot) override
    {
        m_log.push_back("detach " + std::to_string(m_number) + " " + std::to_string(slot));
    }
    bool prepared = false;

private:
    std::vector<std::string>& m_log;
    int32_t m_number;
    int32_t m_width = 0, m_height = 0, m_antiAlias = 0, m_format = 0;
    bool m_depth = false, m_optimize = false;
};

// Keeps no index data: uploads update the index range and the unwritten ranges, which are the
// state a test can read.
class RecordingIndexBuffer final : public IndexBufferBase {
public:
    RecordingIndexBuffer(Context3DState* context, int32_t numIndices)
        : IndexBufferBase(context, numIndices, false)
    {
        // A virtual call in a constructor, which reaches this class's own allocate because the
        // class is final.
        allocate(numIndices);
    }
    bool uploadIndices(const uint16_t* source, int32_t start, int32_t count) override
    {
        // The sum is taken in 64 bits so that a large start and count cannot wrap below the limit.
        // Null and oversized uploads are refused before tracking sees them.
        if (!source || static_cast<int64_t>(start) + count > m_numIndices || !track16(source, nullptr, count))
            return false;
        return m_unwritten.write(start, count);
    }
    bool uploadIndicesFromInts(const uint32_t* source, int32_t start, int32_t count) override
    {
        // The same checks for 32-bit indices, tracked by track32.
        if (!source || static_cast<int64_t>(start) + count > m_numIndices || !track32(source, nullptr, count))
            return false;
        return m_unwritten.write(start, count);
    }
    bool allocate(int32_t numIndices) override
    {
        m_numIndices = numIndices;
        return numIndices > 0;
    }
};

// Ignores the vertex data and marks just the range as written, so an upload succeeds or fails by
// its start and count alone.
class RecordingVertexBuffer final : public VertexBufferBase {
public:
    RecordingVertexBuffer(Context3DState* context, int32_t numVertices, int32_t data32PerVertex, int32_t instances)
        : VertexBufferBase(context, numVertices, data32PerVertex, false, instances)
    {
        allocate(numVertices, data32PerVertex);
    }
    bool uploadBytes(const uint8_t*, int32_t, int32_t start, int32_t count) override
    {
        return m_unwritten.write(start, count);
    }
    bool uploadNumbers(const double*, int32_t start, int32_t count) override { return m_unwritten.write(start, count); }
    bool allocate(int32_t numVertices, int32_t data32PerVertex) override
    {
        m_numVertices = numVertices;
        m_data32PerVertex = data32PerVertex;
        // A buffer of no vertices or of empty vertices counts as a failed allocation.
        return numVertices && data32PerVertex;
    }
};

// A level stored into a recording texture: its face (0 for a 2-D texture), level, stride, source
// format, size and first bytes.
struct StoredLevel {
    int32_t face, level, stride, sourceFormat, width, height;
    // At most 8 bytes, fewer when the stride is shorter.
    std::vector<uint8_t> start;
};

// A texture that can be drawn into; it records the levels stored into it and counts the uploads
// bracketed by its update operations.
class RecordingTexture final : public Texture2D {
public:
    using Texture2D::Texture2D;
    bool prepareAsRenderTarget() override { return true; }
    bool storeLevel(int32_t level, const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width,
        int32_t height, bool flip) override
    {
        // Noted before the base class judges the level, so a refused upload is listed too. The
        // data must be readable for the bytes copied here.
        stored.push_back({ 0, level, stride, sourceFormat, width, height,
            std::vector<uint8_t>(data, data + std::min<int32_t>(stride, 8)) });
        return Texture2D::storeLevel(level, data, stride, sourceFormat, width, height, flip);
    }
    std::vector<StoredLevel> stored;
    // Begin and end are counted apart, so a test can tell an update left open from a finished one.
    void beginUpdate() override { ++updatesBegun; }
    void endUpdate() override { ++updatesEnded; }
    int32_t updatesBegun = 0;
    int32_t updatesEnded = 0;
};
class RecordingCubeTexture final : public CubeTexture {
public:
    using CubeTexture::CubeTexture;
    bool prepareAsRenderTarget() override { return true; }
    bool storeFace(int32_t face, int32_t level, const uint8_t* data, int32_t stride, int32_t sourceFormat,
        int32_t width, int32_t height, bool flip) override
    {
        // Like the 2-D texture, but with the face that was passed in.
        stored.push_back({ face, level, stride, sourceFormat, width, height,
            std::vector<uint8_t>(data, data + std::min<int32_t>(stride, 8)) });
        return CubeTexture::storeFace(face, level, data, stride, sourceFormat, width, height, flip);
    }
    std::vector<StoredLevel> stored;
    void beginUpdate() override { ++updatesBegun; }
    void endUpdate() override { ++updatesEnded; }
    int32_t updatesBegun = 0;
    int32_t updatesEnded = 0;
};
// Can be drawn into like the others but keeps no list of uploads.
class RecordingRectangleTexture final : public RectangleTexture {
public:
    using RectangleTexture::RectangleTexture;
    bool prepareAsRenderTarget() override { return true; }
};

// A back end that records the commands it executes and the surfaces it makes. Its execution can be
// held at a gate (the render-thread tests).
class RecordingContext3D final : public Context3DState {
public:
    explicit RecordingContext3D(int32_t profile = kBaseline)
        : Context3DState(profile)
    {
    }
    ~RecordingContext3D() override
    {
        // The gate opens first, because a render thread waiting there would never finish and
        // stopping it would hang. Both steps belong in this destructor: once it ends, the mutex,
        // the condition and this class's execute() are gone.
        openGate();
        stopRenderThread();
    }
    // Returns false just when no render surface can be selected; a command without effect counts
    // as a success.
    bool execute() override
    {
        {
            // The lock is held for the wait alone, so the gate can be moved while a command runs.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_gateCondition.wait(lock, [this] { return !m_gateClosed; });
        }
        // Comes before the check for no effect, so the video frames are taken even when the
        // command is then skipped.
        if (latchVideo) {
            bool changed = false;
            updateVideoTextures(changed);
        }
        DrawState& state = *executing();
        if (hasNoEffect(state)) {
            ++skipped;
            return true;
        }
        bool rebind = false;
        if (!selectRenderSurface(rebind))
            return false;
        if (state.kind == DrawState::kClear)
            markCleared(state);
        // Stored before executed rises, so a thread that sees a count of n knows the first n kinds
        // are in. The vector has no lock of its own and should be read while no command runs.
        executedKinds.push_back(state.kind);
        ++executed;
        return true;
    }
    // While set, the 2-D and cube textures made fail the validity check (no size).
    bool invalidTextures = false;
    Texture2D* createTexture(int32_t width, int32_t height, int32_t format, bool optimize, int32_t streaming) override
    {
        // A width of 0 is enough to make the texture invalid; the height is passed on unchanged.
        return new RecordingTexture(this, invalidTextures ? 0 : width, height, format, optimize, streaming);
    }
    CubeTexture* createCubeTexture(int32_t size, int32_t format, bool optimize, int32_t streaming) override
    {
        return new RecordingCubeTexture(this, invalidTextures ? 0 : size, format, optimize, streaming);
    }
    RectangleTexture* createRectangleTexture(int32_t width, int32_t height, int32_t format, bool optimize) override
    {
        return new RecordingRectangleTexture(this, width, height, format, optimize);
    }
    VideoTexture3D* createVideoTexture() override { return new VideoTexture3D(this); }
    // The block encodings the device takes (bits as the GL device's compression flags).
    uint32_t capabilityFlags() const override { return compressionFlags; }
    uint32_t compressionFlags = 0;
    ProgramResource* createProgram() override { return new ProgramResource(this); }
    IndexBufferBase* createIndexBuffer(int32_t numIndices, bool) override
    {
        return new RecordingIndexBuffer(this, numIndices);
    }
    VertexBufferBase* createVertexBuffer(int32_t numVertices, int32_t data32PerVertex, bool, int32_t instances) override
    {
        return new RecordingVertexBuffer(this, numVertices, data32PerVertex, instances);
    }
    bool drawToBitmapData(PixelStore* bitmap) override
    {
        // Without a callback the bitmap stays as it was and the call still succeeds.
        if (readBack)
            readBack(bitmap);
        return true;
    }
    int32_t backEndKind() const override { return 99; }
    // 1 once the device is lost.
    int32_t backEndQuery() override { return deviceLost ? 1 : 0; }
    // Presents reach the screen only when onScreen is set.
    bool presentToScreen() override { return onScreen; }
    void driverInfo(std::string& text) override { text += "Recording"; }
    int32_t maxBackBufferDimension() const override { return maxDimension; }
    int32_t maxTextureSize() const override { return 4096; }
    RenderSurface3D* createRenderSurface(int32_t kind) override
    {
        log.push_back("create " + std::to_string(kind));
        // Surfaces are numbered from 0 in the order they are made.
        return new RecordingSurface(log, surfacesMade++);
    }

    // Holds the next command that arrives at the gate; one already past it runs to its end.
    void closeGate()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gateClosed = true;
    }
    void openGate()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_gateClosed = false;
        }
        // Notified after the mutex is free, so the woken thread can take it at once.
        m_gateCondition.notify_all();
    }

    // What drawToBitmapData writes into the bitmap store (nothing when unset).
    std::function<void(PixelStore*)> readBack;
    bool deviceLost = false;
    bool onScreen = false;
    // Atomic because a render thread may raise it while the test reads it.
    std::atomic<int32_t> executed { 0 };
    // Each command first lets the bound video textures take their newest frame.
    bool latchVideo = false;
    std::atomic<int32_t> skipped { 0 };
    std::vector<int32_t> executedKinds;
    std::vector<std::string> log;
    int32_t surfacesMade = 0;
    int32_t maxDimension = 4096;

private:
    std::mutex m_mutex;
    std::condition_variable m_gateCondition;
    // Read and written under m_mutex.
    bool m_gateClosed = false;
};

} // namespace tapestry::testing
