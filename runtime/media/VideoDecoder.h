#pragma once

#include "runtime/media/ColorConverter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class BackgroundThreadManager;

// A stage video plane as a decoder fills it: its frame size, its sizing, the conversion its frames
// are shown with, and the colour space it reports.
class DecoderVideoPlane {
public:
    virtual ~DecoderVideoPlane() = default;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // The plane's first size; false when it cannot take it.
    virtual bool initialise(int32_t width, int32_t height) = 0;
    // A new frame size; false when it cannot take it.
    virtual bool resize(int32_t width, int32_t height) = 0;
    // The YUV-to-RGB matrix (null: the frames are RGB already), the luma offset and the colour space
    // code (type 0 to 3, plus 16 for full range; 6 RGB).
    virtual void setColorConversion(const float* matrix, int32_t lumaOffset, int32_t code) = 0;
    // The colour type (0 BT.601, 1 BT.709, 2 SMPTE 240M, 3 FCC; any other: none) and range.
    virtual void colorSpace(int32_t& type, bool& fullRange) const = 0;
    // The next buffer of the plane's ring becomes current; false when there is none.
    virtual bool nextBuffer() { return false; }
    // The frame's planes, rows 0 to rows, into the current buffer, committed, the plane marked as
    // having a new frame; false when the buffer does not accept the frame.
    virtual bool uploadFrame(const YuvPlanes& /*frame*/, int32_t /*rows*/) { return false; }
    // Whether the plane was marked ready: it has a committed frame to show at its current size.
    virtual bool markedReady() const { return false; }
};

// A stage video as a decoder reaches it: the plane it shows (its source), and its "renderState".
class DecoderStageVideo {
public:
    virtual ~DecoderStageVideo() = default;
    // The plane shown now (null: none).
    virtual DecoderVideoPlane* sourcePlane() const = 0;
    // The stage video shows the plane from now on (null clears its source).
    virtual void setSourcePlane(DecoderVideoPlane* plane) = 0;
    // "renderState": status 0 unavailable, 1 software, 2 accelerated; the colour space by code; the
    // decoder's codec description (null: none), which only the runtime maker's own content hears.
    virtual void sendRenderState(int32_t status, int32_t colourSpace, const char* codecDescription) = 0;
};

// The 3-D video texture a decoder's object renders into: its size and the conversion of the frames
// (the matrix, the luma offset, the colour-space code; no matrix, 0 and code 6 for plain RGB).
class DecoderVideoTexture {
public:
    virtual ~DecoderVideoTexture() = default;
    virtual bool hasSize() = 0;
    virtual void setSize(int32_t width, int32_t height) = 0;
    virtual void setColourConversion(const float* matrix, float lumaOffset, int32_t colourSpace) = 0;
};

// What a video decoder asks of its player: the count of active videos (which keeps the player's
// timer going), trace lines, the display area, the "renderState" event of its video object, whether
// the player draws through a GPU, and the background worker pool.
class VideoDecoderHost {
public:
    virtual ~VideoDecoderHost() = default;
    virtual void videoActivated() { }
    virtual void videoDeactivated() { }
    virtual void writeTraceLine(const char* /*text*/) { }
    // The display's size in pixels (width x height); negative while no display is known.
    virtual int64_t displayArea() const { return -1; }
    virtual bool hasGpu() const { return false; }
    // The video object's "renderState" event: accelerated or software.
    virtual void dispatchRenderState(bool /*accelerated*/) { }
    virtual BackgroundThreadManager* workers() { return nullptr; }
    // The stage video of the view whose video object is the decoder's object, when the object's
    // character carries the stage-video flag (null: none).
    virtual DecoderStageVideo* stageVideo() { return nullptr; }
    // The 3-D video texture of the object's character (null: none).
    virtual DecoderVideoTexture* videoTexture() { return nullptr; }
    // Every stage video of the object's view.
    virtual std::vector<DecoderStageVideo*> viewStageVideos() { return {}; }
    // A new stage plane made by the view (null without a view or a display context, or when it
    // makes none).
    virtual std::unique_ptr<DecoderVideoPlane> makeStagePlane() { return nullptr; }
    // The view redraws now.
    virtual void redrawView() { }
    // The whole display list of the object is invalidated (painted again at the next paint).
    virtual void invalidateDisplayList() { }
};

// The activity state the player counts: 0 first frame due, 1 active, 2 inactive, 3 resumed.
class VideoActivity {
public:
    explicit VideoActivity(VideoDecoderHost* host);
    ~VideoActivity();
    VideoActivity(const VideoActivity&) = delete;
    VideoActivity& operator=(const VideoActivity&) = delete;

    void setState(bool active, bool flag);
    void pause();
    void resume();
    // Before a movie frame is decoded and shown: in state 0 the frame is decoded hidden (1 and state
    // 1 on success, 0 on failure); in state 3 the hidden decode runs only when one of the player's
    // state flags is set. Other states answer 1.
    template <typename DecodeHidden> int32_t prepareFrame(DecodeHidden decodeHidden, bool playerStateFlags)
    {
        if (m_state == 0) {
            if (!decodeHidden())
                return 0;
            m_state = 1;
            return 1;
        }
        if (m_state == 3)
            return playerStateFlags ? (decodeHidden() ? 1 : 0) : 0;
        return 1;
    }
    void markShown(bool flag)
    {
        if (flag && m_state == 2)
            m_state = 3;
    }
    int32_t state() const { return m_state; }
    int32_t savedState() const { return m_savedState; }
    bool suspended() const { return m_suspended; }

private:
    VideoDecoderHost* m_host;
    int32_t m_state = 1;
    int32_t m_savedState = 1;
    bool m_suspended = false;
};

// A 32-bit bitmap a decoder fills: its pixels (rows of rowBytes, negative for bottom-up), its size
// and its transparency.
struct VideoBitmap {
    uint8_t* pixels = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool transparent = false;
    std::unique_ptr<uint8_t[]> storage;
};

// The base of the frame decoders of video objects: the output of frames to the object's bitmap, the
// YUV-to-RGB matrix, the conversion of a frame into bitmap pixels in bands over the background
// workers, pixel access for the software rasterizer and the activity state. A subclass decodes into
// a planar picture and answers currentFrame. No hardware decoder is offered for the software codecs
// on this platform, so the software path is the one taken.
class VideoDecoder {
public:
    static constexpr int32_t kMaxOutputSide = 32767;

    explicit VideoDecoder(VideoDecoderHost* host);
    virtual ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Counted: 0 at construction; the holders (the video object's decoder slot, its bitmap's pixel
    // source slot) take a reference and give it back; the last release destroys the decoder.
    void addRef() { ++m_refCount; }
    void release()
    {
        if (--m_refCount <= 0)
            delete this;
    }
    int32_t refCount() const { return m_refCount; }

    // The current decoded picture (false when there is none).
    virtual bool currentFrame(YuvPlanes* frame) const = 0;
    // The decoder's description for the "renderState" events (null: none).
    virtual const char* codecDescription() const { return nullptr; }

    // Writes the decoder choice for the codec to the trace (the software line: no hardware decoder).
    void selectHardwareDecoder(int32_t codec);
    // Makes the bitmap ready for a frame of the size: a side of 32,767 or more frees its pixels and
    // shows nothing (false); otherwise the bitmap gets cleared 32-bit pixels when its size or
    // transparency differ or it has none, and a pending "renderState" goes out.
    bool prepareOutput(VideoBitmap& bitmap, int32_t width, int32_t height, bool transparent);
    // The end of an output preparation made elsewhere (a frame store of the decoder's owner): a
    // pending or, after a rebuild, a new "renderState" goes out.
    void outputPrepared(bool rebuilt);
    void setColorMatrix(int32_t type, bool fullRange);
    // The current frame into the bitmap: from 480 rows in bands over up to 15 idle workers (the
    // caller converts the last band). 0 without a frame.
    int32_t fillBitmap32(VideoBitmap& bitmap);
    // Rows [firstRow, endRow) of the frame into 32-bit pixels (negative rowBytes: bottom-up).
    void convertYuvToRgb(uint8_t* pixels, int32_t rowBytes, int32_t width, const YuvPlanes& frame, int32_t firstRow,
        int32_t endRow) const;
    bool isLargeFrame(int32_t width, int32_t height, bool hasStageVideo);

    // ---- Stage planes ----
    // The stage video showing the object (null: none).
    DecoderStageVideo* findStageVideo() const { return m_host ? m_host->stageVideo() : nullptr; }
    // A plane given from outside (the camera's preview) instead of the decoder's own: the own plane
    // and the previous one leave every stage video showing them (the own plane is released).
    void setStagePlane(DecoderVideoPlane* plane);
    // The decoder lets go of its planes: the own plane released, the hardware plane given back, and
    // the object's stage video and every stage video showing the plane cleared.
    void detachPlanes(DecoderVideoPlane* plane);
    // The hardware decoder's plane leaves the stage video and the hardware decoder goes.
    void releaseHardwarePlane();
    // Nothing to release: no hardware decoder is ever made here.
    void releaseHardwareDecoder() { }
    // A frame shown on the object's stage video: the output prepared at the bitmap's size, then
    // presentPrepared with its height. Nothing without a stage video.
    void presentFrame(VideoBitmap& bitmap);
    // The second half of presenting, once the output is prepared: the own plane's next buffer in
    // ring order becomes current and takes the current frame's rows 0 to rows (committed, the
    // plane marked as having a new frame); the view is redrawn.
    void presentPrepared(int32_t rows);
    // Hardware decoding ended: the output goes back to the software path and the planes are detached.
    void switchToSoftware();
    // The stage plane for a frame of the size, when the object has a stage video and the frame is
    // not transparent: the own plane is made (or resized) at the size and shown by the stage video;
    // failing to make or size it sets planeFailed (the stage video's source cleared) and the
    // bitmap goes on showing the frames.
    void prepareStagePlane(int32_t width, int32_t height, bool allowGpu, bool transparent);
    // The object's 3-D video texture takes the frame's size and conversion.
    void prepareVideoTexture(int32_t width, int32_t height, bool allowGpu);
    // This decoder takes over the object's output from the decoder it replaces: with a stage video
    // its render state goes out again, and the previous decoder's own plane becomes this one's,
    // taken off the stage videos showing it, given this decoder's conversion (RGB without allowGpu)
    // and shown by the object's stage video.
    void takeOutputFrom(VideoDecoder& previous, bool allowGpu);
    // The stage video's "renderState" (status, colour space code) as the decoder's output stands.
    void stageRenderState(int32_t& status, int32_t& colourSpace) const;
    DecoderVideoPlane* ownPlane() const { return m_ownPlane.get(); }
    DecoderVideoPlane* attachedPlane() const { return m_attachedPlane; }
    bool planeFailed() const { return m_planeFailed; }
    bool renderStateChanged() const { return m_renderStateChanged; }
    bool hardwareHandover() const { return m_hardwareHandover; }
    bool hardwareActive() const { return m_hardwareActive; }

    // Pixel access for the rasterizer: runs at 16.16 coordinates, single pixels at whole ones; 0 and
    // nothing written without a frame.
    int32_t fetchRun32(int32_t x, int32_t y, int32_t count, uint32_t* out) const;
    int32_t fetchPixel32(int32_t x, int32_t y, uint32_t* out) const;
    int32_t fetchRun16(int32_t x, int32_t y, int32_t count, uint16_t* out, bool rgb565) const;
    int32_t fetchPixel16(int32_t x, int32_t y, uint16_t* out, bool rgb565) const;
    // Row buffers of the rasterizer's bands (band -1 is the calling thread).
    uint8_t* scratchBuffer(uint32_t length, int32_t band);
    int32_t scratchValid(int32_t key, int32_t count, int32_t band);

    VideoActivity& activity() { return m_activity; }
    const float* colorMatrix() const { return m_colorMatrix; }
    int32_t colorType() const { return m_colorType; }
    bool fullRange() const { return m_fullRange; }
    int16_t lumaOffset() const { return m_lumaOffset; }
    bool renderStatePending() const { return m_renderStatePending; }
    // GPU output: given up for this decoder (gpuDisabled), the surface getters answering none
    // (surfacesBlocked), and a surface due because the last one was lost (needsSurface).
    bool gpuDisabled() const { return m_gpuDisabled; }
    bool surfacesBlocked() const { return m_surfacesBlocked; }
    bool needsSurface() const { return m_needsSurface; }
    void disableGpu() { m_gpuDisabled = true; }
    bool largeFrame() const { return m_largeFrame; }
    int32_t framesDecoded = 0;
    // The bands of the last fillBitmap32 (1 on the caller alone).
    int32_t lastBandCount() const { return m_lastBands; }

protected:
    VideoDecoderHost* m_host;
    bool m_gpuDisabled = false;
    bool m_surfacesBlocked = false;
    bool m_needsSurface = true;

private:
    struct Scratch {
        std::unique_ptr<uint8_t[]> buffer;
        uint32_t capacity = 0;
        int32_t keyA = -1;
        int32_t keyB = 0;
    };
    VideoActivity m_activity;
    int32_t m_refCount = 0;
    Scratch m_scratch[16];
    float m_colorMatrix[9] = {};
    int32_t m_colorType = 0;
    bool m_fullRange = false;
    int16_t m_lumaOffset = 16;
    bool m_renderStatePending = true;
    bool m_largeFrame = false;
    int32_t m_lastBands = 0;
    std::unique_ptr<ColorConverter> m_converter;

    // No hardware decoders exist on this platform: there is never a hardware plane.
    DecoderVideoPlane* hardwarePlane() const { return nullptr; }
    bool hasHardwareDecoder() const { return false; }
    // The own plane leaves every stage video of the view showing it.
    void removeFromStageVideos(DecoderVideoPlane* plane);
    void releaseOwnPlane();
    void givePlaneConversion(DecoderVideoPlane& plane, bool allowGpu) const;

    std::unique_ptr<DecoderVideoPlane> m_ownPlane;
    DecoderVideoPlane* m_attachedPlane = nullptr;
    bool m_planeFailed = false;
    bool m_hardwareHandover = false;
    bool m_hardwareActive = false;
    bool m_renderStateChanged = false;
};

} // namespace tapestry
