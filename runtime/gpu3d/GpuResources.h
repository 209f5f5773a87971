#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace tapestry {

struct VgalErrorReporter;

class Context3DState;
class Context3DErrorContext;

// One row of the texture format table, by format code (0 is the empty row).
struct TextureFormatInfo {
    int32_t bytesPerBlock;
    int32_t block;
    int32_t minimumProfile;
    uint8_t renderTarget;
    // 0 plain, 1 compressed, 2 compressed with alpha, 4 single-channel float, 5 two-channel float,
    // 6 YCoCg; it is also the read format a sampler declares for the format.
    int32_t secondCode;
    int32_t baseFormat;
};
constexpr int32_t kTextureFormatCount = 16;
// The row of a format code; the empty row for codes outside 0-15.
const TextureFormatInfo& textureFormatInfo(int32_t format);

// The ranges of a buffer never written yet: made as one range [0, total); an empty list means fully
// written.
class UnwrittenRanges {
public:
    struct Range {
        int32_t start, end;
        bool operator==(const Range&) const = default;
    };
    explicit UnwrittenRanges(int32_t total = 0);
    void reset(int32_t total);
    // Cuts [start, start + count) out of the list; false when the span leaves [0, total) (a count of 0
    // succeeds at a start from 0 to total).
    bool write(int32_t start, int32_t count);
    bool empty() const { return m_ranges.empty(); }
    int32_t total() const { return m_total; }
    const std::vector<Range>& ranges() const { return m_ranges; }

private:
    int32_t m_total = 0;
    std::vector<Range> m_ranges;
};

// The base of every texture, buffer and program a context creates. Counted: the creator holds the
// first count; release at zero destroys it, or defers the destruction while render surfaces of the
// render thread still use it. Registered with its context while the context lives.
class GpuResource {
public:
    enum Kind : int32_t {
        kAbstract = 0,
        kTexture = 1,
        kCubeTexture = 2,
        kProgram = 4,
        kIndexBuffer = 5,
        kVertexBuffer = 6,
        kRectangleTexture = 7,
        kVideoTexture = 8,
    };

    // Takes an id from the context and registers there (null: detached from the start).
    explicit GpuResource(Context3DState* context);
    // Unregisters from the context and returns the budget charged.
    virtual ~GpuResource();
    GpuResource(const GpuResource&) = delete;
    GpuResource& operator=(const GpuResource&) = delete;

    // Forgets the context (its destruction is under way).
    virtual void detach() { m_context = nullptr; }
    virtual int32_t kind() const { return kAbstract; }
    virtual bool isValid() const { return true; }
    virtual void firstHook() { }
    virtual void secondHook() { }

    int32_t id() const { return m_id; }
    int32_t referenceCount() const { return m_references; }
    Context3DState* context() const { return m_context; }
    int32_t busyCount() const { return m_busy; }
    int32_t pendingCount() const { return m_pending; }

    // A new id from the context (0 when detached): uploads renew so that caches keyed by id see new
    // content.
    void renew();
    void retain() { ++m_references; }
    // Drops one count; at zero the resource is destroyed now or deferred (see above).
    void release();
    // Waits, when the context runs a render thread and commands queued there use this resource,
    // until the thread has drained its queue. Called before the resource is changed.
    void waitIdle();
    void busyUp();
    void busyDown();

    // The bytes charged to the budget (0 none).
    int64_t chargedBytes() const { return m_charged; }
    // Records the bytes reserved for this resource (of its kind).
    void setChargedBytes(int64_t bytes)
    {
        m_charged = bytes;
        m_chargedKind = kind();
    }
    // Returns the budget: the kind's memory and count, and for a texture whose format is now
    // compressed (6 or 8) the compressed counters; the charged size becomes 0.
    void releaseBudget();

protected:
    friend class Context3DState;
    int32_t m_id = 0;
    int32_t m_references = 1;
    Context3DState* m_context;
    int32_t m_busy = 0;
    int32_t m_pending = 0;
    int64_t m_charged = 0;
    int32_t m_chargedKind = 0;
    // The format the compressed counters look at (textures keep it current).
    int32_t m_budgetFormat = 0;
};

// The base of the four texture kinds: description, mode and upload tracking.
class TextureResource : public GpuResource {
public:
    enum Mode : int32_t { kDecoded = 0, kCompressed = 1, kCompressedAlpha = 16 };

    TextureResource(Context3DState* context, int32_t width, int32_t height, int32_t format,
        bool optimizeForRenderToTexture, int32_t streamingLevels);

    int32_t format() const { return m_format; }
    int32_t requestedFormat() const { return m_requestedFormat; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t streamingLevels() const { return m_streamingLevels; }
    void setStreamingLevels(int32_t levels) { m_streamingLevels = levels; }
    // 0 complete (or not streaming), -1 a required level missing, else the level above the highest
    // missing one.
    int32_t missingLevelSummary() const { return m_missingSummary; }
    bool optimizeForRenderToTexture() const { return m_optimize; }
    bool isStreaming() const { return m_streamingLevels > 0; }
    uint8_t hasContent = 0;
    uint8_t cleared = 0;
    // Set until the texture is first attached to a render surface (its content need not survive).
    uint8_t firstUse = 1;
    int32_t firstSampler = -1;
    uint32_t uploadFlags = 0;

    // The mode: setting 0 turns the format into bgra when it equals its base format, else bgraSRGB.
    virtual void setMode(int32_t mode);
    virtual int32_t mode() const { return m_mode; }
    // The block encoding of a block-format texture's storage: one bit of the device's compression
    // flags (0x01 DXT ... 0x80, Context3DState::capabilityFlags), 0 while none is chosen. Choosing 0
    // makes the texture decoded (setMode(0)).
    uint32_t compressionKind() const { return m_compressionKind; }
    virtual void setCompressionKind(uint32_t kind);
    // Decoded into plain bgra, whatever the format was (a cube whose container was decoded).
    void makeBgra();
    // Whether the back end holds storage for the texture (a GL texture name).
    virtual bool hasStorage() const { return false; }
    // baseOnly: the base level is there; else no level at or above the streaming level count is
    // missing.
    virtual bool isComplete(bool baseOnly) const = 0;
    // Marks every level (cube: the face) as uploaded.
    virtual void markComplete(int32_t face) = 0;
    // Whether the texture can be drawn into (the back end prepares it; the placeholder's textures
    // answer no).
    virtual bool prepareAsRenderTarget() { return false; }
    // Whether the size and format are within what the context allows.
    virtual bool sizeFits() const = 0;
    // Bracket an upload of pixels into a block-compressed texture (the GL back end needs neither).
    virtual void beginUpdate() { }
    virtual void endUpdate() { }

protected:
    // The level count of the chain: the bit length of (width OR height).
    int32_t chainLevels() const;
    static int32_t summaryOf(uint32_t mask, int32_t streamingLevels);

    int32_t m_format;
    int32_t m_requestedFormat;
    int32_t m_width;
    int32_t m_height;
    int32_t m_mode = kDecoded;
    uint32_t m_compressionKind = 0;
    int32_t m_missingSummary = 0;
    int32_t m_streamingLevels;
    bool m_optimize;
};

// A 2D texture: one mask of the levels not uploaded yet.
class Texture2D : public TextureResource {
public:
    Texture2D(Context3DState* context, int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture,
        int32_t streamingLevels);
    int32_t kind() const override { return kTexture; }
    bool isValid() const override { return m_width > 0 && m_height > 0 && m_format >= 1 && m_format <= 15; }
    bool isComplete(bool baseOnly) const override;
    void markComplete(int32_t face = 0) override;
    // Level k is uploaded.
    void markLevel(int32_t level);
    // Stores a level from source pixels of the source format (bottom-up rows when flip is set). Here
    // only the level is marked (false for a level past the chain); a back end uploads the pixels.
    virtual bool storeLevel(int32_t level, const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width,
        int32_t height, bool flip);
    // Every level missing again.
    void resetLevels();
    uint32_t missingMask() const { return m_missing; }
    bool sizeFits() const override;
    // Set when a render surface drew into it; cleared by an upload.
    uint8_t renderedTo = 0;

protected:
    uint32_t m_missing;
};

// A cube texture: six face masks and their union.
class CubeTexture : public TextureResource {
public:
    CubeTexture(Context3DState* context, int32_t size, int32_t format, bool optimizeForRenderToTexture,
        int32_t streamingLevels);
    int32_t kind() const override { return kCubeTexture; }
    bool isValid() const override { return m_width > 0 && m_format >= 1 && m_format <= 15; }
    int32_t size() const { return m_width; }
    bool isComplete(bool baseOnly) const override;
    void markComplete(int32_t face) override;
    void markLevel(int32_t face, int32_t level);
    // Stores a level of a face as Texture2D::storeLevel stores a level.
    virtual bool storeFace(int32_t face, int32_t level, const uint8_t* data, int32_t stride, int32_t sourceFormat,
        int32_t width, int32_t height, bool flip);
    // The side asked for at creation (a back end may hold a reduced one).
    virtual int32_t fullSize() const { return size(); }
    void resetLevels();
    uint32_t faceMask(int32_t face) const { return m_faces[face]; }
    uint32_t unionMask() const { return m_union; }
    bool sizeFits() const override { return m_width >= 1 && m_width <= 1024; }
    // The bit of a face set when it was drawn into.
    uint32_t drawnFaces = 0;

protected:
    void update();
    uint32_t m_faces[6];
    uint32_t m_union;
};

// A rectangle texture: one level, uploaded or not.
class RectangleTexture : public TextureResource {
public:
    RectangleTexture(
        Context3DState* context, int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture);
    int32_t kind() const override { return kRectangleTexture; }
    bool isValid() const override { return m_width > 0 && m_height > 0 && m_format >= 1 && m_format <= 15; }
    int32_t mode() const override { return 0; }
    void setMode(int32_t) override { }
    bool isComplete(bool) const override { return m_uploaded; }
    void markComplete(int32_t = 0) override { m_uploaded = true; }
    // Stores the one level from source pixels of the source format; here it is only marked.
    virtual bool store(
        const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width, int32_t height, bool flip);
    bool sizeFits() const override;
    // Set at construction, cleared by the first upload.
    uint8_t initialContent = 1;

protected:
    bool m_uploaded = false;
};

// Where a video source delivers its pictures: the frame-sink side of a video texture's surface.
// Pictures are copied; the caller keeps its memory.
class VideoFrameSink {
public:
    virtual ~VideoFrameSink() = default;
    // The size of the pictures to come (the stream's decoded size).
    virtual bool resize(int32_t width, int32_t height) = 0;
    // A picture of 32-bit pixels (0xAARRGGBB words: blue, green, red, alpha in memory order), its
    // first row at rows and each next one rowBytes further (negative: bottom-up).
    virtual bool deliverBgra(const uint8_t* rows, int32_t rowBytes, int32_t width, int32_t height) = 0;
    // A picture of a luminance plane and two chroma planes of half its size (rounded up).
    virtual bool deliverYuv(const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride, const uint8_t* v,
        int32_t vStride, int32_t width, int32_t height)
        = 0;
};

// The colour parameters of a video texture's conversion: the matrix of buildColourMatrix (rows B, G,
// R; columns Y, Cb, Cr), the black level of Y (16 for video range, 0 for full range) and the
// colour-space code the stream reported. Until a stream sets them: full-range BT.601.
struct VideoColourParameters {
    float matrix[9] = { 1, 1.772f, 0, 1, -0.344136f, -0.714136f, 1, 0, 1.402f };
    float blackLevel = 0;
    int32_t colourSpace = 6;
};

// A video texture: its frames come from a video source; the back end overrides the frame operations.
// The refresh switch is on from creation; the script object turns it off when its source goes, and
// from then on draws leave the texture unbound. Format bgra.
class VideoTexture3D : public TextureResource {
public:
    explicit VideoTexture3D(Context3DState* context);
    int32_t kind() const override { return kVideoTexture; }
    bool isValid() const override { return m_format >= 1 && m_format <= 15; }
    bool isComplete(bool) const override { return true; }
    void markComplete(int32_t = 0) override { }
    bool sizeFits() const override { return true; }
    // Stores the size; always succeeds.
    virtual bool setSize(int32_t width, int32_t height)
    {
        m_width = width;
        m_height = height;
        return true;
    }
    // Whether a converted frame can be sampled.
    virtual bool hasGLTexture() const { return false; }
    // Brings the newest frame into the texture; changed is set when that used the back end's GL
    // state. Called before each draw that samples the texture, with the lock held.
    virtual bool updateFrame(bool& changed)
    {
        (void)changed;
        return false;
    }
    // A new frame was delivered to the texture's surface.
    virtual void markFrameAvailable() { }
    // The surface holds a converted frame.
    virtual bool hasFrame() { return false; }
    // Points the texture's GL binding at the surface's current frame (when refreshing).
    virtual void refreshTexture() { }
    // Makes the surface frames are delivered to; false when there is none.
    virtual bool attachSurface() { return false; }
    virtual void releaseSurface() { }
    // The surface's frame sink (null without a surface).
    virtual VideoFrameSink* surfaceInterface() { return nullptr; }

    // The texture's movie player, for a platform whose video textures play movie files themselves
    // (here: none; its operations do nothing and answer 0).
    virtual bool hasTexturePlayer() const { return false; }
    // Plays the URL into the texture for the stream (the statuses go there); the answer is 0.
    virtual int32_t playUrl(const char* /*url*/, void* /*stream*/) { return 0; }
    virtual void stop() { }
    virtual bool seek(int32_t /*milliseconds*/) { return false; }
    virtual double duration() { return 0; }
    virtual int32_t movieWidth() { return 0; }
    virtual int32_t movieHeight() { return 0; }
    virtual void pause(bool /*paused*/) { }
    // Seconds.
    virtual double time() { return 0; }
    virtual int64_t bytesTotal() { return 0; }

    bool refreshing() const { return m_refresh != 0; }
    void setRefreshing(bool on) { m_refresh = on ? 1 : 0; }
    // Set by the stream from its colour space for each frame it delivers.
    void setColourParameters(const float matrix[9], float blackLevel, int32_t colourSpace);
    const VideoColourParameters& colourParameters() const { return m_colour; }
    // The memory the context accounts the texture with.
    void setMemorySize(int64_t bytes) { m_memorySize = bytes; }
    int64_t memorySize() const { return m_memorySize; }
    // The first level the core marks available once a surface exists.
    int32_t firstAvailableLevel() const { return m_firstLevel; }
    void setFirstAvailableLevel(int32_t level) { m_firstLevel = level; }
    // Guards the frame the texture shows: the render thread takes the newest frame under it while
    // the player thread attaches and detaches the source.
    std::recursive_mutex& lock() { return m_lock; }

private:
    std::recursive_mutex m_lock;
    VideoColourParameters m_colour;
    int64_t m_memorySize = 0;
    int32_t m_firstLevel = -1;
    uint8_t m_refresh = 1;
};

// The base of index buffers: 16-bit indices, their unwritten ranges and the index range uploaded.
class IndexBufferBase : public GpuResource {
public:
    IndexBufferBase(Context3DState* context, int32_t numIndices, bool dynamic);
    int32_t kind() const override { return kIndexBuffer; }
    bool isValid() const override { return m_numIndices > 0; }
    // Whether the buffer holds storage: a non-zero index count.
    bool isAllocated() const { return m_numIndices != 0; }
    int32_t numIndices() const { return m_numIndices; }
    bool dynamic() const { return m_dynamic; }
    uint16_t minIndex() const { return m_minIndex; }
    uint16_t maxIndex() const { return m_maxIndex; }
    UnwrittenRanges& unwritten() { return m_unwritten; }
    const UnwrittenRanges& unwritten() const { return m_unwritten; }

    // The index copy: fails when count exceeds the index count; a count of the whole buffer first
    // resets the smallest and largest index; every value widens them and is copied when a destination
    // is given. The 32-bit form cuts each value to 16 bits.
    bool track16(const uint16_t* source, uint16_t* destination, int32_t count);
    bool track32(const uint32_t* source, uint16_t* destination, int32_t count);

    virtual bool uploadIndices(const uint16_t* source, int32_t start, int32_t count) = 0;
    virtual bool uploadIndicesFromInts(const uint32_t* source, int32_t start, int32_t count) = 0;
    virtual bool allocate(int32_t numIndices) = 0;

protected:
    bool m_dynamic;
    UnwrittenRanges m_unwritten;
    int32_t m_numIndices;
    uint16_t m_minIndex = 0xFFFF;
    uint16_t m_maxIndex = 0;
};

// The base of vertex buffers: sizes, instances per element and unwritten ranges.
class VertexBufferBase : public GpuResource {
public:
    VertexBufferBase(Context3DState* context, int32_t numVertices, int32_t data32PerVertex, bool dynamic,
        int32_t instancesPerElement);
    int32_t kind() const override { return kVertexBuffer; }
    bool isValid() const override { return m_numVertices != 0 && m_data32PerVertex != 0; }
    int32_t numVertices() const { return m_numVertices; }
    int32_t data32PerVertex() const { return m_data32PerVertex; }
    int32_t instancesPerElement() const { return m_instancesPerElement; }
    bool dynamic() const { return m_dynamic; }
    UnwrittenRanges& unwritten() { return m_unwritten; }
    const UnwrittenRanges& unwritten() const { return m_unwritten; }

    virtual bool uploadBytes(const uint8_t* source, int32_t stride, int32_t start, int32_t count) = 0;
    virtual bool uploadNumbers(const double* source, int32_t start, int32_t count) = 0;
    virtual bool allocate(int32_t numVertices, int32_t data32PerVertex) = 0;

protected:
    bool m_dynamic;
    UnwrittenRanges m_unwritten;
    int32_t m_data32PerVertex;
    int32_t m_numVertices;
    int32_t m_instancesPerElement;
};

// What the rest of the 3D API reads of a validated shader program (computed by VgalProgram.h):
// the sampler declarations (the 8-byte sampler operand as two words: number, bias and a reserved
// byte; then register type, read format, dimension, special flags, wrap, mip mode and filter), the
// lanes read and written per register, and what the program uses.
struct VgalProgramUsage {
    struct ConstantRange {
        uint16_t first = 0;
        uint16_t count = 0;
    };
    int32_t shaderType = 0;
    int32_t version = 0;
    int32_t tokenCount = 0;
    // Varyings written (vertex) or read (fragment).
    int32_t varyingCount = 0;
    uint32_t samplers[16][2] = {};
    uint8_t attributeMasks[16] = {};
    uint8_t varyingMasks[10] = {};
    uint8_t conditionalVaryingMasks[10] = {};
    uint8_t constantMasks[250] = {};
    uint8_t outputMasks[4] = {};
    uint8_t temporaryMasks[26] = {};
    uint8_t depthOutputMask = 0;
    uint8_t inlineConstantMasks[4] = {};
    uint8_t internalTemporaryMasks[4] = {};
    uint8_t scratchMask = 0;
    bool usesIndirect = false;
    bool usesTrigonometry = false;
    bool usesKillOrCompare = false;
    bool usesDerivatives = false;
    int32_t textureCount = 0;
    int32_t killCount = 0;
    int32_t rangeCount = 0;
    ConstantRange ranges[8] = {};

    bool declaresSampler(int32_t slot) const { return (samplers[slot][1] & 0xF) != 0; }
    // Fills the record from a program (no checks; VgalProgram.cpp, for validated programs).
    static void compute(const uint8_t* bytes, int32_t length, VgalProgramUsage& usage);
};

struct VgalErrorReporter;

// A program: its two usage records (fragment, vertex); the back end keeps the compiled program.
class ProgramResource : public GpuResource {
public:
    explicit ProgramResource(Context3DState* context)
        : GpuResource(context)
    {
    }
    int32_t kind() const override { return kProgram; }

    // Runs the back end's upload with a deferred reporter; on success applies the sampler
    // declarations again when this is the context's current program. On failure the recorded error
    // is raised once the back end has given the GL context back, and the answer is false.
    bool upload(const uint8_t* vertex, int32_t vertexLength, const uint8_t* fragment, int32_t fragmentLength,
        Context3DErrorContext* errors);
    // The back end's part of the upload: errors are recorded in the reporter, not raised (the
    // placeholder's programs accept everything).
    virtual bool uploadPrograms(const uint8_t*, int32_t, const uint8_t*, int32_t, VgalErrorReporter&) { return true; }

    // Validates the fragment program, then the vertex program, computes both usage records into this
    // program (fragment first) and answers the linkage check (VgalProgram.cpp).
    bool validatePrograms(const uint8_t* fragmentBytes, int32_t fragmentLength, const uint8_t* vertexBytes,
        int32_t vertexLength, int32_t level, VgalErrorReporter* reporter);

    VgalProgramUsage fragment;
    VgalProgramUsage vertex;
    // Counted in the budget: the creator reserves one byte of kind 4 and records it as charged.
    bool countedInBudget() const { return m_charged != 0; }
};

// The sampler word fields.
namespace sampler3d {
inline uint32_t registerType(const uint32_t* w) { return w[1] & 0xF; }
inline uint32_t readFormat(const uint32_t* w) { return (w[1] >> 8) & 0xF; }
inline uint32_t dimension(const uint32_t* w) { return (w[1] >> 12) & 0xF; }
inline uint32_t special(const uint32_t* w) { return (w[1] >> 16) & 0xF; }
inline uint32_t wrap(const uint32_t* w) { return (w[1] >> 20) & 0xF; }
inline uint32_t mip(const uint32_t* w) { return (w[1] >> 24) & 0xF; }
inline uint32_t filter(const uint32_t* w) { return (w[1] >> 28) & 0xF; }
inline int32_t bias(const uint32_t* w) { return static_cast<int8_t>((w[0] >> 16) & 0xFF); }
} // namespace sampler3d

} // namespace tapestry
