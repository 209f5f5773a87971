#pragma once

#include "runtime/stage/IVideoPlane.h"

#include <array>
#include <cstdint>

namespace tapestry {

// The common fields of a video plane and its placement: each time something changes, where the
// plane's stage rectangle lands in the view (the destination) and which part of its frame shows there
// (the source), with the stage video zoom and pan, the frame's borders and the view's scaling and
// clipping. The platform part applies the result in `applyPlacement`.
class VideoPlane : public IVideoPlane {
public:
    explicit VideoPlane(View* view);

    int32_t frameWidth() const override { return m_frameWidth; }
    int32_t frameHeight() const override { return m_frameHeight; }
    int32_t videoWidth() const override { return m_videoWidth; }
    int32_t videoHeight() const override { return m_videoHeight; }
    int32_t format() const override { return m_format; }
    int32_t planeKind() const override { return 3; }
    int32_t capabilities() const override { return 1; }
    void setBorders(const BorderRect& borders) override { m_borders = borders; }
    void setBorders(int32_t left, int32_t top, int32_t right, int32_t bottom) override
    {
        m_borders = { left, top, right, bottom };
    }
    const BorderRect& borders() const override { return m_borders; }
    int32_t setFrameSize(int32_t, int32_t) override { return 0; }
    bool getColorSpace(int32_t& code, bool& fullRange) const override;
    bool setColorSpace(int32_t code, bool fullRange) override;
    bool setVideoSize(int32_t width, int32_t height) override;
    View* getView() const override { return m_view; }
    // The view is going: the plane no longer reaches it (its own teardown may come later).
    void forgetView() { m_view = nullptr; }
    bool colorSpaceAt(int32_t& code, int32_t index) const override;
    bool isShowingFrame() const override { return m_hasFrame && m_visible; }
    SRECT shownRect() const override { return m_destRect; }

    // Recomputes the placement; when anything changed (or force is set) stores and applies it. mode 1
    // maps both corners of the stage rectangle (stage video); any other maps its top-left corner and
    // gives it the stage frame's size (Stage3D).
    void updatePlacement(bool force, int32_t mode);
    // Places the plane where a GL plane placed through it was told to (destination in view pixels,
    // source in frame pixels) instead of the common placement: visible when both have area; applied.
    // Answers 1.
    int32_t setPlacement(const SRECT& dest, const SRECT& source) override;
    // The placement without storing it: whether the plane is visible, with the destination (view
    // pixels) and source (frame pixels) it would have; the rectangles are computed even when not.
    bool computePlacement(SRECT& dest, SRECT& source, int32_t mode);
    // The letterbox rectangle of the stage in a view rectangle; false without a view, a stage frame or
    // a scaled stage.
    bool fitStageInView(const SRECT& viewRect, SRECT& out) const;

    // The colour conversion a GPU draws the plane with: the matrix (zeros for null), the black level
    // and the code (0 to 3 and 16 to 19 keep code & 3, anything else is 255).
    void setColorConversion(const float* matrix, float blackLevel, int32_t code);

    void setStageRect(const SRECT& rect) { m_stageRect = rect; }
    void setSourceRect(const SRECT& rect) { m_sourceRect = rect; }
    void setViewportRect(const SRECT& rect) { m_viewportRect = rect; }
    void setZoomAndPan(double zoomX, double zoomY, double panX, double panY);
    void setZOrder(int32_t order) { m_zOrder = order; }

    const SRECT& stageRect() const { return m_stageRect; }
    const SRECT& sourceRect() const { return m_sourceRect; }
    const SRECT& destRect() const { return m_destRect; }
    const SRECT& viewportRect() const { return m_viewportRect; }
    const SRECT& viewRect() const { return m_viewRect; }
    bool visible() const { return m_visible; }
    bool hasFrame() const { return m_hasFrame; }
    int32_t zOrder() const { return m_zOrder; }
    int32_t appliedZOrder() const { return m_appliedZOrder; }
    const std::array<float, 9>& colorMatrix() const { return m_colorMatrix; }
    int32_t colorSpace() const { return m_colorSpace; }
    float blackLevel() const { return m_blackLevel; }

protected:
    int32_t m_videoWidth = 0;
    int32_t m_videoHeight = 0;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    int32_t m_format = 1;
    BorderRect m_borders;
    bool m_visible = false;
    SRECT m_sourceRect { 0, 0, 0, 0 };
    SRECT m_viewportRect { 0, 0, 0, 0 };
    SRECT m_destRect { 0, 0, 0, 0 };
    std::array<float, 9> m_colorMatrix {};
    int32_t m_colorSpace = -1;
    float m_blackLevel = 16.0f;
    SRECT m_stageRect { 0, 0, 0, 0 };
    SRECT m_viewRect { 0, 0, 0, 0 };
    float m_zoom[2] = { 1.0f, 1.0f };
    float m_pan[2] = { 0.0f, 0.0f };
    bool m_hasFrame = false;
    int32_t m_zOrder = 0;
    int32_t m_appliedZOrder = -1;
    View* m_view;
};

// A decode surface of a buffered plane: it reports its size and can be asked to resize itself.
class DecodeSurface {
public:
    virtual ~DecodeSurface() = default;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // True when the surface now has the size.
    virtual bool resize(int32_t width, int32_t height) = 0;
};

// A plane that presents decoded frames from a ring of up to 24 decode surfaces, which the back end
// makes and destroys. The ring takes no lock: its users hold theirs.
class BufferedVideoPlane : public VideoPlane {
public:
    static constexpr int32_t kMaxSurfaces = 24;

    explicit BufferedVideoPlane(View* view)
        : VideoPlane(view)
    {
    }
    // The back end's destructor destroys its surfaces (destroySurface is pure here).

    // The surface becomes the current picture; a new size re-places the plane. False when the
    // surface is not one of the ring's.
    bool presentSurface(DecodeSurface* surface);
    // The surface at an index; -1 is the slot after the current one. Null outside the ring.
    DecodeSurface* surfaceAt(int32_t index) const;
    // The first free slot after the current one, its surface reused or made for the size; the ring
    // grows by one while below 24 slots. Null when all 24 are in use.
    DecodeSurface* acquireSurface(int32_t width, int32_t height);
    void releaseSurface(DecodeSurface* surface);
    // Destroys the surfaces of every slot not in use.
    void releaseUnusedSurfaces();
    // Every slot of the ring gets a surface of the size; the frame takes the size.
    bool resizeSurfaces(int32_t width, int32_t height);

    int32_t surfaceCount() const { return m_surfaceCount; }
    int32_t currentSurface() const { return m_currentSurface; }
    bool surfaceInUse(int32_t index) const { return index >= 0 && index < kMaxSurfaces && m_surfaceInUse[index]; }

protected:
    virtual DecodeSurface* createSurface(int32_t index, int32_t width, int32_t height) = 0;
    virtual void destroySurface(int32_t index) = 0;
    // Keeps the slot's surface when it has the size or resizes itself to it; otherwise makes a new one.
    DecodeSurface* reuseSurface(int32_t index, int32_t width, int32_t height);

    int32_t m_surfaceCount = 2;
    int32_t m_currentSurface = -1;
    std::array<bool, kMaxSurfaces> m_surfaceInUse {};
    std::array<DecodeSurface*, kMaxSurfaces> m_surfaces {};
};

} // namespace tapestry
